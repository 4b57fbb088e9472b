// The Port task against the board's inputs, virtual time: events are read
// from the queue as the Main task would, each with the millisecond it was
// found in.
#include "panelfw/Core/port_scan.h"

#include "panelfw/Core/adc.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/lcd_id.h"
#include "panelfw/Core/port_inputs.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/power.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_timers.h"
#include "support/panel_sim_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct Ev {
    uint32_t state, id, sign, value;
    uint32_t at;  // ms after the task started
    bool operator==(const Ev& o) const { return state == o.state && id == o.id; }
};

std::string Text(const std::vector<Ev>& v)
{
    std::string s;
    for (const Ev& e : v)
        s += "(" + std::to_string(e.state) + "," + std::to_string(e.id) + "@" + std::to_string(e.at) + ")";
    return s;
}

class PortTest : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        if (HasFatalFailure())
            return;
        SimKernel_SetIrqHandler(81, Adc1_IrqHandler);
        SimKernel_SetIrqHandler(82, Adc2_IrqHandler);
        ApTimer_Init();
        Event_Init();
        Port_InitPins();
        Power_Init(0);
        Adc_Init();
    }

    // Port_TaskInit from a task of its own; the clock starts when it is done.
    void Start()
    {
        static bool done;
        done = false;
        xTaskCreate(
            [](void*) {
                Port_TaskInit();
                done = true;
                vTaskSuspend(nullptr);
            },
            "Init", 1024, nullptr, 13, nullptr);
        for (int i = 0; i < 400 && !done; i++)
            ASSERT_EQ(SimKernel_Advance(1), 0);
        ASSERT_TRUE(done);
        t0_ = static_cast<uint32_t>(SimKernel_NowUs() / 1000);
        Drain();
        events_.clear();
    }

    uint32_t Now() const { return static_cast<uint32_t>(SimKernel_NowUs() / 1000) - t0_; }

    void Drain()
    {
        while (Event_Count() > 0) {
            AppEvent e;
            Event_Receive(&e);
            if (e.source == 0)
                events_.push_back(Ev{e.category, e.id, e.flag, e.value, Now()});
        }
    }

    // Runs ms one millisecond at a time, reading the queue after each.
    void Run(uint32_t ms)
    {
        for (uint32_t i = 0; i < ms; i++) {
            ASSERT_EQ(SimKernel_Advance(1), 0);
            Drain();
        }
    }

    // Control commands at given times (ms from now), then the rest of total.
    void Script(const std::vector<std::pair<uint32_t, std::string>>& steps, uint32_t total)
    {
        uint32_t t = 0;
        for (const auto& s : steps) {
            Run(s.first - t);
            t = s.first;
            EXPECT_EQ(Cmd(s.second).rfind("ok", 0), 0u) << s.second;
        }
        Run(total - t);
    }

    std::vector<Ev> Take()
    {
        std::vector<Ev> v;
        v.swap(events_);
        return v;
    }

    std::vector<Ev> events_;
    uint32_t t0_ = 0;
};

const Ev On(uint32_t id) { return Ev{kPortOn, id, 0, 0, 0}; }
const Ev Off(uint32_t id) { return Ev{kPortOff, id, 0, 0, 0}; }
const Ev Long(uint32_t id) { return Ev{kPortLongOn, id, 0, 0, 0}; }

}  // namespace

TEST_F(PortTest, FootswitchPairsLongPressAndBounce)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, std::string>> steps;
        std::vector<Ev> expect;
    };
    const std::vector<Case> cases = {
        {"pair held 150 ms",
         {{0, "press fsw1"}, {20, "press fsw2"}, {170, "release fsw1"}, {170, "release fsw2"}},
         {On(2), On(7), Off(2), Off(3)}},
        {"second released after 50 ms",
         {{0, "press fsw1"}, {20, "press fsw2"}, {70, "release fsw2"}, {200, "release fsw1"}},
         {On(2), Off(2)}},
        {"40 ms apart: no pair",
         {{0, "press fsw1"}, {40, "press fsw2"}, {100, "release fsw1"}, {100, "release fsw2"}},
         {On(2), On(3), Off(2), Off(3)}},
        {"third press cancels the pending pair",
         {{0, "press fsw1"}, {20, "press fsw2"}, {50, "press fsw3"}, {1200, "release fsw3"}, {1200, "release fsw2"},
          {1300, "release fsw1"}},
         {On(2), Long(2), Off(2)}},
        {"pair of 3 and 4 found from 4",
         {{0, "press fsw4"}, {10, "press fsw3"}, {150, "release fsw3"}, {150, "release fsw4"}},
         {On(5), On(9), Off(4), Off(5)}},
        {"held over 800 ms",
         {{0, "press fsw1"}, {1000, "release fsw1"}},
         {On(2), Long(2), Off(2)}},
        {"5 ms of bounce after the press",
         {{0, "bounce fsw1 5"}, {300, "release fsw1"}},
         {On(2), Off(2)}},
    };
    Start();
    Run(100);
    Take();  // the start-up OFFs of rows 0 to 4
    for (const Case& c : cases) {
        Script(c.steps, c.steps.back().first + 100);
        const std::vector<Ev> got = Take();
        EXPECT_EQ(got, c.expect) << c.name << ": " << Text(got);
        if (std::string(c.name) == "pair held 150 ms" && got.size() == 4) {
            EXPECT_NEAR(static_cast<int>(got[1].at - got[0].at), 120, 3);  // 100 ms after the second press
        }
        if (std::string(c.name) == "held over 800 ms" && got.size() == 3)
            EXPECT_NEAR(static_cast<int>(got[1].at - got[0].at), 801, 2);
        Run(50);
    }
}

