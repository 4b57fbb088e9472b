// The descriptor build over a table of descriptions (layouts, directions,
// rates, formats, clocks, ports, missing names, an overflowing set): every
// list a computer can read, as a hash of its bytes, against the values the
// build gave before its descriptors were written from named fields.
#include "panelfw/usb/usb_desc.h"
#include "usb_test_opener.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Builds the USB descriptors for each row of a table and folds the lists of both speeds into
// counts and hashes, which must equal the stored ones. For a row the test picks the product, takes
// a fresh description, lets the row's edit change it and runs the build; Print then reads the
// lists back through UsbDesc_GetList. The build has to come before Print, which takes no
// description and sees just what the last build left. A row that differs is printed in the table's
// own form and the loop goes on.
struct Hash {
    uint32_t value = 2166136261u;
    uint32_t bytes = 0;
    void Add(uint8_t b)
    {
        // The XOR comes before the multiplication, as FNV-1a requires, and the product wraps at 32
        // bits. Swapping the two steps would change every stored hash.
        value = (value ^ b) * 16777619u;
        bytes++;
    }
};

// One speed's lists: the device and configuration list (entry by entry), the
// qualifier and other-speed answers, and the string list.
struct SpeedPrint {
    int32_t rc;          // UsbDesc_GetList of the configuration list
    uint32_t entries;    // its descriptors
    uint32_t bytes;      // their bytes
    uint32_t hash;       // FNV-1a over them
    // For these two types only the return code is kept; their bytes are not hashed.
    int32_t qualifier;   // UsbDesc_GetList of types 6 and 7
    int32_t otherSpeed;
    uint32_t strings;    // string records
    uint32_t stringHash; // over bLength, type and text
};

// Speed 1 is full speed and 2 is high speed. A list that is refused leaves its counts at 0 and its
// hash at the start value, 0x811c9dc5, as the second speed of "everything" shows.
SpeedPrint Print(uint32_t speed)
{
    SpeedPrint p{};
    const uint8_t* const* list = nullptr;
    p.rc = UsbDesc_GetList(kUsbDescConfiguration, speed, &list);
    Hash h;
    if (p.rc == 0) {
        // A null entry ends the list, and the limit caps how many entries are counted.
        for (uint32_t i = 0; list[i] && i < kUsbMaxListEntries; i++) {
            // The first byte of a USB descriptor is its own length, so it bounds the bytes to
            // hash.
            for (uint32_t k = 0; k < list[i][0]; k++)
                h.Add(list[i][k]);
            p.entries++;
        }
    }
    p.bytes = h.bytes;
    p.hash = h.value;
    // This call reuses the list pointer, so the configuration list must be hashed before it.
    p.qualifier = UsbDesc_GetList(kUsbDescQualifier, speed, &list);
    p.otherSpeed = UsbDesc_GetList(kUsbDescOtherSpeed, speed, &list);
    Hash s;
    if (UsbDesc_GetList(kUsbDescString, speed, &list) == 0) {
        const UsbStringRecord* const* l = reinterpret_cast<const UsbStringRecord* const*>(list);
        for (uint32_t i = 0; l[i] && i < kUsbMaxStrings + 2; i++) {
            s.Add(l[i]->bLength);
            s.Add(l[i]->bDescriptorType);
            // Record 0 holds the language code, two bytes. In the others bLength counts the two
            // header bytes plus two per character: a bLength of 18 gives 8 characters, and 2 gives
            // none.
            const uint32_t n = i == 0 ? 2 : (l[i]->bLength - 2u) / 2;
            for (uint32_t k = 0; k < n; k++)
                s.Add(static_cast<uint8_t>(l[i]->text[k]));
            p.strings++;
        }
    }
    p.stringHash = s.value;
    return p;
}

const UsbAudioFormatEntry kPcm16 = {0, 2, 16, 2};
const UsbAudioFormatEntry kPcm24 = {0, 2, 24, 3};
const UsbAudioFormatEntry kPcm32 = {0, 2, 32, 4};
// Differs from kPcm32 in the first field alone, so a set holding both shows whether that field
// reaches the descriptors.
const UsbAudioFormatEntry kFloat = {1, 2, 32, 4};

