// The reply handlers reach the real editor echoes; the reply tests count each
// call through the linker's wrap and pass it on.
#include "panelfw/Core/hooks/midi_hooks.h"

#include <cstdint>

extern "C" {
void __real__Z16RigSet_TxFswModejj(uint32_t, uint32_t);
void __real__Z20RigSet_TxStompAssignjjj(uint32_t, uint32_t, uint32_t);
void __real__Z23EfxEditor_NotifyProgramj(uint32_t);
void __real__Z21EfxEditor_NotifyParamjjjPKc(uint32_t, uint32_t, uint32_t, const char*);

void __wrap__Z16RigSet_TxFswModejj(uint32_t mode, uint32_t answered)
{
    MidiHooks_Note("RigSet_TxFswMode");
    __real__Z16RigSet_TxFswModejj(mode, answered);
}

void __wrap__Z20RigSet_TxStompAssignjjj(uint32_t footswitch, uint32_t unit, uint32_t assigned)
{
    MidiHooks_Note("RigSet_TxStompAssign");
    __real__Z20RigSet_TxStompAssignjjj(footswitch, unit, assigned);
}

void __wrap__Z23EfxEditor_NotifyProgramj(uint32_t patch)
{
    MidiHooks_Note("EfxEditor_NotifyProgram");
    __real__Z23EfxEditor_NotifyProgramj(patch);
}

void __wrap__Z21EfxEditor_NotifyParamjjjPKc(uint32_t unit, uint32_t parameter, uint32_t value, const char* text)
{
    MidiHooks_Note("EfxEditor_NotifyParam");
    __real__Z21EfxEditor_NotifyParamjjjPKc(unit, parameter, value, text);
}
}
