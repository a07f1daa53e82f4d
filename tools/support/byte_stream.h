// Stream callbacks over a byte buffer held in memory: files read by the tools, fixtures made by tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "loader/module.h"

// Registers the byte-buffer callbacks over data (not copied; it must outlive the load).
void UseByteSource(const uint8_t* data, size_t size);

// Registers the callbacks over bytes and loads them; null when the loader refuses them.
Module* LoadModuleFromBytes(const std::vector<uint8_t>& bytes, SampleLoadCallback callback = nullptr);
