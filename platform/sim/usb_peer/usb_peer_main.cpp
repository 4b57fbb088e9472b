// usb_peer: the panel firmware's USB audio bridge on the simulated board. It
// lays out the USB audio window in the board's dev/mem, starts both rings and
// then, every 2 ms, writes a 96-frame block of USB playback into ring A and
// records ring B in 96-frame blocks. Ring A holds 256 frames of silence until
// fxcore is seen reading it; from then on the computer's stream follows the
// instrument's clock as USB audio's asynchronous feedback makes it do: a block
// goes in whenever ring A is below 256 frames, so a round woken late tops up
// what fxcore took meanwhile. While this computer keeps the peer from its
// rounds, the simulated card holds its clock (FX_SIM_HOLD) before ring A runs
// short. fxcore takes 64 frames a period, fewer only from a ring that ran dry:
// a read position that moved by other than whole periods (frames were lost)
// is logged as a ring A that ran dry, and so are counters out of step.
//   usb_peer [--input FILE.wav] [--output DIR]
// --input: what the computer plays (48 kHz, 16/24/32-bit PCM; silence after
// its end; none: silence). --output: where usb_rec.wav (what the instrument
// records to the computer, stereo 32-bit) is written.
// Commands on standard input, one per line:
//   reinit      the panel firmware starts again: window laid out anew, rings restarted
//   gen N       generation := N
//   clear BIT   streamFlags bit BIT (0 ring A, 1 ring B) cleared
//   flags V     streamFlags := V
// Ends on SIGTERM or SIGINT.
#include "platform/codec/sim_wav.h"
#include "platform/sim/usb_peer/usb_peer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t s_Quit = 0;
bool s_Restarted = false;  // the window was laid out again

void OnQuit(int)
{
    s_Quit = 1;
}

uint64_t NowNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void SleepUntil(uint64_t ns)
{
    struct timespec ts = {static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR && !s_Quit) {
    }
}

// Both rings stopped, emptied, prefilled and started, as the bridge task does.
void StartStreams(UsbPeer* peer)
{
    UsbPeer_SetFlags(peer, 0);
    usleep(3000);
    UsbPeer_ResetRings(peer);
    UsbPeer_Prefill(peer);
    UsbPeer_SetFlags(peer, kUsbAudioFlagRingA | kUsbAudioFlagRingB);
}

struct Commands {
    char line[256];
    size_t used = 0;
    bool open = true;
};

void RunCommand(UsbPeer* peer, const char* cmd)
{
    unsigned long v = 0;
    if (std::strcmp(cmd, "reinit") == 0) {
        UsbPeer_Init(peer);
        StartStreams(peer);
        s_Restarted = true;
    } else if (std::sscanf(cmd, "gen %lu", &v) == 1) {
        UsbPeer_SetGeneration(peer, static_cast<uint32_t>(v));
        s_Restarted = true;  // fxcore drops what ring A holds: synced again
    } else if (std::sscanf(cmd, "clear %lu", &v) == 1 && v < 32) {
        UsbPeer_SetFlags(peer, UsbAudioShm_Load(&peer->shm->streamFlags) & ~(1u << v));
    } else if (std::sscanf(cmd, "flags %lu", &v) == 1) {
        UsbPeer_SetFlags(peer, static_cast<uint32_t>(v));
    } else {
        std::printf("[usb_peer] unknown command: %s\n", cmd);
        return;
    }
    std::printf("[usb_peer] done: %s (gen=%u flags=%u)\n", cmd, UsbAudioShm_Load(&peer->shm->generation),
                UsbAudioShm_Load(&peer->shm->streamFlags));
}

