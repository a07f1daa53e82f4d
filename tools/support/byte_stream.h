// Stream callbacks over a byte buffer held in memory: files read by the tools, fixtures made by tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "classic/classic.h"
#include "loader/loader.h"
#include "loader/module.h"

// Registers the byte-buffer callbacks over data as the classic player's stream (data is not copied;
// it must outlive the load).
void UseByteSource(const uint8_t* data, size_t size);

// Loads bytes through callbacks of this load's own and installs the sequencer as the tick handler; null
// when the loader refuses them (the reason in *error when error is not null). Reads as the classic
// program does unless told otherwise. Release with UnloadModule or ModuleFree. Safe on any number of
// threads at once.
Module* LoadModuleFromBytes(const std::vector<uint8_t>& bytes, SampleLoadCallback callback = nullptr,
                            LoadError* error = nullptr, const LoadOptions& options = CLASSIC_LOAD_OPTIONS);
