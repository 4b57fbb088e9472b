#pragma once
// Test seams of the model engines: the configuration text (and weights) that
// a later build of one slot uses instead of the built-in ones. Null restores
// the built-in source.
#include <cstddef>

void NamEngine_SetBuildSource(int instance, const char* config);
// Benchmarks: while on, NamEngine_Build makes its instances generic WaveNet
// models of the same network (not the A2 fast models), and a weight load
// rebuilds the instance's model with the file's weights (no audio may run
// then). Off, the default, is the instrument's road.
void NamEngine_SetGenericPath(bool on);
void DazAmpEngine_SetBuildSource(int slot, const char* config, const float* weights, std::size_t count);
void DazHeadEngine_SetBuildSource(int slot, const char* config, const float* weights, std::size_t count);
