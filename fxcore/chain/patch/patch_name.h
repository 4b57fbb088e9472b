#pragma once
// Patch and scene names: the 73-character name set and the name edits of the
// current patch.
#include <cstdint>

// c is one of the name characters (the zero byte is not).
uint32_t PatchName_IsValidChar(char c);
// In a 33-byte buffer: bytes 0..27 outside the set become spaces, bytes 28..32 zero.
void PatchName_Sanitize(char* buf);
// Writes c at position pos (0..31) of the current name; with notify, tells the editors.
void PatchName_SetChar(uint32_t pos, char c, uint32_t notify);
// Sanitizes buf (33 bytes) and copies each of its first 32 bytes that is a name
// character into the current name; with notify, tells the editors of each.
void PatchName_SetAll(char* buf, uint32_t notify);
