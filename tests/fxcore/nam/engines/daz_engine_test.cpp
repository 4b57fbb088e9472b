// The DAZ amp and head engines: one table of behaviour run against both.
#include "engine_test_util.h"
#include "fxcore/nam/engines/daz_amp_engine.h"
#include "fxcore/nam/engines/daz_head_engine.h"
#include "fxcore/nam/engines/engine_builtin.h"
#include "fxcore/nam/engines/engine_test_hooks.h"
#include "support/fxcore/model_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <regex>

using engine_test::Captured;
using fixture::Bytes;

namespace {

// Everything in which the two engines differ, so that each TEST_P body is written once. The
// functions return 0 or true for success and -1 or false for failure. The message words are kept
// here too, because the tests compare printed lines exactly.
struct DazEngine {
    const char* name;
    const char* tag;
    int (*build)(void);
    // Takes a slot, 0 to 3, as set_source does. load, prewarm and process take an instance
    // instead: 0, 1 and 2 name the slots of the same number, and -2 names slot 3.
    bool (*build_slot)(int);
    int (*load)(int, const char*);
    void (*prewarm)(int);
    void (*process)(int, const float*, float*, int);
    // Sets what the next build of a slot uses. A null configuration or a null weight list stands
    // for the built-in one, each on its own.
    void (*set_source)(int, const char*, const float*, std::size_t);
    const char* config;
    std::vector<float> weights;
    uint32_t arch;                     // an arch_id the engine takes
    std::vector<uint32_t> other_arch;  // arch_ids it refuses
    uint32_t wrong_count;              // a CORE count it refuses
    const char* arch_word;
    const char* build_word;
    int prewarm_samples;
};

// The refused CORE count, 1349, is the head engine's own count, so a head model's weights must not
// pass for an amp's 845.
const DazEngine kAmp = {"Amp", "[DazAmpEngine] ", DazAmpEngine_Build, DazAmpEngine_BuildSlot,
                        DazAmpEngine_LoadWeights, DazAmpEngine_Prewarm, DazAmpEngine_Process,
                        DazAmpEngine_SetBuildSource, kDazAmpConfig,
                        std::vector<float>(kDazAmpWeights.begin(), kDazAmpWeights.end()), 1, {0, 2, 3, 4},
                        1349, "Amp", "amp", 2201};
// Here the refused count is one short of the right 1349, and the refused arch_ids include 1, the
// one the amp engine takes.
const DazEngine kHead = {"Head", "[DazHeadEngine] ", DazHeadEngine_Build, DazHeadEngine_BuildSlot,
                         DazHeadEngine_LoadWeights, DazHeadEngine_Prewarm, DazHeadEngine_Process,
                         DazHeadEngine_SetBuildSource, kDazHeadConfigJson,
                         std::vector<float>(kDazHeadDefaultWeights.begin(), kDazHeadDefaultWeights.end()), 2,
                         {0, 1, 4, 0xFFFFFFFFu}, 1348, "Head", "head", 2566};

const char* kFileA = "daz_data/a.kdna";
const char* kFileB = "daz_data/b.kdna";
const char* kBad = "daz_data/bad.kdna";
constexpr int kBlock = 64;

// The same weights with the head taps halved: a quieter model.
std::vector<float> Quieter(std::vector<float> w)
{
    // The list ends in 16 taps for each of 3 channels, the bias and the output scale. For the
    // amp's 845 weights this halves 795 to 842 and leaves 843 and 844 alone.
    for (std::size_t i = w.size() - 50; i < w.size() - 2; ++i)
        w[i] *= 0.5f;
    return w;
}

// Gives each test four freshly built slots with the built-in sources and two loadable files, A
// with the built-in weights and B with the quieter ones. dir_ is constructed before SetUp and
// destroyed after TearDown, so the relative file paths stay valid for the whole test.
class DazEngineTest : public testing::TestWithParam<const DazEngine*> {
protected:
    void SetUp() override
    {
        const DazEngine& e = *GetParam();
        for (int s = 0; s < 4; ++s)
            e.set_source(s, nullptr, nullptr, 0);
        // A successful build prints nothing. The inner ASSERT leaves only the lambda, so it does
        // not by itself end SetUp.
        ASSERT_EQ(Captured([&] { ASSERT_EQ(e.build(), 0); }), "");
        fixture::WriteFile(kFileA, fixture::Kdna(e.arch, {fixture::Floats("CORE", e.weights)}));
        fixture::WriteFile(kFileB, fixture::Kdna(e.arch, {fixture::Floats("CORE", Quieter(e.weights))}));
    }
    void TearDown() override
    {
        // The engines' sources outlive the fixture, so one left set here would reach the next
        // build.
        const DazEngine& e = *GetParam();
        for (int s = 0; s < 4; ++s)
            e.set_source(s, nullptr, nullptr, 0);
    }
    // Passes whole blocks only, so the size of `in` must be a multiple of kBlock; 100 samples
    // would make the second call read up to index 127. The fill value makes samples the engine did
    // not write stand out.
    std::vector<float> Run(int instance, const std::vector<float>& in)
    {
        std::vector<float> out(in.size(), 12345.0f);
        for (std::size_t i = 0; i < in.size(); i += kBlock)
            GetParam()->process(instance, in.data() + i, out.data() + i, kBlock);
        return out;
    }

