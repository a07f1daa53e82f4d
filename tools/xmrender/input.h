// Reading the module to render from a file, a FIFO or standard input, bounded by what the loader can
// use: an input that never ends (/dev/zero, a FIFO left open) must not be read until memory runs out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Far more than any XM module needs (the largest real ones hold a few tens of megabytes of samples),
// and little enough that a padded file or an endless stream costs no more memory than this.
constexpr size_t MAX_INPUT_BYTES = size_t{256} << 20;

// Every XM module starts with these bytes; an input that does not is not read past them.
constexpr char XM_SIGNATURE[] = "Extended Module: ";
constexpr size_t XM_SIGNATURE_LENGTH = sizeof XM_SIGNATURE - 1;

// The bytes of an input: a regular file is mapped (its pages are the system's file cache, so nothing is
// copied or cleared), anything else is read into a buffer. Valid until the record goes.
class InputBytes {
public:
    InputBytes() = default;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    ~InputBytes() { Release(); }

    const uint8_t* data() const { return mapping_ != nullptr ? mapping_ : buffer_.data(); }
    size_t size() const { return mapping_ != nullptr ? mappedBytes_ : buffer_.size(); }
    // Gives the bytes back (unmaps the file or frees the buffer).
    void Release();

    std::vector<uint8_t>& buffer() { return buffer_; }
    void Map(const uint8_t* mapping, size_t bytes);

private:
    std::vector<uint8_t> buffer_;
    const uint8_t* mapping_ = nullptr;
    size_t mappedBytes_ = 0;
};

// Reads path ("-": standard input) into input, at most maxBytes of it. Stops early once the start is not
// an XM signature (the loader will refuse it by that alone). False with error set when the input cannot
// be opened or read, or is longer than maxBytes. Growing the buffer may throw std::bad_alloc.
bool ReadInput(const std::string& path, size_t maxBytes, InputBytes& input, std::string& error);
