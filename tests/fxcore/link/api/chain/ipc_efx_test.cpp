// Registry and library commands over the link as the panel sees them: the
// effect picture block, the type lists, and the apply requests with their
// results.
#include "common/app_event.h"
#include "common/formats/device_ids.h"
#include "common/formats/effect_picture_block.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/registry/efx_list_change.h"
#include "fxcore/chain/registry/efx_usage.h"
#include "fxcore/core/base/event_loop.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/link/api/chain/ipc_efx.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/link_rig.h"
#include "fxcore/link/midi/midi_port.h"
#include "fxcore/link/midi/sysex_cmd.h"
#include "platform/shm_window/phys_map.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

LinkRig& Link()
{
    return ApiRig();
}

void Send(uint32_t cmd, const std::string& payload)
{
    ASSERT_EQ(PanelLink_Send(&Link().panel, 2, cmd, REQ, 0, payload.data(), static_cast<uint32_t>(payload.size())), 0);
}

// The next message of that cmd and kind on channel 2 (others are skipped).
bool Next(uint32_t cmd, uint32_t kind, PanelMsg* out)
{
    // Skipped messages are consumed, so a test must ask for replies in the order they arrive. The
    // time limit applies to each receive, not to the whole search.
    while (PanelLink_Receive(&Link().panel, 2, out, kRigHangMs) == 1)
        if (out->cmd == cmd && out->kind == kind)
            return true;
    return false;
}

// Nothing answered the requests so far.
bool Quiet()
{
    return RigSync().empty();
}

// Takes a word index: W(m, 2) reads the four bytes at offset 8.
uint32_t W(const PanelMsg& m, uint32_t i)
{
    return IpcMessage_ReadU32(m.payload + 4 * i);
}

std::string Slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The temporary stream is closed at the end of the statement, so the data is in the file before
// the next request is sent.
void Spit(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

// A registry of our own: category 5 (three effects), 23 (two models), 20 (one DAZ model).
struct Type {
    uint32_t id, category;
    const char* file;
    const char* name;
    float load;
    uint8_t a, b;
};
// The loads are chosen to fall on both sides of the budget and to test rounding, and the
// attributes to pass or fail the query masks. Changing a row changes the expected totals,
// positions, percentages and budget bytes in the list test.
const Type kTypes[] = {
    {0x05000010, 5, "SimpleBoost.kdl3", "Boost", 100.0f, 0, 0},
    {0x05000020, 5, "SimpleTremolo.kdl3", "Tremolo", 300.0f, 2, 1},
    {0x05000030, 5, "Huge.kdl3", "Huge", 0.0f, 1, 0},
    {0x17000010, 23, "demo_crunch.knam", "Crunch", 700.0f, 1, 2},
    {0x17000020, 23, "demo_drive.knam", "Drive", 1800.0f, 4, 2},
    {0x14000010, 20, "demo_head.kdna", "Head", 50.0f, 2, 0},
};

// The test changes the patch and the registry while the link runs, as "Main"
// does: under the edit lock and the registry mutex.
template <typename Fn>
void AsMain(Fn change)
{
    // Same order as for any change by "Main": edit lock, then registry mutex. Taking them the
    // other way round could deadlock with a thread that follows this order.
    FxEditLock_Lock("EfxListReload");
    EfxList_Lock();
    change();
    EfxList_Unlock();
    FxEditLock_Unlock();
}

void LayRegistry()
{
    AsMain([] {
        DllSystem_BeginStatic();
        for (const Type& t : kTypes) {
            const DllCatalogEntry e = {t.id, t.category, t.file, t.name, nullptr, t.load, t.a, t.b};
            ASSERT_GE(DllSystem_AddEntry(&e), 0);
        }
        // The category lists are built from the entries, so this must come after the last one is
        // added.
        DllSystem_BuildCategoryLists();
        // Units emptied here add no load, so the budget bytes depend only on what a test sets
        // afterwards.
        for (uint32_t u = 0; u < kUnitCount; ++u)
            g_CurPatch.unit[0][u].word[1] = 0;
    });
}

void SetUnit(uint32_t unit, uint32_t type)
{
    AsMain([=] { g_CurPatch.unit[0][unit].word[1] = type; });
}

// Builds 21 bytes: the count, eight category bytes padded with zeros, then mask, start and unit as
// words at 9, 13 and 17. The count is given apart from the list so that a test can claim nine
// categories, or none, whatever the bytes say.
std::string Query(uint8_t n, std::vector<uint8_t> cats, uint32_t mask, uint32_t start, uint32_t unit)
{
    cats.resize(8, 0);
    std::string q(1, static_cast<char>(n));
    q.append(cats.begin(), cats.end());
    q += Words({mask, start, unit});
    return q;
}

}  // namespace

