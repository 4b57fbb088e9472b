#pragma once
// The Cortex-M33 core as the firmware reaches it: barriers, the exception
// number (IPSR), the BASEPRI and PRIMASK masks, the NVIC and the system
// control block. Every peripheral register goes through Reg_Read32 and
// Reg_Write32 (a volatile access on the M33; on this computer routed by
// address to the board's models).
#include <cstdint>

void __DSB(void);
void __ISB(void);
void __DMB(void);
void __NOP(void);
uint32_t __get_IPSR(void);
uint32_t __get_BASEPRI(void);
void __set_BASEPRI(uint32_t value);
uint32_t __get_PRIMASK(void);
void __set_PRIMASK(uint32_t value);
void __disable_irq(void);
void __enable_irq(void);

uint32_t Reg_Read32(uintptr_t address);
void Reg_Write32(uintptr_t address, uint32_t value);

typedef int16_t IRQn_Type;
constexpr uint32_t kNvicPrioBits = 4;  // priority in the top four bits of a byte
constexpr uintptr_t kNvicIser = 0xE000E100;  // set-enable, 32 lines per word
constexpr uintptr_t kNvicIcer = 0xE000E180;  // clear-enable
constexpr uintptr_t kNvicIspr = 0xE000E200;  // set-pending
constexpr uintptr_t kNvicIcpr = 0xE000E280;  // clear-pending
constexpr uintptr_t kNvicIabr = 0xE000E300;  // active
constexpr uintptr_t kNvicIpr = 0xE000E400;   // one priority byte per line
constexpr uintptr_t kScbIcsr = 0xE000ED04;
constexpr uint32_t kScbIcsrPendSvSet = 0x10000000;
constexpr uintptr_t kScbCpacr = 0xE000ED88;
constexpr uint32_t kNvicLineCount = 320;

void NVIC_EnableIRQ(IRQn_Type line);
void NVIC_DisableIRQ(IRQn_Type line);
uint32_t NVIC_GetEnableIRQ(IRQn_Type line);
void NVIC_SetPendingIRQ(IRQn_Type line);
void NVIC_ClearPendingIRQ(IRQn_Type line);
uint32_t NVIC_GetPendingIRQ(IRQn_Type line);
void NVIC_SetPriority(IRQn_Type line, uint32_t priority);  // 0..15
uint32_t NVIC_GetPriority(IRQn_Type line);

// Board models of register blocks (this computer): reads and writes of
// [base, base + size) go to the model. The USB controller adds its own.
typedef uint32_t (*RegReadFn)(void* ctx, uintptr_t offset);
typedef void (*RegWriteFn)(void* ctx, uintptr_t offset, uint32_t value);
int Reg_AddModel(uintptr_t base, uint32_t size, RegReadFn read, RegWriteFn write, void* ctx);
// Sees every register write before its model does (a model's write trace).
typedef void (*RegTapFn)(uintptr_t address, uint32_t value);
void Reg_SetWriteTap(RegTapFn tap);