// Only the counts are cleared; the format entries stay filled in. Without playback the speed 1
// list falls from 36 descriptors to 26, and the speed 2 list from 48 to 32.
void NoPlayback(UsbDeviceDescription& d)
{
    for (UsbAudioSpeedBlock& b : d.blocks)
        b.playbackCount = 0;
}
void NoRecord(UsbDeviceDescription& d)
{
    for (UsbAudioSpeedBlock& b : d.blocks)
        b.recordCount = 0;
}
// Three rates lengthen the speed 1 list from 319 to 331 bytes. The speed 2 list stays at 453
// bytes, so there only the hash shows the change.
void Rates(UsbDeviceDescription& d)
{
    d.blocks[0].rateCount = 3;
    d.blocks[0].rates[0] = 44100;
    d.blocks[0].rates[1] = 48000;
    d.blocks[0].rates[2] = 96000;
    d.blocks[1].rateCount = 2;
    d.blocks[1].rates[0] = 96000;
    d.blocks[1].rates[1] = 192000;
}
void Formats(UsbDeviceDescription& d)
{
    for (UsbAudioSpeedBlock& b : d.blocks) {
        b.playbackCount = 3;
        b.playback[0] = kPcm16;
        b.playback[1] = kPcm24;
        b.playback[2] = kFloat;
        b.recordCount = 1;
        b.record[0] = kFloat;
    }
}
// Gives the four clocks the types 0 to 3. The speed 2 list gains three descriptors and 24 bytes,
// while the speed 1 list keeps even its hash.
void Clocks(UsbDeviceDescription& d)
{
    for (uint8_t i = 0; i < 4; i++)
        d.clockTypes[i] = i;
}
void NoAudio(UsbDeviceDescription& d)
{
    d.audioEnabled = 0;
}
// The second send and receive ports add four descriptors, 32 bytes and four strings at each speed,
// with or without audio.
void TwoPorts(UsbDeviceDescription& d)
{
    d.sendPorts = 2;
    d.receivePorts = 3;  // more than two are two
    d.sendNames[1] = "SEND 2";
    d.receiveNames[1] = "RECEIVE 2";
    d.sendNamesOut[1] = "SEND OUT 2";
    d.receiveNamesOut[1] = "RECEIVE OUT 2";
}
void NoNames(UsbDeviceDescription& d)
{
    // The loop variable is a reference to the pointer; a plain copy would leave the names in
    // place. Missing names take the strings from 19 to 9 but leave the descriptor count and bytes
    // as they were.
    for (const char*& n : d.names)
        n = nullptr;
    d.clockNames[0] = nullptr;
    d.midiControlName = nullptr;
    d.receiveNames[0] = nullptr;
    d.manufacturer = nullptr;
}
void Identity(UsbDeviceDescription& d)
{
    d.idVendor = 0xABCD;
    d.bcdDevice = 0x0234;
    // Bit 7 is always set in a configuration descriptor; with bit 6 clear the device reports
    // itself as bus powered.
    d.bmAttributes = 0x80;
    d.maxPower = 250;
    d.serial = "0123456789ABCDEF";
    d.playbackTerminal = 0x0301;
    d.recordTerminal = 0x0201;
    // These 45 characters would need a bLength of 92 in full; the string hash pins what the build
    // makes of them.
    d.product = "A PRODUCT NAME LONGER THAN THIRTY-TWO LETTERS";
}
void Mono(UsbDeviceDescription& d)
{
    for (UsbAudioSpeedBlock& b : d.blocks) {
        b.playback[0].channels = 1;
        b.record[0].channels = 1;
        b.record[1].channels = 1;
    }
}
// The loop runs after the three edits, so its six rates, 32000 to 112000 in steps of 16000, are
// the ones that stay. The set fits at speed 1 with 631 bytes, but the speed 2 list is refused with
// -30001. The build itself still returns 0, so the overflow shows only when the list is asked for.
void Everything(UsbDeviceDescription& d)
{
    Rates(d);
    Clocks(d);
    TwoPorts(d);
    for (UsbAudioSpeedBlock& b : d.blocks) {
        b.rateCount = 6;
        for (uint32_t r = 0; r < 6; r++)
            b.rates[r] = 32000 + 16000 * r;
        b.playbackCount = b.recordCount = 3;
        b.playback[0] = b.record[0] = kPcm16;
        b.playback[1] = b.record[1] = kPcm32;
        b.playback[2] = b.record[2] = kFloat;
    }
}

// Zero cannot mean "the product's own", because the row "nothing" uses a layout of 0 as a real
// value.
constexpr uint32_t kOwn = 0xFFFFFFFFu;

struct Variant {
    const char* name;
    uint16_t product;
    // The rows show the lowest byte choosing the function for speed 1, the next byte for speed 2,
    // and the third an extra one for both. So 0x030102 puts Audio 2.0 at full speed, Audio 1.0 at
    // high speed and MIDI beside each.
    uint32_t layout;  // kOwn: the product's own
    // May be null, which leaves the description as the opener made it.
    void (*edit)(UsbDeviceDescription&);
    // Index 0 is compared with Print(1) and index 1 with Print(2).
    SpeedPrint speed[2];
};

