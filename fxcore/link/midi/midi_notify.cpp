// Editor notifications of fxcore's MIDI side and the change queue.
#include "fxcore/link/midi/midi_notify.h"

#include "common/formats/device_ids.h"
#include "common/sysex_codec.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/link/midi/midi_notify_testing.h"
#include "fxcore/link/midi/midi_port.h"
#include "fxcore/link/midi/midi_patch.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Builds editor messages in the notification port's transmit buffer and keeps a separate ring of
// parameter changes. Each sender first asks MidiNotify_PortActive, which gives 0 unless a test
// forces another answer, and then composes the message under the send lock or leaves that to the
// patch functions. The ring has its own mutex and does not depend on the port: push adds at the
// write index, and pop drops outdated or too often repeated entries before it returns one. The
// value -1 here means not forced.
std::atomic<int> s_Forced{-1};
// Finish counts what it sends; the program change and the patch dump count themselves, because
// their messages are composed elsewhere.
std::atomic<uint32_t> s_Built{0};
// The packed edit buffer, guarded by the send lock like the transmit buffer.
uint8_t s_Image[kPatchFileMax];

// F0 M 00 6E 64 into the notification port's transmit buffer.
uint32_t Head(uint8_t code)
{
    uint8_t* t = g_MidiPortNotify.tx;
    t[0] = 0xF0;
    t[1] = MidiManufacturerId;
    t[2] = 0x00;
    t[3] = MidiDeviceId;
    t[4] = 0x64;
    t[5] = code;
    return 6;
}

void Finish(uint32_t at)
{
    g_MidiPortNotify.tx[at++] = 0xF7;
    s_Built.fetch_add(1);
    MidiPort_SendTx(&g_MidiPortNotify, at);
}

// --- change queue ----------------------------------------------------------------------

std::mutex s_QueueLock;
// Equal indexes mean empty, so one slot stays unused and at most 1,170 entries wait.
MidiChange s_Queue[kMidiChangeQueueSize];
uint32_t s_Write = 0, s_Read = 0;
// The start value matches no counted module, so the first counted entry opens a new run.
uint32_t s_LastModule = 0xFFFFFFFF, s_LastParam = 0xFFFFFFFF, s_Repeats = 0;
bool s_Holding = false;

bool Counted(const MidiChange& c)
{
    return (c.module == 100 && c.parameter == 1) || (c.module >= 90 && c.module <= 92);
}

// Looks from the entry after at up to the write index. The caller must hold the queue lock.
bool LaterSame(uint32_t at)
{
    const MidiChange& e = s_Queue[at];
    for (uint32_t i = (at + 1) % kMidiChangeQueueSize; i != s_Write; i = (i + 1) % kMidiChangeQueueSize)
        if (s_Queue[i].module == e.module && s_Queue[i].parameter == e.parameter)
            return true;
    return false;
}

}  // namespace

uint32_t MidiNotify_PortActive(void)
{
    const int f = s_Forced.load();
    return f >= 0 ? static_cast<uint32_t>(f) : 0u;
}

void MidiNotify_ParamChange(uint32_t module, uint32_t parameter, uint32_t value)
{
    if (!MidiNotify_PortActive())
        return;
    MidiPort_SendLock();
    uint32_t at = Head(0x20);
    uint8_t* t = g_MidiPortNotify.tx;
    // Mode 0 does not meet the test in MidiPort_IsEditorWhen, so this byte goes out as 0.
    t[at++] = static_cast<uint8_t>(MidiPort_IsEditorWhen(&g_MidiPortNotify, 0) ? 1 : 0);
    t[at++] = static_cast<uint8_t>(module & 0x7F);
    t[at++] = static_cast<uint8_t>(parameter & 0x7F);
    SysEx_Encode32(value, t + at);
    at += 5;
    Finish(at);
    MidiPort_SendUnlock();
}

void MidiNotify_PatchLevel(uint32_t level)
{
    MidiNotify_ParamChange(100, 0, level);
}

void MidiNotify_Reserved(void) {}

void MidiNotify_ProgramChange(uint32_t patch)
{
    if (!MidiNotify_PortActive())
        return;
    // The send lock is not taken here, because MidiPort_SendChannel takes it for each of the
    // messages.
    s_Built.fetch_add(1);
    MidiPatch_SendProgram(&g_MidiPortNotify, patch);
}

