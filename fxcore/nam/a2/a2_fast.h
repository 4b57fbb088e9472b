#pragma once
// The fixed-shape "A2" WaveNet models: one layer array of 3 (or 8) channels,
// a compiled-in list of dilated LeakyReLU layers and a 16-tap head. Three
// families share one implementation and differ only in their layer table:
//   a2_fast       the NAM engine's model (23 layers)
//   head_a2_fast  the DAZ head engine's model (18 layers)
//   amp_a2_fast   the DAZ amp engine's model (11 layers)
// The model classes are private to each family; callers hold them as nam::DSP
// and replace their weights with the family's set_weights.
#include "fxcore/nam/model/dsp.h"
#include "fxcore/nam/model/model_config.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>

namespace nam::wavenet {

// Repairs a ring of 3-float frames after `count` frames were written at
// start .. start + count - 1, possibly running past `size` into the mirror.
void a2_rewind(float* ring, int size, int mirror_frames, int start, int count);

namespace a2_fast {
inline constexpr int kA2LayerCount = 23;
inline constexpr int kA2KernelSizes[kA2LayerCount] = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                                      6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
inline constexpr int kA2Dilations[kA2LayerCount] = {1, 3, 7, 17, 41, 101, 239, 1,  3,  7,  17, 41,
                                                    101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239};
inline constexpr int kA2WeightCount = 1871; // three channels
inline constexpr int kA2ReceptiveField = 6347;

// True when `config` (a WaveNet "config" object) has this family's shape; the
// channel count (3 or 8) then goes to channels_out when it is not null. The
// JSON library's type errors pass through.
bool matches_a2_shape(const nlohmann::json& config, int* channels_out);
// Throws std::runtime_error when the shape does not match.
std::unique_ptr<ModelConfig> create_a2_fast_config(const nlohmann::json& config);
// Replaces the weights of this family's model, keeping its history. False for
// a null or foreign model, null weights or a count other than the model's.
bool set_weights(DSP* model, const float* weights, std::size_t count);
} // namespace a2_fast

namespace head_a2_fast {
inline constexpr int kA2LayerCount = 18;
inline constexpr int kA2KernelSizes[kA2LayerCount] = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
inline constexpr int kA2Dilations[kA2LayerCount] = {1, 3, 7, 17, 41, 101, 1, 3, 7, 17, 41, 101,
                                                    1, 3, 7, 17, 41, 101};
inline constexpr int kA2WeightCount = 1349;
inline constexpr int kA2ReceptiveField = 2566;

bool matches_a2_shape(const nlohmann::json& config, int* channels_out);
std::unique_ptr<ModelConfig> create_head_a2_fast_config(const nlohmann::json& config);
bool set_weights(DSP* model, const float* weights, std::size_t count);
} // namespace head_a2_fast

namespace amp_a2_fast {
inline constexpr int kA2LayerCount = 11;
inline constexpr int kA2KernelSizes[kA2LayerCount] = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
inline constexpr int kA2Dilations[kA2LayerCount] = {1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17};
inline constexpr int kA2WeightCount = 845;
inline constexpr int kA2ReceptiveField = 2201;

bool matches_amp_a2_shape(const nlohmann::json& config, unsigned* channels_out);
std::unique_ptr<ModelConfig> create_amp_a2_fast_config(const nlohmann::json& config);
bool set_weights(DSP* model, const float* weights, std::size_t count);
} // namespace amp_a2_fast

} // namespace nam::wavenet
