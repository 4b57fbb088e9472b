#pragma once
// The effect registry (every type a unit can hold, with its names, category,
// load and versions), its per-category id lists, and the per-unit view of the
// installed type: package, getter, category and the parameter information
// taken from the effect's JSON file. Also the module branch of an install and
// the release of units' module handles.
#include <cstdint>

#include "common/formats/effect_types.h"
#include "fxcore/chain/abi/fx_package.h"

constexpr uint32_t kDllRegistryCapacity = 501;  // index 0 is the blank type
constexpr uint32_t kDllStaticMax = 300;         // effects besides the blank one
constexpr uint32_t kDllCategoryCount = 32;
constexpr uint32_t kDllNoBase = 0xFFFFFFFF;
constexpr uint32_t kDllEmptyId = 0xFFFFFFFF;
constexpr const char* kEfxDataDir = "/usr/local/R382/efx_data/";

struct DllEntry {
    uint32_t typeId;    // kDllEmptyId when empty
    uint32_t category;  // kDllEmptyId when empty
    float load;
    uint8_t gearKind;   // NAM: 1 stomp, 2 head, 4 full rig
    uint8_t sourceFlag;
    char fileName[64];
    char typeName[33];
    char shortTypeName[33];
    char kdlVersion[5];
    char uiVersion[5];
};

// What a model catalogue appends (absent texts may be null).
struct DllCatalogEntry {
    uint32_t typeId;
    uint32_t category;
    const char* fileName;
    const char* typeName;
    const char* shortTypeName;
    float load;
    uint8_t gearKind;
    uint8_t sourceFlag;
};

struct UnitPrmInfoEntry {
    uint8_t id;  // user parameter 0 to 15
    char label[32];
    uint32_t reserved;
    uint32_t max;
    uint32_t init;
    uint32_t delimiter;
    uint8_t rest[48];
};
static_assert(sizeof(UnitPrmInfoEntry) == 100);

struct UnitPrmInfo {
    uint8_t count;
    UnitPrmInfoEntry entry[kFxMaxPrmRecords];
};

struct FxCategoryRow;

// --- registry building -----------------------------------------------------------
// Step of the static rebuild: entries 0 to 299 and both byte columns cleared,
// entry 0 the blank type, count 1.
void DllSystem_BeginStatic(void);
// The entry at the current count, to be filled and then committed (count + 1).
DllEntry* DllSystem_NextEntry(void);
void DllSystem_CommitEntry(void);
void DllSystem_SetBaseCount(uint32_t count);
uint32_t DllSystem_GetBaseCount(void);
// Appends a catalogue entry; index, or -1 for type id 0 or a full registry.
int DllSystem_AddEntry(const DllCatalogEntry* record);
// Drops everything behind the base count and lets the catalogues append again.
int DllSystem_CompactList(void);
void DllSystem_BuildCategoryLists(void);
void DllSystem_FillCategoryRow(FxCategoryRow* row, uint32_t category);

// --- lookups ---------------------------------------------------------------------
uint32_t DllSystem_Count(void);
const DllEntry* DllSystem_GetEntry(uint32_t index);  // null at or above the count
int DllSystem_FindFileName(const char* fileName);    // index or -1
const char* DllSystem_GetFileName(uint32_t typeId);
const char* DllSystem_GetTypeName(uint32_t typeId);
const char* DllSystem_GetShortName(uint32_t typeId);
float DllSystem_GetLoad(uint32_t typeId);
uint8_t DllSystem_GetGearKind(uint32_t typeId);
uint8_t DllSystem_GetSourceFlag(uint32_t typeId);
int DllSystem_IsRegistered(uint32_t typeId);
// Ids of a category in registry order (count in *n); null above 31.
const uint32_t* DllSystem_GetCategoryIds(uint32_t category, int32_t* n);
// 1 for the six routing ids.
int DllSystem_IsRoutingType(uint32_t typeId);
// The routing type of a file name ("FxLoop", ...), or 0.
uint32_t DllSystem_RoutingTypeOfName(const char* name);

// --- per unit --------------------------------------------------------------------
FxPackage* DllSystem_GetUnitPackage(uint32_t unit);  // null above 13
void DllSystem_SetUnitGetter(uint32_t unit, FxPackageGetter getter);
FxPackageGetter DllSystem_GetUnitGetter(uint32_t unit);
// Zeroes the four callback slots, then calls the unit's getter on its package.
void DllSystem_RunUnitGetter(uint32_t unit);
void DllSystem_SetUnitType(uint32_t unit, uint32_t typeId);
uint32_t DllSystem_GetUnitType(uint32_t unit);
void DllSystem_SetUnitCategory(uint32_t unit, uint32_t category);
uint32_t DllSystem_GetUnitCategory(uint32_t unit);
const FxPrmDesc* DllSystem_GetEffectPrmTbl(uint32_t unit, uint32_t record);
uint32_t DllSystem_GetPrmNum(uint32_t unit);
uint32_t DllSystem_GetPrmRecNum(uint32_t unit);
FxCallbackFn* DllSystem_GetUnitCallbackArea(uint32_t unit);  // the four slots
void DllSystem_ClearPrmInfo(uint32_t unit);
uint32_t DllSystem_GetPrmInfoNum(uint32_t unit);
const UnitPrmInfoEntry* DllSystem_GetPrmInfo(uint32_t unit, uint32_t n);
const char* DllSystem_GetPrmLabel(uint32_t unit, uint32_t n);
uint32_t DllSystem_GetPrmInit(uint32_t unit, uint32_t record);
uint32_t DllSystem_GetPrmMax(uint32_t unit, uint32_t record);
uint32_t DllSystem_GetUnitSpan(uint32_t typeId);
// Applies an effect's JSON text to the unit: getter again, category, parameter
// information. 0, or -1 when the text does not parse.
int DllSystem_ApplyUnitInfo(uint32_t unit, const char* json);
// The same from the effect data folder's "<fileName>.json". 0 or -1.
int DllSystem_LoadUnitInfo(uint32_t unit, const char* fileName);

// --- module handles --------------------------------------------------------------
// The module branch of an install: checks and links "<fileName>.kdl3", sets
// the unit's getter and loaded flag, applies its JSON. 0, or 1 on failure.
int DllSystem_LoadModule(uint32_t unit, uint32_t typeId, const char* fileName);
int DllSystem_IsUnitLoaded(uint32_t unit);
void DllSystem_UnloadUnit(uint32_t unit);
void DllSystem_UnloadAll(void);

// Binds a type id to the unit (blank, routing, DAZ, NAM or IR model, or
// module). 0 installed; 1 failed: the unit holds the blank package and is
// marked missing.
uint32_t DllSystem_InstallUnit(uint32_t unit, uint32_t type);
// Zeroes the unit's data slice, external-RAM slice and unit word.
void DllSystem_ClearUnitMemory(uint32_t unit);
