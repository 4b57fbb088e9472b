// The audio streaming rings and the asynchronous feedback.
#include "panelfw/usb/usb_stream.h"

#include "panelfw/usb/usb_dev.h"
#include "panelfw/usb/usb_dma.h"
#include "panelfw/usb/usb_os.h"

#include <cstring>
#include <initializer_list>

namespace {

// Carries audio between USB packets and two rings, one per direction, and keeps both sides in step
// although their clocks differ. Playback packets enter the ring at usbIndex and leave through the
// regions of Acquire and Release at bridgeIndex; recording runs the other way. Start-of-frame
// ticks measure how many audio frames fall into a packet, and that estimate plus the ring level
// sets the record packet size and the feedback value. When a level leaves its margins, a flag
// makes the next packet place usbIndex afresh. Open comes first, and data flows once
// UsbStream_Resync(1) has set the running flags.
constexpr uint32_t kRingBytes = 2304;
// Marks an anchor not yet taken. As a 16.16 number it is 16383 frames, more than the ring could
// hold even with one-byte frames.
constexpr int32_t kAnchorUnset = 0x3FFF0000;
// 128 ticks per window times 512 windows is 65536, so the sum of the history is already frames per
// packet in 16.16 form.
constexpr uint32_t kWindow = 128, kHistory = 512;

// Small, usual and large packet sizes in frames for each rate, in the order of kRates. At high
// speed 48000 / 8000 is 6, hence 5, 6, 7; 44100 needs 5.5125, so 5 and 6 are enough.
const uint32_t kRowsHs[7][3] = {{3, 4, 5}, {5, 5, 6}, {5, 6, 7}, {11, 11, 12}, {11, 12, 13}, {22, 22, 23}, {23, 24, 25}};
const uint32_t kRowsFs[7][3] = {{31, 32, 33},   {44, 44, 45},   {47, 48, 49},   {88, 88, 89},
                                {95, 96, 97},   {176, 176, 177}, {191, 192, 193}};

uint8_t s_PlaybackRing[kRingBytes] __attribute__((aligned(8)));
uint8_t s_RecordRing[kRingBytes] __attribute__((aligned(8)));

UsbStream s_Play, s_Rec;

struct Control {
    uint8_t started;
    uint8_t paused;
    uint8_t highSpeed;
};
Control s_C;
UsbClockQuery s_Query;
uint32_t s_FramesPerPeriod;

struct Rate {
    uint32_t row[3];
    uint32_t packetsPerSecond;
    uint16_t windowFrames;
    uint16_t history[kHistory];
    // Equals the total of history; HistoryUpdate adjusts it instead of adding up 512 entries
    // again.
    uint32_t sum;
    uint32_t next;
    uint32_t warmUp;
    uint32_t estimate;
    // The part of a frame, in 16.16, carried from one record packet to the next.
    int32_t accumulator;
    uint8_t chooser;
    // In this and the next two arrays, index 1 is high speed and index 0 full speed.
    uint32_t last[2];
    uint32_t counter[2];
    uint32_t windowRate[2];
    // Ring levels sampled at Release. Packet sizing and feedback use them in place of the live
    // level, which moves with each packet.
    int32_t recordSnapshot;
    int32_t playbackSnapshot;
};
Rate s_R;

uint32_t Query(uint32_t selector)
{
    return s_Query ? s_Query(selector) : 0;
}

UsbStream& Of(uint8_t id)
{
    return id == 0 ? s_Rec : s_Play;
}

uint32_t LayerRateIndex(uint32_t rate)
{
    static const uint32_t kRates[7] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
    for (uint32_t i = 0; i < 7; i++) {
        if (kRates[i] == rate)
            return i;
    }
    // An unlisted rate falls back to the first row, that of 32000.
    return 0;
}

uint32_t Frames(uint32_t rate, uint32_t us)
{
    // Rounds up: 1000 us at 44100 is 44.1 frames and gives 45. The product is 64-bit because
    // 192000 times about 22400 us already passes 32 bits.
    return static_cast<uint32_t>((static_cast<uint64_t>(rate) * us + 999999u) / 1000000u);
}

void Configure(UsbStream& s, const UsbStreamFormat& f, bool clear, bool highSpeed)
{
    const UsbSampleFormat w = s.number == 0 ? f.record : f.playback;
    // The format word holds bytes per sample in its top byte and channels in bits 8 to 15:
    // 0x04000200 gives 4 * 2 = 8 bytes per frame.
    s.subslot = static_cast<uint8_t>((w >> 24) & 0xFF);
    const uint32_t channels = (w >> 8) & 0xFF;
    s.frameBytes = s.subslot * channels;
    const UsbStreamTimingTable* t = UsbDev_TimingTable(highSpeed ? 1 : 0);
    const uint32_t ri = UsbDev_SampleRateIndex(f.rate);
    // The table has two rows per sample rate, record first and playback second.
    const uint32_t row = 2 * ri + (s.number == 0 ? 0 : 1);
    uint32_t d[4] = {0, 0, 0, 0};
    // Without a table or row the durations stay zero. The length is then 0, which the packet and
    // region paths treat as a ring not in use.
    if (t && row < t->rowCount)
        std::memcpy(d, t->rows[row], sizeof d);
    uint32_t len = Frames(f.rate, d[0]);
    // The ring storage bounds the length (2304 bytes).
    if (s.frameBytes && len > kRingBytes / s.frameBytes)
        len = kRingBytes / s.frameBytes;
    if (!s.frameBytes)
        len = 0;
    s.length = len & ~7u;
    s.target = Frames(f.rate, d[1]);
    s.bridgeMargin = Frames(f.rate, d[2]);
    s.usbMargin = Frames(f.rate, d[3]);
    // The target must lie inside the ring, so a short ring aims for half full.
    if (s.target >= s.length)
        s.target = s.length / 2;
    s.level = static_cast<int32_t>(s.target);
    s.bridgeActive = 0;
    s.usbIndex = s.bridgeIndex = 0;
    // With synced cleared, the next packet calls Place before it copies.
    s.synced = s.resync = s.levelValid = 0;
    s.nominal = s_FramesPerPeriod << 16;
    if (clear)
        std::memset(s.base, 0, s.length * s.frameBytes);
}

int32_t& Snapshot(const UsbStream& s)
{
    return s.number == 0 ? s_R.recordSnapshot : s_R.playbackSnapshot;
}

// Raises busy around the rebuild so that Acquire hands out no ring memory while length and indices
// change. It is a count, not a flag, because UsbStream_Reset holds it as well. The snapshot
// becomes the target, which reads as zero error.
void Reconfigure(UsbStream& s, bool clear)
{
    UsbOs_CriticalEnter();
    s.busy++;
    UsbOs_CriticalExit();
    const UsbStreamFormat f = UsbDev_CurrentFormat();
    Configure(s, f, clear, s_C.highSpeed != 0);
    Snapshot(s) = static_cast<int32_t>(s.target);
    UsbOs_CriticalEnter();
    s.busy--;
    UsbOs_CriticalExit();
}

void RateSetup(uint32_t rate)
{
    const uint32_t ri = LayerRateIndex(rate);
    const bool hs = s_C.highSpeed != 0;
    std::memcpy(s_R.row, hs ? kRowsHs[ri] : kRowsFs[ri], sizeof s_R.row);
    s_R.packetsPerSecond = hs ? 8000 : 1000;
    // Frames per packet in 16.16. For 44100 at high speed that is 5.5125 * 65536, cut to 361267.
    const uint64_t q = ((static_cast<uint64_t>(rate / 100)) << 32) / ((static_cast<uint64_t>(s_R.packetsPerSecond / 100)) << 16);
    // Splits a window of 128 packets into whole frames and a fraction. 361267 gives base 705 and
    // step 39296, about 0.6.
    const uint32_t base = static_cast<uint32_t>(q >> 9) & 0xFFFF;
    const uint32_t step = static_cast<uint32_t>(q << 7) & 0xFFFF;
    uint32_t a = 0, sum = 0;
    for (uint32_t i = 0; i < kHistory; i++) {
        a += step;
        uint16_t e = static_cast<uint16_t>(base);
        // Each carry makes one entry a frame larger, so the history averages to the true rate. In
        // the 44100 example 307 of the 512 entries are 706, and the sum is again 361267.
        if (a >= 0x10000) {
            e = static_cast<uint16_t>(base + 1);
            a -= 0x10000;
        }
        s_R.history[i] = e;
        sum += e;
    }
    s_R.sum = sum;
    s_R.next = 0;
    s_R.warmUp = 0;
    s_R.chooser = 1;
    s_R.accumulator = 0;
    s_R.estimate = static_cast<uint32_t>((static_cast<uint64_t>(rate) << 32) /
                                         (static_cast<uint64_t>(s_R.packetsPerSecond) << 16));
}

void ResetDrifts(void)
{
    // The drifts add up successive query answers as counts since the last call, so both are read
    // and dropped here to keep earlier frames out of the new sums.
    Query(2);
    Query(1);
    s_Play.drift = s_Rec.drift = 0;
    s_Play.anchor = s_Rec.anchor = kAnchorUnset;
}

void HistoryUpdate(uint32_t n)
{
    const uint16_t old = s_R.history[s_R.next];
    // The first five windows after RateSetup are replaced by the value already stored, so
    // unsettled counts leave the estimate alone.
    if (s_R.warmUp <= 4) {
        s_R.warmUp++;
        n = old;
    }
    s_R.sum = s_R.sum + n - old;
    s_R.history[s_R.next] = static_cast<uint16_t>(n);
    s_R.next = (s_R.next + 1) % kHistory;
}

void Smooth(UsbStream& s)
{
    if (s.anchor == kAnchorUnset)
        s.anchor = s.drift;
    // Pulls the drift about one percent (655 / 65536) towards the anchor. With anchor 0, a drift
    // of 65536 becomes 64881. The first call takes the drift itself as anchor and moves nothing.
    s.drift += static_cast<int32_t>((static_cast<int64_t>(s.anchor) - s.drift) * 655 >> 16);
}

// Sets just the flag. The packet side owns usbIndex, so the move itself waits for its next Place.
void RequestResync(UsbStream& s)
{
    s.resync = 1;
}

// Checks made before an index moves, while synced with no resync pending.
bool Live(const UsbStream& s)
{
    return s.synced && !s.resync;
}
uint32_t Ahead(uint32_t from, uint32_t to, uint32_t len)
{
    // Distance going forward round the ring: from 280 to 8 in a ring of 288 is 16. Equal indices
    // give 0.
    return to >= from ? to - from : to + len - from;
}

// Puts usbIndex one target distance from the estimated bridge position: ahead of it for playback,
// which writes, and behind it for recording, which reads. With length 288, target 96 and position
// 240, playback lands on 48 and recording on 144.
void Place(UsbStream& s, bool playback)
{
    const int32_t len = static_cast<int32_t>(s.length);
    if (playback)
        s.drift += static_cast<int32_t>(Query(2) << 16);
    else
        Query(1);
    int32_t d = s.drift >> 16;
    // The wrap below corrects by one ring length at most, so a drift of a whole ring or more is
    // discarded.
    if (!(-len < d && d < len)) {
        d = 0;
        s.drift = 0;
    }
    int32_t pos = static_cast<int32_t>(s.bridgeIndex) + d;
    if (pos < 0)
        pos += len;
    else if (pos >= len)
        pos -= len;
    s.level = static_cast<int32_t>(s.target);
    // Copy leaves the level alone until the next Release starts it again from the target.
    s.levelValid = 0;
    const int32_t t = static_cast<int32_t>(s.target);
    if (playback) {
        int32_t u = pos + t;
        if (u >= len)
            u -= len;
        s.usbIndex = static_cast<uint32_t>(u);
    } else {
        s.usbIndex = static_cast<uint32_t>(pos < t ? pos - t + len : pos - t);
    }
    s.synced = 1;
    s.resync = 0;
}

void Copy(UsbStream& s, uint8_t* packet, uint32_t n, bool toRing)
{
    const uint32_t fb = s.frameBytes;
    // A packet that crosses the ring's end is copied in two parts: at index 284 of 288, six frames
    // split into 4 and 2. n must not exceed the ring length.
    const uint32_t first = s.usbIndex + n > s.length ? s.length - s.usbIndex : n;
    uint8_t* at = s.base + s.usbIndex * fb;
    if (toRing) {
        std::memcpy(at, packet, first * fb);
        std::memcpy(s.base, packet + first * fb, (n - first) * fb);
    } else {
        std::memcpy(packet, at, first * fb);
        std::memcpy(packet + first * fb, s.base, (n - first) * fb);
    }
    // Release changes the level too, so the update must not be interrupted.
    UsbOs_CriticalEnter();
    if (s.levelValid)
        s.level += toRing ? static_cast<int32_t>(n) : -static_cast<int32_t>(n);
    UsbOs_CriticalExit();
    // Tested before the index moves. If the bridge index lies within n frames ahead, this copy
    // would reach or pass it.
    if (Live(s) && Ahead(s.usbIndex, s.bridgeIndex, s.length) <= n)
        RequestResync(s);
    s.usbIndex += n;
    if (s.usbIndex >= s.length)
        s.usbIndex -= s.length;
}

uint32_t Choose(int32_t want)
{
    // Rows are indexed by the last choice and list the candidates, largest first. From the small
    // or the large size the way leads through the usual one, so sizes never jump two steps at
    // once: after 5 frames, a wish for 7 gives 6 first.
    static const uint8_t kRows[3][3] = {{1, 0, 0}, {2, 1, 0}, {2, 1, 1}};
    const uint8_t* r = kRows[s_R.chooser];
    uint8_t choice;
    if (s_R.row[r[0]] <= static_cast<uint32_t>(want))
        choice = r[0];
    else if (static_cast<uint32_t>(want) < s_R.row[r[1]])
        choice = r[2];
    else
        choice = r[1];
    s_R.chooser = choice;
    return choice;
}

uint32_t PacketFrames(int32_t level)
{
    const int32_t e = level - static_cast<int32_t>(s_Rec.target);
    uint32_t choice;
    if (s_C.highSpeed) {
        // About 0.03 frame of correction per frame of error, limited to one frame. At 34 frames
        // above target, 34 * 1966 = 66844 is clamped to 65536 and adds one frame.
        int64_t c = (static_cast<int64_t>(e) * 65536 * 1966) >> 16;
        if (c < -65536)
            c = -65536;
        if (c > 65536)
            c = 65536;
        const int32_t correction = static_cast<int32_t>(c) >> 16;
        // The fraction left over joins the next packet. At 44100 an estimate of 361267 gives 5
        // frames first, then 33587 + 361267 = 394854 gives 6.
        const int64_t a = static_cast<int64_t>(static_cast<uint32_t>(s_R.accumulator)) + s_R.estimate;
        s_R.accumulator = static_cast<int32_t>(a & 0xFFFF);
        choice = Choose(static_cast<int32_t>(a >> 16) + correction);
    } else {
        // At full speed the level error goes in as 1/65536 frame units and stays in the
        // accumulator, so a lasting error builds up until the packet size changes.
        const int64_t a = static_cast<int64_t>(s_R.accumulator) + s_R.estimate + e;
        choice = Choose(static_cast<int32_t>(a >> 16));
        // Subtracts the size really chosen, so frames not sent now are owed to later packets.
        s_R.accumulator = static_cast<int32_t>(a - (static_cast<int64_t>(s_R.row[choice]) << 16));
    }
    return s_R.row[choice];
}

uint32_t FeedbackValue(void)
{
    // A ring below target gives a positive error and asks the host for more frames.
    const int32_t e = static_cast<int32_t>(s_Play.target) - s_R.playbackSnapshot;
    int64_t v = s_C.highSpeed ? static_cast<int64_t>(s_R.estimate) + ((static_cast<int64_t>(e) * 512 * 65) >> 16)
                              : static_cast<int64_t>(s_R.estimate) + e;
    // Keeps the request between the small and large packet sizes, for example 5 to 7 frames at
    // 48000 and high speed.
    const int64_t lo = static_cast<int64_t>(s_R.row[0]) << 16, hi = static_cast<int64_t>(s_R.row[2]) << 16;
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return static_cast<uint32_t>(v);
}

// Does the clock accounting in one of the two Acquire calls per period. When just recording is
// active the record call does it; otherwise the playback call covers both rings and the record
// call changes nothing.
void Accounting(bool playbackAcquire)
{
    const bool recordOnly = UsbDev_DirectionFlags() == 2;
    UsbOs_CriticalEnter();
    if (recordOnly && !playbackAcquire) {
        if (!s_C.paused) {
            // Adds the frames counted since the last query and takes off one nominal period. Tick
            // adds to the same sum, so the drift tells how far the audio clock is from the period
            // count.
            s_Rec.drift += static_cast<int32_t>(Query(1) << 16) - static_cast<int32_t>(s_Rec.nominal);
            Smooth(s_Rec);
        }
        // The bridge may use the ring only after a packet has placed usbIndex.
        s_Rec.bridgeActive = s_Rec.synced;
    } else if (!recordOnly && playbackAcquire) {
        if (!s_C.paused) {
            s_Play.drift += static_cast<int32_t>(Query(2) << 16) - static_cast<int32_t>(s_Play.nominal);
            Smooth(s_Play);
            s_Rec.drift += static_cast<int32_t>(Query(1) << 16) - static_cast<int32_t>(s_Rec.nominal);
            Smooth(s_Rec);
        }
        s_Play.bridgeActive = s_Play.synced;
        s_Rec.bridgeActive = s_Rec.synced;
    }
    UsbOs_CriticalExit();
}

void Acquire(UsbStream& s, UsbStreamRegions* r, uint32_t frames)
{
    if (s.busy == 0 && s.bridgeActive && s.enabled && s.running && s.length) {
        uint8_t* at = s.base + s.bridgeIndex * s.frameBytes;
        s.regionAddress = at;
        s.regionFrames = frames;
        // Regions that cross the end come in two pieces: index 280 and 48 frames in a ring of 288
        // give 8 at the end and 40 at the base. The index itself moves in Release.
        if (s.bridgeIndex + frames > s.length)
            *r = {at, s.length - s.bridgeIndex, s.base, s.bridgeIndex + frames - s.length};
        else
            *r = {at, frames, nullptr, 0};
        return;
    }
    // The caller gets a null address with the full frame count and must handle it. Zero
    // regionFrames turns the matching Release into a no-op.
    s.regionAddress = nullptr;
    s.regionFrames = 0;
    *r = {nullptr, frames, nullptr, 0};
}

void Release(UsbStream& s, bool playback)
{
    const uint32_t n = s.regionFrames;
    if (n == 0 || s.length == 0)
        return;
    if (Live(s) && Ahead(s.bridgeIndex, s.usbIndex, s.length) <= n)
        RequestResync(s);
    // Played frames are blanked, so if the host falls behind, silence is heard instead of old
    // audio.
    if (playback) {
        const uint32_t first = s.bridgeIndex + n > s.length ? s.length - s.bridgeIndex : n;
        std::memset(s.regionAddress, 0, first * s.frameBytes);
        std::memset(s.base, 0, (n - first) * s.frameBytes);
    }
    uint32_t b = s.bridgeIndex + n;
    if (b >= s.length)
        b -= s.length;
    s.bridgeIndex = b;
    s.regionFrames = 0;
    if (!Live(s))
        return;
    UsbOs_CriticalEnter();
    if (s.levelValid) {
        s.level += playback ? -static_cast<int32_t>(n) : static_cast<int32_t>(n);
    } else {
        // The first Release after Place starts the level at the target, the distance Place has
        // just set up.
        s.level = static_cast<int32_t>(s.target);
        s.levelValid = 1;
    }
    const bool snap = s.enabled && s.running && s.synced && !s.resync && s.levelValid;
    // An unsettled stream reports its target, so sizing and feedback see no error.
    Snapshot(s) = snap ? s.level : static_cast<int32_t>(s.target);
    const int32_t level = s.level;
    UsbOs_CriticalExit();
    // Low levels endanger the reader and high ones the writer, so the margins swap between
    // directions. With length 288, bridge margin 16 and USB margin 24, playback may range from 16
    // to 264 and recording from 24 to 272.
    const int32_t len = static_cast<int32_t>(s.length);
    if (playback) {
        if (level < static_cast<int32_t>(s.bridgeMargin) || level > len - static_cast<int32_t>(s.usbMargin))
            RequestResync(s);
    } else {
        if (level > len - static_cast<int32_t>(s.bridgeMargin) || level < static_cast<int32_t>(s.usbMargin))
            RequestResync(s);
    }
}

void Tick(uint32_t f)
{
    const uint32_t k = s_C.highSpeed ? 1 : 0;
    if (s_C.paused) {
        // The answers are dropped while paused, so frames from a rate change do not enter the
        // window or the drifts.
        Query(0);
        Query(2);
        Query(1);
    } else {
        const uint32_t n = Query(0);
        s_R.windowFrames = static_cast<uint16_t>(s_R.windowFrames + n);
        s_Play.drift += static_cast<int32_t>(Query(2) << 16);
        s_Rec.drift += static_cast<int32_t>(Query(1) << 16);
    }
    const uint32_t last = s_R.last[k];
    // High speed counts by 1 in 14 bits. Full speed counts by 8, and its last value before 0 is
    // 2047 * 8 = 16376.
    const bool consecutive = k ? ((f - last) & 0x3FFF) == 1 : (f == last + 8 || (f == 0 && last == 16376));
    if (consecutive && !s_C.paused) {
        const uint32_t rate = UsbDev_CurrentFormat().rate;
        // A new rate restarts the window, because counts from two rates must not be mixed.
        if (rate != s_R.windowRate[k]) {
            s_R.windowRate[k] = rate;
            s_R.counter[k] = 0;
            s_R.windowFrames = 0;
        } else if (++s_R.counter[k] >= kWindow) {
            UsbOs_CriticalEnter();
            const uint32_t frames = s_R.windowFrames;
            s_R.windowFrames = 0;
            UsbOs_CriticalExit();
            HistoryUpdate(frames);
            s_R.counter[k] = 0;
            // No division is needed: at 48000 and high speed each window holds 768 frames, and 768
            // * 512 is 6 in 16.16.
            s_R.estimate = s_R.sum;
        }
    } else {
        // After a missed tick the count would cover an unknown time, so the window is thrown away.
        s_R.counter[k] = 0;
        s_R.windowFrames = 0;
    }
    s_R.last[k] = f;
}

}  // namespace

