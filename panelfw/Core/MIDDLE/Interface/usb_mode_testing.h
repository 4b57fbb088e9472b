#pragma once
// Test seam of the USB mode: the start state again (mode unknown, open pending).
void UsbMode_ResetForTest(void);
