// The simulated computer: frame clock and isochronous polling over the
// controller model's bus side, and the "usb" control commands.
#include "platform/usb_host_sim/usb_host_sim.h"

#include "platform/dwc2_sim/dwc2_sim.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_gpio.h"
#include "platform/panel_board/panel_cmd.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Plays the computer's side of a USB bus against a simulated device controller. A timer callback
// produces frames and reschedules itself; in each frame it runs the audio stream and the
// registered isochronous polls. Control and bulk transfers run in their caller's context instead
// and retry until the device answers or time runs out. Both sides share the host state, and
// attaching must come first, since it sets the speed that packet sizes and frame timing depend on.
// Enumeration, MIDI packing and the text commands build on these parts.
struct IsoPoll {
    uint32_t ep;
    uint32_t outBytes;
    bool skip;
    UsbHostIsoStats stats;
};

// The state of the one simulated host; Init resets it as a whole, while detaching keeps the polls
// and the frame count.
struct Host {
    bool attached;
    bool suspended;
    bool configured;  // brought up as the instrument
    bool bringing;    // a bring-up under way
    UsbHostDevice device;
    // 1 is full speed, 2 is high speed.
    uint32_t speed;
    // The pending Tick, or 0 when none is scheduled.
    uint64_t timer;
    uint32_t frames;
    IsoPoll polls[4];
    uint32_t pollCount;
    // The host's own time in picoseconds. Zero tells Tick to start again from the board's present
    // time.
    uint64_t clockPs;
};
// How far the host's frame is stretched against board time, in parts per million. It lives outside
// Host, so replacing s_H does not clear it; Init does that separately.
int32_t s_Ppm;

Host s_H;
bool s_Registered;
// Shared by the isochronous polls: IN packets land here, and OUT polls send whatever it holds, so
// only their sizes carry meaning.
uint8_t s_Data[1024];

// The running stream. Source and sink belong to the caller and must stay alive while the stream is
// on.
struct Audio {
    bool on;
    uint32_t frameBytes;
    uint32_t interval;
    const std::vector<uint8_t>* source;
    std::vector<uint8_t>* sink;
    size_t sourceAt;
    uint64_t accumulator;  // 16.16 frames
    uint32_t feedback;     // 16.16 frames per (micro)frame
    uint32_t tick;
    UsbHostAudioStats stats;
};
Audio s_A;

// Does one frame of streaming in a fixed order: feedback from endpoint 2, playback to endpoint 2,
// then recording from endpoint 1. The switch points between them let the device's tasks react to
// each packet.
void AudioFrame(void)
{
    const bool hs = s_H.speed == 2;
    uint8_t p[1024];
    uint32_t n = 0;
    // Feedback at its interval.
    if (s_A.tick++ % s_A.interval == 0) {
        if (Dwc2Sim_BusIn(2, p, hs ? 4 : 3, &n) == kDwc2Ack && n >= 3) {
            // High speed sends feedback as 16.16 in four bytes, full speed as 10.14 in three. The
            // shift by two below brings both to 16.16: 48 frames are 0xC0000 in 10.14 and become
            // 0x300000.
            const uint32_t v = hs ? static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24)
                                  : static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
            s_A.stats.feedback = v;
            s_A.stats.feedbackReads++;
            s_A.stats.feedbackSum += v;
            s_A.feedback = hs ? v : v << 2;
        }
        SimKernel_Point();
    }
    // Playback by the feedback.
    s_A.accumulator += s_A.feedback;
    // Whole frames are sent and the fraction stays for later. A feedback of 0x68000, or 6.5
    // frames, sends 6 and keeps 0x8000, then sends 7 and keeps nothing.
    const uint32_t frames = static_cast<uint32_t>(s_A.accumulator >> 16);
    s_A.accumulator -= static_cast<uint64_t>(frames) << 16;
    const uint32_t bytes = frames * s_A.frameBytes;
    for (uint32_t i = 0; i < bytes && i < sizeof p; i++) {
        // The source repeats from its start when used up; a null or empty one plays silence.
        if (s_A.source && !s_A.source->empty()) {
            p[i] = (*s_A.source)[s_A.sourceAt++];
            if (s_A.sourceAt >= s_A.source->size())
                s_A.sourceAt = 0;
        } else {
            p[i] = 0;
        }
    }
    // Only acknowledged packets are counted. A refused one is not sent again, and the source
    // position has already moved past it, as isochronous transfers have no retry.
    if (Dwc2Sim_BusOut(2, p, bytes, false) == kDwc2Ack) {
        s_A.stats.playbackPackets++;
        s_A.stats.playbackFrames += frames;
    }
    SimKernel_Point();
    // Record.
    if (Dwc2Sim_BusIn(1, p, sizeof p, &n) == kDwc2Ack) {
        s_A.stats.recordPackets++;
        s_A.stats.recordBytes += n;
        // Counts packets by their size in bytes; the last slot is for 1024.
        s_A.stats.recordSizes[n < 1024 ? n : 1024]++;
        if (s_A.sink)
            s_A.sink->insert(s_A.sink->end(), p, p + n);
    }
    SimKernel_Point();
}

