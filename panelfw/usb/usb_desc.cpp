// Device configurations, their checks, and the descriptor build.
#include "panelfw/usb/usb_desc.h"

#include "common/formats/device_ids.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kRates[7] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};

UsbDeviceConfig s_Config;
UsbStreamFormat s_Format;
UsbVolumeRange s_Volume;
UsbStreamTimingTable s_Timing[3];
uint32_t s_Layout;
uint8_t s_Directions;
bool s_Configured;
UsbProductTables s_Scratch;  // kept off the callers' stacks

// Built descriptors.
UsbDeviceDescription s_Desc;
bool s_Built;
int8_t s_IfNumber[5];
uint8_t s_Bytes[2][768];
const uint8_t* s_List[2][kUsbMaxListEntries + 1];
uint32_t s_ListLen[2];
bool s_ListOverflow[2];

struct StringSlot {
    UsbStringRecord record;
    char text[33];
};
StringSlot s_Strings[kUsbMaxStrings];
uint32_t s_StringCount;
const uint8_t kLanguage[2] = {0x09, 0x04};
const char kEmpty[1] = {0};
const UsbStringRecord kLanguageRecord = {4, 3, {0, 0}, reinterpret_cast<const char*>(kLanguage)};
const UsbStringRecord kEmptyRecord = {2, 3, {0, 0}, kEmpty};
const UsbStringRecord* s_StringList[2][kUsbMaxStrings + 2];
// String indexes of the description's texts (0 = not registered).
uint8_t s_IxManufacturer, s_IxProduct, s_IxSerial;
uint8_t s_IxNames[10], s_IxClock[4], s_IxMidiControl, s_IxMidiStreaming;
uint8_t s_IxRecvIn[2], s_IxSendIn[2], s_IxSendOut[2], s_IxRecvOut[2];

UsbAudioFormatEntry Pcm24(void)
{
    return {0, 2, 24, 4};
}
UsbAudioFormatEntry Float32(void)
{
    return {1, 2, 32, 4};
}

void FillTables(uint16_t productId, UsbProductTables* t)
{
    std::memset(t, 0, sizeof *t);
    UsbDeviceConfig& c = t->config;
    c.idVendor = UsbVendorId;
    c.idProduct = productId;
    c.bcdDevice = 0x0100;
    c.manufacturer = "VELK CORPORATION";
    c.product = "MARVIT";
    c.busCurrent = 500;
    c.busCurrentSuper = 500;
    c.selfCurrent = 8;
    c.selfCurrentSuper = 8;
    c.audioEnabled = 1;
    c.audioName = "VELK MARVIT";
    c.playbackTerminal = 0x0603;
    c.recordTerminal = 0x0603;
    const uint8_t types[4] = {0, 4, 4, 4};
    std::memcpy(c.clockTypes, types, 4);
    c.clockNames[0] = "INTERNAL";
    c.clockNames[1] = "S/PDIF(dummy)";
    c.clockNames[2] = "ADAT(dummy)";
    c.clockNames[3] = "WORD CLOCK(dummy)";
    for (uint32_t b = 0; b < 3; b++) {
        UsbAudioSpeedBlock& k = c.blocks[b];
        k.rateCount = 1;
        k.rates[0] = 48000;
        k.record[0] = k.playback[0] = Pcm24();
        if (b == 0) {
            k.recordCount = k.playbackCount = 1;
        } else {
            k.recordCount = k.playbackCount = 2;
            k.record[1] = k.playback[1] = Float32();
        }
    }
    c.midiName = "VELK MARVIT";
    c.sendPorts = 1;
    c.sendNames[0] = "MARVIT MIDI I/O Port";
    c.receivePorts = 1;
    c.receiveNames[0] = "MARVIT MIDI I/O Port";

    t->format = {0, 48000, UsbSampleFormat_Make(0, 2, 32, 4), UsbSampleFormat_Make(0, 2, 32, 4)};
    for (uint32_t i = 0; i < 3; i++) {
        UsbStreamTimingTable& tt = t->timing[i];
        tt.rowCount = i == 0 ? 10 : 14;
        for (uint32_t r = 0; r < tt.rowCount; r++) {
            const bool second = (r & 1) != 0;
            const uint32_t mid = (i == 0 && second && productId == UsbProductMidiAudio) ? 2000 : 3000;
            const uint32_t row[4] = {6000, mid, 40, 200};
            std::memcpy(tt.rows[r], row, sizeof row);
        }
    }
}

