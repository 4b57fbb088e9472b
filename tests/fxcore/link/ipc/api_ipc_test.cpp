// The dispatch rule and the command table, then the start-up and power
// commands answered over the link as the panel sees them.
#include "fxcore/link/ipc/api_ipc.h"

#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "fxcore/chain/module/type_change.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/chain/footswitch/special_fsw.h"
#include "fxcore/chain/footswitch/exp_pedal.h"
#include "fxcore/chain/footswitch/tap_tempo.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/mute.h"
#include "fxcore/link/api/chain/api_chain.h"
#include "fxcore/link/api/scene/api_scene.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/core/audio/engine/nominal_level.h"
#include "fxcore/core/startup/system.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/core/audio/engine/engine_master.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/link/api/settings/api_settings.h"
#include "fxcore/link/api/net/ipc_bt.h"
#include "fxcore/link/api/capture/ipc_capture.h"
#include "fxcore/link/api/net/ipc_cloud.h"
#include "fxcore/link/api/chain/ipc_chain.h"
#include "fxcore/link/api/chain/ipc_efx.h"
#include "fxcore/link/midi/midi_ble.h"
#include "fxcore/link/api/patch/ipc_patch.h"
#include "fxcore/link/api/scene/ipc_scene.h"
#include "fxcore/link/api/settings/ipc_settings.h"
#include "fxcore/link/ipc/dispatch/api_ipc_dispatch.h"
#include "fxcore/link/api/system/ipc_sys.h"
#include "fxcore/link/api/tools/ipc_tool.h"
#include "fxcore/link/api/net/ipc_wifi.h"
#include "support/ble_central.h"
#include "support/held_clock.h"
#include "fxcore/net/ble/luc_reply.h"
#include "fxcore/net/wifi/wifi_task.h"
#include "fxcore/link/link_rig.h"
#include "fxcore/chain/edit/fx_prm.h"
#include "platform/clock/clock.h"
#include "support/empty_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// These tests set the edit buffer on the test's thread and then ask the link's
// handler thread over the pseudo-terminal; the thread sanitizer does not see
// the order the terminal gives, so it reports their writes as racing.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SKIP_WHERE_TTY_ORDER_UNSEEN() GTEST_SKIP() << "the thread sanitizer cannot see the order a pseudo-terminal gives"
#endif
#endif
#ifndef SKIP_WHERE_TTY_ORDER_UNSEEN
// Elsewhere the macro does nothing; (void)0 makes it a statement that takes the semicolon after
// it.
#define SKIP_WHERE_TTY_ORDER_UNSEEN() (void)0
#endif

namespace {

// --- a test-only table -------------------------------------------------------------

std::vector<std::pair<int, uint32_t>> s_Calls;  // (cell, length)

// A handler gets no context, so each cell number makes a function of its own. That lets a test
// tell from s_Calls which table cell was run.
template <int Cell>
void Mark(const IpcMessage* m)
{
    s_Calls.emplace_back(Cell, m->length);
}

// Row 0: a cell per kind; row 1: a request that needs 8 bytes; row 2: empty.
const IpcCmdRow kTestTable[3] = {
    {{{Mark<0>, 0}, {Mark<1>, 0}, {Mark<2>, 0}}},
    {{{Mark<3>, 8}, {nullptr, 0}, {nullptr, 0}}},
    {{{nullptr, 0}, {nullptr, 0}, {nullptr, 0}}},
};

}  // namespace

// Sends messages through a three-row table and looks at which handler ran. A dropped message must
// leave no trace, and a delivered one must reach exactly one handler.
TEST(ApiIpcDispatch, RoutesEachKindToItsCellAndDropsTheRest)
{
    const uint8_t payload[16] = {};
    struct Case {
        uint32_t cmd, kind, length;
        bool with_data;
        int cell;  // -1: dropped
    } cases[] = {
        {0, REQ, 0, false, 0},  {0, RES, 0, false, 1},  {0, NTF, 4, true, 2},
        {0, 3, 0, false, -1},   {0, 0xFFFFFFFF, 0, false, -1},
        {3, REQ, 0, false, -1}, {0xFFFFFFFF, REQ, 0, false, -1},  // beyond the table
        {2, REQ, 16, true, -1}, {1, NTF, 16, true, -1},             // empty cells
        // A request shorter than its handler needs is ignored; extra bytes are fine.
        {1, REQ, 0, false, -1}, {1, REQ, 4, true, -1}, {1, REQ, 7, true, -1},
        {1, REQ, 8, false, -1},  // no payload pointer
        {1, REQ, 8, true, 3},   {1, REQ, 16, true, 3},
    };
    for (const Case& c : cases) {
        s_Calls.clear();
        // Without a payload the pointer is null even when the length says 8. Such a request is
        // dropped where the cell needs bytes, but a cell with minimum 0 still takes a null
        // pointer.
        IpcMessage m = {c.cmd, c.kind, 0, c.length, c.with_data ? payload : nullptr};
        API_Ipc_Dispatch(kTestTable, 3, &m);
        if (c.cell < 0) {
            EXPECT_TRUE(s_Calls.empty()) << "cmd " << c.cmd << " kind " << c.kind << " len " << c.length;
        } else {
            ASSERT_EQ(s_Calls.size(), 1u) << "cmd " << c.cmd << " kind " << c.kind;
            EXPECT_EQ(s_Calls[0].first, c.cell);
            // The handler sees the length as sent: 16 bytes to a cell that needs 8 stay 16.
            EXPECT_EQ(s_Calls[0].second, c.length);
        }
    }
    s_Calls.clear();
    // A null message and a null table are both ignored, whatever row count comes with them.
    API_Ipc_Dispatch(kTestTable, 3, nullptr);
    IpcMessage m = {0, REQ, 0, 0, nullptr};
    API_Ipc_Dispatch(nullptr, 3, &m);
    EXPECT_TRUE(s_Calls.empty());
}

// Compares the whole table with lists kept here, empty cells included. A command added to the
// table therefore has to be added to these maps too, with its minimum length if it has one.
TEST(ApiIpcDispatch, TableHoldsExactlyTheCommandsBuiltSoFar)
{
    // Keyed by command and kind. A pair that is absent means the cell must be empty.
    const std::map<std::pair<uint32_t, uint32_t>, IpcHandler> want = {
        {{1, REQ}, IpcSys_PwrSwShutdownReq},  {{1, NTF}, IpcSys_PwrSwShutdownNtf},
        {{2, REQ}, IpcSys_PortOutputSet},
        {{4, REQ}, IpcSys_SystemVersionGet},  {{5, REQ}, IpcSys_FsblVersionGet},
        {{6, REQ}, IpcSys_FipVersionGet},     {{7, REQ}, IpcSys_ContentsVersionGet},
        {{8, REQ}, IpcSys_BoardIdGet},        {{9, REQ}, IpcSys_BoardRevGet},
        {{10, REQ}, IpcSys_FwChecksum},       {{56, REQ}, IpcSys_ClockTimeGet},
        {{49, REQ}, IpcSys_FinishedOpening},  {{258, REQ}, IpcSys_UsbPlayVolumeSet},
        {{47, REQ}, IpcTool_TunerModeSet},
        {{215, REQ}, IpcTool_LooperControl},  {{216, REQ}, IpcTool_LooperStateGet},
        {{26, REQ}, API_PatchSelect},         {{35, REQ}, API_SceneSelect},
        {{268, REQ}, IpcCapture_NamCapture},
        {{15, REQ}, IpcChain_EffectTypeChange}, {{16, REQ}, IpcChain_ParamInfoGet},
        {{17, REQ}, IpcChain_ParamCountGet},    {{18, REQ}, IpcChain_ParamValueSet},
        {{19, REQ}, IpcChain_ParamValueStep},   {{21, REQ}, IpcChain_EffectChainMove},
        {{25, REQ}, IpcChain_UnitInfoGet},      {{59, REQ}, IpcChain_UnitTypeGet},
        {{60, REQ}, IpcChain_ParamValueGet},    {{235, REQ}, IpcChain_EffectOnOffSet},
        {{257, REQ}, IpcChain_EffectLoadGet},   {{20, REQ}, IpcChain_EffectDelete},
        {{22, REQ}, IpcChain_EffectOnOffToggle}, {{229, REQ}, IpcChain_EffectFswPress},
        {{230, REQ}, IpcChain_EffectFswRelease},
        {{28, REQ}, IpcPatch_PatchInit},         {{29, REQ}, IpcPatch_PatchUnitListGet},
        {{30, REQ}, IpcPatch_PatchNameGet},      {{31, REQ}, IpcPatch_CurrentPatchGet},
        {{32, REQ}, IpcPatch_AutoSaveNow},       {{64, REQ}, IpcPatch_PatchNameListGet},
        {{66, REQ}, IpcPatch_PatchStoreReq},     {{67, REQ}, IpcPatch_PatchMove},
        {{68, REQ}, IpcPatch_PatchNameSet},      {{190, REQ}, IpcPatch_RigVolumeSet},
        {{191, REQ}, IpcPatch_RigVolumeGet},     {{205, REQ}, IpcPatch_PatchEditedGet},
        {{206, REQ}, IpcPatch_PatchManualStore}, {{274, REQ}, IpcPatch_RigSettingsGet},
        {{278, REQ}, IpcPatch_RigComment},
        {{195, REQ}, IpcPatch_PedalAssignSet},
        {{196, REQ}, IpcPatch_PedalAssignGet},
        {{197, REQ}, IpcPatch_PedalVolRangeSet},
        {{198, REQ}, IpcPatch_PedalVolRangeGet},
        {{199, REQ}, IpcPatch_RoutingAssignSet},
        {{200, REQ}, IpcPatch_RoutingAssignGet},
        {{34, REQ}, IpcScene_CurrentSceneGet},
        {{36, REQ}, IpcScene_SceneStateIndexSet},
        {{37, REQ}, IpcScene_SceneUnitModeSet},
        {{38, REQ}, IpcScene_SceneUnitModeGet},
        {{39, REQ}, IpcScene_SceneUnitModeListGet},
        {{65, REQ}, IpcScene_SceneNameListGet},
        {{69, REQ}, IpcScene_ProgramCopy},
        {{70, REQ}, IpcScene_ProgramMove},
        {{71, REQ}, IpcScene_ProgramNameSet},
        {{241, REQ}, IpcScene_SceneVolumeSet},
        {{242, REQ}, IpcScene_SceneVolumeGet},
        {{40, REQ}, IpcScene_SceneSlotModeSet},
        {{41, REQ}, IpcScene_SceneSlotModeGet},
        {{62, REQ}, IpcScene_SceneFswPress},
        {{63, REQ}, IpcScene_SceneFswRelease},
        {{42, REQ}, IpcScene_OnOffAssignSet},
        {{43, REQ}, IpcScene_OnOffAssignGet},
        {{44, REQ}, IpcScene_OnOffAssignRemove},
        {{45, REQ}, IpcScene_OnOffAssignPress},
        {{46, REQ}, IpcScene_OnOffAssignRelease},
        {{250, REQ}, IpcScene_StompModeSet},
        {{251, REQ}, IpcScene_StompModeGet},
        {{252, REQ}, IpcScene_StompAssignSet},
        {{253, REQ}, IpcScene_StompAssignGet},
        {{254, REQ}, IpcScene_StompAssignClear},
        {{23, REQ}, IpcEfx_EffectTypeCountGet},
        {{24, REQ}, IpcEfx_EffectTypeListGet},
        {{255, REQ}, IpcEfx_EffectImage},
        {{261, REQ}, IpcEfx_IrListApply},
        {{263, REQ}, IpcEfx_NamListApply},
        {{265, REQ}, IpcEfx_DazListApply},
        {{269, REQ}, IpcEfx_EfxListApply},
        {{271, REQ}, IpcEfx_EfxUsageReq},
        {{273, REQ}, IpcEfx_EfxUsageData},
        {{275, REQ}, IpcEfx_EfxListChangeReq},
    };
    // The payload each handler needs (none where not listed).
    const std::map<std::pair<uint32_t, uint32_t>, uint32_t> minLength = {{{2, REQ}, 4}, {{47, REQ}, 4}, {{258, REQ}, 4}, {{215, REQ}, 4},
                                                                      {{26, REQ}, 4}, {{35, REQ}, 8},
                                                                      {{268, REQ}, 12},
                                                                      {{15, REQ}, 8}, {{16, REQ}, 8}, {{17, REQ}, 4},
                                                                      {{18, REQ}, 12}, {{19, REQ}, 12}, {{21, REQ}, 8},
                                                                      {{25, REQ}, 4}, {{59, REQ}, 4}, {{60, REQ}, 8},
                                                                      {{235, REQ}, 8}, {{20, REQ}, 4}, {{22, REQ}, 4},
                                                                      {{229, REQ}, 4}, {{230, REQ}, 4},
                                                                      {{28, REQ}, 4}, {{29, REQ}, 4}, {{30, REQ}, 4},
                                                                      {{31, REQ}, 4}, {{64, REQ}, 4}, {{66, REQ}, 8},
                                                                      {{67, REQ}, 8}, {{68, REQ}, 33}, {{190, REQ}, 4},
                                                                      {{278, REQ}, 412}, {{36, REQ}, 4}, {{37, REQ}, 12}, {{38, REQ}, 8}, {{39, REQ}, 4}, {{65, REQ}, 4}, {{69, REQ}, 8}, {{70, REQ}, 8}, {{71, REQ}, 37}, {{241, REQ}, 8}, {{242, REQ}, 8}, {{40, REQ}, 8}, {{41, REQ}, 4}, {{62, REQ}, 4}, {{63, REQ}, 4}, {{42, REQ}, 8}, {{43, REQ}, 4}, {{44, REQ}, 8}, {{45, REQ}, 4}, {{46, REQ}, 4}, {{252, REQ}, 8}, {{253, REQ}, 4}, {{254, REQ}, 8}, {{23, REQ}, 21}, {{24, REQ}, 21}, {{255, REQ}, 4}};
    // The settings: 41 Set/Get pairs (Set needs a word), the level commands, the tools.
    std::map<std::pair<uint32_t, uint32_t>, IpcHandler> all = want;
    // A pair absent here means a minimum of 0, so such a handler is run on a short request and has
    // to check the length itself.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> allMin = minLength;
    // Four ids outside the regular run, then 78 to 186 in steps of 3, which is 37 more: 41 in all.
    std::vector<uint32_t> triplets = {72, 75, 244, 247};
    for (uint32_t n = 78; n <= 186; n += 3)
        triplets.push_back(n);
    ASSERT_EQ(triplets.size(), 41u);
    // Set sits at n and Get at n + 1. The id n + 2 is what both are answered with, as 74 is for 72
    // and 73, so its own cells must stay empty.
    for (uint32_t n : triplets) {
        all[{n, REQ}] = IpcSettings_TripletSet;
        allMin[{n, REQ}] = 4;
        all[{n + 1, REQ}] = IpcSettings_TripletGet;
    }
    all[{3, REQ}] = IpcSettings_MasterLvlSet;
    allMin[{3, REQ}] = 4;
    // Four level commands share one handler, which has to tell them apart by the cmd in the
    // message.
    for (uint32_t n = 11; n <= 14; ++n) {
        all[{n, REQ}] = IpcSettings_StdLvlSet;
        allMin[{n, REQ}] = 4;
    }
    all[{194, REQ}] = IpcTool_ExpPedalValue;
    allMin[{194, REQ}] = 8;
    all[{201, REQ}] = IpcTool_TapTempoTap;
    all[{234, REQ}] = IpcTool_TapTempoReset;
    all[{202, REQ}] = IpcTool_AllBypassSet;
    allMin[{202, REQ}] = 4;
    // Connectivity, the factory reset and the service commands.
    const std::map<uint32_t, std::pair<IpcHandler, uint32_t>> net = {
        {50, {IpcWifi_On, 0}},           {51, {IpcWifi_Off, 0}},
        {52, {IpcWifi_Scan, 4}},         {53, {IpcWifi_Connect, 97}},
        {55, {IpcWifi_StatusGet, 0}},    {239, {IpcWifi_HistoryGet, 4}},
        {240, {IpcWifi_HistoryConnect, 33}},
        {225, {IpcBt_PairingStateGet, 0}}, {226, {IpcBt_PairingStart, 0}},
        {227, {IpcBt_PairingCancel, 0}}, {231, {IpcBt_LocalNameSet, 32}},
        {232, {IpcBt_LocalNameGet, 0}},  {236, {IpcBt_StatusGet, 0}},
        {207, {IpcCloud_ConfirmRequest, 0}}, {209, {IpcCloud_ConnectAnswer, 0}},
        {211, {IpcCloud_OtaCheck, 0}},   {213, {IpcCloud_OtaStart, 0}},
        {259, {IpcCloud_CredentialGet, 0}},
        {57, {IpcSys_NandErase, 0}},     {58, {IpcSys_FactoryReset, 0}},
        {256, {IpcSys_MasterGainUnity, 0}},
    };
    // Handlers with a minimum of 0 are left out of allMin, where a missing entry already means 0.
    for (const auto& [cmd, cell] : net) {
        all[{cmd, REQ}] = cell.first;
        if (cell.second)
            allMin[{cmd, REQ}] = cell.second;
    }
    // Walks the table and not the lists, so a cell filled in without being listed is found as well
    // as one that is missing.
    for (uint32_t cmd = 0; cmd < kIpcCmdCount; ++cmd) {
        for (uint32_t kind = 0; kind < kIpcKindCount; ++kind) {
            const IpcCmdCell& cell = g_IpcCmdTable[cmd].cell[kind];
            auto it = all.find({cmd, kind});
            EXPECT_EQ(cell.handler, it == all.end() ? nullptr : it->second) << cmd << "/" << kind;
            auto m = allMin.find({cmd, kind});
            EXPECT_EQ(cell.min_length, m == allMin.end() ? 0u : m->second) << cmd << "/" << kind;
        }
    }
    // Channel 4: three cells, each taking short requests (they answer them).
    const std::map<std::pair<uint32_t, uint32_t>, IpcHandler> midi = {
        {{2, NTF}, MidiBle_OnBleTx}, {{5, REQ}, MidiBle_OnPrepare}, {{7, REQ}, MidiBle_OnApply}};
    // The same comparison for the smaller MIDI table. Its minimum must be 0 throughout: were a
    // short request dropped by the dispatcher, the handler could not answer it.
    for (uint32_t cmd = 0; cmd < kIpcMidiCmdCount; ++cmd)
        for (uint32_t kind = 0; kind < kIpcKindCount; ++kind) {
            auto it = midi.find({cmd, kind});
            EXPECT_EQ(g_IpcMidiTable[cmd].cell[kind].handler, it == midi.end() ? nullptr : it->second) << cmd;
            EXPECT_EQ(g_IpcMidiTable[cmd].cell[kind].min_length, 0u);
        }
    // These numbers are the agreement with the panel. Renumbering the enum would still compile, so
    // the ids are pinned as literals.
    EXPECT_EQ(IPC_CMD_StartupDone, 61u);
    EXPECT_EQ(IPC_CMD_FinishedOpening, 49u);
    EXPECT_EQ(IPC_CMD_BpmChanged, 134u);
    EXPECT_EQ(IPC_CMD_RigComment, 278u);
}