// Assumes high speed until UsbStream_SetHighSpeed says otherwise. The frames per period and the
// ring base must be set before Configure, which uses both.
int32_t UsbStream_Open(const UsbStreamFormat* format, uint32_t framesPerPeriod, UsbClockQuery query)
{
    s_C = Control{};
    s_C.highSpeed = 1;
    s_Query = query;
    s_FramesPerPeriod = framesPerPeriod;
    s_R = Rate{};
    for (UsbStream* s : {&s_Play, &s_Rec}) {
        const bool play = s == &s_Play;
        *s = UsbStream{};
        s->number = play ? 1 : 0;
        s->storage = play ? s_PlaybackRing : s_RecordRing;
        s->storageBytes = kRingBytes;
        s->base = s->storage;
        s->enabled = 1;
        s->nominal = framesPerPeriod << 16;
        Configure(*s, *format, true, true);
        s->drift = 0;
        s->anchor = kAnchorUnset;
        Snapshot(*s) = static_cast<int32_t>(s->target);
    }
    RateSetup(format->rate);
    return 1;
}

// Takes the rate from the device's current format, not from the argument, and leaves the running
// flags to UsbStream_Resync.
int32_t UsbStream_Start(const UsbStreamFormat*)
{
    UsbStream_Reset(1);
    RateSetup(UsbDev_CurrentFormat().rate);
    s_C.started = 1;
    return 1;
}

