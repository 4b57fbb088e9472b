// fxcore's answers through the channel's real handlers into the real editor:
// a parameter count the rows cannot hold stores nothing, and a descriptor
// answered after its row's value (a retry, a late duplicate) keeps the value.
#include "support/panel/edit_fixture.h"

#include "common/formats/ipc_message.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/reply/api_reply.h"
#include "panelfw/Core/ui_calls.h"
#include "panelfw/ui/gui/ui_helpers.h"
#include "panelfw/ui/gui/ui_popup.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Cmd = std::vector<uint32_t>;

Bytes W(std::initializer_list<uint32_t> w)
{
    Bytes p;
    for (uint32_t v : w) {
        uint8_t b[4];
        IpcMessage_WriteU32(b, v);
        p.insert(p.end(), b, b + 4);
    }
    return p;
}

void Answer(uint32_t cmd, const Bytes& p)
{
    const IpcMsgRef r = {cmd, RES, 0, static_cast<uint32_t>(p.size()), p.data()};
    IpcCellHandler h = g_IpcCh2Table[cmd * kIpcKindCount + RES];
    ASSERT_TRUE(h != nullptr) << cmd;
    h(&r);
}

// The unit's type answer: unit, then the parameter count in byte 4.
Bytes TypeAnswer(uint32_t unit, uint8_t count)
{
    Bytes p = W({unit});
    p.push_back(count);
    return p;
}

// A descriptor of range 0..100 with its initial value at offset 41.
Bytes Descriptor(uint8_t i, int32_t init)
{
    Bytes d(100, 0);
    d[0] = i;
    std::memcpy(d.data() + 1, "Level", 5);
    IpcMessage_WriteU32(d.data() + 33, 0);
    IpcMessage_WriteU32(d.data() + 37, 100);
    IpcMessage_WriteU32(d.data() + 41, static_cast<uint32_t>(init));
    std::memcpy(d.data() + 49, "init", 4);
    return d;
}

Bytes Value(uint32_t unit, uint32_t param, uint32_t value)
{
    Bytes p = W({unit, param, value});
    p.resize(p.size() + 8, 0);
    std::memcpy(p.data() + 12, "val", 3);
    return p;
}

class EditReply : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        ApiReply_Init();
        SetUnit(3, 2);
        set_var_edit_slot(3);
        Open();
    }
    void Open()
    {
        set_var_ui_mode(1);
        Ui_EditOpenUnit(3, false, false);
        g_Sent.clear();
    }
};

TEST_F(EditReply, ACountAboveEighteenStoresNothing)
{
    struct {
        uint8_t count;
        bool stored;
    } rows[] = {{18, true}, {19, false}, {255, false}};
    for (const auto& c : rows) {
        Ui_EditResetForTest();
        set_var_param_count(0);
        Open();
        Answer(17, TypeAnswer(3, c.count));
        const std::vector<SentRequest> sent = Take();
        if (c.stored) {
            ASSERT_EQ(sent.size(), 2u * c.count);
            EXPECT_EQ(sent[0].cmd, 16u);
            EXPECT_EQ(sent[1].cmd, 60u);
            EXPECT_EQ(sent.back().words, (Cmd{3, c.count - 1u}));
            EXPECT_EQ(get_var_param_count(), c.count);
            EXPECT_EQ(Ui_EditFetchState().count, c.count);
        } else {
            EXPECT_TRUE(sent.empty()) << int(c.count);
            EXPECT_EQ(get_var_param_count(), 0) << int(c.count);
            EXPECT_EQ(Ui_EditFetchState().count, -1) << int(c.count);
        }
    }
}

TEST_F(EditReply, RowsShowTheValueAnswersAlsoAfterARetriedDescriptor)
{
    Answer(17, TypeAnswer(3, 2));
    g_Sent.clear();
    // the values come, both descriptors are lost; another unit's value is not ours
    Answer(60, Value(3, 0, 7));
    Answer(60, Value(3, 1, 80));
    Answer(60, Value(4, 1, 33));
    Ui_PrefetchInfoAck();
    Ui_EditPrefetchTick(nullptr);
    std::vector<SentRequest> retry = Take();
    ASSERT_EQ(retry.size(), 2u);  // only the descriptors are asked again
    EXPECT_EQ(retry[0].cmd, 16u);
    EXPECT_EQ(retry[1].cmd, 16u);
    Answer(16, Descriptor(0, 50));
    Answer(16, Descriptor(1, 50));
    EXPECT_EQ(Ui_GetParamRowValue(0), 7);
    EXPECT_EQ(Ui_GetParamRowValue(1), 80);
    EXPECT_EQ(Ui_GetParamRowMax(0), 100);
    // a late duplicate of the first descriptor changes nothing either
    Answer(16, Descriptor(0, 50));
    EXPECT_EQ(Ui_GetParamRowValue(0), 7);
    // a turn's answer after completion moves the row
    Answer(19, Value(3, 0, 9));
    EXPECT_EQ(Ui_GetParamRowValue(0), 9);

    // opened anew, a descriptor before its value shows its initial value
    Open();
    Answer(17, TypeAnswer(3, 2));
    Answer(16, Descriptor(0, 50));
    EXPECT_EQ(Ui_GetParamRowValue(0), 50);
    Answer(60, Value(3, 0, 12));
    EXPECT_EQ(Ui_GetParamRowValue(0), 12);
}

// The overlay opened with the unit stays until the first parameters are in;
// answers that stay away let it end by its own limit, and an untimed
// overlay (a list rebuild) outlives the editor's completion.
TEST_F(EditReply, TheBusyOverlayLastsUntilTheFirstParametersAreIn)
{
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);
    Answer(17, TypeAnswer(3, 2));
    Ui_PrefetchInfoAck();
    Answer(16, Descriptor(0, 50));
    Answer(60, Value(3, 0, 7));
    Answer(16, Descriptor(1, 50));
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);  // one value still missing
    Answer(60, Value(3, 1, 8));
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 0u);

    Open();
    Answer(17, TypeAnswer(3, 2));
    Ui_PrefetchInfoAck();
    Advance(999);
    lv_timer_handler();
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);
    Advance(2);
    lv_timer_handler();
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 0u);

    Ui_BusyOverlayBegin(0, 0);
    Open();
    Answer(17, TypeAnswer(3, 1));
    Ui_PrefetchInfoAck();
    Answer(16, Descriptor(0, 50));
    Answer(60, Value(3, 0, 7));
    EXPECT_FALSE(Ui_EditFetchState().waiting);
    Advance(2000);
    lv_timer_handler();
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);
}

// A patch load between the press and the mode change (the answer that counts
// it) keeps the release of the held switch unsent.
TEST_F(EditReply, APatchLoadDuringAHeldSwitchKeepsItsReleaseUnsent)
{
    for (bool loaded : {false, true}) {
        Open();
        action_switch_press();
        if (loaded)
            Api_CountPatchChanged();
        g_Sent.clear();
        set_var_ui_mode(0);
        bool released = false;
        for (const SentRequest& r : Take())
            released = released || r.cmd == 230;
        EXPECT_EQ(released, !loaded) << loaded;
    }
}

}  // namespace
