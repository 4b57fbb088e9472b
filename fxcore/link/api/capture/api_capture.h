#pragma once
// Capture mode on the link: the reports it sends as NTF NamCapture (268).
#include <cstdint>

// Report kinds of NTF 268: {kind, a, b}.
enum : uint32_t { kCaptureReportProgress = 5, kCaptureReportResult = 6, kCaptureReportLevel = 7 };

// Start-up: creates the capture folder and registers the three reporters.
void API_CaptureInit(void);

// The reporters: each sends NTF 268 {kind, a, b}.
void API_Capture_ReportProgress(uint32_t phase, uint32_t percent);
void API_Capture_ReportResult(uint32_t phase, uint32_t code);
void API_Capture_ReportLevel(uint32_t zero, uint32_t peak_bits);
