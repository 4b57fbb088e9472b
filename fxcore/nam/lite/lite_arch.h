#pragma once
// The one place where the Lite model meets the processor: the timer, the
// cache-zeroing register, prefetch hints, cache maintenance, barriers and the
// flush-to-zero control. aarch64 uses the instructions themselves; elsewhere a
// monotonic nanosecond clock and portable stand-ins take their place.
//
// Tests can script the clock and the DCZID_EL0 value (lite_arch_testing.h).
// Sources built with NAM_LITE_RECORD_TOUCHES also record every hint and every
// cache-line clear, in order, for the tests to compare.
#include "fxcore/nam/layers/flush_to_zero.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace nam_lite_fast::arch {

enum class Access : std::uint8_t { Load = 0, Store = 1, Zero = 2 };

struct Touch
{
    std::uintptr_t address;
    Access access;
    std::uint8_t level; // 1 or 2 for hints, 0 for a line clear
};

namespace detail {
extern std::atomic<std::uint64_t (*)()> g_tick_script;
extern std::atomic<std::uint64_t> g_hz_script;
void record_touch(const void* address, Access access, std::uint8_t level);
std::uint64_t read_dczid_register();
} // namespace detail

// Counter value behind an instruction barrier.
inline std::uint64_t tick()
{
    if (auto* script = detail::g_tick_script.load(std::memory_order_relaxed)) [[unlikely]] {
        return script();
    }
#if defined(__aarch64__)
    std::uint64_t v;
    __asm__ __volatile__("isb\n\tmrs %0, cntvct_el0" : "=r"(v) : : "memory");
    return v;
#else
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
#endif
}

// Ticks per second of tick().
inline std::uint64_t tick_hz()
{
    if (const std::uint64_t hz = detail::g_hz_script.load(std::memory_order_relaxed)) [[unlikely]] {
        return hz;
    }
#if defined(__aarch64__)
    std::uint64_t v;
    __asm__ __volatile__("mrs %0, cntfrq_el0" : "=r"(v));
    return v;
#else
    return 1000000000ull;
#endif
}

// DCZID_EL0 (scripted in tests). Off aarch64 it reads "prohibited" (0x14);
// a test that scripts 0x04 gets the portable line clear in place of DC ZVA.
inline std::uint64_t dczid()
{
    return detail::read_dczid_register();
}

#if defined(NAM_LITE_RECORD_TOUCHES)
#define NAM_LITE_TOUCH(p, a, l) ::nam_lite_fast::arch::detail::record_touch((p), (a), (l))
#else
#define NAM_LITE_TOUCH(p, a, l) ((void)0)
#endif

inline void prefetch_load_l1(const void* p)
{
    NAM_LITE_TOUCH(p, Access::Load, 1);
#if defined(__aarch64__)
    __asm__ __volatile__("prfm pldl1keep, [%0]" : : "r"(p));
#else
    __builtin_prefetch(p, 0, 3);
#endif
}

inline void prefetch_load_l2(const void* p)
{
    NAM_LITE_TOUCH(p, Access::Load, 2);
#if defined(__aarch64__)
    __asm__ __volatile__("prfm pldl2keep, [%0]" : : "r"(p));
#else
    __builtin_prefetch(p, 0, 2);
#endif
}

inline void prefetch_store_l1(const void* p)
{
    NAM_LITE_TOUCH(p, Access::Store, 1);
#if defined(__aarch64__)
    __asm__ __volatile__("prfm pstl1keep, [%0]" : : "r"(p));
#else
    __builtin_prefetch(p, 1, 3);
#endif
}

inline void prefetch_store_l2(const void* p)
{
    NAM_LITE_TOUCH(p, Access::Store, 2);
#if defined(__aarch64__)
    __asm__ __volatile__("prfm pstl2keep, [%0]" : : "r"(p));
#else
    __builtin_prefetch(p, 1, 2);
#endif
}

// Zeroes the 64-byte line that holds p (callers check DC ZVA's block size).
inline void zero_line(void* p)
{
    NAM_LITE_TOUCH(p, Access::Zero, 0);
#if defined(__aarch64__)
    __asm__ __volatile__("dc zva, %0" : : "r"(p) : "memory");
#else
    auto* line = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) & ~static_cast<std::uintptr_t>(63));
    std::memset(line, 0, 64);
#endif
}

// Cleans and invalidates the line that holds p.
inline void clean_invalidate_line(const void* p)
{
#if defined(__aarch64__)
    __asm__ __volatile__("dc civac, %0" : : "r"(p) : "memory");
#elif defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_clflush(p);
#else
    (void)p;
#endif
}

inline void data_barrier()
{
#if defined(__aarch64__)
    __asm__ __volatile__("dsb sy" : : : "memory");
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

inline void instruction_barrier()
{
#if defined(__aarch64__)
    __asm__ __volatile__("isb" : : : "memory");
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// Flush-to-zero on for the scope, the thread's control word restored after.
class FlushToZeroScope
{
public:
    FlushToZeroScope() : saved_(nam::save_flush_to_zero()) { nam::enable_flush_to_zero(); }
    ~FlushToZeroScope() { nam::restore_flush_to_zero(saved_); }
    FlushToZeroScope(const FlushToZeroScope&) = delete;
    FlushToZeroScope& operator=(const FlushToZeroScope&) = delete;

private:
    std::uint64_t saved_;
};

} // namespace nam_lite_fast::arch
