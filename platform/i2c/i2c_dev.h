#pragma once
// An I2C character device: open, bind a slave address (forced, even while a
// kernel driver holds it), write bytes. Failures set errno.
//
// On this computer the bus is the board's file for the device path (made by
// make_board): each write appends one line "ADDR BYTE..." in hex. An address
// listed in the file of the same name with ".absent" appended does not answer.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

int I2cDev_Open(const char* path);  // a descriptor, or -1
int I2cDev_BindForce(int fd, int address);  // 0 or -1
ssize_t I2cDev_Write(int fd, const uint8_t* bytes, std::size_t n);  // bytes written, or -1
void I2cDev_Close(int fd);
