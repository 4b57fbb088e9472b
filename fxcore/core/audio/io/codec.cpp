// Codec set-up over I2C and the DAC volume elements (through mixer.h).
#include "fxcore/core/audio/io/codec.h"

#include "fxcore/core/audio/io/mixer.h"
#include "platform/i2c/i2c_dev.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Programs the two codecs over I2C and sets their DAC volumes through the mixer. Codec_Init and
// PowerDownOne each open the bus, bind one address, send register and value pairs through WriteReg
// and close the bus again, so no descriptor is kept between calls. Failures are printed and not
// returned to the caller.
struct RegWrite {
    uint8_t reg, value;
    uint16_t waitMs;
};

// Written from first to last; waitMs is the pause after an entry. The second entry waits 5 ms
// before register 0x02 is written, and the last one holds for 50 ms before the bus is closed.
const RegWrite kInit[] = {
    {0x00, 0x00, 0}, {0x01, 0x01, 5}, {0x02, 0x09, 5}, {0x1A, 0x70, 0}, {0x4D, 0x00, 0},
    {0x1E, 0x20, 0}, {0x1F, 0x30, 0}, {0x28, 0x20, 0}, {0x29, 0x30, 0}, {0x50, 0x40, 0},
    {0x55, 0x40, 0}, {0x64, 0x20, 0}, {0x6B, 0x20, 0}, {0x65, 0x20, 0}, {0x66, 0x20, 0},
    {0x6C, 0x20, 0}, {0x6D, 0x20, 0}, {0x72, 0x40, 0}, {0x73, 0x40, 0}, {0x67, 0xC9, 0},
    {0x69, 0xC9, 0}, {0x6E, 0xC9, 0}, {0x70, 0xC9, 0}, {0x76, 0xCC, 0}, {0x78, 0xC0, 50},
};

// Looked up by exact name, so they must match the names the card's driver gives its controls.
const char* const kDacElements[8] = {
    "tac5112_1 DAC1 CHA Digital", "tac5112_1 DAC1 CHB Digital", "tac5112_1 DAC2 CHA Digital",
    "tac5112_1 DAC2 CHB Digital", "tac5112_2 DAC1 CHA Digital", "tac5112_2 DAC1 CHB Digital",
    "tac5112_2 DAC2 CHA Digital", "tac5112_2 DAC2 CHB Digital",
};

constexpr const char* kBus = "/dev/i2c-0";

// Sends register and value as one two-byte transfer. A failed write only warns, and the caller
// goes on with the next register.
void WriteReg(int fd, uint8_t reg, uint8_t value)
{
    const uint8_t bytes[2] = {reg, value};
    if (I2cDev_Write(fd, bytes, 2) != 2)
        std::printf("[WARN] I2C Write Error: Reg=0x%02X, Val=0x%02X\n", reg, value);
}

void PowerDownOne(int address)
{
    const int fd = I2cDev_Open(kBus);
    if (fd < 0) {
        std::perror("[WARN] Failed to open I2C for CODEC power down");
        return;
    }
    if (I2cDev_BindForce(fd, address) != 0) {
        std::perror("[WARN] Failed to access CODEC I2C address");
        I2cDev_Close(fd);
        return;
    }
    // Register 0x00 goes first, as it does in kInit, and 0x78 is the register that kInit writes
    // last.
    WriteReg(fd, 0x00, 0x00);
    WriteReg(fd, 0x78, 0x00);
    I2cDev_Close(fd);
}

}  // namespace

void Codec_Init(int address)
{
    const int fd = I2cDev_Open(kBus);
    if (fd < 0) {
        std::perror("[FATAL] Failed to open /dev/i2c-0");
        return;
    }
    if (I2cDev_BindForce(fd, address) != 0) {
        std::perror("[FATAL] Failed to acquire bus access and/or talk to slave");
        I2cDev_Close(fd);
        return;
    }
    for (const RegWrite& w : kInit) {
        WriteReg(fd, w.reg, w.value);
        if (w.waitMs)
            usleep(w.waitMs * 1000u);
    }
    I2cDev_Close(fd);
}

void Codec_InitBoth(void)
{
    Codec_Init(0x50);
    Codec_Init(0x51);
}

void Codec_PowerDown(void)
{
    PowerDownOne(0x50);
    PowerDownOne(0x51);
}

void Codec_MuteDacs(void)
{
    for (const char* e : kDacElements)
        Mixer_SetElement(e, 0);
    std::printf("[AudioProcess] CODECs Muted (DAC Vol = 0).\n");
}

void Codec_UnmuteDacs(void)
{
    // 201 is passed on as the raw value of the element, not as decibels or percent.
    for (const char* e : kDacElements)
        Mixer_SetElement(e, 201);
    std::printf("[AudioProcess] CODECs Opened (DAC Vol = %ld).\n", 201L);
}
