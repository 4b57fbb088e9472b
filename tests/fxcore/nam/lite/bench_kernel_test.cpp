// The micro-benchmark kernels under qemu, each entered through its table
// pointer with 1 and 3 passes: the caller's d8-d15 kept, the register image
// and the data buffer unchanged, no access beyond the bytes a row may touch,
// and the registers against the same operations replayed in float.
#include "bench_call.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr float kImage = 0.001f;
constexpr uint64_t kSentinel = 0x5A5A0000C0DE0000ull;

void FillImage()
{
    for (auto& v : g_BenchRegs.regs)
        for (float& x : v)
            x = kImage;
    for (float& w : g_BenchRegs.weights)
        w = 0.5f;
    for (float& x : g_BenchData)
        x = kImage;
}

struct Called {
    BenchCallOut out{};
    uint64_t sentinels[16];
};

Called Call(BenchKernel k, uint64_t passes, float* data)
{
    Called r;
    for (int i = 0; i < 16; ++i)
        r.sentinels[i] = kSentinel + uint64_t(i);
    bench_call(k, passes, data, &r.out, r.sentinels);
    return r;
}

// Every kernel with its row number: g_InsnBench, then g_LatencyBench.
struct Entry {
    int row;
    BenchKernel kernel;
};
std::vector<Entry> Kernels()
{
    std::vector<Entry> all;
    for (int r = 0; r < kInsnBenchRows; ++r)
        if (g_InsnBench[r].kernel)
            all.push_back({r, g_InsnBench[r].kernel});
    for (int i = 0; i < kLatencyBenchRows; ++i)
        all.push_back({57 + i, g_LatencyBench[i].kernel});
    return all;
}

// The bytes from the data pointer a row may read: rows 22-39, 42, 45, 47 and
// 50 the first 768; row 40 the first 864, rows 43, 46 and 51 the first 816
// and row 48 the first 792 (their pipelined loads); none for the others.
int Reach(int row)
{
    if ((row >= 22 && row <= 39) || row == 42 || row == 45 || row == 47 || row == 50)
        return 768;
    return row == 40 ? 864 : row == 43 || row == 46 || row == 51 ? 816 : row == 48 ? 792 : 0;
}

TEST(BenchKernel, KeepTheCallersRegistersAndTheBuffers)
{
    FillImage();
    const BenchRegImage regs = g_BenchRegs;
    std::vector<float> data(g_BenchData, g_BenchData + kBenchDataFloats);
    for (const Entry& e : Kernels())
        for (uint64_t passes : {1u, 3u}) {
            SCOPED_TRACE("row " + std::to_string(e.row) + ", " + std::to_string(passes) + " passes");
            const Called r = Call(e.kernel, passes, g_BenchData);
            for (int i = 0; i < 8; ++i) {
                uint64_t low;
                std::memcpy(&low, r.out.v[8 + i], 8);
                EXPECT_EQ(low, r.sentinels[2 * i]) << "d" << 8 + i;
            }
            EXPECT_EQ(std::memcmp(&regs, &g_BenchRegs, sizeof regs), 0);
            EXPECT_EQ(std::memcmp(data.data(), g_BenchData, sizeof g_BenchData), 0);
        }
}

// A copy of the data right before a page without access: a read past the
// row's bytes faults. Rows that read no memory get the page itself.
TEST(BenchKernel, TouchNothingBeyondTheirBytes)
{
    FillImage();
    const long page = sysconf(_SC_PAGESIZE);
    char* area = static_cast<char*>(mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, size_t(page), PROT_NONE), 0);
    for (const Entry& e : Kernels()) {
        SCOPED_TRACE("row " + std::to_string(e.row));
        if (e.row >= 53 && e.row <= 56)
            continue;  // the planar rows: below
        const int reach = Reach(e.row);
        float* data = reinterpret_cast<float*>(area + page - reach);
        std::memcpy(data, g_BenchData, size_t(reach));
        Call(e.kernel, 3, data);
        if (reach) {
            EXPECT_EQ(std::memcmp(data, g_BenchData, size_t(reach)), 0);
        }
    }
    munmap(area, size_t(2 * page));
}

float Fma(float acc, int times)
{
    for (int i = 0; i < times; ++i)
        acc = std::fma(kImage, kImage, acc);
    return acc;
}

