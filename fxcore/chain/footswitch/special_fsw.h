#pragma once
// Special footswitch functions a package can choose (momentary, special
// toggle, four-state cycle) and the resets of their state. They change only
// the live on/off, never the patch.
#include <cstdint>

// 1 when an active special state went back to 0.
uint32_t SpecialFsw_Cancel(uint32_t unit);
// SpecialFsw_Cancel for a unit with a tempo-synced value in use, else 0.
uint32_t SpecialFsw_TempoReset(uint32_t unit);
// After a parameter edit of the unit (cancels an active special state).
void SpecialFsw_Check(uint32_t unit);
void SpecialFsw_OnTapChange(uint32_t unit, uint32_t listFlag, uint32_t prevValue);
// Live on/off of a special unit to 0, without the callback (before a re-init).
void SpecialFsw_Reset(uint32_t unit);
