// Device configurations, their checks, and the descriptor build.
#include "panelfw/usb/usb_desc.h"

#include "common/formats/device_ids.h"
#include "panelfw/usb/usb_desc_consts.h"

#include <cstring>
#include <initializer_list>

namespace {

// Must stay in ascending order: the position of a rate is its index in UsbDev_SampleRateIndex, and
// UsbDev_CheckTimingOf treats each entry before 48000 as a slower rate with its own pair of timing
// rows.
constexpr uint32_t kRates[7] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};

// The selected product's settings. UsbDev_ConfigByProductId replaces this whole group together,
// and s_Configured tells the getters that the contents are valid.
UsbDeviceConfig s_Config;
UsbStreamFormat s_Format;
UsbVolumeRange s_Volume;
UsbStreamTimingTable s_Timing[3];
uint32_t s_Layout;
uint8_t s_Directions;
bool s_Configured;
// Shared by UsbDev_ConfigByProductId and the three UsbDev_Check functions that walk the built-in
// products. Each overwrites it, so none of them may run while another is still using it.
UsbProductTables s_Scratch;  // kept off the callers' stacks

// Built descriptors.
UsbDeviceDescription s_Desc;
// True only after UsbDesc_Build has finished. It opens UsbDesc_GetList and makes UsbDesc_AddString
// append to the finished string lists.
bool s_Built;
// Interface number of each slot, -1 when the slot is absent. One set serves both speeds, so a
// function keeps its numbers whichever speed is in use.
int8_t s_IfNumber[5];
// One buffer per speed, index 0 for speed 1 and index 1 for speed 2. s_List points into it, so a
// new build changes the bytes behind any list already handed out.
uint8_t s_Bytes[2][768];
// The extra entry holds the null that ends a full list.
const uint8_t* s_List[2][kUsbMaxListEntries + 1];
uint32_t s_ListLen[2];
bool s_ListOverflow[2];

// The record points at the text in the same slot, so a slot must stay where it is once filled. The
// text has room for 32 characters and a terminating zero.
struct StringSlot {
    UsbStringRecord record;
    char text[33];
};
StringSlot s_Strings[kUsbMaxStrings];
uint32_t s_StringCount;
// Language identifier 0x0409, US English, low byte first as USB sends it.
const uint8_t kLanguage[2] = {0x09, 0x04};
const char kEmpty[1] = {0};
// Length 4 is the two header bytes plus the one two-byte language identifier.
const UsbStringRecord kLanguageRecord = {4, 3, {0, 0}, reinterpret_cast<const char*>(kLanguage)};
// Length 2 is a header with no characters. It stands in for strings that a speed does not use, so
// their indexes stay valid.
const UsbStringRecord kEmptyRecord = {2, 3, {0, 0}, kEmpty};
// Two entries more than the strings: the language record in front and the null at the end.
const UsbStringRecord* s_StringList[2][kUsbMaxStrings + 2];
// String indexes of the description's texts (0 = not registered).
uint8_t s_IxManufacturer, s_IxProduct, s_IxSerial;
// s_IxNames holds two runs of five, entries 0 to 4 for the Audio 1.0 function and 5 to 9 for Audio
// 2.0. AudioVersion::names picks the run.
uint8_t s_IxNames[10], s_IxClock[4], s_IxMidiControl, s_IxMidiStreaming;
uint8_t s_IxRecvIn[2], s_IxSendIn[2], s_IxSendOut[2], s_IxRecvOut[2];

// 24 significant bits carried in 4 bytes per sample, so it needs the same packet size as the
// 32-bit float format.
UsbAudioFormatEntry Pcm24(void)
{
    return {0, 2, 24, 4};
}
UsbAudioFormatEntry Float32(void)
{
    return {1, 2, 32, 4};
}

// Fills the tables for one product. The product id changes only idProduct and some timing rows;
// everything else is common to both products.
void FillTables(uint16_t productId, UsbProductTables* t)
{
    // Clearing first leaves every count, name and format not set below at zero or null, which
    // later code reads as absent.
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
    // A type below 4 gets a clock source descriptor and 4 means none, so only the first clock is
    // described. UsbDev_CheckConfigOf demands exactly these four values, so change both together.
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
        // Block 0 feeds the Audio 1.0 function and gets one format per direction. The other blocks
        // add float as a second format, which becomes alternate setting 2.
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
        // Two rows per entry of kRates: 14 rows cover all seven rates, 10 rows cover the first
        // five, up to 96000.
        tt.rowCount = i == 0 ? 10 : 14;
        for (uint32_t r = 0; r < tt.rowCount; r++) {
            const bool second = (r & 1) != 0;
            // Only the second row of a pair may drop to 2000. UsbDev_CheckTimingOf wants the
            // second column of a first row to be at least half of its 6000, so 2000 there would be
            // rejected.
            const uint32_t mid = (i == 0 && second && productId == UsbProductMidiAudio) ? 2000 : 3000;
            const uint32_t row[4] = {6000, mid, 40, 200};
            std::memcpy(tt.rows[r], row, sizeof row);
        }
    }
}

// Bits 8 to 15 hold the channel count. For example 0x04200200 gives 2 channels, and
// UsbDev_CheckFormatOf reads 32 bits and 4 bytes from its upper half.
uint32_t FormatChannels(UsbSampleFormat f)
{
    return (f >> 8) & 0xFF;
}

}  // namespace

// Returns 0 for a null pointer or an unknown product and leaves the output untouched.
int32_t UsbDev_BuiltInTables(uint16_t productId, UsbProductTables* out)
{
    if (!out || (productId != UsbProductMidi && productId != UsbProductMidiAudio))
        return 0;
    FillTables(productId, out);
    return 1;
}