TEST(BenchKernel, RegistersAgainstTheReplay)
{
    FillImage();
    for (int passes : {1, 3}) {
        SCOPED_TRACE(std::to_string(passes) + " passes");
        // row 0: two chains of 128 adds a pass, from zero
        Called r = Call(g_InsnBench[0].kernel, uint64_t(passes), g_BenchData);
        EXPECT_EQ(r.out.x[1], 128u * uint64_t(passes));
        EXPECT_EQ(r.out.x[2], 128u * uint64_t(passes));
        // row 1: eight accumulators, eight fmla each a pass
        r = Call(g_InsnBench[1].kernel, uint64_t(passes), g_BenchData);
        for (int v = 0; v < 8; ++v)
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(r.out.v[v][l], Fma(kImage, 8 * passes)) << v;
        // row 3: one chain of 64
        r = Call(g_InsnBench[3].kernel, uint64_t(passes), g_BenchData);
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(r.out.v[0][l], Fma(kImage, 64 * passes));
        // rows 9 and 10: scalar sums; the rest of the register cleared
        r = Call(g_InsnBench[9].kernel, uint64_t(passes), g_BenchData);
        for (int v = 0; v < 8; ++v) {
            EXPECT_EQ(r.out.v[v][0], Fma(kImage, 8 * passes));
            EXPECT_EQ(r.out.v[v][1], 0.0f);
        }
        r = Call(g_InsnBench[10].kernel, uint64_t(passes), g_BenchData);
        EXPECT_EQ(r.out.v[0][0], Fma(kImage, 64 * passes));
        // row 19: selecting between equal operands leaves 0.001f
        r = Call(g_InsnBench[19].kernel, uint64_t(passes), g_BenchData);
        for (int v = 0; v < 8; ++v) {
            EXPECT_EQ(r.out.v[v][0], kImage);
            EXPECT_EQ(r.out.v[v][1], kImage);
        }
        // row 21: the low halves kept, v16's low half above them
        r = Call(g_InsnBench[21].kernel, uint64_t(passes), g_BenchData);
        for (int v = 0; v < 8; ++v)
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(r.out.v[v][l], kImage);
        // rows 39-41: the six running sums, 8 groups a pass; rows 39 and 40
        // take channels 0.001f from the data and weights 0.5f, row 41 both
        // from the register image
        for (int row : {39, 40, 41}) {
            const float w = row == 41 ? kImage : 0.5f;
            float sum = kImage;
            for (int g = 0; g < 8 * passes; ++g) {
                float t = kImage * w;
                t = std::fma(kImage, w, t);
                sum = sum + t;
                sum = std::fma(kImage, w, sum);
            }
            r = Call(g_InsnBench[row].kernel, uint64_t(passes), g_BenchData);
            for (int v = 18; v < 24; ++v)
                for (int l = 0; l < 4; ++l)
                    EXPECT_EQ(r.out.v[v][l], sum) << "row " << row << " v" << v;
        }
        // rows 42, 43, 45 and 46: every lane of the twelve sums up by about
        // 0.0015 a group (0.001f channels, 0.5f weights)
        for (int row : {42, 43, 45, 46}) {
            float sum = kImage;
            for (int g = 0; g < 8 * passes; ++g) {
                float t = kImage * 0.5f;
                t = std::fma(kImage, 0.5f, t);
                sum = sum + t;
                sum = std::fma(kImage, 0.5f, sum);
            }
            r = Call(g_InsnBench[row].kernel, uint64_t(passes), g_BenchData);
            for (int v = 18; v < 30; ++v)
                for (int l = 0; l < 2; ++l)
                    EXPECT_EQ(r.out.v[v][l], sum) << "row " << row << " v" << v;
            EXPECT_NEAR(sum, kImage + 0.0015f * float(8 * passes), 1e-6f);
        }
        // row 44: channels 0 and 2 and the weights keep their entry values;
        // the channel-1 registers hand their t2 partial sums on
        {
            float t2 = kImage, sum = kImage;
            for (int g = 0; g < 8 * passes; ++g) {
                float t = t2 * kImage;
                t = std::fma(kImage, kImage, t);
                t2 = t;
                sum = sum + t;
                sum = std::fma(kImage, kImage, sum);
            }
            // (the exit's restore of d8-d15 rewrites v8-v15 whole, so the
            // channel registers v8, v9, v11 and the weights v12-v14 cannot be
            // seen after the call)
            r = Call(g_InsnBench[44].kernel, uint64_t(passes), g_BenchData);
            for (int v : {0, 2, 3, 5, 6})
                for (int l = 0; l < 4; ++l)
                    EXPECT_EQ(r.out.v[v][l], kImage) << "v" << v;
            for (int v : {1, 4, 7})
                EXPECT_EQ(r.out.v[v][0], t2) << "v" << v;
            for (int v : {20, 23, 26, 29})
                EXPECT_EQ(r.out.v[v][0], sum) << "v" << v;
        }
        // rows 50-52: the register sets R0-R3 (v0-v23, six each) through their
        // data, output and z roles; row 52 ends where it began
        for (int row : {50, 51, 52}) {
            float set[4][6];
            for (auto& s : set)
                for (float& x : s)
                    x = kImage;
            const float w = row == 52 ? kImage : 0.5f;
            // D, O, Z of half k: rows 50 and 51 by k mod 4, row 52 by k mod 3 (D = R0)
            const int roles50[4][3] = {{3, 2, 0}, {0, 3, 1}, {1, 0, 2}, {2, 1, 3}};
            const int roles51[4][3] = {{0, 3, 1}, {1, 0, 2}, {2, 1, 3}, {3, 2, 0}};
            const int roles52[3][3] = {{0, 3, 1}, {0, 1, 2}, {0, 2, 3}};
            const int halves = row == 52 ? 12 : 16;
            for (int k = 0; k < halves * passes; ++k) {
                const int* ro = row == 50 ? roles50[k % 4] : row == 51 ? roles51[k % 4] : roles52[k % 3];
                float* d = set[ro[0]];
                float* o = set[ro[1]];
                float* z = set[ro[2]];
                if (row == 50)
                    for (int i = 0; i < 6; ++i)
                        d[i] = kImage;  // this half's frames
                for (int i = 0; i < 6; ++i) {
                    const int pair = i / 3;
                    float m = d[3 * pair + 1] * w;
                    m = std::fma(d[3 * pair], w, m);
                    m = std::fma(z[i], 1.0f, m);
                    o[i] = std::fma(d[3 * pair + 2], w, m);
                }
                if (row == 51)
                    for (int i = 0; i < 6; ++i)
                        z[i] = kImage;  // the next half's frames
            }
            r = Call(g_InsnBench[row].kernel, uint64_t(passes), g_BenchData);
            for (int v = 0; v < 24; ++v) {
                if (v >= 8 && v < 16)
                    continue;  // d8-d15 are the caller's again
                for (int l = 0; l < 2; ++l)
                    EXPECT_EQ(r.out.v[v][l], set[v / 6][v % 6]) << "row " << row << " v" << v;
            }
            EXPECT_EQ(r.out.v[31][0], 1.0f);
        }
        // row 59: A accumulates into vk (B's results in v8-v15 are gone
        // with the exit's restore of d8-d15)
        r = Call(g_LatencyBench[2].kernel, uint64_t(passes), g_BenchData);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(r.out.v[k][0], Fma(kImage, 8 * passes));
        // row 66: the z chain through v0-v7 in rotation
        float z[8];
        for (float& x : z)
            x = kImage;
        for (int lap = 0; lap < 32 * passes; ++lap) {
            const int j = lap % 8, n = (j + 1) % 8;
            z[n] = std::fma(z[j], kImage, z[n]);
            z[n] = std::fma(kImage, kImage, z[n]);
        }
        r = Call(g_LatencyBench[9].kernel, uint64_t(passes), g_BenchData);
        for (int v = 0; v < 8; ++v) {
            EXPECT_EQ(r.out.v[v][0], z[v]) << v;
            EXPECT_EQ(r.out.v[v][1], z[v]) << v;
        }
        // row 67: fmul then fmla, v1 and v0 in turn, ending with v0
        float a = kImage, b = kImage;
        for (int i = 0; i < 16 * passes; ++i) {
            b = a * kImage;
            b = std::fma(kImage, kImage, b);
            a = b * kImage;
            a = std::fma(kImage, kImage, a);
        }
        r = Call(g_LatencyBench[10].kernel, uint64_t(passes), g_BenchData);
        EXPECT_EQ(r.out.v[0][0], a);
        EXPECT_EQ(r.out.v[1][0], b);
    }
}

}  // namespace

