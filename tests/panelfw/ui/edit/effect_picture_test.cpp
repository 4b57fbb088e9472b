// The effect picture from the window: the checks on the copy, both mends
// (packed size bounded by the copy; a failed decode hides the picture), one
// object reused, removal on a failed answer; the edit screens as PNGs.
#include "support/panel/edit_fixture.h"

#include <lz4.h>

#include <random>
#include <string>

#include "common/formats/effect_picture_block.h"
#include "panelfw/ui/edit/effect_picture.h"
#include "platform/lvgl/host/lv_host.h"
#include "support/snapshot.h"

namespace {
// Feeds hand-built picture files through a fake shared window into Ui_ShowEffectPicture and checks
// the image object, the decoded pixels and the GUI lock. Make packs a known pattern with LZ4
// behind a 24-byte header, Write places it behind the magic and a size, and the test then compares
// the shown bytes with the pattern. Bad windows must create no object, a failed decode hides the
// existing one, and a failed answer removes it. The last test renders both edit screens and
// compares them with stored snapshots.
alignas(32) uint8_t g_Window[sizeof(EffectPictureBlock) + 64];
}
// Only the picture's address maps to the buffer; any other address gives null.
void* ShmWindow_At(uint32_t phys) { return phys == kEffectPicturePhys ? g_Window : nullptr; }

namespace {

// The window's fields are little-endian, so the low byte goes first.
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each 300-byte line is two runs of 150 equal bytes, so it packs far below the window's limit. The
// value grows by 3 per line and wraps at 256; with seed 1, byte 450 is 1 * 3 + 1 + 0x40 = 68. The
// seed tells one picture from another.
std::vector<uint8_t> Pixels(uint8_t seed)
{
    std::vector<uint8_t> px(kEffectPicturePixels);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint8_t>((i / 300) * 3 + seed + (i % 300 < 150 ? 0 : 0x40));
    return px;
}

// Pairs the file with the bytes it must decode to, so a test can compare the result directly.
struct Picture {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> file;  // what follows offset 8
};

// A shorter unpackedLength packs fewer bytes while the header still claims the full size, which
// gives a file that only fails once it is decoded.
Picture Make(uint8_t seed, uint32_t unpackedLength = kEffectPicturePixels)
{
    Picture p{Pixels(seed), {}};
    // LZ4_compressBound is the worst-case size, so the compression cannot run out of room.
    std::vector<char> packed(LZ4_compressBound(static_cast<int>(unpackedLength)));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(p.pixels.data()), packed.data(),
                                       static_cast<int>(unpackedLength), static_cast<int>(packed.size()));
    // 24 is LVGL's 12-byte image header plus the 12 bytes of method, packed size and unpacked
    // size.
    p.file.assign(24 + static_cast<size_t>(n), 0);
    uint8_t* f = p.file.data();
    f[0] = 0x19;
    f[1] = 0x14;
    Put16(f + 4, 150);
    Put16(f + 6, 150);
    // The stride counts colour bytes only: 150 pixels of 2 bytes. The alpha plane follows with 1
    // byte per pixel, so the whole picture is 45000 + 22500 = 67500 bytes.
    Put16(f + 8, 300);
    Put32(f + 12, 2);
    Put32(f + 16, static_cast<uint32_t>(n));
    Put32(f + 20, kEffectPicturePixels);
    std::memcpy(f + 24, packed.data(), static_cast<size_t>(n));
    return p;
}

// The size is passed apart from the file so that a test can state a wrong one.
void Write(const std::vector<uint8_t>& file, uint32_t size)
{
    // The filler makes bytes behind the file differ from zeros and from an earlier picture, so
    // reading too far does not go unnoticed.
    std::memset(g_Window, 0xEE, sizeof g_Window);
    Put32(g_Window, kEffectPictureMagic);
    Put32(g_Window + 4, size);
    std::memcpy(g_Window + 8, file.data(), std::min<size_t>(file.size(), kEffectPictureMax));
}
void Write(const Picture& p) { Write(p.file, static_cast<uint32_t>(p.file.size())); }

// Takes the lock with no waiting time and gives it straight back, so a lock left held shows as
// false and does not hang the test.
bool MutexFree()
{
    if (xSemaphoreTake(GuiMutex, 0) != pdTRUE)
        return false;
    xSemaphoreGive(GuiMutex);
    return true;
}

// After a failed decode the object still exists and is only hidden, so both conditions are needed.
bool Shown()
{
    lv_obj_t* o = Ui_EffectPictureObject();
    return o && !lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
}

class Picture_ : public EditFixture {
protected:
    void TearDown() override
    {
        // Without this the next test would begin with an object in place, while the bad-window
        // test expects null.
        Ui_EffectPictureForget();
        EditFixture::TearDown();
    }
};

