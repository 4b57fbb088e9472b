#pragma once
// Factory reset of the model data: the IR and NAM libraries emptied, the DAZ
// folder restored from the factory source (/usr/share/R382/preset_data/daz/).
// The DAZ restore is restartable: a marker (/usr/local/R382/daz_data/.restoring)
// stands from before the first file is deleted until the slot list is back.

// Runs under FxEditLock "EfxReset".
void EfxReset(void);
// Start-up: finishes a restore that a power loss interrupted.
void EfxReset_ResumeRestore(void);
// Start-up: restores the DAZ folder when its slot list is missing or older than
// the firmware's list version (and no restore is pending).
void EfxReset_CheckDazList(void);
