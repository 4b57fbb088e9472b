#pragma once
// One recovery session: target banks, the gadget tty's command loop, and the
// end steps (boot environment, FWU metadata, power-off or the failure blink).
#include <cstdint>

// Runs once; does not return while a failure is being signalled.
void Recovery_Session(void);

// What the writers read of the session.
bool Recovery_IsUpdating(void);
uint32_t Recovery_GetTargetMask(void);
// 'A', 'B', or 0 when unknown.
char Recovery_GetTargetBank(void);
// 0 or 1, 2 when unknown.
int Recovery_GetFipTarget(void);
// The user-file clear: requested by "Userfs Clear:" during an update (a
// request made outside one never wipes), done at most once.
bool Recovery_UserfsClearRequested(void);
bool Recovery_UserfsClearDone(void);
void Recovery_UserfsClearMarkDone(void);
