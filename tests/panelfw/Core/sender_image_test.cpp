// The sender table in the M33 image: the link comes up on the image's
// OpenAMP and each sender's message is taken from channel 2's transmit
// queue (no task runs there).
#include "panelfw/Core/api.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/sender_rows.h"
#include "tests/support/panel_ui_record/ui_record.h"

#include <gtest/gtest.h>

TEST(SenderImage, EachShapeQueuesItsBytes)
{
    Api_Init();
    UiRecord_SetAnswer("get_var_edit_slot", 0);
    uint8_t item[kIpcItemSize];
    for (const SenderRow& r : SenderRows()) {
        ASSERT_EQ(r.send(), 0) << r.what;
        ASSERT_EQ(Ipc_TakeQueued(IPC_CH_UI, item), 0) << r.what;
        const IpcMessage m = IpcMessage_UnpackHeader(item);
        EXPECT_EQ(m.cmd, r.cmd) << r.what;
        EXPECT_EQ(m.kind, static_cast<uint32_t>(REQ)) << r.what;
        EXPECT_EQ(Bytes(item + kIpcHeaderSize, item + kIpcHeaderSize + m.length), r.payload) << r.what;
        EXPECT_EQ(Ipc_TakeQueued(IPC_CH_UI, item), -1) << r.what;
    }
    EXPECT_EQ(IpcReq_NamCaptureToneUrl(nullptr), 0);
    EXPECT_EQ(Ipc_TakeQueued(IPC_CH_UI, item), -1);
    const IpcMsgRef big = {IPC_CMD_RigComment, REQ, 0, 481, item};
    EXPECT_EQ(Ipc_Send(IPC_CH_UI, &big), -2);
    EXPECT_EQ(Ipc_TakeQueued(IPC_CH_UI, item), -1);
}
