#pragma once
// Effect categories, model sub-kinds and the routing tools' type ids, shared
// by the engine and the panel.
#include <cstdint>

constexpr uint32_t kChainUnits = 14;

// Categories of an effect type (anything else shows as an empty unit).
constexpr uint32_t kCatEmpty = 0;
constexpr uint32_t kCatDynamics = 1;
constexpr uint32_t kCatFilter = 2;
constexpr uint32_t kCatDrive = 3;
constexpr uint32_t kCatAmp = 4;
constexpr uint32_t kCatCabinet = 5;
constexpr uint32_t kCatModulation = 6;
constexpr uint32_t kCatSpecial = 7;
constexpr uint32_t kCatDelay = 8;
constexpr uint32_t kCatReverb = 9;
constexpr uint32_t kCatPedal = 11;
constexpr uint32_t kCatDaz = 20;
constexpr uint32_t kCatNam = 23;
constexpr uint32_t kCatIr = 27;
constexpr uint32_t kCatRouting = 28;

// Sub-kinds of a DAZ or NAM model.
constexpr uint32_t kModelKindDrive = 1;
constexpr uint32_t kModelKindAmp = 2;
constexpr uint32_t kModelKindAmpCabinet = 4;

// The routing tools of category 28 (every other one is a volume tool).
constexpr uint32_t kTypeFxLoop = 0x1C000020;    // SUB OUT and SUB IN
constexpr uint32_t kTypeSend = 0x1C000023;      // SUB OUT
constexpr uint32_t kTypeReturn = 0x1C000026;    // SUB IN
constexpr uint32_t kTypeSplitter = 0x1C000030;
constexpr uint32_t kTypeLineSelector = 0x1C000035;
constexpr uint32_t kTypeMixer = 0x1C000040;