// The start of frame goes out first, then the transactions, each followed by a switch point so
// that the device can prepare its next packet.
void OneFrame(void)
{
    Dwc2Sim_BusFrame();
    s_H.frames++;
    SimKernel_Point();
    if (s_A.on)
        AudioFrame();
    for (uint32_t i = 0; i < s_H.pollCount; i++) {
        IsoPoll& p = s_H.polls[i];
        // A requested skip drops a single poll and counts as neither a packet nor a miss.
        if (p.skip) {
            p.skip = false;
            continue;
        }
        Dwc2Handshake h;
        uint32_t n = 0;
        // Bit 7 of the endpoint address marks the IN direction, as in USB descriptors.
        if (p.ep & 0x80) {
            h = Dwc2Sim_BusIn(p.ep & 0x0F, s_Data, sizeof s_Data, &n);
        } else {
            n = p.outBytes;
            h = Dwc2Sim_BusOut(p.ep, s_Data, n, false);
        }
        if (h == kDwc2Ack) {
            p.stats.packets++;
            p.stats.bytes += n;
        } else {
            p.stats.missed++;
        }
        SimKernel_Point();
    }
}

void Tick(void*)
{
    // Returning without a new timer ends the chain; StartClock begins it again after attach or
    // resume.
    if (!s_H.attached || s_H.suspended)
        return;
    const bool hs = s_H.speed == 2;
    const bool virt = SimKernel_IsVirtual();
    // In virtual time each 125 µs microframe gets its own tick. Otherwise a tick comes every
    // millisecond and runs eight microframes at once.
    const uint32_t per = hs && !virt ? 8 : 1;
    for (uint32_t i = 0; i < per; i++)
        OneFrame();
    const uint64_t step = hs && virt ? 125 : 1000;
    // The frame clock, ppm off the board's time, kept in picoseconds.
    if (!s_H.clockPs)
        s_H.clockPs = SimKernel_NowUs() * 1000000ull;
    // At 100 ppm a 1000 µs step adds 1,000,100,000 ps, or 1000.1 µs. The fraction dropped from the
    // timer value stays in the clock, so ten ticks add up to one whole extra microsecond.
    s_H.clockPs += step * static_cast<uint64_t>(1000000 + s_Ppm);
    uint64_t next = s_H.clockPs / 1000000ull;
    // When the host is behind, the next tick comes one microsecond later. The clock itself is not
    // moved forward, so the missed frames are caught up.
    if (next <= SimKernel_NowUs())
        next = SimKernel_NowUs() + 1;
    s_H.timer = SimKernel_At(next, Tick, nullptr);
}

// Cancels a pending tick first, as two chains would double the frame rate. Clearing the clock
// keeps time spent detached or suspended from being caught up.
void StartClock(void)
{
    s_H.clockPs = 0;
    if (s_H.timer)
        SimKernel_Cancel(s_H.timer);
    s_H.timer = SimKernel_At(SimKernel_NowUs() + (s_H.speed == 2 ? 125 : 1000), Tick, nullptr);
}

// The VBUS input (the board's "usb" input, PC4, active low).
void Vbus(bool on)
{
    BoardGpio_Drive(2, 4, on ? 0 : 1);
}

int MidiCommand(const std::vector<std::string>& a, std::string* answer)
{
    // Command calls this only with at least three words, so the index is in range.
    const std::string& what = a[2];
    if (what == "open" && a.size() == 3) {
        UsbHostSim_MidiOpen();
    } else if (what == "close" && a.size() == 3) {
        UsbHostSim_MidiClose();
    } else if (what == "state" && a.size() == 3) {
        // The state starts at -1, hence the shift by one into the names.
        static const char* const kNames[] = {"none", "closed", "waiting", "up"};
        *answer = std::string("usb midi ") + kNames[UsbHostSim_MidiState() + 1];
        return 0;
    } else if (what == "read" && a.size() == 3) {
        *answer = "usb midi";
        // Room for a space, two hex digits and the terminator.
        char h[4];
        for (uint8_t b : UsbHostSim_MidiRead()) {
            std::snprintf(h, sizeof h, " %02X", b);
            *answer += h;
        }
        return 0;
    } else if ((what == "send" || what == "packets") && a.size() >= 4) {
        // Any bytes for the driver to pack, or packets as they are; a long
        // sequence may come in several commands (the driver keeps its state).
        std::string hex;
        // The words are joined before decoding, so "90 3C 7F" and "903C7F" mean the same.
        for (size_t i = 3; i < a.size(); i++)
            hex += a[i];
        std::vector<uint8_t> bytes;
        bool good = hex.size() % 2 == 0;
        for (size_t i = 0; good && i < hex.size(); i += 2) {
            char* end = nullptr;
            const std::string pair = hex.substr(i, 2);
            const long v = std::strtol(pair.c_str(), &end, 16);
            // The digit test on the first character is needed because strtol also takes a sign or
            // a blank there, as in "+5".
            good = *end == 0 && std::isxdigit(static_cast<unsigned char>(pair[0]));
            bytes.push_back(static_cast<uint8_t>(v));
        }
        if (!good) {
            *answer = "midi " + what + ": not hex bytes";
            return -1;
        }
        if ((what == "send" ? UsbHostSim_MidiSend(bytes) : UsbHostSim_MidiSendPackets(bytes)) != 0) {
            *answer = what == "send" ? "midi send: no port open" : "midi packets: no port open, or not 4-byte packets";
            return -1;
        }
    } else {
        *answer = "usage: usb midi open | close | state | read | send HEX... | packets HEX...";
        return -1;
    }
    *answer = "usb midi " + what;
    return 0;
}

