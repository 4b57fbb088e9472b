// The simulated codec card: an ALSA external PCM plugin (type "r382sim") that
// behaves like the instrument's sound cards on this computer.
//
// Card 1 is the codec card: device 0 captures the guitar jack, device 2 the
// return input (silent), devices 1 and 3 play outputs 1 and 2. Card 0 device 0
// is the Bluetooth capture stream: what the phone streams. Every stream runs at
// 48000 Hz, two channels, S32_LE, interleaved. The streams of a card run on one
// clock; card 1's advances 64 frames at a time in real time, card 0's a whole
// period at a time (as its DMA does), at its own rate. A stream started while
// the card's clock stands still (the first of a group) restarts that clock, so
// streams started together stay aligned frame for frame.
//
// Environment (read when a card's first stream is opened):
//   FX_SIM_INPUT   WAV file the guitar jack hears (48000 Hz, 16/24/32-bit PCM,
//                  mono or stereo, mixed to mono); unset: a short built-in test
//                  signal; empty: silence. The jack feeds capture 0 as the
//                  analogue front end does: the same signal twice, the left
//                  channel 23.66 dB hotter than the right and clipped at full scale.
//   FX_SIM_OUTPUT  folder for out1.wav and out2.wav (both outputs, stereo,
//                  48000 Hz, 32-bit PCM); unset: the outputs are not recorded.
//   FX_SIM_XRUN    forced faults, "overrun@FRAME,underrun@FRAME,...", FRAME
//                  counted on the card's clock from its first start: an
//                  overrun of capture 0 or an underrun of playback 0.
//   FX_SIM_BT_INPUT  WAV file that card 0 plays (48000 Hz, 16/24/32-bit PCM;
//                  a mono file feeds both channels), silence after its end;
//                  unset or empty: silence.
//   FX_SIM_BT_DRIFT  card 0's clock error in ppm (positive: fast), e.g. "30000".
//   FX_SIM_BT_XRUN   forced overruns of card 0, "overrun@FRAME,...".
//   FX_SIM_AMP     "GAIN,DELAY": a fake amplifier between output 2 (the send)
//                  and the return input: the return hears tanh(GAIN * x) of
//                  the send's left channel x, DELAY frames later, in the form
//                  the return's front end gives it (as capture 0: the left
//                  channel 23.66 dB hotter and clipped). Unset: the return is silent.
//   FX_SIM_HOLD    the longest time in ms that a card's clock waits for a late
//                  application, file thread or USB peer (default 500); 0:
//                  strict, as the real card: lateness is an overrun or underrun
//                  at once.
// This computer may keep the audio thread off its processor for tens of ms,
// which the real instrument never does. A card's clock therefore holds, up to
// FX_SIM_HOLD, before a tick that would leave a capture stream more than two
// periods unread, a playback stream short of a tick, the file thread
// without the jack's signal or room for the recording, or the USB peer (the
// panel's side of the board's USB audio window, another process) with ring A
// short of what the application takes until the next tick and three ticks
// more (its block in hand and two, so the peer never finds ring A at its low
// mark; counted once the peer has fed it since its flag came on: a starting
// peer lays a prefill and waits to see it taken), or ring B without room for it: the application sees time
// stand still and the recording stays whole. A ring A that the peer finds
// empty therefore means frames were lost. Every hold is counted; beyond the
// bound the tick goes on and breaks the stream. Card 0 holds for its reader
// and its file thread alike. The two cards are one board: while one holds,
// the other's clock (unless strict) waits with it, uncounted, so what passes
// from one to the other (the phone's feed) neither runs dry nor over.
// An overrun or underrun of any stream of a card is reported at the next wait
// (or pointer query) of the card's capture device 0; preparing the streams
// again clears it. Each one is logged on standard error. So is every other
// period the card could not keep, though the application sees no error:
// frames the application stepped over (a forward past frames it never read or
// wrote) and ticks whose jack signal or recording the file thread was too late
// for. All take one form, "[r382sim] hw:C,D: WHAT at frame N", with
// " (forced)" after the ones FX_SIM_XRUN asked for; after 20 reports of a
// card the rest are counted in one line at its close. A clock woken so late
// that the card loses time (its streams stay whole, but fewer frames pass than
// the wall clock says) is logged apart: "[r382sim] hw:C: clock woken ... time
// lost", and so is a hold: "[r382sim] hw:C: clock held ... time lost"; each
// of them 20 times, then counted. When its last stream closes, or at the
// process's exit (exit or quick_exit) while streams are open, a card prints
// its totals: "[r382sim] hw:C: N frames: clock held K times, T ms in all
// (longest L ms); woken late W times, X ms lost; M periods missed". The WAV
// files are read and written on a thread of their own ("r382sim files"), at
// ordinary scheduling whatever the opener's; the calls that the audio thread
// makes only copy memory.
#include "platform/codec/sim_wav.h"

#include "common/formats/usb_audio_shm.h"
#include "platform/shm_window/phys_map.h"

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kTick = 64;
constexpr uint32_t kMaxTick = 4096;  // largest period a card's clock steps by
constexpr int kCards = 2;
constexpr int kDevices = 4;
constexpr uint64_t kDefaultHoldMs = 500;
constexpr long kHoldPollNs = 200000;  // how often a held clock looks again
// The left channel of the guitar jack: the weight with which the input
// conditioning takes it back (0x08660E8B in Q31) is its reciprocal.
constexpr double kHotGain = 2147483648.0 / 140906123.0;

