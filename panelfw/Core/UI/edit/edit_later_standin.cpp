// Weak stand-ins of the calls in edit_later.h.
#include "panelfw/Core/UI/edit/edit_later.h"

#define WEAK __attribute__((weak))

WEAK void Ui_ParamRowsNeutral(void) {}
WEAK void Ui_ParamRowsRecolour(uint32_t) {}