uint32_t FormatChannels(UsbSampleFormat f)
{
    return (f >> 8) & 0xFF;
}

}  // namespace

int32_t UsbDev_BuiltInTables(uint16_t productId, UsbProductTables* out)
{
    if (!out || (productId != UsbProductMidi && productId != UsbProductMidiAudio))
        return 0;
    FillTables(productId, out);
    return 1;
}

int32_t UsbDev_ConfigByProductId(uint16_t productId)
{
    UsbProductTables& t = s_Scratch;
    if (!UsbDev_BuiltInTables(productId, &t))
        return 0;
    s_Config = t.config;
    s_Format = t.format;
    std::memcpy(s_Timing, t.timing, sizeof s_Timing);
    s_Volume = {0, -10240, 80};
    s_Layout = productId == UsbProductMidiAudio ? 0x030201u : 0x000303u;
    s_Directions = 0;
    if (UsbDesc_SelectSpeedByte(s_Layout, 2) == kUsbFnAudio20) {
        const UsbAudioSpeedBlock& hs = s_Config.blocks[1];
        s_Directions = static_cast<uint8_t>((hs.playbackCount ? 1 : 0) | (hs.recordCount ? 2 : 0));
    }
    s_Configured = true;
    return 1;
}

uint32_t UsbDev_SampleRateIndex(uint32_t rate)
{
    for (uint32_t i = 0; i < 7; i++) {
        if (kRates[i] == rate)
            return i;
    }
    return 1;
}

const UsbDeviceConfig* UsbDev_Config(uint32_t index)
{
    return index == 1 && s_Configured ? &s_Config : nullptr;
}

const UsbStreamFormat* UsbDev_DefaultFormat(uint32_t index)
{
    return index == 1 && s_Configured ? &s_Format : nullptr;
}

uint32_t UsbDev_ConfigIndex(uint32_t layout)
{
    return layout == 0x030201u || layout == 0x000303u ? 1 : 0;
}

uint32_t UsbDev_Layout(void)
{
    return s_Layout;
}

const UsbStreamTimingTable* UsbDev_TimingTable(uint32_t index)
{
    if (index > 3 || !s_Configured)
        return nullptr;
    return &s_Timing[index == 3 ? 2 : index];
}

const UsbVolumeRange* UsbDev_VolumeRange(void)
{
    return &s_Volume;
}

uint8_t UsbDev_DirectionFlags(void)
{
    return s_Directions;
}

uint8_t UsbDesc_SelectSpeedByte(uint32_t value, uint32_t speed)
{
    switch (speed) {
    case 1:
        return static_cast<uint8_t>(value);
    case 2:
    case 3:
        return static_cast<uint8_t>(value >> 8);
    case 0:
    case 4:
        return 5;
    default:
        return 0;
    }
}

// ---- checks ----

int32_t UsbDev_CheckConfigOf(const UsbDeviceConfig* c)
{
    const uint8_t want[4] = {0, 4, 4, 4};
    if (std::memcmp(c->clockTypes, want, 4) != 0)
        return 0;
    for (const UsbAudioSpeedBlock& b : c->blocks) {
        if (b.playbackCount > 3 || b.recordCount > 3 || b.rateCount > 6)
            return 0;
        for (uint32_t dir = 0; dir < 2; dir++) {
            const UsbAudioFormatEntry* f = dir ? b.playback : b.record;
            const uint32_t n = dir ? b.playbackCount : b.recordCount;
            for (uint32_t i = 0; i < n; i++) {
                if (f[i].channels != 0 && f[i].channels != 2)
                    return 0;
                if (f[i].channels != f[0].channels)
                    return 0;
            }
        }
    }
    if (c->audioEnabled) {
        const UsbAudioSpeedBlock& fs = c->blocks[0];
        if (fs.rateCount == 0 || (fs.playbackCount == 0 && fs.recordCount == 0))
            return 0;
    }
    return 1;
}

