// DAZ model binding: the bind outcomes, the network and the target sets it
// produces, knob stepping and ramp rates, loudness, the cabinet table and the
// core loads (on a stand-in engine).
#include "fxcore/models/daz/daz_prm.h"

#include "support/fxcore/fake_daz_engine.h"
#include "fxcore/models/biquad.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/daz/kdna.h"
#include "support/fxcore/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixture::DazGroupLayout;
using fixture::DazParmLayout;
using fixture::DazSectionLayout;

// Ids 0 and 1 drive the two knobs of BaseLayout. Id 2 is tied to no knob and serves as the direct
// parameter in KnobApplyEdges.
const char* kUidf = R"({"parameters":[{"id":0,"knob":"gain"},{"id":1,"knob":"tone"},{"id":2,"knob":""}]})";

// The smallest layout the tests bind: one group with one biquad in each bank, and one knob feeding
// each network. With dims left alone a network is a single dense layer 1 -> 4, which takes 4
// weights and 4 biases. TBLA therefore holds 16 floats and the post table starts at offset 8, the
// numbers that the expected messages below quote.
DazParmLayout BaseLayout()
{
    DazParmLayout s;
    s.ctrls = {"gain", "tone"};
    DazGroupLayout g;
    g.pre.src = {0};
    g.pre.kinds = {0};
    g.post.src = {1};
    g.post.kinds = {1};
    s.groups = {g};
    return s;
}

// A Kdna model written into the test's folder and opened.
class Model {
public:
    Model(uint32_t arch, const std::vector<fixture::Section>& sections)
    {
        // The counter gives each model its own file name, so a second model in the same test does
        // not overwrite a file that is still open.
        static int n = 0;
        name_ = "m" + std::to_string(++n) + ".kdna";
        fixture::WriteFile(name_, fixture::Kdna(arch, sections, name_));
        ok_ = Kdna_Open(name_.c_str(), &file_) == 0;
    }
    ~Model() { Kdna_Close(&file_); }
    const KdnaFile* file() const { return &file_; }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

private:
    KdnaFile file_{};
    bool ok_ = false;
    std::string name_;
};

// Packs the three sections a bind needs. Tests that leave one out or damage it build their own
// list instead.
std::vector<fixture::Section> Sections(const fixture::DazTables& t, const std::string& uidf = kUidf)
{
    return {fixture::Parm(t.parm), fixture::Uidf(uidf), fixture::Tbla(t.tbla)};
}

// Runs f with stdout captured; returns what it printed.
std::string Printed(const std::function<void()>& f)
{
    // Flushing first keeps output that was buffered earlier out of the capture. Only one capture
    // can be active at a time, so f must not start another.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Live parameter values for ApplyKnob: record r of unit 0.
uint32_t g_Live[18];
// A parameter id is read from record id + 2, so g_Live[2] is id 0 and g_Live[17] is id 15. The
// unit is ignored, and records past the array read as 0.
uint32_t Live(uint32_t, uint32_t record) { return record < 18 ? g_Live[record] : 0; }

// The instance records, the pool and the fake engine are global and outlive a test, so SetUp puts
// them back to a known start. The parameter state and filter bank belong to the fixture and are
// new for each test.
class DazPrm : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_FakeDaz = FakeDazEngine{};
        DazPool_Init();
        DazPrm_ForgetLoaded();
        for (uint32_t& v : g_Live)
            v = 50;
        api_ = std::make_unique<FxHostApi>();
        // Only unitPrmGetLive is filled in afterwards. Every other host entry stays zero, so code
        // under test that began to use one would have nothing to call.
        std::memset(api_.get(), 0, sizeof(FxHostApi));
        api_->unitPrmGetLive = Live;
        ctx_ = FxUnitCtx{0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
        state_ = std::make_unique<DazParamState>();
        bank_ = std::make_unique<DazFilterBank>();
        DazPrm_ResetFilters(state_.get(), bank_.get());
    }
    DazCoreInstance* Rec() { return DazPrm_GetInstance(0); }
    int32_t Bind(const Model& m) { return DazPrm_Bind(Rec(), m.file()); }
    void Apply(int32_t index) { DazPrm_ApplyKnob(&ctx_, api_.get(), Rec(), state_.get(), index); }

    fixture::TempCwd cwd_;
    std::unique_ptr<FxHostApi> api_;
    FxUnitCtx ctx_{};
    std::unique_ptr<DazParamState> state_;
    std::unique_ptr<DazFilterBank> bank_;
};

// One change to BaseLayout and the outcome it must have. rc is what Bind returns, and a message
// does not imply failure: skipped UIDF entries and a missing post print a line and still bind.
struct BindCase {
    const char* name;
    std::function<void(DazParmLayout&)> layout;
    std::string uidf;
    int extraFloats;       // appended to TBLA
    int32_t rc;
    const char* line;      // expected in the output; "" = nothing printed
};

