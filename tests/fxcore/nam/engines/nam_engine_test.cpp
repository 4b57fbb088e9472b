// The NAM engine: build, weight loads from Knam files, unit apply, levels.
#include "fxcore/nam/engines/engine_test_util.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/nam/engines/engine_builtin.h"
#include "fxcore/nam/engines/engine_test_hooks.h"
#include "fxcore/nam/engines/nam_bench.h"
#include "fxcore/nam/engines/nam_engine.h"
#include "fxcore/nam/engines/nam_prof.h"
#include "support/fxcore/model_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>

using engine_test::Captured;
using fixture::Bytes;

namespace {

// Drives the engine through its free functions and checks it by return value, exact log text and
// output samples. The engine keeps its state between tests, so the fixture first resets it, then
// builds and writes two model files. A load needs a built instance, and an apply also needs a unit
// allocated in the pool and a path requested for the instance that unit got. Output buffers start
// at odd values, so a block that was never written can be told from silence.
const char* kFileA = "nam_data/a.knam";
const char* kFileB = "nam_data/b.knam";
const char* kBad = "nam_data/bad.knam";
// Run advances by this many samples, so its inputs must be a multiple of 64 long; a shorter tail
// would be read and written past the end.
constexpr int kBlock = 64;

std::vector<float> Weights(float scale)
{
    std::vector<float> w = fixture::Ramp(kNamEngineWeightCount, scale);
    w.back() = 1.0f;  // head scale
    return w;
}

// A file the engine accepts: topology 1, 3 channels, and a header count equal to the CORE length.
// The refused cases below each break one part of this.
Bytes Model(const std::vector<float>& w)
{
    return fixture::Knam(1, 3, kNamEngineWeightCount, {fixture::Floats("CORE", w)});
}

class NamEngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Build sources, requested paths and levels outlast a test, so they are put back first;
        // the build below must not see a source left by another test.
        for (int i = 0; i < 3; ++i) {
            NamEngine_SetBuildSource(i, nullptr);
            NamEngine_SetRequestedPath(i, nullptr);
            NamEngine_SetLevel(i, 0.0f);
        }
        // Without this, an apply of a path that an earlier test loaded would be skipped as
        // unchanged.
        NamEngine_ForgetLoaded();
        DazPool_Init();
        ASSERT_EQ(Captured([] { ASSERT_EQ(NamEngine_Build(), 0); }), "");
        fixture::WriteFile(kFileA, Model(Weights(5.0f)));
        fixture::WriteFile(kFileB, Model(Weights(-3.0f)));
    }
    void TearDown() override
    {
        for (int i = 0; i < 3; ++i)
            NamEngine_SetBuildSource(i, nullptr);
    }
    // The fill of 12345 makes a block that the engine skipped differ from one it wrote as zeros.
    std::vector<float> Run(int instance, const std::vector<float>& in)
    {
        std::vector<float> out(in.size(), 12345.0f);
        for (std::size_t i = 0; i < in.size(); i += kBlock)
            NamEngine_Process(instance, in.data() + i, out.data() + i, kBlock);
        return out;
    }

    // Constructed with the fixture object, so it exists before SetUp writes the relative model
    // paths, and it is destroyed after TearDown.
    fixture::TempCwd dir_;
};

TEST_F(NamEngineTest, BuiltInstancesAreSilentUntilLoaded)
{
    // 256 samples with 4 cycles give one cycle per 64-sample block; a whole number of cycles is
    // what lets Analyse separate the tone from the mean.
    std::vector<float> in = engine_test::Sine(kBlock * 4, 4, 0.5);
    for (int inst : {0, 1, 2})
        EXPECT_EQ(Run(inst, in), std::vector<float>(in.size(), 0.0f)) << inst;
    NamEngine_Prewarm(0);
    EXPECT_EQ(Captured([] { EXPECT_EQ(NamEngine_LoadWeights(0, kFileA), 0); }), "");
    engine_test::Tone t = engine_test::Analyse(Run(0, in), 4);
    EXPECT_TRUE(t.finite);
    // A low bound that shows signal gets through the loaded model; it does not check the model's
    // accuracy.
    EXPECT_GT(t.fundamental, 1e-4);
}

