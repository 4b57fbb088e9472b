#pragma once
// Test seams of the Wi-Fi task.

// Waits until the queue is empty, no job runs and no suspend or resume thread
// is left; false after timeout_ms.
bool WifiTask_WaitIdleForTest(int timeout_ms);
bool WifiTask_IpWatchRunningForTest(void);
// Listeners cleared, lists emptied, flags reset (the worker stays).
void WifiTask_ResetForTest(void);
