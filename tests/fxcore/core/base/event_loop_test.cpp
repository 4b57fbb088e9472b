/*
 * Feeds events to the dispatcher and compares what it prints and which services it calls with what
 * each event should cause. The services are stubs that append a line of text to one shared list,
 * so a single comparison covers the calls, their arguments and their order, while file-level
 * variables decide what the stubs answer. The fixture installs the stub table and resets those
 * answers before a test, then removes the table. The last test runs the real main loop on its own
 * thread, fed through the event queue, and needs the power-off event to end it.
 */
#include "fxcore/core/base/event_loop.h"
#include "fxcore/core/base/main_thread.h"

#include "common/kos.h"
#include "fxcore/core/base/event_queue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every stub call, in order, as text.
std::mutex s_CallsMutex;
std::vector<std::string> s_Calls;

// Locked because in the last test the stubs run on the "Main" thread, not on the one that later
// reads the list.
void Record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(s_CallsMutex);
    s_Calls.push_back(call);
}

// Swaps the list out under the lock and leaves it empty, so each check sees just the calls made
// since the one before.
std::vector<std::string> TakeCalls()
{
    std::lock_guard<std::mutex> lock(s_CallsMutex);
    std::vector<std::string> out;
    out.swap(s_Calls);
    return out;
}

// What the stub services give back.
int s_ReloadCode = 0;
// Here 1 means success and 0 failure, the reverse of the other codes: 1 is expected to be reported
// as status 0, and 0 as status 1.
int s_EfxReloadResult = 1;
int s_ChangeCode = 0;
int32_t s_ChangeIndex = -1;
int s_SyncCode = 0;
uint32_t s_SyncUpdated = 0;
int s_UsageResult = 0;
uint32_t s_UsageSize = 0;

std::string Hex(uint32_t v)
{
    std::ostringstream o;
    o << std::hex << v;
    return o.str();
}

// Shared by the three list stubs. The code travels in the result and the return value is just 0 or
// -1, so the expected "notify 262 -12 3 4 5" shows that the report is built from the result. 3, 4
// and 5 differ so that swapped counts would show.
int Reload(const char* which, uint32_t flags, EvListApplyResult* r)
{
    Record(std::string(which) + " 0x" + Hex(flags));
    *r = {s_ReloadCode, 3, 4, 5};
    return s_ReloadCode == 0 ? 0 : -1;
}

// The lambdas read the s_ variables when they are called, so a test can change an answer after the
// table has been installed.
EventLoopHooks StubHooks()
{
    EventLoopHooks h = {};
    h.power_off = [] {
        // Ends the calling thread, so this stub may only be reached from a thread made for it.
        // That is why the power-off event is absent from the table test below, which dispatches on
        // the test's own thread.
        Record("power_off");
        pthread_exit(nullptr);  // the road never comes back
    };
    h.factory_reset = [] { Record("factory_reset"); };
    h.ir_reload = [](uint32_t f, EvListApplyResult* r) { return Reload("ir_reload", f, r); };
    h.nam_reload = [](uint32_t f, EvListApplyResult* r) { return Reload("nam_reload", f, r); };
    h.daz_reload = [](uint32_t f, EvListApplyResult* r) { return Reload("daz_reload", f, r); };
    h.efx_list_reload = [] {
        Record("efx_list_reload");
        return s_EfxReloadResult;
    };
    h.efx_list_change = [](int32_t* index) {
        // Records the incoming index before overwriting it, which lets the expected text check the
        // starting value of -1 too.
        Record("efx_list_change index=" + std::to_string(*index));
        *index = s_ChangeIndex;
        return s_ChangeCode;
    };
    h.efx_list_sync = [](uint32_t* updated, int32_t* index) {
        Record("efx_list_sync updated=" + std::to_string(*updated) + " index=" + std::to_string(*index));
        *updated = s_SyncUpdated;
        *index = 7;
        return s_SyncCode;
    };
    h.efx_usage_build = [](uint32_t* size) {
        Record("efx_usage_build size=" + std::to_string(*size));
        *size = s_UsageSize;
        return s_UsageResult;
    };
    h.capture_enter = [] { Record("capture_enter"); };
    h.capture_exit = [] { Record("capture_exit"); };
    h.capture_clear = [] { Record("capture_clear"); };
    h.capture_play_signal = [] { Record("capture_play_signal"); };
    h.capture_replay = [](uint32_t f) { Record("capture_replay " + std::to_string(f)); };
    h.capture_on_level = [](uint32_t l) { Record("capture_on_level " + std::to_string(l)); };
    h.capture_start_record = [] { Record("capture_start_record"); };
    h.capture_save_recording = [] { Record("capture_save_recording"); };
    // Fixed numbers that come back as the last two words of notifications 270 and 276.
    h.registry_state = [](uint32_t* count, uint32_t* missing) {
        *count = 42;
        *missing = 5;
    };
    // Reads the payload as 32-bit words and prints them signed, so an index of -1 appears as -1
    // and not 4294967295. With size 0 the payload is not touched and the text is just the command,
    // as in "notify 267".
    h.notify = [](uint16_t cmd, const void* payload, uint32_t size) {
        std::string call = "notify " + std::to_string(cmd);
        const auto* words = static_cast<const uint32_t*>(payload);
        for (uint32_t i = 0; i < size / 4; ++i)
            call += " " + std::to_string(static_cast<int32_t>(words[i]));
        Record(call);
    };
    return h;
}

