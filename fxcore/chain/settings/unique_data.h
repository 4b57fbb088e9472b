#pragma once
// The device identity file unique_data/unique_data.json: model name,
// system-exclusive id, machine type and pedal flag, checked at start-up.
#include <cstdint>

// 0 when the file is this model's and the board's PCB model id is 0; -1 for a
// missing, empty, broken or foreign file; -2 for another PCB model.
int32_t UniqueData_Load(void);
uint32_t UniqueData_GetMachineType(void);
uint32_t UniqueData_GetIsPedal(void);
const char* UniqueData_GetModelName(void);
// The four bytes of the system-exclusive id, least significant first.
const uint8_t* UniqueData_GetSysExId(void);
// The same id as one word (byte 0 the low byte).
const uint32_t* UniqueData_SysExIdRef(void);