void MidiNotify_PatchDump(uint32_t patch)
{
    if (!MidiNotify_PortActive())
        return;
    s_Built.fetch_add(1);
    MidiPatch_SendAdvancedDump(&g_MidiPortNotify, patch);
}

void MidiNotify_EditBufferDump(uint32_t argument)
{
    if (!MidiNotify_PortActive())
        return;
    MidiPort_SendLock();
    // Packed after the lock is taken, since another dump would overwrite the same image.
    Pack(s_Image, &g_CurPatch);
    uint32_t at = Head(0x12);
    uint8_t* t = g_MidiPortNotify.tx;
    t[at++] = static_cast<uint8_t>(argument & 0x7F);
    t[at++] = 0x74;
    t[at++] = 0x4A;
    at += SysEx_PackMsb(t + at, s_Image, kSysExPatchBytes);
    // The checksum covers the image before its conversion to 7-bit bytes, so a receiver must
    // unpack first and check then.
    SysEx_Encode32(SysEx_DumpCrc(s_Image, kSysExPatchBytes), t + at);
    at += 5;
    Finish(at);
    MidiPort_SendUnlock();
}

void MidiNotify_Code(uint8_t code)
{
    if (!MidiNotify_PortActive())
        return;
    MidiPort_SendLock();
    Finish(Head(code));
    MidiPort_SendUnlock();
}

void MidiNotify_PatchWord(uint32_t k)
{
    uint32_t (*const words[5])(void) = {PatchData_GetWord1277, PatchData_GetWord1278, PatchData_GetWord1279,
                                        PatchData_GetWord1280, PatchData_GetWord1281};
    // The range test guards the table. For k = 2, parameter 0x3B goes out with word 1279.
    if (k < 5)
        MidiNotify_ParamChange(100, 0x39 + k, words[k]());
}

void MidiNotify_QueuePush(uint32_t module, uint32_t parameter, uint32_t value)
{
    std::lock_guard<std::mutex> g(s_QueueLock);
    s_Queue[s_Write] = {module, parameter, value, 0};
    s_Write = (s_Write + 1) % kMidiChangeQueueSize;
    if (s_Write == s_Read)  // full: the oldest entry gives way
        s_Read = (s_Read + 1) % kMidiChangeQueueSize;
}

// Skipped entries are consumed too, so one call may empty the queue and still return 0.
int MidiNotify_QueuePop(MidiChange* out)
{
    std::lock_guard<std::mutex> g(s_QueueLock);
    while (s_Read != s_Write) {
        const uint32_t at = s_Read;
        s_Read = (s_Read + 1) % kMidiChangeQueueSize;
        const MidiChange& e = s_Queue[at];
        if (Counted(e)) {
            if (e.module == s_LastModule && e.parameter == s_LastParam) {
                ++s_Repeats;
            } else {
                s_LastModule = e.module;
                s_LastParam = e.parameter;
                s_Repeats = 1;
                s_Holding = false;
            }
            // The first three of a run are delivered; the fourth starts the hold, which lasts
            // until another counted parameter arrives or the counters are cleared. Uncounted
            // entries in between don't break the run.
            if (s_Repeats > 3)
                s_Holding = true;
            if (s_Holding)
                continue;
        } else if (LaterSame(at)) {
            // With 10, 20 and 30 queued for one parameter, 10 and 20 are dropped here and 30 is
            // delivered.
            continue;
        }
        *out = e;
        return 1;
    }
    return 0;
}

int MidiNotify_QueueHasLater(void)
{
    std::lock_guard<std::mutex> g(s_QueueLock);
    return s_Read != s_Write && LaterSame(s_Read) ? 1 : 0;
}

// Drops the waiting entries but keeps the repeat counters, so a hold survives it.
void MidiNotify_QueueReset(void)
{
    std::lock_guard<std::mutex> g(s_QueueLock);
    s_Read = s_Write;
}

void MidiNotify_QueueClearCounters(void)
{
    std::lock_guard<std::mutex> g(s_QueueLock);
    s_LastModule = s_LastParam = 0xFFFFFFFF;
    s_Repeats = 0;
    s_Holding = false;
}

void MidiNotify_ForceActiveForTest(int active)
{
    s_Forced.store(active);
}

uint32_t MidiNotify_BuiltCount(void)
{
    return s_Built.load();
}
