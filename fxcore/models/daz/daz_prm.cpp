// DAZ model binding. The records are touched by control threads under the
// edit lock only; the audio thread sees the parameter state's counts, active
// flag and ramp rate (single words) and the bank targets (under their counter).
#include "fxcore/models/daz/daz_prm.h"

#include "fxcore/core/base/shared_word.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/daz/kdna.h"
#include "fxcore/nam/engines/daz_amp_engine.h"
#include "fxcore/nam/engines/daz_head_engine.h"

#include <cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// One record per model instance; the index is the one DazPool hands out, as DazPrm_GetUnitInstance
// relies on.
DazCoreInstance s_Inst[kDazPrmInstances];

void ResetRecord(DazCoreInstance* r);

// A record never bound says "no knob" everywhere.
bool InitRecords()
{
    for (DazCoreInstance& r : s_Inst) {
        ResetRecord(&r);
        for (int32_t& m : r.knobMap)
            m = -1;
        for (float& f : r.fixedKnob)
            f = -1.0f;
        r.engineInstance = -1;
    }
    return true;
}

constexpr float kDefaultRampRate = 0.26666668f;
constexpr uint32_t kAllKnobs = 0xFFFFFFFFu;
// StepKnobs, DazPrm_UpdateFilters and DazPrm_RefreshUnit share this threshold, so an update stops
// asking for more calls exactly when a step would no longer move a knob.
constexpr float kKnobEpsilon = 1e-6f;

// Cuts src to fit, always ends it with a zero, and turns null into an empty string, which the path
// fields use for "none".
void Copy(char* dst, std::size_t size, const char* src)
{
    std::snprintf(dst, size, "%s", src ? src : "");
}

// Everything that a bind starts from; the knob map, fixed values, core paths,
// arch and engine instance stay.
void ResetRecord(DazCoreInstance* r)
{
    r->tableLength = 0;
    r->gain = 1.0f;
    r->cabLength = 0;
    r->ctrlCount = 0;
    r->bound = 0;
    std::memset(&r->sections, 0, sizeof r->sections);
    std::memset(r->networks, 0, sizeof r->networks);
    std::memset(r->ctrlNames, 0, sizeof r->ctrlNames);
    r->directParam = -1;
    r->preCount = 0;
    r->postCount = 0;
    r->smsTcMs = 5.0f;
    r->knobStep = 25;
    // A bind therefore drops the attached state: DazPrm_AttachState has to follow it, or
    // DazPrm_RefreshUnit does nothing for this record.
    r->state = nullptr;
}

// Exists for its side effect: the records are filled during static initialisation, after s_Inst,
// which is defined above it.
const bool s_Initialised = InitRecords();

// Integer value of an item, fallback when it is not a number.
int32_t IntOf(const cJSON* item, int32_t fallback)
{
    if (!cJSON_IsNumber(item))
        return fallback;
    const double v = item->valuedouble;
    // Tested before the conversion, because casting an out-of-range double to int32_t is
    // undefined; a NaN fails the test as well. Fractions are cut towards zero, so 2.9 reads as 2.
    if (!(v > -2147483648.0 && v < 2147483647.0))
        return fallback;
    return int32_t(v);
}

float FloatOf(const cJSON* item, float fallback) { return cJSON_IsNumber(item) ? float(item->valuedouble) : fallback; }

const cJSON* Item(const cJSON* obj, const char* key) { return cJSON_GetObjectItemCaseSensitive(obj, key); }

// Anything but an array counts as empty, so the callers' range checks reject a missing or mistyped
// list without a test of their own.
int32_t ArraySize(const cJSON* item) { return cJSON_IsArray(item) ? cJSON_GetArraySize(item) : 0; }

// Only the first ctrlCount names are searched, so ctrlCount and the names must be set before the
// UIDF part is read. Of two equal names the first wins.
int32_t KnobByName(const DazCoreInstance* r, const char* name)
{
    for (uint32_t k = 0; k < r->ctrlCount; ++k)
        if (std::strcmp(r->ctrlNames[k], name) == 0)
            return int32_t(k);
    return -1;
}

