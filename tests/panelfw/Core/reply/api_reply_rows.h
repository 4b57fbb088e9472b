#pragma once
// The reply and notification handlers, one row per handler shape, shared by
// the host test and the M33 image. The caller brings the link up, runs
// ApiReply_Init and hands in how to take the channel-2 requests sent since.
#include "common/formats/device_ids.h"
#include "common/formats/ipc_message.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/midi/efx_list.h"
#include "panelfw/Core/midi/midi_port.h"
#include "panelfw/Core/midi/sysex.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/reply/api_reply.h"
#include "support/panel/test_port.h"
#include "tests/support/panel_ui_record/midi_hooks_standin.h"
#include "tests/support/panel_ui_record/ui_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace reply_rows {

using Bytes = std::vector<uint8_t>;
struct Req {
    uint32_t cmd;
    Bytes payload;
};
using SentFn = std::function<std::vector<Req>()>;

inline Bytes W(std::initializer_list<uint32_t> w)
{
    Bytes p;
    for (uint32_t v : w) {
        uint8_t b[4];
        IpcMessage_WriteU32(b, v);
        p.insert(p.end(), b, b + 4);
    }
    return p;
}

inline Bytes Name(const char* s, uint32_t size)
{
    Bytes b(size, 0);
    std::memcpy(b.data(), s, std::strlen(s));
    return b;
}

inline Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void Call(uint32_t cmd, uint32_t kind, const Bytes& p, uint32_t status = 0)
{
    const IpcMsgRef r = {cmd, kind, status, static_cast<uint32_t>(p.size()), p.empty() ? nullptr : p.data()};
    IpcCellHandler h = g_IpcCh2Table[cmd * kIpcKindCount + kind];
    ASSERT_TRUE(h != nullptr) << cmd << "/" << kind;
    h(&r);
}

inline bool Logged(const std::string& line)
{
    return std::string(UiRecord_Log()).find(line) != std::string::npos;
}