int32_t ToS32(double v)
{
    const double s = std::nearbyint(v * 2147483648.0);
    if (s >= 2147483647.0)
        return INT32_MAX;
    if (s <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(s);
}

uint64_t NowNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Nanoseconds from a clock start to tick k, for ticks of `tick` frames on a
// clock that runs ppm parts per million fast.
uint64_t TickNs(uint64_t k, uint32_t tick, double ppm)
{
    return static_cast<uint64_t>(static_cast<double>(k * tick) * 1e9 / (kRate * (1.0 + ppm * 1e-6)));
}

// Single-producer, single-consumer FIFO of interleaved stereo S32 frames.
class FrameFifo {
public:
    explicit FrameFifo(uint32_t frames) : cap_(frames), buf_(new int32_t[2 * static_cast<size_t>(frames)]()) {}
    uint32_t Fill() const { return wr_.load(std::memory_order_acquire) - rd_.load(std::memory_order_acquire); }
    uint32_t Room() const { return cap_ - Fill(); }
    void Reset()
    {
        rd_.store(0);
        wr_.store(0);
    }
    uint32_t Push(const int32_t* frames, uint32_t n)
    {
        const uint32_t wr = wr_.load(std::memory_order_relaxed);
        n = std::min(n, cap_ - (wr - rd_.load(std::memory_order_acquire)));
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t slot = (wr + i) % cap_;
            buf_[2 * slot] = frames[2 * i];
            buf_[2 * slot + 1] = frames[2 * i + 1];
        }
        wr_.store(wr + n, std::memory_order_release);
        return n;
    }
    uint32_t Pop(int32_t* frames, uint32_t n)
    {
        const uint32_t rd = rd_.load(std::memory_order_relaxed);
        n = std::min(n, wr_.load(std::memory_order_acquire) - rd);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t slot = (rd + i) % cap_;
            frames[2 * i] = buf_[2 * slot];
            frames[2 * i + 1] = buf_[2 * slot + 1];
        }
        rd_.store(rd + n, std::memory_order_release);
        return n;
    }

private:
    const uint32_t cap_;
    int32_t* const buf_;  // lives as long as the process
    std::atomic<uint32_t> rd_{0};
    std::atomic<uint32_t> wr_{0};
};

// --- files ------------------------------------------------------------------------

// The jack's signal and the two recorded outputs of card 1, or the phone's
// stream of card 0, served by the file thread.
struct Files {
    bool phone = false;  // card 0: a stereo source from FX_SIM_BT_INPUT, nothing recorded
    pthread_t thread{};
    bool threadRunning = false;
    std::atomic<bool> quit{false};
    std::atomic<bool> primed{false};
    FrameFifo source{kRate};
    FrameFifo rec[2] = {FrameFifo{2 * kRate}, FrameFifo{2 * kRate}};
    // What the jack hears.
    enum { kSilence, kWav, kBuiltIn } input = kSilence;
    SimWavIn wav;
    uint64_t builtInFrame = 0;
    bool inputDone = false;
    SimWavOut out[2];
};

// The built-in test signal: six plucked strings one after the other, then all
// six together, about 6 s, then silence.
double BuiltInSample(uint64_t n)
{
    static const double kNotes[6] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
    const double t = static_cast<double>(n) / kRate;
    double v = 0.0;
    for (int s = 0; s < 6; ++s) {
        for (int chord = 0; chord < 2; ++chord) {
            const double dt = t - (chord ? 3.0 : 0.5 * s);
            if (dt < 0.0 || dt > 3.0)
                continue;
            const double env = std::exp(-dt / 0.6) * std::min(1.0, dt * 2000.0) * (chord ? 0.35 : 1.0);
            for (int h = 1; h <= 6; ++h)
                v += env / h * std::sin(2.0 * M_PI * kNotes[s] * h * dt);
        }
    }
    return v * 0.02;
}

void FillSource(Files* f)
{
    double mono[1024];
    int32_t frames[2 * 1024];
    while (f->phone && f->source.Room() >= 1024) {
        std::size_t n = 0;
        if (f->input == Files::kWav && !f->inputDone) {
            n = SimWav_ReadStereo(&f->wav, frames, 1024);
            if (n < 1024)
                f->inputDone = true;
        }
        std::fill(frames + 2 * n, frames + 2 * 1024, 0);
        f->source.Push(frames, 1024);
    }
    while (!f->phone && f->source.Room() >= 1024) {
        std::size_t n = 1024;
        if (f->input == Files::kWav && !f->inputDone) {
            n = SimWav_ReadMono(&f->wav, mono, 1024);
            if (n < 1024) {
                f->inputDone = true;
                std::fill(mono + n, mono + 1024, 0.0);
            }
            n = 1024;
        } else if (f->input == Files::kBuiltIn && f->builtInFrame < 7 * kRate) {
            for (std::size_t i = 0; i < n; ++i)
                mono[i] = BuiltInSample(f->builtInFrame + i);
            f->builtInFrame += n;
        } else {
            std::fill(mono, mono + 1024, 0.0);
        }
        for (std::size_t i = 0; i < n; ++i) {
            frames[2 * i] = ToS32(std::clamp(mono[i] * kHotGain, -1.0, 1.0));
            frames[2 * i + 1] = ToS32(mono[i]);
        }
        f->source.Push(frames, static_cast<uint32_t>(n));
    }
}

void DrainRecorders(Files* f)
{
    int32_t frames[2 * 4096];
    for (int i = 0; i < 2; ++i) {
        for (;;) {
            const uint32_t n = f->rec[i].Pop(frames, 4096);
            if (n == 0)
                break;
            if (f->out[i].fd >= 0 && SimWav_Append(&f->out[i], frames, n) != 0) {
                std::fprintf(stderr, "[r382sim] writing out%d.wav failed: %s\n", i + 1, std::strerror(errno));
                SimWav_Finish(&f->out[i]);
            }
        }
    }
}

void* FilesThread(void* arg)
{
    Files* f = static_cast<Files*>(arg);
    while (!f->quit.load()) {
        FillSource(f);
        f->primed.store(true);
        DrainRecorders(f);
        struct timespec ts = {0, 5000000};
        nanosleep(&ts, nullptr);
    }
    DrainRecorders(f);
    for (auto& o : f->out)
        SimWav_Finish(&o);
    SimWav_Close(&f->wav);
    return nullptr;
}

