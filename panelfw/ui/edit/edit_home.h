#pragma once
// What Home's logic calls of the parameter editor.

// Drops the pre-selected unit (the editor is left under it).
void Ui_ClearPendingEditSlot(void);
// The momentary effect switch held from the editor: forgotten (nothing
// sent), or undone (released, its on state at the press put back; false
// when none is held).
void Ui_ForgetMomentarySwitch(void);
bool Ui_UndoMomentarySwitch(void);