// Makes one product's tables the active ones. An unknown product returns 0 before anything is
// stored, so the previous selection stays in force.
int32_t UsbDev_ConfigByProductId(uint16_t productId)
{
    UsbProductTables& t = s_Scratch;
    if (!UsbDev_BuiltInTables(productId, &t))
        return 0;
    s_Config = t.config;
    s_Format = t.format;
    std::memcpy(s_Timing, t.timing, sizeof s_Timing);
    s_Volume = {0, -10240, 80};
    // Byte 0 selects the function at speed 1, byte 1 the function at speeds 2 and 3, and byte 2 a
    // further function present at both. So 0x030201 gives 1 at full speed, 2 at high speed and
    // adds 3, while 0x000303 gives 3 at both and adds nothing.
    s_Layout = productId == UsbProductMidiAudio ? 0x030201u : 0x000303u;
    s_Directions = 0;
    // Bit 0 means playback and bit 1 record, taken from the high-speed block; both present gives
    // 3. A layout without Audio 2.0 at high speed keeps the 0 set above.
    if (UsbDesc_SelectSpeedByte(s_Layout, 2) == kUsbFnAudio20) {
        const UsbAudioSpeedBlock& hs = s_Config.blocks[1];
        s_Directions = static_cast<uint8_t>((hs.playbackCount ? 1 : 0) | (hs.recordCount ? 2 : 0));
    }
    s_Configured = true;
    return 1;
}

// An unknown rate gives 1, the same answer as 44100, so a caller that must tell them apart has to
// check the rate itself.
uint32_t UsbDev_SampleRateIndex(uint32_t rate)
{
    for (uint32_t i = 0; i < 7; i++) {
        if (kRates[i] == rate)
            return i;
    }
    return 1;
}

// Index 1 is the only valid configuration. Others, and calls before a product is selected, give
// null.
const UsbDeviceConfig* UsbDev_Config(uint32_t index)
{
    return index == 1 && s_Configured ? &s_Config : nullptr;
}

const UsbStreamFormat* UsbDev_DefaultFormat(uint32_t index)
{
    return index == 1 && s_Configured ? &s_Format : nullptr;
}

// Maps the two layouts set by UsbDev_ConfigByProductId to configuration 1. Any other layout gives
// 0, for which UsbDev_Config returns null.
uint32_t UsbDev_ConfigIndex(uint32_t layout)
{
    return layout == 0x030201u || layout == 0x000303u ? 1 : 0;
}

// The selected product's layout, 0 before a selection. UsbDesc_GetLayout reports the one last
// built, which is stored separately.
uint32_t UsbDev_Layout(void)
{
    return s_Layout;
}

// Indexes 2 and 3 share the last table, in the same way that speeds 2 and 3 share a layout byte.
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

// Speeds 0 and 4 give 5, a value that UsbDesc_Build refuses in a layout, so it can never match a
// function found in a built description. Speeds above 4 give 0, meaning no function.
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
        // These limits protect the later loops, which index the format and rate arrays by these
        // counts; Audio1Alternate, for one, has room for six rates.
        if (b.playbackCount > 3 || b.recordCount > 3 || b.rateCount > 6)
            return 0;
        for (uint32_t dir = 0; dir < 2; dir++) {
            const UsbAudioFormatEntry* f = dir ? b.playback : b.record;
            const uint32_t n = dir ? b.playbackCount : b.recordCount;
            for (uint32_t i = 0; i < n; i++) {
                if (f[i].channels != 0 && f[i].channels != 2)
                    return 0;
                // All formats of a direction must have the same channel count because the
                // terminals and IsoPacket read it from the first entry alone.
                if (f[i].channels != f[0].channels)
                    return 0;
            }
        }
    }
    // With audio enabled, full speed needs at least one rate and one direction. The other blocks
    // are not held to this.
    if (c->audioEnabled) {
        const UsbAudioSpeedBlock& fs = c->blocks[0];
        if (fs.rateCount == 0 || (fs.playbackCount == 0 && fs.recordCount == 0))
            return 0;
    }
    return 1;
}

// Checks a default stream format against the configuration it belongs to: state zero, a rate from
// kRates, matching channel counts and a usable sample size.
int32_t UsbDev_CheckFormatOf(const UsbStreamFormat* f, const UsbDeviceConfig* c)
{
    if (f->state != 0)
        return 0;
    bool known = false;
    for (uint32_t r : kRates)
        known = known || r == f->rate;
    if (!known)
        return 0;
    // Starts at block 1, so the full-speed block is not compared. A direction without formats
    // passes, since its loop does not run.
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
    // Playback decides the sample size when it is set, and record is used only when playback is
    // zero. If both are zero, the size reads as 0 bits and the check fails.
    const UsbSampleFormat w = f->playback ? f->playback : f->record;
    const uint32_t bits = (w >> 16) & 0xFF, bytes = (w >> 24) & 0xFF;
    if (bits != 16 && bits != 24 && bits != 32)
        return 0;
    if (bytes != 2 && bytes != 3 && bytes != 4)
        return 0;
    return 1;
}

// Checks the row pairs of the rates below 48000 in all three tables. Rows for 48000 and above are
// not looked at.
int32_t UsbDev_CheckTimingOf(const UsbStreamTimingTable* tables)
{
    constexpr uint32_t kLimitUs = 6000, kLimitRate = 48000;
    // Index of 48000, which is 2, so the loop covers 32000 and 44100.
    const uint32_t top = UsbDev_SampleRateIndex(kLimitRate);
    for (uint32_t t = 0; t < 3; t++) {
        const UsbStreamTimingTable& tt = tables[t];
        for (uint32_t i = 0; i < top; i++) {
            // Both rows of the pair must exist. The last pair checked is rows 2 and 3, so a table
            // needs at least four rows.
            if (2 * i + 1 >= tt.rowCount)
                return 0;
            // Whole-number division: 48000 / 32000 and 48000 / 44100 both give 1, so the limit
            // stays at 6000 for both rates.
            const uint32_t k = kLimitRate / kRates[i];
            const uint32_t* first = tt.rows[2 * i];
            const uint32_t* second = tt.rows[2 * i + 1];
            // In a second row, column 1 may be at most half of column 0 and must exceed columns 2
            // and 3. The built-in row 6000, 3000, 40, 200 just passes, since 3000 equals the half;
            // 2000 passes as well.
            if (second[0] > kLimitUs * k || second[1] > second[0] / 2 || second[1] <= second[2] ||
                second[1] <= second[3])
                return 0;
            // In a first row the comparison is reversed: column 1 must be at least half of column
            // 0. With 6000 in column 0, 3000 is the smallest value accepted.
            if (first[0] > kLimitUs * k || first[1] > kLimitUs * k || first[1] < first[0] / 2 ||
                first[1] <= first[2] || first[1] <= first[3])
                return 0;
        }
    }
    return 1;
}