int32_t UsbStream_Stop(void)
{
    const int32_t was = s_C.started;
    s_C.started = 0;
    return was;
}

// Holds both rings busy across both rebuilds, so the bridge cannot get one new ring while the
// other is still old.
void UsbStream_Reset(uint32_t clear)
{
    UsbOs_CriticalEnter();
    s_Play.busy++;
    s_Rec.busy++;
    UsbOs_CriticalExit();
    Reconfigure(s_Play, clear != 0);
    Reconfigure(s_Rec, clear != 0);
    UsbOs_CriticalEnter();
    s_Play.busy--;
    s_Rec.busy--;
    UsbOs_CriticalExit();
}

// In diff, bit 0 is recording, bit 1 playback and bit 2 the rate. Affected streams are disabled
// first, then the format is stored, then the rings are rebuilt, because Reconfigure reads the
// stored format.
void UsbStream_FormatChange(const UsbStreamFormat* f, uint32_t diff)
{
    if (diff & 4)
        s_C.paused = 1;
    if (diff & 1)
        s_Rec.enabled = 0;
    if (diff & 2)
        s_Play.enabled = 0;
    UsbDev_SetCurrentFormat(f);
    if (diff & 1)
        Reconfigure(s_Rec, true);
    if (diff & 2)
        Reconfigure(s_Play, true);
    if (s_C.paused) {
        RateSetup(f->rate);
        UsbOs_CriticalEnter();
        ResetDrifts();
        UsbOs_CriticalExit();
    }
}

