#pragma once
// The direct-write flag of the hand-off (handoff.h): while it is set, a
// hand-off copy writes its destination at once instead of waiting for the
// audio thread. Set from start-up until start-up clears it, and while unit
// re-initialisation keeps the audio thread off a unit.

void Engine_SetDirectWrites(void);
void Engine_ClearDirectWrites(void);
int Engine_IsDirectWrites(void);