// Rebuilds each product's tables in the scratch area, so the check can run without disturbing the
// selected configuration.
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

// Each format is checked against the configuration of the same product, since the channel counts
// of the two must agree.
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
    // Returns 0 when there is no text or no free slot. Descriptors use index 0 for "no string", so
    // callers can store the result without testing it.
    if (!text || s_StringCount >= kUsbMaxStrings)
        return 0;
    StringSlot& s = s_Strings[s_StringCount];
    // Clearing all 33 bytes supplies the terminating zero, because the copy below moves at most 32
    // characters and no terminator.
    std::memset(s.text, 0, sizeof s.text);
    const size_t n = std::strlen(text);
    std::memcpy(s.text, text, n > 32 ? 32 : n);
    // The length counts two header bytes and two bytes per character, as USB strings are UTF-16.
    // "MARVIT" gives 2 + 12 = 14, and the longest stored text gives 66. It is measured on the
    // stored copy, so it matches a shortened text.
    s.record = {static_cast<uint8_t>(2 + 2 * std::strlen(s.text)), 3, {0, 0}, s.text};
    // Counting up before returning makes indexes start at 1, so string i lies in slot i - 1.
    ++s_StringCount;
    if (s_Built) {
        // A string registered after the build joins both speeds' lists.
        for (auto& list : s_StringList) {
            // Entry 0 is the language record, so the new string's index is also its place in the
            // list. It replaces the old end mark, and the next line writes a new one.
            list[s_StringCount] = &s.record;
            list[s_StringCount + 1] = nullptr;
        }
    }
    return s_StringCount;
}

const UsbStringRecord* UsbDesc_String(uint32_t index)
{
    // Index 0 gives the empty record here, whereas entry 0 of the lists built by BuildStringList
    // is the language record.
    if (index == 0)
        return &kEmptyRecord;
    if (index > s_StringCount)
        return nullptr;
    return &s_Strings[index - 1].record;
}

namespace {

// ---- descriptor emission ----

struct Emitter {
    // Descriptors are packed one after another from base, and list receives a pointer to the start
    // of each, in the order they are put.
    uint8_t* base;
    uint32_t size;
    uint32_t used;
    const uint8_t** list;
    uint32_t count;
    // Stays set once a descriptor did not fit. Later, smaller ones may still be added, so the set
    // is then incomplete and UsbDesc_GetList withholds it.
    bool overflow;
    uint8_t interfaces;  // interface descriptors of alternate setting 0

    // Room for one descriptor of length bytes, zeroed, in the list.
    uint8_t* Begin(uint8_t length)
    {
        // Either limit can stop the build: bytes in the buffer or entries in the list. Stopping at
        // kUsbMaxListEntries keeps the last array entry free for the null.
        if (used + length > size || count >= kUsbMaxListEntries) {
            overflow = true;
            return nullptr;
        }
        uint8_t* d = base + used;
        // The zeros are what callers get for a tail they give only a length for, such as the
        // per-channel controls of a feature unit.
        std::memset(d, 0, length);
        list[count++] = d;
        used += length;
        return d;
    }

    // One descriptor: its fixed fields, then tailLength bytes of tail (zeros
    // when there is none); bLength is the sum. Null when the set is full.
    template <class T>
    uint8_t* Put(const T& fields, const void* tail = nullptr, uint32_t tailLength = 0)
    {
        // Alignment 1 means no padding, so the structure can be copied out as it is and its size
        // is the size on the wire.
        static_assert(alignof(T) == 1, "descriptor layouts are bytes only");
        // The sum must fit in the one-byte bLength field, so fields and tail together may not
        // exceed 255 bytes.
        const uint8_t length = static_cast<uint8_t>(sizeof(T) + tailLength);
        uint8_t* d = Begin(length);
        if (d) {
            // Works on a copy so that callers can leave bLength out and pass a temporary.
            T f = fields;
            f.bLength = length;
            std::memcpy(d, &f, sizeof f);
            if (tail)
                std::memcpy(d + sizeof f, tail, tailLength);
        }
        return d;
    }

