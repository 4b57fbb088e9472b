#pragma once
// The codes and field layouts of the descriptors the device sends: USB 2.0
// standard descriptors, Audio Class 1.0 and 2.0, USB-MIDI 1.0. Every layout
// is bytes only (no padding, any address), multi-byte fields little-endian;
// a field not named where a descriptor is built is zero.
#include <cstdint>

// ---- codes ----

// bDescriptorType of the standard descriptors beyond those a list holds.
enum : uint8_t {
    kUsbDescInterface = 4,
    kUsbDescEndpoint = 5,
    kUsbDescInterfaceAssociation = 11,
    kUsbDescCsInterface = 0x24,
    kUsbDescCsEndpoint = 0x25,
};

constexpr uint16_t kUsbBcd20 = 0x0200;
constexpr uint8_t kUsbEp0Size = 64;

// bDeviceClass, bDeviceSubClass, bDeviceProtocol of a device made of functions.
enum : uint8_t { kUsbClassMisc = 0xEF, kUsbMiscSubclassCommon = 0x02, kUsbMiscProtocolIad = 0x01 };

// Audio interface class and subclasses.
enum : uint8_t {
    kUsbClassAudio = 0x01,
    kAudioSubclassControl = 0x01,
    kAudioSubclassStreaming = 0x02,
    kAudioSubclassMidiStreaming = 0x03,
};
// bInterfaceProtocol and bFunctionProtocol.
enum : uint8_t { kAudioProtocolV1 = 0x00, kAudioProtocolV2 = 0x20 };
constexpr uint16_t kAudioBcd10 = 0x0100;
constexpr uint16_t kAudioBcd20 = 0x0200;

// Class-specific audio control interface subtypes.
enum : uint8_t {
    kAudioAcHeader = 0x01,
    kAudioAcInputTerminal = 0x02,
    kAudioAcOutputTerminal = 0x03,
    kAudioAcFeatureUnit = 0x06,
    kAudioAcClockSource = 0x0A,
};
// Class-specific audio streaming interface and endpoint subtypes.
enum : uint8_t { kAudioAsGeneral = 0x01, kAudioAsFormatType = 0x02, kAudioEpGeneral = 0x01 };
constexpr uint8_t kAudioFormatTypeI = 0x01;
// Audio Class 1.0 wFormatTag, Audio Class 2.0 bmFormats.
constexpr uint16_t kAudio1FormatPcm = 0x0001;
constexpr uint16_t kAudio1FormatIeeeFloat = 0x0003;
constexpr uint32_t kAudio2FormatPcm = 1u << 0;
constexpr uint32_t kAudio2FormatIeeeFloat = 1u << 2;
// Audio Class 2.0 bCategory of a whole I/O box.
constexpr uint8_t kAudio2CategoryIoBox = 0x08;
// wTerminalType of the USB streaming side.
constexpr uint16_t kAudioTerminalUsbStreaming = 0x0101;
// Feature unit controls: Audio Class 1.0 volume bit; Audio Class 2.0 volume
// readable and writable.
constexpr uint8_t kAudio1FuVolume = 0x02;
constexpr uint32_t kAudio2FuVolumeRw = 0x0000000C;
// Audio Class 1.0 isochronous endpoint: sampling frequency control.
constexpr uint8_t kAudio1EpSamplingFreq = 0x01;
// Audio Class 2.0 clock source: an internal programmable clock whose
// frequency the host sets and whose validity it reads.
constexpr uint8_t kAudio2ClockInternalProgrammable = 0x03;
constexpr uint8_t kAudio2ClockControls = 0x07;

// The function's entity ids.
enum : uint8_t {
    kAudio1PlaybackInput = 0x01,
    kAudio1RecordInput = 0x02,
    kAudio1PlaybackOutput = 0x03,
    kAudio1RecordOutput = 0x04,
    kAudio1PlaybackFeature = 0x05,
    kAudio2PlaybackInput = 0x02,
    kAudio2RecordInput = 0x03,
    kAudio2PlaybackFeature = 0x0A,
    kAudio2PlaybackOutput = 0x14,
    kAudio2RecordOutput = 0x15,
    kAudio2ClockBase = 0x28,  // a clock source's id: base less its type
};

