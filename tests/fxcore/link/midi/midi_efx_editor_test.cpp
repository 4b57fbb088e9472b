// The editor's commands on the MIDI side while "Main" lays the registry
// again or changes a unit's parameters: they read as the writers lock.
#include "common/formats/device_ids.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/settings/unique_data.h"
#include "fxcore/link/midi/midi_efx.h"
#include "fxcore/link/midi/midi_efx_editor.h"
#include "fxcore/link/midi/midi_port.h"
#include "fxcore/link/midi/sysex_cmd.h"
#include "support/board_fixture.h"
#include "support/empty_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

const DllCatalogEntry kEffects[3] = {{0x05000010, 5, "AlphaFx.kdl3", "Alpha", nullptr, 10.0f, 0, 0},
                                     {0x05000020, 5, "BetaFx.kdl3", "Beta", nullptr, 10.0f, 0, 0},
                                     {0x06000010, 6, "GammaFx.kdl3", "Gamma", nullptr, 10.0f, 0, 0}};

// The registry with the first n effects, laid as "Main" does: under the edit
// lock with the registry mutex inside it.
void Lay(uint32_t n)
{
    FxEditLock_Lock("EfxListReload");
    EfxList_Lock();
    DllSystem_BeginStatic();
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_GE(DllSystem_AddEntry(&kEffects[i]), 0);
    DllSystem_BuildCategoryLists();
    EfxList_Unlock();
    FxEditLock_Unlock();
}

std::vector<std::vector<uint8_t>> s_Out;

int Capture(const uint8_t* data, uint32_t length)
{
    s_Out.emplace_back(data, data + length);
    return 0;
}

const FxPrmDesc kTable[4] = {
    {1, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, nullptr, nullptr, nullptr, 0, 0},
    {9, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {9, 0, 0, 0, nullptr, nullptr, nullptr, kPrmFlagLast, 0},
};

void Getter(FxPackage* pkg)
{
    pkg->count = 4;
    pkg->table = kTable;
}

// Unit 3 with one parameter or two, as a type change leaves it.
void SetParams(uint32_t n)
{
    FxEditLock_Lock("TypeChange");
    EfxList_Lock();
    EXPECT_EQ(DllSystem_ApplyUnitInfo(3, n == 1 ? R"({"category":5,"parameters":[{"id":0,"label":"A","max":9}]})"
                                                : R"({"category":5,"parameters":[{"id":0,"label":"A","max":9},
                                                     {"id":1,"label":"B","max":9}]})"),
              0);
    EfxList_Unlock();
    FxEditLock_Unlock();
}

}  // namespace

TEST(MidiEfxEditorList, UnitListHoldsTheParametersOfOneStateWhileMainChangesThem)
{
    TestBoard board;
    ASSERT_EQ(UniqueData_Load(), 0);
    SysEx_Init();
    MidiPort_SetupB();
    g_MidiPortB.send = Capture;
    DllSystem_SetUnitGetter(3, Getter);
    DllSystem_RunUnitGetter(3);
    SetParams(1);
    std::atomic<bool> stop{false};
    std::thread mainThread([&] {
        for (uint32_t n = 2; !stop; n = 3 - n) {
            SetParams(n);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    // 64 02 over unit 3 alone, brief: a 14-byte record per entry (on/off, type, each parameter).
    const std::vector<uint8_t> frame = {0xF0, MidiManufacturerId, 0x00, static_cast<uint8_t>(MidiPort_DeviceWord() & 0xFF),
                                        0x64, 0x02, 3, 3, 1, 0xF7};
    testing::internal::CaptureStdout();  // each frame is logged
    for (int n = 0; n < 40; ++n) {
        s_Out.clear();
        MidiPort_Parse(&g_MidiPortB, frame.data(), static_cast<uint32_t>(frame.size()));
        ASSERT_EQ(s_Out.size(), 1u);
        const std::size_t size = s_Out[0].size();
        EXPECT_TRUE(size == 6 + 14 * 3 + 1 || size == 6 + 14 * 4 + 1) << size;
    }
    testing::internal::GetCapturedStdout();
    stop = true;
    mainThread.join();
}

TEST(MidiEfxScan, EachScanEndsWithinTheRegistryWhileMainLaysItAgain)
{
    TestBoard board;
    ASSERT_EQ(UniqueData_Load(), 0);
    EmptyChain_Setup();
    Lay(3);
    std::atomic<bool> stop{false};
    std::thread mainThread([&] {
        for (uint32_t n = 1; !stop; n = n == 1 ? 3 : 1) {
            Lay(n);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    testing::internal::CaptureStdout();  // the modules are not on the board: each install says so
    for (int scan = 0; scan < 20; ++scan) {
        SCOPED_TRACE(scan);
        MidiEfx_ScanBegin();
        EffectPrmInfo info;
        int records = 0;
        while (records <= 3 && MidiEfx_ScanNext(&info) == 0)
            ++records;
        EXPECT_LE(records, 3);
        EXPECT_EQ(MidiEfx_ScanActive(), 0u) << "the scan ended";
    }
    testing::internal::GetCapturedStdout();
    stop = true;
    mainThread.join();
}