// The values the build gave before its rewrite (printed by this test on a
// difference, in this table's form).
const Variant kVariants[] = {
    {"midi_audio", 0x0951, kOwn, nullptr,
     {{0, 36, 319, 0xac753828u, 0, 0, 19, 0xc149934cu},
      {0, 48, 453, 0xf59d1d2bu, 0, 0, 19, 0x3ebfe9e9u}}},
    {"midi", 0x0950, kOwn, nullptr,
     {{0, 15, 127, 0x64e4c6d7u, 0, 0, 19, 0xe469dbc0u},
      {0, 15, 127, 0x28f2fcbbu, 0, 0, 19, 0xe469dbc0u}}},
    {"record_only", 0x0951, kOwn, NoPlayback,
     {{0, 26, 226, 0x6dad77f9u, 0, 0, 19, 0xc149934cu},
      {0, 32, 291, 0xb5f7d202u, 0, 0, 19, 0x3ebfe9e9u}}},
    {"playback_only", 0x0951, kOwn, NoRecord,
     {{0, 28, 245, 0xeeaf3e4au, 0, 0, 19, 0xc149934cu},
      {0, 35, 323, 0xf1e48840u, 0, 0, 19, 0x3ebfe9e9u}}},
    {"rates", 0x0951, kOwn, Rates,
     {{0, 36, 331, 0x47894da4u, 0, 0, 19, 0xc149934cu},
      {0, 48, 453, 0xb2c9386bu, 0, 0, 19, 0x3ebfe9e9u}}},
    {"formats", 0x0951, kOwn, Formats,
     {{0, 48, 423, 0x6a87ce74u, 0, 0, 19, 0xc149934cu},
      {0, 49, 460, 0x123a142eu, 0, 0, 19, 0x3ebfe9e9u}}},
    {"clocks", 0x0951, kOwn, Clocks,
     {{0, 36, 319, 0xac753828u, 0, 0, 19, 0xc149934cu},
      {0, 51, 477, 0xd6939110u, 0, 0, 19, 0x1329113fu}}},
    {"audio_off", 0x0951, kOwn, NoAudio,
     {{0, 15, 127, 0xc0992f22u, 0, 0, 19, 0xe469dbc0u},
      {0, 15, 127, 0x6ea0d04eu, 0, 0, 19, 0xab5ad575u}}},
    {"two_ports", 0x0951, kOwn, TwoPorts,
     {{0, 40, 351, 0x0613969cu, 0, 0, 23, 0x3d71cfeeu},
      {0, 52, 485, 0x6567f0abu, 0, 0, 23, 0xb50f9e27u}}},
    {"two_ports_midi", 0x0950, kOwn, TwoPorts,
     {{0, 19, 159, 0x6034f833u, 0, 0, 23, 0x7b179b82u},
      {0, 19, 159, 0xf107fc7bu, 0, 0, 23, 0x7b179b82u}}},
    {"no_names", 0x0951, kOwn, NoNames,
     {{0, 36, 319, 0x0fa3be64u, 0, 0, 9, 0x5556e035u},
      {0, 48, 453, 0x1d8f83b6u, 0, 0, 9, 0x5556e035u}}},
    {"identity", 0x0951, kOwn, Identity,
     {{0, 36, 319, 0x9ea8632fu, 0, 0, 20, 0x17f0ab42u},
      {0, 48, 453, 0x58c08195u, 0, 0, 20, 0x22fbef73u}}},
    {"mono", 0x0951, kOwn, Mono,
     {{0, 36, 318, 0x7f2406d7u, 0, 0, 19, 0xc149934cu},
      {0, 48, 449, 0xf7de08f2u, 0, 0, 19, 0x3ebfe9e9u}}},
    {"everything", 0x0951, kOwn, Everything,
     {{0, 62, 631, 0x32cb90dfu, 0, 0, 23, 0x3d71cfeeu},
      {-30001, 0, 0, 0x811c9dc5u, -30001, -30001, 23, 0x1d2309f5u}}},
    {"audio20_fs_audio10_hs", 0x0951, 0x030102, nullptr,
     {{0, 48, 453, 0xfaaa3cc7u, 0, 0, 19, 0x3ebfe9e9u},
      {0, 36, 319, 0xe142b43cu, 0, 0, 19, 0xc149934cu}}},
    {"audio_no_midi", 0x0951, 0x000201, nullptr,
     {{0, 23, 219, 0x6214cc60u, 0, 0, 19, 0xc149934cu},
      {0, 35, 353, 0xaa06609au, 0, 0, 19, 0x3ebfe9e9u}}},
    {"midi_fs_only", 0x0950, 0x000003, nullptr,
     {{0, 15, 127, 0x64e4c6d7u, 0, 0, 19, 0xe469dbc0u},
      {0, 2, 27, 0x77ebb950u, -30108, -30001, 19, 0xe469dbc0u}}},
    {"midi_hs_only", 0x0950, 0x000300, nullptr,
     {{0, 2, 27, 0x77ebb950u, -30108, -30001, 19, 0xe469dbc0u},
      {0, 15, 127, 0x28f2fcbbu, 0, 0, 19, 0xe469dbc0u}}},
    {"audio20_both", 0x0951, 0x030202, nullptr,
     {{0, 48, 453, 0xfaaa3cc7u, 0, 0, 19, 0x3ebfe9e9u},
      {0, 48, 453, 0xf59d1d2bu, 0, 0, 19, 0x3ebfe9e9u}}},
    {"audio10_both_clocks", 0x0951, 0x000101, Clocks,
     {{0, 23, 219, 0x6214cc60u, 0, 0, 19, 0xc149934cu},
      {0, 23, 219, 0x6214cc60u, 0, 0, 19, 0xc149934cu}}},
    {"midi_then_audio", 0x0951, 0x010303, nullptr,
     {{0, 36, 319, 0x483020b2u, 0, 0, 19, 0xe469dbc0u},
      {0, 36, 319, 0xbc9910c6u, 0, 0, 19, 0xe469dbc0u}}},
    {"kind_four", 0x0951, 0x040404, nullptr,
     {{0, 2, 27, 0x1c4d5607u, 0, 0, 19, 0xe469dbc0u},
      {0, 2, 27, 0x1c4d5607u, 0, 0, 19, 0xe469dbc0u}}},
    {"nothing", 0x0951, 0x000000, nullptr,
     {{0, 2, 27, 0xf78cefcbu, -30108, -30001, 19, 0xe469dbc0u},
      {0, 2, 27, 0xf78cefcbu, -30108, -30001, 19, 0xe469dbc0u}}},
    {"extra_only", 0x0951, 0x030000, nullptr,
     {{0, 15, 127, 0x13d637e4u, -30108, -30001, 19, 0xe469dbc0u},
      {0, 15, 127, 0x3a5a6778u, -30108, -30001, 19, 0xe469dbc0u}}},
};

