// The reload services on two threads: a second reload of the same library is
// refused, another library's is not, and the edit lock serialises them.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/models/library/daz_catalog.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/library/ir_service.h"
#include "fxcore/models/library/model_reload.h"
#include "fxcore/models/library/nam_service.h"
#include "fxcore/chain/module/fx_host_table.h"

#include "library_fixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace libfx;

namespace {

std::mutex s_Mutex;
std::condition_variable s_Cv;
std::vector<std::pair<ModelLib, int>> s_Events;
bool s_Release = false;

bool Reached(ModelLib lib, int step)
{
    for (const auto& e : s_Events)
        if (e.first == lib && e.second == step)
            return true;
    return false;
}

std::size_t IndexOf(ModelLib lib, int step)
{
    for (std::size_t i = 0; i < s_Events.size(); ++i)
        if (s_Events[i].first == lib && s_Events[i].second == step)
            return i;
    return s_Events.size();
}

// The IR reload holds the edit lock at its chain stop until released.
void Hook(ModelLib lib, int step)
{
    std::unique_lock<std::mutex> g(s_Mutex);
    s_Events.emplace_back(lib, step);
    s_Cv.notify_all();
    if (lib == kModelLibIr && step == 4)
        s_Cv.wait(g, [] { return s_Release; });
}

void WaitFor(ModelLib lib, int step)
{
    std::unique_lock<std::mutex> g(s_Mutex);
    s_Cv.wait(g, [&] { return Reached(lib, step); });
}

}  // namespace

TEST(ReloadServiceTest, SameLibraryRefusedOtherLibraryServed)
{
    Engine_Reset();
    FxHostTable_Fill();
    EngineGains_Init();
    DazPool_Init();
    Routing_ResetForTest();
    Routing_Init();
    TestBoard board("", false);
    DllSystem_BeginStatic();
    DllSystem_SetBaseCount(DllSystem_Count());
    board.write(kIrList + ".new", List(27, IrSlots(board, 2)).dump());
    board.write(kNamDir + "m.knam", NamBytes());
    board.write(kNamList + ".new", List(23, json::array({NamSlot(0, 0x17000000, "m.knam")})).dump());
    DazCatalog_Reregister();
    ModelReload_SetStepHook(Hook);

    ListApplyResult first{}, nam{};
    int firstRc = 99, namRc = 99;
    std::thread a([&] { firstRc = IrService_Reload(0, &first); });
    WaitFor(kModelLibIr, 4);
    EXPECT_EQ(ModelReload_IsBusy(kModelLibIr), 1u);
    EXPECT_EQ(ModelReload_IsBusy(kModelLibNam), 0u);

    // The same library while its reload runs: refused at once.
    ListApplyResult second{7, 7, 7, 7};
    testing::internal::CaptureStdout();
    const int secondRc = IrService_Reload(1, &second);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(secondRc, -1);
    EXPECT_EQ(second.code, 11);
    EXPECT_EQ(second.slot, -1);
    EXPECT_EQ(second.registered, 0u);
    EXPECT_EQ(second.missing, 0u);
    EXPECT_EQ(out, "[IrService] 反映処理が動作中のため受け付けない\n");

    // Another library is served; it waits for the edit lock, not for the service.
    std::thread b([&] { namRc = NamService_Reload(0, &nam); });
    WaitFor(kModelLibNam, 3);
    {
        std::lock_guard<std::mutex> g(s_Mutex);
        s_Release = true;
    }
    s_Cv.notify_all();
    a.join();
    b.join();
    ModelReload_SetStepHook(nullptr);

    EXPECT_EQ(firstRc, 0);
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.registered, 2u);
    EXPECT_EQ(namRc, 0);
    EXPECT_EQ(nam.code, 0);
    EXPECT_EQ(nam.registered, 1u);
    // The NAM reload stopped the chain only after the IR reload had finished.
    EXPECT_LT(IndexOf(kModelLibIr, 11), IndexOf(kModelLibNam, 4));
    EXPECT_EQ(ModelReload_IsBusy(kModelLibIr), 0u);
    EXPECT_EQ(ModelReload_IsBusy(kModelLibNam), 0u);
}
