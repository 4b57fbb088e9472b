// The reply and notification handlers with the link up on the simulated board.
#include "support/panel/link_fixture.h"
#include "panelfw/Core/midi/midi_ble.h"
#include "panelfw/Core/midi/midi_din.h"
#include "panelfw/Core/midi/midi_usb.h"
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"
#include "panelfw/Core/ui_calls.h"
#include "api_reply_rows.h"

// Runs the shared rows over the simulated link, where sent requests come back as one run of bytes
// that must be cut into messages again.
class ApiReplyTest : public PanelLinkTest {};

TEST_F(ApiReplyTest, Rows)
{
    ApiReply_Init();
    Gui_Init();
    UsbMidi_Init();
    MidiUsb_InitPort();
    MidiBle_InitPort();
    MidiDin_InitPort();
    reply_rows::CheckRows([this] {
        Settle();
        std::vector<uint8_t> b = Sent(IPC_CH_UI);
        std::vector<reply_rows::Req> out;
        for (size_t at = 0; at + 16 <= b.size();) {
            // The payload length sits at offset 12 of the 16-byte header; with n = 4 the next
            // message starts 20 bytes on.
            const uint32_t n = IpcMessage_ReadU32(&b[at + 12]);
            out.push_back({IpcMessage_ReadU32(&b[at]), std::vector<uint8_t>(b.begin() + at + 16, b.begin() + at + 16 + n)});
            at += 16 + n;
        }
        return out;
    });
}
