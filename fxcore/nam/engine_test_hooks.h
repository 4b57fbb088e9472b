#pragma once
// Test seams of the model engines: the configuration text (and weights) that
// a later build of one slot uses instead of the built-in ones. Null restores
// the built-in source.
#include <cstddef>

void NamEngine_SetBuildSource(int instance, const char* config);
void DazAmpEngine_SetBuildSource(int slot, const char* config, const float* weights, std::size_t count);
void DazHeadEngine_SetBuildSource(int slot, const char* config, const float* weights, std::size_t count);
