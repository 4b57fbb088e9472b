/*
 * Holds one active flag per input row, exchanged by relaxed atomics; rows past the table are
 * ignored and read 0.
 */
#include "panelfw/Core/port_inputs.h"

namespace {

uint32_t s_Active[kPortInputRows];

}  // namespace

uint32_t Port_IsInputActive(uint32_t row)
{
    return row < kPortInputRows ? __atomic_load_n(&s_Active[row], __ATOMIC_RELAXED) : 0;
}

void Port_SetInputActive(uint32_t row, uint32_t active)
{
    if (row < kPortInputRows)
        __atomic_store_n(&s_Active[row], active ? 1u : 0u, __ATOMIC_RELAXED);
}
