// The editor's parameter-info scan on the MIDI side while "Main" lays the
// registry again: the scan reads the registry as its writers lock it.
#include "fxcore/chain/dll_system.h"
#include "fxcore/chain/efx_list.h"
#include "fxcore/chain/fx_edit_lock.h"
#include "fxcore/chain/unique_data.h"
#include "fxcore/link/midi_efx.h"
#include "fxcore/link/midi_efx_editor.h"
#include "support/board_fixture.h"
#include "support/empty_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

}  // namespace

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