class EventLoopTest : public testing::Test {
protected:
    // Also called by hand between the cases of one test, so it must reset every answer a case may
    // change. Calls left over from earlier are thrown away.
    void SetUp() override
    {
        EventLoopHooks h = StubHooks();
        EventHooks_Set(&h);
        TakeCalls();
        s_ReloadCode = 0;
        s_EfxReloadResult = 1;
        s_ChangeCode = 0;
        s_ChangeIndex = -1;
        s_SyncCode = 0;
        s_SyncUpdated = 0;
        s_UsageResult = 0;
        s_UsageSize = 0;
    }
    void TearDown() override { EventHooks_Set(nullptr); }

    // Runs one dispatch step and returns what it printed.
    static std::string Dispatch(AppEvent e)
    {
        // Captures around this one call, so the returned text belongs to this event alone.
        testing::internal::CaptureStdout();
        EventLoop_DispatchOne(&e);
        return testing::internal::GetCapturedStdout();
    }
};

// An empty printed text or call list is a real expectation: the event must print nothing, or reach
// no stub.
struct Cell {
    const char* name;
    AppEvent event;
    const char* printed;
    std::vector<std::string> calls;
};

// For source 1 the category counts: id 16 acts in category 4 and is ignored in 5. For source 2 it
// does not: id 6 runs even with category 9. The looper rows show that the flag is sent and the
// value is not: flag 257 with value 9 gives "notify 217 257".
TEST_F(EventLoopTest, EachEventRunsItsCell)
{
    const Cell cells[] = {
        {"commu error", AppEvent_Make(1, 4, 16, 0, 0), "Ev_Sys_Ui_Commu_Error\n", {}},
        {"factory reset", AppEvent_Make(1, 4, 17, 0, 0), "Ev_Sys_UiEv_FactoryReset\n", {"factory_reset"}},
        {"cloud confirm", AppEvent_Make(1, 4, 18, 0, 0), "Ev_Sys_UiEv_CloudConfirm\n", {"notify 208"}},
        {"looper state", AppEvent_Make(1, 6, 19, 257, 9), "", {"notify 217 257"}},
        {"looper flag", AppEvent_Make(1, 6, 20, 1, 9), "", {"notify 218 1"}},
        {"looper progress", AppEvent_Make(1, 6, 21, 42, 9), "", {"notify 219 42"}},
        {"looper command", AppEvent_Make(1, 6, 22, 3, 9), "", {"notify 220 3"}},
        {"ir apply", AppEvent_Make(2, 2, 4, 1, 0), "Ev_MidiApp_Req_IrListApply flags=0x00000001\n",
         {"ir_reload 0x1", "notify 262 0 3 4 5", "notify 267"}},
        {"nam apply", AppEvent_Make(2, 2, 5, 0x80000003u, 0), "Ev_MidiApp_Req_NamListApply flags=0x80000003\n",
         {"nam_reload 0x80000003", "notify 264 0 3 4 5", "notify 267"}},
        {"daz apply, category not looked at", AppEvent_Make(2, 9, 6, 2, 0),
         "Ev_MidiApp_Req_DazListApply flags=0x00000002\n", {"daz_reload 0x2", "notify 266 0 3 4 5", "notify 267"}},
        {"efx apply", AppEvent_Make(2, 2, 7, 0, 0), "Ev_MidiApp_Req_EfxListApply\n",
         {"efx_list_reload", "notify 270 0 -1 42 5", "notify 267"}},
        {"efx change", AppEvent_Make(2, 2, 8, 0, 0), "Ev_MidiApp_Req_EfxListChange\n",
         {"efx_list_change index=-1", "notify 276 0 -1 42 5", "notify 267"}},
        {"efx sync, nothing updated", AppEvent_Make(2, 2, 9, 0, 0), "Ev_MidiApp_Req_EfxListSync\n",
         {"efx_list_sync updated=0 index=-1", "notify 277 0 0 7"}},
        {"efx usage", AppEvent_Make(2, 2, 10, 0, 0), "Ev_MidiApp_Req_EfxUsage\n",
         {"efx_usage_build size=0", "notify 272 0 0"}},
        {"capture enter", AppEvent_Make(2, 2, 11, 0, 0), "", {"capture_enter"}},
        {"capture exit", AppEvent_Make(2, 2, 12, 0, 0), "", {"capture_exit"}},
        {"capture clear", AppEvent_Make(2, 2, 13, 0, 0), "", {"capture_clear"}},
        {"capture play", AppEvent_Make(2, 2, 14, 0, 0), "", {"capture_play_signal"}},
        {"capture replay", AppEvent_Make(2, 2, 15, 1, 0), "", {"capture_replay 1"}},
        {"capture level", AppEvent_Make(2, 2, 16, 75, 0), "", {"capture_on_level 75"}},
        {"capture record", AppEvent_Make(2, 2, 17, 0, 0), "", {"capture_start_record"}},
        {"capture save", AppEvent_Make(2, 2, 18, 0, 0), "", {"capture_save_recording"}},
        // Ignored without a word.
        {"button", AppEvent_Make(0, 1, 6, 1, 0), "", {}},
        {"unknown source", AppEvent_Make(7, 4, 16, 0, 0), "", {}},
        {"unknown system id", AppEvent_Make(1, 4, 19, 0, 0), "", {}},
        {"unknown system category", AppEvent_Make(1, 5, 16, 0, 0), "", {}},
        {"power id in another category", AppEvent_Make(1, 4, 4, 0, 0), "", {}},
        {"looper id in another category", AppEvent_Make(1, 4, 19, 0, 0), "", {}},
        {"unknown request id", AppEvent_Make(2, 2, 19, 0, 0), "", {}},
        {"request id 3", AppEvent_Make(2, 2, 3, 0, 0), "", {}},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Dispatch(c.event), c.printed);
        EXPECT_EQ(TakeCalls(), c.calls);
    }
}

