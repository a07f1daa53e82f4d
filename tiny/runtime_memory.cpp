// The C library's byte and string functions the engine and the compiler call. Built without the
// compiler's pattern matching, which would turn these loops back into calls to themselves.
#include <cstddef>

extern "C" {

// Copies forward one byte at a time; overlapping ranges are left to memmove.
void* memcpy(void* destination, const void* source, size_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    for (size_t i = 0; i < count; ++i) d[i] = s[i];
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    // With the destination below the source, a forward copy reads each byte before it is
    // overwritten; otherwise copying from the end keeps overlapping bytes intact, e.g. moving 4
    // bytes from offset 0 to 2 writes d[3] from s[3] first.
    if (d < s) {
        for (size_t i = 0; i < count; ++i) d[i] = s[i];
    } else {
        for (size_t i = count; i > 0; --i) d[i - 1] = s[i - 1];
    }
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < count; ++i) d[i] = static_cast<unsigned char>(value);
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i) {
        // Bytes compare as unsigned, so 0x80 sorts above 0x7f, and only the sign is given: -1, 0
        // or 1.
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

void* memchr(const void* source, int value, size_t count) {
    const auto* s = static_cast<const unsigned char*>(source);
    for (size_t i = 0; i < count; ++i) {
        // value is compared as unsigned char, so -1 finds 0xff.
        if (s[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(s + i);
    }
    return nullptr;
}

int strcmp(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    // Stops at the first difference or where a ends; if b ends first, *y is 0 and differs from *x,
    // which stops the loop too.
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

}  // extern "C"
