#pragma once
// The firmware's endless-loop stop: logs "[Halt] <where>" and parks the
// caller for good (in a handler: the whole core). On this computer the board's
// "state" command then answers "halted".
[[noreturn]] void Platform_Halt(const char* where);
// In the M33 test images (platform/m33_qemu) a halt ends the run as a
// failure through this hook; the firmware has none and loops.
void Platform_OnHalt(void) __attribute__((weak));