void FilesStart(Files* f)
{
    f->quit.store(false);
    f->primed.store(false);
    f->source.Reset();
    f->rec[0].Reset();
    f->rec[1].Reset();
    f->builtInFrame = 0;
    f->inputDone = false;
    const char* input = std::getenv(f->phone ? "FX_SIM_BT_INPUT" : "FX_SIM_INPUT");
    if (!input) {
        f->input = f->phone ? Files::kSilence : Files::kBuiltIn;
    } else if (!*input) {
        f->input = Files::kSilence;
    } else {
        char why[200];
        if (SimWav_Open(&f->wav, input, why, sizeof why) == 0) {
            f->input = Files::kWav;
        } else {
            std::fprintf(stderr, "[r382sim] %s: %s; the input plays silence\n", input, why);
            f->input = Files::kSilence;
        }
    }
    const char* output = f->phone ? nullptr : std::getenv("FX_SIM_OUTPUT");
    for (int i = 0; i < 2; ++i) {
        f->out[i] = SimWavOut{};
        if (!output || !*output)
            continue;
        char path[4096];
        std::snprintf(path, sizeof path, "%s/out%d.wav", output, i + 1);
        if (SimWav_Create(&f->out[i], path) != 0)
            std::fprintf(stderr, "[r382sim] cannot write %s: %s\n", path, std::strerror(errno));
    }
    // Files are no real-time work: ordinary scheduling, whatever the opener runs at.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
    struct sched_param sp = {};
    pthread_attr_setschedparam(&attr, &sp);
    f->threadRunning = pthread_create(&f->thread, &attr, FilesThread, f) == 0;
    pthread_attr_destroy(&attr);
    if (f->threadRunning)
        pthread_setname_np(f->thread, "r382sim files");
    if (!f->threadRunning)
        f->primed.store(true);
}

void FilesStop(Files* f)
{
    if (!f->threadRunning)
        return;
    f->quit.store(true);
    pthread_join(f->thread, nullptr);
    f->threadRunning = false;
}

// --- cards and streams ----------------------------------------------------------------

struct Card;

struct Stream {
    snd_pcm_ioplug_t io{};
    Card* card = nullptr;
    int device = 0;
    bool capture = false;
    int efd = -1;
    int32_t* ring = nullptr;
    uint32_t bufFrames = 0;
    uint32_t period = kTick;
    uint32_t availMin = kTick;
    // Frames since the last prepare: the clock's position and the application's.
    std::atomic<uint64_t> hw{0};
    std::atomic<uint64_t> appl{0};
    std::atomic<bool> running{false};
    std::atomic<bool> xrun{false};
    // Frames the application moved over without a transfer, not yet reported.
    std::atomic<uint64_t> skipped{0};

    bool Reporter() const { return capture && device == 0; }
    uint64_t ApplNow() const
    {
        // The application pointer also moves without a transfer (forward).
        const uint64_t seen = __atomic_load_n(&io.appl_ptr, __ATOMIC_RELAXED);
        return std::max<uint64_t>(appl.load(std::memory_order_acquire), seen);
    }
};

struct Forced {
    uint64_t frame;
    bool overrun;
};

struct Card {
    int number = 0;
    std::mutex lock;
    std::condition_variable wake;
    Stream* streams[kDevices] = {};
    int openCount = 0;
    int runningCount = 0;
    pthread_t clock{};
    bool clockRunning = false;
    bool quit = false;
    bool restart = false;
    uint64_t frames = 0;  // the clock's frames since the card's first start
    std::atomic<bool> xrunPending{false};
    Forced forced[16] = {};
    int forcedCount = 0;
    int forcedNext = 0;
    Files* files = nullptr;
    int reports = 0;  // missed periods logged (the 20 first) or counted
    int lateTicks = 0;  // ticks of the clock woken late, logged (the 20 first) or counted
    uint64_t lostNs = 0;  // the time those late wakes lost
    // Holds for a late application: the bound (0: strict), their
    // count and time; spent: the last one reached the bound and the card
    // waits no more until nobody is behind.
    uint64_t holdLimitNs = 0;
    int holds = 0;
    uint64_t heldNs = 0, longestHoldNs = 0;
    bool holdSpent = false;
    // The board's USB audio window (card 1, when the board has one); ignored
    // after a hold for the USB peer reached the bound, until it caught up.
    UsbAudioShm* usb = nullptr;
    bool usbIgnored = false;
    // Ring A since its flag came on: the write counter then, and whether the
    // peer has written since (before, it has only laid its prefill and waits
    // to see it taken: no hold for ring A).
    bool usbAOn = false, usbAFed = false;
    uint32_t usbAOnWrite = 0;
    bool stopped = false;  // clock and files stopped, totals printed
    pid_t owner = 0;       // the process that opened the card (its threads are its own)
    // The fake amplifier of card 1: a delay line of send samples.
    bool amp = false;
    double ampGain = 1.0;
    uint32_t ampDelay = 0;
    double* ampRing = nullptr;  // ampDelay + kMaxTick samples
    uint64_t ampWr = 0, ampRd = 0;
    bool ampFed = false;
    uint32_t tick = kTick;  // frames per step of the clock: card 0 steps by its period
    double ppm = 0.0;       // card 0's clock error
    int32_t scratch[2 * kMaxTick] = {};
};

std::mutex s_CardsLock;
Card* s_Cards[kCards];
bool s_AtExit = false;
// The board's time, which the cards share: the wall clock less what holds and
// late wakes of any card lost. The cards holding their clock now.
std::atomic<uint64_t> s_BoardBehindNs{0};
std::atomic<int> s_Holding{0};

void Signal(Stream* s)
{
    const uint64_t one = 1;
    ssize_t r = write(s->efd, &one, sizeof one);
    (void)r;
}

void MarkXrun(Card* c, Stream* s, bool forced = false)
{
    if (s->xrun.exchange(true))
        return;
    c->xrunPending.store(true);
    std::fprintf(stderr, "[r382sim] hw:%d,%d: %s at frame %llu%s\n", c->number, s->device,
                 s->capture ? "overrun" : "underrun", static_cast<unsigned long long>(c->frames),
                 forced ? " (forced)" : "");
}