    // A descriptor's fixed fields again, once a length they hold is known.
    template <class T>
    void Rewrite(uint8_t* d, const T& fields)
    {
        // A descriptor that did not fit has no address, and the overflow is already recorded.
        if (!d)
            return;
        T f = fields;
        // The length is taken from the buffer, not from the type, because the descriptor may carry
        // a tail. An Audio 1.0 header with two interface members keeps its 10 bytes here, although
        // its fixed part is 8.
        f.bLength = d[0];
        std::memcpy(d, &f, sizeof f);
    }
};

uint8_t Byte(uint32_t v)
{
    return static_cast<uint8_t>(v);
}

// Groups count interfaces, numbered without gaps from first, into one audio function for the host.
// It has to come before the interfaces it covers.
void Iad(Emitter& e, uint8_t first, uint8_t count, uint8_t protocol)
{
    e.Put(UsbInterfaceAssociationDescriptor{.bDescriptorType = kUsbDescInterfaceAssociation,
                                            .bFirstInterface = first,
                                            .bInterfaceCount = count,
                                            .bFunctionClass = kUsbClassAudio,
                                            .bFunctionProtocol = protocol});
}

void Interface(Emitter& e, uint8_t number, uint8_t alt, uint8_t eps, uint8_t sub, uint8_t protocol, uint8_t name)
{
    const uint8_t* d = e.Put(UsbInterfaceDescriptor{.bDescriptorType = kUsbDescInterface,
                                                    .bInterfaceNumber = number,
                                                    .bAlternateSetting = alt,
                                                    .bNumEndpoints = eps,
                                                    .bInterfaceClass = kUsbClassAudio,
                                                    .bInterfaceSubClass = sub,
                                                    .bInterfaceProtocol = protocol,
                                                    .iInterface = name});
    // Alternate settings of one interface share its number, so only setting 0 counts towards
    // bNumInterfaces. Audio with both directions plus MIDI gives 3 + 2 = 5, however many formats
    // there are.
    if (d && alt == 0)
        e.interfaces++;
}

// The standard 7-byte endpoint, used by the Audio 2.0 function.
UsbEndpointDescriptor Endpoint(uint8_t address, uint8_t attributes, uint16_t maxPacket, uint8_t interval)
{
    return {.bDescriptorType = kUsbDescEndpoint,
            .bEndpointAddress = address,
            .bmAttributes = attributes,
            .wMaxPacketSize = maxPacket,
            .bInterval = interval};
}

// The 9-byte form with refresh and synch address that Audio Class 1.0 defines; the MIDI endpoints
// use it too, with both extra fields 0.
UsbAudioEndpointDescriptor AudioEndpoint(uint8_t address, uint8_t attributes, uint16_t maxPacket, uint8_t interval,
                                         uint8_t refresh, uint8_t synch)
{
    return {.bDescriptorType = kUsbDescEndpoint,
            .bEndpointAddress = address,
            .bmAttributes = attributes,
            .wMaxPacketSize = maxPacket,
            .bInterval = interval,
            .bRefresh = refresh,
            .bSynchAddress = synch};
}

// The widest sample among the formats, 0 when there are none.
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

// Bytes for the samples of one service interval plus one spare sample per channel, which also
// covers rates that do not divide evenly. 48000 Hz, 2 channels and 4 bytes give (48 + 1) * 8 = 392
// at 1000 intervals a second and (6 + 1) * 8 = 56 at 8000. The widest format sets the size for
// every alternate setting.
uint16_t IsoPacket(const UsbAudioSpeedBlock& b, const UsbAudioFormatEntry* f, uint32_t n, uint32_t perSecond)
{
    // Without formats there is no first entry to read the channel count from.
    if (n == 0)
        return 0;
    return static_cast<uint16_t>((HighestRate(b) / perSecond + 1) * f[0].channels * LargestBytes(f, n));
}

// The interfaces of an audio function and their names.
struct AudioLinks {
    // A reference into s_Desc, so this structure is only for passing along during a build.
    const UsbAudioSpeedBlock& block;
    int8_t playback, record;  // interface numbers, -1 when absent
    uint8_t streams;
    const uint8_t* names;     // control, playback, playback terminal, record, record terminal
};

// ---- Audio Class 1.0 (full speed) ----

void Audio1Control(Emitter& e, const AudioLinks& l)
{
    // Numbers of the streaming interfaces, put behind the header as its tail. Their count matches
    // bInCollection.
    uint8_t members[2];
    uint32_t n = 0;
    if (l.playback >= 0)
        members[n++] = Byte(l.playback);
    if (l.record >= 0)
        members[n++] = Byte(l.record);
    Audio1AcHeader header{.bDescriptorType = kUsbDescCsInterface,
                          .bDescriptorSubtype = kAudioAcHeader,
                          .bcdADC = kAudioBcd10,
                          .bInCollection = l.streams};
    // Taken before the header is put, so the total computed at the end includes the header itself.
    const uint32_t from = e.used;
    uint8_t* at = e.Put(header, members, n);
    if (l.playback >= 0) {
        // Playback runs from the USB input terminal through the feature unit to the output
        // terminal. The units find each other by id, so the output terminal may name the feature
        // unit before it is emitted.
        const uint32_t ch = l.block.playback[0].channels;
        e.Put(Audio1InputTerminal{.bDescriptorType = kUsbDescCsInterface,
                                  .bDescriptorSubtype = kAudioAcInputTerminal,
                                  .bTerminalID = kAudio1PlaybackInput,
                                  .wTerminalType = kAudioTerminalUsbStreaming,
                                  .bNrChannels = Byte(ch),
                                  .wChannelConfig = (1u << ch) - 1});
        e.Put(Audio1OutputTerminal{.bDescriptorType = kUsbDescCsInterface,
                                   .bDescriptorSubtype = kAudioAcOutputTerminal,
                                   .bTerminalID = kAudio1PlaybackOutput,
                                   .wTerminalType = s_Desc.playbackTerminal,
                                   .bSourceID = kAudio1PlaybackFeature,
                                   .iTerminal = l.names[2]});
        // bmaControls of each channel and iFeature follow, all zero.
        e.Put(Audio1FeatureUnit{.bDescriptorType = kUsbDescCsInterface,
                                .bDescriptorSubtype = kAudioAcFeatureUnit,
                                .bUnitID = kAudio1PlaybackFeature,
                                .bSourceID = kAudio1PlaybackInput,
                                .bControlSize = 1,
                                .bmaMasterControls = kAudio1FuVolume},
              nullptr, ch + 1);
    }
    // Record goes straight from its input terminal to the USB output terminal, with no feature
    // unit and so no volume control.
    if (l.record >= 0) {
        const uint32_t ch = l.block.record[0].channels;
        e.Put(Audio1InputTerminal{.bDescriptorType = kUsbDescCsInterface,
                                  .bDescriptorSubtype = kAudioAcInputTerminal,
                                  .bTerminalID = kAudio1RecordInput,
                                  .wTerminalType = s_Desc.recordTerminal,
                                  .bNrChannels = Byte(ch),
                                  .wChannelConfig = (1u << ch) - 1,
                                  .iTerminal = l.names[4]});
        e.Put(Audio1OutputTerminal{.bDescriptorType = kUsbDescCsInterface,
                                   .bDescriptorSubtype = kAudioAcOutputTerminal,
                                   .bTerminalID = kAudio1RecordOutput,
                                   .wTerminalType = kAudioTerminalUsbStreaming,
                                   .bSourceID = kAudio1RecordInput});
    }
    // The total is known only now, so the header is written a second time. Two stereo directions
    // give 10 + 12 + 9 + 10 for the header and playback and 12 + 9 for record, 62 bytes in all.
    header.wTotalLength = e.used - from;
    e.Rewrite(at, header);
}

// Emits what follows one Audio 1.0 alternate setting's interface descriptor. The endpoints put
// here must match the count AudioFunction declared there: two for playback, one for record.
void Audio1Alternate(Emitter& e, bool play, const UsbAudioFormatEntry& f, const UsbAudioSpeedBlock& b, uint16_t mps)
{
    // The link names the terminal on the USB side: the input terminal for playback, the output
    // terminal for record.
    e.Put(Audio1AsGeneral{.bDescriptorType = kUsbDescCsInterface,
                          .bDescriptorSubtype = kAudioAsGeneral,
                          .bTerminalLink = play ? kAudio1PlaybackInput : kAudio1RecordOutput,
                          .wFormatTag = f.kind ? kAudio1FormatIeeeFloat : kAudio1FormatPcm});
    // Audio 1.0 lists its rates inside the format descriptor, three bytes each with the low byte
    // first, so 48000 becomes 80 BB 00.
    UsbLe24 rates[6];
    for (uint32_t r = 0; r < b.rateCount && r < 6; r++)
        rates[r] = b.rates[r];
    e.Put(Audio1FormatTypeI{.bDescriptorType = kUsbDescCsInterface,
                            .bDescriptorSubtype = kAudioAsFormatType,
                            .bFormatType = kAudioFormatTypeI,
                            .bNrChannels = Byte(f.channels),
                            .bSubframeSize = Byte(f.bytes),
                            .bBitResolution = Byte(f.bits),
                            .bSamFreqType = Byte(b.rateCount)},
          rates, 3 * b.rateCount);
    // The playback endpoint names its feedback endpoint in the synch address. Record has none,
    // since the device sets the pace of the data it sends.
    e.Put(AudioEndpoint(play ? kUsbEpAudioPlayback : kUsbEpAudioRecord, kUsbEpIsochronous | kUsbEpAsync, mps, 1, 0,
                        play ? kUsbEpAudioFeedback : 0));
    e.Put(Audio1EpGeneral{.bDescriptorType = kUsbDescCsEndpoint,
                          .bDescriptorSubtype = kAudioEpGeneral,
                          .bmAttributes = kAudio1EpSamplingFreq});
    // Feedback tells the host how fast the device consumes playback data. At full speed the value
    // takes 3 bytes, and a refresh of 4 means every 2^4 = 16 ms.
    if (play)
        e.Put(AudioEndpoint(kUsbEpAudioFeedback, kUsbEpIsochronous | kUsbEpFeedback, 3, 1, 4, 0));
}

// ---- Audio Class 2.0 (high speed) ----

void Audio2Control(Emitter& e, const AudioLinks& l)
{
    Audio2AcHeader header{.bDescriptorType = kUsbDescCsInterface,
                          .bDescriptorSubtype = kAudioAcHeader,
                          .bcdADC = kAudioBcd20,
                          .bCategory = kAudio2CategoryIoBox};
    const uint32_t from = e.used;
    uint8_t* at = e.Put(header);
    // Type 4 clocks get no descriptor. The others get the id kAudio2ClockBase minus their type, so
    // type 0 has the base id itself, which every terminal below names as its clock.
    for (uint32_t i = 0; i < 4; i++) {
        if (s_Desc.clockTypes[i] >= 4)
            continue;
        e.Put(Audio2ClockSource{.bDescriptorType = kUsbDescCsInterface,
                                .bDescriptorSubtype = kAudioAcClockSource,
                                .bClockID = Byte(kAudio2ClockBase - s_Desc.clockTypes[i]),
                                .bmAttributes = kAudio2ClockInternalProgrammable,
                                .bmControls = kAudio2ClockControls,
                                .iClockSource = s_IxClock[i]});
    }
    // The same chain as in Audio 1.0, but each terminal also names its clock. The per-channel
    // controls are four bytes wide here, so the feature unit's tail for two channels is 4 * 2 + 1
    // = 9 bytes.
    if (l.playback >= 0) {
        const uint32_t ch = l.block.playback[0].channels;
        e.Put(Audio2InputTerminal{.bDescriptorType = kUsbDescCsInterface,
                                  .bDescriptorSubtype = kAudioAcInputTerminal,
                                  .bTerminalID = kAudio2PlaybackInput,
                                  .wTerminalType = kAudioTerminalUsbStreaming,
                                  .bCSourceID = kAudio2ClockBase,
                                  .bNrChannels = Byte(ch)});
        // bmaControls of each channel and iFeature follow, all zero.
        e.Put(Audio2FeatureUnit{.bDescriptorType = kUsbDescCsInterface,
                                .bDescriptorSubtype = kAudioAcFeatureUnit,
                                .bUnitID = kAudio2PlaybackFeature,
                                .bSourceID = kAudio2PlaybackInput,
                                .bmaMasterControls = kAudio2FuVolumeRw},
              nullptr, 4 * ch + 1);
        e.Put(Audio2OutputTerminal{.bDescriptorType = kUsbDescCsInterface,
                                   .bDescriptorSubtype = kAudioAcOutputTerminal,
                                   .bTerminalID = kAudio2PlaybackOutput,
                                   .wTerminalType = s_Desc.playbackTerminal,
                                   .bSourceID = kAudio2PlaybackFeature,
                                   .bCSourceID = kAudio2ClockBase,
                                   .iTerminal = l.names[2]});
    }
    if (l.record >= 0) {
        const uint32_t ch = l.block.record[0].channels;
        e.Put(Audio2InputTerminal{.bDescriptorType = kUsbDescCsInterface,
                                  .bDescriptorSubtype = kAudioAcInputTerminal,
                                  .bTerminalID = kAudio2RecordInput,
                                  .wTerminalType = s_Desc.recordTerminal,
                                  .bCSourceID = kAudio2ClockBase,
                                  .bNrChannels = Byte(ch),
                                  .iTerminal = l.names[4]});
        e.Put(Audio2OutputTerminal{.bDescriptorType = kUsbDescCsInterface,
                                   .bDescriptorSubtype = kAudioAcOutputTerminal,
                                   .bTerminalID = kAudio2RecordOutput,
                                   .wTerminalType = kAudioTerminalUsbStreaming,
                                   .bSourceID = kAudio2RecordInput,
                                   .bCSourceID = kAudio2ClockBase});
    }
    // Covers the header, the clock sources and all terminals and units put since from was taken.
    header.wTotalLength = e.used - from;
    e.Rewrite(at, header);
}

// The speed block is not used, because in Audio 2.0 the host learns the rates from the clock
// source and not from the format descriptor.
void Audio2Alternate(Emitter& e, bool play, const UsbAudioFormatEntry& f, const UsbAudioSpeedBlock&, uint16_t mps)
{
    e.Put(Audio2AsGeneral{.bDescriptorType = kUsbDescCsInterface,
                          .bDescriptorSubtype = kAudioAsGeneral,
                          .bTerminalLink = play ? kAudio2PlaybackInput : kAudio2RecordOutput,
                          .bFormatType = kAudioFormatTypeI,
                          .bmFormats = f.kind ? kAudio2FormatIeeeFloat : kAudio2FormatPcm,
                          .bNrChannels = Byte(f.channels)});
    e.Put(Audio2FormatTypeI{.bDescriptorType = kUsbDescCsInterface,
                            .bDescriptorSubtype = kAudioAsFormatType,
                            .bFormatType = kAudioFormatTypeI,
                            .bSubslotSize = Byte(f.bytes),
                            .bBitResolution = Byte(f.bits)});
    e.Put(Endpoint(play ? kUsbEpAudioPlayback : kUsbEpAudioRecord, kUsbEpIsochronous | kUsbEpAsync, mps, 1));
    e.Put(Audio2EpGeneral{.bDescriptorType = kUsbDescCsEndpoint, .bDescriptorSubtype = kAudioEpGeneral});
    // At high speed the feedback value takes 4 bytes, and interval 4 means every 2^3 = 8
    // microframes, which is 1 ms.
    if (play)
        e.Put(Endpoint(kUsbEpAudioFeedback, kUsbEpIsochronous | kUsbEpFeedback, 4, 4));
}

// ---- one audio function builder for both class versions ----

struct AudioVersion {
    // The differences between the two class versions, so that AudioFunction can lay out either one
    // with the same code.
    uint8_t block;              // the description's speed block
    uint8_t names;              // first of the description's five names
    uint8_t protocol;           // function and interface protocol
    uint32_t packetsPerSecond;  // service intervals a second
    void (*control)(Emitter&, const AudioLinks&);
    void (*alternate)(Emitter&, bool play, const UsbAudioFormatEntry&, const UsbAudioSpeedBlock&, uint16_t mps);
};

// BuildSpeed indexes this by function code minus kUsbFnAudio10, so the order must follow those
// codes. Full speed has 1000 frames a second and high speed 8000 microframes.
const AudioVersion kAudioVersions[2] = {
    {0, 0, kAudioProtocolV1, 1000, Audio1Control, Audio1Alternate},  // kUsbFnAudio10
    {1, 5, kAudioProtocolV2, 8000, Audio2Control, Audio2Alternate},  // kUsbFnAudio20
};

// Emits a whole audio function: association, control interface with its units, then playback and
// record, each with its alternate settings. The interface numbers must already have been assigned
// by UsbDesc_Build.
void AudioFunction(Emitter& e, const AudioVersion& v)
{
    const UsbAudioSpeedBlock& b = s_Desc.blocks[v.block];
    const int8_t ac = s_IfNumber[kUsbSlotAudioControl], pb = s_IfNumber[kUsbSlotPlayback],
                 rc = s_IfNumber[kUsbSlotRecord];
    const uint8_t streams = Byte((pb >= 0) + (rc >= 0));
    const uint8_t* names = s_IxNames + v.names;
    Iad(e, Byte(ac), Byte(1 + streams), v.protocol);
    Interface(e, Byte(ac), 0, 0, kAudioSubclassControl, v.protocol, names[0]);
    v.control(e, AudioLinks{b, pb, rc, streams, names});
    for (uint32_t dir = 0; dir < 2; dir++) {
        const bool play = dir == 0;
        const int8_t num = play ? pb : rc;
        if (num < 0)
            continue;
        const UsbAudioFormatEntry* f = play ? b.playback : b.record;
        const uint32_t n = play ? b.playbackCount : b.recordCount;
        const uint8_t name = names[play ? 1 : 3];
        const uint16_t mps = IsoPacket(b, f, n, v.packetsPerSecond);
        // Setting 0 has no endpoints, so the stream takes no bus bandwidth while it is idle.
        Interface(e, Byte(num), 0, 0, kAudioSubclassStreaming, v.protocol, name);
        for (uint32_t i = 0; i < n; i++) {
            // Alternate setting i + 1 carries format i. With the built-in high-speed formats,
            // setting 1 is 24-bit PCM and setting 2 is float. Playback declares a second endpoint
            // for feedback.
            Interface(e, Byte(num), Byte(i + 1), play ? 2 : 1, kAudioSubclassStreaming, v.protocol, name);
            v.alternate(e, play, f[i], b, mps);
        }
    }
}

// ---- USB-MIDI 1.0 ----

void Midi(Emitter& e, uint32_t speed)
{
    const int8_t mc = s_IfNumber[kUsbSlotMidiControl], ms = s_IfNumber[kUsbSlotMidiStreaming];
    // Limited to 2 because the name indexes and the jack list below have two entries per
    // direction.
    const uint32_t send = s_Desc.sendPorts > 2 ? 2 : s_Desc.sendPorts;
    const uint32_t recv = s_Desc.receivePorts > 2 ? 2 : s_Desc.receivePorts;
    Iad(e, Byte(mc), 2, kAudioProtocolV1);
    Interface(e, Byte(mc), 0, 0, kAudioSubclassControl, kAudioProtocolV1, s_IxMidiControl);
    const uint8_t member = Byte(ms);
    // This control interface has no units, so its total is just the header with its one member,
    // the streaming interface.
    e.Put(Audio1AcHeader{.bDescriptorType = kUsbDescCsInterface,
                         .bDescriptorSubtype = kAudioAcHeader,
                         .bcdADC = kAudioBcd10,
                         .wTotalLength = sizeof(Audio1AcHeader) + 1,
                         .bInCollection = 1},
          &member, 1);
    // The two bulk endpoints are both emitted below, whatever the port counts are.
    Interface(e, Byte(ms), 0, 2, kAudioSubclassMidiStreaming, kAudioProtocolV1, s_IxMidiStreaming);
    // Each port in either direction has one IN jack and one OUT jack. One send and one receive
    // port give 7 + 2 * (6 + 9) = 37 bytes; the endpoint descriptors are not part of this total.
    e.Put(MidiMsHeader{.bDescriptorType = kUsbDescCsInterface,
                       .bDescriptorSubtype = kMidiMsHeader,
                       .bcdMSC = kMidiBcd10,
                       .wTotalLength = (send + recv) * (sizeof(MidiInJack) + sizeof(MidiOutJack)) +
                                       sizeof(MidiMsHeader)});
    const auto in = [&e](uint8_t type, uint32_t id, uint8_t name) {
        e.Put(MidiInJack{.bDescriptorType = kUsbDescCsInterface,
                         .bDescriptorSubtype = kMidiInJack,
                         .bJackType = type,
                         .bJackID = Byte(id),
                         .iJack = name});
    };
    const auto out = [&e](uint8_t type, uint32_t id, uint32_t source, uint8_t name) {
        e.Put(MidiOutJack{.bDescriptorType = kUsbDescCsInterface,
                          .bDescriptorSubtype = kMidiOutJack,
                          .bJackType = type,
                          .bJackID = Byte(id),
                          .bNrInputPins = 1,
                          .baSourceID = Byte(source),
                          .baSourcePin = 1,
                          .iJack = name});
    };
    // A receive port leads from the host through an embedded IN jack to an external OUT jack. A
    // send port leads from an external IN jack through an embedded OUT jack to the host. The OUT
    // jacks name their source by id, which makes these connections.
    for (uint32_t p = 0; p < 2; p++) {
        if (p < recv)
            in(kMidiJackEmbedded, kMidiJackEmbeddedIn + p, s_IxRecvIn[p]);
        if (p < send) {
            in(kMidiJackExternal, kMidiJackExternalIn + p, s_IxSendIn[p]);
            out(kMidiJackEmbedded, kMidiJackEmbeddedOut + p, kMidiJackExternalIn + p, s_IxSendOut[p]);
        }
        if (p < recv)
            out(kMidiJackExternal, kMidiJackExternalOut + p, kMidiJackEmbeddedIn + p, s_IxRecvOut[p]);
    }
    // USB fixes bulk packets at 512 bytes for high speed; 64 is the largest size allowed at full
    // speed.
    const uint16_t bulk = speed == 2 ? 512 : 64;
    for (uint32_t dir = 0; dir < 2; dir++) {
        const uint32_t n = dir == 0 ? recv : send;
        e.Put(AudioEndpoint(dir == 0 ? kUsbEpMidiOut : kUsbEpMidiIn, kUsbEpBulk, bulk, 0, 0, 0));
        // Each endpoint lists only embedded jacks: the OUT endpoint feeds the IN jacks, and the IN
        // endpoint is fed by the OUT jacks.
        uint8_t jacks[2];
        for (uint32_t p = 0; p < n; p++)
            jacks[p] = Byte((dir == 0 ? kMidiJackEmbeddedIn : kMidiJackEmbeddedOut) + p);
        e.Put(MidiEpGeneral{.bDescriptorType = kUsbDescCsEndpoint,
                            .bDescriptorSubtype = kMidiEpGeneral,
                            .bNumEmbMIDIJack = Byte(n)},
              jacks, n);
    }
}

// Builds the device descriptor, the configuration and all functions of one speed, 1 or 2, into
// that speed's buffer and list. The string indexes and interface numbers must be ready before this
// runs.
void BuildSpeed(uint32_t speed)
{
    const uint32_t s = speed - 1;
    Emitter e{s_Bytes[s], sizeof s_Bytes[s], 0, s_List[s], 0, false, 0};
    const uint8_t kind = UsbDesc_SelectSpeedByte(s_Desc.layout, speed);
    const uint8_t extra = static_cast<uint8_t>(s_Desc.layout >> 16);
    // With a function present, the device class must announce that interface associations are
    // used, or a host may not group the interfaces. Without one, the three class fields stay zero.
    const bool anyFunction = kind != 0 || extra != 0;
    e.Put(UsbDeviceDescriptor{.bDescriptorType = kUsbDescDevice,
                              .bcdUSB = kUsbBcd20,
                              .bDeviceClass = Byte(anyFunction ? kUsbClassMisc : 0),
                              .bDeviceSubClass = Byte(anyFunction ? kUsbMiscSubclassCommon : 0),
                              .bDeviceProtocol = Byte(anyFunction ? kUsbMiscProtocolIad : 0),
                              .bMaxPacketSize0 = kUsbEp0Size,
                              .idVendor = s_Desc.idVendor,
                              .idProduct = s_Desc.idProduct,
                              .bcdDevice = s_Desc.bcdDevice,
                              .iManufacturer = s_IxManufacturer,
                              .iProduct = s_IxProduct,
                              .iSerialNumber = s_IxSerial,
                              .bNumConfigurations = 1});
    UsbConfigurationDescriptor config{.bDescriptorType = kUsbDescConfiguration,
                                      .bConfigurationValue = 1,
                                      .bmAttributes = s_Desc.bmAttributes,
                                      .bMaxPower = s_Desc.maxPower};
    uint8_t* at = e.Put(config);
    // Start of the configuration descriptor. The device descriptor lies before it and must not
    // count towards wTotalLength.
    const uint32_t configAt = e.used - sizeof config;
    // The speed's own function comes first and the added one after it, the same order in which
    // UsbDesc_Build assigned the interface numbers.
    for (uint8_t k : {kind, extra}) {
        if ((k == kUsbFnAudio10 || k == kUsbFnAudio20) && s_Desc.audioEnabled)
            AudioFunction(e, kAudioVersions[k - kUsbFnAudio10]);
        else if (k == kUsbFnMidi)
            Midi(e, speed);
    }
    // Total length and interface count are known only after the functions are out, so the
    // descriptor is written again with both.
    config.wTotalLength = e.used - configAt;
    config.bNumInterfaces = e.interfaces;
    e.Rewrite(at, config);
    e.list[e.count] = nullptr;
    s_ListLen[s] = e.count;
    s_ListOverflow[s] = e.overflow;
}

// Narrows the index to the one byte that descriptors hold; 0 still means no string.
uint8_t Add(const char* text)
{
    return static_cast<uint8_t>(UsbDesc_AddString(text));
}

// Gives both speeds the same indexes, but puts the empty record in place of texts that this
// speed's descriptors do not use.
void BuildStringList(uint32_t speed)
{
    const UsbStringRecord** l = s_StringList[speed - 1];
    const uint8_t kind = UsbDesc_SelectSpeedByte(s_Desc.layout, speed);
    const bool audio = (kind == kUsbFnAudio10 || kind == kUsbFnAudio20) && s_Desc.audioEnabled;
    uint32_t n = 0;
    l[n++] = &kLanguageRecord;
    for (uint32_t i = 1; i <= s_StringCount; i++)
        l[n++] = UsbDesc_String(i);
    // The audio names are blanked only when this speed has no audio function. Blanking replaces
    // the entry and does not remove it, so later strings keep their places.
    for (uint8_t ix : s_IxNames) {
        if (ix && !audio)
            l[ix] = &kEmptyRecord;
    }
    for (uint32_t i = 0; i < 4; i++) {
        const uint8_t ix = s_IxClock[i];
        // Clock names are used only by Audio 2.0, and only for clocks that have a clock source
        // descriptor.
        if (ix && !(kind == kUsbFnAudio20 && s_Desc.clockTypes[i] < 4))
            l[ix] = &kEmptyRecord;
    }
    l[n] = nullptr;
}

}  // namespace

