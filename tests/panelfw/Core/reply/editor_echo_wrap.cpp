// The reply handlers reach the real editor echoes; the reply tests count each
// call through the linker's wrap and pass it on. The wrapped names are the
// mangled ones: uint32_t is "unsigned long" (m) where long has 32 bits, else
// "unsigned int" (j).
#include "tests/support/panel_ui_record/midi_hooks_standin.h"

#include <cstdint>

#if __SIZEOF_LONG__ == 4
#define FSW_NAME _Z16RigSet_TxFswModemm
#define STOMP_NAME _Z20RigSet_TxStompAssignmmm
#define PROGRAM_NAME _Z23EfxEditor_NotifyProgramm
#define PARAM_NAME _Z21EfxEditor_NotifyParammmmPKc
#else
#define FSW_NAME _Z16RigSet_TxFswModejj
#define STOMP_NAME _Z20RigSet_TxStompAssignjjj
#define PROGRAM_NAME _Z23EfxEditor_NotifyProgramj
#define PARAM_NAME _Z21EfxEditor_NotifyParamjjjPKc
#endif
#define CAT2(a, b) a##b
#define CAT(a, b) CAT2(a, b)
#define FSW_MODE(p) CAT(p, FSW_NAME)
#define STOMP(p) CAT(p, STOMP_NAME)
#define PROGRAM(p) CAT(p, PROGRAM_NAME)
#define PARAM(p) CAT(p, PARAM_NAME)

extern "C" {
void FSW_MODE(__real_)(uint32_t, uint32_t);
void STOMP(__real_)(uint32_t, uint32_t, uint32_t);
void PROGRAM(__real_)(uint32_t);
void PARAM(__real_)(uint32_t, uint32_t, uint32_t, const char*);

void FSW_MODE(__wrap_)(uint32_t mode, uint32_t answered)
{
    MidiHooks_Note("RigSet_TxFswMode");
    FSW_MODE(__real_)(mode, answered);
}

void STOMP(__wrap_)(uint32_t footswitch, uint32_t unit, uint32_t assigned)
{
    MidiHooks_Note("RigSet_TxStompAssign");
    STOMP(__real_)(footswitch, unit, assigned);
}

void PROGRAM(__wrap_)(uint32_t patch)
{
    MidiHooks_Note("EfxEditor_NotifyProgram");
    PROGRAM(__real_)(patch);
}

void PARAM(__wrap_)(uint32_t unit, uint32_t parameter, uint32_t value, const char* text)
{
    MidiHooks_Note("EfxEditor_NotifyParam");
    PARAM(__real_)(unit, parameter, value, text);
}
}
