/*
 * Runs the factory inspection mode. Inspection_Enter sets up a known patch, test tone and effect
 * chain; panel events then update the state and are reported over USB, while numbered items let a
 * caller read, drive or reset single parts. The MIDI loop test sends a note and sleeps while
 * Inspection_OnMidiReceive, which has to run in another context, judges the bytes that return. The
 * words they share are accessed with relaxed atomics. Inspection_Exit clears the active flag,
 * turns the LEDs off and selects patch 0 again.
 */
#include "panelfw/Core/midi/inspection.h"

#include "common/formats/device_ids.h"
#include "common/formats/effect_types.h"
#include "panelfw/Core/adc.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/midi_din.h"
#include "panelfw/Core/midi/midi_port.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/power.h"

namespace {

struct InspectionState {
    uint32_t active;
    uint32_t masterLevel;
    uint32_t pedal;
    // Latches at 1 on the first press and stays there until ResetState, Inspection_ResetItem(1) or
    // Inspection_Reset clears it.
    uint32_t ctrlPressed;
    uint32_t midiTestRunning;
    // 0 while there is no verdict, 1 for a pass, -1 for a mismatch or timeout.
    int32_t midiTestResult;
    // Where the next byte goes in midiRx; has to stay within 0 to 2.
    uint32_t midiRxCount;
    uint8_t midiRx[3];
};

InspectionState s_State;

uint32_t Load(const uint32_t& w)
{
    return __atomic_load_n(&w, __ATOMIC_RELAXED);
}

void Store(uint32_t& w, uint32_t v)
{
    __atomic_store_n(&w, v, __ATOMIC_RELAXED);
}

unsigned long Now()
{
    return static_cast<unsigned long>(OS_GetTick());
}

void White(uint32_t led, bool on)
{
    const uint8_t c = on ? 255 : 0;
    Led_SetFull(led, kLedSteady, 0, c, c, c);
}

void InstallTestChain()
{
    IpcReq_EffectTypeChange(0, kTypeSend);
    IpcReq_EffectTypeChange(1, kTypeReturn);
}

// Leaves the active flag alone and clears LEDs 1 to 4 only; LED 0 belongs to Inspection_WriteItem
// and is switched off on exit.
void ResetState()
{
    Store(s_State.masterLevel, 64);
    Store(s_State.pedal, 64);
    Store(s_State.ctrlPressed, 0);
    Store(s_State.midiTestRunning, 0);
    __atomic_store_n(&s_State.midiTestResult, 0, __ATOMIC_RELAXED);
    Store(s_State.midiRxCount, 0);
    InstallTestChain();
    IpcReq_PortOutputSet(0);
    for (uint32_t led = 1; led <= 4; led++)
        White(led, false);
    IpcReq_SystemVersionGet();
}

void StopTest(int32_t result)
{
    // The result is written before the flag is cleared, because the wait in
    // Inspection_MidiLoopTest ends on the cleared flag.
    __atomic_store_n(&s_State.midiTestResult, result, __ATOMIC_RELAXED);
    Store(s_State.midiTestRunning, 0);
}

}  // namespace

// Maps 0..1023 to 0..127, rounded to the nearest step by adding 511, half the divisor. 512 gives
// (65024 + 511) / 1023 = 64, and 1023 or more gives 127.
uint32_t Inspection_Scale(uint32_t reading)
{
    const uint32_t r = reading > 1023 ? 1023 : reading;
    return (r * 127 + 511) / 1023;
}

void Inspection_Enter(void)
{
    Log_Print(0, "[%8lu] Enter Inspection Mode", Now());
    Store(s_State.active, 1);
    IpcReq_PatchInit(0);
    IpcReq_PatchSelectReq(0);
    IpcReq_TestToneStart();
    // The test chain is requested after patch 0 has been initialised and selected, so those
    // requests don't come in on top of it.
    ResetState();
    IpcReq_FwChecksumOnce();
}

void Inspection_Exit(void)
{
    // Makes a second exit, or one without an enter, do nothing.
    if (!Load(s_State.active))
        return;
    Log_Print(0, "[%8lu] Exit Inspection Mode", Now());
    Store(s_State.active, 0);
    IpcReq_PortOutputSet(0);
    for (uint32_t led = 0; led <= 4; led++)
        White(led, false);
    IpcReq_PatchSelectReq(0);
}

uint32_t Inspection_IsActive(void)
{
    return Load(s_State.active);
}

uint32_t Inspection_IsMidiTestRunning(void)
{
    return Load(s_State.midiTestRunning);
}

void Inspection_SetAMute(uint32_t on)
{
    Log_Print(0, "Inspection A_MUTE onf = %ld", static_cast<long>(on));
    IpcReq_PortOutputSet(on);
}

void Inspection_set_TestAudioMode(uint32_t mode)
{
    InstallTestChain();
    Log_Print(0, "Inspection_set_TestAudioMode = %ld", static_cast<long>(mode));
}

// Code and value are cut to 7 bits, since a byte of 0x80 or above isn't allowed inside the frame.
// Codes 0 to 2 match the item numbers of Inspection_ReadItem.
void Inspection_Report(uint32_t code, uint32_t value)
{
    const uint8_t m[11] = {0xF0, MidiManufacturerId, 0x00, 0x00, 0x64, 0x0F, 0x01,
                           static_cast<uint8_t>(code & 0x7F), 0x01, static_cast<uint8_t>(value & 0x7F), 0xF7};
    MidiPort_Send(MidiUsb_Port(), m, sizeof m);
}

