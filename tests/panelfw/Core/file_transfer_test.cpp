// The file-transfer client against the test as fxcore on the board's
// channel-3 tty, in virtual time: callers are tasks, the test moves time and
// answers at each turn.
#include "common/formats/ipc_message.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/file_transfer.h"
#include "panelfw/Core/ipc.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/stm32hal/stm32hal.h"
#include "support/panel/link_fixture.h"

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Msg(uint32_t cmd, uint32_t kind, const Bytes& payload)
{
    Bytes m(kIpcHeaderSize);
    IpcMessage_WriteU32(&m[0], cmd);
    IpcMessage_WriteU32(&m[4], kind);
    IpcMessage_WriteU32(&m[8], 0);
    IpcMessage_WriteU32(&m[12], static_cast<uint32_t>(payload.size()));
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

struct CallResult {
    uint32_t rc = 99;
    uint8_t out[480];
    bool done = false;
};

class FileTransferTest : public PanelLinkTest {
protected:
    void SetUp() override
    {
        PanelLinkTest::SetUp();
        if (HasFatalFailure())
            return;
        FileTransfer_ClientInit();
    }

    // fxcore's side of channel 3: each whole request is answered with what
    // reply(op) gives (nothing when empty), settled, at each turn of Run.
    void Answer(std::function<Bytes(uint32_t op)> reply) { reply_ = std::move(reply); }
    void Serve()
    {
        for (;;) {
            const Bytes more = Sent(IPC_CH_FILE);
            held_.insert(held_.end(), more.begin(), more.end());
            bool wrote = false;
            while (held_.size() >= kIpcHeaderSize) {
                const uint32_t len = IpcMessage_ReadU32(&held_[12]);
                if (held_.size() < kIpcHeaderSize + len)
                    break;
                const uint32_t op = IpcMessage_ReadU32(&held_[0]);
                held_.erase(held_.begin(), held_.begin() + kIpcHeaderSize + len);
                ops_.push_back(op);
                const Bytes out = reply_ ? reply_(op) : Bytes();
                if (!out.empty()) {
                    Write(IPC_CH_FILE, out);
                    wrote = true;
                }
            }
            if (!wrote)
                return;
            Settle();
        }
    }

    struct Job {
        CallResult* r;
        std::function<uint32_t(uint8_t*)> call;
    };

    // Runs call in a task of priority prio.
    void Start(CallResult* r, std::function<uint32_t(uint8_t*)> call, UBaseType_t prio = 13)
    {
        jobs_.push_back(std::make_unique<Job>(Job{r, std::move(call)}));
        Job* job = jobs_.back().get();
        std::memset(r->out, 0xEE, sizeof r->out);
        xTaskCreate([](void* p) {
            Job* j = static_cast<Job*>(p);
            CallResult* res = j->r;
            res->rc = j->call(res->out);
            res->done = true;
            vTaskSuspend(nullptr);
        }, "Caller", 1024, job, prio, nullptr);
    }
    void TearDown() override
    {
        PanelLinkTest::TearDown();
        jobs_.clear();
    }
    std::vector<std::unique_ptr<Job>> jobs_;
    std::function<Bytes(uint32_t)> reply_;
    Bytes held_;
    std::vector<uint32_t> ops_;  // the requests' operations in order

    // Moves virtual time ms, 1 ms a turn, the peer answering at each.
    void Run(uint32_t ms)
    {
        RunUntil([this] {
            Serve();
            return false;
        }, static_cast<int>(ms));
    }
};

}  // namespace

TEST_F(FileTransferTest, WrongOperationIsIgnoredAndTheCallTimesOut)
{
    Answer([](uint32_t) { return Msg(FT_OP_FileLength, RES, {1, 2, 3, 4, 5, 6, 7, 8}); });
    CallResult r;
    Start(&r, [](uint8_t* out) { return FileTransfer_DiskFree(out); });
    Run(2999);
    EXPECT_FALSE(r.done);
    Run(1);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(ops_, std::vector<uint32_t>{FT_OP_DiskFree});
}

TEST_F(FileTransferTest, CopiesAreCappedAndAnEmptyAnswerCounts)
{
    Answer([](uint32_t op) {
        return op == FT_OP_FindFirst ? Msg(op, RES, Bytes(480, 0x42)) : Msg(op, RES, {});
    });
    CallResult r;
    Start(&r, [](uint8_t* out) { return FileTransfer_FindFirst("/usr/local/R382/nam_data/*.knam", out); });
    Run(200);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.rc, 1u);
    EXPECT_EQ(r.out[267], 0x42);
    EXPECT_EQ(r.out[268], 0xEE);  // 268 bytes at most
    CallResult e;
    Start(&e, [](uint8_t* out) { return FileTransfer_DiskFree(out); });
    Run(200);
    ASSERT_TRUE(e.done);
    EXPECT_EQ(e.rc, 1u);
    EXPECT_EQ(e.out[0], 0xEE);  // nothing copied
}

TEST_F(FileTransferTest, LeftoverGiveDoesNotSatisfyTheNextCall)
{
    // Close is answered twice at once: the second answer's give is left over.
    Answer([](uint32_t op) {
        if (op != FT_OP_Close)
            return Bytes();
        Bytes two = Msg(op, RES, {});
        const Bytes again = Msg(op, RES, {});
        two.insert(two.end(), again.begin(), again.end());
        return two;
    });
    CallResult first;
    Start(&first, [](uint8_t*) { return FileTransfer_Close(7); });
    Run(200);
    ASSERT_TRUE(first.done);
    EXPECT_EQ(first.rc, 1u);
    CallResult next;
    Start(&next, [](uint8_t* out) { return FileTransfer_FileLength("/x", out); });
    Run(200);
    EXPECT_FALSE(next.done);  // still waiting: the leftover was drained
    Run(2900);
    ASSERT_TRUE(next.done);
    EXPECT_EQ(next.rc, 0u);
}

TEST_F(FileTransferTest, SecondCallerTakesTheStateOver)
{
    // Main waits for DiskFree (answered only by a notification); a MIDI task
    // then asks FileLength, which is answered.
    int lengths = 0;
    Answer([&](uint32_t op) {
        if (op == FT_OP_FileLength && ++lengths == 1)
            return Msg(op, RES, {8, 0, 0, 0, 0, 0, 0, 0});
        return Msg(FT_OP_DiskFree, NTF, {});  // a notification: ignored
    });
    CallResult a, b;
    Start(&a, [](uint8_t* out) { return FileTransfer_DiskFree(out); });
    Run(100);
    // The second caller is a MIDI task above Main: the give wakes it first.
    Start(&b, [](uint8_t* out) { return FileTransfer_FileLength("/usr/local/R382/capture/CaptureRecord.wav", out); }, 18);
    Run(200);
    ASSERT_TRUE(b.done);
    EXPECT_EQ(b.rc, 1u);
    EXPECT_EQ(b.out[0], 8);
    Run(3000);
    ASSERT_TRUE(a.done);
    EXPECT_EQ(a.rc, 0u);
}