// Parses one section object into set and net; false after printing its line.
bool ParseSection(DazCoreInstance* r, const cJSON* sec, DazBankSet* set, DazNetwork* net, uint32_t* total)
{
    // Sources are knob indices, checked against ctrlCount; the record's ctrlCount and tableLength
    // must already be set when a section is parsed.
    const cJSON* src = Item(sec, "src");
    const int32_t srcCount = ArraySize(src);
    if (srcCount < 1 || srcCount > 8) {
        std::printf("[DazPrm] src 数が範囲外 (%d)\n", srcCount);
        return false;
    }
    for (int32_t j = 0; j < srcCount; ++j) {
        const int32_t k = IntOf(cJSON_GetArrayItem(src, j), -1);
        if (k < 0 || k >= int32_t(r->ctrlCount)) {
            std::printf("[DazPrm] src[%d] が範囲外 (%d)\n", j, k);
            return false;
        }
        set->src[j] = k;
    }
    set->srcCount = srcCount;

    const cJSON* kinds = Item(sec, "kinds");
    const int32_t K = ArraySize(kinds);
    if (K < 1 || K > 4) {
        std::printf("[DazPrm] kinds 数が範囲外 (%d)\n", K);
        return false;
    }
    for (int32_t j = 0; j < K; ++j) {
        const cJSON* e = cJSON_GetArrayItem(kinds, j);
        if (cJSON_IsString(e)) {
            std::printf("[DazPrm] kinds[%d] が数値でない\n", j);
            return false;
        }
        const int32_t kind = IntOf(e, -1);
        if (kind < 0 || kind > 2) {
            std::printf("[DazPrm] kinds[%d] が範囲外 (%d)\n", j, kind);
            return false;
        }
        set->kinds[j] = kind;
    }
    set->sectionCount = K;

    const cJSON* range = Item(sec, "range");
    if (!range) {
        std::printf("[DazPrm] range が無い\n");
        return false;
    }
    const cJSON* p0Min = Item(range, "p0_min");
    const cJSON* p0Max = Item(range, "p0_max");
    const int32_t nMin = ArraySize(p0Min), nMax = ArraySize(p0Max);
    if (nMin != K || nMax != K) {
        std::printf("[DazPrm] range の p0_min / p0_max の要素数が kinds と合わない (%d / %d / %d)\n", nMin, nMax, K);
        return false;
    }
    for (int32_t j = 0; j < K; ++j) {
        set->p0Min[j] = FloatOf(cJSON_GetArrayItem(p0Min, j), 20.0f);
        set->p0Max[j] = FloatOf(cJSON_GetArrayItem(p0Max, j), 20000.0f);
    }
    const char* keys[6] = {"p1_min", "p1_max", "t_min", "t_max", "p2_min", "p2_max"};
    float* dst[6] = {&set->p1Min, &set->p1Max, &set->tMin, &set->tMax, &set->p2Min, &set->p2Max};
    for (int i = 0; i < 6; ++i) {
        const cJSON* v = Item(range, keys[i]);
        // A missing key refuses the section, whereas a key that is present but not a number reads
        // as 0.
        if (!v) {
            std::printf("[DazPrm] range に %s が無い\n", keys[i]);
            return false;
        }
        *dst[i] = FloatOf(v, 0.0f);
    }

    const cJSON* dims = Item(sec, "dims");
    const int32_t D = ArraySize(dims);
    if (D < 1 || D > 4) {
        std::printf("[DazPrm] dims 数が範囲外 (%d)\n", D);
        return false;
    }

    const cJSON* ofsItem = Item(sec, "tbl_ofs");
    const cJSON* lenItem = Item(sec, "tbl_len");
    if (!ofsItem || !lenItem) {
        std::printf("[DazPrm] tbl_ofs / tbl_len が無い\n");
        return false;
    }
    const int32_t ofs = IntOf(ofsItem, -1), len = IntOf(lenItem, -1);
    // Comparing len with what remains after ofs avoids the sum ofs + len, which could overflow.
    // With 100 floats in the table, ofs 90 and len 20 fail because 20 > 10.
    if (ofs < 0 || len < 0 || uint32_t(ofs) > r->tableLength || uint32_t(len) > r->tableLength - uint32_t(ofs)) {
        std::printf("[DazPrm] tbl_ofs / tbl_len が範囲外 ofs=%d len=%d total=%u\n", ofs, len, r->tableLength);
        return false;
    }

    // w is the width coming out of the previous layer, p the position in the table of the next
    // layer's weights, both advanced once per dims entry.
    uint32_t w = uint32_t(srcCount), p = uint32_t(ofs), widest = 0, layers = 0;
    int32_t lastOut = 0;
    for (int32_t j = 0; j < D; ++j) {
        const cJSON* dj = cJSON_GetArrayItem(dims, j);
        const int32_t in = IntOf(Item(dj, "in"), 0);
        const int32_t out = IntOf(Item(dj, "out"), 0);
        // 64 is kDazNetOutputs, the width for which the scratch vectors in daz_bank.cpp are sized.
        if (out < 1 || out > 64) {
            std::printf("[DazPrm] dims[%d] の次元が範囲外 in=%d out=%d\n", j, in, out);
            return false;
        }
        if (in != int32_t(w)) {
            std::printf("[DazPrm] dims[%d] の in=%d が前段の幅 %d と合わない\n", j, in, int32_t(w));
            return false;
        }
        // Weights plus biases, worked out in 64 bits and checked before pointers into the table
        // are made. A layer with in 2 and out 16 takes 2·16 + 16 = 48 floats.
        const uint64_t need = uint64_t(p - uint32_t(ofs)) + uint64_t(in) * uint64_t(out) + uint64_t(out);
        if (need > uint64_t(len)) {
            std::printf("[DazPrm] dims の重みが tbl_len (%u) を超える\n", uint32_t(len));
            return false;
        }
        DazNetLayer& d = net->layers[layers++];
        d.type = 1;
        d.in = uint32_t(in);
        d.out = uint32_t(out);
        // The pointers lead into the record's own table and not the file's data, so a network
        // holds only until the next bind overwrites that table.
        d.weights = r->table + p;
        d.biases = r->table + p + uint32_t(in * out);
        p += uint32_t(in * out + out);
        // A type 2 layer goes between the weight layers but not after the last, whose outputs must
        // be able to go negative for the tanh and sigmoid in SynthesizeSet. D entries make 2D - 1
        // layers.
        if (j != D - 1) {
            DazNetLayer& relu = net->layers[layers++];
            relu = DazNetLayer{2, uint32_t(out), uint32_t(out), nullptr, nullptr};
        }
        w = uint32_t(out);
        widest = std::max(widest, uint32_t(out));
        lastOut = out;
    }
    if (p - uint32_t(ofs) != uint32_t(len)) {
        std::printf("[DazPrm] tbl_len 不一致: 宣言 %u / 層形状から %u\n", uint32_t(len), p - uint32_t(ofs));
        return false;
    }
    // Three values per section and one overall gain, the layout SynthesizeSet reads: two kinds
    // need 7 outputs.
    if (lastOut != 3 * K + 1) {
        std::printf("[DazPrm] 出力次元 %d が 3S+1 (%d) と不一致\n", lastOut, 3 * K + 1);
        return false;
    }
    net->layerCount = layers;
    net->inWidth = uint32_t(srcCount);
    net->outWidth = uint32_t(3 * K + 1);
    net->widest = widest;
    set->network = net;
    // Sections are packed in group order within a bank: pre sets of 3 and 2 sections start at 0
    // and 3 and leave a total of 5.
    set->firstSection = int32_t(*total);
    *total += uint32_t(K);
    if (*total > uint32_t(kDazBankSections)) {
        std::printf("[DazPrm] biquad 段数が上限 %d を超過\n", kDazBankSections);
        return false;
    }
    set->present = 1;
    return true;
}

