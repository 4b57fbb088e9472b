#pragma once
// Silent stand-ins for the services that the engine's stages call and that
// come with later work. Each leaves this file when its module lands:
//   Engine_PatchUnitMask                               the patch's unit masks (empty)
//   Engine_MachineType                                 the device's machine type (0)
#include <cstdint>

// Unit mask n of the current patch (bit u for unit u).
uint32_t Engine_PatchUnitMask(uint32_t n);
uint32_t Engine_MachineType(void);
