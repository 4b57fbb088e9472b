#pragma once
// The micro-benchmark table of nambench's first section: the kernels'
// register image and data buffer, the two chain results the latency rows are
// held against, and the two constant tables in the order nambench runs them.
// The kernels are Armv8-A assembly (kernels/*.S) in the aarch64 build only;
// elsewhere every row's kernel is null and the section prints its skip line.
#include <cstdint>

// passes (at least 1), data (always g_BenchData).
using BenchKernel = void (*)(uint64_t passes, float* data);

struct BenchRegImage {
    float regs[32][4];  // vector i goes into vi at a kernel's entry
    float weights[16];  // regs + 512 bytes: the tap-group kernels' weights
};
static_assert(sizeof(BenchRegImage) == 576);

struct InsnBenchRow {
    BenchKernel kernel;
    int32_t groups;           // groups timed in one pass
    int32_t insns_per_group;  // instructions in one group
    const char* name;
};

struct LatencyBenchRow {
    BenchKernel kernel;
    int32_t groups;       // pairs or chain laps in one pass (two instructions each)
    int32_t first_part;   // chain rows: index in g_LatencyBench of the first link's pair row; -1
    int32_t second_part;  // chain rows: the second link's; -1
    const double* reference;  // rows 57 and 58: the dependent chain's cell; null
    const char* name;
};

constexpr int kInsnBenchRows = 57;
constexpr int kLatencyBenchRows = 11;
constexpr int kBenchDataFloats = 1024;

extern "C" {
// The assembly kernels address them by these names.
extern BenchRegImage g_BenchRegs;
extern float g_BenchData[kBenchDataFloats];
}
extern double g_FmlaChainCycles;
extern double g_FaddChainCycles;
extern const InsnBenchRow g_InsnBench[kInsnBenchRows];
extern const LatencyBenchRow g_LatencyBench[kLatencyBenchRows];
