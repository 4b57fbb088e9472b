#pragma once
// Recording stand-ins for what the debug console calls and that is not built
// yet. Each records its call ("name(args)") and leaves this file when its own
// module lands:
//   API_PatchStore, API_PatchMove, API_PatchInit, API_PatchNameSet,
//   API_SceneFunc, API_ProgramCopy, API_ProgramMove, API_ProgramNameSet,
//   API_BluetoothOnfSet, API_BlePairingStart,
//   API_BlePairingCancel, API_BleIsReady, API_BlePairingStateGet   the command API
//   MidiBle_Notify                                          the BLE MIDI bridge
#include <cstddef>
#include <cstdint>

void API_PatchStore(uint32_t src, uint32_t dst);
void API_PatchMove(uint32_t src, uint32_t dst);
void API_PatchInit(uint32_t n);
void API_PatchNameSet(const char* name);
void API_SceneFunc(uint32_t n);
void API_ProgramCopy(uint32_t src, uint32_t dst);
void API_ProgramMove(uint32_t src, uint32_t dst);
void API_ProgramNameSet(uint32_t scene, const char* name);
void API_BluetoothOnfSet(uint32_t on);
int API_BlePairingStart(void);   // 0
int API_BlePairingCancel(void);  // 0
uint32_t API_BleIsReady(void);          // 0
uint32_t API_BlePairingStateGet(void);  // 0

void MidiBle_Notify(const uint8_t* bytes, int count);

// Tests: appends a line to the record; takes (and clears) the record.
void ConsoleStandin_Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::size_t ConsoleStandin_Take(char* out, std::size_t size);