// Notification 267 follows a list apply even when it failed, but follows a change or a sync only
// if something changed: change codes 0 and 1 send it, code 2 does not, and a sync needs updated to
// be non-zero.
TEST_F(EventLoopTest, ResultsDecideTheFollowUps)
{
    struct Case {
        const char* name;
        void (*set)();
        AppEvent event;
        std::vector<std::string> calls;
    } cases[] = {
        {"reload refused still reports", [] { s_ReloadCode = -12; }, AppEvent_Make(2, 2, 4, 1, 0),
         {"ir_reload 0x1", "notify 262 -12 3 4 5", "notify 267"}},
        {"efx apply failed", [] { s_EfxReloadResult = 0; }, AppEvent_Make(2, 2, 7, 0, 0),
         {"efx_list_reload", "notify 270 1 -1 42 5", "notify 267"}},
        {"change saved badly still changed", [] { s_ChangeCode = 1; }, AppEvent_Make(2, 2, 8, 0, 0),
         {"efx_list_change index=-1", "notify 276 1 -1 42 5", "notify 267"}},
        {"change refused",
         [] {
             s_ChangeCode = 2;
             s_ChangeIndex = 4;
         },
         AppEvent_Make(2, 2, 8, 0, 0), {"efx_list_change index=-1", "notify 276 2 4 42 5"}},
        {"sync updated", [] { s_SyncUpdated = 1; }, AppEvent_Make(2, 2, 9, 0, 0),
         {"efx_list_sync updated=0 index=-1", "notify 277 0 1 7", "notify 267"}},
        {"usage built", [] { s_UsageSize = 1234; }, AppEvent_Make(2, 2, 10, 0, 0),
         {"efx_usage_build size=0", "notify 272 0 1234"}},
        {"usage overflow",
         [] {
             // The stub hands back size 99 along with the failure, yet 0 is expected in the
             // report: the size of a failed build is not passed on.
             s_UsageResult = -1;
             s_UsageSize = 99;
         },
         AppEvent_Make(2, 2, 10, 0, 0), {"efx_usage_build size=0", "notify 272 1 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs SetUp once per test, not per case; without this call one case's
        // answers would carry over into the next.
        SetUp();
        c.set();
        Dispatch(c.event);
        EXPECT_EQ(TakeCalls(), c.calls);
    }
}

TEST_F(EventLoopTest, MissingServicesDoNothingButPrint)
{
    // With no table, the power-off event prints its name and returns, so it can be dispatched on
    // the test's own thread here.
    EventHooks_Set(nullptr);
    EXPECT_EQ(Dispatch(AppEvent_Make(EV_SYS_POWER_PWRSWSHUTDOWN, 0, 0)), "Ev_Sys_Power_PwrSwShutDown\n");
    EXPECT_EQ(Dispatch(AppEvent_Make(2, 2, 5, 1, 0)), "Ev_MidiApp_Req_NamListApply flags=0x00000001\n");
    EXPECT_EQ(Dispatch(AppEvent_Make(2, 2, 10, 0, 0)), "Ev_MidiApp_Req_EfxUsage\n");
    EXPECT_EQ(Dispatch(AppEvent_Make(2, 2, 11, 0, 0)), "");
    EXPECT_EQ(Dispatch(AppEvent_Make(1, 6, 19, 1, 0)), "");

    // A table with only the notifications: the services' steps are skipped, the rest still runs.
    EventLoopHooks only_notify = {};
    only_notify.notify = StubHooks().notify;
    EventHooks_Set(&only_notify);
    Dispatch(AppEvent_Make(2, 2, 7, 0, 0));
    Dispatch(AppEvent_Make(1, 4, 18, 0, 0));
    // The missing reload service also silences its reports: the effect list apply sends neither
    // 270 nor 267, while the cloud confirm still sends 208.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"notify 208"});
}

// The thread does not leave through this function's end: the power_off stub calls pthread_exit
// from inside the loop.
void* RunMain(void*)
{
    Main_Thread();
}

TEST_F(EventLoopTest, MainHandlesQueuedEventsInOrderUntilPowerOff)
{
    // Must come before the first post, since two events are queued while no "Main" thread exists
    // yet.
    EventQueue_Init();
    // Queued before "Main" starts, as during start-up.
    const AppEvent before[] = {AppEvent_Make(1, 6, 19, 258, 0), AppEvent_Make(2, 2, 11, 0, 0)};
    for (const AppEvent& e : before)
        ASSERT_EQ(EventQueue_Post(&e), 0);

    // Starts before the thread does, so that nothing the loop prints is missed.
    testing::internal::CaptureStdout();
    pthread_t main_thread;
    ASSERT_EQ(TaskCreate(RunMain, "Main", 32768, nullptr, kTaskPrioNormal, &main_thread), 0);
    const AppEvent after[] = {AppEvent_Make(2, 2, 16, 60, 0), AppEvent_Make(1, 4, 17, 0, 0),
                              AppEvent_Make(2, 2, 5, 3, 0), AppEvent_Make(EV_SYS_POWER_PWRSWSHUTDOWN, 0, 0),
                              AppEvent_Make(2, 2, 12, 0, 0)};
    for (const AppEvent& e : after)
        ASSERT_EQ(EventQueue_Post(&e), 0);
    // Returns only because a power-off event was posted. The output and the calls are read after
    // it, when the loop can add no more.
    pthread_join(main_thread, nullptr);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"notify 217 258", "capture_enter", "capture_on_level 60",
                                                      "factory_reset", "nam_reload 0x3", "notify 264 0 3 4 5",
                                                      "notify 267", "power_off"}));
    EXPECT_EQ(out,
              "Ev_Sys_UiEv_FactoryReset\nEv_MidiApp_Req_NamListApply flags=0x00000003\nEv_Sys_Power_PwrSwShutDown\n");
    AppEvent left;
    // Capture exit (id 12) was posted behind the power-off event, so it must still be waiting in
    // the queue, and no capture_exit may be among the calls.
    ASSERT_EQ(EventQueue_Poll(&left), 0) << "nothing after the power-off road is handled";
    EXPECT_EQ(left.id, 12u);
}

}  // namespace
