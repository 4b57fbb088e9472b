#pragma once
// The record buffer pool: one static 38,400,000-byte buffer for the whole run,
// shared by the capture recorder and the looper.
#include <cstddef>
#include <cstdint>

uint8_t* RecBufferPool_Get(void);
std::size_t RecBufferPool_Size(void);