// Steps 4 on of a bind; false after printing the failure's line.
bool ParseAll(DazCoreInstance* r, const cJSON* parm, const char* uidfText, cJSON** uidfOut)
{
    const cJSON* smoothing = Item(parm, "smoothing");
    // Without a smoothing object the lookups yield null, and the defaults of 5 ms and a step of 25
    // apply.
    float sms = FloatOf(Item(smoothing, "sms_tc_ms"), 5.0f);
    sms = sms < 0.0f ? 0.0f : (sms > 500.0f ? 500.0f : sms);
    int32_t step = IntOf(Item(smoothing, "knob_step"), 25);
    step = std::clamp(step, 0, 100);
    r->smsTcMs = sms;
    r->knobStep = uint32_t(step);

    const cJSON* ctrls = Item(parm, "ctrls");
    const int32_t ctrlCount = ArraySize(ctrls);
    if (ctrlCount < 1 || ctrlCount > 8) {
        std::printf("[DazPrm] ctrls 数が範囲外 (%d)\n", ctrlCount);
        return false;
    }
    // ResetRecord leaves the knob map and the fixed values alone, so entries of the previous model
    // have to be cleared here.
    for (int32_t& m : r->knobMap)
        m = -1;
    r->directParam = -1;
    for (float& f : r->fixedKnob)
        f = -1.0f;
    // The parsed tree is handed out at once, so that DazPrm_Bind can delete it whichever way this
    // function returns.
    cJSON* uidf = cJSON_Parse(uidfText);
    *uidfOut = uidf;
    if (!uidf) {
        std::printf("[DazPrm] UIDF のパースに失敗\n");
        return false;
    }
    r->ctrlCount = uint32_t(ctrlCount);
    for (int32_t k = 0; k < ctrlCount; ++k) {
        const cJSON* id = Item(cJSON_GetArrayItem(ctrls, k), "id");
        Copy(r->ctrlNames[k], sizeof r->ctrlNames[k], cJSON_IsString(id) ? id->valuestring : "");
    }

    const cJSON* params = Item(uidf, "parameters");
    for (int32_t e = 0; e < ArraySize(params); ++e) {
        const cJSON* el = cJSON_GetArrayItem(params, e);
        const int32_t id = IntOf(Item(el, "id"), -1);
        // The id indexes knobMap. A bad entry is reported and skipped; it fails the bind only if a
        // knob is left without a source further down.
        if (id < 0 || id > 15) {
            std::printf("[DazPrm] UIDF parameters[%d] の id が範囲外 (%d)\n", e, id);
            continue;
        }
        if (id == 14)
            continue;
        const cJSON* knob = Item(el, "knob");
        const char* name = cJSON_IsString(knob) ? knob->valuestring : "";
        // A parameter that names no knob becomes the direct parameter; if several do, the last one
        // stands.
        if (name[0] == 0) {
            r->directParam = id;
            continue;
        }
        const int32_t k = KnobByName(r, name);
        if (k < 0) {
            std::printf("[DazPrm] UIDF の knob '%s' が PARM に無い\n", name);
            continue;
        }
        r->knobMap[id] = k;
    }

    const cJSON* fixed = Item(uidf, "fixed_knobs");
    for (int32_t e = 0; e < ArraySize(fixed); ++e) {
        const cJSON* el = cJSON_GetArrayItem(fixed, e);
        const cJSON* knob = Item(el, "knob");
        const int32_t k = cJSON_IsString(knob) ? KnobByName(r, knob->valuestring) : -1;
        // Percent to 0..1, with 50 when the value is no number: 70 is stored as 0.7. A negative
        // entry means "not fixed", which is how the check below reads it.
        if (k >= 0)
            r->fixedKnob[k] = FloatOf(Item(el, "value"), 50.0f) * 0.01f;
    }

    // Each knob needs a fixed value or a UI parameter. A knob may have both; DazPrm_ApplyKnob then
    // lets the UI value replace the fixed one.
    for (uint32_t k = 0; k < r->ctrlCount; ++k) {
        if (r->fixedKnob[k] >= 0.0f)
            continue;
        bool driven = false;
        for (int32_t m : r->knobMap)
            driven = driven || m == int32_t(k);
        if (!driven) {
            std::printf("[DazPrm] ノブ '%s' が UI にも fixed_knobs にも無い\n", r->ctrlNames[k]);
            return false;
        }
    }

    const cJSON* groups = Item(parm, "groups");
    const int32_t groupCount = ArraySize(groups);
    if (groupCount < 1 || groupCount > 8) {
        std::printf("[DazPrm] groups 数が範囲外 (%d)\n", groupCount);
        return false;
    }
    r->sections.groupCount = groupCount;
    // Pre and post sections are counted apart because they go to separate banks, each with its own
    // limit of kDazBankSections.
    uint32_t totals[2] = {0, 0};
    for (int32_t g = 0; g < groupCount; ++g) {
        const cJSON* secs = Item(cJSON_GetArrayItem(groups, g), "sections");
        for (int b = 0; b < 2; ++b) {
            const char* which = b == 0 ? "pre" : "post";
            DazBankSet* set = b == 0 ? &r->sections.groups[g].pre : &r->sections.groups[g].post;
            DazNetwork* net = &r->networks[g][b];
            const cJSON* sec = Item(secs, which);
            // A missing side is reported but allowed: the zeroed set has present 0, so synthesis
            // passes over it and it takes up no sections.
            if (!cJSON_IsObject(sec)) {
                std::printf("[DazPrm] groups[%d] に %s が無い\n", g, which);
                std::memset(set, 0, sizeof *set);
                std::memset(net, 0, sizeof *net);
                continue;
            }
            if (!ParseSection(r, sec, set, net, &totals[b]))
                return false;
        }
    }
    r->preCount = totals[0];
    r->postCount = totals[1];
    return true;
}

