#pragma once
// The task "Port": every input of the panel sampled from a 1 ms tick and
// turned into button events (type 0) on the event queue; the analogue
// levels and the board identification values read at start.
#include <cstdint>

// Button event states.
enum : uint32_t { kPortOn = 0, kPortOff = 1, kPortLongOn = 2, kPortEncoder = 3, kPortAnalog = 4 };

struct PortCalibration {
    uint16_t outputMax;
    uint16_t inputOffset;
    uint16_t inputSpan;
};

// Initialises the state, the encoder timer and every input, then creates
// the task (1024 words, priority 27).
void Port_TaskInit(void);
// One 1 ms scan (the task's body; benchmarks call it directly).
void Port_Scan(void);
// Low 8 bits of analogue row 0..7's calibrated value (0 above 7).
uint32_t Port_GetLevel(uint32_t row);
// Bits 0 and 1: rows 9 and 10 read at start.
uint32_t Port_GetHwIdBits(void);
// Auxiliary board id 0 or 1 (0..3), 0 for other numbers.
uint32_t Port_GetAuxId(uint32_t n);
// Stop handler: the encoder timer de-initialised.
void Port_StopEncoder(void);

// The arithmetic, shared with tests and the M33 image.
// Calibrated value of a 10-bit raw reading (null: the reading limited to 1023).
uint32_t Port_Calibrate(uint32_t raw, const PortCalibration* cal);
// The encoder's 16 ms report from the accumulated counts and the carried
// residue: 1 with sign (0 up, 1 down) and value (at most 127) when a step
// is posted; the residue is updated.
uint32_t Port_EncoderReport(int32_t accumulated, int16_t* residue, uint32_t* sign, uint32_t* value);
// Benchmarks: the scan and battery counters before the next scan.
void Port_SetScanCounters(uint32_t scan, uint32_t battery);
