/*
 * Boots the panel firmware on the simulated kernel and ties it to a Python peer that runs in real
 * time. SetUp starts the peer before the Main task and lets virtual time run until both panels
 * have been drawn. From then on the helpers pass time through Advance, which holds each
 * millisecond until the counts of both sides agree. The peer's counts come from its log file,
 * which is read again while waiting.
 */
#include "support/panel_ui_rig.h"

#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/Core/main_task.h"
#include "panelfw/Core/ui_calls.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/openamp/openamp_host.h"
#include "platform/panel_board/board_lcd.h"
#include "support/child_process.h"
#include "support/snapshot.h"
#include "native_vars.h"
#include "ui_gen_screens.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

void PanelUiRig::SetUp()
{
    // The firmware's tasks and state live once per process (ctest runs each test alone).
    static int s_Boots;
    // A skipped SetUp has made nothing, which is why TearDown returns at once for a skipped test.
    if (++s_Boots > 1)
        GTEST_SKIP() << "one firmware per process: run one test of the rig at a time";
    PanelSimTest::SetUp();
    if (HasFatalFailure())
        return;
    // The handlers are in place before the Main task exists, so its start-up can already take
    // interrupts.
    for (uint32_t i = 0; i < g_IrqTableSize; i++)
        SimKernel_SetIrqHandler(g_IrqTable[i].line, g_IrqTable[i].handler);
    NativeVar_ResetAll();
    Ui_UseScreenSet(&UiGenScreenSet);
    int in[2];
    // close-on-exec: the peer must not hold the write end (its end of input is the stop)
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    std::vector<std::string> args{"/usr/bin/python3", std::string(FX_SOURCE_DIR) + "/tests/support/peers/link_peer.py",
                                  "serve", board_->root()};
    if (!PeerArgs().empty())
        args.push_back(PeerArgs());
    peer_ = child_process::Spawn(args, board_->root() + "/peer.log", in[0]);
    // The peer has its own copy of the read end. This process keeps just the write end, whose
    // closing in TearDown ends the peer's input.
    close(in[0]);
    peerIn_ = in[1];
    ASSERT_GT(peer_, 0);
    xTaskCreate(MainTask, "Main", 8192, nullptr, 13, nullptr);
    // the link's ttys are made; the peer opens them and greets before more time passes
    const std::string last_tty = board_->path("/dev/ttyRPMSG" + std::to_string(kChannels - 1));
    // Time passes by the bare command here: Advance would wait for counts that the peer cannot
    // give before the ttys exist. Channels count from 0, so the last of five is ttyRPMSG4.
    for (uint32_t t = 0; t < 20000 && access(last_tty.c_str(), F_OK) != 0; ++t)
        ASSERT_EQ(Cmd("advance 1").rfind("ok", 0), 0u);
    ASSERT_TRUE(child_process::WaitFor([this] { return ReadPeerCounts(); }, kHangLimitMs / 1000)) << PeerLog();
    // the start-up: both panels drawn by the GUI task
    bool drawn = false;
    for (uint32_t t = 0; t < 20000 && !drawn && !HasFatalFailure(); t += 10) {
        Advance(10);
        // GuiMutex is tested first, so the flush counts are not asked for before the GUI has made
        // its lock.
        drawn = GuiMutex && Gui_FlushCount(0) > 0 && Gui_FlushCount(1) > 0;
    }
    ASSERT_TRUE(drawn) << PeerLog();
}

void PanelUiRig::TearDown()
{
    if (IsSkipped())
        return;
    // Stopping the GUI needs a simulation that still runs, which a fatal failure puts in doubt.
    if (!HasFatalFailure())
        RunInTask([] { Gui_Stop(); }, 700);
    if (peerIn_ >= 0)
        close(peerIn_);
    // The peer gets 100 polls of 20 ms, about 2 s, to end by itself before it is killed.
    if (peer_ > 0) {
        int status = 0;
        for (int i = 0; i < 100 && waitpid(peer_, &status, WNOHANG) == 0; ++i)
            usleep(20000);
        kill(peer_, SIGKILL);
        waitpid(peer_, &status, 0);
    }
    PanelSimTest::TearDown();
    Flow_Deinit();
    lv_deinit();
    Ui_ScreensForget();
    Ui_UseScreenSet(nullptr);
    Gui_Forget();
    Ui_PopupForget();
}

void PanelUiRig::Advance(uint32_t ms)
{
    // Turns of 1 ms keep the real-time peer in step: no further millisecond passes while an answer
    // is outstanding. A fatal failure in SyncPeer only leaves SyncPeer, so it is checked for here.
    for (uint32_t i = 0; i < ms; ++i) {
        ASSERT_EQ(Cmd("advance 1").rfind("ok", 0), 0u) << "at " << SimKernel_NowUs() / 1000 << " ms";
        SyncPeer();
        if (HasFatalFailure())
            return;
    }
}

