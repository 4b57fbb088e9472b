#pragma once
// The panel's link up on a simulated board, with the test as fxcore's side
// of the five ttys.
#include "common/formats/ipc_message.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/ipc.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/openamp/openamp_host.h"
#include "platform/stm32hal/stm32hal.h"
#include "support/panel_sim_fixture.h"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <poll.h>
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
        written_[ch] += bytes.size();
    }

    // Lets the panel take everything written on the ttys and settle (every
    // task blocked, nothing pending) with time standing still, until more()
    // holds there too (it runs on the kernel's token and must read what
    // changes on it). Whether it did before the limit against a hang.
    bool SettleUntil(const std::function<bool()>& more = nullptr)
    {
        struct Want {
            const PanelLinkTest* self;
            const std::function<bool()>* more;
        } want{this, &more};
        const int rc = SimKernel_SettleUntil(
            [](void* p) {
                const Want* w = static_cast<const Want*>(p);
                for (uint32_t ch = 0; ch < 5; ch++) {
                    if (OpenAmpHost_Taken(ch) < w->self->written_[ch])
                        return false;
                }
                return !*w->more || (*w->more)();
            },
            &want, kHangLimitMs);
        EXPECT_EQ(rc, 0) << "the panel did not take what was written";
        return rc == 0;
    }
    void Settle() { SettleUntil(); }

    // Settles, then asks done(); if not yet, moves virtual time 1 ms and
    // settles again, up to maxMs of virtual time. Whether done() held. A
    // done() that writes settles what it wrote itself.
    bool RunUntil(const std::function<bool()>& done, int maxMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangLimitMs);
        for (int ms = 0;; ms++) {
            if (!SettleUntil())
                return false;
            if (done())
                return true;
            if (ms >= maxMs || std::chrono::steady_clock::now() >= end)
                return false;
            if (SimKernel_Advance(1) != 0) {
                ADD_FAILURE() << "the tasks did not settle";
                return false;
            }
        }
    }
    // Moves virtual time ms, 1 ms a turn, settled after each.
    void Run(int ms)
    {
        RunUntil([] { return false; }, ms);
    }

    // Everything the panel wrote on ch so far (read until the tty gave all
    // the bytes the panel wrote).
    std::vector<uint8_t> Sent(uint32_t ch) { return ReadUpTo(tty_[ch], &read_[ch], OpenAmpHost_Given(ch)); }

    // Reads fd until *have (bytes read from it so far) reaches want.
    static std::vector<uint8_t> ReadUpTo(int fd, uint64_t* have, uint64_t want)
    {
        std::vector<uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangLimitMs);
        uint8_t buf[1024];
        while (*have < want) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                out.insert(out.end(), buf, buf + n);
                *have += static_cast<uint64_t>(n);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << "read " << *have << " of " << want << " bytes";
                break;
            }
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        }
        return out;
    }

    // The messages the panel wrote on ch since the last read (settled first):
    // each command with its first payload word (0 when it has none).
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

    static constexpr uint32_t kHangLimitMs = 120000;
    int tty_[5] = {-1, -1, -1, -1, -1};
    uint64_t written_[5] = {};  // bytes the test wrote on each tty
    uint64_t read_[5] = {};     // bytes it read back
};