// Runs every case on the same instance record, so a case that fails after one that succeeded also
// shows that the earlier binding is wiped.
TEST_F(DazPrm, BindOutcomes)
{
    auto same = [](DazParmLayout&) {};
    const std::vector<BindCase> cases = {
        {"base", same, kUidf, 0, 0, ""},
        {"nine ctrls", [](DazParmLayout& s) { s.ctrls = {"a", "b", "c", "d", "e", "f", "g", "h", "i"}; }, kUidf, 0, -1,
         "[DazPrm] ctrls 数が範囲外 (9)\n"},
        {"knob neither driven nor fixed", [](DazParmLayout& s) { s.ctrls.push_back("bias"); }, kUidf, 0, -1,
         "[DazPrm] ノブ 'bias' が UI にも fixed_knobs にも無い\n"},
        {"fixed knob", [](DazParmLayout& s) { s.ctrls.push_back("bias"); },
         R"({"parameters":[{"id":0,"knob":"gain"},{"id":1,"knob":"tone"}],"fixed_knobs":[{"knob":"bias","value":30}]})",
         0, 0, ""},
        {"id 14 ignored", same,
         R"({"parameters":[{"id":14,"knob":"gain"},{"id":1,"knob":"tone"},{"id":3,"knob":"gain"}]})", 0, 0, ""},
        {"id 16 skipped", same,
         R"({"parameters":[{"id":0,"knob":"gain"},{"id":1,"knob":"tone"},{"id":16,"knob":"gain"}]})", 0, 0,
         "[DazPrm] UIDF parameters[2] の id が範囲外 (16)\n"},
        {"unknown knob skipped", same,
         R"({"parameters":[{"id":0,"knob":"gain"},{"id":1,"knob":"tone"},{"id":4,"knob":"fuzz"}]})", 0, 0,
         "[DazPrm] UIDF の knob 'fuzz' が PARM に無い\n"},
        {"dims 2-8-4 at 60",
         [](DazParmLayout& s) {
             // The layers need 2·8 + 8 = 24 and 8·4 + 4 = 36 floats, 60 together. The float
             // appended to TBLA shows that unused space behind the last table is accepted.
             s.groups[0].pre.src = {0, 1};
             s.groups[0].pre.dims = {{2, 8}, {8, 4}};
         },
         kUidf, 1, 0, ""},
        {"dims 2-8-4 at 61",
         [](DazParmLayout& s) {
             s.groups[0].pre.src = {0, 1};
             s.groups[0].pre.dims = {{2, 8}, {8, 4}};
             // Declares 61 floats for layers that use 60. Here a surplus is an error, because
             // tbl_len must equal what the layer shapes need.
             s.groups[0].pre.tblLenAdjust = 1;
         },
         kUidf, 1, -1, "[DazPrm] tbl_len 不一致: 宣言 61 / 層形状から 60\n"},
        {"weights past tbl_len",
         [](DazParmLayout& s) { s.groups[0].pre.tblLenAdjust = -1; }, kUidf, 0, -1,
         "[DazPrm] dims の重みが tbl_len (7) を超える\n"},
        {"table past its end", [](DazParmLayout& s) { s.groups[0].post.tblLenAdjust = 1; }, kUidf, 0, -1,
         "[DazPrm] tbl_ofs / tbl_len が範囲外 ofs=8 len=9 total=16\n"},
        {"output width", [](DazParmLayout& s) { s.groups[0].pre.dims = {{1, 5}}; }, kUidf, 0, -1,
         "[DazPrm] 出力次元 5 が 3S+1 (4) と不一致\n"},
        {"in mismatch", [](DazParmLayout& s) { s.groups[0].pre.dims = {{2, 4}}; }, kUidf, 0, -1,
         "[DazPrm] dims[0] の in=2 が前段の幅 1 と合わない\n"},
        {"src out of range", [](DazParmLayout& s) { s.groups[0].pre.src = {2}; }, kUidf, 0, -1,
         "[DazPrm] src[0] が範囲外 (2)\n"},
        {"five kinds", [](DazParmLayout& s) { s.groups[0].pre.kinds = {0, 0, 0, 0, 0}; }, kUidf, 0, -1,
         "[DazPrm] kinds 数が範囲外 (5)\n"},
        {"kind 3", [](DazParmLayout& s) { s.groups[0].pre.kinds = {3}; }, kUidf, 0, -1,
         "[DazPrm] kinds[0] が範囲外 (3)\n"},
        {"nine groups", [](DazParmLayout& s) { s.groups.resize(9, s.groups[0]); }, kUidf, 0, -1,
         "[DazPrm] groups 数が範囲外 (9)\n"},
        {"post missing", [](DazParmLayout& s) { s.groups[0].post.present = false; }, kUidf, 0, 0,
         "[DazPrm] groups[0] に post が無い\n"},
        {"bad UIDF", same, "{", 0, -1, "[DazPrm] UIDF のパースに失敗\n"},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.name);
        DazParmLayout layout = BaseLayout();
        c.layout(layout);
        fixture::DazTables t = fixture::DazParm(layout);
        // Appends zeros after the tables are laid out, so the offsets recorded in PARM stay as
        // they were.
        t.tbla.resize(t.tbla.size() + size_t(c.extraFloats), 0.0f);
        Model m(2, Sections(t, c.uidf));
        ASSERT_TRUE(m.ok());
        int32_t rc = 0;
        const std::string out = Printed([&] { rc = Bind(m); });
        EXPECT_EQ(rc, c.rc);
        // An expected line is searched for inside the output, while a case without one demands
        // that nothing at all was printed.
        if (*c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        DazCoreInstance* r = Rec();
        EXPECT_EQ(r->bound, c.rc == 0 ? 1u : 0u);
        // A failed bind must leave nothing of a model behind: no direct parameter, table, biquads
        // or groups. FailedBindLeavesBanksInactive depends on this to pass audio through
        // unchanged.
        if (c.rc != 0) {
            EXPECT_EQ(DazPrm_GetDirectParam(r), -1);
            EXPECT_EQ(r->tableLength, 0u);
            EXPECT_EQ(r->preCount + r->postCount, 0u);
            EXPECT_EQ(r->sections.groupCount, 0);
        }
    }
}