// A period the card could not keep without the application seeing an error. Card lock held.
void ReportMissed(Card* c, const Stream* s, const char* what, unsigned long long n)
{
    if (++c->reports > 20)
        return;
    std::fprintf(stderr, "[r382sim] hw:%d,%d: ", c->number, s->device);
    std::fprintf(stderr, what, n);
    std::fprintf(stderr, " at frame %llu\n", static_cast<unsigned long long>(c->frames));
}

// The fake amplifier's input: the send's left channel (null: silence).
void AmpFeed(Card* c, const int32_t* frames, uint32_t n)
{
    const uint64_t size = c->ampDelay + kMaxTick;
    for (uint32_t i = 0; i < n; ++i)
        c->ampRing[(c->ampWr + i) % size] = frames ? frames[2 * i] / 2147483648.0 : 0.0;
    c->ampWr += n;
    c->ampFed = true;
}

// The return: the amplifier's output DELAY frames after its input.
void AmpReturn(Card* c, int32_t* frames, uint32_t n)
{
    const uint64_t size = c->ampDelay + kMaxTick;
    // The return may have stood still while the send ran: keep the line DELAY long.
    if (c->ampWr - c->ampRd > c->ampDelay + n)
        c->ampRd = c->ampWr - c->ampDelay - n;
    for (uint32_t i = 0; i < n; ++i) {
        double x = 0.0;
        if (c->ampRd < c->ampWr)
            x = c->ampRing[c->ampRd++ % size];
        const double y = std::tanh(c->ampGain * x);
        frames[2 * i] = ToS32(std::clamp(y * kHotGain, -1.0, 1.0));
        frames[2 * i + 1] = ToS32(y);
    }
}

void AmpSetUp(Card* c)
{
    c->amp = false;
    const char* spec = c->number == 1 ? std::getenv("FX_SIM_AMP") : nullptr;
    double gain = 0.0;
    unsigned long delay = 0;
    if (!spec || std::sscanf(spec, "%lf,%lu", &gain, &delay) != 2 || !(gain > 0.0 && gain < 1000.0) ||
        delay > 10 * kRate) {
        if (spec && *spec)
            std::fprintf(stderr, "[r382sim] FX_SIM_AMP=%s: want GAIN,DELAY; the return stays silent\n", spec);
        return;
    }
    delete[] c->ampRing;
    c->ampRing = new double[delay + kMaxTick]();
    c->amp = true;
    c->ampGain = gain;
    c->ampDelay = static_cast<uint32_t>(delay);
    // DELAY frames of silence are in the line before the first send sample.
    c->ampRd = 0;
    c->ampWr = delay;
}

// One tick of the card's clock: every running stream moves the card's tick of frames. Card lock held.
void Tick(Card* c)
{
    int32_t* frames = c->scratch;
    const uint32_t tick = c->tick;
    const std::size_t tickBytes = sizeof(int32_t) * 2 * tick;
    while (c->forcedNext < c->forcedCount && c->forced[c->forcedNext].frame <= c->frames) {
        const Forced& f = c->forced[c->forcedNext++];
        Stream* s = c->streams[f.overrun ? 0 : 1];
        if (s && s->running.load())
            MarkXrun(c, s, true);
    }
    // Playback first, so the fake amplifier hears this tick's send before the return is captured.
    c->ampFed = false;
    for (int pass = 0; pass < 2; ++pass)
    for (Stream* s : c->streams) {
        if (!s || !s->running.load(std::memory_order_relaxed) || s->capture != (pass == 1))
            continue;
        if (pass == 1 && c->amp && !c->ampFed)
            AmpFeed(c, nullptr, tick);
        const uint64_t hw = s->hw.load(std::memory_order_relaxed);
        const uint64_t appl = s->ApplNow();
        if (const uint64_t skipped = s->skipped.exchange(0))
            ReportMissed(c, s, "%llu frames skipped by the application", skipped);
        if (s->capture) {
            std::memset(frames, 0, tickBytes);
            // The file thread keeps the source full (silence after the input's end).
            if (c->files && s->device == 0 && c->files->source.Pop(frames, tick) < tick)
                ReportMissed(c, s, "jack signal %llu frames short (the file thread was late)", tick);
            if (c->amp && s->device == 2)
                AmpReturn(c, frames, tick);
            if (hw + tick - std::min(appl, hw) > s->bufFrames)
                MarkXrun(c, s);
            if (!s->xrun.load()) {
                for (uint32_t i = 0; i < tick; ++i) {
                    const uint64_t slot = (hw + i) % s->bufFrames;
                    s->ring[2 * slot] = frames[2 * i];
                    s->ring[2 * slot + 1] = frames[2 * i + 1];
                }
            }
        } else {
            std::memset(frames, 0, tickBytes);
            if (!s->xrun.load()) {
                const uint64_t ready = appl > hw ? appl - hw : 0;
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(ready, tick));
                for (uint32_t i = 0; i < n; ++i) {
                    const uint64_t slot = (hw + i) % s->bufFrames;
                    frames[2 * i] = s->ring[2 * slot];
                    frames[2 * i + 1] = s->ring[2 * slot + 1];
                }
                if (n < tick)
                    MarkXrun(c, s);
            }
            if (c->files && (s->device == 1 || s->device == 3) &&
                c->files->rec[s->device == 1 ? 0 : 1].Push(frames, tick) < tick)
                ReportMissed(c, s, "recording lost up to %llu frames (the file thread was late)", tick);
            if (c->amp && s->device == 3)
                AmpFeed(c, frames, tick);
        }
        s->hw.store(hw + tick, std::memory_order_release);
    }
    c->frames += tick;
    for (Stream* s : c->streams)
        if (s && (s->running.load(std::memory_order_relaxed) || (s->Reporter() && c->xrunPending.load())))
            Signal(s);
}

constexpr const char* kUsbPeer = "USB peer";

