#pragma once
// Reads a voice file of /usr/local/R382/voice into a buffer.
#include <cstdint>

// 1 when the whole file fitted in capacity bytes and was read (its size in
// *size_out), 0 otherwise (empty name, missing or unreadable file, too big).
int VoiceLoad(const char* name, void* buffer, uint32_t capacity, uint32_t* size_out);
