#pragma once
// Stand-ins for services of modules that are not built yet and that the patch,
// settings and identity code calls. Each leaves this file when its module lands:
//   API_Ipc_NotifyPatchSelected            the command API's patch notifications
#include <cstdint>

// Weak: the patch-selected notifications of the command API (the link's own
// sender replaces it).
void API_Ipc_NotifyPatchSelected(uint32_t patch);
