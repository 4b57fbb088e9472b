#pragma once
// Shared records of the three user model libraries (IR, NAM, DAZ): which
// library, the result of a slot-list check and the result of a reload.
#include <cstdint>

enum ModelLib : uint32_t {
    kModelLibIr = 0,
    kModelLibNam = 1,
    kModelLibDaz = 2,
    kModelLibCount = 3,
};

// Result codes of a check (1..9, 13..16) and of a reload (10..12).
enum : int32_t {
    kListOk = 0,
    kListNoFile = 1,
    kListBadJson = 2,
    kListBadCategory = 3,
    kListBadSlotCount = 4,
    kListBadTypeId = 5,
    kListDupTypeId = 6,
    kListBadFileName = 7,
    kListNoModelFile = 8,
    kListBadModelFile = 9,
    kListCommitFailed = 10,
    kListRefused = 11,
    kListRolledBack = 12,
    kListUnsupported = 13,
    kListBadGearOrFormat = 14,
    kListNoKinds = 15,
    kListOldVersion = 16,
};

// What the check of a delivered list reports.
struct SlotListResult {
    int32_t code;
    int32_t slot;       // -1 when the code is not about one slot
    uint32_t expected;  // slots with a file that were reached
};

// Payload of the list-apply result notifications.
struct ListApplyResult {
    int32_t code;
    int32_t slot;
    uint32_t registered;
    uint32_t missing;  // missing-unit mask of the current patch
};
static_assert(sizeof(ListApplyResult) == 16);
