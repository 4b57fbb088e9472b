#pragma once
// Test seam of the setup service.

// Forgets the device id read so far (as before the first Bluetooth start).
void BleConnect_ForgetDeviceIdForTest(void);
