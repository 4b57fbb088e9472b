/*
 * Turns switch, footswitch, analogue and encoder readings into application events. A timer
 * callback gives a semaphore, and the Port task wakes and runs one scan; in a cycle of sixteen
 * scans the footswitches are read each time, the jack every fourth time and the slower inputs on
 * the last. Port_TaskInit has to run first, since it takes the start readings as a baseline and
 * then creates the task. Values that other tasks read while scanning goes on are stored
 * atomically.
 */
#include "panelfw/Core/port_scan.h"

#include "panelfw/Core/adc.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/lcd_id.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/port_inputs.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/power.h"
#include "platform/freertos/platform_halt.h"
#include "platform/stm32hal/stm32hal.h"

namespace {

constexpr uint32_t kRows = 11;
constexpr uint32_t kAnalogRows = 8;
constexpr uint32_t kFirstFsw = 5;
constexpr uint32_t kLastFsw = 8;
constexpr uint32_t kLockOutMs = 20;
constexpr uint32_t kPairWindowMs = 32;
constexpr uint32_t kPairHoldMs = 100;
constexpr uint32_t kBatteryScans = 1000;
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

// The control-input switch state: 0 active, starts inactive.
uint32_t s_JackSwitch = 1;

uint32_t ReadActiveHigh(uint32_t port, uint32_t pin)
{
    // A high pin becomes 0, so this reader follows the common rule that 0 means active.
    return Port_ReadPin(port, 1u << pin) ? 0u : 1u;
}
uint32_t ReadActiveLow(uint32_t port, uint32_t pin)
{
    return Port_ReadPin(port, 1u << pin);
}

uint32_t ReadPower() { return ReadActiveHigh(kPortC, 6); }
uint32_t ReadExtPower() { return ReadActiveLow(kPortC, 4); }
uint32_t ReadButton() { return ReadActiveLow(kPortB, 3); }
uint32_t ReadJackPin() { return ReadActiveLow(kPortI, 8); }
uint32_t ReadPowerStatus() { return ReadActiveLow(kPortF, 10); }
uint32_t ReadFsw1() { return ReadActiveLow(kPortA, 7); }
uint32_t ReadFsw2() { return ReadActiveLow(kPortG, 12); }
uint32_t ReadFsw3() { return ReadActiveLow(kPortG, 8); }
uint32_t ReadFsw4() { return ReadActiveLow(kPortG, 5); }
uint32_t ReadId0() { return Port_ReadPin(kPortF, 1u << 13); }
uint32_t ReadId1() { return Port_ReadPin(kPortF, 1u << 15); }

// Counts for the plain rows are evaluations, one per 16 scans, and 0 turns that report off.
// Footswitches use just longCount, multiplied by 16, so 50 means 800 scans.
struct PortInputDef {
    uint32_t onCount;
    uint32_t offCount;
    uint32_t longCount;
    uint32_t (*reader)(void);
    AppEvent event;
};
const PortInputDef kInputs[kRows] = {
    {2, 2, 50, ReadPower, {0, 0, 0, 0, 0}},
    {32, 2, 0, ReadExtPower, {0, 0, 14, 0, 0}},
    {2, 2, 50, ReadButton, {0, 0, 1, 0, 0}},
    {2, 2, 0, ReadJackPin, {0, 0, 6, 0, 0}},
    {32, 2, 0, ReadPowerStatus, {0, 0, 15, 0, 0}},
    {2, 2, 50, ReadFsw1, {0, 0, 2, 0, 0}},
    {2, 2, 50, ReadFsw2, {0, 0, 3, 0, 0}},
    {2, 2, 50, ReadFsw3, {0, 0, 4, 0, 0}},
    {2, 2, 50, ReadFsw4, {0, 0, 5, 0, 0}},
    {0, 0, 0, ReadId0, {kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent}},
    {0, 0, 0, ReadId1, {kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent}},
};

struct FootswitchPairDef {
    uint8_t second;
    uint8_t partner;
    uint8_t reserved[2];
    AppEvent event;
};
const FootswitchPairDef kPairs[6] = {
    {5, 6, {0, 0}, {0, 0, 7, 0, 0}}, {6, 5, {0, 0}, {0, 0, 7, 0, 0}}, {6, 7, {0, 0}, {0, 0, 8, 0, 0}},
    {7, 6, {0, 0}, {0, 0, 8, 0, 0}}, {7, 8, {0, 0}, {0, 0, 9, 0, 0}}, {8, 7, {0, 0}, {0, 0, 9, 0, 0}},
};
// Partner search order of each footswitch row (0: none).
const uint8_t kPartners[4][2] = {{6, 0}, {5, 7}, {6, 8}, {7, 0}};

const PortCalibration kLevelCal = {127, 0, 1023};
const PortCalibration kPedalCal = {127, 160, 800};
struct AdcInputDef {
    uint8_t smoothing;
    const PortCalibration* cal;
    uint8_t sample;
    AppEvent event;
};
const AdcInputDef kAnalog[kAnalogRows] = {
    {1, nullptr, kAdcBattery, {kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent}},
    {1, &kLevelCal, kAdcKnob, {0, kPortAnalog, 10, 0, 0}},
    {1, &kLevelCal, kAdcLevel2, {kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent}},
    {1, &kPedalCal, kAdcJack, {0, kPortAnalog, 11, 0, 0}},
    {1, nullptr, kAdcPanel0Id, {kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent}},
    {1, nullptr, kAdcPanel1Id, {kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent}},
    {1, nullptr, kAdcAuxId0, {kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent}},
    {1, nullptr, kAdcAuxId1, {kNoEvent, kNoEvent, kNoEvent, kNoEvent, kNoEvent}},
};
constexpr uint32_t kRowLevel = 1;
constexpr uint32_t kRowJack = 3;

// For footswitches, stable is the last value read twice in a row, and pressed is the state already
// acted on, which may trail stable during the lock-out. consumed marks a press taken by the pair
// handling, whose own events stay silent.
struct RowState {
    uint32_t last;
    uint32_t counter;
    uint8_t onReported;
    uint8_t longReported;
    uint8_t pressed;
    uint8_t consumed;
    uint32_t stable;
    uint32_t prevStable;
    uint32_t lastChange;
    uint32_t lastPress;
};
struct AnalogState {
    uint16_t hist[3];
    uint16_t accepted;
    uint16_t calibrated;  // read by other tasks
    uint8_t moving;
    uint8_t quiet;
    uint16_t step;
    uint16_t reported;
};
struct PortState {
    uint32_t scan;
    RowState rows[kRows];
    uint8_t pairPending;
    uint8_t pairPartner;
    uint8_t pairSecond;
    AppEvent pairEvent;
    uint32_t pairTime;
    AnalogState analog[kAnalogRows];
    uint8_t jackSwitchMode;
    uint16_t encLast;
    uint32_t encTime;
    int32_t encAccumulated;
    int16_t encResidue;
    uint32_t batteryScans;
    uint32_t hwIdBits;
    uint32_t auxId[2];
    SemaphoreHandle_t tick;
};
PortState s_Port;
TIM_HandleTypeDef s_Encoder = {TIM2, {0, 0, 0xFFFF, 0, 0, 0}, nullptr, 0};

uint32_t ReadRow(uint32_t row)
{
    if (row == kRowJack)
        return __atomic_load_n(&s_JackSwitch, __ATOMIC_RELAXED);
    return kInputs[row].reader ? kInputs[row].reader() : 0;
}

void SetLast(uint32_t row, uint32_t v)
{
    // The last reading and the published flag change together here, so the flag is not debounced.
    s_Port.rows[row].last = v;
    Port_SetInputActive(row, v == 0);
}

void Post(const AppEvent& e, uint32_t state, uint32_t sign = 0, uint32_t value = 0)
{
    if (e.source == kNoEvent)
        return;
    Event_Post(e.source, state, e.id, sign, value);
}

void CancelPair(void)
{
    s_Port.pairPending = 0;
}

void Press(uint32_t row, uint32_t now)
{
    RowState& r = s_Port.rows[row];
    r.lastPress = now;
    r.pressed = 1;
    // A further press while a pair is waiting cancels the pair, and this press is not reported
    // either.
    if (s_Port.pairPending) {
        CancelPair();
        r.consumed = 1;
        return;
    }
    // Looks for a neighbour pressed at most 32 ms ago. That neighbour has already posted its own
    // on event; this second press is held back while CheckPair waits. The unsigned difference
    // stays right when the tick wraps.
    for (uint8_t j : kPartners[row - kFirstFsw]) {
        if (!j)
            continue;
        const RowState& p = s_Port.rows[j];
        if (!p.pressed || p.consumed || now - p.lastPress > kPairWindowMs)
            continue;
        for (const FootswitchPairDef& d : kPairs) {
            if (d.second == row && d.partner == j)
                s_Port.pairEvent = d.event;
        }
        s_Port.pairPending = 1;
        s_Port.pairPartner = j;
        s_Port.pairSecond = static_cast<uint8_t>(row);
        s_Port.pairTime = now;
        r.consumed = 1;
        return;
    }
    Post(kInputs[row].event, kPortOn);
}

void Release(uint32_t row)
{
    RowState& r = s_Port.rows[row];
    r.pressed = 0;
    // Letting go of either half ends the wait. The second switch stays consumed, so a short tap of
    // both yields events of the first one alone.
    if (s_Port.pairPending && (row == s_Port.pairPartner || row == s_Port.pairSecond))
        CancelPair();
    if (r.consumed) {
        r.consumed = 0;
        return;
    }
    Post(kInputs[row].event, kPortOff);
}

// Applies a change that became stable during the lock-out, when Press or Release was held back. p
// is the stable value from before this scan; if pressed already agrees with it, nothing happens.
void Reconcile(uint32_t row, uint32_t p, uint32_t now)
{
    const RowState& r = s_Port.rows[row];
    if (p != 0 && r.pressed)
        Release(row);
    else if (p == 0 && !r.pressed)
        Press(row, now);
}

void ScanFootswitch(uint32_t row, uint32_t now)
{
    RowState& r = s_Port.rows[row];
    const uint32_t v = ReadRow(row);
    const uint32_t p = r.stable;
    const bool lockedOut = now - r.lastChange < kLockOutMs;
    bool stableChanged = false;
    if (v == r.last) {
        // Two equal readings make a stable value, recorded even during the 20 ms lock-out.
        // Example: a press accepted at 100 ms and a release stable at 105 ms leave pressed set;
        // the first scan from 120 ms on reaches Reconcile, which calls Release.
        r.stable = v;
        stableChanged = v != p;
        if (!lockedOut) {
            if (stableChanged) {
                r.lastChange = now;
                if (v == 0)
                    Press(row, now);
                else
                    Release(row);
            } else {
                Reconcile(row, p, now);
            }
        }
    } else if (!lockedOut) {
        Reconcile(row, p, now);
    }
    if (r.pressed) {
        r.counter++;
        const uint32_t longScans = kInputs[row].longCount * 16;
        if (longScans && r.counter > longScans && !r.longReported) {
            r.longReported = 1;
            if (!r.consumed)
                Post(kInputs[row].event, kPortLongOn);
        }
    }
    if (stableChanged) {
        r.prevStable = p;
        r.counter = 1;
        r.longReported = 0;
    }
    SetLast(row, v);
}

void CheckPair(uint32_t now)
{
    if (!s_Port.pairPending)
        return;
    const RowState& a = s_Port.rows[s_Port.pairPartner];
    RowState& b = s_Port.rows[s_Port.pairSecond];
    // stable changes before Release acts, so a half that lets go during its lock-out cancels the
    // pair as well.
    if (a.stable != 0 || b.stable != 0) {
        CancelPair();
        return;
    }
    if (now - s_Port.pairTime >= kPairHoldMs) {
        Post(s_Port.pairEvent, kPortOn);
        // With the pair posted, the second switch may report its own long press and release again.
        b.consumed = 0;
        s_Port.pairPending = 0;
    }
}

void EvaluateRow(uint32_t row)
{
    const PortInputDef& d = kInputs[row];
    RowState& r = s_Port.rows[row];
    if (row != kRowJack && !d.reader)
        return;
    const uint32_t v = ReadRow(row);
    // A change restarts the count at 1, so the level must hold. With onCount 2 the on event comes
    // at the next equal evaluation, with 32 at the 31st after the change.
    if (v != r.last) {
        SetLast(row, v);
        r.counter = 1;
        r.onReported = 0;
        r.longReported = 0;
        return;
    }
    r.counter++;
    if (v != 0) {
        if (d.offCount && r.counter >= d.offCount && !r.onReported) {
            r.onReported = 1;
            Post(d.event, kPortOff);
        }
    } else if (d.onCount && r.counter >= d.onCount && !r.onReported) {
        r.onReported = 1;
        Post(d.event, kPortOn);
    } else if (d.longCount && r.counter > d.longCount && !r.longReported) {
        r.longReported = 1;
        Post(d.event, kPortLongOn);
    }
}

uint16_t Median3(const uint16_t h[3])
{
    // The middle of three readings drops a lone spike: 100, 900, 101 gives 101.
    const uint16_t a = h[0], b = h[1], c = h[2];
    if ((a <= b && b <= c) || (c <= b && b <= a))
        return b;
    if ((b <= a && a <= c) || (c <= a && a <= b))
        return a;
    return c;
}

uint16_t Sample(uint32_t row)
{
    uint32_t raw = 0;
    Adc_GetSample(kAnalog[row].sample, &raw);
    AnalogState& a = s_Port.analog[row];
    if (!kAnalog[row].smoothing)
        return static_cast<uint16_t>(raw);
    a.hist[0] = a.hist[1];
    a.hist[1] = a.hist[2];
    a.hist[2] = static_cast<uint16_t>(raw);
    return Median3(a.hist);
}

void SetCalibrated(AnalogState& a, uint32_t v)
{
    __atomic_store_n(&a.calibrated, static_cast<uint16_t>(v), __ATOMIC_RELAXED);
}

// Steps 2 to 5 of an analogue row on the value x.
void Accept(uint32_t row, uint16_t x)
{
    AnalogState& a = s_Port.analog[row];
    // At rest a change of 2 is needed, while moving 1 is enough: from 500, 501 is ignored, 502 is
    // accepted, and then 503 is too. One sample without a change ends the movement, and 32 more
    // restore the step of 2.
    const uint32_t diff = x > a.accepted ? x - a.accepted : a.accepted - x;
    if (diff >= a.step) {
        a.accepted = x;
        a.quiet = 0;
        if (!a.moving) {
            a.step = 1;
            a.moving = 1;
        }
    } else if (a.moving) {
        a.moving = 0;
    } else if (a.quiet < 32) {
        if (++a.quiet >= 32)
            a.step = 2;
    }
    const uint32_t cal = Port_Calibrate(a.accepted, kAnalog[row].cal);
    if (cal == a.calibrated)
        return;
    // This row also needs 6 raw counts since its last report, which stops flicker at a code
    // boundary: after a report at 500 (62), 504 would be 63 but stays silent, and 506 is posted.
    if (row == kRowLevel) {
        const uint32_t moved = a.accepted > a.reported ? a.accepted - a.reported : a.reported - a.accepted;
        if (moved < 6)
            return;
    }
    a.reported = a.accepted;
    SetCalibrated(a, cal);
    Post(kAnalog[row].event, kPortAnalog, cal);
}

// The jack's mode rule on x: true when x goes on as a pedal value.
bool JackMode(uint16_t x)
{
    // Switch mode starts below 14 and ends above 160. Example: 5 enters the mode with the switch
    // inactive, 30 activates it, 100 changes nothing, and 200 releases it and goes on as a pedal
    // value. Outside the mode, values from 14 up count as pedal, so a low pedal does not act as a
    // switch.
    if (x < 14) {
        __atomic_store_n(&s_JackSwitch, 1u, __ATOMIC_RELAXED);
        s_Port.jackSwitchMode = 1;
        return false;
    }
    if (s_Port.jackSwitchMode) {
        if (x <= 41) {
            __atomic_store_n(&s_JackSwitch, 0u, __ATOMIC_RELAXED);
            return false;
        }
        if (x <= 160)
            return false;
        s_Port.jackSwitchMode = 0;
    }
    __atomic_store_n(&s_JackSwitch, 1u, __ATOMIC_RELAXED);
    return true;
}

void ScanAnalog(uint32_t row)
{
    const uint16_t x = Sample(row);
    if (row == kRowJack && !JackMode(x))
        return;
    Accept(row, x);
}

void ScanEncoder(uint32_t now)
{
    const uint16_t count = static_cast<uint16_t>(__HAL_TIM_GET_COUNTER(&s_Encoder));
    // The difference is taken in 16 bits and read as signed, so the counter may wrap: 65534 to 1
    // is +3.
    const int16_t d = static_cast<int16_t>(static_cast<uint16_t>(count - s_Port.encLast));
    // When scans are at most 2 ticks apart, a jump of more than one count is dropped; after a
    // longer gap the whole difference counts. encLast moves on either way, so dropped counts are
    // not made up later.
    if (!(now - s_Port.encTime <= 2 && d != 1 && d != -1))
        s_Port.encAccumulated += d;
    s_Port.encLast = count;
    s_Port.encTime = now;
}

void ReportEncoder(void)
{
    const int32_t a = s_Port.encAccumulated;
    s_Port.encAccumulated = 0;
    uint32_t sign = 0, value = 0;
    if (Port_EncoderReport(a, &s_Port.encResidue, &sign, &value))
        Event_Post(0, kPortEncoder, 13, sign, value);
}

void Tick(void)
{
    // The semaphore holds one count, so ticks that arrive during a long scan merge into one
    // wake-up.
    OS_SemGive(s_Port.tick);
}

void PortTask(void*)
{
    ApTimer_Start(kApTimerPower, Tick, 0, 1);
    for (;;) {
        OS_SemTake(s_Port.tick, kOsWaitForever);
        Port_Scan();
    }
}

void InitEncoder(void)
{
    const GPIO_InitTypeDef a = {GPIO_PIN_5, GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 7};
    Port_InitPin(kPortH, &a);
    const GPIO_InitTypeDef b = {GPIO_PIN_10, GPIO_MODE_AF_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 8};
    Port_InitPin(kPortA, &b);
    const TIM_Encoder_InitTypeDef enc = {3, 0, 0};  // both edges of both channels
    int32_t st = HAL_TIM_Encoder_Init(&s_Encoder, &enc);
    if (st != HAL_OK) {
        Log_Print(0, "HAL_TIM_Encoder_Init: TIM2 - %d", static_cast<int>(st));
        Platform_Halt("Port_TaskInit: encoder");
    }
    const TIM_MasterConfigTypeDef master = {0, 0};
    st = HAL_TIMEx_MasterConfigSynchronization(&s_Encoder, &master);
    if (st != HAL_OK) {
        Log_Print(0, "HAL_TIMEx_MasterConfigSynchronization: TIM2 - %d", static_cast<int>(st));
        Platform_Halt("Port_TaskInit: encoder");
    }
    HAL_TIM_Encoder_Start(&s_Encoder, TIM_CHANNEL_ALL);
    // Read after the start so that the first scan sees no false movement.
    s_Port.encLast = static_cast<uint16_t>(__HAL_TIM_GET_COUNTER(&s_Encoder));
    s_Port.encTime = OS_GetTick();
}

}  // namespace

