#pragma once
// The usage report: how many units of the stored patches (scene A) use each
// effect type, as {"usage":{"0x%08lX":count,...}} in first-seen order. Two
// 65536-byte buffers are used in turn; readers see the last one published.
#include <cstdint>

// Builds and publishes the report; 0 with its length, -1 on overflow (the
// previous report stays published).
int EfxUsage_Build(uint32_t* outLength);
// Copies min(length - offset, maximum) bytes of the published report; 0 past the end.
uint32_t EfxUsage_Read(uint32_t offset, uint32_t maximum, uint8_t* destination);
