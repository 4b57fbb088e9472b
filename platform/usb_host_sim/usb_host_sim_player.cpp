// The computer's audio player: once the instrument answers on the cable it
// enumerates it, starts playback and record at 48 kHz (32-bit stereo), plays
// a WAV file (looped) and writes what the instrument records to another.
#include "platform/usb_host_sim/usb_host_sim.h"

#include "common/formats/le_bytes.h"
#include "platform/dwc2_sim/dwc2_sim.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two channels of four bytes each. The WAV data is cut to a multiple of this, and the header's
// byte rate and block size are worked out from it.
constexpr uint32_t kFrameBytes = 8;
constexpr uint32_t kTriesMs = 30000;

// One instance is shared by the control calls, the FreeRTOS task and the writer thread. pending
// and closing pass between the task and the writer under mu. sink is filled by the frame events
// and emptied by the task without a lock, because both run on the same token.
struct Player {
    std::string source, record;
    std::vector<uint8_t> samples;
    std::vector<uint8_t> sink;
    // Non-null from the moment Play opens the file until the writer is done with it, so it also
    // tells Play that an earlier recording is still being finished.
    FILE* out;
    uint64_t written;
    volatile bool stop;
    // Set by PlayVolume and cleared by the task, which sends the request itself.
    volatile bool volumePending;
    int16_t volume;
    bool running;
    TaskHandle_t task;
    // The file is written by a thread of this computer, off the run token.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<uint8_t> pending;
    bool closing;
};
Player s_P;