uint32_t Port_Calibrate(uint32_t raw, const PortCalibration* cal)
{
    if (!cal)
        return raw > 1023 ? 1023 : raw;
    uint32_t x = raw < cal->inputOffset ? 0 : raw - cal->inputOffset;
    if (x > cal->inputSpan)
        x = cal->inputSpan;
    // The + 1 terms give the top code its share of the range. With outputMax 127, inputOffset 160
    // and inputSpan 800, raw 560 gives 400 * 128 / 801 = 63, and 960 or more gives 127.
    const uint32_t v = x * (cal->outputMax + 1u) / (cal->inputSpan + 1u);
    return v > cal->outputMax ? cal->outputMax : v;
}

// Two counts make one step; an odd count stays in residue for the same direction, and turning back
// discards it. With residue 1, a = 5 gives 3 steps, while a = -3 gives one step with sign 1 and
// leaves residue -1. Steps beyond 127 are lost, and sign and value stay untouched when 0 is
// returned.
uint32_t Port_EncoderReport(int32_t a, int16_t* residue, uint32_t* sign, uint32_t* value)
{
    int32_t total;
    if (a > 0)
        total = a + (*residue >= 0 ? *residue : 0);
    else if (a < 0)
        total = a + (*residue <= 0 ? *residue : 0);
    else
        total = *residue;
    const int32_t steps = total / 2;
    *residue = static_cast<int16_t>(total - 2 * steps);
    if (steps == 0)
        return 0;
    const int32_t n = steps > 0 ? steps : -steps;
    *sign = steps > 0 ? 0u : 1u;
    *value = static_cast<uint32_t>(n > 127 ? 127 : n);
    return 1;
}

