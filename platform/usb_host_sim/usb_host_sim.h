#pragma once
// The computer at the other end of the panel's USB cable, at bus level: it
// touches only the controller model's bus side. Attach and detach, bus reset
// at full or high speed, suspend and resume, the (micro)frame clock with SOF,
// and isochronous exchanges each (micro)frame. In virtual time each
// (micro)frame is one event; in real time 1 ms frames (eight microframes
// together at high speed).
#include <cstdint>
#include <string>
#include <vector>

struct UsbHostIsoStats {
    uint32_t packets;  // moved
    uint32_t missed;   // polls the device did not answer
    uint64_t bytes;
};

// Registers the "usb" commands (once) and forgets any earlier state.
void UsbHostSim_Init(void);
// The "a35audio" command: fxcore's side of the USB audio window on the board's clock.
void UsbHostSim_RegisterA35Audio(void);
// Time moves only from outside the tasks (build/bin/panelfw's advance): the
// computer's tasks wait through their pauses instead of moving virtual time.
void UsbHostSim_TimeFromOutside(void);
void UsbHostSim_Stop(void);
// Lets ms of board time pass for the computer: it moves virtual time, or a
// task sleeps while another thread moves it (or in real time).
void UsbHostSim_Pause(uint32_t ms);
int UsbHostSim_Attach(uint32_t speed);  // 1 full, 2 high: session, reset, frames
void UsbHostSim_Detach(void);
void UsbHostSim_Reset(void);
void UsbHostSim_Suspend(void);
void UsbHostSim_Resume(void);
// Polls ep (0x81/0x82 IN, 0x02 OUT with outBytes of data) every (micro)frame.
void UsbHostSim_IsoPoll(uint32_t ep, uint32_t outBytes);
// The next (micro)frame sends no token to ep.
void UsbHostSim_IsoSkipOnce(uint32_t ep);
UsbHostIsoStats UsbHostSim_IsoStats(uint32_t ep);
uint32_t UsbHostSim_Frames(void);

// ---- control transfers (call from a task; virtual time moves while the
// host waits for the device) ----
enum UsbHostStatus {
    kUsbHostOk = 0,
    kUsbHostStall = -32,    // the device stalled the request
    kUsbHostError = -71,    // protocol error (no answer to SETUP, model error)
    kUsbHostTimeout = -110  // NAKed past the time-out
};
// SETUP, data stage in max-packet pieces (ends on a short or zero-length
// packet or at wLength), status stage. IN: data gets up to wLength bytes;
// OUT: data holds wLength bytes. *actual = data stage bytes.
int UsbHostSim_Control(const uint8_t setup[8], uint8_t* data, uint32_t* actual, uint32_t timeoutMs = 500);
// The packets each data stage took (tests: the zero-length ones show).
struct UsbHostPacketLog {
    uint32_t count;
    uint32_t sizes[64];
};
const UsbHostPacketLog* UsbHostSim_LastPackets(void);
// The device address the host talks to (what SET_ADDRESS set).
void UsbHostSim_SetAddress(uint32_t address);

// What an enumeration read, kept by the host.
struct UsbHostDevice {
    int status;  // 0, or the failing transfer's status
    uint32_t address;
    uint8_t device[18];
    uint8_t shortDevice[64];  // the first read, before the address
    uint32_t shortDeviceLength;
    uint8_t config[1024];
    uint32_t configLength;
    uint8_t qualifier[10];
    uint32_t qualifierLength;
    uint8_t otherSpeed[1024];
    uint32_t otherSpeedLength;
    uint8_t strings[32][256];  // raw string descriptors by index
    uint32_t stringLength[32];
    bool configured;
};
// A computer's order: device (wLength 64) at address 0, bus reset,
// SET_ADDRESS, device 18, configuration 9 then wTotalLength, strings, the
// qualifier and other-speed set at high speed, SET_CONFIGURATION(1).
int UsbHostSim_Enumerate(uint32_t address, UsbHostDevice* out);

// Waits up to waitMs for the instrument's controller, gives the session
// again, resets and enumerates it (high speed); 0 once it is configured as
// the instrument. A second caller while one is under way waits for that one;
// one after it gets the configured device at once (its descriptors in *out
// as read then).
int UsbHostSim_BringUp(uint32_t waitMs, volatile bool* stop, UsbHostDevice* out);

// usbmon capture (pcap, link type 220) of the control traffic from now on;
// null stops and closes it.
int UsbHostSim_Capture(const char* path);

