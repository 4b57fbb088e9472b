#pragma once
// Test seams of the USB function layer's task.
#include <cstdint>

// The task waits ms before it serves its next message (a blocked task).
void UsbFunc_HoldTaskForTest(uint32_t ms);
// Posts message id to the task as a hook would.
void UsbFunc_PostForTest(uint32_t id);
