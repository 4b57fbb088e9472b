#pragma once
// The slot-list engine shared by the three libraries: check of a delivered
// list against its model files, commit with a kept copy, rollback, rebuild.
// The per-library modules (IrSlotList_, NamSlotList_, DazSlotList_) call it.
//
// A delivered list "<list>.new" is claimed under "<list>.apply" when the check
// starts; the check reads that file and the commit renames exactly that file,
// so a ".new" written meanwhile waits for the next reload. A failed check
// gives the file its name back unless a newer ".new" has arrived.
#include <cstddef>
#include <cstdint>

#include "fxcore/models/model_lib.h"

// Instrument paths of a library's files.
const char* SlotList_Folder(ModelLib lib);     // "/usr/local/R382/ir_data/"
const char* SlotList_ListPath(ModelLib lib);   // ".../ir_list.json"
const char* SlotList_NewPath(ModelLib lib);    // ".../ir_list.json.new"
const char* SlotList_ClaimPath(ModelLib lib);  // ".../ir_list.json.apply"
const char* SlotList_TmpPath(ModelLib lib);    // ".../ir_list.json.tmp"
uint32_t SlotList_Category(ModelLib lib);      // 27, 23, 20

int SlotList_Validate(ModelLib lib, SlotListResult* result);
int SlotList_Commit(ModelLib lib);
int SlotList_Rollback(ModelLib lib);
int SlotList_Rebuild(ModelLib lib);  // IR and NAM only
// 1 when the kept copy of the last commit exists.
int SlotList_HasKeptCopy(ModelLib lib);

// The file name rules of a library (length, separators, "..", extension).
int SlotList_FileNameOk(ModelLib lib, const char* name);
// "type_num" text: at most 15 characters, hexadecimal with an optional "0x".
// 1 and the id when the whole text is one number, else 0.
int SlotList_ParseTypeId(const char* text, uint32_t* id);