// --- over the link ------------------------------------------------------------------------

namespace {

// The version texts given here are the ones the version commands must return below. The helpers
// call this anew for each message and rely on getting the same rig, since a request and its reply
// must pass over one link.
LinkRig& Link()
{
    return ApiRig("--system 2.1.0 --contents 7.3 --fsbl v2.11 --fip v2.11-r1");
}

// An ASSERT in a helper leaves only the helper, so after a failed send the test goes on and fails
// again at the missing reply.
void Request(uint32_t ch, uint32_t cmd, uint32_t kind = REQ, const void* data = nullptr, uint32_t len = 0)
{
    ASSERT_EQ(PanelLink_Send(&Link().panel, ch, cmd, kind, 0, data, len), 0);
}

// Takes the next message on the channel, whatever it is, so anything sent earlier has to be read
// first. After the hang limit it returns a zeroed message.
PanelMsg Reply(uint32_t ch = 2)
{
    PanelMsg m = {};
    EXPECT_EQ(PanelLink_Receive(&Link().panel, ch, &m, kRigHangMs), 1) << "no reply";
    return m;
}

// Built from the length, not up to the first zero, so a terminator that was sent counts: "2.1.0"
// arrives as 6 bytes.
std::string Text(const PanelMsg& m)
{
    return std::string(reinterpret_cast<const char*>(m.payload), m.length);
}

// Standard output of this process, while it is redirected to a file.
class StdoutFile {
public:
    // Swaps the process's standard output at descriptor level, so that lines printed by the link's
    // threads land in the file too.
    StdoutFile()
    {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fxapi-out.XXXXXX";
        int fd = mkstemp(path_.data());
        // Text still in the buffer belongs to the old output. Without this flush it would come out
        // later, in the file.
        std::fflush(stdout);
        // The original descriptor is kept as a copy, since dup2 closes number 1 before reusing it.
        saved_ = dup(STDOUT_FILENO);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    // The flush comes first so that pending text still goes to the file; then the old output
    // returns and the file is removed.
    ~StdoutFile()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        unlink(path_.c_str());
    }
    // Reads through a stream of its own from the start, so it can be called again and again
    // without moving the place where output is appended.
    std::string Read() const
    {
        std::fflush(stdout);
        std::ifstream f(path_);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Waits for the text to appear (false only after the hang limit).
    bool WaitFor(const std::string& text) const
    {
        // The text comes from another thread at a time of its own, so the file is read again every
        // 10 ms until the limit is used up.
        for (int i = 0; i < kRigHangMs / 10; ++i) {
            if (Read().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::string path_;
    // The original standard output, put back by the destructor.
    int saved_;
};

}  // namespace

// The rig must have found one greeting on each of the five channels before the first request. The
// version texts then arrive with their terminating zero, so the expected strings take in the
// literal's own zero byte.
TEST(ApiIpcLink, GreetingThenVersionAndBoardRequestsAnsweredWithTheirCmd)
{
    LinkRig& rig = Link();
    for (uint32_t ch = 0; ch < 5; ++ch)
        ASSERT_EQ(rig.first[ch].size(), 1u) << ch;

    struct Case {
        uint32_t cmd;
        std::string payload;
    } cases[] = {
        {4, std::string("2.1.0", 6)},    {5, std::string("v2.11", 6)}, {6, std::string("v2.11-r1", 9)},
        {7, std::string("7.3", 4)},      {8, std::string(1, '\0')},    {9, std::string(1, '\0')},
    };
    // One request at a time, so the reply just read belongs to it.
    for (const Case& c : cases) {
        Request(2, c.cmd);
        PanelMsg r = Reply();
        EXPECT_EQ(r.cmd, c.cmd);
        EXPECT_EQ(r.kind, static_cast<uint32_t>(RES));
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(Text(r), c.payload) << c.cmd;
    }
    // Extra payload bytes are ignored.
    const uint8_t extra[12] = {1, 2, 3};
    Request(2, 4, REQ, extra, sizeof extra);
    EXPECT_EQ(Text(Reply()), std::string("2.1.0", 6));
}

// Sends a run of messages that must stay unanswered, followed by two good requests. The order of
// the replies is the proof that nothing before them was answered.
TEST(ApiIpcLink, DroppedMessagesGetNoReplyAndRepliesKeepTheOrder)
{
    Link();
    const uint8_t word[4] = {1, 0, 0, 0};
    // None of these is answered: unknown id, unknown kind, responses and
    // notifications from the panel, empty request cells, the unused id.
    Request(2, 279);
    Request(2, 0xFFFFFFFF);
    Request(2, 4, 3);
    Request(2, 4, RES);
    Request(2, 4, NTF);
    Request(2, 27);
    Request(2, 33);
    Request(2, 0);
    // Two bytes where the handler needs four: dropped before the handler runs.
    Request(2, 3, REQ, word, 2);  // a level command without its word
    Request(1, 1);  // channel 1 is ignored
    // Back to back: answered in the same order, and first of all.
    Request(2, 8);
    Request(2, 7);
    // The declarators are evaluated from left to right, so a is the first reply and b the second.
    // An answer to one of the dropped messages would have shown up as a.
    PanelMsg a = Reply(), b = Reply();
    EXPECT_EQ(a.cmd, 8u);
    EXPECT_EQ(b.cmd, 7u);
    EXPECT_TRUE(RigSync().empty());
    EXPECT_TRUE(RigAnswered(&Link().panel, 1).empty()) << "channel 1 answered";
}

// Covers two layers: a header the receiver cannot accept, and a well-formed frame whose contents
// mean nothing to the dispatcher. The link must be usable after both.
TEST(ApiIpcLink, BadBytesOnTheWireAreDroppedAndTheNextRequestAnswered)
{
    LinkRig& rig = Link();
    // A header announcing more than 480 bytes, with trailing junk in the same write.
    uint8_t junk[200];
    // A fixed pattern and not random bytes, so that a failure can be repeated.
    for (int i = 0; i < 200; ++i)
        junk[i] = static_cast<uint8_t>(i * 37 + 11);
    // The length is the last of the four header words, at byte 12.
    IpcMessage_WriteU32(junk + 12, 0x7FFFFFFFu);
    // Counted before the write, so that the wait below knows when all 200 bytes are consumed.
    // Otherwise the next frame could arrive in the same read as the junk and be thrown away with
    // it.
    const uint64_t read = RigBytesRead();
    ASSERT_EQ(PanelLink_WriteRaw(&rig.panel, 2, junk, sizeof junk), 0);
    // Taken apart from what follows.
    ASSERT_TRUE(RigWaitRead(read, sizeof junk));
    // Framed garbage: nonsense id and kind, a length that fits.
    uint8_t garbage[16 + 20];
    // Id and kind become 0xEEEEEEEE, but the length is then set to the 20 bytes that really
    // follow, so the frame is accepted and only the dispatcher drops it.
    std::memset(garbage, 0xEE, sizeof garbage);
    IpcMessage_WriteU32(garbage + 12, 20);
    ASSERT_EQ(PanelLink_WriteRaw(&rig.panel, 2, garbage, sizeof garbage), 0);
    Request(2, 9);
    PanelMsg r = Reply();
    EXPECT_EQ(r.cmd, 9u);
    EXPECT_EQ(r.kind, static_cast<uint32_t>(RES));
}

// Walks through the start in order: the announcement that start-up is done, the panel's word that
// its opening has finished, then a power request that turns up as an event in the application's
// queue.
TEST(ApiIpcLink, StartupHandshakeAndPowerRequest)
{
    LinkRig& rig = Link();
    API_Ipc_NotifyStartupDone();
    PanelMsg s = Reply();
    EXPECT_EQ(s.cmd, 61u);
    EXPECT_EQ(s.kind, static_cast<uint32_t>(NTF));
    EXPECT_EQ(s.length, 0u);

    // Holds only while no request 49 has reached this process before, so a test that sends one
    // must not run ahead of this.
    EXPECT_EQ(System_IsOpeningFinished(), 0);
    Request(2, 49);
    // Besides showing that no reply came, the sync waits until the request has been handled, so
    // the flag can be read on the next line.
    EXPECT_TRUE(RigSync().empty()) << "not answered";
    EXPECT_EQ(System_IsOpeningFinished(), 1);

    AppEvent ev;
    EXPECT_NE(EventQueue_Poll(&ev), 0) << "nothing queued yet";
    Request(2, 1);
    // The event is queued by the link's thread, so the test waits for it and does not just poll
    // once.
    ASSERT_EQ(EventQueue_ReceiveT(kRigHangMs, &ev), 0);
    const AppEvent want = AppEvent_Make(EV_SYS_POWER_PWRSWSHUTDOWN, 0, 0);
    EXPECT_TRUE(AppEvent_Equals(&ev, &want));

    // Not answered either.
    EXPECT_TRUE(RigSync().empty());
}

namespace {

// The virtual clock when a wait of ms on another thread returned, the clock
// moved only to the ends of that thread's sleeps; asleep() runs once it is in
// its first one. -1 when it did not return within the hang limit.
int64_t HeldShutdownWait(int ms, const std::function<void()>& asleep = nullptr)
{
    // The held clock addresses a sleeper by its kernel thread id, which only the waiter can find
    // out. It stays 0 until the thread runs.
    std::atomic<int> tid{0};
    // Stays at -1 until the wait is over; then it holds the virtual time of the return. It is also
    // the condition on which the clock stops being moved.
    std::atomic<int64_t> returned{-1};
    std::thread waiter([&] {
        tid.store(static_cast<int>(syscall(SYS_gettid)));
        API_Ipc_WaitPanelShutdown(ms);
        returned.store(Clock_MonoMs());
    });
    EXPECT_TRUE(RigWaitUntil([&] { return tid.load() != 0; }));
    if (asleep) {
        // An end time of 0 or more shows that the thread is in a held sleep. The notification then
        // surely comes after the first look at the flag, not before it.
        EXPECT_TRUE(RigWaitUntil([&] { return Clock_HeldEndOf(tid.load()) >= 0; })) << "the wait never slept";
        asleep();
    }
    // Moves the clock from one sleep's end to the next. Should the wait not finish, the real clock
    // is switched back on, as the join would otherwise block on a sleep that nobody ends.
    if (!AdvanceThreadUntil(tid.load(), [&] { return returned.load() >= 0; }))
        Clock_UseReal();  // lets it go
    waiter.join();
    return returned.load();
}

}  // namespace

// Measures the wait on a clock that moves only with its sleeps, so the times are exact. The cases
// share one flag: once the third has delivered the notification, the last two find it already set.
TEST(ApiIpcLink, PanelShutdownWaitEndsOnTheNotification)
{
    Link();
    const std::string kLate = "[IPC] Mコアの後始末完了通知が来ませんでした。続行します\n";
    // The waits run on the virtual clock, which only their own sleeps move.
    struct RealAgain {
        // A destructor brings the real clock back even when an ASSERT leaves the test early. Later
        // tests would otherwise sleep on a clock nobody moves.
        ~RealAgain() { Clock_UseReal(); }
    } real_again;
    Clock_UseVirtual(1700000000000);
    Clock_HoldSleeps(true);
    struct Case {
        const char* what;
        int ms;
        bool notify;          // the notification comes during the first sleep
        int64_t returned_at;  // on the clock, from the start
        std::string out;
    } cases[] = {
        {"no time: given up at once", 0, false, 0, kLate},
        // Its first millisecond may have begun before it started.
        {"given up once more than 40 ms have passed", 40, false, 41, kLate},
        {"ended at the first look after the notification, quietly", 500, true, 10, ""},
        {"once it came, no wait at all", 500, false, 0, ""},
        {"nor without time", 0, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        int64_t returned = -1;
        {
            // The redirection ends with this block, before the comparisons, so that their failure
            // messages reach the real output.
            StdoutFile file;
            const int64_t start = Clock_MonoMs();
            const auto notify = [] {
                Request(2, 1, NTF);
                // The sync returns after the notification has been handled, so the flag is set
                // before the clock goes on and the waiter looks again.
                EXPECT_TRUE(RigSync().empty()) << "a notification is not answered";
                EXPECT_EQ(IpcSys_IsPanelShutdownDone(), 1);
            };
            // An empty function tells the helper not to wait for the first sleep. The cases that
            // return at once never enter one.
            returned = HeldShutdownWait(c.ms, c.notify ? std::function<void()>(notify) : nullptr) - start;
            out = file.Read();
        }
        EXPECT_EQ(returned, c.returned_at);
        EXPECT_EQ(out, c.out);
    }
    EXPECT_TRUE(RigSync().empty());
}

// Channel 0 carries the panel's console text. It has no terminator, so the length alone decides
// where it ends.
TEST(ApiIpcLink, ConsoleTextIsPrintedExactlyAsLong)
{
    Link();
    StdoutFile out;
    const char text[] = "[M33] hello\nXYZ";
    // "[M33] hello" and its newline are 12 bytes. The letters behind them are in the buffer to
    // show up if the length were ignored.
    Request(0, 0, NTF, text, 12);  // without "XYZ"
    Request(0, 0, NTF);            // no payload: nothing
    Request(0, 0, NTF, "|end", 4);
    // The last text serves as an end mark: messages are handled in order, so once it is out the
    // earlier ones have been printed.
    ASSERT_TRUE(out.WaitFor("|end"));
    EXPECT_EQ(out.Read(), "[M33] hello\n|end");
}

// --- notifications other modules send ------------------------------------------------------

namespace {

// The next notification cmd on channel 2 (others passed over).
PanelMsg Ntf(uint32_t cmd)
{
    PanelMsg m = {};
    // Up to 50 other messages may come first. A channel that falls silent ends the loop after a
    // single hang limit.
    for (int i = 0; i < 50; ++i) {
        if (PanelLink_Receive(&Link().panel, 2, &m, kRigHangMs) != 1)
            break;
        if (m.kind == NTF && m.cmd == cmd)
            return m;
    }
    // The failure is recorded without stopping the test, and the zeroed message keeps the caller
    // from comparing the last unrelated one.
    ADD_FAILURE() << "no NTF " << cmd;
    return PanelMsg{};
}

// The offset counts bytes, not words: the second word is at 4.
uint32_t U32(const PanelMsg& m, uint32_t at)
{
    return IpcMessage_ReadU32(m.payload + at);
}

// Takes a fixed number of bytes, zeros included, so the padding of a field is compared along with
// its text.
std::string Field(const PanelMsg& m, uint32_t at, uint32_t size)
{
    return std::string(reinterpret_cast<const char*>(m.payload + at), size);
}

// Pads with zeros and also cuts: "home" in 33 bytes gets 29 zeros, while a text longer than the
// field loses its end.
std::string Padded(const std::string& text, std::size_t size)
{
    std::string s = text;
    s.resize(size, '\0');
    return s;
}

}  // namespace

// Each sender is called directly and its notification compared byte for byte with what the panel
// should get, above all where a name is too long, absent or must be withheld.
TEST(ApiIpcSenders, PayloadsAsThePanelReadsThem)
{
    Link();
    const std::string ssid32(32, 'S');
    struct Case {
        const char* what;
        std::function<void()> send;
        uint32_t cmd;
        std::string payload;
    };
    // Notification 54 is a state word, 0 for joined and 1 for failed, and a 33-byte name field: 37
    // bytes. The first name is 35 characters long and must lose its last three to leave room for
    // the terminator.
    const Case cases[] = {
        {"204 edited", [] { API_Ipc_NotifyPatchEdited(1); }, 204, std::string("\1\0\0\0", 4)},
        {"204 saved", [] { API_Ipc_NotifyPatchEdited(0); }, 204, std::string(4, '\0')},
        {"54 joined, 32 characters", [&] { API_Ipc_NotifyWifiConnect(0, (ssid32 + "XYZ").c_str()); }, 54,
         std::string(4, '\0') + Padded(ssid32, 33)},
        {"54 joined, short", [] { API_Ipc_NotifyWifiConnect(0, "home"); }, 54, std::string(4, '\0') + Padded("home", 33)},
        {"54 failed: field zero", [] { API_Ipc_NotifyWifiConnect(1, "home"); }, 54,
         std::string("\1\0\0\0", 4) + std::string(33, '\0')},
        {"54 joined, null", [] { API_Ipc_NotifyWifiConnect(0, nullptr); }, 54, std::string(37, '\0')},
        {"233 cut at 31", [] { API_Ipc_NotifyBtLocalName("0123456789012345678901234567890123456789"); }, 233,
         Padded("0123456789012345678901234567890", 32)},
        {"233 null", [] { API_Ipc_NotifyBtLocalName(nullptr); }, 233, std::string(32, '\0')},
        {"260", [] { API_Ipc_NotifyCloudCredential(1); }, 260, std::string("\1\0\0\0", 4)},
        {"189", [] { API_Ipc_NotifyFactoryResetDone(); }, 189, ""},
        {"222", [] { API_Ipc_NotifyBluetoothOffDone(); }, 222, ""},
    };
    for (const Case& c : cases) {
        c.send();
        const PanelMsg m = Ntf(c.cmd);
        EXPECT_EQ(m.status, 0u) << c.what;
        // Takes the message's own length, so a payload that is too long or too short fails as
        // well.
        EXPECT_EQ(Field(m, 0, m.length), c.payload) << c.what;
    }
    // The last NTF 54 recorded its (empty) field as the name reported to the panel.
    char notified[40] = "x";
    WifiTask_NotifiedSsidGet(notified, sizeof notified);
    // The last 54 in the table had a null name, which counts as an empty one and replaces the
    // names reported before.
    EXPECT_STREQ(notified, "");
    API_Ipc_NotifyWifiConnect(0, "studio");
    Ntf(54);
    WifiTask_NotifiedSsidGet(notified, sizeof notified);
    EXPECT_STREQ(notified, "studio");
}

// The offer is 8 bytes of version, 464 of notes and a size word, 476 in all. What was sent is also
// kept, so that it can be fetched later in the same form.
TEST(ApiIpcSenders, OtaOfferIsCutToItsFieldsAndKeptAsThePendingOffer)
{
    Link();
    uint8_t pending[kOtaOfferBytes];
    const std::string notes(600, 'n');
    API_Ipc_NotifyOtaInfo("1.23.4567", notes.c_str(), 123456789);
    const PanelMsg m = Ntf(210);
    ASSERT_EQ(m.length, 476u);
    EXPECT_EQ(Field(m, 0, 8), Padded("1.23.45", 8));      // version cut at 7
    EXPECT_EQ(Field(m, 8, 464), Padded(notes.substr(0, 463), 464));  // notes at 463
    EXPECT_EQ(U32(m, 472), 123456789u);                  // size at 472
    ASSERT_EQ(API_Ipc_GetPendingOta(pending), 1);
    // The stored offer is the cut form that went to the panel, not the longer texts passed in.
    EXPECT_EQ(std::memcmp(pending, m.payload, kOtaOfferBytes), 0);
    // A size beyond the word is sent as its largest value; an empty version clears the offer.
    API_Ipc_NotifyOtaInfo("2.0", nullptr, 5ull << 32);
    // The low word of 5 << 32 is zero, so plain truncation would report a size of 0. The largest
    // value shows that the size was held at the limit.
    EXPECT_EQ(U32(Ntf(210), 472), 0xFFFFFFFFu);
    API_Ipc_NotifyOtaInfo("", "x", 1);
    // Even an empty version is announced; the message is read here so that it does not meet the
    // next test.
    Ntf(210);
    EXPECT_EQ(API_Ipc_GetPendingOta(pending), 0);
    // Byte 8 is where the notes begin. It is zero although "x" was passed, so clearing the offer
    // does not leave its notes behind.
    EXPECT_EQ(pending[8], 0);
}

// The BLE setup service's Wi-Fi replies, as the app and the panel receive them.
TEST(LucReply, RepliesThePanelNotificationAndTheSetting)
{
    LinkRig& rig = Link();
    ASSERT_EQ(DataStore_Init(), 0);
    Global_Reload();
    // Starts from off, so that the successful join in the table has something to switch on.
    Global_SetWifiOnf(0);
    // Records are written by another thread. Waiting keeps this write from being mistaken for one
    // made by the replies below.
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    // Throws away what earlier tests sent to the central, since each case counts its own
    // notifications.
    BleCentral_TakeLucNotifies();
    const std::string ssid32(32, 'W');
    // Joins the fixed leading bytes and a text without a terminator; in the join replies the third
    // byte says how long that text is.
    auto bytes = [](std::initializer_list<int> b, const std::string& tail = "") {
        std::vector<uint8_t> v(b.begin(), b.end());
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    struct Case {
        const char* what;
        std::function<void()> call;
        std::vector<uint8_t> reply;
        int ntf54State;  // -1: no NTF 54
        std::string field;
        uint32_t wifiOnf;
    };
    // The cases run in order and share the setting: it stays 0 through the failed joins, becomes 1
    // at the successful one, and scans and removals leave it alone. The third byte is the name's
    // length for a join (0x20 for 32) and the number found for a scan.
    const Case cases[] = {
        {"failed join, null SSID", [] { LucReply_WifiConnect(0, nullptr); }, bytes({0x24, 0x02, 0x00}), 1, "", 0},
        {"failed join keeps the name out of the field", [] { LucReply_WifiConnect(0, "cafe"); },
         bytes({0x24, 0x02, 0x04}, "cafe"), 1, "", 0},
        {"join, 32 characters", [&] { LucReply_WifiConnect(1, ssid32.c_str()); }, bytes({0x24, 0x01, 0x20}, ssid32), 0,
         ssid32, 1},
        {"scan found nothing", [] { LucReply_WifiScan(0); }, bytes({0x25, 0x01, 0x00}), -1, "", 1},
        {"scan found 7", [] { LucReply_WifiScan(7); }, bytes({0x25, 0x01, 0x07}), -1, "", 1},
        {"removal refused", [] { LucReply_WifiRemove(0); }, bytes({0x26, 0x02}), -1, "", 1},
        {"removed", [] { LucReply_WifiRemove(3); }, bytes({0x26, 0x01}), -1, "", 1},
    };
    for (const Case& c : cases) {
        c.call();
        const auto sent = BleCentral_TakeLucNotifies();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0], c.reply) << c.what;
        // Scans and removals concern only the app, so the panel is told nothing. For a failed join
        // the field is empty even though the app's reply names the network.
        if (c.ntf54State >= 0) {
            const PanelMsg m = Ntf(54);
            EXPECT_EQ(U32(m, 0), static_cast<uint32_t>(c.ntf54State)) << c.what;
            EXPECT_EQ(Field(m, 4, 33), Padded(c.field, 33)) << c.what;
        }
        EXPECT_EQ(Global_GetWifiOnf(), c.wifiOnf) << c.what;
    }
    // The file is written in the background, so it is read only after the store has gone idle.
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    const std::string file = rig.board.path("/usr/local/R382/UserData/Global/global_pram.json");
    EXPECT_NE(rig.board.read("/usr/local/R382/UserData/Global/global_pram.json").find("\"wifiOnf\":\t\"ON\""),
              std::string::npos);

    // A join while the setting is on already (the record as loaded at a start)
    // stores nothing; the panel and the setting stand when the reply cannot be sent.
    Global_Validate();
    // With the file gone, any store would bring it back, so its absence at the end proves that
    // nothing was written.
    unlink(file.c_str());
    // Makes the central refuse the notification. The app then gets nothing, but the panel and the
    // setting must not depend on that.
    BleCentral_SetLucNotifyFails(1);
    std::string printed;
    {
        StdoutFile out;
        LucReply_WifiConnect(1, "again");
        printed = out.Read();
    }
    BleCentral_SetLucNotifyFails(0);
    EXPECT_TRUE(BleCentral_TakeLucNotifies().empty());
    const PanelMsg m = Ntf(54);
    EXPECT_EQ(U32(m, 0), 0u);
    EXPECT_EQ(Field(m, 4, 33), Padded("again", 33));
    EXPECT_EQ(Global_GetWifiOnf(), 1u);
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    // The store was idle before this check, so a write that was merely late cannot be missed.
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "stored though the record did not change";
    EXPECT_EQ(printed, "[BleTask] notify rejected status=5\n");
}

// --- the facade's edited state and global reload --------------------------------------------

TEST(ApiFacade, EditedPollReportsChangesOnceAndTheManualStoreClearsTheEdit)
{
    LinkRig& rig = Link();
    // This and the reload give a known record to begin with, and the sync clears the channel of
    // reports that would upset the counts below.
    ASSERT_EQ(DataStore_Init(), 0);
    Global_Reload();
    RigSync();
    auto quiet = [] { return RigSync().empty(); };
    // Auto-save on: the first poll reports 0, later ones nothing, edited or not.
    Global_SetAutoSave(1);
    // One step of tempo is enough to make the patch differ from its stored form.
    PatchData_SetTempo(PatchData_GetTempo() + 1);
    API_PatchEditedPoll();
    EXPECT_EQ(U32(Ntf(204), 0), 0u);
    API_PatchEditedPoll();
    API_PatchEditedPoll();
    EXPECT_TRUE(quiet());
    // The two functions differ under auto-save: Get says 0, as the edit will be stored anyway,
    // while Query says 1 because the buffer does differ from the file.
    EXPECT_EQ(API_PatchEditedGet(), 0u);
    EXPECT_EQ(API_PatchEditedQuery(), 1u);

    // Off: a change reports 1 once, the manual store 0.
    Global_SetAutoSave(0);
    // Takes the present buffer as the stored state, so the difference is gone. The last report was
    // 0 already, and the poll has nothing new to say.
    PatchCommitStored();
    API_PatchEditedPoll();
    EXPECT_TRUE(quiet());
    PatchData_SetTempo(PatchData_GetTempo() + 1);
    API_PatchEditedPoll();
    EXPECT_EQ(U32(Ntf(204), 0), 1u);
    API_PatchEditedPoll();
    EXPECT_TRUE(quiet());
    char path[64];
    PatchStore_FilePath(g_CurPatchNo, path, sizeof path);
    // The file is removed first, so that finding it afterwards proves that the manual store wrote
    // it.
    unlink(rig.board.path(path).c_str());
    EXPECT_EQ(API_PatchManualStore(), 0);
    EXPECT_EQ(access(rig.board.path(path).c_str(), F_OK), 0) << "the edited patch was not stored";
    API_PatchEditedPoll();
    EXPECT_EQ(U32(Ntf(204), 0), 0u);
    // Nothing edited: the manual store writes nothing.
    unlink(rig.board.path(path).c_str());
    // Success is returned although nothing was written; the missing file shows that the store was
    // skipped.
    EXPECT_EQ(API_PatchManualStore(), 0);
    EXPECT_NE(access(rig.board.path(path).c_str(), F_OK), 0);
    DataStore_WaitIdle();
}

// Works with patches 7 to 10 in a fixed sequence, where each step relies on the files and the
// current patch left by the one before. The main rule is that a failed write must cost neither the
// edits nor the current patch.
TEST(ApiFacade, PatchStoreMoveAndInitKeepTheEditsWhenTheWriteFails)
{
    LinkRig& rig = Link();
    EmptyChain_Setup();
    // The host path of a patch file. PatchStore_FilePath knows only the board's own paths, so the
    // board adds its root.
    auto file = [&](uint32_t n) {
        char path[64];
        PatchStore_FilePath(n, path, sizeof path);
        return rig.board.path(path);
    };
    // The name has at most 32 characters and a terminator, hence the 33 bytes.
    auto name = [](uint32_t n) {
        char out[33];
        API_PatchNameGet(n, out);
        return std::string(out);
    };
    auto exists = [](const std::string& real) { return access(real.c_str(), F_OK) == 0; };
    // Left-overs from other tests would make a store that failed look successful, and patch 10 has
    // to be missing for the move further down.
    for (uint32_t n : {7u, 8u, 9u, 10u})
        unlink(file(n).c_str());

    // Stored under another number: that number becomes current, loaded, not edited.
    API_PatchNameSet("Stored Seven");
    ASSERT_EQ(name(g_CurPatchNo).substr(0, 12), "Stored Seven");
    EXPECT_EQ(API_PatchStore(g_CurPatchNo, 7), 0);
    EXPECT_EQ(API_CurrentPatchGet(), 7u);
    EXPECT_TRUE(exists(file(7)));
    EXPECT_EQ(name(7).substr(0, 12), "Stored Seven");
    EXPECT_EQ(API_PatchEditedQuery(), 0u);

    // The writer fails: the old file is not loaded over the edits; nothing changes.
    std::filesystem::create_directories(file(8) + ".tmp");
    API_PatchNameSet("Edited Seven");
    std::string out;
    {
        StdoutFile so;
        // The failure must be noticed before the switch to patch 8. Loading at that point would
        // overwrite the edits in the buffer.
        EXPECT_EQ(API_PatchStore(7, 8), -1);
        out = so.Read();
    }
    EXPECT_NE(out.find("[API_PatchStore] Store failed, the edits stay (PatchNo: 8)"), std::string::npos) << out;
    EXPECT_EQ(API_CurrentPatchGet(), 7u);
    EXPECT_EQ(name(7).substr(0, 12), "Edited Seven");
    EXPECT_EQ(API_PatchEditedQuery(), 1u);
    EXPECT_FALSE(exists(file(8)));
    // Takes the obstacle away, since patch 8 is written for real below.
    std::filesystem::remove_all(file(8) + ".tmp");
    // Numbers beyond the last patch are refused before anything is written.
    for (uint32_t bad : {200u, 0xFFFFFFFFu}) {
        // 200 is the first number past the last patch, and 0xFFFFFFFF would pass a signed
        // comparison as -1.
        EXPECT_EQ(API_PatchStore(7, bad), -1);
        EXPECT_EQ(API_PatchMove(7, bad), -1);
        EXPECT_EQ(API_PatchMove(bad, 7), -1);
        EXPECT_EQ(API_PatchInit(bad), -1);
        EXPECT_EQ(API_CurrentPatchGet(), 7u);
    }
    EXPECT_EQ(name(7).substr(0, 12), "Edited Seven");

    // Another patch emptied: an "Empty" file, the current patch untouched.
    EXPECT_EQ(API_PatchInit(8), 0);
    // Patches 8 and 9 are needed as files for the move from 7 to 9, which passes over 8.
    EXPECT_EQ(API_PatchInit(9), 0);
    EXPECT_EQ(name(8).substr(0, 5), "Empty");
    EXPECT_EQ(API_CurrentPatchGet(), 7u);
    EXPECT_EQ(name(7).substr(0, 12), "Edited Seven");
    // The current patch emptied with auto-save off: the edit buffer only.
    const std::string stored7 = rig.board.read(file(7).substr(rig.board.root().size()));
    EXPECT_EQ(API_PatchInit(7), 0);
    EXPECT_EQ(name(7).substr(0, 5), "Empty");
    // With auto-save off the file must be the same as before, so the emptied patch can still be
    // left without being stored.
    EXPECT_EQ(rig.board.read(file(7).substr(rig.board.root().size())), stored7);

    // Moved: the destination is current; a move over a missing patch fails and
    // the previous patch stays current.
    EXPECT_EQ(API_PatchStore(7, 7), 0);
    EXPECT_EQ(API_PatchMove(7, 9), 0);
    EXPECT_EQ(API_CurrentPatchGet(), 9u);
    EXPECT_EQ(name(8).substr(0, 5), "Empty");
    // A move from 9 to 11 has to pass over patch 10, which has no file. It is refused, and 9 stays
    // current.
    EXPECT_EQ(API_PatchMove(9, 11), -1) << "patch 10 is missing";
    EXPECT_EQ(API_CurrentPatchGet(), 9u);

    // Comments: the edit buffer of the current patch, the file of another,
    // cut at 400 characters; nothing for a missing file or a number above 199.
    char comment[401];
    // 450 characters against a limit of 400: the case expects the first 400 to be kept and not a
    // refusal.
    const std::string longText(450, 'c');
    struct Case {
        uint32_t patch;
        std::string text;
        int32_t set;
        std::string read;  // after the write
    } cases[] = {
        {9, "current patch", 0, "current patch"},
        {8, "stored patch", 0, "stored patch"},
        {8, longText, 0, longText.substr(0, 400)},
        {8, "", 0, ""},
        {10, "missing file", -1, ""},
        {200, "beyond", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        EXPECT_EQ(API_PatchCommentSet(c.patch, c.text.c_str()), c.set);
        // Reading gives 0 wherever writing worked and -1 for the missing file and the number past
        // the end.
        EXPECT_EQ(API_PatchCommentGet(c.patch, comment), c.set == 0 || c.patch == 10 ? c.set : -1);
        // On failure the buffer holds an empty text, not what the case before left in it.
        EXPECT_EQ(std::string(comment), c.read);
    }
    // The failed write must not create a file for a patch that did not exist.
    EXPECT_FALSE(exists(file(10)));
    EXPECT_EQ(API_PatchEditedQuery(), 1u) << "the current patch's comment is an edit";
    DataStore_WaitIdle();
}

// Calls each facade setter and reads the value through the matching global getter. A setter wired
// to a neighbour's key leaves its own getter at the old value.
TEST(ApiFacade, EachSettingIsStoredUnderItsOwnKey)
{
    Link();
    ASSERT_EQ(DataStore_Init(), 0);
    Global_Reload();
    // Takes the real pauses out of the relay switching; the hook is removed again at the end of
    // the test.
    NominalLevel_SetSleepHook([](unsigned) {});  // the level switch's relay waits
    struct Case {
        const char* name;
        void (*set)(uint32_t);
        uint32_t (*get)(void);
        uint32_t value;
    } cases[] = {
        {"MasterEqLow", API_MasterEqLowSet, Global_GetMasterEqLow, 3},
        {"MasterEqLoMid", API_MasterEqLoMidSet, Global_GetMasterEqLoMid, 4},
        {"MasterEqHiMid", API_MasterEqHiMidSet, Global_GetMasterEqHiMid, 5},
        {"MasterEqHigh", API_MasterEqHighSet, Global_GetMasterEqHigh, 6},
        {"InstLineOutput", API_StdLvlOutputSet, Global_GetInstLineOutput, 1},
        {"InstLineSend", API_StdLvlSendSet, Global_GetInstLineSend, 1},
        {"InstLineReturn", API_StdLvlReturnSet, Global_GetInstLineReturn, 1},
        {"InstLineReturn again", API_InstLineReturnSet, Global_GetInstLineReturn, 0},
        {"AutoSave", API_AutoSaveSet, Global_GetAutoSave, 0},
        {"RhythmPattern", API_RhythmPatternSet, Global_GetRhythmPattern, 7},
        {"RhythmLevel", API_RhythmLevelSet, Global_GetRhythmLevel, 8},
        {"RhythmPreCountOnf", API_RhythmPreCountSet, Global_GetRhythmPreCountOnf, 1},
        {"LooperTime", API_LooperTimeSet, Global_GetLooperTime, 9},
        {"LooperPosition", API_LooperPositionSet, Global_GetLooperPosition, 1},
        {"LooperLevel", API_LooperLevelSet, Global_GetLooperLevel, 10},
        {"LooperStop", API_LooperStopSet, Global_GetLooperStop, 2},
        {"LooperUndo", API_LooperUndoSet, Global_GetLooperUndo, 1},
        {"UsbRecGain", API_UsbRecGainSet, Global_GetUsbRecGain, 11},
        {"TunerOutput", API_TunerOutputSet, Global_GetTunerOutput, 1},
        {"TunerCalib", API_TunerCalibSet, Global_GetTunerCalib, 442},
        {"DisplayBrightness", API_DisplayBrightnessSet, Global_GetDisplayBrightness, 12},
        {"DisplayBrightnessBattery", API_DisplayBrightnessBatterySet, Global_GetDisplayBrightnessBattery, 13},
        {"LedBrightness", API_LedBrightnessSet, Global_GetLedBrightness, 14},
        {"LedBrightnessBattery", API_LedBrightnessBatterySet, Global_GetLedBrightnessBattery, 15},
        {"Eco", API_EcoSet, Global_GetEco, 1},
        {"LastPatch", API_LastPatchSet, Global_GetLastPatch, 16},
        {"ExtPedal", API_ExtPedalSet, Global_GetExtPedal, 2},
        {"PedalCalibMin", API_PedalCalibMinSet, Global_GetPedalCalibMin, 17},
        {"PedalCalibMax", API_PedalCalibMaxSet, Global_GetPedalCalibMax, 18},
        {"TunerType", API_TunerTypeSet, Global_GetTunerType, 3},
        {"TunerFlat", API_TunerFlatSet, Global_GetTunerFlat, 2},
        {"MidiBaseCh", API_MidiBaseChSet, Global_GetMidiBaseCh, 5},
        {"MidiInThru", API_MidiInThruSet, Global_GetMidiInThru, 1},
        {"MidiPcMode", API_MidiPcModeSet, Global_GetMidiPcMode, 1},
        {"MidiPcRx", API_MidiPcRxSet, Global_GetMidiPcRx, 0},
        {"MidiPcTx", API_MidiPcTxSet, Global_GetMidiPcTx, 0},
        {"UsbPower (unsaved)", API_UsbPowerSet, Global_GetAuxFlag, 1},
    };
    // The value is read back at once from memory, so the background store does not have to finish
    // first.
    for (const Case& c : cases) {
        c.set(c.value);
        EXPECT_EQ(c.get(), c.value) << c.name;
    }
    // Output and send together.
    API_StdLvlOutputSendSet(0);
    EXPECT_EQ(Global_GetInstLineOutput(), 0u);
    EXPECT_EQ(Global_GetInstLineSend(), 0u);
    // The combined setter touches output and send; return keeps the 0 that its second setter in
    // the table gave it.
    EXPECT_EQ(Global_GetInstLineReturn(), 0u);
    NominalLevel_SetSleepHook(nullptr);
    DataStore_WaitIdle();
}

// A reload takes most words from the file, but the master level follows the panel as soon as the
// panel has sent one. The order of the two halves matters, because API_MasterLvlSet cannot be
// undone here.
TEST(ApiFacade, GlobalReloadKeepsThePanelsMasterLevelAndResetsTheUnsavedWords)
{
    Link();
    ASSERT_EQ(DataStore_Init(), 0);
    Global_Reload();
    // Before the panel sent a level the reload takes the file's.
    const uint32_t stored = Global_GetMasterLvl();
    // Changes only the value in memory, so the reload must bring the stored one back. This works
    // only while nothing in the process has called API_MasterLvlSet.
    Global_SetMasterLvl(stored + 3);
    API_GlobalReload();
    EXPECT_EQ(Global_GetMasterLvl(), stored);
    // Then the panel's level stands over the file's (the level is not stored by itself).
    API_MasterLvlSet(stored + 10);
    // Both values differ from what the reload must leave, which is 50 for the balance and 0 for
    // USB power.
    Global_SetVolume(10);  // monitor balance
    Global_SetAuxFlag(1);  // USB power
    API_GlobalReload();
    EXPECT_EQ(Global_GetMasterLvl(), stored + 10);
    EXPECT_EQ(Global_GetVolume(), 50u);
    EXPECT_EQ(Global_GetAuxFlag(), 0u);
    // The engine has to follow too; otherwise the level shown and the number held would disagree.
    EXPECT_STREQ(Engine_GetMasterLevelText(), Engine_MasterLevelRow(stored + 10)->text);
    DataStore_WaitIdle();
}

// Checks two reports that are sent without a request: the routing change and the state of one
// unit.
TEST(ApiIpcSenders, RoutingChangeAndUnitStateReports)
{
    Link();  // registered the routing module's change hook
    Routing_Init();  // no splitter, no mixer: the change hook reports
    const PanelMsg r = Ntf(193);
    // Seven words: the mode, two words that read 0xFFFFFFFF with no splitter and no mixer present,
    // and four flags worked out from the mode.
    ASSERT_EQ(r.length, 28u);
    const uint32_t mode = U32(r, 0);
    EXPECT_EQ(mode, Routing_GetModeRaw());
    EXPECT_EQ(U32(r, 4), 0xFFFFFFFFu);
    EXPECT_EQ(U32(r, 8), 0xFFFFFFFFu);
    // The flags follow from the mode: 2 sets the first two, 3 the third and 4 the fourth, so mode
    // 3 gives 0, 0, 1, 0.
    EXPECT_EQ(U32(r, 12), mode == 2 ? 1u : 0u);
    EXPECT_EQ(U32(r, 16), mode == 2 ? 1u : 0u);
    EXPECT_EQ(U32(r, 20), mode == 3 ? 1u : 0u);
    EXPECT_EQ(U32(r, 24), mode == 4 ? 1u : 0u);

    PanelMsg m = {};
    // Unit 0 is a real one and 14 is the first number past the last.
    for (uint32_t unit : {0u, 14u}) {
        API_Ipc_NotifyUnitState(unit);
        // This report goes out as a response with cmd 22, so the helper that looks for
        // notifications would pass over it.
        ASSERT_EQ(PanelLink_Receive(&Link().panel, 2, &m, kRigHangMs), 1);
        EXPECT_EQ(m.cmd, 22u);
        EXPECT_EQ(m.kind, static_cast<uint32_t>(RES));
        ASSERT_EQ(m.length, 8u);
        EXPECT_EQ(U32(m, 0), unit);
        EXPECT_EQ(U32(m, 4), unit < 14 ? (UnitPrm_GetLiveOnOff(unit) ? 1u : 0u) : 0u);
    }
}

// --- chain commands on a unit with a package of the test's own ------------------------------

namespace {

// Any of the units 0 to 13 would do. It also fixes the bit 1 << 4, which is 16, in the footswitch
// words below.
constexpr uint32_t kFixUnit = 4;
constexpr uint32_t kFixType = 0x05000077;

uint32_t SyncText(uint32_t v, char* dst, uint32_t size)
{
    return static_cast<uint32_t>(std::snprintf(dst, size, "%s", v ? "On" : "Off"));
}

// Record 0 chooses its footswitch kind through the list {0, 1, 2, 3} by record 2
// (the tap target); record 3 is a tempo-sync switch with two texts, record 4 a time.
const int8_t kFixKinds[4] = {0, 1, 2, 3};
const FxSpecialList kFixList{4, 0, kFixKinds};
// Records 0 and 1 are the unit's own, and parameter i of the commands is record i + 2: "Sync" is
// parameter 1 and record 3. The last row carries the end flag, and the count given by FixGetter
// has to match the rows.
const FxPrmDesc kFixTable[5] = {
    {1, 0, 0, 0, nullptr, nullptr, nullptr, kPrmFlagSpecialList, 0},
    {0xFFFFFFFFu, 0, 1, 0, nullptr, nullptr, nullptr, 0, 0},
    {3, 0, 0, 0, nullptr, nullptr, nullptr, kPrmFlagSpecialSelect, 0},
    {1, 0, 0, 0, nullptr, nullptr, SyncText, kPrmFlagSync2Way, 0},
    {100, 10, 0, 0, nullptr, nullptr, nullptr, kPrmFlagLast, 0},
};

// Hands out pointers to the tables above, which are static because the package goes on using them
// after this returns.
void FixGetter(FxPackage* pkg)
{
    pkg->count = 5;
    pkg->table = kFixTable;
    pkg->special = &kFixList;
}

// A word of the fixture unit in every block, scene record and the live copy
// (the scene state's records, loaded again, rebuild the blocks).
void SetFixWord(uint32_t record, uint32_t value)
{
    // All the copies must agree: a block or variant left out could bring the old word back when
    // the scene state is loaded.
    for (uint32_t b = 0; b < kUnitBlockCount; ++b)
        g_CurPatch.unit[b][kFixUnit].word[record] = value;
    for (UnitPrm& v : g_CurPatch.functionSetting.sceneUnit[kFixUnit].variant)
        v.word[record] = value;
    g_CurPatch.functionSetting.stompVariant[kFixUnit].word[record] = value;
    g_LiveUnitPrm[kFixUnit].word[record] = value;
    // Comes last, after the records it rebuilds from have been changed.
    SceneState_Load();
}

// Puts an effect of the test's own into unit 4. The getter is registered before it is run, and the
// type is set once the unit information has been taken, so the commands find a complete unit.
void InstallFixture()
{
    FxUnitCtx_Init();
    FxHostTable_Fill();
    SceneState_Enable();
    DllSystem_SetUnitGetter(kFixUnit, FixGetter);
    // The ids count parameters from 0, so the three entries describe records 2 to 4 of the table.
    ASSERT_EQ(DllSystem_ApplyUnitInfo(kFixUnit, R"({"category":5,"parameters":[
        {"id":0,"label":"Kind","max":3,"init":0},{"id":1,"label":"Sync","max":1,"init":0},
        {"id":2,"label":"Time","max":100,"init":10}]})"), 0);
    DllSystem_RunUnitGetter(kFixUnit);
    DllSystem_SetUnitType(kFixUnit, kFixType);
    g_CurScene = 0;
    // The overload, missing and reset marks are cleared so that an earlier patch cannot make the
    // unit look unavailable.
    PatchData_SetOverloadUnit(0);
    PatchData_SetMissingUnit(0);
    PatchData_SetResetUnit(0);
    SetFixWord(0, 0);
    // Record 1 holds the type number. It is written by itself so that the loop below, which zeroes
    // the remaining records, starts at 2.
    SetFixWord(1, kFixType);
    for (uint32_t r = 2; r < kUnitPrmWords; ++r)
        SetFixWord(r, 0);
}

// The replies channel 2 carried for what was asked so far, as (cmd, payload).
std::vector<std::pair<uint32_t, std::string>> Replies()
{
    std::vector<std::pair<uint32_t, std::string>> out;
    // Notifications are left out, so a report from the poller in between does not disturb the
    // comparison.
    for (const PanelMsg& m : RigSync())
        if (m.kind == RES)
            out.emplace_back(m.cmd, Field(m, 0, m.length));
    return out;
}

// Sends the words and returns at once; the answers are fetched with Replies.
void Ask(uint32_t cmd, std::initializer_list<uint32_t> w)
{
    const std::string p = Words(w);
    Request(2, cmd, REQ, p.data(), static_cast<uint32_t>(p.size()));
}

}  // namespace

TEST(ApiIpcChain, FootswitchToggleSyncFollowUpsAndTheParameterThatSwitchesTheUnit)
{
    // Skipping returns from the test, so this has to stand before anything that writes the edit
    // buffer.
    SKIP_WHERE_TTY_ORDER_UNSEEN();
    Link();
    InstallFixture();
    // Throws away what the set-up caused, so the next call holds only answers to this test's
    // requests.
    Replies();
    using R = std::vector<std::pair<uint32_t, std::string>>;
    const std::string off = Padded("Off", 16), on = Padded("On", 16);
    // The record number is meant here, not the parameter index: record 3 has the two-way sync flag
    // and gives 2, record 4 has none, and a unit past the last gives 0.
    EXPECT_EQ(FxPrm_SyncMode(kFixUnit, 3), 2u);
    EXPECT_EQ(FxPrm_SyncMode(kFixUnit, 4), 0u);
    EXPECT_EQ(FxPrm_SyncMode(14, 3), 0u);
    EXPECT_STREQ(API_ParamLabel(kFixUnit, 2), "Time");
    EXPECT_STREQ(API_ParamLabel(14, 0), "");

    // 16 on the two-value parameter: its text now, both texts of its range, no tap or pedal.
    Ask(16, {kFixUnit, 1});
    R r = Replies();
    ASSERT_EQ(r.size(), 1u);
    // The label starts at 1, four words at 33, the current text at 49, the number of range texts
    // at 65, two texts of 16 bytes at 66 and 82, and two flag bytes at 98 and 99: 100 in all.
    ASSERT_EQ(r[0].second.size(), 100u);
    const std::string& info = r[0].second;
    EXPECT_EQ(info[0], 1);
    EXPECT_EQ(info.substr(1, 4), "Sync");
    EXPECT_EQ(info.substr(33, 16), Words({0, 1, 0, 0})) << "min, max, init, delimiter";
    EXPECT_EQ(info.substr(49, 16), off);
    EXPECT_EQ(info[65], 2);
    EXPECT_EQ(info.substr(66, 16), off);
    EXPECT_EQ(info.substr(82, 16), on);
    EXPECT_EQ(info[98], 0);
    EXPECT_EQ(info[99], 0);
    Ask(16, {kFixUnit, 0});  // the tap target
    r = Replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].second[65], 0) << "no text function: no two-value texts";
    EXPECT_EQ(r[0].second[98], 1);

    // 19 on the tempo-sync switch: its report, then the others in index order.
    Ask(19, {kFixUnit, 1, 1});
    // Changing the sync switch can change how the other parameters read, so those are reported
    // again. Parameter 1 itself is not repeated, which leaves 0 and 2.
    EXPECT_EQ(Replies(), (R{{19, Words({kFixUnit, 1, 1}) + on},
                            {19, Words({kFixUnit, 0, 0}) + Padded("0", 16)},
                            {19, Words({kFixUnit, 2, 0}) + Padded("0", 16)}}));
    // A plain parameter: one report.
    Ask(19, {kFixUnit, 2, 5});
    EXPECT_EQ(Replies(), (R{{19, Words({kFixUnit, 2, 5}) + Padded("5", 16)}}));

    // The cases share the unit's state. A special toggle press leaves it on, which the later
    // parameter edit needs in order to switch it off, and that edit steps "Time" from 5, set
    // above, to 6.
    struct Case {
        const char* name;
        uint32_t kind;  // the footswitch kind chosen by record 2
        uint32_t cmd;
        std::initializer_list<uint32_t> request;
        R replies;
    } cases[] = {
        {"kind 0 toggles", 0, 22, {kFixUnit}, {{22, Words({kFixUnit, 1})}}},
        {"and back", 0, 22, {kFixUnit}, {{22, Words({kFixUnit, 0})}}},
        {"kind 1 (momentary): no toggle, the current state", 1, 22, {kFixUnit}, {{22, Words({kFixUnit, 0})}}},
        {"kind 3: no toggle", 3, 22, {kFixUnit}, {{22, Words({kFixUnit, 0})}}},
        {"momentary press", 1, 229, {kFixUnit}, {{229, Words({kFixUnit, 1})}}},
        {"momentary release", 1, 230, {kFixUnit}, {{230, Words({kFixUnit, 0})}}},
        {"special toggle press", 2, 229, {kFixUnit}, {{229, Words({kFixUnit, 1})}}},
        {"release leaves it on", 2, 230, {kFixUnit}, {{230, Words({kFixUnit, 1})}}},
        // A parameter edit cancels the special state: the unit switches off, RES 22 follows.
        {"a parameter that switches the unit", 2, 19, {kFixUnit, 2, 1},
         {{19, Words({kFixUnit, 2, 6}) + Padded("6", 16)}, {22, Words({kFixUnit, 0})}}},
        {"unit above 13", 0, 22, {14}, {{22, Words({14, 0})}}},
        {"press above 13", 0, 229, {14}, {{229, Words({14, 0})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Record 2 is the word that picks the footswitch kind. It is written straight into the
        // patch, so no command is sent and no extra reply appears.
        SetFixWord(2, c.kind);
        Ask(c.cmd, c.request);
        EXPECT_EQ(Replies(), c.replies);

    }

    // 20: the unit emptied, answered with its number; nothing above 13.
    Ask(20, {kFixUnit, 0});
    // The request carries a second word that is not needed; only the unit number comes back.
    EXPECT_EQ(Replies(), (R{{20, Words({kFixUnit})}}));
    EXPECT_EQ(API_UnitType(kFixUnit), 0u);
    EXPECT_STREQ(API_UnitTypeName(kFixUnit), "Blank");
    Ask(20, {14});
    // A unit past the last is answered with its own number, so the panel is not left waiting.
    EXPECT_EQ(Replies(), (R{{20, Words({14})}}));
}

// Another thread holds the edit lock until both calls have returned. If the range were checked
// after taking the lock, the calls would wait for a release that comes only later, and the test
// would hang.
TEST(ApiIpcChain, ChainMoveBeyondTheLastPositionDoesNotWaitForTheLock)
{
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        FxEditLock_Lock("Holder");
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FxEditLock_Unlock();
    });
    // Makes sure that the lock is really taken before the calls are tried.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(API_ChainMove(2, 14), 3u);
    EXPECT_EQ(API_ChainMove(14, 2), 3u);
    release = true;
    holder.join();
}

// Gives the fixture unit a series of loads and reads the report of command 257. With all other
// units empty, the unit's share and the total have to be the same percentage.
TEST(ApiIpcChain, EffectLoadPercentsRoundAndSaturate)
{
    SKIP_WHERE_TTY_ORDER_UNSEEN();
    Link();
    InstallFixture();
    Replies();
    // 3.5 of 705 is 0.496 percent and gives 0, 3.6 is 0.511 and gives 1. Likewise 1794.2 is
    // 254.496 and gives 254. 2000 would be 284, more than a byte holds, and stops at 255.
    struct Case {
        float load;
        uint8_t percent;  // of the 705.0 budget
        uint32_t milli;   // the total x 1000 at byte 340
    } cases[] = {
        {3.5f, 0, 3500}, {3.6f, 1, 3600}, {705.0f, 100, 705000}, {1794.2f, 254, 1794200}, {1794.225f, 255, 1794225},
        {2000.0f, 255, 2000000},
    };
    // Counted up for each case, so that every load gets a catalogue entry of its own and none is
    // looked up under an earlier type.
    uint32_t type = 0x05000100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load);
        const DllCatalogEntry e = {++type, 5, "Fixture", "Fixture Load", "Load", c.load, 0, 0};
        ASSERT_GE(DllSystem_AddEntry(&e), 0);
        // Only the type word changes; the unit keeps its parameters and state from the fixture.
        SetFixWord(1, type);
        Request(2, 257);
        auto r = Replies();
        ASSERT_EQ(r.size(), 1u);
        const std::string& p = r[0].second;
        ASSERT_EQ(p.size(), 344u);
        EXPECT_EQ(static_cast<uint8_t>(p[2]), 14u);
        // Each unit has 24 bytes from byte 4 on, so unit 4 begins at 100. Fourteen of them end at
        // 340, where the total in thousandths follows.
        EXPECT_EQ(static_cast<uint8_t>(p[4 + 24 * kFixUnit]), c.percent);
        EXPECT_EQ(p[5 + 24 * kFixUnit], 1);
        EXPECT_EQ(p.substr(6 + 24 * kFixUnit, 13), Padded("Fixture Load", 13));
        EXPECT_EQ(static_cast<uint8_t>(p[0]), c.percent) << "the only loaded unit is the total";
        EXPECT_EQ(IpcMessage_ReadU32(reinterpret_cast<const uint8_t*>(p.data()) + 340), c.milli);
    }
}

// --- patch commands -------------------------------------------------------------------------

namespace {

// A message in a form that can be compared and listed. The status is part of it, because several
// patch commands report a failure there and nowhere else.
struct Msg {
    uint32_t cmd, kind, status;
    std::string payload;
    bool operator==(const Msg& o) const
    {
        return cmd == o.cmd && kind == o.kind && status == o.status && payload == o.payload;
    }
};

// Found by the test framework when a comparison fails. It prints the payload's size and not its
// bytes, which would be mostly zeros.
std::ostream& operator<<(std::ostream& os, const Msg& m)
{
    return os << "{" << m.cmd << "/" << m.kind << " status " << m.status << ", " << m.payload.size() << " bytes}";
}

// Every message channel 2 carried for what was asked so far, but the reports a
// load sends by itself (unit refresh 22, routing 193) and the poller's 204.
std::vector<Msg> AllReplies()
{
    std::vector<Msg> out;
    // Both of a reply's kind and number must match before it is left out, so an answer 204 or 193
    // of another kind would still be seen.
    for (const PanelMsg& m : RigSync())
        if (!(m.kind == NTF && (m.cmd == 204 || m.cmd == 193)) && !(m.kind == RES && m.cmd == 22))
            out.push_back({m.cmd, m.kind, m.status, Field(m, 0, m.length)});
    return out;
}

// The usual expected reply. A status other than 0 is given last, as most answers have none.
Msg Res(uint32_t cmd, std::string payload, uint32_t status = 0)
{
    return {cmd, RES, status, std::move(payload)};
}

}  // namespace

// Goes through the patch commands over the link with the files on the board as a second witness.
// The steps depend on each other: patch 5 is created by an init, 6 by a store, and the current
// number moves from 0 to 6 and then to 5.
TEST(IpcPatch, RequestsRepliesAndFiles)
{
    SKIP_WHERE_TTY_ORDER_UNSEEN();
    LinkRig& rig = Link();
    EmptyChain_Setup();
    g_CurPatchNo = 0;
    auto stored = [&](uint32_t n) {
        char path[64];
        PatchStore_FilePath(n, path, sizeof path);
        return access(rig.board.path(path).c_str(), F_OK) == 0;
    };
    // Sends one request and gathers what followed, so an extra message fails the comparison just
    // as a missing one does.
    auto ask = [](uint32_t cmd, const std::string& payload) {
        Request(2, cmd, REQ, payload.data(), static_cast<uint32_t>(payload.size()));
        return AllReplies();
    };
    // All 33 bytes and not just the text, since the name is compared with a fixed field of a
    // reply.
    auto name = [](uint32_t n) {
        char out[33];
        API_PatchNameGet(n, out);
        return std::string(out, 33);
    };
    // Clears patches 0 to 11, so that a file found later was written by this test and the missing
    // ones are really missing.
    for (uint32_t n = 0; n < 12; ++n) {
        char path[64];
        PatchStore_FilePath(n, path, sizeof path);
        unlink(rig.board.path(path).c_str());
    }
    AllReplies();

    // 31, 28 on the current patch (auto-save off: the report, RES 28, no file), on another.
    EXPECT_EQ(ask(31, Words({7})), (std::vector<Msg>{Res(31, Words({0, 7}))}));
    std::vector<Msg> r = ask(28, Words({0}));
    // Emptying the current patch is reported like a selection (26, 27 and the tempo 134), with the
    // command's own answer 28 last.
    ASSERT_EQ(r.size(), 4u) << testing::PrintToString(r);
    EXPECT_EQ(r[0], Res(26, Words({0})));
    EXPECT_EQ(r[1].cmd, 27u);
    EXPECT_EQ(r[2].cmd, 134u);
    EXPECT_EQ(r[3], Res(28, Words({1, 0})));
    EXPECT_FALSE(stored(0));
    // For another patch the answer comes alone: nothing on the panel's screen changes, but the
    // file is written.
    EXPECT_EQ(ask(28, Words({5})), (std::vector<Msg>{Res(28, Words({1, 5}))}));
    EXPECT_TRUE(stored(5));
    // The name's 33 bytes stand in a 64-byte field, so 31 zeros follow.
    EXPECT_EQ(ask(30, Words({5})), (std::vector<Msg>{Res(30, Words({5}) + name(5) + std::string(31, '\0'))}));
    EXPECT_EQ(name(5).substr(0, 5), "Empty");

    // 64: five entries from 195, none from 200.
    r = ask(64, Words({195}));
    ASSERT_EQ(r.size(), 1u);
    // Three words of head (start, count, end) and 37 bytes for each entry, its number and its
    // 33-byte name: 12 + 5 * 37 = 197. The fifth entry is patch 199.
    EXPECT_EQ(r[0].payload.size(), 197u);
    EXPECT_EQ(r[0].payload.substr(0, 12), Words({195, 5, 200}));
    EXPECT_EQ(r[0].payload.substr(12 + 37 * 4, 4), Words({199}));
    EXPECT_EQ(ask(64, Words({200})), (std::vector<Msg>{Res(64, Words({200, 0, 200}))}));

    // 68: the name as stored; 66 under another number, then with the writer failing.
    std::string nameReq = Padded("My Rig", 33);
    r = ask(68, nameReq);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].payload.substr(0, 8), Words({1, 0}));
    EXPECT_EQ(r[0].payload.substr(8, 6), "My Rig");
    // After a store the target is the current patch, so later requests must name 6 and not 0.
    EXPECT_EQ(ask(66, Words({0, 6})), (std::vector<Msg>{Res(66, Words({1, 0, 6}))}));
    EXPECT_EQ(API_CurrentPatchGet(), 6u);
    EXPECT_TRUE(stored(6));
    char path[64];
    PatchStore_FilePath(7, path, sizeof path);
    // A directory with the temporary's name makes the writer fail, as in the test of the facade.
    std::filesystem::create_directories(rig.board.path(path) + ".tmp");
    ask(68, Padded("Edited", 33));
    // The first word is 1 here too; only status 3 tells the panel that the store failed.
    EXPECT_EQ(ask(66, Words({6, 7})), (std::vector<Msg>{Res(66, Words({1, 6, 7}), 3)}));
    EXPECT_EQ(API_CurrentPatchGet(), 6u);
    EXPECT_EQ(name(6).substr(0, 6), "Edited") << "the edits stay";
    EXPECT_FALSE(stored(7));
    std::filesystem::remove_all(rig.board.path(path) + ".tmp");

    // 67: a move over stored patches, one over a missing patch (the previous stays current).
    EXPECT_EQ(ask(67, Words({6, 5})), (std::vector<Msg>{Res(67, Words({1, 6, 5}))}));
    EXPECT_EQ(API_CurrentPatchGet(), 5u);
    // A failed move is told by status 2, again with 1 in the first word.
    EXPECT_EQ(ask(67, Words({5, 9})), (std::vector<Msg>{Res(67, Words({1, 5, 9}), 2)}));
    EXPECT_EQ(API_CurrentPatchGet(), 5u);

    // Numbers beyond the last patch: refused, nothing written, the current patch stays.
    for (uint32_t bad : {200u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        // For init the answer gives no sign of the refusal: status 0 and the number repeated.
        EXPECT_EQ(ask(28, Words({bad})), (std::vector<Msg>{Res(28, Words({1, bad}))}));
        EXPECT_EQ(ask(30, Words({bad})), (std::vector<Msg>{Res(30, Words({bad}) + std::string(64, '\0'))}));
        EXPECT_EQ(ask(66, Words({5, bad})), (std::vector<Msg>{Res(66, Words({1, 5, bad}), 3)}));
        EXPECT_EQ(ask(67, Words({5, bad})), (std::vector<Msg>{Res(67, Words({1, 5, bad}), 2)}));
        // Here the unusable number is the source. The status stays 0, unlike the case before,
        // where it is the destination.
        EXPECT_EQ(ask(67, Words({bad, 5})), (std::vector<Msg>{Res(67, Words({1, bad, 5}))}))
            << "the current patch is the destination";
        // The request is two words and a 404-byte text, exactly the 412 bytes the table demands.
        // The first word of the answer is 0, and the text is blank.
        EXPECT_EQ(ask(278, Words({bad, 0}) + Padded("x", 404)),
                  (std::vector<Msg>{Res(278, Words({0, bad}) + std::string(404, '\0'))}));
        EXPECT_EQ(API_CurrentPatchGet(), 5u);
    }

    // 278: write and read back on the current and another patch; an empty comment clears.
    struct Comment {
        // Mode 0 writes and mode 1 only reads, which is why the text "ignored" does not come back.
        uint32_t patch, mode;
        std::string text, read;
    } comments[] = {
        {5, 0, "on the current patch", "on the current patch"}, {5, 1, "ignored", "on the current patch"},
        {6, 0, "stored one", "stored one"},                       {6, 0, "", ""},
    };
    for (const Comment& c : comments) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ask(278, Words({c.patch, c.mode}) + Padded(c.text, 404)),
                  (std::vector<Msg>{Res(278, Words({1, c.patch}) + Padded(c.read, 404))}));
    }

    // 205, 206, 32; 190 (130 stores 120), 191.
    EXPECT_EQ(ask(205, ""), (std::vector<Msg>{Res(205, Words({1}))}));
    // The manual store empties the edited state, so 205 goes from 1 to 0 around it.
    EXPECT_EQ(ask(206, ""), (std::vector<Msg>{Res(206, "")}));
    EXPECT_EQ(ask(205, ""), (std::vector<Msg>{Res(205, Words({0}))}));
    EXPECT_EQ(ask(32, ""), (std::vector<Msg>{Res(32, "")}));
    // The rig volume is answered with notification 192 and not with a response. The limit is 120,
    // and the panel is told the value held, not the 130 it sent.
    EXPECT_EQ(ask(190, Words({130})), (std::vector<Msg>{{192, NTF, 0, Words({120})}}));
    EXPECT_EQ(ask(191, ""), (std::vector<Msg>{{192, NTF, 0, Words({120})}}));

    // 29 and 274 of the current patch.
    r = ask(29, Words({3}));
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].payload.size(), 396u);
    EXPECT_EQ(r[0].payload.substr(0, 4), Words({3}));
    for (uint32_t u = 0; u < 14; ++u) {
        // Four words for each unit from byte 4 on: category, on or off, mode in the current scene,
        // and type. Fourteen of them end at 228.
        EXPECT_EQ(r[0].payload.substr(4 + 16 * u, 16),
                  Words({DllSystem_GetUnitCategory(u), API_EffectOnOffGet(u), SceneState_GetMode(u, API_CurrentSceneGet()),
                         API_UnitType(u)})) << u;
        // A second row of one word for each unit: 1 for an effect that is missing, else 3.
        EXPECT_EQ(r[0].payload.substr(228 + 4 * u, 4), Words({PatchData_IsMissingUnit(u) ? 1u : 3u})) << u;
    }
    r = ask(274, "");
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].payload.size(), 320u);
    // The 120 is the volume left by command 190 above.
    EXPECT_EQ(r[0].payload.substr(0, 4), Words({120}));
    EXPECT_EQ(r[0].payload.substr(60, 4), Words({API_CurrentSceneGet()}));
    EXPECT_EQ(r[0].payload.substr(140, 33), name(5));
    DataStore_WaitIdle();
}

