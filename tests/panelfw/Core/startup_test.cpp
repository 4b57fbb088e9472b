// Start-up against fxcore's side of the link in virtual time: what the panel
// sends, when, and how the StartupDone and initial-state waits behave.
#include "common/formats/ipc_message.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/main_task.h"
#include "panelfw/Core/splash.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_gpio.h"
#include "support/panel_sim_fixture.h"
#include "tests/support/panel_ui_record/ui_record.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Msg {
    uint32_t ms, ch, cmd, kind;
    std::vector<uint8_t> payload;
};

class StartupTest : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        if (HasFatalFailure())
            return;
        for (uint32_t i = 0; i < g_IrqTableSize; i++)
            SimKernel_SetIrqHandler(g_IrqTable[i].line, g_IrqTable[i].handler);
        UiRecord_ResetAnswers();
        UiRecord_Clear();
        xTaskCreate(MainTask, "Main", 8192, nullptr, 13, nullptr);
    }
    void TearDown() override
    {
        for (int fd : tty_)
            if (fd >= 0)
                close(fd);
        PanelSimTest::TearDown();
    }

    // Runs virtual time to `untilMs`, reading the five ttys; `react` sees
    // each message as it comes.
    void Run(uint32_t untilMs, const std::function<void(const Msg&)>& react = nullptr)
    {
        while (SimKernel_NowUs() / 1000 < untilMs) {
            if (tty_[0] < 0)
                Open();
            SimKernel_Advance(1);
            usleep(150);
            Read(react);
        }
    }
    void Open()
    {
        for (uint32_t ch = 0; ch < 5; ch++) {
            tty_[ch] = open((board_->root() + "/dev/ttyRPMSG" + std::to_string(ch)).c_str(),
                            O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (tty_[ch] < 0) {
                for (uint32_t i = 0; i < ch; i++) {
                    close(tty_[i]);
                    tty_[i] = -1;
                }
                tty_[ch] = -1;
                return;
            }
        }
    }
    void Read(const std::function<void(const Msg&)>& react)
    {
        for (uint32_t ch = 0; ch < 5 && tty_[0] >= 0; ch++) {
            uint8_t buf[4096];
            ssize_t n;
            while ((n = read(tty_[ch], buf, sizeof buf)) > 0)
                buf_[ch].insert(buf_[ch].end(), buf, buf + n);
            auto& b = buf_[ch];
            while (b.size() >= 16 && b.size() >= 16 + IpcMessage_ReadU32(&b[12])) {
                const uint32_t len = IpcMessage_ReadU32(&b[12]);
                Msg m{static_cast<uint32_t>(SimKernel_NowUs() / 1000), ch, IpcMessage_ReadU32(&b[0]),
                      IpcMessage_ReadU32(&b[4]), std::vector<uint8_t>(b.begin() + 16, b.begin() + 16 + len)};
                b.erase(b.begin(), b.begin() + 16 + len);
                got_.push_back(m);
                if (react)
                    react(m);
            }
        }
    }
    void Send(uint32_t ch, uint32_t cmd, uint32_t kind, const std::vector<uint8_t>& p = {})
    {
        std::vector<uint8_t> m(16 + p.size());
        IpcMessage_WriteU32(&m[0], cmd);
        IpcMessage_WriteU32(&m[4], kind);
        IpcMessage_WriteU32(&m[8], 0);
        IpcMessage_WriteU32(&m[12], static_cast<uint32_t>(p.size()));
        std::copy(p.begin(), p.end(), m.begin() + 16);
        ASSERT_EQ(write(tty_[ch], m.data(), m.size()), static_cast<ssize_t>(m.size()));
    }
    void Greet()
    {
        for (int i = 0; i < 3000 && tty_[0] < 0; i++)
            Run(SimKernel_NowUs() / 1000 + 1);
        ASSERT_GE(tty_[0], 0);
        for (uint32_t ch : {2u, 0u, 1u, 3u, 4u})
            Send(ch, 0, 2);
    }
    // Greets, then runs until the panel's first request (MasterLvlSet, sent
    // as the StartupDone wait begins); its time.
    uint32_t GreetAndWaitForMasterLevel(const std::function<void(const Msg&)>& react)
    {
        Greet();
        const uint32_t greeted = SimKernel_NowUs() / 1000;
        while (Times(3).empty() && SimKernel_NowUs() / 1000 < greeted + 2000)
            Run(SimKernel_NowUs() / 1000 + 1, react);
        EXPECT_EQ(Times(3).size(), 1u);
        return Times(3).empty() ? greeted : Times(3)[0];
    }
    // Channel-2 requests of cmd (their times).
    std::vector<uint32_t> Times(uint32_t cmd)
    {
        std::vector<uint32_t> t;
        for (const Msg& m : got_)
            if (m.ch == 2 && m.cmd == cmd && m.kind == 0)
                t.push_back(m.ms);
        return t;
    }
    // Answers the initial-state requests (all, or all but the last slot mode).
    std::function<void(const Msg&)> Answering(bool all, uint32_t startupAtMs)
    {
        return [this, all, startupAtMs](const Msg& m) {
            auto w = [](std::initializer_list<uint32_t> v) {
                std::vector<uint8_t> p;
                for (uint32_t x : v) {
                    uint8_t b[4];
                    IpcMessage_WriteU32(b, x);
                    p.insert(p.end(), b, b + 4);
                }
                return p;
            };
            if (m.ch != 2 || m.kind != 0)
                return;
            if (m.cmd == 29)
                Send(2, 29, 1, std::vector<uint8_t>(396, 0));
            else if (m.cmd == 30)
                Send(2, 30, 1, std::vector<uint8_t>(36, 0));
            else if (m.cmd == 65)
                Send(2, 65, 1, w({0, 0}));
            else if (m.cmd == 34)
                Send(2, 34, 1, w({0}));
            else if (m.cmd == 41 && (all || IpcMessage_ReadU32(m.payload.data()) != 3))
                Send(2, 41, 1, w({IpcMessage_ReadU32(m.payload.data()), 0}));
            else if (m.cmd == 31)
                Send(2, 31, 1, std::vector<uint8_t>{0, 0, 0, 0, 0});
            (void)startupAtMs;
        };
    }

    int tty_[5] = {-1, -1, -1, -1, -1};
    std::vector<uint8_t> buf_[5];
    std::vector<Msg> got_;
};

}  // namespace

