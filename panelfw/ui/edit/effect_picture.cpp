// The effect picture: the window is copied once, every check reads the copy,
// decoding and every LVGL call happen under GuiMutex. Nothing is allocated
// per picture.
#include "panelfw/ui/edit/effect_picture.h"

#include <cstring>

#include "common/formats/effect_picture_block.h"
#include "common/formats/le_bytes.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/gui/gui.h"
#include "platform/lz4/lz4_api.h"
#include "platform/shm_window/shm_window.h"

namespace {

alignas(32) uint8_t EffectPictureStaging[kEffectPictureMax];
alignas(32) uint8_t EffectPictureBuffer[kEffectPicturePixels];

// The descriptor points at the one pixel buffer for good; a new picture changes the pixels, not
// the descriptor.
lv_image_dsc_t MakeDescriptor()
{
    lv_image_dsc_t d{};
    d.header.magic = kEffectPictureImageMagic;
    d.header.cf = kEffectPictureFormat;
    d.header.w = kEffectPictureSide;
    d.header.h = kEffectPictureSide;
    d.header.stride = kEffectPictureStride;
    d.data_size = kEffectPicturePixels;
    d.data = EffectPictureBuffer;
    return d;
}
const lv_image_dsc_t s_Descriptor = MakeDescriptor();

lv_obj_t* s_Picture;

// Offsets inside the copied picture file.
constexpr uint32_t kMagicAndFormat = 0, kSize = 4, kStride = 8, kCompression = 12, kPacked = 16, kUnpacked = 20;

// The object is kept for the next picture. Callers hold GuiMutex.
void HideLocked()
{
    if (s_Picture)
        lv_obj_add_flag(s_Picture, LV_OBJ_FLAG_HIDDEN);
}

// Checks the copied file, decodes it and shows it. A failed check before the decoding returns
// early and leaves the current picture as it is.
void Show()
{
    const uint8_t* window = static_cast<const uint8_t*>(ShmWindow_At(static_cast<uint32_t>(kEffectPicturePhys)));
    if (!window || LeBytes_Get32(window) != kEffectPictureMagic)
        return;
    const uint32_t size = LeBytes_Get32(window + 4);
    // One unsigned comparison tests both ends: a size below the header wraps to a huge number and
    // is refused like one above the maximum.
    if (size - kEffectPictureHeader > kEffectPictureMax - kEffectPictureHeader)
        return;
    std::memcpy(EffectPictureStaging, window + 8, size);
    const uint8_t* f = EffectPictureStaging;
    if (LeBytes_Get16(f + kMagicAndFormat) != 0x1419 || LeBytes_Get32(f + kSize) != 0x00960096u || LeBytes_Get16(f + kStride) != kEffectPictureStride)
        return;
    if ((LeBytes_Get32(f + kCompression) & 0xF) != kEffectPictureMethodLz4 || LeBytes_Get32(f + kUnpacked) != kEffectPicturePixels)
        return;
    // The packed length must lie inside what was copied.
    const uint32_t packed = LeBytes_Get32(f + kPacked);
    // The subtraction cannot wrap, since size was found to be at least the header.
    if (packed > size - kEffectPictureHeader)
        return;
    if (!GuiMutex)
        return;
    xSemaphoreTake(GuiMutex, portMAX_DELAY);
    // Returns the decoded byte count or a negative error and does not write past the given
    // capacity; only a full picture is accepted below.
    const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(f + kEffectPictureHeader),
                                        reinterpret_cast<char*>(EffectPictureBuffer), static_cast<int>(packed),
                                        static_cast<int>(kEffectPicturePixels));
    lv_obj_t* back = Ui_ObjectNamed("back_black_editparameter_l");
    if (got != static_cast<int>(kEffectPicturePixels)) {
        // a half-decoded buffer is never shown
        HideLocked();
    } else if (back) {
        if (!s_Picture) {
            // Child positions count from inside the padding, so it is zeroed to make 85, 45 an
            // offset from the parent's edge, apart from any border.
            lv_obj_set_style_pad_left(back, 0, 0);
            lv_obj_set_style_pad_top(back, 0, 0);
            lv_obj_set_style_pad_right(back, 0, 0);
            lv_obj_set_style_pad_bottom(back, 0, 0);
            s_Picture = lv_image_create(back);
            lv_obj_set_pos(s_Picture, 85, 45);
            lv_obj_set_style_image_opa(s_Picture, 127, 0);
        }
        lv_image_set_src(s_Picture, &s_Descriptor);
        // LVGL takes 256 as full size, so 410 enlarges the picture about 1.6 times.
        lv_image_set_scale(s_Picture, 410);
        lv_obj_remove_flag(s_Picture, LV_OBJ_FLAG_HIDDEN);
    }
    xSemaphoreGive(GuiMutex);
}

}  // namespace

// Takes GuiMutex itself in both directions, so call it without the lock. Hiding this way deletes
// the object, and the next Show creates it again.
void Ui_ShowEffectPicture(bool show)
{
    if (show) {
        Show();
        return;
    }
    if (!GuiMutex)
        return;
    xSemaphoreTake(GuiMutex, portMAX_DELAY);
    if (s_Picture) {
        lv_obj_delete(s_Picture);
        s_Picture = nullptr;
    }
    xSemaphoreGive(GuiMutex);
}

// Takes no lock, unlike Ui_ShowEffectPicture(false): the caller must already hold GuiMutex.
void Ui_HideEffectPicture(void) { HideLocked(); }
lv_obj_t* Ui_EffectPictureObject(void) { return s_Picture; }
const uint8_t* Ui_EffectPicturePixels(void) { return EffectPictureBuffer; }
// Drops the pointer without deleting the object, so it suits the case where LVGL has already
// deleted it with its parent.
void Ui_EffectPictureForget(void) { s_Picture = nullptr; }
