// The XM loader and unloader.
#pragma once
#include "loader/module.h"
#include "loader/stream.h"

Module* ModuleLoad(const void* name, SampleLoadCallback sampleLoadCallback);
bool ParseModule(Module* module, Stream* stream);
bool ModuleFree(Module* module);
