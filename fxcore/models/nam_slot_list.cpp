// The NAM slot list on the shared slot-list engine.
#include "fxcore/models/nam_slot_list.h"

#include "fxcore/models/slot_list.h"

int NamSlotList_Validate(SlotListResult* result)
{
    return SlotList_Validate(kModelLibNam, result);
}

int NamSlotList_Commit(void)
{
    return SlotList_Commit(kModelLibNam);
}

int NamSlotList_Rollback(void)
{
    return SlotList_Rollback(kModelLibNam);
}

int NamSlotList_Rebuild(void)
{
    return SlotList_Rebuild(kModelLibNam);
}
