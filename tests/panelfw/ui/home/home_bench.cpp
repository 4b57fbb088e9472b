// The GUI task's work on Home as a share of its shortest wait between
// passes (5 ms): one flow tick of both Home screens with nothing changed and
// with one unit changed, and one full redraw of both panels.
#include "native_vars.h"
#include "panelfw/ui/gui/gui_standin.h"
#include "panelfw/ui/gui/ui_keypad.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "ui_gen_screens.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

// No code here advances this, so LVGL's clock stands still and a benchmark pass measures work, not
// elapsed time.
uint32_t g_ms;
uint32_t Tick() { return g_ms; }
// Pixels go nowhere. Reporting ready at once lets LVGL render the next strip, so redraw times hold
// no panel transfer.
void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }
lv_display_t* g_disp[2];
// LVGL keeps pointers into these buffers, so they must outlive the displays and not be resized
// once set.
std::vector<uint8_t> g_buf[2];

void StartHome()
{
    // Each benchmark calls this, and the library may enter a benchmark several times while it
    // picks an iteration count. The flag keeps one set of screens, whose state carries over
    // between runs.
    static bool started;
    if (started)
        return;
    started = true;
    lv_init();
    lv_tick_set_cb(Tick);
    NativeVar_ResetAll();
    for (int i = 0; i < 2; ++i) {
        g_disp[i] = lv_display_create(320, 240);
        // 24 rows of 320 pixels at two bytes each: a full 240-row redraw takes ten strips.
        g_buf[i].assign(320 * 24 * 2, 0);
        lv_display_set_buffers(g_disp[i], g_buf[i].data(), nullptr, g_buf[i].size(), LV_DISPLAY_RENDER_MODE_PARTIAL);
        lv_display_set_flush_cb(g_disp[i], FlushAtOnce);
    }
    lv_display_set_default(g_disp[0]);
    GuiStandin_Init(g_disp[0], g_disp[1]);
    Ui_UseScreenSet(&UiGenScreenSet);
    Ui_CreateGroups();
    g_UiKeypad.keypad = Ui_CreateKeypad();
    lv_indev_set_group(g_UiKeypad.keypad, keypad_group);
    Ui_FlowInit();
    // LVGL creates a screen on the default display, so the second display is made default while
    // the right Home screen is built and loaded, then the first is restored.
    lv_display_set_default(g_disp[1]);
    Ui_ScreenSet()->tables->create[kHome_R]();
    lv_screen_load(Ui_Object(kHome_R));
    lv_display_set_default(g_disp[0]);
    set_var_rig_name("Crunch Lead");
    set_var_program_name_1("Verse");
    set_var_program_name_2("Chorus");
    set_var_program_name_3("Solo");
    set_var_program_name_4("Outro");
    UiUnitList l{};
    const uint32_t cats[14] = {1, 28, 3, 23, 5, 28, 8, 6, 9, 4, 0, 2, 7, 11};
    const uint32_t types[14] = {0, kTypeSplitter, 0, 0, 0, kTypeMixer, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 14; ++i) {
        l.category[i] = cats[i];
        l.type[i] = types[i];
        l.on[i] = 1;
    }
    UiChain_ApplyUnitList(&l, 14);
    UiChain_SetRouting(1, 1, 5);
    // Lets the first fill and drawing happen before any timing starts.
    for (int i = 0; i < 3; ++i) {
        Ui_FlowTick();
        lv_timer_handler();
    }
}

void Report(benchmark::State& state, double ns)
{
    // A total of 5,000,000 ns over 100 passes gives 50,000 ns each: 50 us, or 1 % of 5 ms.
    const double per = ns / static_cast<double>(state.iterations());
    state.counters["us"] = per / 1000.0;
    state.counters["share_of_5ms_pct"] = per / 5e6 * 100.0;
}

void BM_HomeTickUnchanged(benchmark::State& state)
{
    StartHome();
    double ns = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Ui_FlowTick();
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    Report(state, ns);
}
BENCHMARK(BM_HomeTickUnchanged);

void BM_HomeTickOneUnitChanged(benchmark::State& state)
{
    StartHome();
    double ns = 0;
    uint32_t on = 0;
    for (auto _ : state) {
        // Alternates 1, 0, 1 so a pass differs from the one before; it runs before the clock is
        // read, leaving its own cost out.
        UiChain_UpdateSlotView(4, on ^= 1);
        const auto start = std::chrono::steady_clock::now();
        Ui_FlowTick();
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    Report(state, ns);
}
BENCHMARK(BM_HomeTickOneUnitChanged);

void BM_HomeFullRedrawBothPanels(benchmark::State& state)
{
    StartHome();
    double ns = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (lv_display_t* d : g_disp) {
            // Marks the whole screen dirty, then renders it synchronously without waiting for the
            // refresh timer. One iteration sums both panels.
            lv_obj_invalidate(lv_display_get_screen_active(d));
            lv_refr_now(d);
        }
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    Report(state, ns);
}
BENCHMARK(BM_HomeFullRedrawBothPanels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
