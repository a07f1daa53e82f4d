// The block ring a device plays from: the 16-bit frames the device reads and one position record per
// block, filled block by block by the block renderer through one block of float frames being mixed.
#pragma once
#include <atomic>
#include <cstdint>

struct Player;

// Read by the position queries on another thread while the renderer writes it, so each field is atomic.
struct BlockInfo {
    std::atomic<uint8_t> order;
    std::atomic<uint8_t> row;
    std::atomic<int32_t> timeMs;
};

struct Ring {
    void* mixArea;         // the allocation mixBuffer lies in
    // One block of stereo float frames, 16-byte aligned: each block is mixed here and converted into the
    // ring, so the mixing stays in the cache however long the ring is.
    float* mixBuffer;
    int16_t* outputBuffer; // bufferLength stereo int16 frames
    BlockInfo* blockInfo;  // blockCount records
    std::atomic<int32_t> fillBlock;  // the next block to render
    std::atomic<int32_t> playBlock;  // the block whose record the position queries report
};

// Renders block fillBlock of the ring: its frames (left in mixBuffer until the next block), its position
// record and its 16-bit samples; then fillBlock moves on, wrapping after the player's blockCount blocks.
void RenderBlock(Player* player, Ring* ring);

// Ring allocation for the player's settings. Each returns false when memory runs out.
bool AllocateBlockInfo(Ring* ring, const Player* player);
bool AllocateOutputBuffer(Ring* ring, const Player* player);
bool AllocateMixArea(Ring* ring, const Player* player);
void FreeBlockInfo(Ring* ring);
void FreeOutputBuffer(Ring* ring);
void FreeMixArea(Ring* ring);