inline std::vector<uint32_t> Cmds(const std::vector<Req>& r)
{
    std::vector<uint32_t> out;
    for (const Req& q : r)
        out.push_back(q.cmd);
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> g_Heard;
inline void ListenA(uint32_t id, uint32_t v) { g_Heard.push_back({id * 10 + 1, v}); }
inline void ListenB(uint32_t id, uint32_t v) { g_Heard.push_back({id * 10 + 2, v}); }

inline void CheckRows(const SentFn& sent)
{
    using V = std::vector<uint32_t>;
    UiRecord_ResetAnswers();
    sent();

    // Short payloads and error statuses change nothing.
    UiRecord_Clear();
    Call(30, RES, Bytes(10, 'a'));
    Call(30, RES, Cat(W({0}), Name("Rig", 32)), 1);
    Call(65, RES, W({0}));
    Call(228, NTF, Bytes(11, 1));
    Call(48, NTF, W({1, 2, 3}));
    EXPECT_EQ(std::string(UiRecord_Log()), "");
    EXPECT_EQ(Api_GetInitialStateMask() & 0x02u, 0u);

    // Fallbacks and texts.
    UiRecord_Clear();
    Call(5, RES, {});
    Call(56, RES, Name("12:34:56", 9), 2);
    Call(56, RES, Name("12:34:56", 9));
    EXPECT_TRUE(Logged("boot1_version_text = \"---\""));
    EXPECT_TRUE(Logged("rom_check_time_text = \"--:--:--\""));
    EXPECT_TRUE(Logged("rom_check_time_text = \"12:34:56\""));
    Call(4, RES, Name("1.23", 8));
    EXPECT_TRUE(Logged("system_version_text = \"1.23\""));
    EXPECT_EQ(std::string(MidiUsb_Port()->version, 4), "0123");
    // The board-id text from six ids.
    for (const auto& v : std::vector<std::pair<const char*, int32_t>>{
             {"int_236", 1}, {"int_232", 2}, {"int_233", 3}, {"int_234", 4}, {"int_235", 5}})
        UiRecord_SetAnswer(v.first, v.second);
    Call(8, RES, {7});
    EXPECT_TRUE(Logged("str_352 = \"712345\"")) << UiRecord_Log();

    // Names without trailing spaces; the initial-state bits.
    Api_ClearInitialStateMask();
    UiRecord_Clear();
    Call(30, RES, Cat(W({0}), Name("Clean Rig   ", 32)));
    EXPECT_TRUE(Logged("rig_name = \"Clean Rig\""));
    Bytes list = W({0, 9});  // claims nine entries, holds two
    list = Cat(list, Cat(Name("A  ", 33), Name("B", 33)));
    Call(65, RES, list);
    EXPECT_TRUE(Logged("program_name_1 = \"A\"") && Logged("program_name_2 = \"B\"") &&
                Logged("program_name_3 = \"\""));
    Call(34, RES, W({2}));
    for (uint32_t s = 0; s < 4; s++)
        Call(41, RES, W({s, 0}));
    Call(29, RES, Cat(W({0}), Bytes(392, 0)));
    EXPECT_EQ(Api_GetInitialStateMask(), 0xFFu);

    // Setting listeners in order of registration.
    g_Heard.clear();
    Api_AddListener(33, ListenA);
    Api_AddListener(33, ListenB);
    Call(98, NTF, W({4}));
    Call(98, NTF, {1, 2});  // short
    EXPECT_EQ(g_Heard, (std::vector<std::pair<uint32_t, uint32_t>>{{331, 4}, {332, 4}}));

    // All bypass: in the capture screens stored without the overlay.
    UiRecord_SetAnswer("get_var_ui_mode", 17);
    UiRecord_Clear();
    Call(203, NTF, W({1}));
    EXPECT_EQ(Api_GetAllBypass(), 1u);
    EXPECT_FALSE(Logged("Ui_ShowAllBypassOverlay"));
    UiRecord_SetAnswer("get_var_ui_mode", 0);
    Call(203, NTF, W({1}));
    EXPECT_TRUE(Logged("Ui_ShowAllBypassOverlay(0)"));
    Call(203, NTF, W({0}));
    EXPECT_TRUE(Logged("Ui_CloseAllBypassOverlay(0)"));

    // PatchChanged: the panel's own select does not count; one from elsewhere does.
    sent();
    const uint32_t loads = Api_GetPatchLoadCount();
    IpcReq_PatchSelectReq(5);
    Call(27, NTF, W({1, 0, 2, 0}));
    EXPECT_EQ(Api_GetPatchLoadCount(), loads + 1);
    Call(27, NTF, W({1, 0, 2, 0}));
    EXPECT_EQ(Api_GetPatchLoadCount(), loads + 2);
    EXPECT_EQ(Api_GetFswFunction(), 2u);
    sent();
    // In stomp mode it asks for the scene, the units, the on/off mask and the
    // four footswitch assignments.
    UiRecord_Clear();
    Call(27, NTF, W({1, 0, 0, 1}));
    EXPECT_EQ(Cmds(sent()), (V{38, 29, 43, 253, 253, 253, 253}));
    EXPECT_TRUE(Logged("stomp_mode = 1") && Logged("Ui_CloseOverlays(0)") && Logged("Ui_RefreshLeds()"));
    Call(27, NTF, W({1, 0, 0, 0}));
    sent();

    std::vector<Req> r;
    // The control-input switch's function from RoutingAssignGet; auto-save
    // and the edited flag drive the save button.
    Call(200, RES, W({3}));
    EXPECT_EQ(Api_GetFswFunction(), 3u);
    UiRecord_Clear();
    Call(113, NTF, W({0}));
    Call(204, NTF, W({1}));
    r = sent();
    EXPECT_EQ(Cmds(r), (V{205, 112}));
    Call(205, RES, W({1}));
    Call(113, NTF, W({1}));
    EXPECT_TRUE(Logged("Ui_ShowSaveButton(1)") && Logged("Ui_ShowSaveButton(0)")) << UiRecord_Log();

    // A stored-scene select right after the panel's patch request holds.
    IpcReq_PatchSelectReq(3);
    IpcReq_SceneSelectStored(2);
    sent();
    UiRecord_Clear();
    Call(35, RES, W({2}));
    EXPECT_TRUE(Logged("program_number = 2"));
    EXPECT_FALSE(Logged("Ui_MarkActiveScene"));
    Call(35, RES, W({1}));
    EXPECT_TRUE(Logged("Ui_MarkActiveScene(1)"));
    Call(27, NTF, W({1}));
    sent();

    // Library results go to the port that asked; the type list goes home
    // unless a change is still running (code 6).
    TestPort editor;
    editor.Init(0, 512, false);
    auto ask = [&editor](std::initializer_list<uint8_t> d) {
        Bytes m{0xF0, MidiManufacturerId, 0x00, 0x6E, 0x64};
        m.insert(m.end(), d);
        m.push_back(0xF7);
        EfxList_Handle(&editor.port, m.data(), static_cast<int32_t>(m.size()));
    };
    ask({0x56, 0x10, 0x00});
    ask({0x58, 0x12, 1, 2, 3});
    sent();
    UiRecord_SetAnswer("get_var_ui_mode", 2);
    UiRecord_Clear();
    editor.sent.clear();
    Call(262, NTF, W({0, 0xFFFFFFFF, 3, 5}));
    ASSERT_EQ(editor.sent.size(), 1u);
    EXPECT_EQ(editor.sent[0], (Bytes{0xF0, MidiManufacturerId, 0x00, 0x6E, 0x64, 0x56, 0x11, 0, 0x7F, 0x7F, 3, 0, 5, 0, 0xF7}));
    EXPECT_TRUE(Logged("Ui_TypeListReturnHomeAsync()"));
    UiRecord_Clear();
    Call(276, NTF, W({6, 0, 0, 0}));
    EXPECT_EQ(editor.sent.size(), 2u);
    EXPECT_FALSE(Logged("Ui_TypeListReturnHomeAsync()") || Logged("Ui_BusyOverlayFinish"));
    Call(276, NTF, W({0, 4, 1, 0}));
    EXPECT_TRUE(Logged("Ui_BusyOverlayFinish(0)"));
    Call(277, NTF, W({0, 1, 0}));
    EXPECT_TRUE(Logged("Ui_TypeListReturnHomeAsync()"));
    UiRecord_SetAnswer("get_var_ui_mode", 0);
    // The editor hears the rig echoes; a short or failed comment answer sends nothing.
    SysEx_SetEditorPort(&editor.port);
    editor.sent.clear();
    Call(278, RES, W({1, 2}));
    EXPECT_TRUE(editor.sent.empty());
    Call(278, RES, Cat(W({1, 7}), Name("Hi", 404)));
    ASSERT_EQ(editor.sent.size(), 1u);
    EXPECT_EQ(editor.sent[0], (Bytes{0xF0, MidiManufacturerId, 0x00, 0x6E, 0x64, 0x51, 0x00, 0x15, 7, 0, 0x00, 'H', 'i', 0xF7}));
    ask({0x5D, 0, 0, 0, 0, 20, 0});
    sent();
    editor.sent.clear();
    Call(273, RES, W({0, 9}));  // a chunk longer than it holds
    EXPECT_TRUE(editor.sent.empty());
    EfxList_Reset();

    // Routing: within the hold of the panel's own patch request nothing is
    // asked; in stomp mode afterwards the four assignments are.
    Api_SetStompMode(1);
    IpcReq_PatchSelectReq(4);
    sent();
    Call(193, NTF, W({1, 2, 3, 0, 0, 0, 0}));
    EXPECT_TRUE(sent().empty());
    Call(193, NTF, W({1, 2, 3, 0, 0, 0, 0}));
    EXPECT_EQ(Cmds(sent()), (V{253, 253, 253, 253}));
    Call(62, RES, W({1, 1}));  // stomp mode: slot steps ignored
    Api_SetStompMode(0);
    UiRecord_Clear();
    Call(62, RES, W({1, 1}));
    EXPECT_TRUE(Logged("int_242 = 1") && Logged("Ui_RepressAfterStep()"));
    editor.sent.clear();
    Call(42, RES, W({0, 3, 8}));  // unit 3's bit of the mask
    Call(44, RES, W({0, 2, 8}));
    ASSERT_EQ(editor.sent.size(), 2u);
    EXPECT_EQ(editor.sent[0], (Bytes{0xF0, MidiManufacturerId, 0x00, 0x6E, 0x64, 0x51, 0x00, 0x0B, 0, 3, 1, 0xF7}));
    EXPECT_EQ(editor.sent[1], (Bytes{0xF0, MidiManufacturerId, 0x00, 0x6E, 0x64, 0x51, 0x00, 0x0B, 0, 2, 0, 0xF7}));

    // Stomp mode on: the four assignments are asked; an assignment asks for
    // its unit's info and tells the editor.
    MidiHooks_Reset();
    sent();
    Call(251, RES, W({1}));
    EXPECT_EQ(Api_GetStompMode(), 1u);
    EXPECT_EQ(Cmds(sent()), (V{253, 253, 253, 253, 29}));
    EXPECT_EQ(MidiHooks_Count("RigSet_TxFswMode"), 1u);
    Call(252, RES, W({2, 0x30}));
    r = sent();
    ASSERT_EQ(Cmds(r), (V{25}));
    EXPECT_EQ(r[0].payload, W({4}));
    EXPECT_EQ(MidiHooks_Count("RigSet_TxStompAssign"), 1u);
    Call(253, RES, W({2, 0x30}));  // the same again: no editor echo for a plain answer
    sent();
    EXPECT_EQ(MidiHooks_Count("RigSet_TxStompAssign"), 1u);
    Call(250, RES, W({0}));
    sent();
    EXPECT_EQ(Api_GetStompMode(), 0u);

    // A pending slot's type: descriptors and values of each parameter.
    UiRecord_SetAnswer("Ui_IsPendingSlot:5", 1);
    sent();
    Call(17, RES, {5, 0, 0, 0, 2});
    EXPECT_EQ(Cmds(sent()), (V{16, 60, 16, 60}));
    Call(17, RES, {6, 0, 0, 0, 2});  // not pending
    EXPECT_TRUE(sent().empty());
    UiRecord_SetAnswer("get_var_edit_slot", 5);
    UiRecord_Clear();
    Call(19, RES, Cat(W({5, 1, 64}), Name("6.4 dB", 8)));
    EXPECT_TRUE(Logged("Ui_SetParamText(1, \"6.4 dB\")") && Logged("Ui_SetParamValue(1, 64)") &&
                Logged("Ui_ChainPrefetchAck(5, 1)"));
    // A descriptor after its row's value keeps the value; before it, its
    // initial value (offset 41) stands.
    auto desc = [](uint8_t i, uint32_t init) {
        Bytes d(100, 0);
        d[0] = i;
        std::memcpy(d.data() + 1, "Gain", 4);
        IpcMessage_WriteU32(d.data() + 33, 0);
        IpcMessage_WriteU32(d.data() + 37, 100);
        IpcMessage_WriteU32(d.data() + 41, init);
        d[65] = 2;
        std::memcpy(d.data() + 66, "Off", 3);
        std::memcpy(d.data() + 82, "On", 2);
        d[98] = 1;
        return d;
    };
    UiRecord_Clear();
    Call(16, RES, desc(1, 50));
    Call(16, RES, desc(2, 50));
    EXPECT_TRUE(Logged("Ui_SetParamRow(1, \"Gain\", 0, 100, kept 50, 0)")) << UiRecord_Log();
    EXPECT_TRUE(Logged("Ui_SetParamRow(2, \"Gain\", 0, 100, 50, 0)"));
    EXPECT_TRUE(Logged("Ui_SetParamChoiceTexts(2, \"Off\", \"On\")") && Logged("Ui_SetHighlightA(2, 1)"));
    // A type change of the pending slot asks for its descriptors.
    Call(15, RES, W({5, 3, 1}));
    EXPECT_EQ(Cmds(sent()), (V{16, 16, 16}));
    UiRecord_SetAnswer("get_var_edit_slot", 0);
    // A refused chain move that is not the panel's own is left alone.
    UiRecord_Clear();
    Call(21, RES, W({2, 1, 4}));
    EXPECT_FALSE(Logged("Ui_ChainMoveReply"));
    UiRecord_SetAnswer("Ui_ChainMoveMatches", 1);
    Call(21, RES, W({0, 1, 4}));
    EXPECT_TRUE(Logged("Ui_ChainMoveReply(0)"));
    UiRecord_SetAnswer("Ui_ChainMoveMatches", 0);
    // A store nobody of the editor's asked for: the rig copy echo and the program.
    editor.sent.clear();
    Call(66, RES, W({0, 1, 2}));
    ASSERT_GE(editor.sent.size(), 1u);
    EXPECT_EQ(editor.sent[0], (Bytes{0xF0, MidiManufacturerId, 0x00, 0x6E, 0x64, 0x51, 0x00, 0x11, 1, 0, 2, 0, 0xF7}));
    EXPECT_EQ(MidiHooks_Count("EfxEditor_NotifyProgram"), 1u);
    SysEx_SetEditorPort(nullptr);

    // Unit on/off from the panel's toggle or a footswitch; the editor hears it.
    MidiHooks_Reset();
    UiRecord_SetAnswer("get_var_edit_slot", 3);
    UiRecord_SetAnswer("UiChain_SlotOn:3", 1);
    UiRecord_SetAnswer("Ui_StompRefreshSlot", 1);
    UiRecord_Clear();
    Call(229, RES, W({3, 1}));
    EXPECT_TRUE(Logged("UiChain_UpdateSlotView(3, 1)") && Logged("edit_unit_on = 1") &&
                Logged("Ui_ApplySceneChange(") && Logged("Ui_HomeSceneRefresh()"));
    EXPECT_EQ(MidiHooks_Count("EfxEditor_NotifyParam"), 1u);
    Call(22, RES, W({14, 1}));  // no such unit
    EXPECT_EQ(MidiHooks_Count("EfxEditor_NotifyParam"), 1u);
    // The load report: each name ends in NUL; stored unless the editor took it.
    Bytes report(344, 'x');
    Call(257, RES, report);
    ASSERT_NE(Api_GetUnitLoadReport(), nullptr);
    EXPECT_EQ(Api_GetUnitLoadReport()[4 + 22], 0);
    EXPECT_EQ(Api_GetUnitLoadReport()[4 + 21], 'x');
    UiRecord_SetAnswer("get_var_edit_slot", 0);
    UiRecord_SetAnswer("Ui_StompRefreshSlot", 0);

    // Update texts and prompts.
    Bytes info = Cat(Name("2.01", 8), Name("Faster amps.", 468));
    Call(210, NTF, info);
    EXPECT_EQ(std::string(Api_GetUpdateText()),
              "Firmware version 2.01 is available.\nDo you want to install it now?\n\nFaster amps.");
    struct Check {
        uint32_t status;
        uint32_t onBattery;
        const char* line;
    };
    const Check checks[] = {
        {2, 0, "\"\xE2\x9A\xA0 Firmware Update\", \"Connect to the cloud service first.\", \"OK\""},
        {0, 0, "\"Firmware Update\", \"Your firmware is up to date.\", \"OK\""},
        {1, 1, "\"\xE2\x9A\xA0 Firmware Update\", \"Update canceled.\nBattery charge is too low.\", \"OK\""},
        {1, 0, "\"Cancel\", \"Execute\""},
    };
    for (const Check& c : checks) {
        UiRecord_Clear();
        if (c.onBattery == 0 && Power_GetSupplyState() < 3)
            continue;  // this board runs on battery: the install prompt is not offered
        Call(212, NTF, Cat(W({c.status}), Cat(Name("2.01", 8), Name("", 468))));
        EXPECT_TRUE(Logged(c.line)) << c.status << "\n" << UiRecord_Log();
    }

    // The Wi-Fi state rule.
    UiRecord_Clear();
    Call(55, RES, Cat(W({1}), Cat(Name("home", 33), {static_cast<uint8_t>(-50)})));
    EXPECT_TRUE(Logged("wifi_ssid = \"home\"") && Logged("wifi_state = 3")) << UiRecord_Log();
    EXPECT_TRUE(Logged("Wifi_OnStatus()"));
    Call(55, RES, Cat(W({1}), Cat(Name("home", 33), {static_cast<uint8_t>(-80)})));
    EXPECT_TRUE(Logged("wifi_state = 4"));  // the weakest level shows as 4
    Call(54, NTF, Cat(W({3}), Name("cafe", 33)));
    EXPECT_TRUE(Logged("int_168 = 3") && Logged("wifi_state = 1") && Logged("Wifi_OnConnectResult(3)"));
    UiRecord_Clear();
    Call(50, RES, W({0}));
    EXPECT_TRUE(Logged("wifi_state = 0") && Logged("Ui_WifiListClearRow(29)") && Logged("Wifi_OnPowerResult(0)"));

    // Wi-Fi history with total 40 stops at the 30 rows; a count of 0 ends it.
    auto page = [](uint32_t offset, uint32_t count, uint32_t total) {
        Bytes p = W({offset, count, total});
        for (uint32_t i = 0; i < count; i++) {
            char n[16];
            std::snprintf(n, sizeof n, "net%u", static_cast<unsigned>(offset + i));
            p = Cat(p, Cat(Name(n, 33), {0xC0, 0}));
        }
        return p;
    };
    Call(239, RES, page(0, 20, 40));
    r = sent();
    ASSERT_EQ(Cmds(r), (V{239}));
    EXPECT_EQ(r[0].payload, W({20}));
    UiRecord_Clear();
    Call(239, RES, page(20, 20, 40));
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(Logged("Wifi_OnList(40)"));
    EXPECT_EQ(std::string(ApiReply_WifiRowName(29)), "net29");
    Call(239, RES, page(0, 0, 40));
    EXPECT_TRUE(sent().empty());

    // Rig names paged from the current rig, wrapping to 0.
    auto names = [](uint32_t first, uint32_t count, uint32_t total, uint32_t claimed) {
        Bytes p = W({first, claimed, total});
        for (uint32_t i = 0; i < count; i++)
            p = Cat(p, Cat(W({first + i}), Name("rig", 33)));
        return p;
    };
    IpcReq_PatchNameRead(150);  // clears the count
    sent();
    Call(64, RES, names(150, 10, 200, 10));
    r = sent();
    ASSERT_EQ(Cmds(r), (V{64}));
    EXPECT_EQ(r[0].payload, W({160}));
    Call(64, RES, names(160, 10, 200, 40));  // claims more than it holds
    r = sent();
    ASSERT_EQ(Cmds(r), (V{64}));
    EXPECT_EQ(r[0].payload, W({170}));
    Call(64, RES, names(170, 12, 200, 12));
    Call(64, RES, names(182, 18, 200, 18));
    r = sent();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().payload, W({0}));  // the end reached: from rig 0
    UiRecord_Clear();
    Call(64, RES, names(0, 150, 200, 150));
    r = sent();
    EXPECT_TRUE(r.empty()) << r.size();  // all 200 in
    EXPECT_TRUE(Logged("Ui_RigListNamesDone()"));

    // 29 in fxcore's layout: state (1 missing), attribute A = sub-kind, B = source.
    auto unitList = [](bool empty) {
        std::vector<uint32_t> w(99, 0);
        if (!empty) {
            w[1 + 4 * 2] = 4, w[2 + 4 * 2] = 1, w[4 + 4 * 2] = 0x04000001;
            w[57 + 2] = 3, w[71 + 2] = 2, w[85 + 2] = 1;
            w[1 + 4 * 5] = 23, w[4 + 4 * 5] = 0x17000002;
            w[57 + 5] = 1, w[71 + 5] = 4, w[85 + 5] = 0;
        }
        Bytes p;
        for (uint32_t v : w)
            p = Cat(p, W({v}));
        return p;
    };
    UiRecord_Clear();
    Call(29, RES, unitList(false));
    EXPECT_TRUE(Logged("UiChain_ApplyUnitList(14 2:4/2/0/1 5:23/4/1/0)")) << UiRecord_Log();
    // Right after the panel's own patch request an empty list is one from before.
    IpcReq_PatchSelectReq(0);
    sent();
    UiRecord_SetAnswer("UiChain_ShowsAnyUnit", 1);
    UiRecord_Clear();
    Call(29, RES, unitList(true));
    EXPECT_FALSE(Logged("UiChain_ApplyUnitList"));
    Call(27, NTF, W({0}));  // PatchChanged ends the hold
    sent();
    Call(29, RES, unitList(true));
    EXPECT_TRUE(Logged("UiChain_ApplyUnitList(14)"));
    UiRecord_SetAnswer("UiChain_ShowsAnyUnit", 0);

    // Effect types: a stale mask is dropped, pages run up to 100 entries.
    const uint8_t amps[1] = {4};
    IpcReq_EffectTypeCountGet(amps, 1, 0);
    sent();
    UiRecord_Clear();
    Call(23, RES, W({0x20, 5, 0}));
    EXPECT_EQ(std::string(UiRecord_Log()), "");
    Call(23, RES, W({0x10, 150, 1}));  // above 100: none
    EXPECT_TRUE(Logged("type_count = 0"));
    EXPECT_TRUE(sent().empty());
    Call(23, RES, W({0x10, 100, 7}));
    EXPECT_TRUE(Logged("Ui_TypeListScrollToInitial(7)"));
    r = sent();
    ASSERT_EQ(Cmds(r), (V{24}));
    ASSERT_EQ(r[0].payload.size(), 21u);
    EXPECT_EQ(r[0].payload[0], 1);
    EXPECT_EQ(r[0].payload[1], 4);
    auto types = [](uint32_t first, uint32_t n, uint32_t claimed) {
        Bytes p = W({0x10, first, claimed, 100, 0x10});
        for (uint32_t k = 0; k < n; k++) {
            Bytes e = Cat(W({0x04000000u + first + k}), Name("Amp", 32));
            e = Cat(e, {0, 4, 2, 9, 1});
            p = Cat(p, e);
        }
        return p;
    };
    UiRecord_Clear();
    Call(24, RES, types(5, 2, 2));  // not the expected page
    EXPECT_EQ(std::string(UiRecord_Log()), "");
    Call(24, RES, types(0, 10, 12));  // claims more than it holds
    EXPECT_TRUE(Logged("Ui_TypeListBuildChips(16)"));
    EXPECT_TRUE(Logged("Ui_TypeListSetEntry(9, 0x04000009, 0, 9, 4, 2, 1)"));
    EXPECT_TRUE(Logged("Ui_TypeListSetName(9, \"Amp\")"));
    r = sent();
    ASSERT_EQ(Cmds(r), (V{24}));
    EXPECT_EQ(IpcMessage_ReadU32(r[0].payload.data() + 13), 10u);
    Api_SetEffectListExpected(98);
    UiRecord_Clear();
    Call(24, RES, types(98, 5, 5));
    EXPECT_TRUE(Logged("Ui_TypeListSetEntry(99,"));
    EXPECT_FALSE(Logged("Ui_TypeListSetEntry(100,"));
    EXPECT_TRUE(Logged("Ui_EffectListRestore()"));
    EXPECT_TRUE(sent().empty());
}

}  // namespace reply_rows
