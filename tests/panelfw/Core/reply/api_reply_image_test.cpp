// The reply and notification handlers in the M33 image.
#include "panelfw/Core/ui_calls.h"
#include "api_reply_rows.h"

// Runs the shared rows in the image, taking requests straight off the queue until it is empty, so
// each call returns just those queued since the one before.
TEST(ApiReplyImage, Rows)
{
    Api_Init();
    ApiReply_Init();
    Gui_Init();
    MidiUsb_Port()->kind = 0;
    reply_rows::CheckRows([] {
        std::vector<reply_rows::Req> out;
        uint8_t item[kIpcItemSize];
        while (Ipc_TakeQueued(IPC_CH_UI, item) == 0) {
            const IpcMessage m = IpcMessage_UnpackHeader(item);
            out.push_back({m.cmd, std::vector<uint8_t>(item + kIpcHeaderSize, item + kIpcHeaderSize + m.length)});
        }
        return out;
    });
}