void PollCommands(UsbPeer* peer, Commands* c)
{
    while (c->open) {
        char ch;
        const ssize_t r = read(0, &ch, 1);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
            c->open = false;
            break;
        }
        if (r < 0)
            break;
        if (ch == '\n') {
            c->line[c->used] = '\0';
            if (c->used > 0)
                RunCommand(peer, c->line);
            c->used = 0;
        } else if (c->used + 1 < sizeof c->line) {
            c->line[c->used++] = ch;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const char* input = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc) {
            input = argv[++i];
        } else if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else {
            std::fprintf(stderr, "usage: usb_peer [--input FILE.wav] [--output DIR]\n");
            return 2;
        }
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::signal(SIGTERM, OnQuit);
    std::signal(SIGINT, OnQuit);
    std::signal(SIGPIPE, SIG_IGN);

    SimWavIn wav;
    bool haveInput = false;
    if (input) {
        char why[200];
        if (SimWav_Open(&wav, input, why, sizeof why) != 0) {
            std::fprintf(stderr, "usb_peer: %s: %s\n", input, why);
            return 2;
        }
        haveInput = true;
    }
    SimWavOut rec;
    if (output) {
        char path[4096];
        std::snprintf(path, sizeof path, "%s/usb_rec.wav", output);
        if (SimWav_Create(&rec, path) != 0) {
            std::fprintf(stderr, "usb_peer: cannot write %s: %s\n", path, std::strerror(errno));
            return 2;
        }
    }
    UsbPeer peer;
    if (UsbPeer_Map(&peer) != 0) {
        std::fprintf(stderr, "usb_peer: cannot map the board's /dev/mem: %s\n", std::strerror(errno));
        return 1;
    }
    UsbPeer_Init(&peer);
    StartStreams(&peer);
    std::printf("[usb_peer] ready (gen=%u)\n", UsbAudioShm_Load(&peer.shm->generation));

    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    Commands commands;
    int32_t block[2 * kUsbPeerBlock];
    int32_t recBlock[2 * kUsbPeerBlock];
    bool running = false;  // fxcore has been seen reading ring A
    uint32_t lastRead = UsbAudioShm_Load(&peer.shm->ringA.read);
    uint64_t next = NowNs();
    while (!s_Quit) {
        PollCommands(&peer, &commands);
        if (s_Restarted || !(UsbAudioShm_Load(&peer.shm->streamFlags) & kUsbAudioFlagRingA)) {
            s_Restarted = false;
            running = false;
            lastRead = UsbAudioShm_Load(&peer.shm->ringA.read);
        }
        const uint32_t read = UsbAudioShm_Load(&peer.shm->ringA.read);
        if (!running) {
            // Syncing: ring A holds silence until fxcore reads it; then
            // playback starts from a fill of 256 frames.
            if (read != lastRead) {
                running = true;
                UsbPeer_Prefill(&peer);
                std::printf("[usb_peer] fxcore reads ring A\n");
            }
            lastRead = read;
        } else {
            uint32_t fill = UsbPeer_FillA(&peer);
            const bool shortRead = fill == 0 && (read - lastRead) % kUsbPeerReadBlock != 0;
            lastRead = read;
            if (shortRead || fill > kUsbAudioRingFrames) {
                std::printf("[usb_peer] ring A ran dry (write %u, read %u)\n", UsbAudioShm_Load(&peer.shm->ringA.write),
                            read);
                UsbPeer_Prefill(&peer);
            } else {
                // The computer follows the instrument's clock (asynchronous
                // feedback): blocks go in while ring A is below 256 frames.
                for (int n = 0; n < 3 && fill < kUsbPeerTarget; ++n) {
                    const std::size_t got = haveInput ? SimWav_ReadStereo(&wav, block, kUsbPeerBlock) : 0;
                    std::memset(block + 2 * got, 0, sizeof(int32_t) * 2 * (kUsbPeerBlock - got));
                    if (UsbPeer_WritePlay(&peer, block, kUsbPeerBlock) == 0) {
                        std::printf("[usb_peer] ring A full: block dropped\n");
                        break;
                    }
                    fill = UsbPeer_FillA(&peer);
                }
            }
        }
        while (UsbPeer_ReadRec(&peer, recBlock, kUsbPeerBlock) == kUsbPeerBlock)
            if (rec.fd >= 0 && SimWav_Append(&rec, recBlock, kUsbPeerBlock) != 0)
                SimWav_Finish(&rec);
        // Rounds missed while this computer kept the peer off are not made
        // up in a burst: the fill says what is due.
        next = std::max<uint64_t>(next + 2000000ull, NowNs());
        SleepUntil(next);
    }
    SimWav_Finish(&rec);
    std::printf("[usb_peer] stopped\n");
    return 0;
}
