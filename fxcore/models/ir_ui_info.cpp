// The IR UI info file on the shared loader.
#include "fxcore/models/ir_ui_info.h"

#include "fxcore/models/ui_info.h"

const char* IrUiInfo_Load(void)
{
    return UiInfo_Load(kModelLibIr);
}

void IrUiInfo_Forget(void)
{
    UiInfo_Forget(kModelLibIr);
}