// Notes whether the USB peer has written ring A since its flag came on.
// Card lock held.
void TrackUsbFeed(Card* c)
{
    const UsbAudioShm* w = c->usb;
    const bool on = w && UsbAudioShm_Load(&w->magic) == kUsbAudioShmMagic &&
                    (UsbAudioShm_Load(&w->streamFlags) & kUsbAudioFlagRingA);
    if (!on) {
        c->usbAOn = false;
        return;
    }
    const uint32_t write = UsbAudioShm_Load(&w->ringA.write);
    if (!c->usbAOn) {
        c->usbAOn = true;
        c->usbAFed = false;
        c->usbAOnWrite = write;
    } else if (write != c->usbAOnWrite) {
        c->usbAFed = true;
    }
}

// The USB peer behind: ring A holds less than what the application takes
// until the next tick (the capture frames it has not read yet and the tick)
// and three ticks more (the block whose capture it has read takes from ring A
// only at its end), or ring B has no room for that. Rings not in use or
// out of step do not count, nor ring A before the peer has fed it (a peer
// that starts waits to see its prefill taken). Card lock held.
bool UsbBehind(const Card* c)
{
    const UsbAudioShm* w = c->usb;
    if (!w || UsbAudioShm_Load(&w->magic) != kUsbAudioShmMagic)
        return false;
    uint64_t need = c->tick;
    if (const Stream* s = c->streams[0]; s && s->capture && s->running.load(std::memory_order_relaxed)) {
        const uint64_t hw = s->hw.load(std::memory_order_relaxed);
        need += hw - std::min(s->ApplNow(), hw);
    }
    const uint32_t flags = UsbAudioShm_Load(&w->streamFlags);
    if ((flags & kUsbAudioFlagRingA) && c->usbAFed) {
        const uint32_t fill = UsbAudioShm_Load(&w->ringA.write) - UsbAudioShm_Load(&w->ringA.read);
        if (fill <= kUsbAudioRingFrames && fill < need + 3 * c->tick)
            return true;
    }
    if (flags & kUsbAudioFlagRingB) {
        const uint32_t fill = UsbAudioShm_Load(&w->ringB.write) - UsbAudioShm_Load(&w->ringB.read);
        if (fill <= kUsbAudioRingFrames && kUsbAudioRingFrames - fill < need)
            return true;
    }
    return false;
}

// Who would lose frames at the card's next tick: the application (a
// capture stream more than two periods unread, a playback stream short of a
// tick), the file thread (no jack signal ready, no room for the
// recording) or the USB peer; null when nobody. Streams in an xrun are past
// saving. Card lock held.
const char* Behind(const Card* c)
{
    const uint32_t tick = c->tick;
    for (const Stream* s : c->streams) {
        if (!s || !s->running.load(std::memory_order_relaxed) || s->xrun.load())
            continue;
        const uint64_t hw = s->hw.load(std::memory_order_relaxed);
        const uint64_t appl = s->ApplNow();
        if (s->capture) {
            const uint64_t unread = hw - std::min(appl, hw);
            if (unread + tick > std::min<uint64_t>(s->bufFrames, 2ull * s->period))
                return "application";
            if (c->files && s->device == 0 && c->files->source.Fill() < tick)
                return "file thread";
        } else {
            if ((appl > hw ? appl - hw : 0) < tick)
                return "application";
            if (c->files && (s->device == 1 || s->device == 3) && c->files->rec[s->device == 1 ? 0 : 1].Room() < tick)
                return "file thread";
        }
    }
    if (!c->usbIgnored && UsbBehind(c))
        return kUsbPeer;
    return nullptr;
}

void LogHold(Card* c, uint64_t ns, const char* who, bool spent)
{
    ++c->holds;
    c->heldNs += ns;
    c->longestHoldNs = std::max(c->longestHoldNs, ns);
    if (c->holds <= 20)
        std::fprintf(stderr, "[r382sim] hw:%d: clock held %.3f ms%s for a late %s (frame %llu), time lost\n", c->number,
                     ns / 1e6, spent ? ", its bound," : "", who, static_cast<unsigned long long>(c->frames));
}

// Holds the clock while somebody is behind, up to the card's bound. 1 after a
// hold, 0 without one, -1 when the card stopped or restarted meanwhile (no
// tick is due then). Card lock held.
int HoldForLate(Card* c, std::unique_lock<std::mutex>& g)
{
    TrackUsbFeed(c);
    if (c->usbIgnored && !UsbBehind(c))
        c->usbIgnored = false;
    const char* who = c->holdLimitNs ? Behind(c) : nullptr;
    if (!who) {
        c->holdSpent = false;
        return 0;
    }
    if (c->holdSpent)
        return 0;
    const uint64_t from = NowNs();
    uint64_t now = from;
    const char* late = who;
    struct Holding {
        uint64_t from;
        explicit Holding(uint64_t f) : from(f) { s_Holding.fetch_add(1); }
        ~Holding()
        {
            s_BoardBehindNs.fetch_add(NowNs() - from);
            s_Holding.fetch_sub(1);
        }
    } holding(from);
    while (who && now - from < c->holdLimitNs) {
        g.unlock();
        struct timespec ts = {0, kHoldPollNs};
        nanosleep(&ts, nullptr);
        g.lock();
        now = NowNs();
        if (c->quit || c->restart || c->runningCount == 0) {
            LogHold(c, now - from, late, false);
            return -1;
        }
        TrackUsbFeed(c);
        who = Behind(c);
    }
    // A peer that stays behind (it ended, say) is not waited for again, the
    // others still are.
    if (who == kUsbPeer)
        c->usbIgnored = true;
    else
        c->holdSpent = who != nullptr;
    LogHold(c, now - from, late, who != nullptr);
    return 1;
}

// Waits while another card holds (this one is not holding then). 1 after a
// wait, 0 without one, -1 when the card stopped or restarted meanwhile. Card
// lock held.
int WaitWithOthers(Card* c, std::unique_lock<std::mutex>& g)
{
    if (!c->holdLimitNs || s_Holding.load() == 0)
        return 0;
    while (s_Holding.load() > 0) {
        g.unlock();
        struct timespec ts = {0, kHoldPollNs};
        nanosleep(&ts, nullptr);
        g.lock();
        if (c->quit || c->restart || c->runningCount == 0)
            return -1;
    }
    return 1;
}

