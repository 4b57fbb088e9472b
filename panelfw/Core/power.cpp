/*
 * Tracks a battery state from 0 to 5 with separate rising and falling thresholds, derives a supply
 * state from it, and posts system events for battery changes and for the auto-off timer.
 * Power_BatteryStart has to seed the ring and the state before Power_BatteryEvaluate takes its
 * regular medians; each evaluation filters the ring and then moves the state up or down. A radio
 * being on selects the second threshold row. While external power is detected the state still
 * moves, but no battery events are posted.
 */
#include "panelfw/Core/power.h"

#include "common/app_event.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/port_inputs.h"

namespace {

// Battery type 0: R0..R4, 0, F0..F3 per row (0 no radio, 1 a radio on).
const uint32_t kBatteryThresholds[2][10] = {
    {0, 755, 775, 795, 1023, 0, 724, 733, 754, 773},
    {0, 766, 776, 807, 1023, 0, 735, 744, 754, 785},
};
const uint32_t kLevelMargin[2] = {80, 80};
enum { kF0 = 6, kF1 = 7, kF2 = 8, kF3 = 9 };

struct Battery {
    uint32_t state;
    uint32_t reading;
    // Evaluations still to be passed over. One is used up only by a reading below the state's
    // rising threshold, or in state 0 on battery.
    uint32_t skip;
    uint32_t ring[4];
    uint32_t ringIndex;
    uint8_t bluetooth;
    uint8_t wifi;
};
Battery s_Bat;

struct PowerState {
    uint8_t autoOffEnabled;
    uint32_t autoOffMs;
    uint8_t detect;
    uint8_t supply;
    uint32_t updating;
};
PowerState s_Pow;

// Words other tasks read without a lock.
template <typename T>
T Load(const T& v)
{
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}
// Relaxed order keeps a single word whole but orders nothing between words, so a reader may see a
// new state beside an old reading.
template <typename T, typename U>
void Store(T& v, U x)
{
    __atomic_store_n(&v, static_cast<T>(x), __ATOMIC_RELAXED);
}

uint32_t Row(void)
{
    return Load(s_Bat.bluetooth) || Load(s_Bat.wifi) ? 1 : 0;
}

// With detection off the input counts as inactive, so the battery rules apply whatever is
// connected.
bool OnExternal(void)
{
    return Load(s_Pow.detect) && Port_IsInputActive(kPortInputExtPower);
}

void Post(uint32_t id, uint32_t sign)
{
    Event_Post(kEvTypeSystem, 0, id, sign, 0);
}

void SetState(uint32_t state)
{
    Store(s_Bat.state, state);
}

// One skipped evaluation, if any are left (the UI re-arms from other tasks).
bool TakeSkip(void)
{
    const uint32_t n = Load(s_Bat.skip);
    if (n == 0)
        return false;
    Store(s_Bat.skip, n - 1);
    return true;
}

// Stopping first leaves no timer running when auto-off is disabled, and gives the full time again
// when it is enabled.
void RestartAutoOff(void)
{
    ApTimer_Stop(kApTimerAutoOff);
    if (s_Pow.autoOffEnabled)
        ApTimer_Start(kApTimerAutoOff, Power_AutoOffExpired, 1, s_Pow.autoOffMs);
}

// Steps 6 and 7 of the evaluation from the falling side.
void Falling(uint32_t reading, const uint32_t* t, bool ext)
{
    // The candidate can only lower the state. In row 0 at state 3, a reading of 740 is above 733
    // but not above 754, so state 2 is set and posted; 760 gives 3 and changes nothing.
    uint32_t cand;
    if (reading > t[kF2])
        cand = 3;
    else if (reading > t[kF1])
        cand = 2;
    else if (reading > t[kF0])
        cand = 1;
    else {
        // The low battery event belongs to the move into state 0, so further low readings in that
        // state do not post it again.
        if (s_Bat.state != 0) {
            SetState(0);
            if (!ext)
                Post(EV_SYS_POWER_LOWBATTERY, 0);
        }
        return;
    }
    if (cand < s_Bat.state) {
        SetState(cand);
        if (!ext)
            Post(EV_SYS_POWER_BATTERY_STATE, cand);
    }
}

}  // namespace

