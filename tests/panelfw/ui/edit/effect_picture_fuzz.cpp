// The effect picture window under random bytes: whatever the window holds,
// the lock is free afterwards and a shown picture is exactly what liblz4
// decodes from the copied header and payload.
#include <lz4.h>
#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/formats/effect_picture_block.h"
#include "native_vars.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/edit/edit_param.h"
#include "panelfw/ui/edit/effect_picture.h"
#include "panelfw/ui/edit/menu_slider.h"
#include "panelfw/ui/gui/gui.h"
#include "support/panel/two_panels.h"

namespace {
alignas(32) uint8_t g_Window[sizeof(EffectPictureBlock)];
uint32_t g_Ms = 100000;

uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void OpenEditScreens()
{
    static lv_display_t* disp[2];
    static std::vector<uint8_t> buf[2];
    lv_init();
    lv_tick_set_cb([]() { return g_Ms; });
    NativeVar_ResetAll();
    Ui_EditResetForTest();
    MenuSlider_ResetForTest();
    TwoPanels_Open(disp, buf);
    Ui_FlowInit();
    for (int k = 0; k < 3; ++k)
        Ui_FlowTick();
    lv_display_set_default(disp[0]);
    lv_screen_load(Ui_Object(kEdit_Parameter_L));
}

bool MutexFree()
{
    if (xSemaphoreTake(GuiMutex, 0) != pdTRUE)
        return false;
    xSemaphoreGive(GuiMutex);
    return true;
}
}  // namespace

void* ShmWindow_At(uint32_t phys) { return phys == kEffectPicturePhys ? g_Window : nullptr; }

// Byte 0 bit 0 set: the rest is the window as it stands (magic, size, file).
// Clear: the rest is the picture file, behind a good magic and its own size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // the screens are made once; what they keep is not this input's leak
    static const bool opened = [] {
        __lsan::ScopedDisabler quiet;
        OpenEditScreens();
        return true;
    }();
    (void)opened;
    if (size < 1)
        return 0;
    std::memset(g_Window, 0, sizeof g_Window);
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    if (data[0] & 1) {
        std::memcpy(g_Window, rest, n < sizeof g_Window ? n : sizeof g_Window);
    } else {
        const uint32_t fileSize = static_cast<uint32_t>(n);
        std::memcpy(g_Window, &kEffectPictureMagic, 4);
        std::memcpy(g_Window + 4, &fileSize, 4);
        std::memcpy(g_Window + 8, rest, n < kEffectPictureMax ? n : kEffectPictureMax);
    }
    // a picture left from an earlier input must not count as this one's
    xSemaphoreTake(GuiMutex, portMAX_DELAY);
    Ui_HideEffectPicture();
    xSemaphoreGive(GuiMutex);
    Ui_ShowEffectPicture(true);
    if (!MutexFree())
        std::abort();
    lv_obj_t* o = Ui_EffectPictureObject();
    if (!o || lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN))
        return 0;
    // shown: the window's size and the packed length were inside the copy,
    // and the payload decodes to exactly the shown pixels
    const uint32_t fileSize = U32(g_Window + 4);
    if (U32(g_Window) != kEffectPictureMagic || fileSize < kEffectPictureHeader || fileSize > kEffectPictureMax)
        std::abort();
    const uint32_t packed = U32(g_Window + 8 + 16);
    if (packed > fileSize - kEffectPictureHeader)
        std::abort();
    static std::vector<char> want(kEffectPicturePixels);
    const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(g_Window + 8 + kEffectPictureHeader), want.data(),
                                        static_cast<int>(packed), static_cast<int>(kEffectPicturePixels));
    if (got != static_cast<int>(kEffectPicturePixels) ||
        std::memcmp(want.data(), Ui_EffectPicturePixels(), kEffectPicturePixels) != 0)
        std::abort();
    return 0;
}
