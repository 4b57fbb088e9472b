#pragma once
// Writers of the menus' value-row variables: system menu (and tuner) rows
// 0..3, rig menu rows 0..4, looper rows 0..2. A null text is written as "".
// Values outside a row index are ignored.
#include <cstdint>

void MenuRow_Set(int32_t row, const char* label, int32_t min, int32_t max, int32_t value, const char* valueText,
                 int32_t style);
void MenuRow_SetChoices(int32_t row, const char* left, const char* right);
void MenuRow_SetFlag(int32_t row, int32_t flag);
void MenuRow_SetStatus(int32_t row, const char* text);
void MenuRow_SetSecondText(int32_t row, const char* text);
void MenuRow_SetValue(int32_t row, int32_t value, const char* text);
// The last value written to system-menu row `row` (the cache).
int32_t MenuRow_CachedValue(int32_t row);

void RigRow_Set(int32_t row, const char* label, int32_t min, int32_t max, int32_t value, const char* valueText);
void RigRow_SetValue(int32_t row, int32_t value, const char* text);
void RigRow_SetChoices(const char* left, const char* right);

void LooperRow_Set(int32_t row, int32_t min, int32_t max, int32_t value, const char* text);
void LooperRow_SetValue(int32_t row, int32_t value, const char* text);
int32_t LooperRow_CachedValue(int32_t row);