// Moves every knob value one step of rate r towards its target; the mask of those that moved.
uint32_t StepKnobs(DazParamState* s, float r)
{
    uint32_t mask = 0;
    for (int32_t k = 0; k < kDazKnobs; ++k) {
        if (std::fabs(s->knobTarget[k] - s->knobValue[k]) > kKnobEpsilon) {
            // Called with r = 1/n while n steps remain, this gives equal steps: from 0.2 to 0.8
            // with n = 3 the value goes to 0.4, 0.6 and 0.8.
            s->knobValue[k] += (s->knobTarget[k] - s->knobValue[k]) * r;
            mask |= 1u << k;
        }
    }
    return mask;
}

void Synthesize(DazCoreInstance* r, DazParamState* s, uint32_t mask)
{
    DazBank_Synthesize(&r->sections, s->targets, s->knobValue, mask);
}

// While active is 0 the buffer is left as it came. which selects the targets, history, jump flag
// and countdown of one bank, so pre and post morph independently.
void RunBank(DazParamState* s, DazFilterBank* b, int which, float* buffer, int32_t frames)
{
    if (!s || !b || !buffer || SharedWord_Load(&s->active) == 0)
        return;
    const int32_t count = int32_t(SharedWord_Load(which == 0 ? &s->preCount : &s->postCount));
    const float rate = SharedWord_Load(&s->rampRate);
    if (which == 0)
        DazBank_RunCascade(&s->targets[0], b->preCur, b->preHist, count, &b->preSnap, &b->preRamp, buffer, frames,
                          rate);
    else
        DazBank_RunCascade(&s->targets[1], b->postCur, b->postHist, count, &b->postSnap, &b->postRamp, buffer,
                          frames, rate);
}

}  // namespace