void Power_Init(uint32_t autoOff)
{
    s_Pow = PowerState{};
    // Detection must be on before Power_UpdateSupplyState samples the input below. s_Bat is not
    // reset here, so a battery state already seeded is kept.
    s_Pow.detect = 1;
    s_Pow.autoOffEnabled = autoOff == 1 ? 1 : 0;
    s_Pow.autoOffMs = s_Pow.autoOffEnabled ? kPowerAutoOffMs : 0;
    RestartAutoOff();
    Power_UpdateSupplyState();
}

void Power_SetAutoPowerOff(uint32_t on)
{
    s_Pow.autoOffEnabled = on == 1 ? 1 : 0;
    s_Pow.autoOffMs = s_Pow.autoOffEnabled ? kPowerAutoOffMs : 0;
    RestartAutoOff();
}

void Power_OnEvent(const AppEvent* event)
{
    if (event && event->source == kEvTypeButton && s_Pow.autoOffEnabled)
        RestartAutoOff();
}

void Power_AutoOffExpired(void)
{
    Post(EV_SYS_POWER_AUTOPWROFF, 0);
}

uint32_t Power_GetAutoOffTime(void)
{
    return s_Pow.autoOffMs;
}

void Power_SetSupplyDetect(uint32_t on)
{
    Store(s_Pow.detect, static_cast<uint8_t>(on ? 1 : 0));
    Power_UpdateSupplyState();
}

void Power_UpdateSupplyState(void)
{
    // The stored result is a snapshot: a later change of the battery state or of the input shows
    // only after the next call.
    static const uint8_t kByBattery[6] = {0, 0, 1, 2, 3, 3};
    const uint32_t b = Load(s_Bat.state);
    Store(s_Pow.supply, OnExternal() ? static_cast<uint8_t>(4) : kByBattery[b > 5 ? 5 : b]);
}

uint8_t Power_GetSupplyState(void)
{
    return Load(s_Pow.supply);
}

uint32_t Power_GetBatteryState(void)
{
    return Load(s_Bat.state);
}

uint32_t Power_GetBatteryReading(void)
{
    return Load(s_Bat.reading);
}

void Power_SetBluetoothActive(uint32_t on)
{
    // Taken before the store, so the check runs only when the first radio comes on, not when a
    // second one joins it.
    const bool was = Row() == 1;
    Store(s_Bat.bluetooth, static_cast<uint8_t>(on ? 1 : 0));
    if (!was && Row() == 1)
        Power_CheckRadioBattery();
}

void Power_SetWifiActive(uint32_t on)
{
    const bool was = Row() == 1;
    Store(s_Bat.wifi, static_cast<uint8_t>(on ? 1 : 0));
    if (!was && Row() == 1)
        Power_CheckRadioBattery();
}

// A level that is enough without a radio can be too low with one: 730 is above the 724 of row 0
// but not above the 735 used here, so the state drops straight to 0.
void Power_CheckRadioBattery(void)
{
    const uint32_t reading = Load(s_Bat.reading);
    if (OnExternal() || reading > kBatteryThresholds[1][kF0])
        return;
    Log_Print(0, "Radio on with low battery ( ad:%lu ) shutdown", static_cast<unsigned long>(reading));
    SetState(0);
    // Removal comes before the post because both use the same id; the other way round it could
    // take out the new event.
    Event_Remove(kEvTypeSystem, 0, EV_SYS_POWER_LOWBATTERY);
    Post(EV_SYS_POWER_LOWBATTERY, 0);
}

// Answers 1 only while no radio is on, yet compares with the radio row's first rising threshold,
// 766.
uint32_t Power_BatteryLimitReached(void)
{
    return Row() == 0 && !OnExternal() && Load(s_Bat.reading) <= kBatteryThresholds[1][1] ? 1 : 0;
}

