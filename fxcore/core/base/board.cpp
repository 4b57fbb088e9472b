// Board identity.
#include "fxcore/core/base/board.h"

#include "fxcore/core/base/port.h"

#include <atomic>

// Builds the board id from three inputs and keeps it, with -1 for not read yet; inputs 0, 1 and 2
// reading 1, 0, 1 give 5.
static std::atomic<int> s_PcbId{-1};

uint8_t Board_GetPcbId(void)
{
    int id = s_PcbId.load();
    if (id < 0) {
        id = Port_Get(0) | (Port_Get(1) << 1) | (Port_Get(2) << 2);
        int expected = -1;
        // If two first calls race, the later one takes the id already stored.
        if (!s_PcbId.compare_exchange_strong(expected, id))
            id = expected;
    }
    return static_cast<uint8_t>(id);
}

uint8_t Board_GetModelId(void)
{
    return 1;
}

void Board_ForgetPcbId(void)
{
    s_PcbId.store(-1);
}