int32_t UsbDev_CheckFormatOf(const UsbStreamFormat* f, const UsbDeviceConfig* c)
{
    if (f->state != 0)
        return 0;
    bool known = false;
    for (uint32_t r : kRates)
        known = known || r == f->rate;
    if (!known)
        return 0;
    for (uint32_t b = 1; b < 3; b++) {
        const UsbAudioSpeedBlock& k = c->blocks[b];
        for (uint32_t i = 0; i < k.playbackCount && i < 3; i++) {
            if (k.playback[i].channels != FormatChannels(f->playback))
                return 0;
        }
        for (uint32_t i = 0; i < k.recordCount && i < 3; i++) {
            if (k.record[i].channels != FormatChannels(f->record))
                return 0;
        }
    }
    const UsbSampleFormat w = f->playback ? f->playback : f->record;
    const uint32_t bits = (w >> 16) & 0xFF, bytes = (w >> 24) & 0xFF;
    if (bits != 16 && bits != 24 && bits != 32)
        return 0;
    if (bytes != 2 && bytes != 3 && bytes != 4)
        return 0;
    return 1;
}

int32_t UsbDev_CheckTimingOf(const UsbStreamTimingTable* tables)
{
    constexpr uint32_t kLimitUs = 6000, kLimitRate = 48000;
    const uint32_t top = UsbDev_SampleRateIndex(kLimitRate);
    for (uint32_t t = 0; t < 3; t++) {
        const UsbStreamTimingTable& tt = tables[t];
        for (uint32_t i = 0; i < top; i++) {
            if (2 * i + 1 >= tt.rowCount)
                return 0;
            const uint32_t k = kLimitRate / kRates[i];
            const uint32_t* first = tt.rows[2 * i];
            const uint32_t* second = tt.rows[2 * i + 1];
            if (second[0] > kLimitUs * k || second[1] > second[0] / 2 || second[1] <= second[2] ||
                second[1] <= second[3])
                return 0;
            if (first[0] > kLimitUs * k || first[1] > kLimitUs * k || first[1] < first[0] / 2 ||
                first[1] <= first[2] || first[1] <= first[3])
                return 0;
        }
    }
    return 1;
}

int32_t UsbDev_CheckConfigs(void)
{
    UsbProductTables& t = s_Scratch;
    for (uint16_t id : {UsbProductMidi, UsbProductMidiAudio}) {
        FillTables(id, &t);
        if (!UsbDev_CheckConfigOf(&t.config))
            return 0;
    }
    return 1;
}

int32_t UsbDev_CheckFormats(void)
{
    UsbProductTables& t = s_Scratch;
    for (uint16_t id : {UsbProductMidi, UsbProductMidiAudio}) {
        FillTables(id, &t);
        if (!UsbDev_CheckFormatOf(&t.format, &t.config))
            return 0;
    }
    return 1;
}

int32_t UsbDev_CheckTimings(void)
{
    UsbProductTables& t = s_Scratch;
    for (uint16_t id : {UsbProductMidi, UsbProductMidiAudio}) {
        FillTables(id, &t);
        if (!UsbDev_CheckTimingOf(t.timing))
            return 0;
    }
    return 1;
}

// ---- strings ----

uint32_t UsbDesc_AddString(const char* text)
{
    if (!text || s_StringCount >= kUsbMaxStrings)
        return 0;
    StringSlot& s = s_Strings[s_StringCount];
    std::memset(s.text, 0, sizeof s.text);
    const size_t n = std::strlen(text);
    std::memcpy(s.text, text, n > 32 ? 32 : n);
    s.record = {static_cast<uint8_t>(2 + 2 * std::strlen(s.text)), 3, {0, 0}, s.text};
    ++s_StringCount;
    if (s_Built) {
        // A string registered after the build joins both speeds' lists.
        for (auto& list : s_StringList) {
            list[s_StringCount] = &s.record;
            list[s_StringCount + 1] = nullptr;
        }
    }
    return s_StringCount;
}

const UsbStringRecord* UsbDesc_String(uint32_t index)
{
    if (index == 0)
        return &kEmptyRecord;
    if (index > s_StringCount)
        return nullptr;
    return &s_Strings[index - 1].record;
}

namespace {

// ---- descriptor emission ----

struct Emitter {
    uint8_t* base;
    uint32_t size;
    uint32_t used;
    const uint8_t** list;
    uint32_t count;
    bool overflow;

