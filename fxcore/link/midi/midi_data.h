#pragma once
// MidiData blocks: what fxcore builds into the window towards the panel for a
// computer editor (patch images, names, parameter tables, unit states, the
// catalogue) and what it applies from the window towards fxcore (a patch
// image, an effect-list sync body). Blocks other than patch images hold only
// bytes below 0x80.
#include <cstdint>

enum MidiDataType : uint32_t {
    kMidiDataCurrentPatch = 0,
    kMidiDataStoredPatch = 1,
    kMidiDataDeviceInfo = 2,
    kMidiDataModelTable = 3,
    kMidiDataPatchNames = 4,
    kMidiDataUnitParamInfo = 5,
    kMidiDataParamTexts = 6,
    kMidiDataUnitStatus = 7,
    kMidiDataCatalogue = 8,
    kMidiDataEfxListSyncBlock = 9,
};

// Apply results.
enum : uint32_t {
    kMidiApplyOk = 0,
    kMidiApplyStoreFailed = 3,
    kMidiApplyBadImage = 6,
    kMidiApplyBadSize = 7,
    kMidiApplyNotReady = 9,
    kMidiApplyBadPatch = 10,
};

constexpr uint32_t kMidiEfxListMax = 16384;
constexpr uint32_t kMidiPatchMin = 448;

// Builds the block into the window towards the panel: 0 with *size, or 1 with 0.
uint32_t MidiData_Prepare(uint32_t type, uint32_t argument, uint32_t* size);
// Reads and applies a block of the window towards fxcore; a result above.
uint32_t MidiData_Apply(uint32_t type, uint32_t argument, uint32_t size);

// The builders: a static buffer and its size, 0; or 1.
typedef uint32_t (*MidiDataBuilder)(uint32_t argument, const uint8_t** data, uint32_t* size);
uint32_t MidiData_BuildCurrentPatch(uint32_t argument, const uint8_t** data, uint32_t* size);
uint32_t MidiData_BuildStoredPatch(uint32_t argument, const uint8_t** data, uint32_t* size);
uint32_t MidiData_BuildDeviceInfo(uint32_t argument, const uint8_t** data, uint32_t* size);
uint32_t MidiData_BuildModelTable(uint32_t argument, const uint8_t** data, uint32_t* size);
uint32_t MidiData_BuildPatchNames(uint32_t argument, const uint8_t** data, uint32_t* size);
uint32_t MidiData_BuildUnitParamInfo(uint32_t argument, const uint8_t** data, uint32_t* size);
uint32_t MidiData_BuildParamTexts(uint32_t argument, const uint8_t** data, uint32_t* size);
uint32_t MidiData_BuildUnitStatus(uint32_t argument, const uint8_t** data, uint32_t* size);
uint32_t MidiData_BuildCatalogue(uint32_t argument, const uint8_t** data, uint32_t* size);