TEST_F(PortTest, StartUpStatesAndExternalPower)
{
    ASSERT_EQ(Cmd("press power"), "ok power");  // held while the task starts
    Start();
    Run(100);
    std::vector<Ev> got = Take();
    // Rows 1 to 4 read inactive: OFF each, 32 ms after the start.
    ASSERT_EQ(got, (std::vector<Ev>{Off(14), Off(1), Off(6), Off(15)})) << Text(got);
    for (const Ev& e : got)
        EXPECT_NEAR(static_cast<int>(e.at), 32, 1);
    Run(1500);  // held: no ON, no LONGON
    EXPECT_TRUE(Take().empty());
    Cmd("release power");
    Run(100);
    got = Take();
    EXPECT_EQ(got, (std::vector<Ev>{Off(0)})) << Text(got);

    EXPECT_EQ(Port_IsInputActive(kPortInputExtPower), 0u);
    Cmd("press usb");
    const uint32_t pressed = Now();
    Run(700);
    got = Take();
    ASSERT_EQ(got, (std::vector<Ev>{On(14)})) << Text(got);
    EXPECT_NEAR(static_cast<int>(got[0].at - pressed), 512, 16);
    EXPECT_EQ(Port_IsInputActive(kPortInputExtPower), 1u);
}

TEST_F(PortTest, EncoderStepsResidueAndJumps)
{
    Start();
    Run(50);
    Take();
    Cmd("count 3 1");
    Run(64);
    std::vector<Ev> got = Take();
    ASSERT_EQ(got.size(), 1u) << Text(got);
    EXPECT_EQ(got[0].state, kPortEncoder);
    EXPECT_EQ(got[0].id, 13u);
    EXPECT_EQ(got[0].sign, 0u);
    EXPECT_EQ(got[0].value, 1u);
    Cmd("count -1 1");  // drops the residue of +1, keeps -1
    Run(64);
    EXPECT_TRUE(Take().empty());
    Cmd("count -1 1");  // -1 and the kept -1: one step down
    Run(64);
    got = Take();
    ASSERT_EQ(got.size(), 1u) << Text(got);
    EXPECT_EQ(got[0].sign, 1u);
    EXPECT_EQ(got[0].value, 1u);

    Cmd("count 2 0");  // a jump of two counts between scans 1 ms apart
    Run(64);
    EXPECT_TRUE(Take().empty());

    // The Port task held off 3 ms by a task above it while the counter jumps.
    xTaskCreate(
        [](void*) {
            BoardTimers_SetEncoderCount((BoardTimers_EncoderCount() + 300) & 0xFFFF);
            SimKernel_Busy(3);
            vTaskSuspend(nullptr);
        },
        "Busy", 512, nullptr, 28, nullptr);
    Run(64);
    got = Take();
    ASSERT_EQ(got.size(), 1u) << Text(got);
    EXPECT_EQ(got[0].sign, 0u);
    EXPECT_EQ(got[0].value, 127u);
}

TEST_F(PortTest, MasterLevelJackAndPedal)
{
    Start();
    EXPECT_EQ(Port_GetLevel(1), 64u);  // knob raw 512
    Run(100);
    Take();
    Cmd("knob 510");  // calibrated 63, but only 2 from the last post
    Run(100);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Port_GetLevel(1), 64u);
    Cmd("knob 506");
    Run(100);
    std::vector<Ev> got = Take();
    ASSERT_EQ(got.size(), 1u) << Text(got);
    EXPECT_EQ(got[0].id, 10u);
    EXPECT_EQ(got[0].state, kPortAnalog);
    EXPECT_EQ(got[0].sign, 63u);

    Cmd("jack raw 10");
    Run(50);
    Cmd("jack raw 30");
    const uint32_t down = Now();
    Run(60);
    got = Take();
    ASSERT_EQ(got, (std::vector<Ev>{On(6)})) << Text(got);
    EXPECT_LE(got[0].at - down, 16u * 2 + 12);  // two evaluations (and the median's lag)
    Cmd("jack raw 500");
    Run(100);
    got = Take();
    ASSERT_EQ(got.size(), 2u) << Text(got);
    EXPECT_EQ(got[0].id, 11u);
    EXPECT_EQ(got[0].sign, 54u);
    EXPECT_EQ(got[1], Off(6));

    for (uint32_t v : {0u, 1u, 64u, 127u, 1u}) {
        Cmd("pedal " + std::to_string(v));
        Run(40);
        EXPECT_EQ(Port_GetLevel(3), v) << "pedal " << v;
    }
}

TEST_F(PortTest, BoardIdsAndTheBatteryEachSecond)
{
    Start();
    EXPECT_EQ(Port_GetHwIdBits(), 3u);  // PF13 and PF15 pulled up
    EXPECT_EQ(Port_GetAuxId(0), 0u);
    EXPECT_EQ(Port_GetAuxId(1), 0u);
    EXPECT_EQ(Port_GetAuxId(2), 0u);
    EXPECT_EQ(Lcd_GetPanelId(0), 0u);
    EXPECT_EQ(Power_GetBatteryState(), 4u);
    EXPECT_EQ(Power_GetBatteryReading(), 900u);
    // One reading a second: the median of the last three, then the filter.
    Cmd("battery 800");
    Run(1100);
    EXPECT_EQ(Power_GetBatteryReading(), 900u);
    Run(1000);
    EXPECT_EQ(Power_GetBatteryReading(), 850u);
    Run(3000);
    EXPECT_EQ(Power_GetBatteryReading(), 800u);
}