// First in the file: the picture block is mapped at the first request that can.
TEST(IpcEfx, EffectPictureBlock)
{
    Link();
    LayRegistry();
    const TestBoard& board = Link().board;
    const std::string efx = board.path("/usr/local/R382/efx_data/");
    ASSERT_TRUE(fs::exists(efx + "SimpleBoost.lz4")) << "the board lays the pictures";
    // Unit 0 takes its picture from efx_data and unit 1 from daz_data. Unit 2 has a type whose
    // picture file this test writes itself, to control its size.
    SetUnit(0, 0x05000010);
    SetUnit(1, 0x14000010);
    SetUnit(2, 0x05000030);
    SetUnit(3, 0x05000077);  // not in the registry

    // Without dev/mem: failure, and the next request maps it.
    const std::string mem = board.path("/dev/mem");
    fs::rename(mem, mem + ".away");
    PanelMsg m;
    Send(255, Words({0}));
    ASSERT_TRUE(Next(255, RES, &m));
    // The failure is reported in the message status, while the payload still names the unit asked
    // for.
    EXPECT_EQ(m.status, 2u);
    EXPECT_EQ(W(m, 0), 0u);
    fs::rename(mem + ".away", mem);

    // Maps the same physical range as the code under test, so the checks read what was really
    // written there. It has to wait until dev/mem is back.
    EffectPictureBlock* block = static_cast<EffectPictureBlock*>(PhysMap_Map(kEffectPicturePhys, sizeof(EffectPictureBlock)));
    ASSERT_NE(block, nullptr);
    auto Ask = [&](uint32_t unit) {
        Send(255, Words({unit}));
        PanelMsg r;
        EXPECT_TRUE(Next(255, RES, &r));
        EXPECT_EQ(r.length, 4u);
        EXPECT_EQ(W(r, 0), unit);
        return r.status;
    };
    // The size is compared before the bytes, so a picture that was cut short or has a wrong length
    // does not pass.
    auto Holds = [&](const std::string& file) {
        const std::string want = Slurp(file);
        return std::memcmp(block->magic, "GMGB", 4) == 0 && block->size == want.size() &&
               std::memcmp(block->data, want.data(), want.size()) == 0;
    };

    EXPECT_EQ(Ask(0), 0u);
    EXPECT_TRUE(Holds(efx + "SimpleBoost.lz4"));
    // The 16 spare bytes let a picture that unpacks to too much return a larger count, so the
    // exact comparison below catches it.
    std::vector<uint8_t> pixels(kEffectPicturePixels + 16);
    // The word at 16 is the packed length and the LZ4 data starts at 24, after the header.
    const uint32_t packed = IpcMessage_ReadU32(block->data + 16);
    EXPECT_EQ(block->data[0], 0x19);
    EXPECT_EQ(block->data[1], 0x14);
    EXPECT_EQ(IpcMessage_ReadU32(block->data + 12) & 0xF, 2u);
    EXPECT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(block->data + 24), reinterpret_cast<char*>(pixels.data()),
                                  static_cast<int>(packed), static_cast<int>(pixels.size())),
              static_cast<int>(kEffectPicturePixels));

    EXPECT_EQ(Ask(1), 0u);
    EXPECT_TRUE(Holds(board.path("/usr/local/R382/daz_data/demo_head.lz4")));

    // 65536 bytes is the largest picture taken and an empty file is refused. The order matters:
    // 65537 comes right after a good picture, so its cleared magic proves that the old block was
    // invalidated. The last case shows that a valid picture is accepted again after failures.
    struct Case {
        std::size_t size;
        uint32_t status;
    } sizes[] = {{65536, 0}, {65537, 2}, {0, 2}, {1, 0}};
    for (const Case& c : sizes) {
        SCOPED_TRACE(c.size);
        Spit(efx + "Huge.lz4", std::string(c.size, 'h'));
        EXPECT_EQ(Ask(2), c.status);
        if (c.status == 0)
            EXPECT_TRUE(Holds(efx + "Huge.lz4"));
        else
            EXPECT_EQ(std::memcmp(block->magic, "\0\0\0\0", 4), 0) << "no stale valid block";
    }
    fs::remove(efx + "Huge.lz4");
    EXPECT_EQ(Ask(2), 2u) << "no picture file";
    EXPECT_EQ(Ask(3), 2u) << "unknown type";
    EXPECT_EQ(Ask(14), 2u) << "no such unit";
    // Too short to name a unit, so there is no reply at all, unlike a bad unit, which is answered
    // with status 2.
    Send(255, "ab");
    EXPECT_TRUE(Quiet()) << "short request";
    PhysMap_Unmap(block, sizeof(EffectPictureBlock));
}

