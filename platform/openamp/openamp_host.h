#pragma once
// The terminals' byte counts since the link opened, for tests that play
// Linux's side: a test knows what it wrote has been taken when the counts
// meet, and reads until it has what the panel gave.
#include <cstdint>

// Bytes read off endpoint ch's terminal and handed on (a message's start
// held for its rest counts too); each change wakes SimKernel_SettleUntil.
uint64_t OpenAmpHost_Taken(uint32_t ch);
// Bytes the panel wrote to endpoint ch's terminal.
uint64_t OpenAmpHost_Given(uint32_t ch);
