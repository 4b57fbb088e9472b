#pragma once
// The panel's link up on a simulated board, with the test as fxcore's side
// of the five ttys.
#include "common/ipc_message.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/ipc.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/stm32hal/stm32hal.h"
#include "support/panel_sim_fixture.h"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// A message with length payload bytes (i * 7 + cmd) and the claimed length.
inline std::vector<uint8_t> Message(uint32_t cmd, uint32_t kind, uint32_t length, uint32_t claimed)
{
    std::vector<uint8_t> m(kIpcHeaderSize + length);
    IpcMessage_WriteU32(&m[0], cmd);
    IpcMessage_WriteU32(&m[4], kind);
    IpcMessage_WriteU32(&m[8], 0);
    IpcMessage_WriteU32(&m[12], claimed);
    for (uint32_t i = 0; i < length; i++)
        m[kIpcHeaderSize + i] = static_cast<uint8_t>(i * 7 + cmd);
    return m;
}

class PanelLinkTest : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        if (HasFatalFailure())
            return;
        SimKernel_SetIrqHandler(kIpccRxLine, Ipcc_RxIrqHandler);
        Api_Init();
        Ipc_PumpUntilIdle();
        for (uint32_t ch = 0; ch < 5; ch++) {
            tty_[ch] = open((board_->root() + "/dev/ttyRPMSG" + std::to_string(ch)).c_str(),
                            O_RDWR | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(tty_[ch], 0);
        }
    }
    void TearDown() override
    {
        for (int fd : tty_)
            if (fd >= 0)
                close(fd);
        PanelSimTest::TearDown();
        for (auto& c : g_IpcCh2Table)
            c = nullptr;
    }

    void Write(uint32_t ch, const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(write(tty_[ch], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Lets time run 1 ms a turn until done() or 5 s of wall time.
    bool RunUntil(const std::function<bool()>& done, int minMs = 0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (int ms = 0; std::chrono::steady_clock::now() < end; ms++) {
            if (ms >= minMs && done())
                return true;
            SimKernel_Advance(1);
            usleep(1000);
        }
        return done();
    }

    // Lets 50 ms pass (what is in flight lands).
    void Settle()
    {
        for (int i = 0; i < 50; i++) {
            SimKernel_Advance(1);
            usleep(1000);
        }
    }

    // Everything the panel wrote on ch so far.
    std::vector<uint8_t> Sent(uint32_t ch)
    {
        std::vector<uint8_t> out;
        uint8_t buf[1024];
        ssize_t n;
        while ((n = read(tty_[ch], buf, sizeof buf)) > 0)
            out.insert(out.end(), buf, buf + n);
        return out;
    }

    // The messages the panel wrote on ch since the last read (after 50 ms to
    // land): each command with its first payload word (0 when it has none).
    std::vector<std::pair<uint32_t, uint32_t>> SentCommands(uint32_t ch)
    {
        Settle();
        const std::vector<uint8_t> b = Sent(ch);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (size_t i = 0; i + kIpcHeaderSize <= b.size();) {
            const uint32_t len = IpcMessage_ReadU32(&b[i + 12]);
            out.emplace_back(IpcMessage_ReadU32(&b[i]), len >= 4 ? IpcMessage_ReadU32(&b[i + kIpcHeaderSize]) : 0);
            i += kIpcHeaderSize + len;
        }
        return out;
    }

    int tty_[5] = {-1, -1, -1, -1, -1};
};
