#pragma once
// Developer voicing patch: coefficient words of a unit from "/tmp/coeffs.bin"
// (1024 little-endian words, then a 1024-byte mask; word i is taken where mask
// byte i is non-zero). Only the debug console calls it.
#include <cstdint>

void Voicing_Load(uint32_t unit);
