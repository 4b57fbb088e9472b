/*
 * Turns a capture request into an event for "Main" and does no capture work itself. The operation
 * number picks the event, and only the download request brings extra data, which is stored before
 * its event goes out.
 */
#include "fxcore/link/api/capture/ipc_capture.h"

#include "common/app_event.h"
#include "fxcore/models/capture/capture.h"
#include "fxcore/core/base/event_queue.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kHeadBytes = 12;
constexpr uint32_t kWithUrlBytes = 268;

void Post(uint32_t id, uint32_t value)
{
    // The argument travels in the flag word, where "Main" reads it.
    const AppEvent e = AppEvent_Make(kEvSrcMidiApp, 2, id, value, 0);
    EventQueue_Post(&e);
}

}  // namespace

void IpcCapture_NamCapture(const IpcMessage* m)
{
    if (!m || !m->data || m->length < kHeadBytes)
        return;
    const uint32_t op = IpcMessage_ReadU32(m->data);
    const uint32_t arg = IpcMessage_ReadU32(m->data + 8);
    switch (op) {
    case 0: {
        // 12 + 256 = 268, so the copy below stays inside the payload.
        if (m->length < kWithUrlBytes)
            return;
        char url[256];
        std::memcpy(url, m->data + kHeadBytes, sizeof url);
        // The sender may fill all 256 bytes; this caps the URL at 255 characters.
        url[sizeof url - 1] = '\0';
        std::printf("[NamCapture] Download url=%s\n", url);
        // Set before event 14 is posted, so its handler finds this URL.
        Capture_SetSignalUrl(url);
        Post(14, 0);
        break;
    }
    case 1: Post(15, arg); break;
    case 2: Post(16, arg); break;
    case 3: Post(17, 0); break;
    case 4: Post(18, 0); break;
    case 8: Post(11, 0); break;
    case 9: Post(12, 0); break;
    case 10: Post(13, 0); break;
    default: break;
    }
}