TEST(IpcEfx, TypeCountsAndLists)
{
    Link();
    LayRegistry();
    SetUnit(2, 0x05000020);  // Tremolo, load 300

    // Position is the index of the unit's own type in the whole filtered list, whatever the start:
    // with categories 23 and 5, Crunch, Drive and Boost come before Tremolo, giving 3. It is -1 if
    // the type is not listed. With mask 5, attributes 0 and 1 pass but 2 does not, so category 5
    // gives two types, and eight times over 16, of which a page holds ten.
    struct Case {
        const char* name;
        std::string query;
        uint32_t total, mask;
        int32_t position;
        std::vector<uint32_t> ids;     // the page of command 24
        std::vector<uint8_t> budget;   // byte 36 per entry
    } cases[] = {
        {"no categories", Query(0, {5, 23}, 0xFF, 0, 2), 0, 0, -1, {}, {}},
        {"nine read as eight", Query(9, {5, 5, 5, 5, 5, 5, 5, 5}, 5, 0, 14), 16, 1u << 5, -1,
         {0x05000010, 0x05000030, 0x05000010, 0x05000030, 0x05000010, 0x05000030, 0x05000010, 0x05000030,
          0x05000010, 0x05000030},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"category 32 skipped", Query(2, {32, 5}, 0xFF, 0, 14), 3, 1u << 5, -1, {0x05000010, 0x05000020, 0x05000030},
         {0, 0, 0}},
        {"attribute A 0 passes mask 0", Query(1, {5}, 0, 0, 14), 1, 1u << 5, -1, {0x05000010}, {0}},
        {"start at the total", Query(2, {23, 5}, 0xFF, 5, 2), 5, (1u << 5) | (1u << 23), 3, {}, {}},
        {"budget with the other units' load", Query(2, {23, 5}, 0xFF, 0, 3), 5, (1u << 5) | (1u << 23), -1,
         {0x17000010, 0x17000020, 0x05000010, 0x05000020, 0x05000030}, {1, 1, 0, 0, 0}},
        {"the unit's own load not counted", Query(2, {23, 5}, 0xFF, 1, 2), 5, (1u << 5) | (1u << 23), 3,
         {0x17000020, 0x05000010, 0x05000020, 0x05000030}, {1, 0, 0, 0}},
        {"empty category", Query(1, {7}, 0xFF, 0, 2), 0, 0, -1, {}, {}},
    };
    // The budget byte is 1 when the entry's load plus that of the other units is too much. Asked
    // for unit 3, the 300 in unit 2 counts: Crunch makes 1000 and gets 1, Tremolo makes 600 and
    // gets 0. Asked for unit 2 itself, that 300 is left out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelMsg m;
        Send(23, c.query);
        ASSERT_TRUE(Next(23, RES, &m));
        ASSERT_EQ(m.length, 12u);
        EXPECT_EQ(W(m, 0), 0u);
        EXPECT_EQ(W(m, 1), c.total);
        EXPECT_EQ(static_cast<int32_t>(W(m, 2)), c.position);
        // The same query goes to both commands, so the total must agree between the count and the
        // list.
        Send(24, c.query);
        ASSERT_TRUE(Next(24, RES, &m));
        // A head of five words, then 41 bytes per entry. A page without entries is still answered
        // with its head.
        ASSERT_EQ(m.length, 20u + 41u * c.ids.size());
        EXPECT_EQ(W(m, 1), IpcMessage_ReadU32(reinterpret_cast<const uint8_t*>(c.query.data()) + 13));
        EXPECT_EQ(W(m, 2), c.ids.size());
        EXPECT_EQ(W(m, 3), c.total);
        EXPECT_EQ(W(m, 4), c.mask);
        for (std::size_t k = 0; k < c.ids.size(); ++k) {
            const uint8_t* e = m.payload + 20 + 41 * k;
            EXPECT_EQ(IpcMessage_ReadU32(e), c.ids[k]) << k;
            EXPECT_EQ(e[36], c.budget[k]) << k;
        }
    }

    // One entry in full, and the load percentages.
    PanelMsg m;
    Send(24, Query(2, {23, 5}, 0xFF, 0, 14));
    ASSERT_TRUE(Next(24, RES, &m));
    const uint8_t* e = m.payload + 20 + 41 * 3;  // Tremolo
    EXPECT_STREQ(reinterpret_cast<const char*>(e + 4), "Tremolo");
    EXPECT_EQ(e[37], 5);
    EXPECT_EQ(e[38], 2);
    EXPECT_EQ(e[40], 1);
    // Percent of 705, rounded: 300 gives 42.55 and so 43, 100 gives 14.18 and so 14, and 1800
    // gives 255.3, which just fits the byte.
    const uint8_t percent[5] = {99, 255, 14, 43, 0};  // 700, 1800, 100, 300, 0
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(m.payload[20 + 41 * k + 39], percent[k]) << k;
    // One byte less than the 21 of a full query.
    Send(23, Query(1, {5}, 0xFF, 0, 2).substr(0, 20));
    EXPECT_TRUE(Quiet()) << "short query";
}

