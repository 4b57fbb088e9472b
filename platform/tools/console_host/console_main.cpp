// fxcore_console: the instrument's program with the debug console listening
// on the board's FIFO. The instrument itself never starts the console.
#include "fxcore/core/console/debug_console.h"
#include "platform/board/board_path.h"

int Fxcore_ProgramMain();

int main()
{
    if (BoardPath_Init() != 0)
        return 2;
    DebugConsole_Start();
    return Fxcore_ProgramMain();
}