// USB-MIDI 1.0 subtypes and jack types.
enum : uint8_t {
    kMidiMsHeader = 0x01,
    kMidiInJack = 0x02,
    kMidiOutJack = 0x03,
    kMidiEpGeneral = 0x01,
    kMidiJackEmbedded = 0x01,
    kMidiJackExternal = 0x02,
};
constexpr uint16_t kMidiBcd10 = 0x0100;
// Jack ids by kind; port p adds p.
enum : uint8_t {
    kMidiJackEmbeddedIn = 0x10,
    kMidiJackEmbeddedOut = 0x20,
    kMidiJackExternalOut = 0x30,
    kMidiJackExternalIn = 0x40,
};

// bmAttributes of an endpoint: transfer type, synchronisation, usage.
enum : uint8_t {
    kUsbEpIsochronous = 0x01,
    kUsbEpBulk = 0x02,
    kUsbEpInterrupt = 0x03,
    kUsbEpAsync = 0x04,
    kUsbEpFeedback = 0x10,
    kUsbEpTypeMask = 0x03,
};
constexpr uint8_t kUsbEpIn = 0x80;
constexpr uint16_t kUsbEpSizeMask = 0x07FF;

// The device's endpoint addresses.
enum : uint8_t {
    kUsbEpAudioPlayback = 0x02,
    kUsbEpAudioRecord = 0x81,
    kUsbEpAudioFeedback = 0x82,
    kUsbEpMidiOut = 0x03,
    kUsbEpMidiIn = 0x84,
};

// ---- field layouts ----

struct UsbLe16 {
    uint8_t b[2];
    constexpr UsbLe16(uint32_t v = 0) : b{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)} {}
    constexpr uint16_t Value() const { return static_cast<uint16_t>(b[0] | b[1] << 8); }
};
struct UsbLe24 {
    uint8_t b[3];
    constexpr UsbLe24(uint32_t v = 0)
        : b{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)}
    {
    }
};
struct UsbLe32 {
    uint8_t b[4];
    constexpr UsbLe32(uint32_t v = 0)
        : b{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)}
    {
    }
};

struct UsbDeviceDescriptor {
    uint8_t bLength = 0, bDescriptorType = 0;
    UsbLe16 bcdUSB{};
    uint8_t bDeviceClass = 0, bDeviceSubClass = 0, bDeviceProtocol = 0, bMaxPacketSize0 = 0;
    UsbLe16 idVendor{}, idProduct{}, bcdDevice{};
    uint8_t iManufacturer = 0, iProduct = 0, iSerialNumber = 0, bNumConfigurations = 0;
};

struct UsbConfigurationDescriptor {
    uint8_t bLength = 0, bDescriptorType = 0;
    UsbLe16 wTotalLength{};
    uint8_t bNumInterfaces = 0, bConfigurationValue = 0, iConfiguration = 0, bmAttributes = 0, bMaxPower = 0;
};

struct UsbInterfaceAssociationDescriptor {
    uint8_t bLength = 0, bDescriptorType = 0;
    uint8_t bFirstInterface = 0, bInterfaceCount = 0, bFunctionClass = 0;
    uint8_t bFunctionSubClass = 0, bFunctionProtocol = 0, iFunction = 0;
};

struct UsbInterfaceDescriptor {
    uint8_t bLength = 0, bDescriptorType = 0;
    uint8_t bInterfaceNumber = 0, bAlternateSetting = 0, bNumEndpoints = 0;
    uint8_t bInterfaceClass = 0, bInterfaceSubClass = 0, bInterfaceProtocol = 0, iInterface = 0;
};

// The standard endpoint descriptor (7 bytes).
struct UsbEndpointDescriptor {
    uint8_t bLength = 0, bDescriptorType = 0;
    uint8_t bEndpointAddress = 0, bmAttributes = 0;
    UsbLe16 wMaxPacketSize{};
    uint8_t bInterval = 0;
};
// Its Audio Class 1.0 and USB-MIDI 1.0 form (9 bytes).
struct UsbAudioEndpointDescriptor {
    uint8_t bLength = 0, bDescriptorType = 0;
    uint8_t bEndpointAddress = 0, bmAttributes = 0;
    UsbLe16 wMaxPacketSize{};
    uint8_t bInterval = 0, bRefresh = 0, bSynchAddress = 0;
};

