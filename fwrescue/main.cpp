// fwrescue: the recovery receiver.
#include "fwrescue/recovery_main.h"
#include "platform/board/board_path.h"

#include <cstdio>
#include <unistd.h>

int main()
{
    if (BoardPath_Init() != 0)
        return 1;
    const int status = Recovery_Main();
    // The LED thread runs to the very end: leave without static destructors.
    std::fflush(nullptr);
    _exit(status);
}
