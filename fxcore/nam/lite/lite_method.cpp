/*
 * Keeps the process-wide kernel method number, maps each number to a display name and answers
 * whether DC ZVA is usable on 64-byte blocks. The setter filters out-of-range numbers, so a value
 * stored through it can index the name table. The DC ZVA answer is read from the register on first
 * demand, cached in an atomic and guarded by a mutex; the name of method 17 depends on it.
 */
#include "fxcore/nam/lite/lite_method.h"

#include "fxcore/nam/lite/lite_arch.h"

#include <mutex>

namespace nam_lite_fast {

std::atomic<std::uint32_t> g_LiteMethod{1};

namespace {

// The index is the method number. A missing entry would still compile and leave a null name at the
// end, so the table must grow together with kLiteMethodCount.
const char* const kNames[kLiteMethodCount] = {
    "mirror every block (old)",
    "mirror reduced (previous product)",
    "mirror reduced + head vec",
    "no mirror (split reads)",
    "no mirror + head vec",
    "fused taps x8 frames + direct ring write",
    "fused + prefetch",
    "fused + prefetch next layer (L1)",
    "fused + prefetch next layer (L2)",
    "hybrid (fused small rings / mode 2 large rings)",
    "7 with 64-bit math (.2s), 64-bit ld3/st3",
    "7 with 64-bit math (.2s), 128-bit ld3/st3 split",
    "10 + prefetch 2 layers ahead (L2)",
    "7 + prefetch everything the next layer uses",
    "64-bit math, vector-form fmla (duplicated weights)",
    "14 + full prefetch (13)",
    "15 with planar rings (ldr d / str d)",
    "16 + DC ZVA for fully written lines",
    "7 + spread prefetch of everything the next layer uses",
    "64-bit math, z+u as fmla(u, z, 1.0) + spread prefetch (18)",
    "18 with branch-free prefetch, no block-start burst (product of 2026-10-15)",
    "20 with one kernel for K=6/15 (first 9 taps of K=15 in a 3-tap loop)",
    "20 with post (mixin/1x1) in 64-bit vector-form fmla",
    "20 + code warm-up to L2 (block start / before K=15 / before head)",
    "23 with dummy warm-up targets (control)",
    "previous product path (a2_fast_c3_fused, 128-bit) with code warm-up",
    "25 with dummy warm-up targets (control)",
    "25 with 64-bit vector-form fmla taps (fixed-order asm)",
    "27 with 64-bit post stage (mixin/LeakyReLU/1x1, fixed-order asm), tap 0 from conv_b (= product)",
};

constexpr const char* kMethod17Unavailable = "16 + DC ZVA (unavailable here: same as 16)";

// -1 not yet asked, else 0 or 1.
std::atomic<int> g_dc_zva{-1};
std::mutex g_dc_zva_mutex;

} // namespace

void lite_set_method(std::uint32_t method)
{
    if (method < kLiteMethodCount) {
        // Relaxed order is enough because the number publishes no other data.
        g_LiteMethod.store(method, std::memory_order_relaxed);
    }
}

std::uint32_t lite_get_method()
{
    return g_LiteMethod.load(std::memory_order_relaxed);
}

const char* lite_method_name(std::uint32_t method)
{
    if (method >= kLiteMethodCount) {
        return "unknown";
    }
    // Asking for this name can trigger the first register read.
    if (method == 17 && !lite_dc_zva_available()) {
        return kMethod17Unavailable;
    }
    return kNames[method];
}

bool lite_dc_zva_available()
{
    int v = g_dc_zva.load(std::memory_order_acquire);
    if (v < 0) {
        std::lock_guard<std::mutex> lock(g_dc_zva_mutex);
        // Another thread may have stored the answer while this one waited for the lock; the mutex
        // already orders this load.
        v = g_dc_zva.load(std::memory_order_relaxed);
        if (v < 0) {
            // The mask keeps the block size and the prohibit bit: 0x04 gives 1, while 0x14 gives
            // 0.
            v = (arch::dczid() & 0x1f) == 4 ? 1 : 0;
            g_dc_zva.store(v, std::memory_order_release);
        }
    }
    return v == 1;
}

namespace testing {
void forget_dc_zva()
{
    // The lock keeps the reset from landing between another thread's check and its store.
    std::lock_guard<std::mutex> lock(g_dc_zva_mutex);
    g_dc_zva.store(-1, std::memory_order_release);
}
} // namespace testing

} // namespace nam_lite_fast
