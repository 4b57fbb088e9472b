#pragma once
// Moving a unit to another position of the chain, with everything that
// belongs to it (scene records, live values, masks, type memory, scene state,
// assignments, routing roles).
#include <cstdint>

// 0 or 1 when the move was made (1: the splitter and mixer kept their slots),
// 2 or 3 when the routing refused it; 0 also for arguments out of range or equal.
uint32_t ChainEdit(uint32_t from, uint32_t to);
void ChainEdit_SwapUnits(uint32_t a, uint32_t b);