TEST_F(Picture_, BadWindowsDrawNothingAndLeaveTheLockFree)
{
    const Picture good = Make(1);
    // Each case breaks one field of a good file. Size 23 is one byte short of the header and 65537
    // one above the maximum. Stride 298 needs only its low byte changed: 256 + 42.
    struct Case {
        const char* what;
        uint32_t size;  // 0: the file's own
        void (*edit)(std::vector<uint8_t>&);
    } cases[] = {
        {"size 23", 23, nullptr},
        {"size 65537", 65537, nullptr},
        {"RGB565", 0, [](std::vector<uint8_t>& f) { f[1] = 0x12; }},
        {"method 0", 0, [](std::vector<uint8_t>& f) { f[12] = 0; }},
        {"method 1", 0, [](std::vector<uint8_t>& f) { f[12] = 1; }},
        {"width 149", 0, [](std::vector<uint8_t>& f) { f[4] = 149; }},
        {"stride 298", 0, [](std::vector<uint8_t>& f) { f[8] = 42; }},
        {"unpacked 67499", 0, [](std::vector<uint8_t>& f) { Put32(f.data() + 20, 67499); }},
        // the packed length reaches past the copied bytes
        {"packed past the copy", 0, [](std::vector<uint8_t>& f) { Put32(f.data() + 16, 70000); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so the changes do not add up.
        std::vector<uint8_t> f = good.file;
        if (c.edit)
            c.edit(f);
        Write(f, c.size ? c.size : static_cast<uint32_t>(f.size()));
        Ui_ShowEffectPicture(true);
        // Holds only because no good picture was shown before in this test; an existing object
        // would be kept.
        EXPECT_EQ(Ui_EffectPictureObject(), nullptr) << c.what;
        EXPECT_TRUE(MutexFree()) << c.what;
    }
    Write(good);
    g_Window[0] ^= 1;  // magic
    Ui_ShowEffectPicture(true);
    EXPECT_EQ(Ui_EffectPictureObject(), nullptr);
}

TEST_F(Picture_, GoodPicturesReuseOneObjectAFailedDecodeHidesIt)
{
    const Picture a = Make(1);
    Write(a);
    Ui_ShowEffectPicture(true);
    lv_obj_t* o = Ui_EffectPictureObject();
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(lv_obj_get_x(o), 85);
    EXPECT_EQ(lv_obj_get_y(o), 45);
    // LVGL's scale of 256 is full size, so 410 draws the 150 pixels about 240 wide.
    EXPECT_EQ(lv_image_get_scale(o), 410);
    EXPECT_EQ(std::memcmp(Ui_EffectPicturePixels(), a.pixels.data(), kEffectPicturePixels), 0);
    lv_obj_t* back = Ui_ObjectNamed("back_black_editparameter_l");
    EXPECT_EQ(lv_obj_get_style_pad_left(back, LV_PART_MAIN), 0);

    // method bits above 3 do not matter; the second call only re-points
    Picture b = Make(2);
    // The method sits in the low four bits: 0xF2 is still 2, LZ4.
    b.file[12] = 0xF2;
    Write(b);
    Ui_ShowEffectPicture(true);
    EXPECT_EQ(Ui_EffectPictureObject(), o);
    EXPECT_EQ(std::memcmp(Ui_EffectPicturePixels(), b.pixels.data(), kEffectPicturePixels), 0);

    // 24 passes the size check but decodes nothing: hidden, lock free
    Write(b.file, 24);
    // With the size at 24 no payload is left, so a packed length of 0 is the only one that fits;
    // any other would be refused before the decoder runs.
    Put32(g_Window + 8 + 16, 0);
    Ui_ShowEffectPicture(true);
    EXPECT_FALSE(Shown());
    EXPECT_TRUE(MutexFree());
    // data that decodes short
    const Picture shortOne = Make(3, kEffectPicturePixels - 1);
    Write(shortOne);
    Ui_ShowEffectPicture(true);
    EXPECT_FALSE(Shown());
    // 65536 bytes copied (the packed data and padding after it)
    std::vector<uint8_t> full = a.file;
    full.resize(kEffectPictureMax, 0);
    // The header keeps the real packed length, so the zeros behind it are copied but not decoded.
    Write(full, kEffectPictureMax);
    Ui_ShowEffectPicture(true);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Ui_EffectPictureObject(), o);
}

TEST_F(Picture_, AFailedAnswerRemovesTheObjectTheNextGoodOneMakesItAgain)
{
    Write(Make(1));
    Ui_ShowEffectPicture(true);
    ASSERT_NE(Ui_EffectPictureObject(), nullptr);
    Ui_ShowEffectPicture(false);
    EXPECT_EQ(Ui_EffectPictureObject(), nullptr);
    // The window still holds the good picture, so only the answer's flag differs from the call
    // before.
    Ui_ShowEffectPicture(true);
    lv_obj_t* o = Ui_EffectPictureObject();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(lv_obj_get_x(o), 85);
    EXPECT_EQ(lv_obj_get_style_image_opa(o, LV_PART_MAIN), 127);
    EXPECT_TRUE(MutexFree());
}

TEST_F(Picture_, RandomWindowBytesNeverCrashOrHoldTheLock)
{
    const Picture good = Make(4);
    // The fixed seed repeats the same bytes on every run, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 rng(53);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> f = good.file;
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < flips; ++k) {
            // Every third round changes only the first 32 bytes, the header and the start of the
            // packed data; spread over the whole file, changes would seldom hit the header.
            const size_t at = rng() % (round % 3 == 0 ? 32 : f.size());
            f[at] = static_cast<uint8_t>(rng());
        }
        uint32_t size = static_cast<uint32_t>(f.size());
        if (round % 7 == 0)
            size = static_cast<uint32_t>(rng());
        Write(f, size);
        Ui_ShowEffectPicture(true);
        // Only the lock is checked, because a changed file may still decode and be shown. ASSERT
        // stops at the first round that leaves it held.
        ASSERT_TRUE(MutexFree()) << round;
    }
}

