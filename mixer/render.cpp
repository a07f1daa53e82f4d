// The block renderer: ticks and mixing take turns, then the block becomes clipped 16-bit samples.
#include "mixer/render.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mixer/mixer.h"
#include "mixer/settings.h"

float* mixBuffer = nullptr;
int16_t* outputBuffer = nullptr;
BlockInfo* blockInfo = nullptr;
std::atomic<int32_t> fillBlock{0};
Module* currentModule = nullptr;

namespace {
void* mixArea = nullptr;  // the allocation mixBuffer lies in
}

void ZeroBytes(void* ptr, size_t count) {
    if (ptr != nullptr && count != 0) std::memset(ptr, 0, count);
}

void ConvertToInt16(int16_t* dest, const float* src, int32_t count) {
    if (count <= 0 || dest == nullptr || src == nullptr) return;
    const int32_t values = count * 2;
    for (int32_t i = 0; i < values; ++i) {
        // Clamping first and rounding afterwards gives the same result, since the bounds are integers.
        float x = src[i];
        if (x > 32767.0f) x = 32767.0f;
        if (x < -32768.0f) x = -32768.0f;
        dest[i] = static_cast<int16_t>(std::nearbyint(x));  // ties to even
    }
}

void RenderBlock() {
    Module* module = currentModule;
    const int32_t start = fillBlock.load();
    float* block = mixBuffer + static_cast<size_t>(start) * blockLength * 2;
    ZeroBytes(block, static_cast<size_t>(blockLength) * 8);

    int32_t done = 0;
    int32_t left = module->tickSamplesLeft;
    while (done < blockLength) {
        if (left <= 0) {
            module->tickHandler(module);
            left = module->samplesPerTick;
            // A tick always lasts at least one frame, so rendering can never stall.
            if (left < 1) left = 1;
        }
        const int32_t stretch = left < blockLength - done ? left : blockLength - done;
        MixVoices(block + static_cast<size_t>(done) * 2, stretch);
        done += stretch;
        left -= stretch;
        // Counting frames keeps the clock exact; milliseconds are derived, never summed.
        module->renderedFrames += stretch;
        module->timeMs = static_cast<int32_t>(module->renderedFrames * 1000 / mixRate);
    }

    BlockInfo& info = blockInfo[start];
    info.timeMs.store(module->timeMs);
    info.row.store(static_cast<uint8_t>(module->row));
    info.order.store(static_cast<uint8_t>(module->order));
    module->tickSamplesLeft = left;

    ConvertToInt16(outputBuffer + static_cast<size_t>(start) * blockLength * 2, block, blockLength);

    int32_t next = start + 1;
    if (next >= blockCount) next = 0;
    fillBlock.store(next);
}

bool AllocateBlockInfo() {
    FreeBlockInfo();
    blockInfo = new (std::nothrow) BlockInfo[static_cast<size_t>(blockCount)]();
    return blockInfo != nullptr;
}

bool AllocateOutputBuffer() {
    FreeOutputBuffer();
    outputBuffer = static_cast<int16_t*>(std::calloc(static_cast<size_t>(bufferLength), 4));
    return outputBuffer != nullptr;
}

bool AllocateMixArea() {
    FreeMixArea();
    mixArea = std::calloc(static_cast<size_t>(bufferLength) * 8 + 256, 1);
    if (mixArea == nullptr) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(mixArea);
    mixBuffer = reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
    return true;
}

void FreeBlockInfo() {
    delete[] blockInfo;
    blockInfo = nullptr;
}

void FreeOutputBuffer() {
    std::free(outputBuffer);
    outputBuffer = nullptr;
}

void FreeMixArea() {
    std::free(mixArea);
    mixArea = nullptr;
    mixBuffer = nullptr;
}
