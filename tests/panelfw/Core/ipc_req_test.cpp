// The channel-2 senders: the bytes each payload shape puts on the tty, the
// patch-change wait and the listener register.
#include "panelfw/Core/ipc_req.h"
#include "support/panel/link_fixture.h"
#include "tests/support/panel_ui_record/ui_record.h"
#include "panelfw/Core/sender_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {



// These tests call the channel-2 senders and compare the bytes that reach the tty, then check the
// state the senders leave behind in the Api_ functions. SentOne collects a single message, so each
// send has to be read back before the next one. Answers from the user interface are set beforehand
// with UiRecord_SetAnswer, since some senders put them in the payload or refuse to send because of
// them. The waiting rules are checked by moving virtual time with SimKernel_Advance.
class IpcReqTest : public PanelLinkTest {
protected:
    // The one message a sender put on channel 2: cmd, kind and payload.
    bool SentOne(uint32_t* cmd, uint32_t* kind, Bytes* payload)
    {
        Bytes got;
        RunUntil([&] {
            const Bytes more = Sent(IPC_CH_UI);
            got.insert(got.end(), more.begin(), more.end());
            // The first test guards the second: the length at offset 12 can only be read once the
            // whole header is there.
            return got.size() >= 16 && got.size() >= 16 + IpcMessage_ReadU32(&got[12]);
        });
        // On a time-out the three outputs are left as the caller set them.
        if (got.size() < 16)
            return false;
        *cmd = IpcMessage_ReadU32(&got[0]);
        *kind = IpcMessage_ReadU32(&got[4]);
        payload->assign(got.begin() + 16, got.end());
        // The size must match exactly, so a second message caught in the same read makes this
        // false.
        return got.size() == 16 + IpcMessage_ReadU32(&got[12]);
    }
};

}  // namespace

TEST_F(IpcReqTest, SenderBytes)
{
    // Fixed before the rows run, because a sender may ask for the edited slot and put it in its
    // payload.
    UiRecord_SetAnswer("get_var_edit_slot", 0);
    const std::vector<SenderRow> rows = SenderRows();
    for (const SenderRow& r : rows) {
        ASSERT_EQ(r.send(), 0) << r.what;
        uint32_t cmd = 0, kind = 9;
        Bytes payload;
        ASSERT_TRUE(SentOne(&cmd, &kind, &payload)) << r.what;
        EXPECT_EQ(cmd, r.cmd) << r.what;
        EXPECT_EQ(kind, static_cast<uint32_t>(REQ)) << r.what;
        EXPECT_EQ(payload, r.payload) << r.what;
    }
    // A null tone address sends nothing.
    EXPECT_EQ(IpcReq_NamCaptureToneUrl(nullptr), 0);
    Settle();
    EXPECT_TRUE(Sent(IPC_CH_UI).empty());
}

TEST_F(IpcReqTest, PatchChangeWait)
{
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 0u);
    IpcReq_PatchSelectReq(5);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 1u);
    EXPECT_EQ(Api_IsPatchChangeRepeated(), 0u);
    // Request 6 comes 100 ms after request 5, close enough to count as a repeat. The times checked
    // below all run from request 6: no wait up to 349 ms, a wait from 350 ms, and none at 600 ms.
    SimKernel_Advance(100);
    IpcReq_PatchSelectReq(6);  // 100 ms later: repeated
    EXPECT_EQ(Api_IsPatchChangeRepeated(), 1u);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 0u);  // a repeat is not waited for at first
    SimKernel_Advance(349);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 0u);
    SimKernel_Advance(1);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 1u);  // 350 ms: the repeat mark goes
    EXPECT_EQ(Api_IsPatchChangeRepeated(), 0u);
    SimKernel_Advance(250);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 0u);  // 600 ms since the second request
    EXPECT_EQ(Api_GetPatchLoadCount(), 2u);
    // All answers in: no wait.
    IpcReq_PatchSelectReq(7);
    SimKernel_Advance(200);
    // Bits 0 to 6 are the full set of answers while stomp mode is off.
    for (uint32_t bit = 0; bit < 7; bit++)
        Api_MarkPatchAnswer(bit);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 0u);
    // Stomp mode also waits for the four StompAssignGet answers and for an
    // assigned footswitch's unit info.
    SimKernel_Advance(200);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 0u);  // the repeat's wait ends
    Api_SetStompMode(1);
    // Together with the two steps of 200 ms before it, this puts request 8 600 ms after request 7,
    // so it is not a repeat.
    SimKernel_Advance(200);
    IpcReq_PatchSelectReq(8);
    EXPECT_EQ(Api_IsPatchChangeRepeated(), 0u);
    SimKernel_Advance(200);
    // The seven answers that were enough before leave the wait standing in stomp mode. No time
    // passes from here to the end of the test, so only the marks can end the wait.
    for (uint32_t bit = 0; bit < 7; bit++)
        Api_MarkPatchAnswer(bit);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 1u);
    for (uint32_t bit = 7; bit < 11; bit++)
        Api_MarkPatchAnswer(bit);
    // With bits 7 to 10 in as well, this one pending unit info is all that keeps the wait up.
    Api_SetUnitInfoPending(2, 1);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 1u);
    Api_SetUnitInfoPending(2, 0);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 0u);
    Api_SetStompMode(0);
}