    uint8_t* Begin(uint8_t length)
    {
        if (used + length > size || count >= kUsbMaxListEntries) {
            overflow = true;
            return nullptr;
        }
        uint8_t* d = base + used;
        std::memset(d, 0, length);
        d[0] = length;
        list[count++] = d;
        used += length;
        return d;
    }
};

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

uint8_t NameIndex(uint32_t speed, uint32_t which)
{
    return s_IxNames[(speed == 2 ? 5 : 0) + which];
}

void Iad(Emitter& e, uint8_t first, uint8_t count, uint8_t protocol)
{
    if (uint8_t* d = e.Begin(8)) {
        d[1] = 11;
        d[2] = first;
        d[3] = count;
        d[4] = 1;
        d[5] = 0;
        d[6] = protocol;
    }
}

void Interface(Emitter& e, uint8_t number, uint8_t alt, uint8_t eps, uint8_t sub, uint8_t protocol, uint8_t name)
{
    if (uint8_t* d = e.Begin(9)) {
        d[1] = 4;
        d[2] = number;
        d[3] = alt;
        d[4] = eps;
        d[5] = 1;
        d[6] = sub;
        d[7] = protocol;
        d[8] = name;
    }
}

void Endpoint(Emitter& e, uint8_t length, uint8_t addr, uint8_t attr, uint16_t mps, uint8_t interval, uint8_t refresh,
              uint8_t synch)
{
    if (uint8_t* d = e.Begin(length)) {
        d[1] = 5;
        d[2] = addr;
        d[3] = attr;
        Put16(d + 4, mps);
        d[6] = interval;
        if (length >= 9) {
            d[7] = refresh;
            d[8] = synch;
        }
    }
}

uint32_t LargestBytes(const UsbAudioFormatEntry* f, uint32_t n)
{
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; i++)
        m = f[i].bytes > m ? f[i].bytes : m;
    return m;
}

uint32_t HighestRate(const UsbAudioSpeedBlock& b)
{
    uint32_t m = 0;
    for (uint32_t i = 0; i < b.rateCount && i < 6; i++)
        m = b.rates[i] > m ? b.rates[i] : m;
    return m;
}

uint16_t IsoPacket(const UsbAudioSpeedBlock& b, const UsbAudioFormatEntry* f, uint32_t n, uint32_t perSecond)
{
    if (n == 0)
        return 0;
    return static_cast<uint16_t>((HighestRate(b) / perSecond + 1) * f[0].channels * LargestBytes(f, n));
}

// Audio Class 1.0 function (full speed).
void Audio10(Emitter& e, const UsbAudioSpeedBlock& b)
{
    const int8_t ac = s_IfNumber[kUsbSlotAudioControl], pb = s_IfNumber[kUsbSlotPlayback],
                 rc = s_IfNumber[kUsbSlotRecord];
    const uint8_t streams = static_cast<uint8_t>((pb >= 0) + (rc >= 0));
    Iad(e, static_cast<uint8_t>(ac), static_cast<uint8_t>(1 + streams), 0);
    Interface(e, static_cast<uint8_t>(ac), 0, 0, 1, 0, NameIndex(1, 0));
    uint8_t* header = e.Begin(static_cast<uint8_t>(8 + streams));
    const uint32_t csStart = e.used;
    if (header) {
        header[1] = 0x24;
        header[2] = 1;
        Put16(header + 3, 0x0100);
        header[7] = streams;
        uint8_t k = 8;
        if (pb >= 0)
            header[k++] = static_cast<uint8_t>(pb);
        if (rc >= 0)
            header[k++] = static_cast<uint8_t>(rc);
    }
    if (pb >= 0) {
        const uint32_t ch = b.playback[0].channels;
        if (uint8_t* d = e.Begin(12)) {
            d[1] = 0x24;
            d[2] = 2;
            d[3] = 1;
            Put16(d + 4, 0x0101);
            d[7] = static_cast<uint8_t>(ch);
            Put16(d + 8, (1u << ch) - 1);
        }
        if (uint8_t* d = e.Begin(9)) {
            d[1] = 0x24;
            d[2] = 3;
            d[3] = 3;
            Put16(d + 4, s_Desc.playbackTerminal);
            d[7] = 5;
            d[8] = NameIndex(1, 2);
        }
        if (uint8_t* d = e.Begin(static_cast<uint8_t>(7 + (ch + 1)))) {
            d[1] = 0x24;
            d[2] = 6;
            d[3] = 5;
            d[4] = 1;
            d[5] = 1;
            d[6] = 0x02;
        }
    }
    if (rc >= 0) {
        const uint32_t ch = b.record[0].channels;
        if (uint8_t* d = e.Begin(12)) {
            d[1] = 0x24;
            d[2] = 2;
            d[3] = 2;
            Put16(d + 4, s_Desc.recordTerminal);
            d[7] = static_cast<uint8_t>(ch);
            Put16(d + 8, (1u << ch) - 1);
            d[11] = NameIndex(1, 4);
        }
        if (uint8_t* d = e.Begin(9)) {
            d[1] = 0x24;
            d[2] = 3;
            d[3] = 4;
            Put16(d + 4, 0x0101);
            d[7] = 2;
        }
    }
    if (header)
        Put16(header + 5, e.used - csStart + header[0]);
    for (uint32_t dir = 0; dir < 2; dir++) {
        const bool play = dir == 0;
        const int8_t num = play ? pb : rc;
        if (num < 0)
            continue;
        const UsbAudioFormatEntry* f = play ? b.playback : b.record;
        const uint32_t n = play ? b.playbackCount : b.recordCount;
        const uint8_t name = NameIndex(1, play ? 1 : 3);
        const uint16_t mps = IsoPacket(b, f, n, 1000);
        Interface(e, static_cast<uint8_t>(num), 0, 0, 2, 0, name);
        for (uint32_t i = 0; i < n; i++) {
            Interface(e, static_cast<uint8_t>(num), static_cast<uint8_t>(i + 1), play ? 2 : 1, 2, 0, name);
            if (uint8_t* d = e.Begin(7)) {
                d[1] = 0x24;
                d[2] = 1;
                d[3] = play ? 1 : 4;
                Put16(d + 5, f[i].kind ? 0x0003 : 0x0001);
            }
            if (uint8_t* d = e.Begin(static_cast<uint8_t>(8 + 3 * b.rateCount))) {
                d[1] = 0x24;
                d[2] = 2;
                d[3] = 1;
                d[4] = static_cast<uint8_t>(f[i].channels);
                d[5] = static_cast<uint8_t>(f[i].bytes);
                d[6] = static_cast<uint8_t>(f[i].bits);
                d[7] = static_cast<uint8_t>(b.rateCount);
                for (uint32_t r = 0; r < b.rateCount; r++) {
                    d[8 + 3 * r] = static_cast<uint8_t>(b.rates[r]);
                    d[9 + 3 * r] = static_cast<uint8_t>(b.rates[r] >> 8);
                    d[10 + 3 * r] = static_cast<uint8_t>(b.rates[r] >> 16);
                }
            }
            Endpoint(e, 9, play ? 0x02 : 0x81, 0x05, mps, 1, 0, play ? 0x82 : 0x00);
            if (uint8_t* d = e.Begin(7)) {
                d[1] = 0x25;
                d[2] = 1;
                d[3] = 0x01;
            }
            if (play)
                Endpoint(e, 9, 0x82, 0x11, 3, 1, 4, 0);
        }
    }
}