TEST_F(NamEngineTest, InstancesOutOfRangeDoNothing)
{
    std::vector<float> in(kBlock, 0.5f);
    // The DAZ engines take -2 as an instance, but here it is out of range like the others.
    for (int inst : {-1, -2, 3, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(inst);
        std::vector<float> out(kBlock, 7.0f);
        std::string lines = Captured([&] {
            NamEngine_Process(inst, in.data(), out.data(), kBlock);
            NamEngine_Prewarm(inst);
            NamEngine_SetLevel(inst, 2.0f);
            NamEngine_SetRequestedPath(inst, kFileA);
            EXPECT_EQ(NamEngine_LoadWeights(inst, kFileA), -1);
        });
        // Five calls were made, but just the load reports the bad index; the others return
        // silently.
        EXPECT_EQ(lines, "[NamEngine] inst=" + std::to_string(inst) + " が範囲外\n");
        EXPECT_EQ(out, std::vector<float>(kBlock, 7.0f));
        EXPECT_EQ(NamEngine_GetLevel(inst), 1.0f);
    }
}

TEST_F(NamEngineTest, NoFramesTouchNeitherOutputNorFloatingPointMode)
{
    // On this thread: the instrument build runs its tests under qemu, without threads.
    {
        // An earlier test on this thread may have left flushing on, which would hide whether the
        // zero-frame call sets it.
        engine_test::ClearFlushToZero();
        // 1e-39 lies below the smallest normal float, about 1.18e-38, so the input is denormal.
        std::vector<float> in(kBlock, 1e-39f), out(kBlock, 7.0f);
        NamEngine_Process(0, in.data(), out.data(), 0);
        EXPECT_EQ(out, std::vector<float>(kBlock, 7.0f));
        EXPECT_EQ(engine_test::FpMode(), 0u);
        NamEngine_Process(0, in.data(), out.data(), kBlock);
        EXPECT_NE(engine_test::FpMode(), 0u);
    }
}

TEST_F(NamEngineTest, EveryRefusedLoadPrintsItsLineAndKeepsTheWeights)
{
    struct Case {
        const char* name;
        // An entry of nullptr makes an empty std::function, which tests false below.
        std::function<Bytes()> file;  // nothing written when empty
        std::string line;
    };
    const std::string p = std::string(" (") + kBad + ")\n";
    const Case cases[] = {
        {"missing", nullptr, "[NamEngine] knam open failed: ファイルを開けない" + p},
        {"kdna", [] { return fixture::Kdna(1, {fixture::Floats("CORE", Weights(1))}); },
         "[NamEngine] knam open failed: magic が KNAM でない" + p},
        {"eight_channels", [] { return fixture::Knam(1, 8, 1871, {fixture::Floats("CORE", Weights(1))}); },
         "[NamEngine] 非対応のモデル topology=1(A2_Lite_v1) ch=8 weights=1871" + p},
        {"topology_2", [] { return fixture::Knam(2, 3, 1871, {fixture::Floats("CORE", Weights(1))}); },
         "[NamEngine] 非対応のモデル topology=2(unknown) ch=3 weights=1871" + p},
        {"header_count", [] { return fixture::Knam(1, 3, 1870, {fixture::Floats("CORE", Weights(1))}); },
         "[NamEngine] 非対応のモデル topology=1(A2_Lite_v1) ch=3 weights=1870" + p},
        {"no_core", [] { return fixture::Knam(1, 3, 1871, {fixture::Text("INFO", "{}")}); },
         "[NamEngine] CORE セクション取得失敗: セクションが無い/範囲外" + p},
        {"core_as_text", [] { return fixture::Knam(1, 3, 1871, {fixture::Text("CORE", "{}")}); },
         "[NamEngine] CORE セクション取得失敗: セクション形式が想定外" + p},
        {"core_1870", [] { return fixture::Knam(1, 3, 1871, {fixture::Floats("CORE", fixture::Ramp(1870))}); },
         "[NamEngine] 重み数不一致: file=1870 expect=1871" + p},
        {"core_size_mismatch",
         [] {
             Bytes b = Model(Weights(1));
             // Lowers the count in the section entry but not its byte size: 1871 * 4 = 7484 bytes
             // against 1870 * 4 = 7480, so the reader's own line comes before the engine's.
             fixture::Put32(b, fixture::Entry(0, 12), 1870);
             return b;
         },
         "[Knam] Section 'CORE' size 7484 != count*4 7480\n[NamEngine] CORE セクション取得失敗: セクション形式が想定外" +
             p},
    };
    ASSERT_EQ(NamEngine_LoadWeights(0, kFileA), 0);
    // Instance 1 gets the same weights and no bad load, so it serves as the reference for instance
    // 0.
    ASSERT_EQ(NamEngine_LoadWeights(1, kFileA), 0);
    std::vector<float> in = engine_test::Sine(kBlock * 2, 2, 0.3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file, so that a case without a file really finds none.
        std::filesystem::remove(kBad);
        if (c.file)
            fixture::WriteFile(kBad, c.file());
        int result = 0;
        EXPECT_EQ(Captured([&] { result = NamEngine_LoadWeights(0, kBad); }), c.line);
        EXPECT_EQ(result, -1);
        // Both instances run the same input in every round, so any history they hold stays equal
        // and a difference points to the weights.
        EXPECT_EQ(Run(0, in), Run(1, in));  // still the weights of file A
    }
}

TEST_F(NamEngineTest, ApplyLoadsOnceRetriesAfterFailureAndAfterForget)
{
    // SetUp reset the pool and nothing is allocated yet, so even unit 4, valid further down, has
    // no instance.
    EXPECT_EQ(Captured([] { EXPECT_EQ(NamEngine_ApplyUnit(4), -1); }),
              "[NamEngine] unit=4 にインスタンスが割り当たっていない\n");
    EXPECT_EQ(Captured([] { EXPECT_EQ(NamEngine_ApplyUnit(-1), -1); }),
              "[NamEngine] unit=-1 にインスタンスが割り当たっていない\n");
    ASSERT_EQ(DazPool_Alloc(4), 0);
    EXPECT_EQ(NamEngine_ApplyUnit(4), 0);  // nothing requested
    NamEngine_SetRequestedPath(0, kFileA);
    EXPECT_EQ(NamEngine_ApplyUnit(4), 0);
    std::vector<float> in = engine_test::Sine(kBlock, 1, 0.3);
    // The file changes on disk; an unchanged request does not reload it.
    fixture::WriteFile(kFileA, Bytes(10, 0));
    // The file is now 10 zero bytes, so success without a log line means it was not opened again.
    EXPECT_EQ(Captured([] { EXPECT_EQ(NamEngine_ApplyUnit(4), 0); }), "");
    NamEngine_ForgetLoaded();
    // The request is the same as before; forgetting the loaded path is enough to make apply open
    // the file, and now the damage shows.
    EXPECT_EQ(Captured([] { EXPECT_EQ(NamEngine_ApplyUnit(4), -1); }),
              std::string("[NamEngine] knam open failed: サイズ不一致 (") + kFileA + ")\n");
    // The failure cleared the loaded path, so the next apply tries again.
    fixture::WriteFile(kFileA, Model(Weights(5.0f)));
    EXPECT_EQ(NamEngine_ApplyUnit(4), 0);
    NamEngine_SetRequestedPath(0, "");
    EXPECT_EQ(NamEngine_ApplyUnit(4), 0);
}

TEST_F(NamEngineTest, RequestedPathIsCutAt255Characters)
{
    std::string dir = "nam_data/";
    // Grows from 9 characters in steps of 12 and stops at 201, so the file name gets 54 characters
    // and the path is 255 long.
    while (dir.size() < 200)
        dir += "d0123456789/";
    std::string path = dir + std::string(255 - dir.size(), 'k');
    ASSERT_EQ(path.size(), 255u);
    fixture::WriteFile(path, Model(Weights(5.0f)));
    // 300 characters. The file exists only under the first 255, so the apply below succeeds only
    // if the request was cut there.
    std::string longer = path + std::string(45, 'x');
    ASSERT_EQ(DazPool_Alloc(0), 0);
    NamEngine_SetRequestedPath(0, longer.c_str());
    EXPECT_EQ(Captured([] { EXPECT_EQ(NamEngine_ApplyUnit(0), 0); }), "");
}

TEST_F(NamEngineTest, LevelsReadAsOneUnlessPositive)
{
    // SetUp stored 0, which already reads as 1.
    EXPECT_EQ(NamEngine_GetLevel(0), 1.0f);
    const std::pair<float, float> cases[] = {{0.5f, 0.5f}, {2.0f, 2.0f}, {0.0f, 1.0f}, {-0.5f, 1.0f},
                                             {NAN, 1.0f},  {-INFINITY, 1.0f}};
    for (const auto& [level, read] : cases) {
        NamEngine_SetLevel(1, level);
        EXPECT_EQ(NamEngine_GetLevel(1), read) << level;
    }
    EXPECT_EQ(NamEngine_GetLevel(3), 1.0f);
    EXPECT_EQ(NamEngine_GetLevel(-1), 1.0f);
}

TEST_F(NamEngineTest, FailedInstanceBuildsAreReported)
{
    std::string config = kNamEngineConfig;
    std::string eight = config;
    // Swaps the final 3 of each key for an 8. If a key were not in the config, find would give
    // npos and replace would throw, so a changed config cannot go unnoticed.
    for (const char* key : {"\"channels\":3", "\"bottleneck\":3"})
        eight.replace(eight.find(key), std::strlen(key), std::string(key).substr(0, std::strlen(key) - 1) + "8");
    std::string other = config;
    // 15 is the length of the text from the quote before dilations through the comma after the 1.
    other.replace(other.find("\"dilations\":[1,"), 15, "\"dilations\":[2,");
    // Three ways to fail: a shape the fast path rejects, a channel count of 8, and text that is
    // not complete JSON. The last one logs no reason, just its slot line.
    NamEngine_SetBuildSource(0, other.c_str());
    NamEngine_SetBuildSource(1, eight.c_str());
    NamEngine_SetBuildSource(2, "{");
    int result = 0;
    std::string lines = Captured([&] { result = NamEngine_Build(); });
    EXPECT_EQ(result, -1);
    const std::string head =
        "[NamEngine] 内蔵 config が A2 形状でない（高速パス不成立）\n"
        "[NamEngine] インスタンス構築失敗 slot=0\n"
        "[NamEngine] 内蔵 config の channels=8 が想定(3)と違う\n"
        "[NamEngine] インスタンス構築失敗 slot=1\n"
        "[NamEngine] インスタンス構築失敗 slot=2\n"
        "[NamEngine] A2 Lite インスタンス構築 ★NG (3/3 失敗, ";
    ASSERT_EQ(lines.rfind(head, 0), 0u) << lines;
    // The build time varies from run to run, so the end of the line is matched by pattern and the
    // rest exactly.
    EXPECT_TRUE(std::regex_match(lines.substr(head.size()), std::regex("[0-9]+ ms\\)\n"))) << lines;
    std::vector<float> in(kBlock, 0.1f), out(kBlock, 7.0f);
    // SetUp had built this instance, so the untouched output shows that a failed rebuild does not
    // leave the earlier one in use.
    NamEngine_Process(1, in.data(), out.data(), kBlock);
    EXPECT_EQ(out, std::vector<float>(kBlock, 7.0f));
    EXPECT_EQ(Captured([] { EXPECT_EQ(NamEngine_LoadWeights(2, kFileA), -1); }), "[NamEngine] inst=2 が未構築\n");
}

// Runs without the fixture, as these answers depend on neither a build nor a model file.
TEST(NamEngineStubs, FixedAnswers)
{
    EXPECT_EQ(NamEngine_ModeCount(), 0);
    for (int mode : {-1, 0, 1, 3}) {
        EXPECT_EQ(NamEngine_SetMode(mode), -1);
        NamProf_Enable(mode);
    }
    EXPECT_EQ(NamEngine_GetMode(), -1);
    EXPECT_STREQ(NamEngine_ModeName(), "unsupported");
    EXPECT_EQ(NamEngine_SetA2Path(64), -1);
    EXPECT_EQ(NamEngine_SetA2Path(128), -1);
    EXPECT_EQ(NamEngine_GetA2Path(), 0);
    // One message is expected for all three calls, so clearing and reporting the profile must
    // print nothing.
    EXPECT_EQ(Captured([] {
                  NamProf_ClearTotals();
                  NamProf_Report();
                  NamBench_Run();
              }),
              "\n[NAM] nambench: このビルドでは無効 (NAM_LITE_ENGINE_SELECT != 3)\n");
}

}  // namespace
