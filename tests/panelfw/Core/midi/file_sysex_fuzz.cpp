// Any FileTransferSysEx (0x66) or MidiFfs (0x60) frame on the USB or
// Bluetooth port, without a link (every channel-3 call fails at once): the
// handlers' path, count and packed-data checks and their answers. Input: a
// control byte (bit 0 the port, bit 1 MidiFfs), then the frame's bytes after
// its command byte (7-bit, as the parser hands them on).
#include "panelfw/Core/file_transfer.h"
#include "panelfw/Core/midi/file_transfer_sysex.h"
#include "panelfw/Core/midi/midi_ffs.h"
#include "fuzz_board.h"
#include "support/panel/test_port.h"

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
    FuzzBoard_Make("file_sysex_fuzz");
    FileTransfer_ClientInit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    if (size < 1 || size > 4096)
        return 0;
    const uint8_t control = data[0];
    TestPort& t = s_Port[control & 1];
    t.Init(control & 1, 512, false);
    Bytes m{0xF0, 0x7D, 0x00, 0x6E, static_cast<uint8_t>(control & 2 ? 0x60 : 0x66)};
    for (size_t i = 1; i < size; i++)
        m.push_back(data[i] & 0x7F);
    m.push_back(0xF7);
    if (control & 2)
        MidiFfs_Handle(&t.port, m.data(), static_cast<int32_t>(m.size()));
    else
        FileTransferSysEx_Handle(&t.port, m.data(), static_cast<int32_t>(m.size()));
    // Every answer is one whole message of 7-bit data.
    for (const Bytes& b : t.sent) {
        if (b.size() < 2 || b[0] != 0xF0 || b.back() != 0xF7)
            std::abort();
        for (size_t i = 1; i + 1 < b.size(); i++)
            if (b[i] & 0x80)
                std::abort();
    }
    MidiFfs_Reset();
    return 0;
}