// ---- bulk transfers (call from a task) ----
// OUT: length bytes in max-packet pieces (64 at full speed, 512 at high);
// NAKs retried until timeoutMs. 0, -32 stall, -110 time-out.
int UsbHostSim_BulkOut(uint32_t ep, const uint8_t* data, uint32_t length, uint32_t timeoutMs = 200);
// IN: packets until a short one or room is full; NAKs retried until
// timeoutMs (then the bytes so far, -110 when none). *packets counts them.
int UsbHostSim_BulkIn(uint32_t ep, uint8_t* data, uint32_t room, uint32_t* got, uint32_t* packets = nullptr,
                      uint32_t timeoutMs = 200);
// CLEAR_FEATURE(ENDPOINT_HALT) of ep, as a MIDI driver sends it.
int UsbHostSim_ClearHalt(uint32_t ep);

// The computer's own USB-MIDI coding, as its MIDI driver packs a byte
// stream: state kept from one write to the next, System Exclusive in 3-byte
// pieces (an unended one keeps up to two bytes until more come), running
// status written out whole, real-time bytes at once wherever they come,
// bytes with no status to carry them dropped.
struct UsbHostMidiPacker {
    uint8_t status = 0;  // running status, 0xF0 in System Exclusive, 0 none
    uint8_t data[3] = {};
    uint8_t count = 0;  // bytes in data
    uint8_t want = 0;   // bytes of the message begun (status included)
};
void UsbHostSim_MidiPackBytes(UsbHostMidiPacker* p, uint32_t cable, const std::vector<uint8_t>& bytes,
                              std::vector<uint8_t>* packets);
// One message (status byte first) from a fresh packer, and the bytes of
// cable's packets.
std::vector<uint8_t> UsbHostSim_MidiPack(uint32_t cable, const std::vector<uint8_t>& message);
std::vector<uint8_t> UsbHostSim_MidiUnpack(const std::vector<uint8_t>& packets, uint32_t cable);

// ---- an audio driver's isochronous streams ----
// Playback on 0x02 at the rate the feedback on 0x82 asks for (16.16 per
// microframe at high speed, 10.14 per frame at full speed; a fractional
// accumulator picks each packet's frames; the feedback is polled every
// feedbackInterval (micro)frames), taken from source (looped; silence when
// empty); record packets from 0x81 appended to sink. frameBytes: bytes of
// one frame (both directions).
struct UsbHostAudioStats {
    uint32_t recordPackets;
    uint64_t recordBytes;
    uint32_t recordSizes[1025];  // packets of each byte count
    uint32_t playbackPackets;
    uint64_t playbackFrames;
    uint32_t feedback;  // the last value read (as sent)
    uint32_t feedbackReads;
    uint64_t feedbackSum;  // of the values read, for averages
};
void UsbHostSim_AudioStart(uint32_t frameBytes, uint32_t feedbackInterval, const std::vector<uint8_t>* source,
                           std::vector<uint8_t>* sink);
void UsbHostSim_AudioStop(void);
const UsbHostAudioStats* UsbHostSim_AudioStats(void);
// The frame clock runs ppm slower (> 0) or faster than the board's time,
// that is than the device's audio clock.
void UsbHostSim_SetPpm(int32_t ppm);

// ---- the computer's audio player ("usb play SRC REC", "usb volume V",
// "usb stop") ----
// A task that waits for the instrument (up to 30 s), enumerates it, starts
// both streams at 48 kHz and plays source (32-bit stereo 48 kHz WAV, looped)
// while record (a WAV of the same format) grows with what comes back.
int UsbHostSim_Play(const char* source, const char* record, std::string* why);
void UsbHostSim_PlayStop(void);
// The playback volume (1/256 dB) the player sets next (SET_CUR on the
// feature unit); -1 when nothing plays.
int UsbHostSim_PlayVolume(int16_t value);

// ---- the computer's MIDI port ("usb midi open | send HEX... | packets
// HEX... | read | state | close") ----
// A task that brings the instrument up (or finds it up), then each
// millisecond sends what was queued on 0x03 and keeps what comes on 0x84.
int UsbHostSim_MidiOpen(void);
void UsbHostSim_MidiClose(void);
// Any bytes, cable 0, packed by the port's driver (whose state lasts until
// the port closes); -1 when no port is open.
int UsbHostSim_MidiSend(const std::vector<uint8_t>& bytes);
// Event packets as they are (a whole number of 4-byte packets); -1 when no
// port is open or the length is not a multiple of 4.
int UsbHostSim_MidiSendPackets(const std::vector<uint8_t>& packets);
// The bytes received on cable 0 since the last call.
std::vector<uint8_t> UsbHostSim_MidiRead(void);
// 0 closed, 1 waiting for the instrument, 2 up, -1 no instrument came.
int UsbHostSim_MidiState(void);
// Forgets the port (UsbHostSim_Init calls it; the kernel ended its task).
void UsbHostSim_MidiForget(void);