    fixture::TempCwd dir_;
};

TEST_P(DazEngineTest, EverySlotSoundsAfterTheBuild)
{
    std::vector<float> in = engine_test::Sine(kBlock * 8, 8, 0.2);
    for (int inst : {0, 1, 2, -2}) {
        SCOPED_TRACE(inst);
        std::vector<float> out = Run(inst, in);
        engine_test::Tone t = engine_test::Analyse(out, 8);
        EXPECT_TRUE(t.finite);
        EXPECT_GT(t.fundamental, 0.01);
    }
}

TEST_P(DazEngineTest, InstancesOutOfRangeDoNothing)
{
    const DazEngine& e = *GetParam();
    std::vector<float> in(kBlock, 0.5f);
    // Just outside the valid numbers on both sides, and the extremes of int. -1 is refused
    // although -2 is valid.
    for (int inst : {-1, 3, -3, 4, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(inst);
        std::vector<float> out(kBlock, 7.0f);
        std::string lines = Captured([&] {
            e.process(inst, in.data(), out.data(), kBlock);
            e.prewarm(inst);
            EXPECT_EQ(e.load(inst, kFileA), -1);
        });
        // One line for three calls: it comes from load, while process and prewarm stay silent.
        EXPECT_EQ(lines, std::string(e.tag) + "inst=" + std::to_string(inst) + " が範囲外\n");
        EXPECT_EQ(out, std::vector<float>(kBlock, 7.0f));
    }
}

TEST_P(DazEngineTest, NoFramesTouchNeitherOutputNorFloatingPointMode)
{
    const DazEngine& e = *GetParam();
    // On this thread: the instrument build runs its tests under qemu, without threads.
    {
        engine_test::ClearFlushToZero();
        // 1e-39 is below the smallest normal float, about 1.18e-38, so the input is denormal.
        std::vector<float> in(kBlock, 1e-39f), out(kBlock, 7.0f);
        e.process(0, in.data(), out.data(), 0);
        e.process(0, in.data(), out.data(), -64);
        EXPECT_EQ(out, std::vector<float>(kBlock, 7.0f));
        // Zero and negative lengths must return before the mode is changed. The full block after
        // them shows that the check can tell: the mode stays set once process returns.
        EXPECT_EQ(engine_test::FpMode(), 0u);
        e.process(0, in.data(), out.data(), kBlock);
        EXPECT_NE(engine_test::FpMode(), 0u);
    }
}

// Every slot starts alike: the same answer to the same first block of silence.
TEST_P(DazEngineTest, SlotsStartAlike)
{
    std::vector<float> zeros(kBlock, 0.0f);
    // Must be the first block after the build; a sound run through either slot beforehand would
    // still be in its history.
    std::vector<float> first = Run(0, zeros);
    EXPECT_EQ(Run(-2, zeros), first);
    for (float v : first)
        EXPECT_LT(std::fabs(v), 0.05f);
}

// Prewarm runs at least the receptive field of silence, so whatever came
// before, the next block of silence is the response to silence.
TEST_P(DazEngineTest, PrewarmForgetsThePast)
{
    const DazEngine& e = *GetParam();
    std::vector<float> zeros(kBlock, 0.0f);
    e.prewarm(1);
    std::vector<float> silence = Run(1, zeros);
    EXPECT_EQ(silence, std::vector<float>(kBlock, silence[0]));  // settled: a constant
    // 40 blocks are 2560 samples, enough to fill most of the history of 2201 or 2566 samples with
    // signal.
    Run(0, engine_test::Sine(kBlock * 40, 33, 0.9));
    e.prewarm(0);
    EXPECT_EQ(Run(0, zeros), silence);
    // A few blocks of silence leave the signal in the long rings.
    Run(2, engine_test::Sine(kBlock * 40, 33, 0.9));
    // The counterpart without prewarm: 256 samples of silence are far fewer than either receptive
    // field, so the next block must still differ.
    Run(2, std::vector<float>(kBlock * 4, 0.0f));
    EXPECT_NE(Run(2, zeros), silence);
}

TEST_P(DazEngineTest, LoadedWeightsTakeEffectAndReloadIsStable)
{
    const DazEngine& e = *GetParam();
    std::vector<float> in = engine_test::Sine(kBlock * 8, 8, 0.2);
    // Taken from slot 1, which is never loaded here, so it stays the reference for the built-in
    // weights.
    std::vector<float> builtin = Run(1, in);
    EXPECT_EQ(Captured([&] { EXPECT_EQ(e.load(0, kFileB), 0); }), "");
    EXPECT_EQ(e.load(2, kFileB), 0);
    EXPECT_EQ(e.load(2, kFileB), 0);  // twice: the same weights
    std::vector<float> quiet = Run(0, in);
    EXPECT_EQ(Run(2, in), quiet);
    // Halved head taps should give about half the level; 0.7 leaves room without accepting an
    // unchanged model.
    EXPECT_LT(engine_test::Analyse(quiet, 8).fundamental, 0.7 * engine_test::Analyse(builtin, 8).fundamental);
    // The fourth instance loads too.
    EXPECT_EQ(e.load(-2, kFileB), 0);
}

// One file the engine must refuse and the exact text it prints. Both are functions of the engine,
// since arch_id, weight count and tag differ between the two.
struct LoadCase {
    const char* name;
    std::function<Bytes(const DazEngine&)> file;  // nothing written when empty
    std::function<std::string(const DazEngine&)> lines;
};

TEST_P(DazEngineTest, EveryRefusedLoadPrintsItsLineAndKeepsTheWeights)
{
    const DazEngine& e = *GetParam();
    std::string bad = kBad;
    std::vector<LoadCase> cases = {
        {"missing", nullptr,
         [](const DazEngine& e) { return std::string(e.tag) + "kdna open failed: ファイルを開けない (" + kBad + ")\n"; }},
        {"not_kdna",
         [](const DazEngine& e) { return fixture::Knam(1, 3, 1871, {fixture::Floats("CORE", e.weights)}); },
         [](const DazEngine& e) { return std::string(e.tag) + "kdna open failed: magic が KDNA でない (" + kBad + ")\n"; }},
        {"no_core",
         [](const DazEngine& e) { return fixture::Kdna(e.arch, {fixture::Text("INFO", "{}")}); },
         [](const DazEngine& e) {
             return std::string(e.tag) + "CORE セクション取得失敗: セクションが無い/範囲外 (" + kBad + ")\n";
         }},
        {"core_as_text",
         [](const DazEngine& e) { return fixture::Kdna(e.arch, {fixture::Text("CORE", "{}")}); },
         [](const DazEngine& e) {
             return std::string(e.tag) + "CORE セクション取得失敗: セクション形式が想定外 (" + kBad + ")\n";
         }},
        {"core_misaligned",
         [](const DazEngine& e) {
             Bytes b = fixture::Kdna(e.arch, {fixture::Floats("CORE", e.weights)});
             // Overwrites the section's offset in the table. 100 is 6 * 16 + 4, so it breaks the
             // 16-byte rule alone, and two lines follow: one from the file reader and one from the
             // engine.
             fixture::Put32(b, fixture::Entry(0, 4), 100);  // still inside the file
             return b;
         },
         [](const DazEngine& e) {
             return std::string("[Kdna] Section 'CORE' not 16B aligned (off=100)\n") + e.tag +
                    "CORE セクション取得失敗: セクション形式が想定外 (" + kBad + ")\n";
         }},
        {"wrong_count",
         [](const DazEngine& e) {
             return fixture::Kdna(e.arch, {fixture::Floats("CORE", fixture::Ramp(e.wrong_count))});
         },
         [](const DazEngine& e) {
             return std::string(e.tag) + "重み数不一致: file=" + std::to_string(e.wrong_count) +
                    " expect=" + std::to_string(e.weights.size()) + " (" + kBad + ")\n";
         }},
    };
    // A refused arch_id is refused before any section is looked at: no CORE here.
    for (uint32_t arch : e.other_arch) {
        // arch is captured by value because these functions run after the loop variable is gone.
        cases.push_back({"other_arch",
                         [arch](const DazEngine&) { return fixture::Kdna(arch, {fixture::Text("UIDF", "{}")}); },
                         [arch](const DazEngine& e) {
                             return std::string(e.tag) + "arch_id=" + std::to_string(arch) + " は " + e.arch_word +
                                    " エンジン非対応 (" + kBad + ")\n";
                         }});
    }

    // Slot 0 takes the refused loads and slot 1 is the reference. Both get the same input once per
    // case, so their histories stay in step and the outputs can be compared exactly.
    ASSERT_EQ(e.load(0, kFileB), 0);
    ASSERT_EQ(e.load(1, kFileB), 0);
    std::vector<float> in = engine_test::Sine(kBlock * 2, 2, 0.3);
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file, so a case that writes none really finds none. Removing
        // an absent file is not an error.
        std::filesystem::remove(bad);
        if (c.file)
            fixture::WriteFile(kBad, c.file(e));
        int result = 0;
        EXPECT_EQ(Captured([&] { result = e.load(0, kBad); }), c.lines(e));
        EXPECT_EQ(result, -1);
        EXPECT_EQ(Run(0, in), Run(1, in));  // still the weights of file B
    }
}

TEST_P(DazEngineTest, FailedSlotBuildIsReportedOnceAndTheOthersWork)
{
    const DazEngine& e = *GetParam();
    e.set_source(2, "{not json", nullptr, 0);
    int result = 0;
    // One bad slot makes the whole build return -1, yet the other three are built and usable, as
    // the loop below checks.
    std::string lines = Captured([&] { result = e.build(); });
    EXPECT_EQ(result, -1);
    std::string head = std::string(e.tag) + "インスタンス構築失敗 slot=2\n" + e.tag + e.build_word +
                       " インスタンス slot 0..3 構築 ★NG (1 個失敗, ";
    // The build time in the last line varies, so the fixed start is compared exactly and the rest
    // by pattern. This is an ASSERT because substr throws if the text is shorter than head.
    ASSERT_EQ(lines.rfind(head, 0), 0u) << lines;
    EXPECT_TRUE(std::regex_match(lines.substr(head.size()), std::regex("[0-9]+ ms\\)\n"))) << lines;
    std::vector<float> in(kBlock, 0.1f), out(kBlock, 7.0f);
    e.process(2, in.data(), out.data(), kBlock);
    e.prewarm(2);
    EXPECT_EQ(out, std::vector<float>(kBlock, 7.0f));
    EXPECT_EQ(Captured([&] { EXPECT_EQ(e.load(2, kFileA), -1); }), std::string(e.tag) + "inst=2 が未構築\n");
    for (int inst : {0, 1, -2}) {
        e.process(inst, in.data(), out.data(), kBlock);
        EXPECT_NE(out[0], 7.0f);
        EXPECT_EQ(e.load(inst, kFileA), 0);
    }
    // The fourth instance is named as the caller named it.
    e.set_source(3, "[]", nullptr, 0);
    // "[]" is valid JSON but no configuration object, so this fails later than the unparsable text
    // above. 4 and -1 are no slots at all.
    EXPECT_FALSE(e.build_slot(3));
    EXPECT_FALSE(e.build_slot(4));
    EXPECT_FALSE(e.build_slot(-1));
    EXPECT_EQ(Captured([&] { EXPECT_EQ(e.load(-2, kFileA), -1); }), std::string(e.tag) + "inst=-2 が未構築\n");
}

// A configuration outside the A2 shape builds through the generic WaveNet,
// whose weights the engine cannot replace.
TEST_P(DazEngineTest, GenericFallbackBuildsButRefusesWeightSwaps)
{
    const DazEngine& e = *GetParam();
    std::string config = e.config;
    std::size_t at = config.find("\"dilations\":[1,");
    ASSERT_NE(at, std::string::npos);
    // Changes only the first dilation, from 1 to 2. Dilations do not enter the weight count, so
    // the built-in weights still fit and the slot builds.
    config.replace(at, std::strlen("\"dilations\":[1,"), "\"dilations\":[2,");
    e.set_source(3, config.c_str(), nullptr, 0);
    ASSERT_TRUE(e.build_slot(3));
    std::vector<float> out = Run(-2, engine_test::Sine(kBlock * 4, 4, 0.2));
    EXPECT_TRUE(engine_test::Analyse(out, 4).finite);
    EXPECT_GT(engine_test::Analyse(out, 4).fundamental, 0.01);
    EXPECT_EQ(Captured([&] { EXPECT_EQ(e.load(-2, kFileA), -1); }),
              std::string(e.tag) + "重みの差し替え失敗 inst=-2 (" + kFileA + ")\n");
    // A weight list the configuration cannot take fails the slot.
    std::vector<float> short_list(e.weights.begin(), e.weights.end() - 1);
    // The null configuration brings back the built-in one, so the missing last weight is the only
    // reason left to fail.
    e.set_source(3, nullptr, short_list.data(), short_list.size());
    EXPECT_FALSE(e.build_slot(3));
}

// The built-in weights give a clean, audible and stable tone.
TEST_P(DazEngineTest, DefaultToneIsCleanAudibleAndStable)
{
    const DazEngine& e = *GetParam();
    e.prewarm(0);
    e.prewarm(1);
    const std::size_t n = kBlock * 75;  // 100 ms; 44 periods = 352 Hz
    // Slot 1 is prewarmed and then run on silence, which makes this block the settled reference
    // for the offset checks and for the recovery at the end.
    const std::vector<float> silence = Run(1, std::vector<float>(kBlock, 0.0f));
    EXPECT_LT(std::fabs(silence[0]), 0.03f);
    for (double amplitude : {0.01, 0.1, 0.3}) {
        SCOPED_TRACE(amplitude);
        // 4800 samples exceed both receptive fields, so nothing of the previous amplitude remains
        // in the measured run. The sine has whole periods, so the second run joins on without a
        // jump.
        Run(0, engine_test::Sine(n, 44, amplitude));  // settle
        engine_test::Tone t = engine_test::Analyse(Run(0, engine_test::Sine(n, 44, amplitude)), 44);
        ASSERT_TRUE(t.finite);
        EXPECT_GT(t.fundamental, 0.5 * amplitude);  // audible: close to unity gain
        EXPECT_LT(t.fundamental, 1.5 * amplitude);
        EXPECT_LT(t.distortion, 0.01);  // clean: under 1 % of the fundamental
        // The tone must sit around the same offset as silence, not around zero.
        EXPECT_NEAR(t.dc, silence[0], 0.01);
    }
    // A hot input compresses smoothly rather than growing.
    Run(0, engine_test::Sine(n, 44, 1.0));
    engine_test::Tone hot = engine_test::Analyse(Run(0, engine_test::Sine(n, 44, 1.0)), 44);
    EXPECT_LT(hot.fundamental, 1.2);
    EXPECT_GT(hot.fundamental, 0.3);
    // Stable: loud noise and a far too hot input stay bounded and return to the silence response.
    std::vector<float> noise(kBlock * 200);
    uint32_t seed = 1;
    for (float& v : noise) {
        // A linear congruential generator that relies on unsigned wrap-around, so the noise is the
        // same on each run. Read as signed and scaled, it covers -4 to 4; the first value is about
        // 1.89.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f * 4.0f;
    }
    std::vector<float> loud = Run(0, noise);
    for (float v : loud)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 8.0f) << v;
    // Rounds the history length up to whole blocks, as Run needs: 2201 becomes 35 blocks or 2240
    // samples, 2566 becomes 41 blocks or 2624. After that the output must equal the reference
    // exactly.
    Run(0, std::vector<float>(((e.prewarm_samples + kBlock - 1) / kBlock) * kBlock, 0.0f));
    EXPECT_EQ(Run(0, std::vector<float>(kBlock, 0.0f)), silence);
}

