#pragma once
// Writes of the live unit records with the package's change call. The records
// and their reads are in chain/abi/unit_prm.h, below the engine; the change
// call needs the installed package, so the writes sit on the chain's floor.
#include "fxcore/chain/abi/unit_prm.h"

#include <cstdint>

// The live word of a record and, when call is nonzero, the record's on-change.
void UnitPrm_SetLive(uint32_t unit, uint32_t record, uint32_t value, uint32_t call);