bool PanelUiRig::ReadPeerCounts()
{
    // the peer's newest "counts read R0..R4 wrote W0..W4" line
    const std::string log = PeerLog();
    const size_t end = log.rfind('\n');
    // The search starts at the last newline, so a counts line still being written is not parsed by
    // half.
    const size_t at = end == std::string::npos ? std::string::npos : log.rfind("counts read ", end);
    if (at == std::string::npos)
        return false;
    // 12 is the length of "counts read ". From "counts read 3 0 0 0 1 wrote 2 0 0 0 1" the first
    // loop takes 3 0 0 0 1, word swallows "wrote", and the second loop takes 2 0 0 0 1.
    std::istringstream in(log.substr(at + 12, end - at - 12));
    std::string word;
    for (auto& n : peerRead_)
        in >> n;
    in >> word;
    for (auto& n : peerWrote_)
        in >> n;
    return true;
}

bool PanelUiRig::PeerReadAll() const
{
    for (uint32_t ch = 0; ch < kChannels; ch++) {
        if (peerRead_[ch] < OpenAmpHost_Given(ch))
            return false;
    }
    return true;
}

bool PanelUiRig::PanelTookAll() const
{
    for (uint32_t ch = 0; ch < kChannels; ch++) {
        if (OpenAmpHost_Taken(ch) < peerWrote_[ch])
            return false;
    }
    return true;
}

void PanelUiRig::SyncPeer()
{
    // One wall-clock deadline covers all rounds of waiting for the peer, while each settling of
    // the panel gets the full limit anew.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangLimitMs);
    // Both sides are checked again after each round, because an answer the panel handles may make
    // it write once more.
    while (!PeerReadAll() || !PanelTookAll()) {
        while (!PeerReadAll()) {
            if (std::chrono::steady_clock::now() >= end)
                FAIL() << "the peer did not read what the panel wrote\n" << PeerLog();
            usleep(500);
            ReadPeerCounts();
        }
        // the panel takes the answers and handles them (which may write more)
        const int rc = SimKernel_SettleUntil(
            [](void* self) { return static_cast<const PanelUiRig*>(self)->PanelTookAll(); }, this, kHangLimitMs);
        if (rc != 0) {
            std::ostringstream counts;
            for (uint32_t ch = 0; ch < kChannels; ch++)
                counts << " ch" << ch << " " << OpenAmpHost_Taken(ch) << "/" << peerWrote_[ch];
            FAIL() << "the panel did not take the peer's answers (taken/written:" << counts.str() << ")";
        }
    }
}

bool PanelUiRig::AdvanceUntil(const std::function<bool()>& ok, uint32_t maxMs)
{
    // The condition is read before time passes: with maxMs 25 it is read at 0, 10 and 20 ms. A
    // maxMs of 0 returns false without reading it. Time that Locked spends waiting for the mutex
    // is not counted.
    for (uint32_t t = 0; t < maxMs; t += 10) {
        bool held = false;
        Locked([&] { held = ok(); });
        if (held)
            return true;
        Advance(10);
        if (HasFatalFailure())
            return false;
    }
    return false;
}

std::string PanelUiRig::Control(const std::string& line)
{
    std::string out = Cmd(line);
    // Five milliseconds let the firmware act on the input before the caller looks at the result.
    Advance(5);
    return out;
}

void PanelUiRig::Locked(const std::function<void()>& fn)
{
    // The test task must not block on the lock (that would stop virtual
    // time): it tries, and lets time pass between tries.
    for (uint32_t t = 0; t < 5000; ++t) {
        // Before the GUI has made its mutex there is nothing to lock against, and fn runs
        // directly. In both cases it runs on the caller's own thread.
        if (!GuiMutex) {
            fn();
            return;
        }
        if (xSemaphoreTake(GuiMutex, 0) == pdTRUE) {
            fn();
            xSemaphoreGive(GuiMutex);
            return;
        }
        Advance(1);
        if (HasFatalFailure())
            return;
    }
    FAIL() << "GuiMutex held for 5000 ms";
}

void PanelUiRig::SavePanels(const std::string& name)
{
    for (int p = 0; p < 2; ++p) {
        const std::string path = SnapshotOutPath(name + (p ? "_r" : "_l"));
        ASSERT_EQ(Cmd("png " + std::to_string(p) + " " + path).rfind("ok", 0), 0u) << path;
    }
}

::testing::AssertionResult PanelUiRig::PanelsMatch(const std::string& name, const std::string& folder)
{
    // The first side that differs ends the comparison, so a failure on the left says nothing about
    // the right.
    for (const char* side : {"_l", "_r"}) {
        ::testing::AssertionResult r = SnapshotMatches(name + side, folder);
        if (!r)
            return r;
    }
    return ::testing::AssertionSuccess();
}

std::string PanelUiRig::PeerLog() const { return child_process::Slurp(board_->root() + "/peer.log"); }
