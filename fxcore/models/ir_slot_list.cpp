// The IR slot list on the shared slot-list engine.
#include "fxcore/models/ir_slot_list.h"

#include "fxcore/models/slot_list.h"

int IrSlotList_Validate(SlotListResult* result)
{
    return SlotList_Validate(kModelLibIr, result);
}

int IrSlotList_Commit(void)
{
    return SlotList_Commit(kModelLibIr);
}

int IrSlotList_Rollback(void)
{
    return SlotList_Rollback(kModelLibIr);
}

int IrSlotList_Rebuild(void)
{
    return SlotList_Rebuild(kModelLibIr);
}
