#pragma once
// The DAZ slot list (daz_data/daz_list.json): check of a delivered list, commit
// with a kept copy, rollback, and the list_version check at start-up.
#include "fxcore/models/model_lib.h"

#include <cjson/cJSON.h>

// 0, or -1 with the code and slot in the result.
int DazSlotList_Validate(SlotListResult* result);
// Keeps the current list, then puts the checked list in its place. 0 or -1.
int DazSlotList_Commit(void);
// Puts the kept copy back. 0 or -1 (no copy, or it could not be written).
int DazSlotList_Rollback(void);
// 1 when daz_list.json is missing or its list_version is missing, malformed
// or below 1.20; else 0.
int DazSlotList_CheckVersion(void);
// The list's "list_version" as major * 100 + minor ("1.20" -> 120), or -1.
// The text read (at most 15 characters) goes to buffer (16 bytes) when not null.
int DazSlotList_ParseVersion(const cJSON* list, char* buffer);