// Answers a "usb" command line: 0 with a confirmation or result, -1 with the reason or the usage
// text in the answer.
int Command(const std::vector<std::string>& a, std::string* answer)
{
    const std::string sub = a.size() > 1 ? a[1] : "";
    if (sub == "attach" && a.size() == 3 && (a[2] == "fs" || a[2] == "hs")) {
        // A cable: VBUS comes before the data lines and goes after them.
        Vbus(true);
        UsbHostSim_Attach(a[2] == "hs" ? 2 : 1);
    } else if (sub == "detach" && a.size() == 2) {
        UsbHostSim_Detach();
        Vbus(false);
    } else if (sub == "play" && a.size() == 4) {
        std::string why;
        if (UsbHostSim_Play(a[2].c_str(), a[3].c_str(), &why) != 0) {
            *answer = why;
            return -1;
        }
    } else if (sub == "stop" && a.size() == 2) {
        UsbHostSim_PlayStop();
    } else if (sub == "volume" && a.size() == 3) {
        char* end = nullptr;
        const long v = std::strtol(a[2].c_str(), &end, 0);
        // Base 0 accepts decimal and 0x values. The range is tested before the cast, so a larger
        // number cannot wrap into a valid volume.
        if (*end || v < -32768 || v > 32767 || UsbHostSim_PlayVolume(static_cast<int16_t>(v)) != 0) {
            *answer = "volume: nothing plays, or not a 16-bit value";
            return -1;
        }
    } else if (sub == "suspend" && a.size() == 2) {
        UsbHostSim_Suspend();
    } else if (sub == "resume" && a.size() == 2) {
        UsbHostSim_Resume();
    } else if (sub == "reset" && a.size() == 2) {
        UsbHostSim_Reset();
        // A bus reset takes the device's address and configuration away, so the next BringUp has
        // to enumerate again. UsbHostSim_Reset leaves the flag alone because enumeration uses it
        // as well.
        s_H.configured = false;
    } else if (sub == "midi" && a.size() >= 3) {
        return MidiCommand(a, answer);
    } else {
        *answer = "usage: usb attach fs|hs | detach | suspend | resume | reset | play SRC.wav REC.wav | volume V | stop | midi open|close|state|read|send HEX...|packets HEX...";
        return -1;
    }
    *answer = "usb " + sub;
    return 0;
}

}  // namespace

static bool s_TimeFromOutside;

// Lets simulated time pass for the caller, either by advancing the kernel or by sleeping as a
// task.
void UsbHostSim_Pause(uint32_t ms)
{
    // A task where only the control socket moves time, or while another
    // thread moves it, sleeps through it.
    if (s_TimeFromOutside && SimKernel_InTask()) {
        vTaskDelay(ms);
        return;
    }
    // If the kernel does not accept the advance, a task sleeps instead; a caller outside a task
    // returns at once.
    if (SimKernel_Advance(ms) != 0 && SimKernel_InTask())
        vTaskDelay(ms);
}

void UsbHostSim_TimeFromOutside(void)
{
    s_TimeFromOutside = true;
}

// Puts the host back to its starting state and may be called repeatedly, as the command is
// registered only once. Stop has to run before s_H is replaced, or the timer's handle would be
// lost and the old tick could still fire.
void UsbHostSim_Init(void)
{
    UsbHostSim_Stop();
    UsbHostSim_MidiForget();
    s_Ppm = 0;
    s_H = Host{};
    if (!s_Registered) {
        s_Registered = true;
        PanelCmd_Register("usb", Command, "usb attach fs|hs | detach | suspend | resume | reset | play SRC REC | volume V | stop | midi ...");
        UsbHostSim_RegisterA35Audio();
    }
}

// Halts frames and audio without telling the controller; Detach adds the end of the bus session.
void UsbHostSim_Stop(void)
{
    s_A.on = false;
    if (s_H.timer)
        SimKernel_Cancel(s_H.timer);
    s_H.timer = 0;
    s_H.attached = false;
}

// Starts the session, resets the bus at the given speed and only then starts the frames. Any speed
// other than 1 or 2 gives -1 and changes nothing.
int UsbHostSim_Attach(uint32_t speed)
{
    if (speed != 1 && speed != 2)
        return -1;
    s_H.speed = speed;
    s_H.attached = true;
    s_H.suspended = false;
    Dwc2Sim_BusSession(true);
    Dwc2Sim_BusReset(speed);
    StartClock();
    return 0;
}

// Stops the clock before ending the session, so no further frame reaches a bus that has gone.
void UsbHostSim_Detach(void)
{
    UsbHostSim_Stop();
    s_H.configured = false;
    Dwc2Sim_BusSession(false);
}

void UsbHostSim_Reset(void)
{
    if (s_H.attached)
        Dwc2Sim_BusReset(s_H.speed);
}

void UsbHostSim_Suspend(void)
{
    if (!s_H.attached || s_H.suspended)
        return;
    // The tick already scheduled sees this flag and does not renew itself.
    s_H.suspended = true;
    Dwc2Sim_BusSuspend(true);
}

