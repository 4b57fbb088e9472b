#pragma once
// The effect-chain view: a mirror of the fourteen units as fxcore last
// reported them, their icons, colours and on states in the native
// variables, the routing art and the chain queries. Runs under GuiMutex.

#include <cstdint>

#include "panelfw/Core/ui_calls.h"

constexpr int32_t kChainUnits = 14;
constexpr uint32_t kTypeFxLoop = 0x1C000020;
constexpr uint32_t kTypeSend = 0x1C000023;
constexpr uint32_t kTypeReturn = 0x1C000026;
constexpr uint32_t kTypeSplitter = 0x1C000030;
constexpr uint32_t kTypeLineSelector = 0x1C000035;
constexpr uint32_t kTypeMixer = 0x1C000040;

// Icon name and colour index of a unit (pure: no state).
const char* UiChain_IconFor(uint32_t category, uint32_t type, uint32_t subKind, uint32_t source);
int32_t UiChain_ColourIndexFor(uint32_t category, uint32_t subKind);
// Colour table (RGB), indexed by colour index 0..14; writable.
extern uint32_t g_UiChainColours[15];
// 1 when the screen set's image table holds a picture of that name.
bool UiChain_HasImage(const char* name);

void UiChain_SetSlotIcon(uint32_t unit, uint32_t category, uint32_t type, uint32_t subKind, uint32_t source);
void UiChain_ShowPendingRoutingWarning(void);
void UiChain_RefreshEditIcon(void);
// The picture of fx_icon_param: the named icon (line selectors fully opaque).
void UiChain_ShowEditIconPicture(const char* icon);

int32_t UiChain_SlotPreset(int32_t unit);
void UiChain_SetSlotPreset(int32_t unit, int32_t preset);
bool UiChain_SlotOnfAssigned(int32_t unit);
void UiChain_SetSlotOnfAssigned(int32_t unit, bool flag);
int32_t UiChain_SlotVar(int32_t unit);
uint32_t UiChain_SlotSubKind(int32_t unit);
uint32_t UiChain_SlotMissing(int32_t unit);
bool UiChain_IsLineSelector(int32_t unit);
const char* UiChain_SlotIcon(int32_t unit);
int32_t UiChain_SplitterPos(void);
int32_t UiChain_MixerPos(void);
bool UiChain_HasLineSelector(void);
int32_t UiChain_FindMixer(int32_t unit);
int32_t UiChain_FindSplitter(int32_t unit);
int32_t UiChain_FindSubOutUser(int32_t unit);
int32_t UiChain_FindSubInUser(int32_t unit);
uint32_t UiChain_PendingWarning(void);
// Exchanges all the view keeps of units a and b (the footswitch targets
// follow their units).
void UiChain_SwapSlots(int32_t a, int32_t b);
// The mirror back to its start (power-on; tests).
void UiChain_Reset(void);

// Hooks of neighbouring views (defaults here until their logic lands).
bool Ui_ChainMoveSettling(void);
void Ui_StompRefreshBoxes(void);
void Ui_StompRefreshMarks(void);
void Ui_StompSwapTargets(int32_t a, int32_t b);