uint32_t Power_BatteryLimitReachedForLevel(void)
{
    if (OnExternal())
        return 0;
    const uint32_t row = Row();
    // Adding 228, half of 457, rounds to the nearest count: 8228 / 457 gives 18, so the limits are
    // 742 without a radio and 753 with one.
    const uint32_t limit = kBatteryThresholds[row][kF0] + (kLevelMargin[row] * 100 + 228) / 457;
    return Load(s_Bat.reading) <= limit ? 1 : 0;
}

void Power_RearmBatteryCheck(void)
{
    Store(s_Bat.skip, 6u);
}

// Power_BatteryStart sets the state without posting, so states 0 and 1 are announced here; higher
// states stay silent.
void Power_CheckBatteryAtBoot(void)
{
    if (OnExternal())
        return;
    const unsigned long ad = Load(s_Bat.reading);
    if (s_Bat.state == 0) {
        Log_Print(0, "Boot with low battery ( ad:%lu ) shutdown", ad);
        Event_Remove(kEvTypeSystem, 0, EV_SYS_POWER_LOWBATTERY);
        Post(EV_SYS_POWER_LOWBATTERY, 0);
    } else if (s_Bat.state == 1) {
        Log_Print(0, "Boot with low battery ( ad:%lu ) warning", ad);
        Event_Remove(kEvTypeSystem, 0, EV_SYS_POWER_BATTERY_STATE);
        Post(EV_SYS_POWER_BATTERY_STATE, 1);
    }
}

void Power_SetUpdateInProgress(uint32_t v)
{
    Store(s_Pow.updating, v);
}

uint32_t Power_IsUpdateInProgress(void)
{
    return Load(s_Pow.updating);
}

void Power_BatteryStart(uint32_t reading)
{
    // Filling the whole ring makes the first filtered values start from this reading instead of
    // from zeros.
    for (uint32_t& r : s_Bat.ring)
        r = reading;
    s_Bat.ringIndex = 0;
    Store(s_Bat.reading, reading);
    const uint32_t* t = kBatteryThresholds[Row()];
    SetState(reading > t[kF3] ? 4 : reading > t[kF2] ? 3 : reading > t[kF1] ? 2 : reading > t[kF0] ? 1 : 0);
}

// The newest entry carries half the weight and the division truncates. Entries 700, 720, 740, 760,
// oldest first, sum to 74500 and give 745.
uint32_t Power_BatteryFilter(const uint32_t ring[4], uint32_t oldest)
{
    static const uint32_t kWeights[4] = {5, 15, 30, 50};
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 4; i++)
        sum += kWeights[i] * ring[(oldest + i) % 4];
    return sum / 100;
}

void Power_BatteryEvaluate(uint32_t median)
{
    s_Bat.ring[s_Bat.ringIndex] = median;
    // After the advance the index points at the oldest entry, which is where the filter has to
    // start.
    s_Bat.ringIndex = (s_Bat.ringIndex + 1) % 4;
    const uint32_t reading = Power_BatteryFilter(s_Bat.ring, s_Bat.ringIndex);
    // An unchanged reading ends here with the median already in the ring, and uses up no skip.
    if (reading == s_Bat.reading)
        return;
    const uint32_t* t = kBatteryThresholds[Row()];
    const bool ext = OnExternal();
    const uint32_t state = s_Bat.state;
    // On battery, state 0 is not left here, since Falling only lowers; rising from it needs
    // external power.
    if (ext || state != 0) {
        if (reading < t[state]) {
            if (TakeSkip()) {
            } else if (reading <= t[kF3]) {
                Falling(reading, t, ext);
            }
            // Otherwise the candidate is 4, never below the state here.
        } else {
            // Rising uses its own thresholds: in row 0, state 3 is entered from 2 at 775 but left
            // only at 754 or below, so small swings cause no repeated events.
            const uint32_t cand = reading < t[1] ? 1 : reading < t[2] ? 2 : reading < t[3] ? 3 : reading < t[4] ? 4 : 5;
            if (cand > state) {
                SetState(cand);
                if (!ext)
                    Post(EV_SYS_POWER_BATTERY_STATE, cand);
            }
        }
    } else if (TakeSkip()) {
    } else if (reading <= t[kF3]) {
        Falling(reading, t, ext);
    }
    Store(s_Bat.reading, reading);
}
