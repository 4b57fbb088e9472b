// Register access on the M33: a volatile access at the address (the qemu
// board's image brings its own, which routes the board's blocks to models).
#include "platform/freertos/cmsis.h"

uint32_t Reg_Read32(uintptr_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }
void Reg_Write32(uintptr_t address, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(address) = value; }
int Reg_AddModel(uintptr_t, uint32_t, RegReadFn, RegWriteFn, void*) { return 0; }
void Reg_SetWriteTap(RegTapFn) {}