// Audio Class 2.0 function (high speed).
void Audio20(Emitter& e, const UsbAudioSpeedBlock& b)
{
    const int8_t ac = s_IfNumber[kUsbSlotAudioControl], pb = s_IfNumber[kUsbSlotPlayback],
                 rc = s_IfNumber[kUsbSlotRecord];
    const uint8_t streams = static_cast<uint8_t>((pb >= 0) + (rc >= 0));
    Iad(e, static_cast<uint8_t>(ac), static_cast<uint8_t>(1 + streams), 0x20);
    Interface(e, static_cast<uint8_t>(ac), 0, 0, 1, 0x20, NameIndex(2, 0));
    uint8_t* header = e.Begin(9);
    const uint32_t csStart = e.used;
    if (header) {
        header[1] = 0x24;
        header[2] = 1;
        Put16(header + 3, 0x0200);
        header[5] = 0x08;
    }
    for (uint32_t i = 0; i < 4; i++) {
        if (s_Desc.clockTypes[i] >= 4)
            continue;
        if (uint8_t* d = e.Begin(8)) {
            d[1] = 0x24;
            d[2] = 0x0A;
            d[3] = static_cast<uint8_t>(0x28 - s_Desc.clockTypes[i]);
            d[4] = 0x03;
            d[5] = 0x07;
            d[7] = s_IxClock[i];
        }
    }
    if (pb >= 0) {
        const uint32_t ch = b.playback[0].channels;
        if (uint8_t* d = e.Begin(17)) {
            d[1] = 0x24;
            d[2] = 2;
            d[3] = 2;
            Put16(d + 4, 0x0101);
            d[7] = 0x28;
            d[8] = static_cast<uint8_t>(ch);
        }
        if (uint8_t* d = e.Begin(static_cast<uint8_t>(10 + 4 * ch))) {
            d[1] = 0x24;
            d[2] = 6;
            d[3] = 0x0A;
            d[4] = 2;
            Put32(d + 5, 0x0000000C);
        }
        if (uint8_t* d = e.Begin(12)) {
            d[1] = 0x24;
            d[2] = 3;
            d[3] = 0x14;
            Put16(d + 4, s_Desc.playbackTerminal);
            d[7] = 0x0A;
            d[8] = 0x28;
            d[11] = NameIndex(2, 2);
        }
    }
    if (rc >= 0) {
        const uint32_t ch = b.record[0].channels;
        if (uint8_t* d = e.Begin(17)) {
            d[1] = 0x24;
            d[2] = 2;
            d[3] = 3;
            Put16(d + 4, s_Desc.recordTerminal);
            d[7] = 0x28;
            d[8] = static_cast<uint8_t>(ch);
            d[16] = NameIndex(2, 4);
        }
        if (uint8_t* d = e.Begin(12)) {
            d[1] = 0x24;
            d[2] = 3;
            d[3] = 0x15;
            Put16(d + 4, 0x0101);
            d[7] = 3;
            d[8] = 0x28;
        }
    }
    if (header)
        Put16(header + 6, e.used - csStart + header[0]);
    for (uint32_t dir = 0; dir < 2; dir++) {
        const bool play = dir == 0;
        const int8_t num = play ? pb : rc;
        if (num < 0)
            continue;
        const UsbAudioFormatEntry* f = play ? b.playback : b.record;
        const uint32_t n = play ? b.playbackCount : b.recordCount;
        const uint8_t name = NameIndex(2, play ? 1 : 3);
        const uint16_t mps = IsoPacket(b, f, n, 8000);
        Interface(e, static_cast<uint8_t>(num), 0, 0, 2, 0x20, name);
        for (uint32_t i = 0; i < n; i++) {
            Interface(e, static_cast<uint8_t>(num), static_cast<uint8_t>(i + 1), play ? 2 : 1, 2, 0x20, name);
            if (uint8_t* d = e.Begin(16)) {
                d[1] = 0x24;
                d[2] = 1;
                d[3] = play ? 0x02 : 0x15;
                d[5] = 1;
                Put32(d + 6, f[i].kind ? 0x00000004 : 0x00000001);
                d[10] = static_cast<uint8_t>(f[i].channels);
            }
            if (uint8_t* d = e.Begin(6)) {
                d[1] = 0x24;
                d[2] = 2;
                d[3] = 1;
                d[4] = static_cast<uint8_t>(f[i].bytes);
                d[5] = static_cast<uint8_t>(f[i].bits);
            }
            Endpoint(e, 7, play ? 0x02 : 0x81, 0x05, mps, 1, 0, 0);
            if (uint8_t* d = e.Begin(8)) {
                d[1] = 0x25;
                d[2] = 1;
            }
            if (play)
                Endpoint(e, 7, 0x82, 0x11, 4, 4, 0, 0);
        }
    }
}