// Here a clear bit means that part is ready: diff 0 enables both streams and ends the pause, while
// a set bit leaves its part stopped.
void UsbStream_FormatCommit(const UsbStreamFormat*, uint32_t diff)
{
    if (!(diff & 1))
        s_Rec.enabled = 1;
    if (!(diff & 2))
        s_Play.enabled = 1;
    if (!(diff & 4))
        s_C.paused = 0;
}

void UsbStream_Resync(uint32_t restart)
{
    UsbOs_CriticalEnter();
    if (restart) {
        const UsbStreamFormat f = UsbDev_CurrentFormat();
        // This enters critical sections again inside the one held here, so they must nest. The
        // running flags follow last, after rings and rate are ready.
        UsbStream_Reset(1);
        RateSetup(f.rate);
        ResetDrifts();
        s_Rec.running = 1;
        s_Play.running = 1;
    } else {
        s_Rec.running = 0;
        s_Play.running = 0;
    }
    UsbOs_CriticalExit();
}

void UsbStream_PlaybackAcquire(UsbStreamRegions* r, uint32_t frames)
{
    // Goes first because it sets bridgeActive, which Acquire tests.
    Accounting(true);
    Acquire(s_Play, r, frames);
}

void UsbStream_PlaybackRelease(void)
{
    Release(s_Play, true);
}