// Builds everything for both speeds in a fixed order: interface numbers, then strings, then
// descriptors that refer to both. A rejected description returns -30000 and leaves the previous
// build untouched.
int32_t UsbDesc_Build(const UsbDeviceDescription* description)
{
    if (!description)
        return -30000;
    // Each of the three layout bytes must be below 5, since UsbDesc_SelectSpeedByte returns 5 for
    // speeds that have no layout byte.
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
    // Numbers are assigned once, from the high-speed function, or from the full-speed one when
    // high speed has none.
    const uint8_t main = hs ? hs : UsbDesc_SelectSpeedByte(s_Desc.layout, 1);
    // Numbers run on across both functions. Audio with playback and record followed by MIDI gives
    // control 0, playback 1, record 2, MIDI control 3 and MIDI streaming 4. A direction without
    // formats takes no number.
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
    // Cleared before the first string is added, so that UsbDesc_AddString does not append to the
    // old lists and UsbDesc_GetList refuses requests until the build is complete.
    s_Built = false;
    // The order of these calls fixes the string indexes. A missing text gets 0 and uses up no
    // index, so the ones after it move down.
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
    // Runs after the strings are registered, because the descriptors contain their indexes.
    for (uint32_t speed = 1; speed <= 2; speed++) {
        BuildSpeed(speed);
        BuildStringList(speed);
    }
    s_Built = true;
    // Success here does not mean that both sets fitted. A speed that overflowed is reported by
    // UsbDesc_GetList when its list is requested.
    return 0;
}

uint32_t UsbDesc_GetLayout(void)
{
    return s_Desc.layout;
}

// -1 covers both an absent interface and a slot number out of range.
int32_t UsbDesc_InterfaceNumber(uint32_t slot)
{
    return slot < 5 ? s_IfNumber[slot] : -1;
}

// Hands out the null-ended list for one speed. On an error the caller's pointer is not changed.
int32_t UsbDesc_GetList(uint32_t type, uint32_t speed, const uint8_t* const** list)
{
    if (!s_Built || !list || (speed != 1 && speed != 2))
        return -30001;
    const uint32_t s = speed - 1;
    switch (type) {
    // The device and configuration types share one list, which starts with the device descriptor
    // and goes on with the configuration and its functions.
    case kUsbDescDevice:
    case kUsbDescConfiguration:
        break;
    // A speed without a function of its own answers -30108 here, but -30001 for the other-speed
    // type below, so callers can tell the two cases apart.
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
        // Strings return before the overflow test, because they do not use the descriptor buffer
        // and stay available when it was too small.
        return 0;
    default:
        return -30001;
    }
    if (s_ListOverflow[s])
        return -30001;
    *list = s_List[s];
    return 0;
}