void* ClockThread(void* arg)
{
    Card* c = static_cast<Card*>(arg);
    // The card's clock is the hardware's: above the thread that opened the
    // card (whose scheduling it inherits) when that one runs at real-time
    // priority, as the engine's audio thread does; else as it. The card
    // raises no priority of its own.
    int policy = SCHED_OTHER;
    struct sched_param sp = {};
    if (pthread_getschedparam(pthread_self(), &policy, &sp) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR)) {
        sp.sched_priority = std::min(sp.sched_priority + 5, sched_get_priority_max(SCHED_FIFO));
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
    }

    std::unique_lock<std::mutex> g(c->lock);
    uint64_t t0 = 0, k = 0;
    while (!c->quit) {
        if (c->runningCount == 0) {
            c->wake.wait(g);
            continue;
        }
        if (c->restart) {
            c->restart = false;
            // The jack's signal is read ahead before the first tick.
            for (int i = 0; i < 1000 && c->files && !c->files->primed.load(); ++i) {
                g.unlock();
                usleep(1000);
                g.lock();
            }
            t0 = NowNs() - s_BoardBehindNs.load();
            k = 0;
        }
        ++k;
        // Until the tick is due on the board's time, which another card's
        // hold or late wake moves meanwhile.
        int due = 0;
        while (due == 0) {
            const uint64_t deadline = t0 + TickNs(k, c->tick, c->ppm) + s_BoardBehindNs.load();
            if (NowNs() < deadline) {
                g.unlock();
                struct timespec ts = {static_cast<time_t>(deadline / 1000000000ull),
                                      static_cast<long>(deadline % 1000000000ull)};
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
                }
                g.lock();
                if (c->quit || c->restart || c->runningCount == 0)
                    due = -1;
                continue;
            }
            const int with = WaitWithOthers(c, g);
            due = with < 0 ? -1 : with == 0 ? 1 : 0;
        }
        if (due < 0)
            continue;
        // Woken late (this computer was busy): the board's time goes on from
        // now; a card never runs missed ticks in a burst, as a codec never does.
        const uint64_t now = NowNs();
        const uint64_t deadline = t0 + TickNs(k, c->tick, c->ppm) + s_BoardBehindNs.load();
        if (now > deadline + TickNs(1, c->tick, c->ppm) / 2) {
            s_BoardBehindNs.fetch_add(now - deadline);
            c->lostNs += now - deadline;
            if (++c->lateTicks <= 20)
                std::fprintf(stderr, "[r382sim] hw:%d: clock woken %llu us late (frame %llu), time lost\n", c->number,
                             static_cast<unsigned long long>((now - deadline) / 1000),
                             static_cast<unsigned long long>(c->frames));
        }
        if (HoldForLate(c, g) < 0)
            continue;
        Tick(c);
    }
    return nullptr;
}

// The USB audio window in the dev/mem of the board that BOARD_ROOT names now
// (a test process may see several boards), or null.
UsbAudioShm* MapUsbWindow()
{
    const char* root = std::getenv("BOARD_ROOT");
    if (!root || !*root)
        return nullptr;
    const std::string mem = std::string(root) + "/dev/mem";
    const int fd = open(mem.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* map = PhysMap_MapFd(fd, kUsbAudioShmPhys, kUsbAudioShmSize);
    close(fd);
    return static_cast<UsbAudioShm*>(map);
}

// FX_SIM_HOLD: a card's bound on a hold, in ms (0: strict).
uint64_t HoldLimitMs()
{
    const char* spec = std::getenv("FX_SIM_HOLD");
    if (!spec || !*spec)
        return kDefaultHoldMs;
    char* end = nullptr;
    const unsigned long long ms = std::strtoull(spec, &end, 10);
    if (*end || ms > 60000) {
        std::fprintf(stderr, "[r382sim] FX_SIM_HOLD=%s: want ms from 0 to 60000; holding up to %llu ms\n", spec,
                     static_cast<unsigned long long>(kDefaultHoldMs));
        return kDefaultHoldMs;
    }
    return ms;
}

void ParseForced(Card* c)
{
    c->forcedCount = 0;
    c->forcedNext = 0;
    const char* spec = std::getenv(c->number == 0 ? "FX_SIM_BT_XRUN" : "FX_SIM_XRUN");
    if (!spec)
        return;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", spec);
    char* save = nullptr;
    for (char* item = strtok_r(buf, ",", &save); item && c->forcedCount < 16; item = strtok_r(nullptr, ",", &save)) {
        char kind[16];
        unsigned long long frame = 0;
        if (std::sscanf(item, "%15[a-z]@%llu", kind, &frame) != 2)
            continue;
        const bool over = std::strcmp(kind, "overrun") == 0;
        if (!over && std::strcmp(kind, "underrun") != 0)
            continue;
        c->forced[c->forcedCount++] = {frame, over};
    }
    std::sort(c->forced, c->forced + c->forcedCount, [](const Forced& a, const Forced& b) { return a.frame < b.frame; });
}

void StopOpenCards();

Card* GetCard(int number)
{
    std::lock_guard<std::mutex> g(s_CardsLock);
    if (!s_AtExit) {
        s_AtExit = true;
        std::atexit(StopOpenCards);
        std::at_quick_exit(StopOpenCards);
    }
    if (!s_Cards[number]) {
        s_Cards[number] = new Card;  // lives as long as the process
        s_Cards[number]->number = number;
        s_Cards[number]->files = new Files;
        s_Cards[number]->files->phone = number == 0;
    }
    return s_Cards[number];
}

// --- ioplug callbacks ----------------------------------------------------------------

Stream* Of(snd_pcm_ioplug_t* io)
{
    return static_cast<Stream*>(io->private_data);
}

int CbStart(snd_pcm_ioplug_t* io)
{
    Stream* s = Of(io);
    Card* c = s->card;
    std::lock_guard<std::mutex> g(c->lock);
    if (s->running.load())
        return 0;
    if (c->runningCount == 0)
        c->restart = true;
    s->running.store(true);
    ++c->runningCount;
    c->wake.notify_all();
    return 0;
}

int CbStop(snd_pcm_ioplug_t* io)
{
    Stream* s = Of(io);
    Card* c = s->card;
    std::lock_guard<std::mutex> g(c->lock);
    if (s->running.exchange(false))
        --c->runningCount;
    return 0;
}

snd_pcm_sframes_t CbPointer(snd_pcm_ioplug_t* io)
{
    Stream* s = Of(io);
    if (s->xrun.load() || (s->Reporter() && s->card->xrunPending.load()))
        return -EPIPE;
    return static_cast<snd_pcm_sframes_t>(s->hw.load(std::memory_order_acquire));
}

snd_pcm_sframes_t CbTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                             snd_pcm_uframes_t size)
{
    Stream* s = Of(io);
    if (!s->ring || s->bufFrames == 0)
        return -EIO;
    int32_t* user = static_cast<int32_t*>(snd_pcm_channel_area_addr(&areas[0], offset));
    const uint64_t appl = io->appl_ptr;
    // Counted here, logged by the clock: this is the application's thread.
    const uint64_t last = s->appl.load(std::memory_order_relaxed);
    if (appl > last)
        s->skipped.fetch_add(appl - last, std::memory_order_relaxed);
    for (snd_pcm_uframes_t i = 0; i < size; ++i) {
        const uint64_t slot = (appl + i) % s->bufFrames;
        if (s->capture) {
            user[2 * i] = s->ring[2 * slot];
            user[2 * i + 1] = s->ring[2 * slot + 1];
        } else {
            s->ring[2 * slot] = user[2 * i];
            s->ring[2 * slot + 1] = user[2 * i + 1];
        }
    }
    s->appl.store(appl + size, std::memory_order_release);
    return static_cast<snd_pcm_sframes_t>(size);
}

int CbHwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t* params)
{
    Stream* s = Of(io);
    snd_pcm_uframes_t buffer = 0;
    if (snd_pcm_hw_params_get_buffer_size(params, &buffer) < 0 || buffer == 0)
        return -EINVAL;
    snd_pcm_uframes_t period = 0;
    snd_pcm_hw_params_get_period_size(params, &period, nullptr);
    std::lock_guard<std::mutex> g(s->card->lock);
    delete[] s->ring;
    s->ring = new int32_t[2 * buffer]();
    s->bufFrames = static_cast<uint32_t>(buffer);
    s->period = period > 0 ? static_cast<uint32_t>(period) : kTick;
    // Card 0's pointer moves a whole period at a time.
    if (s->card->number == 0 && period > 0)
        s->card->tick = static_cast<uint32_t>(std::min<snd_pcm_uframes_t>(period, kMaxTick));
    return 0;
}

int CbSwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params)
{
    Stream* s = Of(io);
    snd_pcm_uframes_t avail = 0;
    if (snd_pcm_sw_params_get_avail_min(params, &avail) == 0 && avail > 0)
        s->availMin = static_cast<uint32_t>(avail);
    return 0;
}

int CbPrepare(snd_pcm_ioplug_t* io)
{
    Stream* s = Of(io);
    Card* c = s->card;
    std::lock_guard<std::mutex> g(c->lock);
    if (s->running.exchange(false))
        --c->runningCount;
    s->hw.store(0);
    s->appl.store(0);
    s->skipped.store(0);
    s->xrun.store(false);
    if (s->ring)
        std::memset(s->ring, 0, sizeof(int32_t) * 2 * s->bufFrames);
    uint64_t drain;
    while (read(s->efd, &drain, sizeof drain) > 0) {
    }
    bool pending = false;
    for (Stream* o : c->streams)
        if (o && o->xrun.load())
            pending = true;
    c->xrunPending.store(pending);
    return 0;
}

int CbPollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents)
{
    Stream* s = Of(io);
    uint64_t drain;
    while (read(s->efd, &drain, sizeof drain) > 0) {
    }
    (void)pfd;
    (void)nfds;
    if (s->xrun.load() || (s->Reporter() && s->card->xrunPending.load())) {
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
        *revents = POLLERR;
        return 0;
    }
    const uint64_t hw = s->hw.load(std::memory_order_acquire);
    const uint64_t appl = io->appl_ptr;
    uint64_t avail;
    if (s->capture)
        avail = hw > appl ? hw - appl : 0;
    else
        avail = s->bufFrames - std::min<uint64_t>(appl - std::min(appl, hw), s->bufFrames);
    *revents = avail >= s->availMin ? (s->capture ? POLLIN : POLLOUT) : 0;
    return 0;
}

// Stops the card's clock and file thread, then prints what the card could not
// keep and its totals. Once per opening of the card. Card lock not held.
void StopCard(Card* c)
{
    {
        std::lock_guard<std::mutex> g(c->lock);
        if (c->stopped)
            return;
        c->stopped = true;
        c->quit = true;
        c->wake.notify_all();
    }
    if (c->clockRunning)
        pthread_join(c->clock, nullptr);
    c->clockRunning = false;
    if (c->files)
        FilesStop(c->files);
    std::lock_guard<std::mutex> g(c->lock);
    if (c->reports > 20)
        std::fprintf(stderr, "[r382sim] hw:%d: %d more missed periods not logged at frame %llu\n", c->number,
                     c->reports - 20, static_cast<unsigned long long>(c->frames));
    if (c->lateTicks > 20)
        std::fprintf(stderr, "[r382sim] hw:%d: clock woken late %d more times, time lost\n", c->number,
                     c->lateTicks - 20);
    if (c->holds > 20)
        std::fprintf(stderr, "[r382sim] hw:%d: clock held %d more times, time lost\n", c->number, c->holds - 20);
    std::fprintf(stderr,
                 "[r382sim] hw:%d: %llu frames: clock held %d times, %.1f ms in all (longest %.1f ms); "
                 "woken late %d times, %.1f ms lost; %d periods missed\n",
                 c->number, static_cast<unsigned long long>(c->frames), c->holds, c->heldNs / 1e6,
                 c->longestHoldNs / 1e6, c->lateTicks, c->lostNs / 1e6, c->reports);
}

