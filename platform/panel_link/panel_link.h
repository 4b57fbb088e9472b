#pragma once
// The panel side of the link on the simulated board: five pseudo-terminals
// whose slave ends the board names /dev/ttyRPMSG%d, and the message format on
// their master ends.
#include "common/formats/ipc_message.h"

#include <cstddef>
#include <cstdint>

struct PanelMsg {
    uint32_t cmd;
    uint32_t kind;
    uint32_t status;
    uint32_t length;
    uint8_t payload[kIpcMaxPayload];
};

struct PanelLink {
    int master[kIpcChannelCount];
    int slave[kIpcChannelCount];  // kept open so the master never sees a hang-up
    uint8_t buf[kIpcChannelCount][2 * kIpcItemSize];
    uint32_t fill[kIpcChannelCount];
};

// Opens five raw pseudo-terminals and points the board's /dev/ttyRPMSG<n> at
// the slave of channel ch, where n = tty_of_channel[ch] (channel number when
// null). The board's dst files are left alone. 0 or -1.
int PanelLink_Open(PanelLink* link, const int* tty_of_channel);
void PanelLink_Close(PanelLink* link);
// Closes both ends of one channel: the engine's side sees its peer gone.
void PanelLink_CloseChannel(PanelLink* link, uint32_t ch);

// Writes bytes as they are. 0 or -1.
int PanelLink_WriteRaw(PanelLink* link, uint32_t ch, const void* bytes, std::size_t n);
// Writes one message (16-byte header and payload) in one write. 0 or -1.
int PanelLink_Send(PanelLink* link, uint32_t ch, uint32_t cmd, uint32_t kind, uint32_t status,
                   const void* data, uint32_t length);

// Waits up to timeout_ms for the next whole message on ch: 1 with it, 0 on
// time-out, -1 when the stream ended or held a header over 480 bytes.
int PanelLink_Receive(PanelLink* link, uint32_t ch, PanelMsg* out, int timeout_ms);
// The same over all channels: the channel of the message, -1 on time-out,
// -2 on a failed channel (*ch_out names it).
int PanelLink_ReceiveAny(PanelLink* link, uint32_t* ch_out, PanelMsg* out, int timeout_ms);
