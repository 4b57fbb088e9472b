#pragma once
// GPIO character devices: a chip opened by its device path, single lines
// requested as outputs or as pulled-up inputs, physical levels driven and read.
//
// On the instrument this is libgpiod. On this computer a chip is a folder of the
// board (made by make_board): "label" holds the chip's label, and one file per
// line, named by its offset, holds the line's physical level ("0" or "1"). An
// input whose file is missing is undriven and reads high through its pull-up.
// Every level driven on an output is appended to the board's
// "var/log/gpio.log" as "<monotonic µs> <label> <offset> <level>".
struct GpioChip;
struct GpioLine;

// path is the instrument's device path ("/dev/gpiochip0"). Null on failure (errno set).
GpioChip* GpioChip_Open(const char* path);
const char* GpioChip_Label(const GpioChip* chip);
// Lines requested from a chip stay requested after GpioChip_Close.
GpioLine* GpioChip_RequestOutput(GpioChip* chip, unsigned offset, const char* consumer, int level);
GpioLine* GpioChip_RequestInputPullUp(GpioChip* chip, unsigned offset, const char* consumer);
void GpioChip_Close(GpioChip* chip);

int GpioLine_Set(GpioLine* line, int level);  // 0, or -1 (errno set)
int GpioLine_Get(GpioLine* line);             // 0 or 1, or -1 (errno set)
void GpioLine_Release(GpioLine* line);

// Opens every chip under /dev ("gpiochip*") in turn, calls fn with it and
// closes it again (lines requested in fn stay requested). Chips that cannot
// be opened are skipped.
void GpioChip_ForEach(void (*fn)(GpioChip* chip, void* ctx), void* ctx);