// The data of a 32-bit stereo 48 kHz PCM WAV file; empty otherwise.
std::vector<uint8_t> ReadWav(const std::string& path)
{
    std::vector<uint8_t> f;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        uint8_t b[65536];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, in)) > 0)
            f.insert(f.end(), b, b + n);
        std::fclose(in);
    }
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) || std::memcmp(f.data() + 8, "WAVE", 4))
        return {};
    bool format = false;
    // Walks the chunks, each an 8-byte head (name, then little-endian size) followed by its body.
    // Unknown chunks are skipped, and the loop ends when no full head is left.
    for (size_t at = 12; at + 8 <= f.size();) {
        const uint32_t size = LeBytes_Get32(&f[at + 4]);
        const uint8_t* body = &f[at + 8];
        if (!std::memcmp(&f[at], "fmt ", 4) && size >= 16) {
            const uint32_t tag = body[0] | body[1] << 8, ch = body[2] | body[3] << 8, bits = body[14] | body[15] << 8;
            // 1 is the plain PCM tag and 0xFFFE the extensible one. Either must come with two
            // channels, 48000 Hz and 32 bits.
            format = (tag == 1 || tag == 0xFFFE) && ch == 2 && LeBytes_Get32(body + 4) == 48000 && bits == 32;
        } else if (!std::memcmp(&f[at], "data", 4)) {
            // The format has to be accepted before the data is reached, so a data chunk that comes
            // first gives an empty result.
            if (!format)
                return {};
            // A size larger than what is left in the file is cut to the bytes present, then to
            // whole frames: with 1003 bytes left, 1003 / 8 * 8 gives 1000.
            const size_t n = size < f.size() - at - 8 ? size : f.size() - at - 8;
            return std::vector<uint8_t>(body, body + n / kFrameBytes * kFrameBytes);
        }
        // RIFF chunks start on even offsets, so an odd body is followed by one pad byte: size 5
        // moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Writes the 44 header bytes over the start of the file, then goes back to the end so that the
// next samples are appended and do not overwrite the data. The RIFF size is 36 plus the data, as
// it leaves out the first 8 bytes.
void WriteHeader(FILE* out, uint64_t dataBytes)
{
    uint8_t h[44] = {};
    std::memcpy(h, "RIFF", 4);
    LeBytes_Put32(h + 4, static_cast<uint32_t>(36 + dataBytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    LeBytes_Put32(h + 16, 16);
    LeBytes_Put16(h + 20, 1);
    LeBytes_Put16(h + 22, 2);
    LeBytes_Put32(h + 24, 48000);
    LeBytes_Put32(h + 28, 48000 * kFrameBytes);
    LeBytes_Put16(h + 32, kFrameBytes);
    LeBytes_Put16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    LeBytes_Put32(h + 40, static_cast<uint32_t>(dataBytes));
    std::fseek(out, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, out);
    std::fseek(out, 0, SEEK_END);
}

// Runs on its own thread until closing is set and nothing is pending. The lock is dropped during
// the file work, so a slow disk does not hold up the task in Flush.
void Writer()
{
    std::unique_lock<std::mutex> lk(s_P.mu);
    for (;;) {
        s_P.cv.wait(lk, [] { return !s_P.pending.empty() || s_P.closing; });
        std::vector<uint8_t> chunk;
        // Taking the whole buffer by swap keeps the locked part short and leaves pending empty for
        // the next Flush.
        chunk.swap(s_P.pending);
        const bool last = s_P.closing;
        lk.unlock();
        if (!chunk.empty()) {
            std::fwrite(chunk.data(), 1, chunk.size(), s_P.out);
            s_P.written += chunk.size();
            // The sizes are brought up to date after each chunk, so the file on disk is a playable
            // WAV even while recording goes on.
            WriteHeader(s_P.out, s_P.written);
            std::fflush(s_P.out);
        }
        lk.lock();
        // closing was read together with the swap. Looking at pending again catches data that
        // arrived while the file was being written.
        if (last && s_P.pending.empty())
            break;
    }
    FILE* f = s_P.out;
    // Cleared under the lock because Play tests it under the same lock.
    s_P.out = nullptr;
    lk.unlock();
    std::fclose(f);
}

// Hands what was recorded since the last call to the writer (the frame
// events run on the same token as this task).
void Flush(bool last = false)
{
    std::lock_guard<std::mutex> lk(s_P.mu);
    s_P.pending.insert(s_P.pending.end(), s_P.sink.begin(), s_P.sink.end());
    s_P.sink.clear();
    // Only the final call passes true. It must come after the last samples are in sink, since the
    // writer leaves once it has seen closing and an empty pending.
    s_P.closing = last;
    s_P.cv.notify_one();
}

// Builds the 8-byte USB setup packet with its 16-bit fields low byte first, and sends it with the
// data as payload. Value 0x0100, index 0x2800 and four data bytes give 00 01 00 28 04 00 after the
// first two bytes. Callers take a result of 0 as success.
int Class(uint8_t type, uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t> data)
{
    const uint8_t setup[8] = {type,
                              request,
                              static_cast<uint8_t>(value),
                              static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(index),
                              static_cast<uint8_t>(index >> 8),
                              static_cast<uint8_t>(data.size()),
                              static_cast<uint8_t>(data.size() >> 8)};
    uint32_t n = 0;
    return UsbHostSim_Control(setup, data.empty() ? nullptr : data.data(), &n);
}

void Task(void*)
{
    std::printf("[usb host] player: waiting for the instrument\n");
    UsbHostDevice d;
    bool up = UsbHostSim_BringUp(kTriesMs, &s_P.stop, &d) == 0;
    // Request 11 is the standard SET_INTERFACE: interfaces 1 and 2 go to alternate setting 1. The
    // last request carries the sample rate, 48000 = 0x0000BB80, low byte first. The first failure
    // skips the requests after it.
    if (up && (Class(0x01, 11, 1, 1, {}) != 0 || Class(0x01, 11, 1, 2, {}) != 0 ||
               Class(0x21, 1, 0x0100, 0x2800, {0x80, 0xBB, 0x00, 0x00}) != 0))
        up = false;
    if (!up) {
        std::printf("[usb host] player: no audio device\n");
        // The writer is already waiting at this point. Without this call it would never close the
        // file, and out would block the next Play.
        Flush(true);
        s_P.running = false;
        // A FreeRTOS task function must not return, so the task parks itself here and at the
        // normal end.
        vTaskSuspend(nullptr);
    }
    std::printf("[usb host] player: playing %s, recording %s\n", s_P.source.c_str(), s_P.record.c_str());
    UsbHostSim_AudioStart(kFrameBytes, 8, &s_P.samples, &s_P.sink);
    while (!s_P.stop) {
        UsbHostSim_Pause(100);
        if (s_P.volumePending) {
            // Cleared before the value is read, so a volume set while the request is under way
            // raises the flag again and is sent in the next round.
            s_P.volumePending = false;
            // The signed value goes out as its two's complement bits, low byte first: -256 becomes
            // 0xFF00, sent as 00 FF.
            const uint16_t v = static_cast<uint16_t>(s_P.volume);
            const int rc = Class(0x21, 1, 0x0200, 0x0A00, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
            std::printf("[usb host] player: volume %d: %s\n", s_P.volume, rc == 0 ? "set" : "refused");
        }
        Flush();
    }
    // Audio is stopped before the final Flush, because samples added to sink after it would not
    // reach the file.
    UsbHostSim_AudioStop();
    Flush(true);
    s_P.running = false;
    std::printf("[usb host] player: stopped\n");
    vTaskSuspend(nullptr);
}

}  // namespace

int UsbHostSim_Play(const char* source, const char* record, std::string* why)
{
    {
        std::lock_guard<std::mutex> lk(s_P.mu);
        // Both are needed: running ends with the task, while out stays set until the writer has
        // drained the last data.
        if (s_P.running || s_P.out) {
            *why = "already playing";
            return -1;
        }
    }
    s_P.samples = ReadWav(source);
    if (s_P.samples.empty()) {
        *why = std::string("not a 32-bit stereo 48 kHz WAV: ") + source;
        return -1;
    }
    s_P.out = std::fopen(record, "w+b");
    if (!s_P.out) {
        *why = std::string("cannot write ") + record;
        return -1;
    }
    // Puts a header with no data in place first, so the writer's samples start at byte 44.
    WriteHeader(s_P.out, 0);
    s_P.source = source;
    s_P.record = record;
    s_P.sink.clear();
    // 1 MiB holds about 2.7 seconds at 384000 bytes per second, far more than collects between two
    // flushes in the task's loop.
    s_P.sink.reserve(1 << 20);
    s_P.written = 0;
    s_P.stop = false;
    s_P.closing = false;
    s_P.pending.clear();
    std::thread(Writer).detach();
    // Set before the task exists, since the task clears it on its way out and a later store here
    // would undo that.
    s_P.running = true;
    xTaskCreate(Task, "UsbComputer", 4096, nullptr, 5, &s_P.task);
    return 0;
}

void UsbHostSim_PlayStop(void)
{
    // Only asks. The task sees the flag in bring-up or at its next round, then stops the audio and
    // has the file closed.
    s_P.stop = true;
}

// A result of 0 means the volume was queued. Whether the device took it is known only to the task,
// which prints it.
int UsbHostSim_PlayVolume(int16_t value)
{
    if (!s_P.running)
        return -1;
    // The value is stored before the flag, because the task reads it once it sees the flag.
    s_P.volume = value;
    s_P.volumePending = true;
    return 0;
}