// Runs the scene and footswitch commands as one long table on a chain where only unit 4 holds an
// effect. Each answer must show the value in force afterwards, also when the request was refused.
TEST(IpcScene, ScenesFootswitchesAndStompMode)
{
    SKIP_WHERE_TTY_ORDER_UNSEEN();
    Link();
    EmptyChain_Setup();
    // Has to follow the empty chain, which would wipe the fixture out again.
    InstallFixture();
    g_CurPatchNo = 0;
    AllReplies();
    auto ask = [](uint32_t cmd, const std::string& payload) {
        Request(2, cmd, REQ, payload.data(), static_cast<uint32_t>(payload.size()));
        return AllReplies();
    };
    using V = std::vector<Msg>;
    auto ntf = [](uint32_t cmd, std::string payload) { return Msg{cmd, NTF, 0, std::move(payload)}; };
    // Taken before the table runs, so the first case compares with the scene the set-up left.
    const uint32_t scene = API_CurrentSceneGet();
    const std::string noScene(64, '\0');
    // The order counts, as cases read back what earlier ones stored. Assign words have one bit for
    // each unit: unit 3 gives 8, unit 5 gives 32, and the fixture unit 16. Scenes run from 0 to 3,
    // so 4 and 5 are the numbers that must change nothing.
    struct Case {
        const char* name;
        uint32_t cmd;
        std::string request;
        V replies;
    } cases[] = {
        {"current scene", 34, "", {Res(34, Words({scene}))}},
        {"scene level 130 stores 120", 241, Words({0, 130}), {ntf(243, Words({0, 120}))}},
        {"scene 4 answers 100", 242, Words({4, 0}), {ntf(243, Words({4, 100}))}},
        {"scene 4 is not set", 241, Words({4, 50}), {ntf(243, Words({4, 100}))}},
        {"242 needs 8 bytes", 242, Words({0}), {}},
        {"rename scene 1", 71, Words({1}) + Padded("Verse", 33),
         {Res(71, Words({1, 1}) + Padded("Verse" + std::string(23, ' '), 64))}},
        {"scene 4: empty name", 71, Words({4}) + Padded("X", 33), {Res(71, Words({1, 4}) + noScene)}},
        {"copy 1 to 2", 69, Words({1, 2}), {Res(69, Words({1, 1, 2}))}},
        {"mode of unit 14", 38, Words({14, 0}), {Res(38, Words({14, 0xFFFFFFFFu}))}},
        {"mode in scene 5", 38, Words({0, 5}), {Res(38, Words({0, 0xFFFFFFFFu}))}},
        {"set the mode", 37, Words({0, 1, 2}), {Res(37, Words({0, 1, 2}))}},
        {"mode 3 refused", 37, Words({0, 1, 3}), {Res(37, Words({0, 1, 2}))}},
        {"mode list", 39, Words({0}),
         {Res(39, Words({0, API_SceneUnitModeGet(0, 0), 2, API_SceneUnitModeGet(0, 2), API_SceneUnitModeGet(0, 3)}))}},
        {"index 3 ignored", 36, Words({3}), {}},
        {"slot mode", 40, Words({0, 2}), {Res(40, Words({0, 2}))}},
        {"slot mode 5 refused", 40, Words({0, 5}), {Res(40, Words({0, 2}))}},
        {"slot mode read", 41, Words({0}), {Res(41, Words({0, 2}))}},
        {"assign unit 3 to bank 1", 42, Words({1, 3}), {Res(42, Words({1, 3, 8}))}},
        {"again removes it", 42, Words({1, 3}), {Res(42, Words({1, 3, 0}))}},
        {"bank read", 43, Words({1}), {Res(43, Words({0}))}},
        {"assign, then remove", 42, Words({1, 5}), {Res(42, Words({1, 5, 32}))}},
        {"remove", 44, Words({1, 5}), {Res(44, Words({1, 5, 0}))}},
        {"press: no reply", 45, Words({1}), {}},
        {"stomp mode without a word", 250, "", {Res(250, Words({API_StompModeGet()}))}},
        {"stomp mode read", 251, "", {Res(251, Words({API_StompModeGet()}))}},
        {"the fixture unit to footswitch 2", 252, Words({2, kFixUnit}), {Res(252, Words({2, 1u << kFixUnit}))}},
        {"moved to footswitch 0: 0 first, then 2", 252, Words({0, kFixUnit}),
         {Res(252, Words({0, 1u << kFixUnit})), Res(252, Words({2, 0}))}},
        {"footswitch 2 read", 253, Words({2}), {Res(253, Words({2, 0}))}},
        {"unit 14 changes nothing", 252, Words({1, 14}), {Res(252, Words({1, 0}))}},
        {"a blank unit changes nothing", 252, Words({1, 3}), {Res(252, Words({1, 0}))}},
        {"clear", 254, Words({0, kFixUnit}), {Res(254, Words({0, 0}))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the complete list, so the cases with an empty one also prove that the command
        // stays silent.
        EXPECT_EQ(ask(c.cmd, c.request), c.replies);
    }
    char name[33];
    // Scene 2 was never renamed itself; it has the name because scene 1 was copied over it.
    API_SceneNameGet(API_CurrentPatchGet(), 2, name);
    EXPECT_EQ(std::string(name).substr(0, 5), "Verse");
    // 65: the names of the current patch's scenes.
    V r = ask(65, Words({API_CurrentPatchGet()}));
    ASSERT_EQ(r.size(), 1u);
    // Two words and four names of 33 bytes make 140. Scene 1 starts at 41 and scene 2 at 74, and
    // both must be "Verse" after the copy.
    ASSERT_EQ(r[0].payload.size(), 140u);
    EXPECT_EQ(r[0].payload.substr(4, 4), Words({4}));
    EXPECT_EQ(r[0].payload.substr(8 + 33, 5), "Verse");
    EXPECT_EQ(r[0].payload.substr(8 + 66, 5), "Verse");
    // 62, 63: the current scene and the indicator.
    r = ask(62, Words({1}));
    ASSERT_EQ(r.size(), 1u);
    // Only the first word is checked, because the indicator behind it depends on the slot mode set
    // in the table.
    EXPECT_EQ(r[0].payload.substr(0, 4), Words({API_CurrentSceneGet()}));
    r = ask(63, Words({1}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].cmd, 63u);
    DataStore_WaitIdle();
}

// The assign words for pedals and routing, where a refused or short request is answered with the
// value held. These cells have no minimum length, so the handlers themselves have to tell a
// missing word from a zero.
TEST(IpcPatch, PedalAndRoutingAssignWords)
{
    SKIP_WHERE_TTY_ORDER_UNSEEN();
    Link();
    EmptyChain_Setup();
    AllReplies();
    auto ask = [](uint32_t cmd, const std::string& payload) {
        Request(2, cmd, REQ, payload.data(), static_cast<uint32_t>(payload.size()));
        return AllReplies();
    };
    using V = std::vector<Msg>;
    // Read before the table runs, to prove that the edits to pedal 1 leave pedal 0 alone.
    const uint32_t heel0 = PatchData_GetPedalHeel(0), toe0 = PatchData_GetPedalToe(0);
    // In order: the pedal mode stays 3 after 5 is refused, and the heel of 150 is held at 100. A
    // 197 with two words changes nothing and answers for pedal 1, even though it names pedal 0.
    struct Case {
        const char* name;
        uint32_t cmd;
        std::string request;
        V replies;
    } cases[] = {
        {"pedal mode 3", 195, Words({3}), {Res(195, Words({3}))}},
        {"mode 5 refused", 195, Words({5}), {Res(195, Words({3}))}},
        {"read", 196, "", {Res(196, Words({3}))}},
        {"no word: read", 195, "", {Res(195, Words({3}))}},
        {"heel 150 stores 100", 197, Words({1, 150, 20}), {Res(197, Words({1, 100, 20}))}},
        {"short: pedal 1", 197, Words({0, 5}), {Res(197, Words({1, 100, 20}))}},
        {"pedal 0 untouched", 198, Words({0}), {Res(198, Words({0, heel0, toe0}))}},
        {"default pedal 1", 198, "", {Res(198, Words({1, 100, 20}))}},
        {"routing word 2", 199, Words({2}), {Res(199, Words({2}))}},
        {"routing word 7 refused", 199, Words({7}), {Res(199, Words({2}))}},
        {"routing read", 200, "", {Res(200, Words({2}))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.cmd, c.request), c.replies);
    }
    // The routing belongs to the whole process, so both modes are put back for the tests that
    // follow.
    Routing_SetMode(0);
    Routing_SetMode2(0);
}

// --- settings commands ------------------------------------------------------------------------

namespace {

// The replies to a request.
std::vector<Msg> Ask2(uint32_t cmd, const std::string& payload)
{
    // The same as the local helpers of the patch and scene tests, shared by the tests from here
    // on.
    Request(2, cmd, REQ, payload.data(), static_cast<uint32_t>(payload.size()));
    return AllReplies();
}

Msg NtfMsg(uint32_t cmd, std::string payload)
{
    return {cmd, NTF, 0, std::move(payload)};
}

// The record as it stands on the board, or an empty text when there is none. Callers wait for the
// store to go idle first.
std::string GlobalFile(LinkRig& rig)
{
    std::ifstream f(rig.board.path("/usr/local/R382/UserData/Global/global_pram.json"));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

// One pass for each of the 41 settings: set it, read it in memory, ask for it over the link, then
// send a short request. Afterwards come the settings that are kept in memory or have an effect
// beyond being stored.
TEST(IpcSettings, EveryTripletAnswersSetAndGetWithTheValueHeld)
{
    SKIP_WHERE_TTY_ORDER_UNSEEN();
    LinkRig& rig = Link();
    EmptyChain_Setup();
    NominalLevel_SetSleepHook([](unsigned) {});
    API_GlobalReload();
    AllReplies();
    using V = std::vector<Msg>;
    // Each row has the Set command, a value and the getter that must return it. The next number is
    // the Get, and the one after it the notification.
    struct Case {
        uint32_t set;
        uint32_t value;
        uint32_t (*read)(void);
    } cases[] = {
        {72, 3, Global_GetMasterEqLow},          {78, 4, Global_GetMasterEqLoMid},
        {81, 5, Global_GetMasterEqHiMid},        {84, 999, Global_GetMasterEqHigh},  // out of range: as given
        {87, 2, Global_GetRhythmPattern},        {90, 40, Global_GetRhythmLevel},
        {93, 1, Global_GetRhythmPreCountOnf},    {96, 2, Global_GetLooperTime},
        {99, 1, Global_GetLooperStop},           {102, 70, Global_GetLooperLevel},
        {105, 1, Global_GetLooperUndo},          {108, 1, Global_GetLooperPosition},
        {111, 0, Global_GetAutoSave},            {114, 9, Global_GetDisplayBrightness},
        {117, 8, Global_GetDisplayBrightnessBattery}, {120, 1, Global_GetEco},
        {123, 1, Global_GetAuxFlag},             {126, 1, Global_GetWifiOnf},
        {129, 17, Global_GetLastPatch},          {132, 90, PatchData_GetTempo},
        {135, 0, Global_GetExtPedal},            {138, 11, Global_GetPedalCalibMin},
        {141, 222, Global_GetPedalCalibMax},     {144, 6, Global_GetUsbRecGain},
        {147, 1, Global_GetUsbMode},             {150, 80, Global_GetVolume},
        {153, 1, Global_GetTunerOutput},         {156, 445, Global_GetTunerCalib},
        {159, 7, Global_GetTunerType},           {162, 1, Global_GetTunerFlat},
        {165, 3, Global_GetMidiBaseCh},          {168, 1, Global_GetMidiInThru},
        {171, 1, Global_GetMidiPcMode},          {174, 0, Global_GetMidiPcRx},
        {177, 0, Global_GetMidiPcTx},            {180, 1, Global_GetInstLineOutput},
        {183, 0, Global_GetInstLineSend},        {186, 0, Global_GetInstLineReturn},
        {244, 30, Global_GetLedBrightnessBattery}, {247, 31, Global_GetLedBrightness},
        {75, 0, Global_GetBluetoothOnf},
    };
    // The numbers are gathered in a set, so a row entered twice cannot hide a setting that was
    // left out: the count at the end must be 41 different ones.
    std::set<uint32_t> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        covered.insert(c.set);
        // Both Set and Get are answered by the notification two numbers up: 72 and 73 give 74.
        V want = {NtfMsg(c.set + 2, Words({c.value}))};
        // Switching Bluetooth off also reports that it is off, with notification 222 ahead of the
        // setting's own.
        if (c.set == 75)
            want.insert(want.begin(), NtfMsg(222, ""));
        EXPECT_EQ(Ask2(c.set, Words({c.value})), want);
        EXPECT_EQ(c.read(), c.value);
        EXPECT_EQ(Ask2(c.set + 1, ""), (V{NtfMsg(c.set + 2, Words({c.value}))})) << "Get: a notification";
        // Three bytes are one short of a word, so the dispatcher drops the request and the value
        // is unchanged.
        EXPECT_EQ(Ask2(c.set, std::string(3, '\1')), V{}) << "a short Set is ignored";
        EXPECT_EQ(c.read(), c.value);
    }
    EXPECT_EQ(covered.size(), 41u);

    // What the Sets applied besides storing.
    EXPECT_EQ(Engine_GetMasterEqSetting(0), 3u);
    // The value goes to the engine just as it came, although it is out of range.
    EXPECT_EQ(Engine_GetMasterEqSetting(3), 999u);

    // 147 is kept in memory: the file follows only at the next store of the record.
    DataStore_WaitIdle();
    EXPECT_NE(GlobalFile(rig).find("\"usbMode\""), std::string::npos);
    // Taken after the store has gone idle. A write still under way would look like one caused by
    // command 147.
    const std::string before = GlobalFile(rig);
    EXPECT_EQ(Ask2(147, Words({0})), (V{NtfMsg(149, Words({0}))}));
    DataStore_WaitIdle();
    EXPECT_EQ(GlobalFile(rig), before);
    // Any setting that is stored will do. Writing the record takes the changed USB mode along, so
    // the file now differs.
    Ask2(120, Words({0}));
    DataStore_WaitIdle();
    EXPECT_NE(GlobalFile(rig), before);

    // The unsaved words after a reload: monitor balance 50, USB power 0.
    API_GlobalReload();
    // 151 and 124 are the Get commands for the monitor balance and the USB power.
    EXPECT_EQ(Ask2(151, ""), (V{NtfMsg(152, Words({50}))}));
    EXPECT_EQ(Ask2(124, ""), (V{NtfMsg(125, Words({0}))}));
    NominalLevel_SetSleepHook(nullptr);
    DataStore_WaitIdle();
}

// The level commands answer in ways of their own: one with a display text, four with the value as
// it was received. The last part is about the order in which the auto-save switch is handled.
TEST(IpcSettings, LevelCommandsAndTheAutoSaveOrder)
{
    SKIP_WHERE_TTY_ORDER_UNSEEN();
    LinkRig& rig = Link();
    EmptyChain_Setup();
    NominalLevel_SetSleepHook([](unsigned) {});
    API_GlobalReload();
    // Fixes the patch number, so that the file looked for at the end is the one the auto-save
    // request writes.
    g_CurPatchNo = 3;
    AllReplies();
    using V = std::vector<Msg>;

    // 3: the level's display text.
    EXPECT_EQ(Ask2(3, Words({100})), (V{NtfMsg(228, Padded(Engine_MasterLevelRow(100)->text, 12))}));
    // 500 is beyond the table of level texts, so the text of row 127 is shown while the number is
    // kept as it was sent.
    EXPECT_EQ(Ask2(3, Words({500})), (V{NtfMsg(228, Padded(Engine_MasterLevelRow(127)->text, 12))}));
    EXPECT_EQ(Global_GetMasterLvl(), 500u) << "stored as given";

    // 11 to 14: RES with the value as received, the switch run with the stored words.
    struct Lvl {
        uint32_t cmd, value;
        const char* line;
    } lvls[] = {
        {11, 1, "[NominalLevel] Out = Line, Send = Inst, Return = Inst"},
        {12, 7, "[NominalLevel] Out = Line, Send = Line, Return = Inst"},  // not a valid value: answered as received
        {13, 1, "[NominalLevel] Out = Line, Send = Line, Return = Line"},
        {14, 0, "[NominalLevel] Out = Inst, Send = Inst, Return = Line"},
    };
    // The printed line shows all three levels, and the cases add up: 11 switches the output, 12
    // the send, 13 the return, and 14 output and send together, which leaves the return at line
    // level.
    for (const Lvl& l : lvls) {
        SCOPED_TRACE(l.cmd);
        StdoutFile out;
        EXPECT_EQ(Ask2(l.cmd, Words({l.value})), (V{Res(l.cmd, Words({l.value}))}));
        EXPECT_NE(out.Read().find(l.line), std::string::npos) << out.Read();
    }
    EXPECT_EQ(Global_GetInstLineSend(), 0u);
    EXPECT_EQ(Global_GetInstLineReturn(), 1u);

    // 111 runs the auto-save request with the new value before storing it:
    // switching auto-save off stores the edited patch first.
    char path[64];
    PatchStore_FilePath(3, path, sizeof path);
    // Removed so that its return shows that the request stored the patch.
    unlink(rig.board.path(path).c_str());
    Global_SetAutoSave(1);
    // Written straight into the edit buffer, which makes the patch differ from its stored form
    // without any command.
    std::snprintf(g_CurPatch.name, sizeof g_CurPatch.name, "%s", "Edited here");
    ASSERT_EQ(API_PatchEditedQuery(), 1u);
    // Were the new value stored first, the auto-save request would find auto-save off, and the
    // edit would stay unsaved.
    EXPECT_EQ(Ask2(111, Words({0})), (V{NtfMsg(113, Words({0}))}));
    DataStore_WaitIdle();
    EXPECT_EQ(access(rig.board.path(path).c_str(), F_OK), 0) << "stored by the auto-save request";
    Global_SetAutoSave(0);
    NominalLevel_SetSleepHook(nullptr);
    DataStore_WaitIdle();
}

// --- tool commands --------------------------------------------------------------------------

namespace {
// The time the tap tempo sees. The test sets it and the link's thread reads it, hence the atomic;
// at this scope a lambda without captures can reach it.
std::atomic<uint32_t> s_TapNow{0};
}

// Three tools with a state of their own: the tap series, the bypass and the expression pedal. Each
// is driven by values that the test controls, so the expected numbers are exact.
TEST(IpcTool, TapTempoAllBypassAndThePedalValue)
{
    SKIP_WHERE_TTY_ORDER_UNSEEN();
    Link();
    EmptyChain_Setup();
    NominalLevel_SetSleepHook([](unsigned) {});
    AllReplies();
    using V = std::vector<Msg>;

    // Taps 500 ms apart: 120 BPM; 234 cancels the series, the next tap starts one.
    PatchData_SetTempo(100);
    // Ends a series that an earlier test may have begun, so the first tap here counts as a first
    // one.
    TapTempo_Reset();
    TapTempo_SetClock([] { return s_TapNow.load(); });
    // 60000 / 500 gives 120 and 60000 / 400 gives 150. The tap at 11400 comes only 400 ms after
    // the last one and would set a tempo, had 234 not ended the series.
    struct Tap {
        uint32_t cmd, at;
        V replies;
    } taps[] = {
        {201, 10000, {}},
        {201, 10500, {NtfMsg(134, Words({120}))}},
        {201, 11000, {}},  // 120 again: the tempo did not change
        {234, 11000, {}},
        {201, 11400, {}},  // a new series
        {201, 11800, {NtfMsg(134, Words({150}))}},
    };
    for (const Tap& t : taps) {
        SCOPED_TRACE(t.at);
        // Set before the request is sent, as the handler reads the clock while it works on the
        // tap.
        s_TapNow = t.at;
        EXPECT_EQ(Ask2(t.cmd, ""), t.replies);
    }
    EXPECT_EQ(PatchData_GetTempo(), 150u);
    // The real clock returns before the test ends, so later tests do not see a time that stands
    // still.
    TapTempo_SetClock(nullptr);

    // 202: one notification per change, none for the state in force; short: ignored.
    Mute_Set(0);
    AllReplies();
    // Any value but 0 switches the bypass on: 7 while it is on changes nothing and is not
    // reported. The two-byte request is dropped, although its zeros could be taken for "off".
    struct Bypass {
        std::string request;
        V replies;
        uint32_t on;
    } bypass[] = {
        {Words({1}), {NtfMsg(203, Words({1}))}, 1}, {Words({7}), {}, 1},
        {std::string(2, '\0'), {}, 1},              {Words({0}), {NtfMsg(203, Words({0}))}, 0},
        {Words({0}), {}, 0},
    };
    for (const Bypass& b : bypass) {
        EXPECT_EQ(Ask2(202, b.request), b.replies);
        EXPECT_EQ(Mute_IsOn(), b.on);
    }

    // 194 in pedal assign mode 3: level A between heel 10 and toe 90; 300 passes 127.
    Routing_SetTunerBypass(0);
    // The pedal has to be enabled before its values have an effect, and mode 3 with heel 10 and
    // toe 90 then sets the range that the table below uses.
    ExpPedal_Enable();
    Ask2(195, Words({3}));
    Ask2(197, Words({1, 10, 90}));
    // The level is heel + (toe - heel) * value / 127: 64 gives 10 + 80 * 64 / 127, about 50. 300
    // is held at 127 and gives 90. The short request leaves the 50 of the case before.
    struct Pedal {
        std::string request;
        uint32_t level;
    } pedal[] = {
        {Words({0, 0}), 10}, {Words({0, 300}), 90}, {Words({1, 64}), 50}, {Words({0}), 50},  // short: ignored
    };
    for (const Pedal& p : pedal) {
        // The pedal is never answered, so the result has to be read from the engine's gain.
        EXPECT_EQ(Ask2(194, p.request), V{});
        EXPECT_EQ(EngineGains_GetLevelA(), p.level);
    }
    // The gain is shared by the whole process; it goes back to 100 and is applied, so that the
    // pedal's last position does not linger.
    EngineGains_SetLevelA(100);
    EngineGains_ApplyLevelA();
    Routing_SetMode(0);
    NominalLevel_SetSleepHook(nullptr);
    DataStore_WaitIdle();
}