// Looks at what a successful bind stores in the record: the id to knob map, the layers pointing
// into the table, and the running biquad index of each bank.
TEST_F(DazPrm, BindRecordContents)
{
    {  // knob map, direct parameter, id 14, fixed values
        DazParmLayout layout = BaseLayout();
        layout.ctrls.push_back("bias");
        const fixture::DazTables t = fixture::DazParm(layout);
        // tone is named by id 14 and by id 5. Id 14 is never entered in the map, so it is id 5
        // that makes the knob count as driven.
        Model m(2, Sections(t, R"({"parameters":[{"id":0,"knob":"gain"},{"id":14,"knob":"tone"},)"
                               R"({"id":5,"knob":"tone"},{"id":3,"knob":""}],"fixed_knobs":[{"knob":"bias"}]})"));
        ASSERT_EQ(Bind(m), 0);
        const DazCoreInstance* r = Rec();
        EXPECT_EQ(r->ctrlCount, 3u);
        EXPECT_EQ(r->knobMap[0], 0);
        EXPECT_EQ(r->knobMap[5], 1);
        EXPECT_EQ(r->knobMap[14], -1);
        EXPECT_EQ(DazPrm_GetDirectParam(r), 3);
        // The fixed_knobs entry for bias has no value, which gives the middle, 0.5. A knob that is
        // not fixed holds -1, outside the 0 to 1 range of knob values.
        EXPECT_FLOAT_EQ(r->fixedKnob[2], 0.5f);
        EXPECT_FLOAT_EQ(r->fixedKnob[0], -1.0f);
        EXPECT_EQ(r->preCount, 1u);
        EXPECT_EQ(r->postCount, 1u);
    }
    {  // dims 2 -> 8 -> 4: three layers, widest 8, weights in place
        DazParmLayout layout = BaseLayout();
        layout.groups[0].pre.src = {0, 1};
        layout.groups[0].pre.dims = {{2, 8}, {8, 4}};
        const fixture::DazTables t = fixture::DazParm(layout);
        Model m(2, Sections(t));
        ASSERT_EQ(Bind(m), 0);
        const DazCoreInstance* r = Rec();
        const DazNetwork& n = r->networks[0][0];
        ASSERT_EQ(n.layerCount, 3u);
        EXPECT_EQ(n.layers[0].type, 1u);
        EXPECT_EQ(n.layers[1].type, 2u);
        EXPECT_EQ(n.layers[2].in, 8u);
        EXPECT_EQ(n.widest, 8u);
        // The first layer's 2·8 weights take floats 0 to 15 and its 8 biases 16 to 23, so the last
        // layer's weights begin at 24. The ReLU between them has no table data.
        EXPECT_EQ(n.layers[0].biases, r->table + 16);
        EXPECT_EQ(n.layers[2].weights, r->table + 24);
        // The pre and post banks count their biquads separately, so post starts at 0 although pre
        // already holds one.
        EXPECT_EQ(r->sections.groups[0].post.firstSection, 0);
    }
    {  // eight groups of four biquads: each bank holds 32, their start indices follow
        DazParmLayout layout;
        layout.ctrls = {"gain"};
        DazGroupLayout g;
        g.pre.kinds = {0, 1, 2, 0};
        g.post.kinds = {2, 2, 2, 2};
        layout.groups.assign(8, g);
        const fixture::DazTables t = fixture::DazParm(layout);
        Model m(1, Sections(t, R"({"parameters":[{"id":0,"knob":"gain"}]})"));
        ASSERT_EQ(Bind(m), 0);
        // Eight groups of four is the largest layout: nine groups or five kinds are refused in
        // BindOutcomes. The last group starts at 7·4 = 28.
        EXPECT_EQ(Rec()->preCount, 32u);
        EXPECT_EQ(Rec()->postCount, 32u);
        EXPECT_EQ(Rec()->sections.groups[7].pre.firstSection, 28);
    }
}

