/*
 * Looks a line up in an array of handlers, then scans the firmware's table; a line in neither does
 * nothing.
 */
#include "platform/m33_qemu/board_irq.h"

#include "platform/freertos/sim_kernel.h"

namespace {

constexpr uint32_t kBoardLines = 128;
void (*s_Board[kBoardLines])(void);

}  // namespace

// A null handler hands the line back to the firmware's table.
void BoardIrq_Set(uint32_t line, void (*handler)(void))
{
    if (line < kBoardLines)
        s_Board[line] = handler;
}

void BoardIrq_Dispatch(uint32_t line)
{
    if (line < kBoardLines && s_Board[line]) {
        s_Board[line]();
        return;
    }
    // A weak symbol left undefined at link time has a null address.
    if (&g_IrqTable && &g_IrqTableSize) {
        for (uint32_t i = 0; i < g_IrqTableSize; i++) {
            if (g_IrqTable[i].line == line) {
                g_IrqTable[i].handler();
                return;
            }
        }
    }
}
