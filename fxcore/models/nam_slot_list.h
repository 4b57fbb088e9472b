#pragma once
// The NAM slot list (nam_data/nam_list.json): check of a delivered list, commit
// with a kept copy, rollback and the rebuild with every slot empty.
#include "fxcore/models/model_lib.h"

// 0, or -1 with the code and slot in the result.
int NamSlotList_Validate(SlotListResult* result);
// Keeps the current list, then puts the checked list in its place. 0 or -1.
int NamSlotList_Commit(void);
// Puts the kept copy back. 0 or -1 (no copy, or it could not be written).
int NamSlotList_Rollback(void);
// Rewrites the list with every slot empty, keeping the ids of a valid list.
int NamSlotList_Rebuild(void);