void UsbStream_RecordAcquire(UsbStreamRegions* r, uint32_t frames)
{
    Accounting(false);
    Acquire(s_Rec, r, frames);
}

void UsbStream_RecordRelease(void)
{
    Release(s_Rec, false);
}

void UsbStream_StreamStart(uint8_t id)
{
    // The rebuild clears synced, so the first packet of the stream finds its place anew.
    Reconfigure(Of(id), true);
}

void UsbStream_StreamStop(uint8_t id)
{
    RequestResync(Of(id));
}

void UsbStream_SetHighSpeed(uint8_t high)
{
    // Packet sizes and ring lengths still belong to the old speed until RateSetup and Reconfigure
    // run, as they do in UsbStream_Start.
    s_C.highSpeed = high ? 1 : 0;
}

int32_t UsbStream_RecordPacket(uint8_t* buffer, uint32_t* length)
{
    UsbStream& s = s_Rec;
    if (!s.enabled || !s.running || s.length == 0) {
        // While not running, the host gets silence in packets of the normal size; passing the
        // target as level means no correction.
        const uint32_t frames = PacketFrames(static_cast<int32_t>(s.target));
        const uint32_t n = frames * s.frameBytes;
        std::memset(buffer, 0, n);
        *length = n;
        return 0;
    }
    if (!Live(s))
        Place(s, false);
    const uint32_t frames = PacketFrames(s_R.recordSnapshot);
    Copy(s, buffer, frames, false);
    *length = frames * s.frameBytes;
    return 0;
}