void UsbHostSim_Resume(void)
{
    if (!s_H.attached || !s_H.suspended)
        return;
    s_H.suspended = false;
    Dwc2Sim_BusSuspend(false);
    StartClock();
}

// Adds an endpoint to be polled in each frame. The table holds four and further calls are ignored;
// entries stay until Init. For OUT, outBytes must not exceed the 1024 bytes of s_Data.
void UsbHostSim_IsoPoll(uint32_t ep, uint32_t outBytes)
{
    if (s_H.pollCount < 4)
        s_H.polls[s_H.pollCount++] = IsoPoll{ep, outBytes, false, {}};
}

void UsbHostSim_IsoSkipOnce(uint32_t ep)
{
    for (uint32_t i = 0; i < s_H.pollCount; i++) {
        if (s_H.polls[i].ep == ep)
            s_H.polls[i].skip = true;
    }
}

// An endpoint that was not registered gives all zeros.
UsbHostIsoStats UsbHostSim_IsoStats(uint32_t ep)
{
    for (uint32_t i = 0; i < s_H.pollCount; i++) {
        if (s_H.polls[i].ep == ep)
            return s_H.polls[i].stats;
    }
    return {};
}

// Counts microframes at high speed and is not reset by a new attach.
uint32_t UsbHostSim_Frames(void)
{
    return s_H.frames;
}

// ---- control transfers ----

namespace {

// Packet sizes from the data stage of the latest control transfer; each new transfer starts it
// over.
UsbHostPacketLog s_Packets;
// Used only to label capture records; the bus calls take no address.
uint32_t s_Address;
FILE* s_Capture;
uint64_t s_UrbId = 0x1000;

// The device's tasks outrank the caller: one switch point lets them run;
// when they still have nothing, a millisecond passes.
bool Wait(uint32_t* waitedMs, uint32_t timeoutMs, uint32_t* tries)
{
    SimKernel_Point();
    // Every second refusal costs a millisecond. With a timeout of 3 ms, refusals 2, 4 and 6 each
    // wait one, and refusal 8 gives up. Callers clear both counters after a packet, so the limit
    // holds for each packet and not for the whole transfer.
    if ((*tries)++ % 2 == 0)
        return true;
    if (*waitedMs >= timeoutMs)
        return false;
    UsbHostSim_Pause(1);
    (*waitedMs)++;
    return true;
}

void Put(std::vector<uint8_t>& b, const void* p, size_t n)
{
    const uint8_t* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}

// One usbmon (mmapped form) record.
void Record(char type, uint8_t ep, const uint8_t setup[8], int32_t status, uint32_t length, const uint8_t* data,
            uint32_t captured, bool dataPresent)
{
    if (!s_Capture)
        return;
    const uint64_t us = SimKernel_NowUs();
    std::vector<uint8_t> h;
    // Submission and completion carry the same id, which lets a capture viewer pair them.
    const uint64_t id = s_UrbId;
    Put(h, &id, 8);
    h.push_back(static_cast<uint8_t>(type));
    h.push_back(2);  // control
    h.push_back(ep);
    h.push_back(static_cast<uint8_t>(s_Address));
    const uint16_t bus = 1;
    Put(h, &bus, 2);
    // In these two flags zero means that setup bytes or data are present; any other character says
    // they are absent.
    h.push_back(setup ? 0 : '-');
    h.push_back(dataPresent ? 0 : (type == 'S' ? '<' : '>'));
    const int64_t sec = static_cast<int64_t>(us / 1000000);
    const int32_t usec = static_cast<int32_t>(us % 1000000);
    Put(h, &sec, 8);
    Put(h, &usec, 4);
    Put(h, &status, 4);
    Put(h, &length, 4);
    Put(h, &captured, 4);
    uint8_t s8[8] = {};
    if (setup)
        std::memcpy(s8, setup, 8);
    Put(h, s8, 8);
    const int32_t zero = 0;
    // These four words bring the header to 64 bytes, the size the mmapped usbmon form requires
    // before the data.
    for (int i = 0; i < 4; i++)
        Put(h, &zero, 4);  // interval, start frame, flags, descriptors
    if (captured)
        Put(h, data, captured);
    // The pcap record header: seconds, microseconds, stored length and original length. The last
    // two are equal because nothing is cut.
    const uint32_t rec[4] = {static_cast<uint32_t>(sec), static_cast<uint32_t>(usec), static_cast<uint32_t>(h.size()),
                             static_cast<uint32_t>(h.size())};
    std::fwrite(rec, 4, 4, s_Capture);
    std::fwrite(h.data(), 1, h.size(), s_Capture);
    std::fflush(s_Capture);
}

// Runs the setup, data and status stages in turn. The actual count is also set when the data stage
// fails, so the caller sees how far it got.
int ControlInner(const uint8_t setup[8], uint8_t* data, uint32_t* actual, uint32_t timeoutMs)
{
    const bool in = (setup[0] & 0x80) != 0;
    const uint32_t wLength = static_cast<uint32_t>(setup[6] | setup[7] << 8);
    const uint32_t mps = 64;
    uint32_t waited = 0, tries = 0;
    *actual = 0;
    s_Packets.count = 0;
    Dwc2Handshake h;
    while ((h = Dwc2Sim_BusSetup(setup)) != kDwc2Ack) {
        if (h == kDwc2Error || !Wait(&waited, timeoutMs, &tries))
            return h == kDwc2Error ? kUsbHostError : kUsbHostTimeout;
    }
    SimKernel_Point();
    uint32_t done = 0;
    // Data stage.
    while (done < wLength) {
        uint32_t n = 0;
        if (in) {
            uint8_t packet[512];
            h = Dwc2Sim_BusIn(0, packet, mps, &n);
            if (h == kDwc2Ack) {
                // A device that sends more than was asked for cannot write past the caller's
                // buffer; the log still records the full packet size.
                const uint32_t take = n < wLength - done ? n : wLength - done;
                std::memcpy(data + done, packet, take);
                done += take;
            }
        } else {
            n = wLength - done < mps ? wLength - done : mps;
            h = Dwc2Sim_BusOut(0, data + done, n, false);
            if (h == kDwc2Ack)
                done += n;
        }
        if (h == kDwc2Stall) {
            *actual = done;
            return kUsbHostStall;
        }
        if (h == kDwc2Ack) {
            if (s_Packets.count < 64)
                s_Packets.sizes[s_Packets.count++] = n;
            waited = tries = 0;
            SimKernel_Point();
            // A packet shorter than 64 bytes ends the data early: a 130-byte answer to a request
            // for 255 arrives as 64, 64 and 2.
            if (n < mps)
                break;
            continue;
        }
        if (h == kDwc2Error || !Wait(&waited, timeoutMs, &tries)) {
            *actual = done;
            return h == kDwc2Error ? kUsbHostError : kUsbHostTimeout;
        }
    }
    *actual = done;
    // A full last packet at wLength, or a short one: the data stage is over.
    // Status stage in the other direction.
    waited = tries = 0;
    // After an IN request the host sends an empty packet; after an OUT request, or one without
    // data, it reads one. A stall here is how a device refuses such a request.
    for (;;) {
        uint32_t n = 0;
        uint8_t none[64];
        if (in)
            h = Dwc2Sim_BusOut(0, none, 0, true);
        else
            h = Dwc2Sim_BusIn(0, none, sizeof none, &n);
        if (h == kDwc2Ack) {
            SimKernel_Point();
            return kUsbHostOk;
        }
        if (h == kDwc2Stall)
            return kUsbHostStall;
        if (h == kDwc2Error || !Wait(&waited, timeoutMs, &tries))
            return h == kDwc2Error ? kUsbHostError : kUsbHostTimeout;
    }
}

}  // namespace

