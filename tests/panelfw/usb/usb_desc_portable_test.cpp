// The built descriptor sets against the golden ones, the string lists per
// speed and product, and the table checks (also in the M33 images).
#include "panelfw/usb/usb_desc.h"
#include "usb_desc_golden.h"
#include "usb_test_opener.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The list's descriptors from the configuration descriptor on, joined.
uint32_t Joined(uint32_t speed, uint8_t* out, uint32_t room)
{
    const uint8_t* const* list = nullptr;
    // A refused list gives 0 bytes, which no golden set has, so the caller's size check fails.
    if (UsbDesc_GetList(2, speed, &list) != 0)
        return 0;
    uint32_t n = 0;
    // Entry 0 is passed over, and a null pointer ends the list.
    for (uint32_t i = 1; list[i]; i++) {
        // The first byte of a descriptor is its own length, so it serves both for this bounds
        // check and for the copy.
        if (n + list[i][0] > room)
            return 0;
        std::memcpy(out + n, list[i], list[i][0]);
        n += list[i][0];
    }
    return n;
}

// Selects the product, then builds its sets, replacing those of the last call. The order matters:
// UsbDev_Layout() answers for the selected product. It returns void because the ASSERT macros need
// that.
void Build(uint16_t product)
{
    ASSERT_EQ(UsbDev_ConfigByProductId(product), 1);
    const UsbDeviceDescription d = UsbTestOpener_Describe(UsbDev_Config(1), UsbDev_Layout());
    ASSERT_EQ(UsbDesc_Build(&d), 0);
}

// The size travels with the pointer, since sizeof works only on the golden array itself.
struct SetCase {
    uint16_t product;
    uint32_t speed;
    const uint8_t* set;
    uint32_t size;
    const uint8_t* device;
};

// Compares every product and speed byte by byte, then checks interface numbers after a rebuild and
// the error codes for requests that must be refused.
TEST(UsbDescPortable, SetsEqualTheGoldenOnes)
{
    const SetCase cases[] = {
        {0x0951, 1, golden::kConfig0951Fs, sizeof golden::kConfig0951Fs, golden::kDevice0951},
        {0x0951, 2, golden::kConfig0951Hs, sizeof golden::kConfig0951Hs, golden::kDevice0951},
        {0x0950, 1, golden::kConfig0950Fs, sizeof golden::kConfig0950Fs, golden::kDevice0950},
        {0x0950, 2, golden::kConfig0950Hs, sizeof golden::kConfig0950Hs, golden::kDevice0950},
    };
    // Static, so the kilobyte stays off the stack; the longest golden set takes 435 bytes.
    static uint8_t got[1024];
    for (const SetCase& c : cases) {
        Build(c.product);
        const uint8_t* const* list = nullptr;
        ASSERT_EQ(UsbDesc_GetList(1, c.speed, &list), 0);
        EXPECT_EQ(std::memcmp(list[0], c.device, 18), 0) << c.product << " " << c.speed;
        const uint32_t n = Joined(c.speed, got, sizeof got);
        // Product numbers print in decimal: 0x0950 shows as 2384 and 0x0951 as 2385.
        EXPECT_EQ(n, c.size) << c.product << " " << c.speed;
        // Stops at the shorter length, so a size mismatch cannot read past either array.
        for (uint32_t i = 0; i < n && i < c.size; i++) {
            if (got[i] != c.set[i]) {
                // The casts to int print numbers; a uint8_t would be streamed as a character.
                ADD_FAILURE() << c.product << " speed " << c.speed << " byte " << i << ": " << int(got[i])
                              << " != " << int(c.set[i]);
                // One shifted byte would make nearly all later ones differ, so only the first is
                // reported.
                break;
            }
        }
    }
    // Layout and interface numbers.
    Build(0x0950);
    EXPECT_EQ(UsbDesc_GetLayout(), 0x000303u);
    // -1 marks a slot this product lacks. Without audio, MIDI moves down from interfaces 3 and 4
    // to 0 and 1.
    EXPECT_EQ(UsbDesc_InterfaceNumber(kUsbSlotAudioControl), -1);
    EXPECT_EQ(UsbDesc_InterfaceNumber(kUsbSlotMidiControl), 0);
    EXPECT_EQ(UsbDesc_InterfaceNumber(kUsbSlotMidiStreaming), 1);
    EXPECT_EQ(UsbDev_DirectionFlags(), 0);
    Build(0x0951);
    // These match the golden 0x0951 sets, where MIDI_FUNCTION starts at 3 and so streams on 4.
    EXPECT_EQ(UsbDesc_InterfaceNumber(kUsbSlotRecord), 2);
    EXPECT_EQ(UsbDesc_InterfaceNumber(kUsbSlotMidiStreaming), 4);
    EXPECT_EQ(UsbDev_DirectionFlags(), 3);
    // Lists the other types have not.
    const uint8_t* const* list = nullptr;
    // An unlisted type or speed gives -30001, while a description that Build refuses gives -30000.
    EXPECT_EQ(UsbDesc_GetList(4, 2, &list), -30001);
    EXPECT_EQ(UsbDesc_GetList(15, 2, &list), -30001);
    EXPECT_EQ(UsbDesc_GetList(2, 3, &list), -30001);
    // Differs from the valid layout 0x030201 only in its top byte.
    UsbDeviceDescription bad = UsbTestOpener_Describe(UsbDev_Config(1), 0x050201);
    EXPECT_EQ(UsbDesc_Build(&bad), -30000);
    EXPECT_EQ(UsbDesc_Build(nullptr), -30000);
}