int32_t UsbStream_PlaybackPacket(uint8_t* buffer, uint32_t* length)
{
    UsbStream& s = s_Play;
    if (!s.frameBytes || !s.enabled || !s.running || s.length == 0)
        return 0;
    // Bytes beyond the last whole frame are ignored: 50 bytes at 8 per frame give 6 frames.
    uint32_t frames = *length / s.frameBytes;
    // An empty packet must not start the stream, or usbIndex would be placed before audio arrives.
    if (!s.synced && frames == 0)
        return 0;
    if (frames > s.length)
        frames = s.length;
    if (!Live(s))
        Place(s, true);
    Copy(s, buffer, frames, true);
    return 0;
}

int32_t UsbStream_Feedback(uint8_t* buffer, uint32_t* length)
{
    const uint32_t v = FeedbackValue();
    // High speed sends 16.16 in four bytes, full speed 10.14 in three, hence the shift by 2. At
    // 48000 the values are 0x60000 and 0xC0000.
    if (s_C.highSpeed) {
        const uint32_t w = v & 0x0FFFFFFF;
        buffer[0] = static_cast<uint8_t>(w);
        buffer[1] = static_cast<uint8_t>(w >> 8);
        buffer[2] = static_cast<uint8_t>(w >> 16);
        buffer[3] = static_cast<uint8_t>(w >> 24);
        *length = 4;
    } else {
        const uint32_t w = static_cast<uint32_t>(static_cast<int32_t>(v) >> 2);
        buffer[0] = static_cast<uint8_t>(w);
        buffer[1] = static_cast<uint8_t>(w >> 8);
        buffer[2] = static_cast<uint8_t>(w >> 16);
        *length = 3;
    }
    return 0;
}