namespace {

// The kernels' section (the no-landing-pad routine lies in it too), whole
// pages, with branch-target protection on.
extern "C" char __start_bench_kernels[], __stop_bench_kernels[];

bool GuardKernelPages(void)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t lo = reinterpret_cast<uintptr_t>(__start_bench_kernels) & ~(page - 1);
    const uintptr_t hi = (reinterpret_cast<uintptr_t>(__stop_bench_kernels) + page - 1) & ~(page - 1);
    for (const Entry& e : Kernels())
        if (reinterpret_cast<uintptr_t>(e.kernel) < lo || reinterpret_cast<uintptr_t>(e.kernel) >= hi)
            return false;
    constexpr int kProtBti = 0x10;
    return mprotect(reinterpret_cast<void*>(lo), hi - lo, PROT_READ | PROT_EXEC | kProtBti) == 0;
}

// Calls the routine through a register: SIGILL when the branch traps, else
// 0. The trap is caught in this process (a child would need fork, which
// qemu-user does not run here).
sigjmp_buf s_Trap;

void OnIll(int) { siglongjmp(s_Trap, 1); }

int SignalOfCall(BenchKernel k)
{
    struct sigaction sa{}, old{};
    sa.sa_handler = OnIll;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGILL, &sa, &old);
    int sig = 0;
    if (sigsetjmp(s_Trap, 1) == 0)
        Call(k, 1, g_BenchData);
    else
        sig = SIGILL;
    sigaction(SIGILL, &old, nullptr);
    return sig;
}

}  // namespace