void Midi(Emitter& e, uint32_t speed)
{
    const int8_t mc = s_IfNumber[kUsbSlotMidiControl], ms = s_IfNumber[kUsbSlotMidiStreaming];
    const uint32_t send = s_Desc.sendPorts > 2 ? 2 : s_Desc.sendPorts;
    const uint32_t recv = s_Desc.receivePorts > 2 ? 2 : s_Desc.receivePorts;
    Iad(e, static_cast<uint8_t>(mc), 2, 0);
    Interface(e, static_cast<uint8_t>(mc), 0, 0, 1, 0, s_IxMidiControl);
    if (uint8_t* d = e.Begin(9)) {
        d[1] = 0x24;
        d[2] = 1;
        Put16(d + 3, 0x0100);
        Put16(d + 5, 9);
        d[7] = 1;
        d[8] = static_cast<uint8_t>(ms);
    }
    Interface(e, static_cast<uint8_t>(ms), 0, 2, 3, 0, s_IxMidiStreaming);
    if (uint8_t* d = e.Begin(7)) {
        d[1] = 0x24;
        d[2] = 1;
        Put16(d + 3, 0x0100);
        Put16(d + 5, (send + recv) * 15 + 7);
    }
    for (uint32_t p = 0; p < 2; p++) {
        if (p < recv) {
            if (uint8_t* d = e.Begin(6)) {
                d[1] = 0x24;
                d[2] = 2;
                d[3] = 1;
                d[4] = static_cast<uint8_t>(0x10 + p);
                d[5] = s_IxRecvIn[p];
            }
        }
        if (p < send) {
            if (uint8_t* d = e.Begin(6)) {
                d[1] = 0x24;
                d[2] = 2;
                d[3] = 2;
                d[4] = static_cast<uint8_t>(0x40 + p);
                d[5] = s_IxSendIn[p];
            }
            if (uint8_t* d = e.Begin(9)) {
                d[1] = 0x24;
                d[2] = 3;
                d[3] = 1;
                d[4] = static_cast<uint8_t>(0x20 + p);
                d[5] = 1;
                d[6] = static_cast<uint8_t>(0x40 + p);
                d[7] = 1;
                d[8] = s_IxSendOut[p];
            }
        }
        if (p < recv) {
            if (uint8_t* d = e.Begin(9)) {
                d[1] = 0x24;
                d[2] = 3;
                d[3] = 2;
                d[4] = static_cast<uint8_t>(0x30 + p);
                d[5] = 1;
                d[6] = static_cast<uint8_t>(0x10 + p);
                d[7] = 1;
                d[8] = s_IxRecvOut[p];
            }
        }
    }
    const uint16_t bulk = speed == 2 ? 512 : 64;
    for (uint32_t dir = 0; dir < 2; dir++) {
        const uint32_t n = dir == 0 ? recv : send;
        Endpoint(e, 9, dir == 0 ? 0x03 : 0x84, 0x02, bulk, 0, 0, 0);
        if (uint8_t* d = e.Begin(static_cast<uint8_t>(4 + n))) {
            d[1] = 0x25;
            d[2] = 1;
            d[3] = static_cast<uint8_t>(n);
            for (uint32_t p = 0; p < n; p++)
                d[4 + p] = static_cast<uint8_t>((dir == 0 ? 0x10 : 0x20) + p);
        }
    }
}

