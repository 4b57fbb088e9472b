#pragma once
// Type memory: per unit, the scene records it had under its last 20 types, so
// that changing back to a type brings its parameters back.
#include <cstdint>

constexpr uint32_t kTypeMemoryRecords = 20;
constexpr uint32_t kTypeMemoryFree = 0xFFFFFFFF;

void TypeMemory_Clear(void);
void TypeMemory_Store(uint32_t oldType, uint32_t unit);
void TypeMemory_Restore(uint32_t newType, uint32_t unit);
void TypeMemory_Swap(uint32_t a, uint32_t b);
// 1 when the unit has a record of the type.
uint32_t TypeMemory_Has(uint32_t type, uint32_t unit);