void Port_TaskInit(void)
{
    s_Port = PortState{};
    OS_SemCreate(&s_Port.tick, 0);
    for (AnalogState& a : s_Port.analog)
        a.step = 2;
    __atomic_store_n(&s_JackSwitch, 1u, __ATOMIC_RELAXED);
    Adc_StartOnce();
    InitEncoder();

    const uint32_t now = OS_GetTick();
    for (uint32_t row = 0; row < kRows; row++) {
        RowState& r = s_Port.rows[row];
        const uint32_t v = ReadRow(row);
        SetLast(row, v);
        if (row >= kFirstFsw && row <= kLastFsw) {
            r.stable = r.prevStable = v;
            r.lastChange = now;
            r.pressed = v == 0;
        }
        // An input already active at start counts as reported, so it posts no on or long event;
        // its release is still posted.
        if (v == 0) {
            r.onReported = 1;
            r.longReported = 1;
        }
    }
    for (uint32_t k = 0; k < kAnalogRows; k++) {
        uint32_t raw = 0;
        Adc_GetSample(kAnalog[k].sample, &raw);
        AnalogState& a = s_Port.analog[k];
        a.hist[0] = a.hist[1] = a.hist[2] = static_cast<uint16_t>(raw);
        a.accepted = a.reported = static_cast<uint16_t>(raw);
        SetCalibrated(a, Port_Calibrate(raw, kAnalog[k].cal));
        if (k == 0)
            Power_BatteryStart(raw);
        if (k == kRowJack && raw < 14)
            s_Port.jackSwitchMode = 1;
    }
    s_Port.hwIdBits = ReadId0() | (ReadId1() << 1);
    Lcd_SetPanelId(0, Lcd_ClassifyId(s_Port.analog[4].calibrated));
    Lcd_SetPanelId(1, Lcd_ClassifyId(s_Port.analog[5].calibrated));
    s_Port.auxId[0] = Lcd_ClassifyId(s_Port.analog[6].calibrated);
    s_Port.auxId[1] = Lcd_ClassifyId(s_Port.analog[7].calibrated);
    // Created last, because the task may run at once and expects the state above to be complete.
    OS_TaskCreate(PortTask, "Port", 1024, nullptr, 27, nullptr);
}

