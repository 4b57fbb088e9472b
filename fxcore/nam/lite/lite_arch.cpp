/*
 * Holds the process-wide state behind the scripted clock, the scripted DCZID value and the record
 * of touches, with the calls that set and read it. A recording runs from record_start to
 * record_take: in between, record_touch fills slots of a fixed array, and the result is a copy cut
 * to the slots that exist. The atomics use relaxed order throughout and publish no other data, so
 * a recording should be taken only once the threads that touch have finished.
 */
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_arch_testing.h"

namespace nam_lite_fast::arch {

namespace detail {

std::atomic<std::uint64_t (*)()> g_tick_script{nullptr};
std::atomic<std::uint64_t> g_hz_script{0};

namespace {
// Any negative value selects the register path; 0 counts as a script.
std::atomic<std::int64_t> g_dczid_script{-1};
std::atomic<std::uint64_t> g_dczid_reads{0};

constexpr std::size_t kTouchCapacity = 1u << 16;
Touch g_touches[kTouchCapacity];
std::atomic<std::size_t> g_touch_count{0};
std::atomic<bool> g_recording{false};
} // namespace

void record_touch(const void* address, Access access, std::uint8_t level)
{
    if (!g_recording.load(std::memory_order_relaxed)) {
        return;
    }
    // Each touch claims its own slot, so two threads never write the same entry. Past 65536
    // touches the count still grows but nothing more is stored.
    const std::size_t i = g_touch_count.fetch_add(1, std::memory_order_relaxed);
    if (i < kTouchCapacity) {
        g_touches[i] = Touch{reinterpret_cast<std::uintptr_t>(address), access, level};
    }
}

std::uint64_t read_dczid_register()
{
    g_dczid_reads.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t scripted = g_dczid_script.load(std::memory_order_relaxed);
    if (scripted >= 0) {
        return static_cast<std::uint64_t>(scripted);
    }
#if defined(__aarch64__)
    std::uint64_t v;
    __asm__ __volatile__("mrs %0, dczid_el0" : "=r"(v));
    return v;
#else
    return 0x14; // DC ZVA prohibited: method 17 runs as 16 unless a test scripts 0x04
#endif
}

} // namespace detail

namespace testing {

void script_clock(std::uint64_t (*script)(), std::uint64_t hz)
{
    detail::g_hz_script.store(hz, std::memory_order_relaxed);
    detail::g_tick_script.store(script, std::memory_order_relaxed);
}

void real_clock()
{
    script_clock(nullptr, 0);
}

void script_dczid(std::int64_t value)
{
    detail::g_dczid_script.store(value, std::memory_order_relaxed);
}

std::uint64_t dczid_reads()
{
    return detail::g_dczid_reads.load(std::memory_order_relaxed);
}

void record_start()
{
    detail::g_touch_count.store(0, std::memory_order_relaxed);
    detail::g_recording.store(true, std::memory_order_relaxed);
}

std::vector<Touch> record_take()
{
    detail::g_recording.store(false, std::memory_order_relaxed);
    std::size_t n = detail::g_touch_count.load(std::memory_order_relaxed);
    if (n > detail::kTouchCapacity) {
        n = detail::kTouchCapacity;
    }
    return std::vector<Touch>(detail::g_touches, detail::g_touches + n);
}

} // namespace testing

} // namespace nam_lite_fast::arch
