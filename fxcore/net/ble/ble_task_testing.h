#pragma once
// Test seams of the Bluetooth task.

// Waits, without a bound, for the last task to end (after BleTask_Stop).
void BleTask_JoinForTest(void);

// Tasks started so far (BleTask_Start calls that created one).
int BleTask_StartsForTest(void);
