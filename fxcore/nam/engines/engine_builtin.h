#pragma once
// Built-in model configurations (WaveNet JSON texts) and default weights of
// the three model engines.
#include <array>
#include <cstddef>

constexpr std::size_t kNamEngineWeightCount = 1871;
constexpr std::size_t kDazAmpWeightCount = 845;
constexpr std::size_t kDazHeadWeightCount = 1349;

// The NAM engine's 23-layer network; it starts with all-zero weights.
extern const char kNamEngineConfig[];
// The DAZ amp's 11-layer network and its default amp.
extern const char kDazAmpConfig[];
extern const std::array<float, kDazAmpWeightCount> kDazAmpWeights;
// The DAZ head's 18-layer network and its default head.
extern const char kDazHeadConfigJson[];
extern const std::array<float, kDazHeadWeightCount> kDazHeadDefaultWeights;