TEST_F(StartupTest, StartupDoneInTimeAndEveryAnswer)
{
    Run(200);
    for (const Msg& m : got_)
        EXPECT_NE(m.ch, 2u) << "channel 2 before the handshake: cmd " << m.cmd;
    bool done = false;
    auto answer = Answering(true, 0);
    const uint32_t waitStart = GreetAndWaitForMasterLevel(answer);
    Run(waitStart + 2900, answer);
    EXPECT_TRUE(Times(4).empty());  // SystemVersionGet waits for StartupDone
    const uint32_t frames = Splash_Frames();
    EXPECT_GT(frames, 0u);  // the splash runs meanwhile
    Send(2, 61, 2);
    done = true;
    Run(waitStart + 7000, answer);
    ASSERT_FALSE(got_.empty());
    // The splash ended before the GUI came; the backlight at level 2.
    const uint32_t last = Splash_Frames();
    EXPECT_GT(last, frames);
    Run(waitStart + 7100, answer);
    EXPECT_EQ(Splash_Frames(), last);
    for (const char* pin : {"PA15", "PA13", "PC3"}) {
        int port = 0, n = 0;
        BoardGpio_Parse(pin, &port, &n);
        EXPECT_EQ(BoardGpio_Read(port, n), 1) << pin;
    }
    // The first request: MasterLvlSet with the knob's level.
    const Msg* first = nullptr;
    for (const Msg& m : got_)
        if (m.ch == 2 && !first)
            first = &m;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->cmd, 3u);
    EXPECT_EQ(first->payload.size(), 4u);
    ASSERT_EQ(Times(4).size(), 1u);
    EXPECT_GE(Times(4)[0], waitStart + 2900);
    EXPECT_LT(Times(4)[0], waitStart + 2950);
    // In order: versions, USB mode, the initial state once, FinishedOpening,
    // settings, Wi-Fi, cloud, auto-save, names, tuner, looper, MIDI.
    const uint32_t order[] = {4, 148, 31, 34, 43, 41, 133, 200, 251, 49, 115, 118, 121, 248, 245, 76, 55,
                              259, 112, 64, 154, 157, 160, 163, 97, 103, 100, 166, 169, 172, 175};
    size_t at = 0;
    for (uint32_t cmd : order) {
        while (at < got_.size() && !(got_[at].ch == 2 && got_[at].cmd == cmd && got_[at].kind == 0))
            at++;
        ASSERT_LT(at, got_.size()) << "no " << cmd << " in order";
    }
    EXPECT_EQ(Times(34).size(), 1u);  // no re-request
    EXPECT_EQ(Times(64).size(), 1u);
    (void)done;
    // The event loop: a type it does not know is dropped; a button goes on.
    UiRecord_Clear();
    Event_Post(3, 0, 1, 0, 0);
    Run(SimKernel_NowUs() / 1000 + 50);
    EXPECT_EQ(std::string(UiRecord_Log()), "");
    Event_Post(0, 0, 1, 0, 0);
    Run(SimKernel_NowUs() / 1000 + 50);
    EXPECT_NE(std::string(UiRecord_Log()).find("Ui_InjectKey(49)"), std::string::npos) << UiRecord_Log();
}

TEST_F(StartupTest, LateStartupDoneAndAMissingAnswer)
{
    Run(200);
    auto answer = Answering(false, 0);
    const uint32_t waitStart = GreetAndWaitForMasterLevel(answer);
    Run(waitStart + 3100, answer);
    ASSERT_EQ(Times(4).size(), 1u);  // the 3000 ms wait ran out
    EXPECT_GE(Times(4)[0] + 1, waitStart + 3000);  // the wait began up to 1 ms before MasterLvlSet was read
    // Seven answers: one re-request 500 ms after the first requests.
    Run(waitStart + 5200, answer);
    const std::vector<uint32_t> scene = Times(34);
    ASSERT_EQ(scene.size(), 2u);
    EXPECT_GE(scene[1] - scene[0], 500u);
    EXPECT_LT(scene[1] - scene[0], 600u);
    // FinishedOpening came before; the wait ends at 1500 ms: the settings reads follow.
    ASSERT_EQ(Times(115).size(), 1u);
    EXPECT_GE(Times(115)[0] - scene[0], 1500u);
    // The late StartupDone asks again.
    Send(2, 61, 2);
    Run(waitStart + 5400, answer);
    EXPECT_EQ(Times(34).size(), 3u);
}