void Inspection_OnButtonEvent(const AppEvent* e)
{
    const uint32_t state = e->category;
    const uint32_t id = e->id;
    switch (id) {
    case 0:
        if (state == 2)
            Event_Post(1, 0, 4, 0, 0);
        return;
    case 2:
    case 3:
    case 4:
    case 5:
        // Buttons 2 to 5 light LEDs 1 to 4 in any state. Nothing here turns them off, so a lit LED
        // shows that its button has been seen.
        White(id - 1, true);
        return;
    case 6:
        Log_Print(0, "Inspection Ctrl In Btn onf = %ld", static_cast<long>(state));
        // State 0 sets the latch. The report goes out for every state, so a release after a press
        // still reports 1.
        if (state == 0)
            Store(s_State.ctrlPressed, 1);
        Inspection_Report(1, Load(s_State.ctrlPressed));
        return;
    case 10:
        Store(s_State.masterLevel, e->flag & 0x7F);
        Inspection_Report(2, Load(s_State.masterLevel));
        return;
    case 11:
        Store(s_State.pedal, e->flag & 0x7F);
        Inspection_Report(0, Load(s_State.pedal));
        return;
    case 13:
        Log_Print(0, "Inspection EV_ENC_CONTROL: %s%ld", e->flag ? "-" : "+", static_cast<long>(e->value));
        return;
    case 14:
        if (state == 1)
            Inspection_Exit();
        return;
    default:
        return;
    }
}

// Blocks its caller for up to 20 sleeps of 50 ms, about a second. Returns early once the running
// flag is cleared, by a verdict or by a reset.
void Inspection_MidiLoopTest(void)
{
    __atomic_store_n(&s_State.midiTestResult, 0, __ATOMIC_RELAXED);
    Store(s_State.midiRxCount, 0);
    // Set after the old result and count are cleared and before the note is sent, as bytes
    // arriving while it is 0 are ignored.
    Store(s_State.midiTestRunning, 1);
    static const uint8_t note[3] = {0x90, 0x3C, 0x40};
    MidiDin_Send(note, sizeof note);
    for (int i = 0; i < 20; i++) {
        OS_Sleep(50);
        if (!Load(s_State.midiTestRunning))
            return;
    }
    StopTest(-1);
}

void Inspection_OnMidiReceive(const uint8_t* bytes, uint32_t count)
{
    // The flag is tested again for each byte, so whatever follows the third byte is dropped.
    for (uint32_t i = 0; i < count && Load(s_State.midiTestRunning); i++) {
        const uint32_t n = Load(s_State.midiRxCount);
        s_State.midiRx[n] = bytes[i];
        if (n + 1 < 3) {
            Store(s_State.midiRxCount, n + 1);
            continue;
        }
        Store(s_State.midiRxCount, 0);
        // The bytes are compared in arrival order with the note sent: 90 3C 40 passes, and any
        // other first three bytes fail the test.
        const bool good = s_State.midiRx[0] == 0x90 && s_State.midiRx[1] == 0x3C && s_State.midiRx[2] == 0x40;
        StopTest(good ? 1 : -1);
    }
}

void Inspection_OnLinkNotify(void) {}

int32_t Inspection_ReadItem(uint32_t item)
{
    switch (item) {
    case 0:
        return static_cast<int32_t>(Load(s_State.pedal));
    case 1:
        return static_cast<int32_t>(Load(s_State.ctrlPressed));
    case 2:
        return static_cast<int32_t>(Load(s_State.masterLevel));
    case 3:
        return static_cast<int32_t>(Inspection_Scale(Power_GetBatteryReading()));
    case 4: {
        const int32_t r = __atomic_load_n(&s_State.midiTestResult, __ATOMIC_RELAXED);
        // A failure is given as 2, because -1 already means an unknown item.
        return r < 0 ? 2 : r;
    }
    case 5: {
        uint32_t v = 0;
        // A failed conversion reads as 0, the same as a true zero reading.
        if (!Adc_ReadInternal(&v))
            return 0;
        return static_cast<int32_t>(v >= 1024 ? 127 : Inspection_Scale(v));
    }
    default:
        return -1;
    }
}

int32_t Inspection_WriteItem(uint32_t item, uint32_t value)
{
    switch (item) {
    case 0:
        Inspection_SetAMute(value);
        return 0;
    case 1:
        White(0, value != 0);
        return 0;
    case 2:
        Inspection_set_TestAudioMode(value);
        return 0;
    case 3:
        IpcReq_StdLvlOutputSet(value);
        IpcReq_StdLvlSendSet(value);
        return 0;
    case 4:
        IpcReq_StdLvlReturnSet(value);
        return 0;
    case 5:
        // Runs the whole test before returning. The 0 returned says only that the item exists; the
        // verdict is read through item 4.
        if (value == 1)
            Inspection_MidiLoopTest();
        return 0;
    default:
        return -1;
    }
}

// Items 3 and 5 are measured on each read, so they hold nothing to reset.
void Inspection_ResetItem(uint32_t item)
{
    switch (item) {
    case 0:
        Store(s_State.pedal, 64);
        return;
    case 1:
        Store(s_State.ctrlPressed, 0);
        return;
    case 2:
        Store(s_State.masterLevel, 64);
        return;
    case 4:
        // Also ends a test in progress: its wait loop sees the cleared flag and leaves without
        // storing a verdict.
        Store(s_State.midiTestRunning, 0);
        __atomic_store_n(&s_State.midiTestResult, 0, __ATOMIC_RELAXED);
        Store(s_State.midiRxCount, 0);
        return;
    default:
        return;
    }
}

// Uses plain writes, so no test or event may be running at the same time.
void Inspection_Reset(void)
{
    s_State = InspectionState{};
    s_State.masterLevel = 64;
    s_State.pedal = 64;
}

// Changes the flag alone, with none of the requests or LED changes that entering and leaving make.
void Inspection_SetActive(uint32_t on)
{
    Store(s_State.active, on);
}