void Port_Scan(void)
{
    const uint32_t now = OS_GetTick();
    // Footswitches come before the pair check, so a release in this scan cancels the pair before
    // its event goes out.
    for (uint32_t row = kFirstFsw; row <= kLastFsw; row++)
        ScanFootswitch(row, now);
    CheckPair(now);
    ScanEncoder(now);
    // Runs on scans 3, 7, 11 and 15, so in scan 15 the jack state is fresh when EvaluateRow reads
    // it.
    if ((s_Port.scan & 3) == 3)
        ScanAnalog(kRowJack);
    if (s_Port.scan == 15) {
        static const uint8_t kSlowRows[] = {1, 2, 4, 5, 6, 7};
        for (uint8_t k : kSlowRows)
            ScanAnalog(k);
        for (uint32_t row = 0; row <= 4; row++)
            EvaluateRow(row);
        ReportEncoder();
    }
    if (++s_Port.batteryScans >= kBatteryScans) {
        s_Port.batteryScans = 0;
        Power_BatteryEvaluate(Sample(0));
    }
    s_Port.scan = (s_Port.scan + 1) & 15;
}

uint32_t Port_GetLevel(uint32_t row)
{
    return row < kAnalogRows ? __atomic_load_n(&s_Port.analog[row].calibrated, __ATOMIC_RELAXED) & 0xFFu : 0;
}

uint32_t Port_GetHwIdBits(void)
{
    return s_Port.hwIdBits;
}

uint32_t Port_GetAuxId(uint32_t n)
{
    return n < 2 ? s_Port.auxId[n] : 0;
}

void Port_StopEncoder(void)
{
    HAL_TIM_Base_DeInit(&s_Encoder);
}

void Port_SetScanCounters(uint32_t scan, uint32_t battery)
{
    // A scan value of 15 makes the next Port_Scan run the slow work, and a battery value of 999
    // makes it evaluate the battery.
    s_Port.scan = scan & 15;
    s_Port.batteryScans = battery;
}
