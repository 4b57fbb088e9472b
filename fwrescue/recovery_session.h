#pragma once
// One recovery session: target banks, the gadget tty's command loop with
// every transfer's protocol, the update plan the image writers take, and the
// end steps (boot environment, FWU metadata, power-off or the failure blink).

// Runs once; does not return while a failure is being signalled.
void Recovery_Session(void);