void BuildSpeed(uint32_t speed)
{
    const uint32_t s = speed - 1;
    Emitter e{s_Bytes[s], sizeof s_Bytes[s], 0, s_List[s], 0, false};
    const uint8_t kind = UsbDesc_SelectSpeedByte(s_Desc.layout, speed);
    const uint8_t extra = static_cast<uint8_t>(s_Desc.layout >> 16);
    const bool anyFunction = kind != 0 || extra != 0;
    if (uint8_t* d = e.Begin(18)) {
        d[1] = 1;
        Put16(d + 2, 0x0200);
        if (anyFunction) {
            d[4] = 0xEF;
            d[5] = 0x02;
            d[6] = 0x01;
        }
        d[7] = 64;
        Put16(d + 8, s_Desc.idVendor);
        Put16(d + 10, s_Desc.idProduct);
        Put16(d + 12, s_Desc.bcdDevice);
        d[14] = s_IxManufacturer;
        d[15] = s_IxProduct;
        d[16] = s_IxSerial;
        d[17] = 1;
    }
    uint8_t* config = e.Begin(9);
    const uint32_t configAt = e.used - 9;
    if (config) {
        config[1] = 2;
        config[5] = 1;
        config[7] = s_Desc.bmAttributes;
        config[8] = s_Desc.maxPower;
    }
    for (uint8_t k : {kind, extra}) {
        if (k == kUsbFnAudio10 && s_Desc.audioEnabled)
            Audio10(e, s_Desc.blocks[0]);
        else if (k == kUsbFnAudio20 && s_Desc.audioEnabled)
            Audio20(e, s_Desc.blocks[1]);
        else if (k == kUsbFnMidi)
            Midi(e, speed);
    }
    if (config) {
        Put16(config + 2, e.used - configAt);
        uint8_t interfaces = 0;
        for (uint32_t i = 0; i < e.count; i++) {
            const uint8_t* d = e.list[i];
            if (d[1] == 4 && d[3] == 0)
                interfaces++;
        }
        config[4] = interfaces;
    }
    e.list[e.count] = nullptr;
    s_ListLen[s] = e.count;
    s_ListOverflow[s] = e.overflow;
}

uint8_t Add(const char* text)
{
    return static_cast<uint8_t>(UsbDesc_AddString(text));
}