// Wraps the transfer in a pair of capture records. Data goes with the submission for OUT and with
// the completion for IN, the moment at which it is known. The actual pointer may be null.
int UsbHostSim_Control(const uint8_t setup[8], uint8_t* data, uint32_t* actual, uint32_t timeoutMs)
{
    const bool in = (setup[0] & 0x80) != 0;
    const uint32_t wLength = static_cast<uint32_t>(setup[6] | setup[7] << 8);
    uint32_t got = 0;
    s_UrbId += 0x40;
    // The status -115 is Linux's EINPROGRESS, which usbmon shows for a submitted transfer.
    Record('S', in ? 0x80 : 0x00, setup, -115, wLength, data, in ? 0 : wLength, !in && wLength > 0);
    const int rc = ControlInner(setup, data, &got, timeoutMs);
    Record('C', in ? 0x80 : 0x00, nullptr, rc, got, data, in ? got : 0, in && got > 0);
    if (actual)
        *actual = got;
    return rc;
}

// The pointer is to the shared log, so the next control transfer overwrites what it shows.
const UsbHostPacketLog* UsbHostSim_LastPackets(void)
{
    return &s_Packets;
}

void UsbHostSim_SetAddress(uint32_t address)
{
    s_Address = address;
}

// Closes a running capture first; a null path does only that. An existing file at the path is
// overwritten.
int UsbHostSim_Capture(const char* path)
{
    if (s_Capture) {
        std::fclose(s_Capture);
        s_Capture = nullptr;
    }
    if (!path)
        return 0;
    s_Capture = std::fopen(path, "wb");
    if (!s_Capture)
        return -1;
    // The classic pcap file header. Link type 220 announces usbmon records with the 64-byte header
    // that Record writes.
    const uint32_t magic = 0xA1B2C3D4, snap = 65535, link = 220;
    const uint16_t major = 2, minor = 4;
    const int32_t zone = 0;
    const uint32_t sigfigs = 0;
    std::fwrite(&magic, 4, 1, s_Capture);
    std::fwrite(&major, 2, 1, s_Capture);
    std::fwrite(&minor, 2, 1, s_Capture);
    std::fwrite(&zone, 4, 1, s_Capture);
    std::fwrite(&sigfigs, 4, 1, s_Capture);
    std::fwrite(&snap, 4, 1, s_Capture);
    std::fwrite(&link, 4, 1, s_Capture);
    std::fflush(s_Capture);
    return 0;
}