// The fixture unit: twelve rows (ranges 1, 2, 5, 40, 2000; two options; a
// split point) with the picture on the left screen.
TEST_F(Picture_, EditScreensWithTheFixtureUnit)
{
    SetUnit(3, 3);  // a drive: colour index 3
    set_var_edit_slot(3);
    set_var_edit_icon_index(3);
    set_var_edit_icon_name("icon_drive");
    set_var_unit_type_name("Demo Boost");
    set_var_edit_unit_on(true);
    struct Row {
        const char* name;
        int32_t min, max, value;
        const char* text;
        const char* low;
        const char* high;
    } rows[] = {{"Level", 0, 2000, 1200, "60.0", "", ""},  {"Gain", 0, 40, 25, "25", "", ""},
                {"Tone", 0, 5, 2, "2", "", ""},            {"Mode", 0, 1, 1, "", "Soft", "Hard"},
                {"Voice", 0, 2, 1, "Mid", "", ""},         {"Key", 0, 2000, 500, "D#2", "", ""},
                {"Split", 0, 40, 20, "C#2", "", ""},        {"Bass", 0, 40, 10, "10", "", ""},
                {"Treble", 0, 40, 30, "30", "", ""},        {"Mix", 0, 2000, 1000, "50%", "", ""},
                {"Boost", 0, 1, 0, "", "Off", "On"},       {"Out", 0, 2000, 2000, "100", "", ""}};
    set_var_param_count(12);
    for (int i = 0; i < 12; ++i) {
        // Relies on the variable ids of the rows being consecutive. The low and high texts
        // alternate, so row index 3 takes offsets 6 and 7.
        NativeVarTable[kVar_param_name_1 + i].set_string(rows[i].name);
        NativeVarTable[kVar_param_text_1 + i].set_string(rows[i].text);
        NativeVarTable[kVar_param_low_text_1 + 2 * i].set_string(rows[i].low);
        NativeVarTable[kVar_param_low_text_1 + 2 * i + 1].set_string(rows[i].high);
        Ui_EditParamSetRange(static_cast<uint32_t>(i), rows[i].min, rows[i].max, rows[i].value);
    }
    action_edit_rows_reset();
    Write(Make(7));
    Ui_ShowEffectPicture(true);
    ASSERT_TRUE(Shown());
    for (int k = 0; k < 3; ++k) {
        Ui_FlowTick();
        Advance(40);
        lv_timer_handler();
    }
    // the flow's start shows Home: put the edit screens back and bind them
    lv_display_set_default(disp[1]);
    lv_screen_load(Ui_Object(kEdit_Parameter_R));
    lv_display_set_default(disp[0]);
    lv_screen_load(Ui_Object(kEdit_Parameter_L));
    Ui_TickScreen(kEdit_Parameter_L);
    Ui_TickScreen(kEdit_Parameter_R);
    // The PNGs are written first and then compared under the same names.
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp[0], SnapshotOutPath("edit_fixture_unit_l").c_str()));
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp[1], SnapshotOutPath("edit_fixture_unit_r").c_str()));
    EXPECT_TRUE(SnapshotMatches("edit_fixture_unit_l", FX_EDIT_SNAPSHOTS));
    EXPECT_TRUE(SnapshotMatches("edit_fixture_unit_r", FX_EDIT_SNAPSHOTS));
    // the unit's colours (as after a type change): the chosen option's box too
    action_edit_colours();
    Ui_TickScreen(kEdit_Parameter_R);
    // This picture and the one of rows 5 to 8 are only saved for viewing; neither is compared with
    // a snapshot.
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp[1], (std::string(FX_PNG_DIR) + "/edit_fixture_unit_r_coloured.png").c_str()));
    action_edit_rows_reset();
    // rows 5 to 8: the three-position row draws its tick marks
    set_var_cursor_pos(10);
    set_var_param_index(4);
    Ui_EditFocusShow();
    Ui_TickScreen(kEdit_Parameter_R);
    EXPECT_TRUE(LvHost_SaveDisplayPng(disp[1], (std::string(FX_PNG_DIR) + "/edit_fixture_unit_r_rows5.png").c_str()));
}

}  // namespace