DazCoreInstance* DazPrm_GetInstance(uint32_t index)
{
    if (index >= kDazPrmInstances)
        return nullptr;
    return &s_Inst[index];
}

DazCoreInstance* DazPrm_GetUnitInstance(uint32_t unit)
{
    const int32_t inst = DazPool_GetInst(unit);
    return inst < 0 ? nullptr : DazPrm_GetInstance(uint32_t(inst));
}

// The record is cleared first and bound is set last, so a failure at any stage leaves it unbound,
// and the calls that test bound then ignore it. Without a PARM section it returns -1 and prints
// nothing.
int32_t DazPrm_Bind(DazCoreInstance* r, const KdnaFile* file)
{
    if (!r || !file)
        return -1;
    ResetRecord(r);
    if (!Kdna_HasSection(file, "PARM"))
        return -1;
    char* parmText = nullptr;
    char* uidfText = nullptr;
    float* tbla = nullptr;
    uint32_t tblaCount = 0;
    if (Kdna_GetText(file, "PARM", &parmText) != 0 || !parmText || Kdna_GetText(file, "UIDF", &uidfText) != 0 ||
        !uidfText || Kdna_GetFloats(file, "TBLA", &tbla, &tblaCount) != 0 || !tbla) {
        std::printf("[DazPrm] PARM / UIDF / TBLA のいずれかが取得できない\n");
        return -1;
    }
    if (tblaCount > kDazPrmTableMax) {
        std::printf("[DazPrm] TBLA が上限超過 %u > %d float\n", tblaCount, int(kDazPrmTableMax));
        return -1;
    }
    // The table must be copied, and its length set, before ParseAll, which checks offsets against
    // that length and points the networks into the copy.
    std::memcpy(r->table, tbla, sizeof(float) * tblaCount);
    r->tableLength = tblaCount;

    cJSON* parm = cJSON_Parse(parmText);
    if (!parm) {
        std::printf("[DazPrm] PARM のパースに失敗\n");
        ResetRecord(r);
        return -1;
    }
    cJSON* uidf = nullptr;
    const bool ok = ParseAll(r, parm, uidfText, &uidf);
    cJSON_Delete(parm);
    // Still null if ParseAll returned before parsing the UIDF, which cJSON_Delete accepts. Knob
    // names were copied into the record, so nothing there refers to either tree.
    cJSON_Delete(uidf);
    if (!ok) {
        // Clears the sections and networks that were filled in before the failure.
        ResetRecord(r);
        return -1;
    }
    r->bound = 1;
    return 0;
}

// The old length is dropped before anything is read, so a failed load leaves the record with no
// cab table rather than the previous one. Only a table of exactly kDazPrmCabTaps floats is taken.
int32_t DazPrm_LoadCabTable(DazCoreInstance* r, const KdnaFile* file)
{
    if (!r)
        return -1;
    r->cabLength = 0;
    if (!file || !Kdna_HasSection(file, "TBLB"))
        return -1;
    float* data = nullptr;
    uint32_t count = 0;
    if (Kdna_GetFloats(file, "TBLB", &data, &count) != 0 || !data)
        count = 0;
    if (count != kDazPrmCabTaps || !data) {
        std::printf("[DazPrm] TBLB の長さが不正 %u (期待 %d)\n", count, int(kDazPrmCabTaps));
        return -1;
    }
    std::memcpy(r->cab, data, sizeof r->cab);
    r->cabLength = kDazPrmCabTaps;
    return 0;
}