void PrintRow(const Variant& v, const SpeedPrint (&got)[2])
{
    std::printf("%s: {", v.name);
    for (uint32_t s = 0; s < 2; s++) {
        const SpeedPrint& p = got[s];
        // The letter u after each hash is printed as text, so the output can be pasted into the
        // table as it is.
        std::printf("{%d, %u, %u, 0x%08xu, %d, %d, %u, 0x%08xu}%s", p.rc, p.entries, p.bytes, p.hash, p.qualifier,
                    p.otherSpeed, p.strings, p.stringHash, s == 0 ? ", " : "}\n");
    }
}

// One answer for all eight fields lets the test print a whole row once instead of failing field by
// field.
bool Same(const SpeedPrint& a, const SpeedPrint& b)
{
    return a.rc == b.rc && a.entries == b.entries && a.bytes == b.bytes && a.hash == b.hash &&
           a.qualifier == b.qualifier && a.otherSpeed == b.otherSpeed && a.strings == b.strings &&
           a.stringHash == b.stringHash;
}

TEST(UsbDescVariants, EveryListKeepsItsBytes)
{
    for (const Variant& v : kVariants) {
        // The product must be chosen first, since the layout and configuration read below are
        // those of the current product.
        ASSERT_EQ(UsbDev_ConfigByProductId(v.product), 1);
        const uint32_t layout = v.layout != kOwn ? v.layout : UsbDev_Layout();
        // A new description for each row keeps one row's edit out of the next.
        UsbDeviceDescription d = UsbTestOpener_Describe(UsbDev_Config(1), layout);
        if (v.edit)
            v.edit(d);
        ASSERT_EQ(UsbDesc_Build(&d), 0) << v.name;
        const SpeedPrint got[2] = {Print(1), Print(2)};
        if (!Same(got[0], v.speed[0]) || !Same(got[1], v.speed[1])) {
            // Does not end the test, so one run prints each row that changed.
            ADD_FAILURE() << v.name << ": the lists differ; they are now:";
            PrintRow(v, got);
        }
    }
}

}  // namespace
