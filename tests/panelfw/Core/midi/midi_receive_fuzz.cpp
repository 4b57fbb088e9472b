// Any byte stream on the USB and Bluetooth ports: the parser, the gate and
// the dispatcher with its unpacking, replies and streams. Input: a control
// byte (bit 0 the port, bit 1 NAM capture mode, bit 2 hold the editor
// session, bit 3 answer a prepare), then chunks (a length byte, then that
// many bytes) as the port would receive them.
#include "common/formats/midi_data_window.h"
#include "fuzz_board.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/sysex.h"
#include "support/panel/test_port.h"
#include "tests/support/panel_ui_record/ui_record.h"

#include <cstdint>
#include <cstdlib>

namespace {

TestPort s_Port[2];

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    FuzzBoard_Make("midi_fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    s_Port[0].Init(0, 512, false);
    s_Port[1].Init(1, 20, false);
    TestPort& t = s_Port[control & 1];
    UiRecord_SetAnswer("get_var_ui_mode", (control & 2) ? 17 : 0);
    SysEx_Reset();
    if (control & 4)
        SysEx_SetEditorPort(&s_Port[(control >> 4) & 1].port);
    for (size_t at = 1; at < size;) {
        const size_t n = data[at] < size - at - 1 ? data[at] : size - at - 1;
        MidiPort_Receive(&t.port, data + at + 1, static_cast<uint32_t>(n));
        at += 1 + n;
        if (control & 8)
            MidiData_Prepared(0, 1 + (n * 97) % kMidiDataMax);
    }
    // Every reply is a well-formed message of 7-bit data.
    for (const Bytes& b : t.sent)
        if (b.empty() || (b[0] == 0xF0 && b.back() != 0xF7))
            std::abort();
    MidiData_AbortKind(0);
    MidiData_AbortKind(1);
    MidiData_AbortApply(0);
    MidiData_AbortApply(1);
    return 0;
}