TEST(IpcEfx, ApplyRequestsPostTheirEventsAndResultsCarrySixteenBytes)
{
    Link();
    LayRegistry();
    AppEvent e;
    // Empties the queue, so the first event received below belongs to the first request.
    while (EventQueue_Poll(&e) == 0) {
    }
    // The request is handled while the test runs on, so this waits for the event and does not just
    // poll. On a timeout it returns an empty event, which the comparison then rejects.
    auto Posted = [] {
        AppEvent got;
        if (EventQueue_ReceiveT(kRigHangMs, &got) == 0)
            return got;
        return AppEvent_Empty();
    };
    // For 261, 263 and 265 the first word becomes the flag, and a missing or incomplete word
    // counts as 1. For 269 the payload is ignored: 9 is sent and 0 expected.
    struct Case {
        uint32_t cmd;
        std::string payload;
        uint32_t id, flags;
    } cases[] = {
        {261, "", 4, 1},         {261, Words({0}), 4, 0}, {261, "ab", 4, 1}, {263, Words({3}), 5, 3},
        {263, "", 5, 1},         {265, Words({2}), 6, 2}, {265, "", 6, 1},   {269, Words({9}), 7, 0},
        {271, "", 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cmd) + " len " + std::to_string(c.payload.size()));
        Send(c.cmd, c.payload);
        const AppEvent got = Posted();
        const AppEvent want = AppEvent_Make(2, 2, c.id, c.flags, 0);
        EXPECT_TRUE(AppEvent_Equals(&got, &want)) << got.id << " " << got.flag;
    }

    // Change blocks: malformed at once, a second one while the first waits busy.
    AsMain([] { PatchData_SetMissingUnit(0x24); });
    PanelMsg m;
    // The count word claims 477 bytes but 476 follow. The refusal comes back as a notification
    // with result 2, no index (-1) and the missing unit set above.
    Send(275, Words({477}) + std::string(476, 'x'));
    ASSERT_TRUE(Next(276, NTF, &m));
    ASSERT_EQ(m.length, 16u);
    EXPECT_EQ(W(m, 0), 2u);
    EXPECT_EQ(static_cast<int32_t>(W(m, 1)), -1);
    EXPECT_EQ(W(m, 3), 0x24u);
    // No count word at all, a count of 10 with five bytes behind it, and a count of zero.
    for (const std::string& bad : {std::string(), Words({10}) + "short", Words({0})}) {
        Send(275, bad);
        ASSERT_TRUE(Next(276, NTF, &m));
        EXPECT_EQ(W(m, 0), 2u);
    }
    const std::string block = Words({12}) + std::string(12, 'b');
    Send(275, block);
    const AppEvent got = Posted();
    const AppEvent change = AppEvent_Make(2, 2, 8, 0, 0);
    EXPECT_TRUE(AppEvent_Equals(&got, &change));
    // The first block has been announced but not taken yet, so this one is refused with 6.
    Send(275, block);
    ASSERT_TRUE(Next(276, NTF, &m));
    EXPECT_EQ(W(m, 0), 6u);
    EXPECT_EQ(static_cast<int32_t>(W(m, 1)), -1);
    uint8_t taken[kEfxListBufferSize];
    // The test acts as "Main" here: it takes the waiting block and then releases it, so no change
    // is pending when the hooks are tried.
    EXPECT_EQ(EfxListChange_Take(taken), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(taken), 12), std::string(12, 'b'));
    EfxListChange_Release();

    // "Main"'s results as the panel receives them.
    EventLoopHooks hooks = {};
    // These four words are what the panel should receive as its 16 bytes; words 1 and 3 are
    // checked below.
    hooks.ir_reload = [](uint32_t, EvListApplyResult* r) {
        *r = {0, 3, 6, 0x24};
        return 0;
    };
    hooks.nam_reload = hooks.ir_reload;
    hooks.daz_reload = hooks.ir_reload;
    // A return of 1 means rebuilt, and the panel is expected to see it as result 0, so the value
    // is translated on its way. The change hook below differs: its 3 and its index 2 arrive
    // unaltered.
    hooks.efx_list_reload = [] { return 1; };
    hooks.efx_list_change = [](int32_t* index) {
        *index = 2;
        return 3;
    };
    hooks.registry_state = [](uint32_t* count, uint32_t* missing) {
        *count = DllSystem_Count();
        *missing = PatchData_GetMissingUnit();
    };
    // Sends through the real link, so the checks cover the notification as the panel gets it and
    // not just the call.
    hooks.notify = [](uint16_t cmd, const void* p, uint32_t n) { API_Ipc_SendNtf(cmd, p, n); };
    EventHooks_Set(&hooks);
    testing::internal::CaptureStdout();
    for (uint32_t id : {4u, 5u, 6u}) {
        const AppEvent ev = AppEvent_Make(2, 2, id, 1, 0);
        EventLoop_DispatchOne(&ev);
        // Events 4, 5 and 6 are answered by notifications 262, 264 and 266.
        ASSERT_TRUE(Next(262 + 2 * (id - 4), NTF, &m));
        ASSERT_EQ(m.length, 16u);
        EXPECT_EQ(W(m, 1), 3u);
        EXPECT_EQ(W(m, 3), 0x24u);
    }
    const AppEvent apply = AppEvent_Make(2, 2, 7, 0, 0);
    EventLoop_DispatchOne(&apply);
    ASSERT_TRUE(Next(270, NTF, &m));
    ASSERT_EQ(m.length, 16u);
    EXPECT_EQ(W(m, 0), 0u) << "rebuilt";
    EXPECT_EQ(static_cast<int32_t>(W(m, 1)), -1);
    EXPECT_EQ(W(m, 2), DllSystem_Count());
    EXPECT_EQ(W(m, 3), 0x24u);
    const AppEvent changeEv = AppEvent_Make(2, 2, 8, 0, 0);
    EventLoop_DispatchOne(&changeEv);
    ASSERT_TRUE(Next(276, NTF, &m));
    ASSERT_EQ(m.length, 16u);
    EXPECT_EQ(W(m, 0), 3u);
    EXPECT_EQ(W(m, 1), 2u);
    testing::internal::GetCapturedStdout();
    // The hooks belong to this test, so they are removed before it ends and later tests do not run
    // them.
    EventHooks_Set(nullptr);
    AsMain([] { PatchData_SetMissingUnit(0); });
}