TEST_F(IpcReqTest, StartupDoneAfterTheWaitTimedOut)
{
    // A wait of 0 ms fails at once with -50 and leaves the timed-out mark, which decides what
    // Api_OnStartupDone returns later.
    EXPECT_EQ(Api_WaitStartupDone(0), -50);
    EXPECT_EQ(Api_IsStartupTimedOut(), 1u);
    // Bit 3 gives 1 << 3 = 0x08; the 9 after it must leave the mask unchanged.
    Api_MarkInitialState(3);
    Api_MarkInitialState(9);  // outside the eight bits
    EXPECT_EQ(Api_GetInitialStateMask(), 0x08u);
    // The late StartupDone: the caller asks again, the mask starts over.
    EXPECT_EQ(Api_OnStartupDone(), 1u);
    EXPECT_EQ(Api_IsStartupDone(), 1u);
    EXPECT_EQ(Api_IsStartupTimedOut(), 0u);
    EXPECT_EQ(Api_GetInitialStateMask(), 0u);
    EXPECT_EQ(Api_WaitStartupDone(0), 0);  // the give is there
    EXPECT_EQ(Api_OnStartupDone(), 0u);   // in time: nothing to ask again
}

namespace {

// Each listener adds its own offset to the id, so the record shows which of them ran and in what
// order: id 6 is stored as 6, 106 or 206.
std::vector<std::pair<uint32_t, uint32_t>> g_Heard;
void L1(uint32_t id, uint32_t v) { g_Heard.emplace_back(id, v); }
void L2(uint32_t id, uint32_t v) { g_Heard.emplace_back(id + 100, v); }
void L3(uint32_t id, uint32_t v) { g_Heard.emplace_back(id + 200, v); }

}  // namespace

TEST_F(IpcReqTest, ListenersTakeTwoPerIdUpToForty)
{
    g_Heard.clear();
    Api_AddListener(6, L1);
    Api_AddListener(6, L2);
    Api_AddListener(6, L3);   // a third: ignored
    Api_AddListener(41, L1);  // no such id
    Api_AddListener(7, nullptr);
    Api_NotifyListeners(6, 80);
    Api_NotifyListeners(41, 1);
    Api_NotifyListeners(7, 1);
    // L1 and L2 are called in the order they were added; a 206 here would mean that the third was
    // taken.
    EXPECT_EQ(g_Heard, (std::vector<std::pair<uint32_t, uint32_t>>{{6, 80}, {106, 80}}));
}