// length, when given, is written in every case, 0 going with a null result. The pointer leads into
// the record, so a later load changes the data behind it.
const float* DazPrm_GetCabTable(DazCoreInstance* r, uint32_t* length)
{
    const bool has = r && r->cabLength > 0;
    if (length)
        *length = has ? r->cabLength : 0;
    return has ? r->cab : nullptr;
}

int32_t DazPrm_LoadLoudness(DazCoreInstance* r, const KdnaFile* file)
{
    if (!r || !file)
        return -1;
    const double reference = (file->arch_id == kKdnaArchHead || file->arch_id == kKdnaArchStomp) ? -10.5 : -12.5;
    // Unity first: if INFO is missing or does not parse, no earlier model's correction stays in
    // force.
    r->gain = 1.0f;
    char* info = nullptr;
    if (Kdna_GetText(file, "INFO", &info) != 0 || !info) {
        std::printf("[DazPrm] INFO セクションが無いため loudness 補正なし\n");
        return -1;
    }
    cJSON* j = cJSON_Parse(info);
    if (!j) {
        std::printf("[DazPrm] INFO のパースに失敗。loudness 補正なし\n");
        return -1;
    }
    const cJSON* v = Item(j, "loudness_db");
    // A missing loudness_db counts as the reference itself, which gives a difference of 0 dB, a
    // gain of 1 and success.
    const double loud = cJSON_IsNumber(v) ? v->valuedouble : reference;
    cJSON_Delete(j);
    // 0.115129255 is ln(10)/20, so this is 10^(dB/20): a loudness of -18.5 against a reference of
    // -12.5 gives 6 dB, a gain of about 1.995.
    float gain = std::exp(float(reference - loud) * 0.115129255f);
    if (gain > 100.0f) {
        std::printf("[DazPrm] loudness 補正が上限超過 loudness_db=%.2f。%.2f に制限\n", loud, 100.0);
        gain = 100.0f;
    } else if (!(gain >= 0.01f)) {
        std::printf("[DazPrm] loudness 補正が下限未満 loudness_db=%.2f。%.2f に制限\n", loud, 0.01);
        gain = 0.01f;
    }
    r->gain = gain;
    return 0;
}

float DazPrm_GetGain(const DazCoreInstance* r)
{
    if (!r)
        return 1.0f;
    return r->gain > 0.0f ? r->gain : 1.0f;
}

// Only notes the request; DazPrm_LoadCore does the loading. A null path clears the request, and
// LoadCore then returns 0 without taking an instance.
void DazPrm_SetCore(DazCoreInstance* r, const char* path, uint32_t arch)
{
    if (!r)
        return;
    Copy(r->requestedPath, sizeof r->requestedPath, path);
    r->arch = path ? arch : 0;
}

int32_t DazPrm_LoadCore(DazCoreInstance* r, uint32_t unit)
{
    if (!r || r->requestedPath[0] == 0)
        return 0;
    // A unit that already holds an instance gets the same one back, so repeated loads do not use
    // up the pool.
    const int32_t inst = DazPool_Alloc(unit);
    if (inst < 0) {
        std::printf("[DazPrm] コアインスタンスを確保できない unit=%d\n", int(unit));
        r->loadedPath[0] = 0;
        r->engineInstance = -1;
        return -1;
    }
    r->engineInstance = inst;
    // The comparison goes by path alone. To load the same path again, DazPrm_ForgetLoaded has to
    // clear loadedPath first.
    if (std::strcmp(r->requestedPath, r->loadedPath) == 0)
        return 0;
    // The amp engine takes only its own arch; every other value, 0 included, goes to the head
    // engine.
    const int rc = r->arch == kKdnaArchAmp ? DazAmpEngine_LoadWeights(inst, r->requestedPath)
                                          : DazHeadEngine_LoadWeights(inst, r->requestedPath);
    if (rc != 0) {
        const char* name = r->arch == 1 ? "DAZ_duroVor" : r->arch == 2 ? "DAZ_Head" : r->arch == 3 ? "DAZ_Stomp" : "unknown";
        std::printf("[DazPrm] コア重みのロード失敗 arch=%s inst=%d (%s)\n", name, inst, r->requestedPath);
        // Forgetting the path makes the next call try the load again instead of taking the weights
        // as present.
        r->loadedPath[0] = 0;
        return -1;
    }
    Copy(r->loadedPath, sizeof r->loadedPath, r->requestedPath);
    return 0;
}

