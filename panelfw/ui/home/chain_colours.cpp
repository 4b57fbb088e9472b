// The units' colours, by colour index: the chain, the edit screens and the
// footswitch LEDs take theirs from here.
#include "panelfw/ui/edit/edit_later.h"
#include "panelfw/ui/home/chain_view.h"

uint32_t g_UiChainColours[15] = {0xA0A0A0, 0xCB30E0, 0xD4AF37, 0xFF383C, 0xFF8D28, 0xFF8D28, 0x34C759, 0x99C92D,
                                 0x00C8B3, 0x00C0E8, 0xB7B086, 0x8E8E93, 0xFF383C, 0xFF8D28, 0xFF8D28};

// An index outside the table (no unit) is grey.
uint32_t Ui_IconColour(int32_t iconIndex)
{
    return iconIndex >= 0 && iconIndex <= 14 ? g_UiChainColours[iconIndex] : 0x8E8E93;
}