namespace {

int Get(uint8_t type, uint8_t index, uint16_t langId, uint16_t length, uint8_t* out, uint32_t* got)
{
    // The request value is little-endian, so the index comes before the descriptor type.
    const uint8_t setup[8] = {0x80, 6, index, type, static_cast<uint8_t>(langId), static_cast<uint8_t>(langId >> 8),
                              static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    return UsbHostSim_Control(setup, out, got);
}

}  // namespace

// Goes through the steps of a computer meeting a new device: a first look at address 0, a reset,
// the address, the descriptors, the strings, then configuration 1. The essential steps share rc,
// and a failure skips the rest; strings and other-speed data are optional and leave it alone.
int UsbHostSim_Enumerate(uint32_t address, UsbHostDevice* d)
{
    *d = UsbHostDevice{};
    s_Address = 0;
    int rc = Get(1, 0, 0, 64, d->shortDevice, &d->shortDeviceLength);
    if (rc == 0) {
        UsbHostSim_Reset();
        UsbHostSim_Pause(10);
        const uint8_t set[8] = {0x00, 5, static_cast<uint8_t>(address), 0, 0, 0, 0, 0};
        uint32_t n = 0;
        rc = UsbHostSim_Control(set, nullptr, &n);
        if (rc == 0) {
            // Changed only after the request has completed, because the device still answers at
            // address 0 during its status stage.
            s_Address = address;
            d->address = address;
            UsbHostSim_Pause(2);  // the set-address recovery interval
        }
    }
    uint32_t n = 0;
    if (rc == 0)
        rc = Get(1, 0, 0, 18, d->device, &n);
    if (rc == 0)
        rc = Get(2, 0, 0, 9, d->config, &d->configLength);
    if (rc == 0) {
        // The nine-byte header holds the total length, low byte first: 0x2A, 0x01 means 298 bytes.
        // The second read then fetches the whole set, up to 1024 bytes.
        const uint16_t total = static_cast<uint16_t>(d->config[2] | d->config[3] << 8);
        rc = Get(2, 0, 0, total > 1024 ? 1024 : total, d->config, &d->configLength);
    }
    uint16_t lang = 0;
    // String 0 lists the languages; four bytes are the header and one language. Without it no
    // other strings are read, but enumeration goes on.
    if (rc == 0 && Get(3, 0, 0, 255, d->strings[0], &d->stringLength[0]) == 0 && d->stringLength[0] >= 4)
        lang = static_cast<uint16_t>(d->strings[0][2] | d->strings[0][3] << 8);
    // Every string the descriptors name.
    if (rc == 0 && lang) {
        bool want[32] = {};
        // The device descriptor's indexes for manufacturer, product and serial number.
        for (uint32_t i : {14u, 15u, 16u})
            if (d->device[i] < 32)
                want[d->device[i]] = true;
        // Stepping by each descriptor's length needs the test for at least 2, as a zero length
        // would loop for ever.
        for (uint32_t i = 0; i + 1 < d->configLength && d->config[i] >= 2; i += d->config[i]) {
            const uint8_t* x = d->config + i;
            // The offset of the string index within this descriptor, with 0 for kinds that have
            // none. The length tests tell apart class-specific descriptors that share a subtype
            // number.
            uint32_t at = 0;
            if (x[1] == 4 && x[0] >= 9)
                at = 8;
            else if (x[1] == 11 && x[0] >= 8)
                at = 7;
            else if (x[1] == 0x24 && x[2] == 0x0A && x[0] >= 8)  // clock source
                at = 7;
            else if (x[1] == 0x24 && x[2] == 2 && x[0] == 6)  // MIDI IN jack
                at = 5;
            else if (x[1] == 0x24 && x[2] == 3 && x[0] >= 9 && x[0] == 7 + 2 * x[5])  // MIDI OUT jack
                at = x[0] - 1;
            if (at && x[at] < 32)
                want[x[at]] = true;
        }
        // Index 0 means "no string" in a descriptor, so the loop starts at 1.
        for (uint32_t i = 1; i < 32; i++) {
            if (want[i] && Get(3, static_cast<uint8_t>(i), lang, 255, d->strings[i], &d->stringLength[i]) != 0)
                d->stringLength[i] = 0;  // a refused string is kept as none
        }
    }
    // A device may refuse these two; the result of enumeration does not depend on them.
    if (rc == 0 && s_H.speed == 2) {
        if (Get(6, 0, 0, 10, d->qualifier, &d->qualifierLength) == 0) {
            if (Get(7, 0, 0, 9, d->otherSpeed, &d->otherSpeedLength) == 0) {
                const uint16_t total = static_cast<uint16_t>(d->otherSpeed[2] | d->otherSpeed[3] << 8);
                Get(7, 0, 0, total > 1024 ? 1024 : total, d->otherSpeed, &d->otherSpeedLength);
            }
        }
    }
    if (rc == 0) {
        const uint8_t set[8] = {0x00, 9, 1, 0, 0, 0, 0, 0};
        rc = UsbHostSim_Control(set, nullptr, &n);
        d->configured = rc == 0;
    }
    d->status = rc;
    return rc;
}

namespace {

// The controller runs as a device (device mode forced, interrupts on):
// touching the bus before that would disturb its bring-up.
bool DeviceUp()
{
    constexpr uint32_t kGahbcfg = 0x008, kGusbcfg = 0x00C;
    return (Dwc2Sim_Peek(kGahbcfg) & 1u) && (Dwc2Sim_Peek(kGusbcfg) & (1u << 30));
}

}  // namespace

int UsbHostSim_BringUp(uint32_t waitMs, volatile bool* stop, UsbHostDevice* out)
{
    // Waits for a bring-up that another caller has started, so that its device can be reused
    // below.
    for (uint32_t waited = 0; s_H.bringing && waited < waitMs && !*stop; waited += 10)
        UsbHostSim_Pause(10);
    if (s_H.configured && s_H.attached) {
        *out = s_H.device;
        return 0;
    }
    s_H.bringing = true;
    int rc = -1;
    // The count adds 100 per round, but a failed round also spends its pauses and the enumeration,
    // so the real wait can be longer than waitMs.
    for (uint32_t waited = 0; waited < waitMs && !*stop; waited += 100) {
        if (!DeviceUp()) {
            UsbHostSim_Pause(100);
            continue;
        }
        // The session again (a controller that came up after it missed it),
        // the device's pull-up, then the reset.
        UsbHostSim_Detach();
        UsbHostSim_Pause(5);
        UsbHostSim_Attach(2);
        UsbHostSim_Pause(50);
        UsbHostSim_Reset();
        UsbHostSim_Pause(10);
        rc = UsbHostSim_Enumerate(5, out);
        // Product bytes 10 and 11 are little-endian. Another product number counts as a failed try
        // and the loop goes on.
        if (rc == 0 && (out->device[10] | out->device[11] << 8) == 0x0951)
            break;
        std::printf("[usb host] enumeration %d, product %04x\n", rc, out->device[10] | out->device[11] << 8);
        rc = -1;
        UsbHostSim_Pause(90);
    }
    if (rc == 0) {
        s_H.device = *out;
        s_H.configured = true;
    }
    s_H.bringing = false;
    return rc;
}

// ---- bulk transfers ----

namespace {

// The largest bulk packet for the current speed; a shorter packet ends a transfer.
uint32_t BulkPacket(void)
{
    return s_H.speed == 2 ? 512 : 64;
}

}  // namespace

int UsbHostSim_BulkOut(uint32_t ep, const uint8_t* data, uint32_t length, uint32_t timeoutMs)
{
    const uint32_t mps = BulkPacket();
    uint32_t done = 0, waited = 0, tries = 0;
    bool sent = false;
    // The sent flag lets a transfer of length 0 send one empty packet. At high speed 600 bytes go
    // as 512 and 88, while 1024 go as two full packets with no empty one after them.
    while (!sent || done < length) {
        const uint32_t n = length - done < mps ? length - done : mps;
        const Dwc2Handshake h = Dwc2Sim_BusOut(ep & 0x0F, data + done, n, false);
        if (h == kDwc2Ack) {
            done += n;
            sent = true;
            waited = tries = 0;
            SimKernel_Point();
            if (n < mps)
                break;
            continue;
        }
        if (h == kDwc2Stall)
            return kUsbHostStall;
        if (h == kDwc2Error || !Wait(&waited, timeoutMs, &tries))
            return h == kDwc2Error ? kUsbHostError : kUsbHostTimeout;
    }
    return kUsbHostOk;
}

// Reads until a short packet, a full buffer or a timeout. A timeout after at least one packet
// still counts as success, so check the byte count; a room of 0 gives a timeout.
int UsbHostSim_BulkIn(uint32_t ep, uint8_t* data, uint32_t room, uint32_t* got, uint32_t* packets,
                      uint32_t timeoutMs)
{
    const uint32_t mps = BulkPacket();
    uint32_t done = 0, waited = 0, tries = 0, count = 0;
    *got = 0;
    while (done < room) {
        uint8_t p[512];
        uint32_t n = 0;
        const Dwc2Handshake h = Dwc2Sim_BusIn(ep & 0x0F, p, mps, &n);
        if (h == kDwc2Ack) {
            // Bytes beyond the caller's room are dropped, though the packet still counts.
            const uint32_t take = n < room - done ? n : room - done;
            std::memcpy(data + done, p, take);
            done += take;
            count++;
            waited = tries = 0;
            SimKernel_Point();
            if (n < mps)
                break;
            continue;
        }
        if (h == kDwc2Stall) {
            *got = done;
            return kUsbHostStall;
        }
        if (h == kDwc2Error)
            return kUsbHostError;
        if (!Wait(&waited, timeoutMs, &tries))
            break;
    }
    *got = done;
    if (packets)
        *packets = count;
    return count ? kUsbHostOk : kUsbHostTimeout;
}

int UsbHostSim_ClearHalt(uint32_t ep)
{
    // The standard CLEAR_FEATURE request for an endpoint, with feature 0 for the halt. The
    // endpoint address needs its direction bit.
    const uint8_t setup[8] = {0x02, 1, 0, 0, static_cast<uint8_t>(ep), 0, 0, 0};
    uint32_t n = 0;
    return UsbHostSim_Control(setup, nullptr, &n);
}

// Turns a MIDI byte stream into four-byte USB-MIDI packets. The packer keeps an unfinished message
// between calls, so a stream may be split anywhere.
void UsbHostSim_MidiPackBytes(UsbHostMidiPacker* p, uint32_t cable, const std::vector<uint8_t>& bytes,
                              std::vector<uint8_t>* packets)
{
    const uint8_t c = static_cast<uint8_t>((cable & 0x0F) << 4);
    auto emit = [&](uint8_t cin, uint8_t b0, uint8_t b1, uint8_t b2) {
        packets->insert(packets->end(), {static_cast<uint8_t>(c | cin), b0, b1, b2});
    };
    for (const uint8_t b : bytes) {
        // Real-time bytes may stand inside another message, so they get their own packet and leave
        // the state alone.
        if (b >= 0xF8) {
            emit(0xF, b, 0, 0);
            continue;
        }
        if (p->status == 0xF0 && b == 0xF7) {
            // The end: one, two or three bytes in the last packet.
            p->data[p->count++] = b;
            // The code is 5, 6 or 7 for one, two or three final bytes. F0 01 F7 fits one packet
            // with code 7; F0 01 02 F7 gives code 4 for the first three and code 5 for F7 alone.
            emit(static_cast<uint8_t>(0x4 + p->count), p->data[0], p->count > 1 ? p->data[1] : 0,
                 p->count > 2 ? p->data[2] : 0);
            *p = UsbHostMidiPacker{};
            continue;
        }
        if (b >= 0x80) {
            *p = UsbHostMidiPacker{};
            if (b == 0xF0) {
                p->status = 0xF0;
                p->data[p->count++] = b;
            } else if (b == 0xF6) {
                emit(0x5, b, 0, 0);
            } else if (b == 0xF1 || b == 0xF3 || b == 0xF2) {
                p->data[p->count++] = b;
                // F2 carries two data bytes, F1 and F3 one. The status stays zero, so these
                // messages do not start running status.
                p->want = b == 0xF2 ? 3 : 2;
            } else if (b < 0xF0) {
                p->status = b;
                p->data[p->count++] = b;
                // The mask picks out C0 to DF, program change and channel pressure, which have a
                // single data byte.
                p->want = (b & 0xE0) == 0xC0 ? 2 : 3;
            }
            continue;  // F4, F5 and a stray F7 carry nothing
        }
        if (p->status == 0xF0) {
            p->data[p->count++] = b;
            if (p->count == 3) {
                emit(0x4, p->data[0], p->data[1], p->data[2]);
                p->count = 0;
            }
            continue;
        }
        // For 90 3C 7F 40 00 the last two bytes reuse 90, and the second packet is 09 90 40 00 on
        // cable 0.
        if (p->count == 0 && p->status >= 0x80) {
            p->data[p->count++] = p->status;  // running status, written out
            p->want = (p->status & 0xE0) == 0xC0 ? 2 : 3;
        }
        if (p->count == 0)
            continue;  // no status for this byte
        p->data[p->count++] = b;
        if (p->count == p->want) {
            const uint8_t s = p->data[0];
            // Channel messages use their upper four bits as the code, so 90 gives 9; system common
            // messages use 2 or 3 by their length.
            emit(s < 0xF0 ? static_cast<uint8_t>(s >> 4) : p->want == 3 ? 0x3 : 0x2, s, p->data[1],
                 p->want == 3 ? p->data[2] : 0);
            p->count = 0;
        }
    }
}

// Starts with a fresh packer each time, so a message left incomplete at the end is lost.
std::vector<uint8_t> UsbHostSim_MidiPack(uint32_t cable, const std::vector<uint8_t>& m)
{
    UsbHostMidiPacker p;
    std::vector<uint8_t> out;
    UsbHostSim_MidiPackBytes(&p, cable, m, &out);
    return out;
}

std::vector<uint8_t> UsbHostSim_MidiUnpack(const std::vector<uint8_t>& packets, uint32_t cable)
{
    // Bytes each code index carries.
    static const uint8_t kLen[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 4 <= packets.size(); i += 4) {
        if ((packets[i] >> 4) != cable)
            continue;
        // Codes 0 and 1 carry nothing here. The packet 09 90 3C 7F gives three bytes and 0F F8 00
        // 00 gives one, so padding does not reach the output.
        for (uint8_t k = 0; k < kLen[packets[i] & 0x0F]; k++)
            out.push_back(packets[i + 1 + k]);
    }
    return out;
}

// Call it after attaching, since the first rate depends on the speed: 0x60000 is 6 frames per
// microframe and 0x300000 is 48 per frame. It clears the earlier statistics, and an interval of 0
// becomes 1 to avoid a division by zero.
void UsbHostSim_AudioStart(uint32_t frameBytes, uint32_t feedbackInterval, const std::vector<uint8_t>* source,
                           std::vector<uint8_t>* sink)
{
    s_A = Audio{};
    s_A.on = true;
    s_A.frameBytes = frameBytes;
    s_A.interval = feedbackInterval ? feedbackInterval : 1;
    s_A.source = source;
    s_A.sink = sink;
    // Until the first feedback: the nominal 48 kHz rate.
    s_A.feedback = s_H.speed == 2 ? 0x60000 : 0x300000;
}

// Only the flag changes, so the statistics can still be read afterwards.
void UsbHostSim_AudioStop(void)
{
    s_A.on = false;
}

const UsbHostAudioStats* UsbHostSim_AudioStats(void)
{
    return &s_A.stats;
}

// Takes effect from the next tick. A positive value makes the host's frames longer than the
// board's.
void UsbHostSim_SetPpm(int32_t ppm)
{
    s_Ppm = ppm;
}
