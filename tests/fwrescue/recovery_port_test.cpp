// The status LED's blink thread on the held clock: every level it drives on
// the simulated board, at its exact time on the virtual clock.
#include "fwrescue/recovery_port.h"

#include "platform/clock/clock.h"
#include "support/board_fixture.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kHangS = 120;  // against a hang only

// One level driven on the LED: when, in ms from the change, and whether lit.
struct Drive {
    int64_t at_ms;
    bool lit;
    bool operator==(const Drive& o) const { return at_ms == o.at_ms && lit == o.lit; }
};

std::ostream& operator<<(std::ostream& os, const Drive& d)
{
    return os << "{" << d.at_ms << (d.lit ? ", lit}" : ", dark}");
}

// Every level driven on the LED (GPIOD 2, lit when low) so far, from the board's
// record of driven lines, oldest first.
std::vector<bool> LedLevels(const TestBoard& board)
{
    std::vector<bool> out;
    std::istringstream log(board.read("/var/log/gpio.log"));
    std::string us, label;
    unsigned offset = 0;
    int level = 0;
    while (log >> us >> label >> offset >> level)
        if (label == "GPIOD" && offset == 2)
            out.push_back(level == 0);
    return out;
}

bool RealWait(bool (*done)(int64_t), int64_t arg)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kHangS);
    while (!done(arg)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        usleep(100);
    }
    return true;
}

// The LED thread, the only sleeper on the clock, is held in its next half-period.
bool HeldAgain(int64_t ended_before)
{
    return Clock_HeldSleepsEnded() > ended_before && Clock_HeldSleeps() == 1;
}

// Ends the half-period the LED thread is held in and waits until it has driven
// the LED and is held in the next one.
bool NextHalfPeriod()
{
    const int64_t ended = Clock_HeldSleepsEnded();
    return Clock_AdvanceToHeld() && RealWait(HeldAgain, ended);
}

TEST(RecoveryLed, LevelsAndHalfPeriodsOnTheClock)
{
    TestBoard board;
    Recovery_PortReset();
    Recovery_PortInit();
    Clock_UseVirtual(1700000000000);
    Clock_HoldSleeps(true);
    // The thread runs for ever: it stays held in a half-period once the test ends
    // (the clock is left held), as the process ends with it.
    std::thread(Recovery_LedTask, nullptr).detach();
    ASSERT_TRUE(RealWait(HeldAgain, -1)) << "the LED thread never slept";
    // Lit at the request, and by the thread at once, for the start's half-period of 500 ms.
    EXPECT_EQ(LedLevels(board), (std::vector<bool>{true, true}));

    struct Row {
        const char* what;
        void (*change)();          // made right after the previous row's last level
        std::vector<Drive> drives;  // what follows, in ms from the change
    };
    const Row rows[] = {
        {"steady on after the start", nullptr, {{500, true}, {1000, true}, {1500, true}}},
        // Set in a half-period of 500: the next on lasts 1000 already.
        {"blink 1000", [] { Recovery_LedBlink(1000); },
         {{500, true}, {1500, false}, {2500, true}, {3500, false}, {4500, true}}},
        // Set 0 ms into an on of 1000: that half-period ends as it began.
        {"blink 500 while blinking 1000", [] { Recovery_LedBlink(500); },
         {{1000, false}, {1500, true}, {2000, false}}},
        // Set 0 ms into an off: the off under way ends with its half-period.
        {"steady while off", Recovery_LedSteady, {{500, true}, {1000, true}, {1500, true}, {2000, true}}},
        {"blink 100 (the failure signal)", [] { Recovery_LedBlink(100); },
         {{500, true}, {600, false}, {700, true}, {800, false}, {900, true}, {1000, false}, {1100, true}}},
        // Set 0 ms into an on: no off follows.
        {"steady while on", Recovery_LedSteady, {{100, true}, {200, true}, {300, true}, {400, true}}},
    };
    for (const Row& row : rows) {
        const int64_t from = Clock_MonoMs();
        const std::size_t seen = LedLevels(board).size();
        if (row.change)
            row.change();
        std::vector<int64_t> at;
        for (std::size_t i = 0; i < row.drives.size(); ++i) {
            ASSERT_TRUE(NextHalfPeriod()) << row.what;
            at.push_back(Clock_MonoMs() - from);
        }
        const std::vector<bool> levels = LedLevels(board);
        ASSERT_EQ(levels.size(), seen + row.drives.size()) << row.what << ": one level each half-period";
        std::vector<Drive> got;
        for (std::size_t i = 0; i < at.size(); ++i)
            got.push_back({at[i], levels[seen + i]});
        EXPECT_EQ(got, row.drives) << row.what;
    }
}

}  // namespace
