// Playback through the output device, the mixer thread and the position queries.
#pragma once
#include <atomic>
#include <cstdint>

#include "loader/module.h"

extern std::atomic<int32_t> playBlock;
extern std::atomic<uint8_t> stopRequest;
extern std::atomic<uint8_t> mixerBusy;
extern std::atomic<uint8_t> threadFinished;

bool ModulePlay(Module* module);
bool ModuleStop(Module* module);

int ModuleCurrentOrder(Module* module);
int ModuleCurrentRow(Module* module);
int ModuleCurrentTime(Module* module);
