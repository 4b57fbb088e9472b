#pragma once
// The placement rules of the routing units (split point, mixer, SUB OUT and
// SUB IN users) and the popups that say why a change is refused. Runs
// under GuiMutex.
#include <cstdint>

// Moving unit `from` to `to`: 0 allowed, 1 invalid position, 2 invalid
// order, 3 no space.
int32_t UiChain_CheckMove(int32_t from, int32_t to);
// Putting type-list row `row` into the edited unit: 0 allowed, else the
// refusal (1 not enough processing power, 2..9 routing rules).
int32_t UiChain_CheckPlace(int32_t row);
bool UiChain_CanPlace(int32_t row);
// The popup of a placement refusal for row `row` (right display, "OK").
void UiChain_ShowPlaceRefusal(int32_t code, int32_t row);
