#pragma once
// The picture of the effect a unit holds, as fxcore hands it to the panel
// firmware: a block at 0x81100000 holding one ".lz4" picture file byte for
// byte. The magic says the block is valid; it is written last.
#include <cstddef>
#include <cstdint>

constexpr uint64_t kEffectPicturePhys = 0x81100000;
constexpr uint32_t kEffectPictureMax = 65536;
constexpr uint32_t kEffectPictureMagic = 0x42474D47;  // bytes "GMGB"

struct EffectPictureBlock {
    uint8_t magic[4];
    uint32_t size;  // picture bytes that follow (1 to 65536 as written)
    uint8_t data[kEffectPictureMax];
};
static_assert(offsetof(EffectPictureBlock, size) == 4);
static_assert(offsetof(EffectPictureBlock, data) == 8);
static_assert(sizeof(EffectPictureBlock) == 8 + kEffectPictureMax);

// The picture file (LVGL 9 binary image, LZ4-compressed): 12-byte image
// header, 12-byte compression record, then the LZ4 block.
constexpr uint8_t kEffectPictureImageMagic = 0x19;
constexpr uint8_t kEffectPictureFormat = 0x14;  // RGB565A8
constexpr uint16_t kEffectPictureSide = 150;
constexpr uint16_t kEffectPictureStride = 300;
constexpr uint32_t kEffectPictureMethodLz4 = 2;
constexpr uint32_t kEffectPicturePixels = 67500;  // 150*150*2 colour + 150*150 alpha
constexpr uint32_t kEffectPictureHeader = 24;
