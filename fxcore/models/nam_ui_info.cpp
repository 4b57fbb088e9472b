// The NAM UI info file on the shared loader.
#include "fxcore/models/nam_ui_info.h"

#include "fxcore/models/ui_info.h"

const char* NamUiInfo_Load(void)
{
    return UiInfo_Load(kModelLibNam);
}

void NamUiInfo_Forget(void)
{
    UiInfo_Forget(kModelLibNam);
}