// Audio Class 1.0 (baInterfaceNr follows the header, the channels'
// bmaControls and iFeature the feature unit, tSamFreq the format type).
struct Audio1AcHeader {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0;
    UsbLe16 bcdADC{}, wTotalLength{};
    uint8_t bInCollection = 0;
};
struct Audio1InputTerminal {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bTerminalID = 0;
    UsbLe16 wTerminalType{};
    uint8_t bAssocTerminal = 0, bNrChannels = 0;
    UsbLe16 wChannelConfig{};
    uint8_t iChannelNames = 0, iTerminal = 0;
};
struct Audio1OutputTerminal {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bTerminalID = 0;
    UsbLe16 wTerminalType{};
    uint8_t bAssocTerminal = 0, bSourceID = 0, iTerminal = 0;
};
struct Audio1FeatureUnit {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bUnitID = 0, bSourceID = 0, bControlSize = 0;
    uint8_t bmaMasterControls = 0;
};
struct Audio1AsGeneral {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bTerminalLink = 0, bDelay = 0;
    UsbLe16 wFormatTag{};
};
struct Audio1FormatTypeI {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bFormatType = 0;
    uint8_t bNrChannels = 0, bSubframeSize = 0, bBitResolution = 0, bSamFreqType = 0;
};
struct Audio1EpGeneral {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bmAttributes = 0, bLockDelayUnits = 0;
    UsbLe16 wLockDelay{};
};

// Audio Class 2.0 (the channels' bmaControls and iFeature follow the
// feature unit).
struct Audio2AcHeader {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0;
    UsbLe16 bcdADC{};
    uint8_t bCategory = 0;
    UsbLe16 wTotalLength{};
    uint8_t bmControls = 0;
};
struct Audio2ClockSource {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bClockID = 0;
    uint8_t bmAttributes = 0, bmControls = 0, bAssocTerminal = 0, iClockSource = 0;
};
struct Audio2InputTerminal {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bTerminalID = 0;
    UsbLe16 wTerminalType{};
    uint8_t bAssocTerminal = 0, bCSourceID = 0, bNrChannels = 0;
    UsbLe32 bmChannelConfig{};
    uint8_t iChannelNames = 0;
    UsbLe16 bmControls{};
    uint8_t iTerminal = 0;
};
struct Audio2OutputTerminal {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bTerminalID = 0;
    UsbLe16 wTerminalType{};
    uint8_t bAssocTerminal = 0, bSourceID = 0, bCSourceID = 0;
    UsbLe16 bmControls{};
    uint8_t iTerminal = 0;
};
struct Audio2FeatureUnit {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bUnitID = 0, bSourceID = 0;
    UsbLe32 bmaMasterControls{};
};
struct Audio2AsGeneral {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0;
    uint8_t bTerminalLink = 0, bmControls = 0, bFormatType = 0;
    UsbLe32 bmFormats{};
    uint8_t bNrChannels = 0;
    UsbLe32 bmChannelConfig{};
    uint8_t iChannelNames = 0;
};
struct Audio2FormatTypeI {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0;
    uint8_t bFormatType = 0, bSubslotSize = 0, bBitResolution = 0;
};
struct Audio2EpGeneral {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0;
    uint8_t bmAttributes = 0, bmControls = 0, bLockDelayUnits = 0;
    UsbLe16 wLockDelay{};
};

// USB-MIDI 1.0 (baSourceID/BaSourcePin pairs and iJack follow an OUT jack,
// baAssocJackID the endpoint's general descriptor).
struct MidiMsHeader {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0;
    UsbLe16 bcdMSC{}, wTotalLength{};
};
struct MidiInJack {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bJackType = 0, bJackID = 0, iJack = 0;
};
struct MidiOutJack {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bJackType = 0, bJackID = 0;
    uint8_t bNrInputPins = 0, baSourceID = 0, baSourcePin = 0, iJack = 0;
};
struct MidiEpGeneral {
    uint8_t bLength = 0, bDescriptorType = 0, bDescriptorSubtype = 0, bNumEmbMIDIJack = 0;
};