TEST(BenchKernel, LandingPadsOnGuardedPages)
{
    FillImage();
    ASSERT_TRUE(GuardKernelPages()) << std::strerror(errno);
    if (SignalOfCall(bench_no_landing_pad) != SIGILL)
        GTEST_SKIP() << "this processor model does not enforce branch targets (qemu-aarch64 -cpu max does)";
    for (const Entry& e : Kernels()) {
        SCOPED_TRACE("row " + std::to_string(e.row));
        EXPECT_EQ(SignalOfCall(e.kernel), 0);
    }
}

// A NaN in vector 31 of the image: row 43 replaces v31 before it reads it, so
// every sum stays finite; rows 42 and 44 never touch v31.
TEST(BenchKernel, Method10LeavesTheEntryV31Alone)
{
    FillImage();
    for (float& x : g_BenchRegs.regs[31])
        x = std::nanf("");
    Called r = Call(g_InsnBench[43].kernel, 3, g_BenchData);
    for (int v = 18; v < 30; ++v)
        EXPECT_TRUE(std::isfinite(r.out.v[v][0]) && std::isfinite(r.out.v[v][1])) << "v" << v;
    for (int row : {42, 44}) {
        r = Call(g_InsnBench[row].kernel, 3, g_BenchData);
        for (int l = 0; l < 4; ++l)
            EXPECT_TRUE(std::isnan(r.out.v[31][l])) << "row " << row;
    }
    FillImage();
}

// The planar rows read three 64-byte stretches 128 bytes apart (4 bytes on
// in rows 54 and 56); every other byte up to a page without access is NaN,
// so a stray read shows in the sums, which replay the groups exactly.
TEST(BenchKernel, PlanarRowsReadTheirPlanesOnly)
{
    FillImage();
    const long page = sysconf(_SC_PAGESIZE);
    char* area = static_cast<char*>(mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, size_t(page), PROT_NONE), 0);
    float* data = reinterpret_cast<float*>(area + page - 384);  // on a cache line
    for (int row = 53; row <= 56; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const int shift = row == 54 || row == 56 ? 1 : 0;  // floats
        for (int i = 0; i < 96; ++i)
            data[i] = std::nanf("");
        for (int c = 0; c < 3; ++c)
            for (int f = 0; f < 16; ++f)
                data[32 * c + shift + f] = kImage;
        for (int passes : {1, 3}) {
            const Called r = Call(g_InsnBench[row].kernel, uint64_t(passes), data);
            const int steps = (row <= 54 ? 32 : 24) * passes;  // each sum set once every four steps
            float sum = kImage;
            for (int k = 0; k < steps / 4; ++k) {
                float m = kImage * 0.5f;
                m = std::fma(kImage, 0.5f, m);
                sum = sum + m;
                sum = std::fma(kImage, 0.5f, sum);
            }
            for (int v = 20; v < 32; ++v)
                for (int l = 0; l < 2; ++l)
                    EXPECT_EQ(r.out.v[v][l], sum) << "v" << v;
        }
    }
    munmap(area, size_t(2 * page));
}
