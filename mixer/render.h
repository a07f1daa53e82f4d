// The block ring and the block renderer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "loader/module.h"

// Read by the position queries on another thread while the renderer writes it, so each field is atomic.
struct BlockInfo {
    std::atomic<uint8_t> order;
    std::atomic<uint8_t> row;
    std::atomic<int32_t> timeMs;
};

extern float* mixBuffer;       // bufferLength stereo float frames, 16-byte aligned
extern int16_t* outputBuffer;  // bufferLength stereo int16 frames
extern BlockInfo* blockInfo;   // blockCount records
extern std::atomic<int32_t> fillBlock;
extern Module* currentModule;

void RenderBlock();
void ConvertToInt16(int16_t* dest, const float* src, int32_t count);
void ZeroBytes(void* ptr, size_t count);

// Ring allocation, shared by playback and the offline renderer. Each returns false when memory runs out.
bool AllocateBlockInfo();
bool AllocateOutputBuffer();
bool AllocateMixArea();
void FreeBlockInfo();
void FreeOutputBuffer();
void FreeMixArea();