// The parameters are pointers to namespace-scope objects, which live as long as the tests. The
// name function makes the tests end in Amp or Head instead of an index.
INSTANTIATE_TEST_SUITE_P(Engines, DazEngineTest, testing::Values(&kAmp, &kHead),
                         [](const auto& info) { return std::string(info.param->name); });

TEST(DazBuiltin, AmpWeightsAndConfigurations)
{
    // The size is asserted first because the fixed indices below depend on it. 845 and 1349 are
    // the three-channel counts of the two models, and the last weight of each is the output scale,
    // 0.01.
    ASSERT_EQ(kDazAmpWeights.size(), 845u);
    EXPECT_EQ(kDazAmpWeights[0], 0.08377855f);
    EXPECT_EQ(kDazAmpWeights[1], 0.8781097f);
    EXPECT_EQ(kDazAmpWeights[2], -0.06994525f);
    EXPECT_EQ(kDazAmpWeights[843], 0.8457259f);
    EXPECT_EQ(kDazAmpWeights[844], 0.01f);
    for (float w : kDazAmpWeights) {
        EXPECT_NE(w, 0.0f);
        EXPECT_GE(w, -4.72755f);
        EXPECT_LE(w, 4.27520f);
    }
    ASSERT_EQ(kDazHeadDefaultWeights.size(), 1349u);
    EXPECT_EQ(kDazHeadDefaultWeights[1348], 0.01f);
    for (float w : kDazHeadDefaultWeights)
        EXPECT_TRUE(std::isfinite(w));
    // Pinned lengths catch an accidental edit of the built-in text, even one that still parses.
    EXPECT_EQ(std::strlen(kDazAmpConfig), 1548u);
    EXPECT_EQ(std::strlen(kDazHeadConfigJson), 1966u);
    EXPECT_EQ(std::strlen(kNamEngineConfig), 2269u);
}

}  // namespace