TEST_F(IpcReqTest, UiStandInAnswersAndRecords)
{
    UiRecord_Clear();
    UiRecord_SetAnswer("Ui_FootswitchTargetMissing", 1);
    // The 1 returned is the refusal; the 0 from SceneSlotPrev below goes with a message that was
    // sent.
    EXPECT_EQ(IpcReq_SceneSlotNext(2), 1);  // target missing: nothing sent
    Settle();
    EXPECT_TRUE(Sent(IPC_CH_UI).empty());
    UiRecord_SetAnswer("Ui_FootswitchTargetMissing", 0);
    UiRecord_SetAnswer("get_var_edit_slot", 9);
    EXPECT_EQ(IpcReq_SceneSlotPrev(2), 0);
    uint32_t cmd = 0, kind = 0;
    Bytes payload;
    ASSERT_TRUE(SentOne(&cmd, &kind, &payload));
    EXPECT_EQ(cmd, 63u);
    EXPECT_EQ(payload, U32s({2}));
    const uint8_t cats[1] = {4};
    ASSERT_EQ(IpcReq_EffectTypeCountGet(cats, 1, 0), 0);
    ASSERT_TRUE(SentOne(&cmd, &kind, &payload));
    // 21 bytes are 17 bytes followed by the four-byte edited unit, which therefore starts at the
    // odd offset 17.
    ASSERT_EQ(payload.size(), 21u);
    EXPECT_EQ(IpcMessage_ReadU32(&payload[17]), 9u);  // the edited unit
    ASSERT_EQ(IpcReq_SceneSelectStored(3), 0);
    ASSERT_TRUE(SentOne(&cmd, &kind, &payload));
    EXPECT_EQ(payload, U32s({3, 1}));
    EXPECT_EQ(Api_IsSceneSelectStored(), 1u);
    // The log holds each recorded call since UiRecord_Clear in order, so an additional or missing
    // question to the user interface fails here.
    EXPECT_STREQ(UiRecord_Log(),
                 "Ui_FootswitchTargetMissing(2)\nUi_FootswitchTargetMissing(2)\nget_var_edit_slot()\n"
                 "Ui_SetRequestedScene(3)\n");
    EXPECT_NE(board_->read("/var/log/panel_ui.log").find("Ui_SetRequestedScene(3)"), std::string::npos);
    const ApiEffectListQuery* q = Api_GetEffectListQuery();
    EXPECT_EQ(q->count, 1u);
    // Category 4 becomes bit 4 of the mask, 16.
    EXPECT_EQ(q->mask, 1u << 4);
    EXPECT_EQ(q->expectedPage, -1);
    // Selecting a scene asks for what the scene shows.
    UiRecord_SetAnswer("get_var_rig_number", 17);
    ASSERT_EQ(Api_SelectScene(2), 0);
    // The 9 is the get_var_edit_slot answer set earlier and the 17 the rig number just set. The 0
    // after scene 2 contrasts with the 1 that the stored select carried.
    const std::vector<std::pair<uint32_t, Bytes>> want = {
        {35, U32s({2, 0})}, {38, U32s({9, 2})}, {29, U32s({17})}, {43, U32s({2})}};
    Bytes all;
    // Four headers and 24 payload bytes make 88.
    const size_t total = 16 * 4 + 8 + 8 + 4 + 4;
    ASSERT_TRUE(RunUntil([&] {
        const Bytes more = Sent(IPC_CH_UI);
        all.insert(all.end(), more.begin(), more.end());
        return all.size() >= total;
    }));
    ASSERT_EQ(all.size(), total);
    std::vector<std::pair<uint32_t, Bytes>> got;
    // Splits the stream by each header's own length: the messages start at 0, 24, 48 and 68, and
    // the loop ends at 88.
    for (size_t at = 0; at + 16 <= all.size();) {
        const uint32_t len = IpcMessage_ReadU32(&all[at + 12]);
        got.emplace_back(IpcMessage_ReadU32(&all[at]), Bytes(all.begin() + at + 16, all.begin() + at + 16 + len));
        at += 16 + len;
    }
    EXPECT_EQ(got, want);
}

TEST_F(IpcReqTest, SingleCallbacksKeepTheLastAndIgnoreNull)
{
    // Static, because a lambda without captures, as the callback needs, can still reach it.
    static uint32_t got;
    Api_SetBpmCallback([](uint32_t v) { got = v; });
    // Null is ignored for this callback and the last one stays, while for the capture callback
    // below null clears it.
    Api_SetBpmCallback(nullptr);
    ASSERT_NE(Api_BpmCallback(), nullptr);
    Api_BpmCallback()(120);
    EXPECT_EQ(got, 120u);
    Api_SetNamCaptureCallback([](uint32_t, uint32_t, uint32_t) {});
    EXPECT_NE(Api_NamCaptureCallback(), nullptr);
    Api_SetNamCaptureCallback(nullptr);  // the capture screens clear theirs
    EXPECT_EQ(Api_NamCaptureCallback(), nullptr);
    EXPECT_EQ(Api_GetUnitLoadReport(), nullptr);
    EXPECT_EQ(IpcReq_FwChecksum(), 0);
    EXPECT_EQ(Api_IsFwChecksumReady(), 0u);
    // It returns 0 although nothing goes out, so the single message read below is what shows that
    // the second request was dropped.
    EXPECT_EQ(IpcReq_FwChecksumOnce(), 0);  // already asked: nothing more sent
    uint32_t cmd = 0, kind = 0;
    Bytes payload;
    ASSERT_TRUE(SentOne(&cmd, &kind, &payload));
    EXPECT_EQ(payload, U32s({1}));
    Settle();
    EXPECT_TRUE(Sent(IPC_CH_UI).empty());
}