void BuildStringList(uint32_t speed)
{
    const UsbStringRecord** l = s_StringList[speed - 1];
    const uint8_t kind = UsbDesc_SelectSpeedByte(s_Desc.layout, speed);
    const bool audio = (kind == kUsbFnAudio10 || kind == kUsbFnAudio20) && s_Desc.audioEnabled;
    uint32_t n = 0;
    l[n++] = &kLanguageRecord;
    for (uint32_t i = 1; i <= s_StringCount; i++)
        l[n++] = UsbDesc_String(i);
    for (uint8_t ix : s_IxNames) {
        if (ix && !audio)
            l[ix] = &kEmptyRecord;
    }
    for (uint32_t i = 0; i < 4; i++) {
        const uint8_t ix = s_IxClock[i];
        if (ix && !(kind == kUsbFnAudio20 && s_Desc.clockTypes[i] < 4))
            l[ix] = &kEmptyRecord;
    }
    l[n] = nullptr;
}

}  // namespace

int32_t UsbDesc_Build(const UsbDeviceDescription* description)
{
    if (!description)
        return -30000;
    for (uint32_t i = 0; i < 3; i++) {
        if (((description->layout >> (8 * i)) & 0xFF) >= 5)
            return -30000;
    }
    s_Desc = *description;
    // Interface numbers.
    for (int8_t& n : s_IfNumber)
        n = -1;
    int8_t next = 0;
    const uint8_t hs = UsbDesc_SelectSpeedByte(s_Desc.layout, 2);
    const uint8_t main = hs ? hs : UsbDesc_SelectSpeedByte(s_Desc.layout, 1);
    for (uint8_t k : {main, static_cast<uint8_t>(s_Desc.layout >> 16)}) {
        if (k == kUsbFnAudio10 || k == kUsbFnAudio20) {
            const UsbAudioSpeedBlock& b = s_Desc.blocks[k == kUsbFnAudio20 ? 1 : 0];
            s_IfNumber[kUsbSlotAudioControl] = next++;
            if (b.playbackCount)
                s_IfNumber[kUsbSlotPlayback] = next++;
            if (b.recordCount)
                s_IfNumber[kUsbSlotRecord] = next++;
        } else if (k == kUsbFnMidi) {
            s_IfNumber[kUsbSlotMidiControl] = next++;
            s_IfNumber[kUsbSlotMidiStreaming] = next++;
        }
    }
    // Strings.
    s_StringCount = 0;
    s_Built = false;
    s_IxManufacturer = Add(s_Desc.manufacturer);
    s_IxProduct = Add(s_Desc.product);
    s_IxSerial = Add(s_Desc.serial);
    for (uint32_t i = 0; i < 10; i++)
        s_IxNames[i] = Add(s_Desc.names[i]);
    for (uint32_t i = 0; i < 4; i++)
        s_IxClock[i] = Add(s_Desc.clockNames[i]);
    s_IxMidiControl = Add(s_Desc.midiControlName);
    s_IxMidiStreaming = Add(s_Desc.midiStreamingName);
    for (uint32_t p = 0; p < 2; p++)
        s_IxRecvIn[p] = Add(s_Desc.receiveNames[p]);
    for (uint32_t p = 0; p < 2; p++)
        s_IxSendIn[p] = Add(s_Desc.sendNames[p]);
    for (uint32_t p = 0; p < 2; p++)
        s_IxSendOut[p] = Add(s_Desc.sendNamesOut[p]);
    for (uint32_t p = 0; p < 2; p++)
        s_IxRecvOut[p] = Add(s_Desc.receiveNamesOut[p]);
    for (uint32_t speed = 1; speed <= 2; speed++) {
        BuildSpeed(speed);
        BuildStringList(speed);
    }
    s_Built = true;
    return 0;
}

uint32_t UsbDesc_GetLayout(void)
{
    return s_Desc.layout;
}

int32_t UsbDesc_InterfaceNumber(uint32_t slot)
{
    return slot < 5 ? s_IfNumber[slot] : -1;
}

int32_t UsbDesc_GetList(uint32_t type, uint32_t speed, const uint8_t* const** list)
{
    if (!s_Built || !list || (speed != 1 && speed != 2))
        return -30001;
    const uint32_t s = speed - 1;
    switch (type) {
    case kUsbDescDevice:
    case kUsbDescConfiguration:
        break;
    case kUsbDescQualifier:
        if (UsbDesc_SelectSpeedByte(s_Desc.layout, speed) == 0)
            return -30108;
        break;
    case kUsbDescOtherSpeed:
        if (UsbDesc_SelectSpeedByte(s_Desc.layout, speed) == 0)
            return -30001;
        break;
    case kUsbDescString:
        *list = reinterpret_cast<const uint8_t* const*>(s_StringList[s]);
        return 0;
    default:
        return -30001;
    }
    if (s_ListOverflow[s])
        return -30001;
    *list = s_List[s];
    return 0;
}