void DazPrm_ForgetLoaded(void)
{
    for (DazCoreInstance& r : s_Inst)
        r.loadedPath[0] = 0;
}

int32_t DazPrm_GetDirectParam(const DazCoreInstance* r)
{
    return r && r->bound ? r->directParam : -1;
}

// Puts both banks at pass-through and switches them off until DazPrm_ApplyKnob sets active again.
// Either pointer may be null to reset just the other part.
void DazPrm_ResetFilters(DazParamState* s, DazFilterBank* b)
{
    if (s) {
        DazBank_ResetTargets(&s->targets[0]);
        DazBank_ResetTargets(&s->targets[1]);
        SharedWord_Store(&s->active, 0u);
        SharedWord_Store(&s->preCount, 0u);
        SharedWord_Store(&s->postCount, 0u);
        SharedWord_Store(&s->rampRate, kDefaultRampRate);
        for (int32_t k = 0; k < kDazKnobs; ++k) {
            s->knobTarget[k] = 0.0f;
            s->knobValue[k] = 0.0f;
        }
        s->stepsLeft = 0;
        s->knobStep = 25.0f;
    }
    if (b) {
        std::memset(b, 0, sizeof *b);
        // The current coefficients have just been zeroed; the jump flags make the first block take
        // the targets at once instead of morphing up from silence.
        b->preSnap = 1;
        b->postSnap = 1;
    }
}

void DazPrm_AttachState(DazCoreInstance* r, DazParamState* s)
{
    if (!s)
        return;
    if (r)
        r->state = s;
    float rate = kDefaultRampRate, step = 25.0f;
    if (r && r->bound && r->smsTcMs >= 0.0f && r->smsTcMs <= 500.0f) {
        // The rate is the inverse of the morph length in blocks: 5 ms gives about 0.2667, or 4
        // blocks, and 100 ms about 75. 1 ms would exceed 1 and is limited; 0 is handled apart to
        // avoid the division.
        rate = r->smsTcMs == 0.0f ? 1.0f : std::min(1.3333334f / r->smsTcMs, 1.0f);
        step = r->knobStep > 100 ? 25.0f : float(r->knobStep);
    }
    SharedWord_Store(&s->rampRate, rate);
    s->knobStep = step;
}

// Reads all knob values afresh and moves towards them. A negative index lands at once and
// redesigns every set; otherwise the first step is taken here and DazPrm_UpdateFilters takes the
// rest.
void DazPrm_ApplyKnob(FxUnitCtx* ctx, FxHostApi* api, DazCoreInstance* r, DazParamState* s, int32_t index)
{
    if (!r || !r->bound || !s)
        return;
    // The counts go in before active, since RunBank tests active first and then reads them.
    SharedWord_Store(&s->preCount, r->preCount);
    SharedWord_Store(&s->postCount, r->postCount);
    SharedWord_Store(&s->active, 1u);

    float v[kDazKnobs] = {};
    // Starting values for the knobs the model has: the fixed value, or 0.5 without one. The UI
    // parameters below then overwrite the knobs they are mapped to.
    for (uint32_t k = 0; k < r->ctrlCount && k < uint32_t(kDazKnobs); ++k)
        v[k] = r->fixedKnob[k] >= 0.0f ? r->fixedKnob[k] : 0.5f;
    for (uint32_t i = 0; i < kDazPrmUiParams; ++i) {
        const int32_t k = r->knobMap[i];
        if (k < 0 || k >= kDazKnobs)
            continue;
        const uint32_t value = (ctx && api && api->unitPrmGetLive) ? api->unitPrmGetLive(ctx->unit, i + 2) : 50;
        v[k] = float(value) * 0.01f;
    }

    uint32_t defaultMask = kAllKnobs;
    if (index >= 0 && index < int32_t(kDazPrmUiParams)) {
        const int32_t k = r->knobMap[index];
        // A parameter that drives no knob leaves the targets as they are and starts no design.
        if (k < 0)
            return;
        defaultMask = 1u << k;
    }
    std::memcpy(s->knobTarget, v, sizeof v);
    if (index < 0) {
        std::memcpy(s->knobValue, v, sizeof v);
        s->stepsLeft = 0;
        Synthesize(r, s, kAllKnobs);
        return;
    }

    // The largest knob move sets the number of steps for all. With a step of 25, a move from 0.2
    // to 0.8 is 60 / 25 = 2.4, so 3 steps; a full move with a step of 10 would need 10 and is held
    // to 8.
    int32_t n = 1;
    if (s->knobStep > 0.0f) {
        float d = 0.0f;
        for (int32_t k = 0; k < kDazKnobs; ++k)
            d = std::max(d, std::fabs(s->knobTarget[k] - s->knobValue[k]));
        n = int32_t(std::ceil(100.0f * d / s->knobStep));
        n = std::clamp(n, 1, 8);
    }
    uint32_t mask = StepKnobs(s, 1.0f / float(n));
    // No knob had to move, yet the sets fed by the named knob are designed anyway, so the targets
    // match the knob values after this call.
    if (mask == 0)
        mask = defaultMask;
    s->stepsLeft = n - 1;
    Synthesize(r, s, mask);
}