TEST(UsbDescPortable, StringListsPerSpeedAndProduct)
{
    for (uint16_t product : {0x0950, 0x0951}) {
        Build(product);
        for (uint32_t speed = 1; speed <= 2; speed++) {
            const uint8_t* const* raw = nullptr;
            ASSERT_EQ(UsbDesc_GetList(3, speed, &raw), 0);
            // UsbDesc_GetList hands out every type as byte pointers; for type 3 the entries are
            // string records.
            const UsbStringRecord* const* l = reinterpret_cast<const UsbStringRecord* const*>(raw);
            EXPECT_EQ(l[0]->bLength, 4);
            // The language code 0x0409, US English, low byte first.
            EXPECT_EQ(static_cast<uint8_t>(l[0]->text[0]), 0x09);
            EXPECT_EQ(static_cast<uint8_t>(l[0]->text[1]), 0x04);
            for (const golden::StringRow& row : golden::kStrings) {
                // Speed matters only for 0x0951. Row 9 expects "INTERNAL" there at speed 2 and
                // nothing in the other cases.
                const char* want = product == 0x0950 ? row.any0950 : speed == 2 ? row.hs0951 : row.fs0951;
                // A refused string still has a record, with empty text; a null here would end the
                // list early and shift no later index into its place.
                ASSERT_NE(l[row.index], nullptr);
                if (want)
                    EXPECT_STREQ(l[row.index]->text, want) << product << " " << speed << " " << row.index;
                else
                    EXPECT_EQ(l[row.index]->text[0], 0) << product << " " << speed << " " << row.index;
            }
            // The null end mark comes right after index 18, the last golden row.
            EXPECT_EQ(l[19], nullptr);
        }
    }
}

// Needs no built descriptors: selecting a product is enough for these queries, and some answers
// change with it.
TEST(UsbDescPortable, ConfigurationQueries)
{
    EXPECT_EQ(UsbDev_ConfigByProductId(0x0952), 0);
    ASSERT_EQ(UsbDev_ConfigByProductId(0x0951), 1);
    EXPECT_EQ(UsbDev_Layout(), 0x030201u);
    EXPECT_EQ(UsbDev_ConfigIndex(0x030201), 1u);
    EXPECT_EQ(UsbDev_Config(2), nullptr);
    EXPECT_EQ(UsbDev_DefaultFormat(1)->rate, 48000u);
    EXPECT_EQ(UsbDev_DefaultFormat(1)->playback, UsbSampleFormat_Make(0, 2, 32, 4));
    EXPECT_EQ(UsbDev_VolumeRange()->minimum, -10240);
    EXPECT_EQ(UsbDev_VolumeRange()->resolution, 80);
    EXPECT_EQ(UsbDev_TimingTable(0)->rowCount, 10u);
    // Depends on the selected product: 2000 here, 3000 once 0x0950 is selected below.
    EXPECT_EQ(UsbDev_TimingTable(0)->rows[1][1], 2000u);
    EXPECT_EQ(UsbDev_TimingTable(0)->rows[0][1], 3000u);
    // Tables 2 and 3 are the same object, as the pointers are compared; 4 is past the end.
    EXPECT_EQ(UsbDev_TimingTable(3), UsbDev_TimingTable(2));
    EXPECT_EQ(UsbDev_TimingTable(4), nullptr);
    ASSERT_EQ(UsbDev_ConfigByProductId(0x0950), 1);
    EXPECT_EQ(UsbDev_TimingTable(0)->rows[1][1], 3000u);
    const uint32_t rates[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000, 22050};
    // 22050 shares index 1 with 44100, so an index does not lead back to a single rate.
    const uint32_t index[] = {0, 1, 2, 3, 4, 5, 6, 1};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(UsbDev_SampleRateIndex(rates[i]), index[i]);
    EXPECT_EQ(UsbDesc_SelectSpeedByte(0x030201, 1), 1);
    EXPECT_EQ(UsbDesc_SelectSpeedByte(0x030201, 3), 2);
    // 5 is not a byte of 0x030201, so the result is more than a byte picked out of the layout.
    EXPECT_EQ(UsbDesc_SelectSpeedByte(0x030201, 4), 5);
    EXPECT_EQ(UsbDesc_SelectSpeedByte(0x030201, 7), 0);
    // These checks return 1 for success, unlike UsbDesc_Build, which returns 0.
    EXPECT_EQ(UsbDev_CheckConfigs(), 1);
    EXPECT_EQ(UsbDev_CheckFormats(), 1);
    EXPECT_EQ(UsbDev_CheckTimings(), 1);
}

}  // namespace
