#pragma once
// The two USB products (MIDI only 0x0950, MIDI and audio 0x0951): their
// built-in configuration, its checks, and the descriptor sets and string
// table for full speed (Audio Class 1.0) and high speed (Audio Class 2.0).
#include <cstdint>

struct UsbAudioFormatEntry {
    uint32_t kind;  // 0 integer PCM, 1 IEEE float
    uint32_t channels;
    uint32_t bits;
    uint32_t bytes;
};

struct UsbAudioSpeedBlock {
    uint32_t rateCount;
    uint32_t rates[6];
    uint32_t recordCount;
    UsbAudioFormatEntry record[3];
    uint32_t playbackCount;
    UsbAudioFormatEntry playback[3];
};

struct UsbDeviceConfig {
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    const char* manufacturer;
    const char* product;
    uint16_t busCurrent;
    uint16_t busCurrentSuper;
    uint16_t selfCurrent;
    uint16_t selfCurrentSuper;
    uint8_t audioEnabled;
    const char* audioName;
    uint16_t playbackTerminal;
    uint16_t recordTerminal;
    uint8_t clockTypes[4];
    const char* clockNames[4];
    UsbAudioSpeedBlock blocks[3];  // full speed, high speed, unused
    const char* midiName;
    uint8_t sendPorts;
    const char* sendNames[2];
    uint8_t receivePorts;
    const char* receiveNames[2];
};

// Sample format word: isFloat, channels, bits, bytes from the lowest byte.
typedef uint32_t UsbSampleFormat;
constexpr UsbSampleFormat UsbSampleFormat_Make(uint32_t isFloat, uint32_t ch, uint32_t bits, uint32_t bytes)
{
    return isFloat | ch << 8 | bits << 16 | bytes << 24;
}

struct UsbStreamFormat {
    uint8_t state;
    uint32_t rate;
    UsbSampleFormat playback;
    UsbSampleFormat record;
};

struct UsbVolumeRange {
    int16_t maximum;
    int16_t minimum;
    int16_t resolution;
};

struct UsbStreamTimingTable {
    uint32_t rowCount;
    uint32_t rows[14][4];  // microseconds, two rows per rate index
};

// Function kinds of the layout word.
enum : uint8_t { kUsbFnNone = 0, kUsbFnAudio10 = 1, kUsbFnAudio20 = 2, kUsbFnMidi = 3 };
// Function slots.
enum : uint32_t {
    kUsbSlotAudioControl = 0,
    kUsbSlotPlayback = 1,
    kUsbSlotRecord = 2,
    kUsbSlotMidiControl = 3,
    kUsbSlotMidiStreaming = 4
};

// What the descriptor build consumes (made by the application layer).
struct UsbDeviceDescription {
    uint32_t layout;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t bmAttributes;
    uint8_t maxPowerSuper;
    uint8_t maxPower;
    uint32_t reserved1;
    uint32_t reserved2;
    const char* product;
    const char* manufacturer;
    const char* serial;
    uint8_t audioEnabled;
    // Per speed (full, then high): control interface, playback interface,
    // playback output terminal, record interface, record input terminal.
    const char* names[10];
    uint16_t playbackTerminal;
    uint16_t recordTerminal;
    uint8_t clockTypes[4];
    const char* clockNames[4];
    UsbAudioSpeedBlock blocks[3];
    uint8_t sendPorts;
    uint8_t receivePorts;
    const char* midiControlName;
    const char* midiStreamingName;
    const char* receiveNames[2];     // embedded MIDI IN jacks
    const char* sendNames[2];        // external MIDI IN jacks
    const char* sendNamesOut[2];     // embedded MIDI OUT jacks
    const char* receiveNamesOut[2];  // external MIDI OUT jacks
};

// A string descriptor record: bLength, type 3, two zero bytes, its text.
struct UsbStringRecord {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t zero[2];
    const char* text;
};

// The descriptor type a list holds, and the speeds (1 full, 2 high).
enum : uint8_t {
    kUsbDescDevice = 1,
    kUsbDescConfiguration = 2,
    kUsbDescString = 3,
    kUsbDescQualifier = 6,
    kUsbDescOtherSpeed = 7,
    kUsbDescBos = 15
};

constexpr uint32_t kUsbMaxStrings = 25;
constexpr uint32_t kUsbMaxListEntries = 64;

// Configuration by product id: 1, or 0 for an unknown id.
int32_t UsbDev_ConfigByProductId(uint16_t productId);
uint32_t UsbDev_SampleRateIndex(uint32_t rate);
// Queries of the chosen configuration (index 1 only; null otherwise).
const UsbDeviceConfig* UsbDev_Config(uint32_t index);
const UsbStreamFormat* UsbDev_DefaultFormat(uint32_t index);
uint32_t UsbDev_ConfigIndex(uint32_t layout);
uint32_t UsbDev_Layout(void);
const UsbStreamTimingTable* UsbDev_TimingTable(uint32_t index);
const UsbVolumeRange* UsbDev_VolumeRange(void);
uint8_t UsbDev_DirectionFlags(void);
uint8_t UsbDesc_SelectSpeedByte(uint32_t value, uint32_t speed);

// The built-in tables of one product (for the checks and their tests).
struct UsbProductTables {
    UsbDeviceConfig config;
    UsbStreamFormat format;
    UsbStreamTimingTable timing[3];
};
int32_t UsbDev_BuiltInTables(uint16_t productId, UsbProductTables* out);
// The three checks over the tables of both products; 1 pass, 0 fail.
int32_t UsbDev_CheckConfigs(void);
int32_t UsbDev_CheckFormats(void);
int32_t UsbDev_CheckTimings(void);
// The same checks over given tables.
int32_t UsbDev_CheckConfigOf(const UsbDeviceConfig* config);
int32_t UsbDev_CheckFormatOf(const UsbStreamFormat* format, const UsbDeviceConfig* config);
int32_t UsbDev_CheckTimingOf(const UsbStreamTimingTable* tables);

// Descriptors.
int32_t UsbDesc_Build(const UsbDeviceDescription* description);
uint32_t UsbDesc_GetLayout(void);
int32_t UsbDesc_InterfaceNumber(uint32_t slot);
int32_t UsbDesc_GetList(uint32_t type, uint32_t speed, const uint8_t* const** list);
uint32_t UsbDesc_AddString(const char* text);
const UsbStringRecord* UsbDesc_String(uint32_t index);
