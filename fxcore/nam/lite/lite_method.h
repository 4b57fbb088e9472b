#pragma once
// The kernel method that every Lite model computes with: a process-wide word
// written by a control thread and read once per block by the processing thread.
#include <atomic>
#include <cstdint>

namespace nam_lite_fast {

constexpr std::uint32_t kLiteMethodCount = 29;

extern std::atomic<std::uint32_t> g_LiteMethod;

// Methods 6 to 24: prefetch and warm-up class, index method - 6.
constexpr std::uint8_t g_LiteMethodClass[19] = {1, 2, 3, 0, 2, 2, 2, 4, 2, 4, 4, 4, 5, 5, 6, 6, 6, 6, 6};

// bench_layer refuses a method below 5, above 28, or with its bit set here.
constexpr std::uint32_t kBenchLayerRefusedMask = 0x1F831E00u;

// Values above 28 (and negative values passed as signed) are ignored.
void lite_set_method(std::uint32_t method);
std::uint32_t lite_get_method();
// Display name; "unknown" outside 0 to 28.
const char* lite_method_name(std::uint32_t method);

// The class of a method, or -1 for methods outside 6 to 24.
inline int lite_method_class(std::uint32_t method)
{
    return method >= 6 && method <= 24 ? g_LiteMethodClass[method - 6] : -1;
}

inline bool lite_bench_layer_accepts(std::uint32_t method)
{
    return method >= 5 && method <= 28 && ((kBenchLayerRefusedMask >> method) & 1u) == 0;
}

// DCZID_EL0 bits 4..0 equal 4: DC ZVA permitted on 64-byte blocks. The
// register is read once per process, however many threads ask at once.
bool lite_dc_zva_available();

namespace testing {
// Forgets the DC ZVA answer so that the next question reads the register again.
void forget_dc_zva();
} // namespace testing

} // namespace nam_lite_fast
