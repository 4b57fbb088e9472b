// fwrescue: the recovery receiver.
#include "fwrescue/recovery_main.h"
#include "platform/board/board_path.h"

int main()
{
    if (BoardPath_Init() != 0)
        return 1;
    return Recovery_Main();
}
