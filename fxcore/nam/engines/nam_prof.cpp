// NAM load measurement: absent from this build.
#include "fxcore/nam/engines/nam_prof.h"

void NamProf_Enable(int mode)
{
    (void)mode;
}

void NamProf_ClearTotals(void) {}

void NamProf_Report(void) {}
