// The embedded module image, served as a read-only memory file through the stream callbacks.
#pragma once
#include <cstdint>

extern const unsigned char moduleImage[];
extern const int32_t moduleImageSize;

extern int32_t memFileSize;
extern int32_t memFilePos;
extern const unsigned char* memFileBase;

void* MemOpen(const void* name);
void MemClose(void* handle);
int32_t MemRead(void* buffer, int32_t count, void* handle);
void MemSeek(void* handle, int32_t offset, int8_t mode);
int32_t MemTell(void* handle);
void CopyBytes(void* destination, const void* source, int32_t count);