// Covers sections that are absent, too big or unparsable. A file without PARM fails without a
// message, while one that has PARM but lacks TBLA reports it.
TEST_F(DazPrm, BindFailsOnTheContainer)
{
    const fixture::DazTables t = fixture::DazParm(BaseLayout());
    {  // no PARM: silent
        Model m(2, {fixture::Uidf(kUidf), fixture::Tbla(t.tbla)});
        int32_t rc = 0;
        EXPECT_EQ(Printed([&] { rc = Bind(m); }), "");
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(DazPrm_GetDirectParam(Rec()), -1);
    }
    {  // no TBLA
        Model m(2, {fixture::Parm(t.parm), fixture::Uidf(kUidf)});
        int32_t rc = 0;
        EXPECT_EQ(Printed([&] { rc = Bind(m); }), "[DazPrm] PARM / UIDF / TBLA のいずれかが取得できない\n");
        EXPECT_EQ(rc, -1);
    }
    {  // TBLA above 16384 floats
        std::vector<float> big = t.tbla;
        // One float more than the limit of 16384. The model must be refused whole, with
        // tableLength left at 0, and not cut down to fit.
        big.resize(16385, 0.0f);
        Model m(2, {fixture::Parm(t.parm), fixture::Uidf(kUidf), fixture::Tbla(big)});
        int32_t rc = 0;
        EXPECT_EQ(Printed([&] { rc = Bind(m); }), "[DazPrm] TBLA が上限超過 16385 > 16384 float\n");
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(Rec()->tableLength, 0u);
    }
    {  // PARM not JSON
        Model m(2, {fixture::Parm("{groups"), fixture::Uidf(kUidf), fixture::Tbla(t.tbla)});
        int32_t rc = 0;
        EXPECT_EQ(Printed([&] { rc = Bind(m); }), "[DazPrm] PARM のパースに失敗\n");
        EXPECT_EQ(rc, -1);
    }
    EXPECT_EQ(DazPrm_Bind(nullptr, nullptr), -1);
    EXPECT_EQ(DazPrm_GetInstance(3), nullptr);
    EXPECT_EQ(DazPrm_GetDirectParam(nullptr), -1);
}