// Meant to be called again while it returns 1. With two steps left it covers half the remaining
// way, then all of it, and returns 0; with none left it goes straight to the targets.
int32_t DazPrm_UpdateFilters(DazCoreInstance* r, DazParamState* s)
{
    if (!r || !r->bound || !s || SharedWord_Load(&s->active) == 0)
        return 0;
    const int32_t n = s->stepsLeft;
    const uint32_t mask = StepKnobs(s, n > 0 ? 1.0f / float(n) : 1.0f);
    if (n > 0)
        s->stepsLeft = n - 1;
    if (mask)
        Synthesize(r, s, mask);
    for (int32_t k = 0; k < kDazKnobs; ++k)
        if (std::fabs(s->knobTarget[k] - s->knobValue[k]) > kKnobEpsilon)
            return 1;
    return 0;
}

// Ends the stepping of a unit by putting its knobs on their targets and designing once. The audio
// side still morphs its coefficients, as no jump flag is set here.
void DazPrm_RefreshUnit(uint32_t unit)
{
    DazCoreInstance* r = DazPrm_GetUnitInstance(unit);
    if (!r || !r->bound || !r->state || SharedWord_Load(&r->state->active) == 0)
        return;
    DazParamState* s = r->state;
    uint32_t mask = 0;
    for (int32_t k = 0; k < kDazKnobs; ++k) {
        if (std::fabs(s->knobTarget[k] - s->knobValue[k]) > kKnobEpsilon) {
            s->knobValue[k] = s->knobTarget[k];
            mask |= 1u << k;
        }
    }
    s->stepsLeft = 0;
    if (mask)
        Synthesize(r, s, mask);
}

void DazPrm_ProcessPre(DazParamState* s, DazFilterBank* b, float* buffer, int32_t frames)
{
    RunBank(s, b, 0, buffer, frames);
}

void DazPrm_ProcessPost(DazParamState* s, DazFilterBank* b, float* buffer, int32_t frames)
{
    RunBank(s, b, 1, buffer, frames);
}

void DazPrm_RunNetwork(const DazNetwork* net, const float* in, float* out, float* work)
{
    if (!net || !in || !out || !work)
        return;
    const uint32_t stride = net->widest;
    // Weight layers write to the vector that does not hold their input, so a layer never
    // overwrites values it still has to read. work needs room for 2·widest floats.
    float* vec[2] = {work, work + stride};
    const float* cur = in;
    int held = -1;  // which work vector holds cur, -1 the input
    uint32_t width = net->inWidth;
    for (uint32_t l = 0; l < net->layerCount && l < kDazPrmMaxLayers; ++l) {
        const DazNetLayer& L = net->layers[l];
        if (L.type == 1) {
            const int dst = held == 0 ? 1 : 0;
            float* y = vec[dst];
            for (uint32_t o = 0; o < L.out; ++o) {
                float acc = L.biases[o];
                // Weights lie row by row, one row of L.in values per output, the layout
                // ParseSection sets up.
                const float* row = L.weights + o * L.in;
                for (uint32_t i = 0; i < L.in; ++i)
                    acc += row[i] * cur[i];
                y[o] = acc;
            }
            cur = y;
            held = dst;
            width = L.out;
        } else if (L.type == 2) {
            // A type 2 layer works in place, so input it meets first is copied to keep the
            // caller's array unchanged. Networks from ParseSection begin with a type 1 layer and
            // do not come this way.
            if (held < 0) {
                std::memcpy(vec[0], cur, sizeof(float) * width);
                cur = vec[0];
                held = 0;
            }
            for (uint32_t i = 0; i < width; ++i)
                if (!(vec[held][i] >= 0.0f))
                    vec[held][i] = 0.0f;
        }
    }
    // outWidth must equal the last layer's width; ParseSection makes sure of it by requiring 3K +
    // 1 for both.
    std::memcpy(out, cur, sizeof(float) * net->outWidth);
}
