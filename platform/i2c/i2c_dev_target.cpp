/*
 * Hands each call to the kernel's I2C character device. The kernel keeps the slave address with
 * the open descriptor, so I2cDev_BindForce must come before I2cDev_Write, and nothing is stored
 * here.
 */
#include "platform/i2c/i2c_dev.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

int I2cDev_Open(const char* path)
{
    BoardPath real(path);
    if (!real.ok()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return open(real.c_str(), O_RDWR);
}

int I2cDev_BindForce(int fd, int address)
{
    return ioctl(fd, I2C_SLAVE_FORCE, address) < 0 ? -1 : 0;
}

ssize_t I2cDev_Write(int fd, const uint8_t* bytes, std::size_t n)
{
    return write(fd, bytes, n);
}

void I2cDev_Close(int fd)
{
    close(fd);
}
