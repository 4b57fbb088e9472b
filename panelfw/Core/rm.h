#pragma once
// The resource-manager reservations of the M33 at start-up: class 2 id 85
// (clocked), then class 20 ids 0 to 11. A refusal stops start-up.
void Rm_RequestAll(void);
void Rm_ReleaseAll(void);