TEST(IpcEfx, UsageReportInPages)
{
    Link();
    uint32_t size = 0;
    ASSERT_EQ(EfxUsage_Build(&size), 0);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> whole(size);
    // The whole report, read in one call, is the reference that the pages collected over the link
    // must add up to.
    ASSERT_EQ(EfxUsage_Read(0, size, whole.data()), size);

    PanelMsg m;
    Send(273, Words({0, 1000}));
    ASSERT_TRUE(Next(273, RES, &m));
    EXPECT_EQ(W(m, 0), 0u);
    // However much is asked for, one reply carries at most 448 bytes.
    EXPECT_EQ(W(m, 1), std::min<uint32_t>(size, 448));
    std::string paged;
    // The offset moves on by the count received, not by the 100 asked for, since the last page may
    // be shorter. A page with count 0 marks the end.
    for (uint32_t offset = 0;;) {
        Send(273, Words({offset, 100}));
        ASSERT_TRUE(Next(273, RES, &m));
        ASSERT_EQ(m.length, 8 + W(m, 1));
        EXPECT_EQ(W(m, 0), offset);
        if (W(m, 1) == 0)
            break;
        paged.append(reinterpret_cast<const char*>(m.payload + 8), W(m, 1));
        offset += W(m, 1);
    }
    EXPECT_EQ(paged, std::string(whole.begin(), whole.end()));
    // The length word is missing. Unlike the short requests above, this one is answered, with
    // offset and count both 0.
    Send(273, Words({0}));
    ASSERT_TRUE(Next(273, RES, &m));
    EXPECT_EQ(m.length, 8u);
    EXPECT_EQ(W(m, 0) | W(m, 1), 0u);
}