int32_t UsbStream_RequestSize(uint8_t id, uint32_t* bytes)
{
    // Playback asks for the large size so that the host's longest packet fits; recording asks for
    // the usual one.
    const UsbStream& s = Of(id);
    *bytes = (id == 0 ? s_R.row[1] : s_R.row[2]) * s.frameBytes;
    return 1;
}

int32_t UsbStream_FeedbackSize(uint8_t id, uint32_t* bytes)
{
    if (id != 0)
        *bytes = s_C.highSpeed ? 4 : 3;
    return 1;
}

int32_t UsbStream_StreamBuffers(uint8_t id, uint8_t** addresses, uint32_t* sizes, uint32_t* count,
                                uint32_t* requestBytes)
{
    // Count is the number wanted on entry and the number given on return, at most two halves of
    // the 1024-byte area.
    if (*count > 2)
        *count = 2;
    uint8_t* area = id == 0 ? UsbDma_Arena()->streamRecord : UsbDma_Arena()->streamPlayback;
    std::memset(area, 0, 1024);
    for (uint32_t i = 0; i < *count; i++) {
        addresses[i] = area + 512 * i;
        sizes[i] = 512;
    }
    UsbStream_RequestSize(id, requestBytes);
    return 1;
}

int32_t UsbStream_FeedbackBuffers(uint8_t id, uint8_t** addresses, uint32_t* sizes, uint32_t* count, uint32_t* size)
{
    if (id == 0)
        return 0;
    if (*count > 2)
        *count = 2;
    const uint32_t rate = UsbDev_CurrentFormat().rate;
    uint8_t* area = UsbDma_Arena()->streamFeedback;
    UsbStream_FeedbackSize(id, size);
    // Fills each buffer with the nominal rate, so the first feedback is valid before anything has
    // been measured: 48000 * 4096 / 8000 * 16 is 6 in 16.16.
    for (uint32_t i = 0; i < *count; i++) {
        uint8_t* b = area + 4 * i;
        addresses[i] = b;
        sizes[i] = 4;
        uint32_t v;
        if (s_C.highSpeed)
            v = static_cast<uint32_t>(static_cast<uint64_t>(rate) * 4096 / 8000 * 16);
        else
            v = static_cast<uint32_t>(static_cast<uint64_t>(rate) * 4096 / 1000 * 16) >> 2;
        b[0] = static_cast<uint8_t>(v);
        b[1] = static_cast<uint8_t>(v >> 8);
        b[2] = static_cast<uint8_t>(v >> 16);
        b[3] = s_C.highSpeed ? static_cast<uint8_t>(v >> 24) : 0;
    }
    return 1;
}

void UsbStream_Sof(uint32_t frameCount)
{
    Tick(frameCount);
}

const UsbStream* UsbStream_Of(uint8_t id)
{
    return &Of(id);
}

uint32_t UsbStream_Estimate(void)
{
    return s_R.estimate;
}

uint32_t UsbStream_PacketFrames(uint32_t choice)
{
    return choice < 3 ? s_R.row[choice] : 0;
}

int32_t UsbStream_Snapshot(uint8_t id)
{
    return id == 0 ? s_R.recordSnapshot : s_R.playbackSnapshot;
}

uint32_t UsbStream_RecordPacketFrames(int32_t level)
{
    // Not a plain query: it advances the accumulator and the last choice, and so affects the
    // packets that follow.
    return PacketFrames(level);
}

uint32_t UsbStream_FeedbackValue(void)
{
    return FeedbackValue();
}
