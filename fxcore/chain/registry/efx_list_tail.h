#pragma once
// The tail of every effect-list operation that rebuilt the registry. Called
// with FxEditLock and the registry mutex held: rebuilds the category table,
// releases the registry mutex, fades the main output out (unless the caller
// did), runs the auto-save, reloads the current patch, fades the output in,
// releases FxEditLock and notifies the panel of the current patch.
void EfxListTail_Run(bool fadedOut);