// At the process's exit the cards still open stop as at their last close: the
// recordings are finished and the totals printed.
void StopOpenCards()
{
    for (int n = 0; n < kCards; ++n) {
        Card* c;
        {
            std::lock_guard<std::mutex> g(s_CardsLock);
            c = s_Cards[n];
        }
        if (!c)
            continue;
        bool open;
        {
            // A child after fork does not own its parent's threads.
            std::lock_guard<std::mutex> g(c->lock);
            open = c->openCount > 0 && c->owner == getpid();
        }
        if (open)
            StopCard(c);
    }
}

int CbClose(snd_pcm_ioplug_t* io)
{
    Stream* s = Of(io);
    Card* c = s->card;
    bool last = false;
    {
        std::lock_guard<std::mutex> g(c->lock);
        if (s->running.exchange(false))
            --c->runningCount;
        c->streams[s->device] = nullptr;
        last = --c->openCount == 0;
        c->wake.notify_all();
    }
    if (last) {
        StopCard(c);
        std::lock_guard<std::mutex> g(c->lock);
        if (c->usb)
            PhysMap_Unmap(c->usb, kUsbAudioShmSize);
        c->usb = nullptr;
    }
    close(s->efd);
    delete[] s->ring;
    delete s;
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t cb = {};
    cb.start = CbStart;
    cb.stop = CbStop;
    cb.pointer = CbPointer;
    cb.transfer = CbTransfer;
    cb.close = CbClose;
    cb.hw_params = CbHwParams;
    cb.sw_params = CbSwParams;
    cb.prepare = CbPrepare;
    cb.poll_revents = CbPollRevents;
    return cb;
}();

int SetConstraints(snd_pcm_ioplug_t* io)
{
    static const unsigned int kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int kFormats[] = {SND_PCM_FORMAT_S32_LE};
    int rc = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, kAccess);
    if (rc >= 0)
        rc = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, kFormats);
    if (rc >= 0)
        rc = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2);
    if (rc >= 0)
        rc = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, kRate, kRate);
    if (rc >= 0)
        rc = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, kTick * 8, 4096 * 8);
    if (rc >= 0)
        rc = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    if (rc >= 0)
        rc = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 2 * kTick * 8, 64 * 4096 * 8);
    return rc;
}

bool DeviceFits(int card, int device, snd_pcm_stream_t stream)
{
    if (card == 0)
        return device == 0 && stream == SND_PCM_STREAM_CAPTURE;
    if (card == 1 && device >= 0 && device < kDevices)
        return (device % 2 == 0) == (stream == SND_PCM_STREAM_CAPTURE);
    return false;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(r382sim)
{
    (void)root;
    long card = -1, device = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 || std::strcmp(id, "hint") == 0)
            continue;
        if (std::strcmp(id, "card") == 0 || std::strcmp(id, "device") == 0) {
            long v = -1;
            const char* str = nullptr;
            if (snd_config_get_integer(n, &v) < 0) {
                if (snd_config_get_string(n, &str) < 0)
                    return -EINVAL;
                char* end = nullptr;
                v = std::strtol(str, &end, 10);
                if (!end || *end)
                    return -EINVAL;
            }
            (std::strcmp(id, "card") == 0 ? card : device) = v;
            continue;
        }
        SNDERR("r382sim: unknown field %s", id);
        return -EINVAL;
    }
    if (card < 0 || card >= kCards || !DeviceFits(static_cast<int>(card), static_cast<int>(device), stream))
        return -ENODEV;

    Card* c = GetCard(static_cast<int>(card));
    Stream* s = new Stream;
    s->card = c;
    s->device = static_cast<int>(device);
    s->capture = stream == SND_PCM_STREAM_CAPTURE;
    s->efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s->efd < 0) {
        delete s;
        return -errno;
    }
    {
        std::lock_guard<std::mutex> g(c->lock);
        if (c->streams[device]) {
            close(s->efd);
            delete s;
            return -EBUSY;
        }
        if (c->openCount == 0) {
            c->quit = false;
            c->restart = false;
            c->runningCount = 0;
            c->frames = 0;
            c->reports = 0;
            c->lateTicks = 0;
            c->lostNs = 0;
            c->holds = 0;
            c->heldNs = 0;
            c->longestHoldNs = 0;
            c->holdSpent = false;
            c->stopped = false;
            c->owner = getpid();
            c->holdLimitNs = HoldLimitMs() * 1000000ull;
            c->usbIgnored = false;
            if (c->number == 1 && c->holdLimitNs)
                c->usb = MapUsbWindow();
            c->xrunPending.store(false);
            ParseForced(c);
            AmpSetUp(c);
            c->ppm = 0.0;
            if (c->number == 0) {
                const char* drift = std::getenv("FX_SIM_BT_DRIFT");
                c->ppm = drift ? std::strtod(drift, nullptr) : 0.0;
                if (!(c->ppm > -500000.0 && c->ppm < 500000.0))
                    c->ppm = 0.0;
            }
            if (c->files)
                FilesStart(c->files);
            c->clockRunning = pthread_create(&c->clock, nullptr, ClockThread, c) == 0;
            if (c->clockRunning)
                pthread_setname_np(c->clock, "r382sim clock");
        }
        c->streams[device] = s;
        ++c->openCount;
    }

    s->io.version = SND_PCM_IOPLUG_VERSION;
    s->io.name = "R382 simulated codec";
    s->io.callback = &kCallbacks;
    s->io.private_data = s;
    s->io.poll_fd = s->efd;
    s->io.poll_events = POLLIN;
    s->io.mmap_rw = 0;
    s->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
    int rc = snd_pcm_ioplug_create(&s->io, name, stream, mode);
    if (rc < 0) {
        CbClose(&s->io);
        return rc;
    }
    rc = SetConstraints(&s->io);
    if (rc < 0) {
        snd_pcm_ioplug_delete(&s->io);
        return rc;
    }
    *pcmp = s->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(r382sim);

}  // extern "C"
