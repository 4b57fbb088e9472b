#pragma once
// DAZ model binding: the parameter networks, loudness, cabinet table and core
// of a Kdna model, bound to one of the three pool instances, and the knob and
// filter-bank services that the DAZ modules call.
#include "fxcore/models/daz/daz_bank.h"
#include "fxcore/chain/abi/fx_package.h"

#include <cstdint>

struct KdnaFile;

constexpr uint32_t kDazPrmInstances = 3;
constexpr uint32_t kDazPrmUiParams = 16;
constexpr uint32_t kDazPrmMaxLayers = 7;
constexpr uint32_t kDazPrmTableMax = 16384;
constexpr uint32_t kDazPrmCabTaps = 1024;

// One layer of a parameter network: type 1 dense (y = b + W·x, W row-major,
// one row of `in` weights per output), 2 ReLU.
struct DazNetLayer {
    uint32_t type;
    uint32_t in;
    uint32_t out;
    const float* weights;
    const float* biases;
};

// A section's network; its weights point into the record's table.
struct DazNetwork {
    DazNetLayer layers[kDazPrmMaxLayers];
    uint32_t layerCount;
    uint32_t inWidth;
    uint32_t outWidth;  // 3K + 1
    uint32_t widest;    // longest work vector
};

struct DazParamState;

// One per pool instance.
struct DazCoreInstance {
    uint32_t bound;
    DazBankDesc sections;                       // group count and each group's pre and post set
    DazNetwork networks[kDazBankGroups][2];     // [group][0 pre, 1 post]
    uint32_t ctrlCount;
    char ctrlNames[kDazKnobs][32];
    int32_t knobMap[kDazPrmUiParams];           // UI parameter id -> knob, or -1
    float fixedKnob[kDazKnobs];                 // 0..1, -1 when not fixed
    int32_t directParam;                        // the UI parameter without a knob, or -1
    uint32_t preCount, postCount;               // biquads per bank
    float smsTcMs;
    uint32_t knobStep;
    DazParamState* state;                       // the unit's, once attached
    char requestedPath[256];
    char loadedPath[256];                       // empty: nothing loaded
    uint32_t arch;                              // 1 DAZ_duroVor, 2 DAZ_Head, 3 DAZ_Stomp, 0 none
    int32_t engineInstance;
    float gain;                                 // loudness correction
    uint32_t cabLength;                         // 0 or 1024
    float cab[kDazPrmCabTaps];
    uint32_t tableLength;
    float table[kDazPrmTableMax];               // the network weights
};

// Owned by the DAZ module (in its coefficient slice).
struct DazParamState {
    DazBankTargets targets[2];  // pre, post
    uint32_t preCount, postCount;
    uint32_t active;
    float rampRate;             // per period, 1 / periods of a coefficient change
    float knobTarget[kDazKnobs];
    float knobValue[kDazKnobs]; // what the networks see
    int32_t stepsLeft;
    float knobStep;
};

// Owned by the DAZ module (in its data slice); the audio thread's alone.
struct DazFilterBank {
    float preHist[kDazBankSections * 4];
    float postHist[kDazBankSections * 4];
    float preCur[kDazBankSections * 5];
    float postCur[kDazBankSections * 5];
    uint32_t preSnap, postSnap;
    uint32_t preRamp, postRamp;
};

// Control threads, under the edit lock.
DazCoreInstance* DazPrm_GetInstance(uint32_t index);
DazCoreInstance* DazPrm_GetUnitInstance(uint32_t unit);
int32_t DazPrm_Bind(DazCoreInstance* record, const KdnaFile* file);
int32_t DazPrm_LoadCabTable(DazCoreInstance* record, const KdnaFile* file);
const float* DazPrm_GetCabTable(DazCoreInstance* record, uint32_t* length);
int32_t DazPrm_LoadLoudness(DazCoreInstance* record, const KdnaFile* file);
float DazPrm_GetGain(const DazCoreInstance* record);
void DazPrm_SetCore(DazCoreInstance* record, const char* path, uint32_t arch);
int32_t DazPrm_LoadCore(DazCoreInstance* record, uint32_t unit);
void DazPrm_ForgetLoaded(void);
int32_t DazPrm_GetDirectParam(const DazCoreInstance* record);

void DazPrm_ResetFilters(DazParamState* state, DazFilterBank* bank);
void DazPrm_AttachState(DazCoreInstance* record, DazParamState* state);
// index 0..15 one parameter, 16 or more all, both smoothed; negative: all at once.
void DazPrm_ApplyKnob(FxUnitCtx* ctx, FxHostApi* api, DazCoreInstance* record, DazParamState* state,
                      int32_t index);
// One smoothing step; 1 while knobs are still moving.
int32_t DazPrm_UpdateFilters(DazCoreInstance* record, DazParamState* state);
void DazPrm_RefreshUnit(uint32_t unit);

// Audio thread.
void DazPrm_ProcessPre(DazParamState* state, DazFilterBank* bank, float* buffer, int32_t frames);
void DazPrm_ProcessPost(DazParamState* state, DazFilterBank* bank, float* buffer, int32_t frames);

// Evaluates a parameter network; scratch holds two vectors of the widest layer
// (the filter banks' synthesis calls it).
void DazPrm_RunNetwork(const DazNetwork* network, const float* in, float* out, float* scratch);