// Binds a good model first, so the failing bind has something to clear. Applying the knobs
// afterwards must not activate the state, and both banks must return the buffer bit for bit.
TEST_F(DazPrm, FailedBindLeavesBanksInactive)
{
    Model good(2, Sections(fixture::DazParm(BaseLayout())));
    ASSERT_EQ(Bind(good), 0);
    Model bad(2, {fixture::Uidf(kUidf)});
    EXPECT_EQ(Bind(bad), -1);
    DazPrm_AttachState(Rec(), state_.get());
    Apply(-1);
    EXPECT_EQ(state_->active, 0u);
    EXPECT_FLOAT_EQ(state_->rampRate, 0.26666668f);
    float buf[64];
    for (int i = 0; i < 64; ++i)
        buf[i] = float(i) * 0.01f;
    DazPrm_ProcessPre(state_.get(), bank_.get(), buf, 64);
    DazPrm_ProcessPost(state_.get(), bank_.get(), buf, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(buf[i], float(i) * 0.01f);
}

// The network in double precision.
std::vector<double> RunDouble(const DazNetwork& n, std::vector<double> x)
{
    // Follows the bound layers but keeps every sum in double, as a reference for the float code.
    // Any type other than 2 is treated as dense here, so it suits only networks made of dense and
    // ReLU layers.
    for (uint32_t l = 0; l < n.layerCount; ++l) {
        const DazNetLayer& L = n.layers[l];
        if (L.type == 2) {
            for (double& v : x)
                v = v >= 0 ? v : 0;
            continue;
        }
        // Each output reads the whole input, so the results go to a separate vector and replace x
        // only when the layer is done.
        std::vector<double> y(L.out);
        for (uint32_t o = 0; o < L.out; ++o) {
            // Weights are stored row by row for each output: the weight from input i to output o
            // is at o·in + i.
            double acc = L.biases[o];
            for (uint32_t i = 0; i < L.in; ++i)
                acc += double(L.weights[o * L.in + i]) * x[i];
            y[o] = acc;
        }
        x = y;
    }
    return x;
}

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Recomputes every biquad from the bound weights in double precision and compares it with the
// targets that Apply(-1) sets. The two groups differ in sources, kinds and depth, so a mix-up of
// group, bank or index shows up as a wrong coefficient.
TEST_F(DazPrm, ApplyAllSetsEveryTargetFromTheWeights)
{
    DazParmLayout layout;
    layout.ctrls = {"gain", "tone", "bite"};
    layout.weightScale = 1.5f;
    DazGroupLayout a, b;
    a.pre.src = {0, 2};
    a.pre.kinds = {0, 1, 2};
    // Three biquads need 3·3 + 1 = 10 outputs: three values for each biquad and one trim for the
    // set. The post network ends in 3·2 + 1 = 7 for its two.
    a.pre.dims = {{2, 16}, {16, 10}};
    a.post.src = {1};
    a.post.kinds = {2, 0};
    a.post.dims = {{1, 6}, {6, 12}, {12, 7}};
    b.pre.src = {2, 1, 0};
    b.pre.kinds = {1};
    b.post.src = {0};
    b.post.kinds = {0, 0, 0, 0};
    layout.groups = {a, b};
    const fixture::DazTables t = fixture::DazParm(layout);
    Model m(2, Sections(t, R"({"parameters":[{"id":0,"knob":"gain"},{"id":1,"knob":"tone"}],)"
                           R"("fixed_knobs":[{"knob":"bite","value":80}]})"));
    ASSERT_EQ(Bind(m), 0);
    // Live values run from 0 to 100 and are divided by 100, so 20 and 90 become 0.2 and 0.9. bite
    // has no id and takes its fixed 80 as 0.8.
    g_Live[2] = 20;  // id 0
    g_Live[3] = 90;  // id 1
    DazPrm_AttachState(Rec(), state_.get());
    Apply(-1);
    const double knobs[3] = {0.2, 0.9, 0.8};
    EXPECT_EQ(state_->active, 1u);
    EXPECT_EQ(state_->preCount, 4u);
    EXPECT_EQ(state_->postCount, 6u);
    const DazCoreInstance* r = Rec();
    int checked = 0;
    for (int g = 0; g < r->sections.groupCount; ++g) {
        for (int bank = 0; bank < 2; ++bank) {
            const DazBankSet& s = bank == 0 ? r->sections.groups[g].pre : r->sections.groups[g].post;
            std::vector<double> in;
            for (int j = 0; j < s.srcCount; ++j)
                in.push_back(knobs[s.src[j]]);
            // The network sees the knobs in the order of src, not in knob order: b.pre lists {2,
            // 1, 0} and gets 0.8, 0.9, 0.2.
            const std::vector<double> o = RunDouble(r->networks[g][bank], in);
            const int K = s.sectionCount;
            // tanh is scaled by the larger of the two bounds and then clamped, so a lopsided range
            // reaches both ends. With bounds of -12 and 6 the scaled value spans ±12 and
            // everything above 6 becomes 6.
            const double tMax = std::max(std::fabs(s.tMin), std::fabs(s.tMax));
            const double trim = Clamp(std::tanh(o[3 * K]) * tMax, s.tMin, s.tMax);
            for (int k = 0; k < K; ++k) {
                // A sigmoid places the frequency between its bounds, with the upper one held to
                // 24000, half the sample rate. An output of 0 lands exactly midway.
                const double f = s.p0Min[k] + (std::min<double>(s.p0Max[k], 24000.0) - s.p0Min[k]) /
                                                  (1.0 + std::exp(-o[3 * k]));
                const double gMax = std::max(std::fabs(s.p1Min), std::fabs(s.p1Max));
                const double gain = Clamp(std::tanh(o[3 * k + 1]) * gMax, s.p1Min, s.p1Max);
                // The softplus is never negative, so q starts from its lower bound and only the
                // upper clamp has work to do. An output of 0 gives p2Min + 0.693.
                const double q = Clamp(s.p2Min + std::log1p(std::exp(o[3 * k + 2])), s.p2Min, s.p2Max);
                float want[5];
                Biquad_Design(want, s.kinds[k], float(f), float(q), float(gain), 48000.0f);
                for (int i = 0; i < 3 && k == 0; ++i)  // the set's trim rides on its first biquad
                    want[i] = float(want[i] * std::pow(10.0, trim / 20.0));
                // Biquads of all groups lie one after another in a bank, five floats each. The
                // second group's pre biquad is number 3, so its coefficients start at float 15.
                const float* got = state_->targets[bank].coef + 5 * (s.firstSection + k);
                for (int i = 0; i < 5; ++i)
                    EXPECT_NEAR(got[i], want[i], 2e-4 * std::max(1.0f, std::fabs(want[i])))
                        << "group " << g << " bank " << bank << " biquad " << k << " coef " << i;
                ++checked;
            }
        }
    }
    // 3 + 2 + 1 + 4 biquads. Without this count, an empty group list would let the loops pass
    // without comparing anything.
    EXPECT_EQ(checked, 10);
}

// Works on a hand-made table small enough to check on paper, so it tests the evaluation without a
// bind.
TEST_F(DazPrm, RunNetworkDenseAndRelu)
{
    // 2 -> 2 (ReLU) -> 1: y = 1 + 2·relu(x0 - x1) + 3·relu(x0 + x1 + 1)
    const float table[] = {1, -1, 1, 1, 0, 1, 2, 3, 1};
    DazNetwork n{};
    // The fields are type, inputs, outputs, weights and biases. The table holds four weights, two
    // biases, two weights and one bias, hence the offsets 4, 6 and 8.
    n.layers[0] = {1, 2, 2, table, table + 4};
    n.layers[1] = {2, 2, 2, nullptr, nullptr};
    n.layers[2] = {1, 2, 1, table + 6, table + 8};
    // Its widths are 0, so running it instead of skipping it would lose the result of the layer
    // before.
    n.layers[3] = {9, 0, 0, nullptr, nullptr};  // unknown: skipped
    n.layerCount = 4;
    n.inWidth = 2;
    n.outWidth = 1;
    n.widest = 2;
    // The scratch buffer is twice the widest layer of this network.
    float work[4], out[1];
    const float in1[2] = {0.25f, 0.75f};  // relu(-0.5) = 0, relu(2)
    DazPrm_RunNetwork(&n, in1, out, work);
    EXPECT_FLOAT_EQ(out[0], 1.0f + 3.0f * 2.0f);
    const float in2[2] = {2.0f, -3.5f};  // relu(5.5), relu(-0.5) = 0
    DazPrm_RunNetwork(&n, in2, out, work);
    EXPECT_FLOAT_EQ(out[0], 1.0f + 2.0f * 5.5f);
}

DazParmLayout Smoothing(const std::string& s)
{
    DazParmLayout layout = BaseLayout();
    layout.smoothing = s;
    return layout;
}

// Moves knob 0 from 0 to 100 and records every value it passes through. knob_step is the largest
// move per update in percent, and the distance is split into equal steps: 100 / 25 gives 4 steps
// of 0.25.
TEST_F(DazPrm, KnobSteps)
{
    struct Case {
        const char* smoothing;
        std::vector<float> values;  // knob 0 after the apply and each update
    } cases[] = {
        {R"({"knob_step":25})", {0.25f, 0.5f, 0.75f, 1.0f}},
        {R"({"knob_step":0})", {1.0f}},
        {R"({"knob_step":100})", {1.0f}},
        {R"({"knob_step":12})", {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f}},  // at most 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.smoothing);
        Model m(2, Sections(fixture::DazParm(Smoothing(c.smoothing))));
        ASSERT_EQ(Bind(m), 0);
        // The state is shared by all cases, so the knob values of the case before must go first.
        DazPrm_ResetFilters(state_.get(), bank_.get());
        DazPrm_AttachState(Rec(), state_.get());
        g_Live[2] = 0;
        // Index -1 sets all knobs at once without stepping, which gives the ramp a known start at
        // 0.
        Apply(-1);
        EXPECT_FLOAT_EQ(state_->knobValue[0], 0.0f);
        const std::vector<float> before(state_->targets[0].coef, state_->targets[0].coef + 5);
        g_Live[2] = 100;
        // Applying a single knob takes the first step straight away, so only the number of values
        // less one remains. A step of 12 would need 9 moves, but 8 is the limit, so each becomes
        // 0.125.
        Apply(0);
        std::vector<float> got{state_->knobValue[0]};
        EXPECT_NE(std::vector<float>(state_->targets[0].coef, state_->targets[0].coef + 5), before);
        EXPECT_EQ(state_->stepsLeft, int32_t(c.values.size()) - 1);
        int32_t more = 1;
        // The bound of 20 stops the test if the updates never report an end. A value is stored
        // only when it differs from the last, so an update that moves nothing adds no entry.
        for (int i = 0; i < 20 && more; ++i) {
            more = DazPrm_UpdateFilters(Rec(), state_.get());
            if (got.back() != state_->knobValue[0])
                got.push_back(state_->knobValue[0]);
        }
        ASSERT_EQ(got.size(), c.values.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.values[i], 1e-6f) << "step " << i;
        EXPECT_EQ(DazPrm_UpdateFilters(Rec(), state_.get()), 0);
        EXPECT_FLOAT_EQ(state_->knobValue[1], 0.5f);  // untouched
    }
}

// Covers the indices that must do nothing, the difference between applying all knobs with and
// without smoothing, and calls with null arguments.
TEST_F(DazPrm, KnobApplyEdges)
{
    Model m(2, Sections(fixture::DazParm(BaseLayout())));
    ASSERT_EQ(Bind(m), 0);
    DazPrm_AttachState(Rec(), state_.get());
    Apply(-1);
    // The direct parameter and unmapped ids change nothing.
    const std::vector<float> pre(state_->targets[0].coef, state_->targets[0].coef + 10);
    g_Live[4] = 0;
    Apply(2);
    g_Live[9] = 0;
    Apply(7);
    EXPECT_EQ(std::vector<float>(state_->targets[0].coef, state_->targets[0].coef + 10), pre);
    EXPECT_EQ(DazPrm_UpdateFilters(Rec(), state_.get()), 0);
    // Index 16 applies all with smoothing.
    g_Live[2] = 0;
    g_Live[3] = 100;
    // Both knobs start at 0.5 with the default step of 25, so each needs two moves. The first is
    // made here and one is left.
    Apply(16);
    EXPECT_NEAR(state_->knobValue[0], 0.25f, 1e-6f);
    EXPECT_NEAR(state_->knobValue[1], 0.75f, 1e-6f);
    EXPECT_EQ(state_->stepsLeft, 1);
    // Jump: the unit's record moves to its targets at once.
    ASSERT_EQ(DazPool_Alloc(0), 0);
    // RefreshUnit takes only a unit number and finds the state through the unit's pool instance,
    // so it needs both the allocation above and the earlier DazPrm_AttachState.
    DazPrm_RefreshUnit(0);
    EXPECT_FLOAT_EQ(state_->knobValue[0], 0.0f);
    EXPECT_FLOAT_EQ(state_->knobValue[1], 1.0f);
    EXPECT_EQ(state_->stepsLeft, 0);
    EXPECT_EQ(DazPrm_UpdateFilters(Rec(), state_.get()), 0);
    // Null and inactive states.
    DazPrm_ApplyKnob(&ctx_, api_.get(), Rec(), nullptr, 0);
    DazPrm_ApplyKnob(&ctx_, api_.get(), nullptr, state_.get(), 0);
    DazPrm_ResetFilters(state_.get(), nullptr);
    EXPECT_EQ(DazPrm_UpdateFilters(Rec(), state_.get()), 0);
    // Unit 5 holds no instance, so there is no record to refresh and the call must simply return.
    DazPrm_RefreshUnit(5);
}

// The expected rates agree with 2.6666668 divided by sms_tc_ms, held to at most 1: 1000 ms gives
// 0.0026666668, while 0.5 ms would give 5.33 and ends at 1. Zero and negative times also give 1.
// knob_step is held between 0 and 100.
TEST_F(DazPrm, RampRates)
{
    struct Case {
        const char* smoothing;
        float rate;
        float knobStep;
    } cases[] = {
        {"", 0.26666668f, 25.0f},
        {R"({"sms_tc_ms":0})", 1.0f, 25.0f},
        {R"({"sms_tc_ms":1000,"knob_step":40})", 0.0026666668f, 40.0f},
        {R"({"sms_tc_ms":0.5,"knob_step":400})", 1.0f, 100.0f},
        {R"({"sms_tc_ms":-3,"knob_step":-2})", 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.smoothing);
        Model m(2, Sections(fixture::DazParm(Smoothing(c.smoothing))));
        ASSERT_EQ(Bind(m), 0);
        DazPrm_AttachState(Rec(), state_.get());
        EXPECT_FLOAT_EQ(state_->rampRate, c.rate);
        EXPECT_FLOAT_EQ(state_->knobStep, c.knobStep);
        EXPECT_EQ(Rec()->state, state_.get());
    }
    // Without a record the state still receives the default rate and step, and does not keep those
    // of the last case.
    DazPrm_AttachState(nullptr, state_.get());
    EXPECT_FLOAT_EQ(state_->rampRate, 0.26666668f);
    EXPECT_FLOAT_EQ(state_->knobStep, 25.0f);
}

// The gain lifts a model to a level that depends on arch: -10.5 dB for 2 and 3, -12.5 dB for 1.
// From -30.5 dB that is 20 dB, a factor of 10. At -60 dB the factor would be about 298 and is
// limited to 100; at 40 dB it would be about 0.003 and is limited to 0.01.
TEST_F(DazPrm, Loudness)
{
    struct Case {
        uint32_t arch;
        const char* info;  // null: no INFO section
        int32_t rc;
        float gain;
        const char* line;
    } cases[] = {
        {2, R"({"loudness_db":-30.5})", 0, 10.0f, ""},
        {3, R"({"loudness_db":-10.5})", 0, 1.0f, ""},
        {1, R"({"loudness_db":-32.5})", 0, 10.0f, ""},
        {1, "{}", 0, 1.0f, ""},
        {2, R"({"loudness_db":-60})", 0, 100.0f,
         "[DazPrm] loudness 補正が上限超過 loudness_db=-60.00。100.00 に制限\n"},
        {2, R"({"loudness_db":40})", 0, 0.01f, "[DazPrm] loudness 補正が下限未満 loudness_db=40.00。0.01 に制限\n"},
        {2, nullptr, -1, 1.0f, "[DazPrm] INFO セクションが無いため loudness 補正なし\n"},
        {2, "{x", -1, 1.0f, "[DazPrm] INFO のパースに失敗。loudness 補正なし\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info ? c.info : "no INFO");
        std::vector<fixture::Section> s = {fixture::Uidf(kUidf)};
        if (c.info)
            s.push_back(fixture::Info(c.info));
        Model m(c.arch, s);
        // A value no case expects, so each path, including the failing ones, must write the gain
        // itself.
        Rec()->gain = 7.0f;
        int32_t rc = 0;
        EXPECT_EQ(Printed([&] { rc = DazPrm_LoadLoudness(Rec(), m.file()); }), c.line);
        EXPECT_EQ(rc, c.rc);
        EXPECT_NEAR(DazPrm_GetGain(Rec()), c.gain, c.gain * 1e-6f);
    }
    EXPECT_FLOAT_EQ(DazPrm_GetGain(nullptr), 1.0f);
}

// The cases run on one record with the good table first, so the two failures must also remove the
// table that was loaded before.
TEST_F(DazPrm, CabinetTable)
{
    std::vector<float> cab(1024);
    for (size_t i = 0; i < cab.size(); ++i)
        cab[i] = float(i) * 1e-4f;
    struct Case {
        std::vector<fixture::Section> sections;
        int32_t rc;
        uint32_t length;
        const char* line;
    } cases[] = {
        {{fixture::Tblb(cab)}, 0, 1024, ""},
        {{fixture::Tblb(std::vector<float>(512, 0.1f))}, -1, 0, "[DazPrm] TBLB の長さが不正 512 (期待 1024)\n"},
        {{fixture::Uidf(kUidf)}, -1, 0, ""},
    };
    for (const Case& c : cases) {
        Model m(1, c.sections);
        // Sets the length as if a table were present, so that a failed load has to clear it.
        Rec()->cabLength = 1024;
        int32_t rc = 0;
        EXPECT_EQ(Printed([&] { rc = DazPrm_LoadCabTable(Rec(), m.file()); }), c.line);
        EXPECT_EQ(rc, c.rc);
        // The getter must overwrite this 77 even when it returns null, because callers read the
        // length either way.
        uint32_t length = 77;
        const float* table = DazPrm_GetCabTable(Rec(), &length);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(table != nullptr, c.length > 0);
        if (table) {
            EXPECT_EQ(table[1000], cab[1000]);
        }
    }
}

// Follows one record through request, load, repeat, forget, failure and retry. The fake engine
// counts its load calls, which shows when a repeated DazPrm_LoadCore is answered without loading.
TEST_F(DazPrm, CoreLoadsOncePerFile)
{
    DazCoreInstance* r = Rec();
    EXPECT_EQ(DazPrm_LoadCore(r, 0), 0);  // nothing requested
    EXPECT_EQ(g_FakeDaz.loads[0] + g_FakeDaz.loads[1], 0);
    DazPrm_SetCore(r, "daz_data/a.kdna", 1);
    EXPECT_EQ(DazPrm_LoadCore(r, 0), 0);
    EXPECT_EQ(DazPrm_LoadCore(r, 0), 0);
    EXPECT_EQ(g_FakeDaz.loads[0], 1);
    EXPECT_EQ(g_FakeDaz.loadPath, "daz_data/a.kdna");
    // The load also allocates the pool instance for the unit: unit 0 is the first to ask and gets
    // 0.
    EXPECT_EQ(r->engineInstance, 0);
    // Rebinding keeps the loaded core.
    Model m(1, Sections(fixture::DazParm(BaseLayout())));
    ASSERT_EQ(Bind(m), 0);
    EXPECT_EQ(DazPrm_LoadCore(r, 0), 0);
    EXPECT_EQ(g_FakeDaz.loads[0], 1);
    DazPrm_ForgetLoaded();
    EXPECT_EQ(DazPrm_LoadCore(r, 0), 0);
    EXPECT_EQ(g_FakeDaz.loads[0], 2);
    // A failed load is tried again.
    DazPrm_SetCore(r, "daz_data/h.kdna", 2);
    g_FakeDaz.failLoad = true;
    int32_t rc = 0;
    EXPECT_EQ(Printed([&] { rc = DazPrm_LoadCore(r, 0); }),
              "[DazPrm] コア重みのロード失敗 arch=DAZ_Head inst=0 (daz_data/h.kdna)\n");
    EXPECT_EQ(rc, -1);
    // The path is recorded as loaded only after success. If it stayed set here, the next call
    // would take the core as present and skip the retry.
    EXPECT_STREQ(r->loadedPath, "");
    g_FakeDaz.failLoad = false;
    EXPECT_EQ(DazPrm_LoadCore(r, 0), 0);
    // The failed attempt counts as well, so one failure and one success make 2.
    EXPECT_EQ(g_FakeDaz.loads[1], 2);
    EXPECT_EQ(DazPrm_LoadCore(r, 0), 0);
    EXPECT_EQ(g_FakeDaz.loads[1], 2);
    // No pool instance left.
    ASSERT_EQ(DazPool_Alloc(1), 1);
    ASSERT_EQ(DazPool_Alloc(2), 2);
    // Units 0, 1 and 2 now hold all three instances, so unit 3 cannot get one even though record 2
    // exists.
    DazCoreInstance* r2 = DazPrm_GetInstance(2);
    DazPrm_SetCore(r2, "daz_data/s.kdna", 3);
    // Only part of the output is compared, because the full pool prints its own line too.
    EXPECT_NE(Printed([&] { rc = DazPrm_LoadCore(r2, 3); }).find("[DazPrm] コアインスタンスを確保できない unit=3\n"),
              std::string::npos);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(r2->engineInstance, -1);
    // A null path clears the request.
    DazPrm_SetCore(r, nullptr, 2);
    EXPECT_STREQ(r->requestedPath, "");
    EXPECT_EQ(r->arch, 0u);
}

}  // namespace
