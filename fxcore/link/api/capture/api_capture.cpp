/*
 * Carries the progress, result and level of capture mode to the link. Start-up hands three
 * reporters to the capture module, which calls them back; they share one sender and differ only in
 * the kind word that leads the payload.
 */
#include "fxcore/link/api/capture/api_capture.h"

#include "fxcore/models/capture/capture.h"
#include "fxcore/link/ipc/api_ipc.h"

namespace {

void Send(uint32_t kind, uint32_t a, uint32_t b)
{
    const uint32_t w[3] = {kind, a, b};
    uint8_t payload[12];
    for (int i = 0; i < 3; ++i)
        IpcMessage_WriteU32(payload + 4 * i, w[i]);
    API_Ipc_SendNtf(IPC_CMD_NamCapture, payload, sizeof payload);
}

}  // namespace

void API_Capture_ReportProgress(uint32_t phase, uint32_t percent)
{
    Send(kCaptureReportProgress, phase, percent);
}

void API_Capture_ReportResult(uint32_t phase, uint32_t code)
{
    Send(kCaptureReportResult, phase, code);
}

void API_Capture_ReportLevel(uint32_t zero, uint32_t peak_bits)
{
    Send(kCaptureReportLevel, zero, peak_bits);
}

void API_CaptureInit(void)
{
    // Static, so the table outlives this call even if only its address is kept.
    static const CaptureCallbacks kReports = {API_Capture_ReportProgress, API_Capture_ReportResult,
                                              API_Capture_ReportLevel};
    Capture_MakeDir();
    Capture_SetCallbacks(&kReports);
}