// fxcore's own editor port: a parameter change (editor sub-command 0x20 on
// unit 0, parameter 2) reaches the panel as RES 19, as its command 18 would.
TEST(IpcEfx, EditorParameterChangeReportsToThePanel)
{
    Link();
    RigSync();
    Send(18, Words({0, 0, 5}));
    PanelMsg panel;
    // The panel's own reply has to be taken before the editor frame is sent; otherwise the second
    // wait for 19 could pick up this one.
    ASSERT_TRUE(Next(19, RES, &panel));
    SysEx_Init();
    MidiPort_SetupB();
    // The editor's parameter 2 is the panel's parameter 0, which is why the request above names 0
    // and both replies must match byte for byte. Both set the value 5.
    const uint8_t frame[] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x64, 0x20, 0x00, 0x00, 0x02, 5, 0, 0, 0, 0, 0xF7};
    testing::internal::CaptureStdout();
    MidiPort_Parse(&g_MidiPortB, frame, sizeof frame);
    testing::internal::GetCapturedStdout();
    PanelMsg editor;
    ASSERT_TRUE(Next(19, RES, &editor));
    EXPECT_EQ(editor.length, panel.length);
    EXPECT_EQ(std::memcmp(editor.payload, panel.payload, panel.length), 0);
    EXPECT_EQ(W(editor, 0), 0u);
    EXPECT_EQ(W(editor, 1), 0u);
}
