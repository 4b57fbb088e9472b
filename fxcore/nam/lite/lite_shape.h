#pragma once
// The fixed shape of the Lite model: 23 three-channel layers and a 16-tap head.
#include <cstdint>

namespace nam_lite_fast {

constexpr int kLiteLayers = 23;
constexpr int kLiteChannels = 3;
constexpr int kLiteHeadTaps = 16;
constexpr int kLiteMaxTaps = 15;
constexpr int kLiteWeightCount = 1871;

constexpr std::int32_t kLiteKernelSizes[kLiteLayers] = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                                        6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
constexpr std::int32_t kLiteDilations[kLiteLayers] = {1, 3, 7, 17, 41, 101, 239, 1, 3,  7,   17, 41,
                                                      101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239};

} // namespace nam_lite_fast
