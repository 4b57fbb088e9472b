/*
 * Wraps a terminal device as a raw byte channel. open sets the line up, write holds its caller
 * until the bytes are handed over, and readPoll takes what has arrived without waiting. Failures
 * to open or write are thrown as SerialError, while a failed read just adds nothing, so callers
 * rely on their own timeouts.
 */
#include "serial_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t Speed(int baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    // A rate outside the list falls back to 115200.
    default: return B115200;
    }
}

}  // namespace

void SerialPort::open(int baud)
{
    // Opening again first releases the earlier descriptor, which would otherwise leak.
    close();
    const int fd = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw SerialError(SerialError::openFailed,
                          "Cannot open " + path_ + ": " + QString::fromLocal8Bit(std::strerror(errno)), errno);
    fd_ = fd;
    struct termios t;
    if (tcgetattr(fd_, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, Speed(baud));
        cfsetospeed(&t, Speed(baud));
        t.c_cflag &= ~(CSIZE | CSTOPB | CREAD | PARENB | CLOCAL);
        t.c_cflag |= CS8 | CREAD | CLOCAL;
        tcsetattr(fd_, TCSANOW, &t);
    }
}

void SerialPort::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void SerialPort::write(const char* data, qsizetype n)
{
    if (fd_ < 0)
        throw SerialError(SerialError::notOpen, "Port not open: " + path_);
    qsizetype at = 0;
    while (at < n) {
        // The descriptor is non-blocking, so a write may take only part of the data; at marks
        // where the next one resumes.
        const ssize_t w = ::write(fd_, data + at, size_t(n - at));
        if (w >= 0) {
            at += w;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            usleep(1000);
        } else if (errno != EINTR) {
            // Saved first, because building the message may change errno.
            const int e = errno;
            throw SerialError(SerialError::writeFailed,
                              "Write to " + path_ + " failed: " + QString::fromLocal8Bit(std::strerror(e)), e);
        }
    }
}

void SerialPort::discardInput()
{
    if (fd_ >= 0)
        tcflush(fd_, TCIFLUSH);
}

void SerialPort::readPoll(QString& reply)
{
    if (fd_ < 0)
        return;
    QByteArray buf(65536, Qt::Uninitialized);
    const ssize_t r = ::read(fd_, buf.data(), size_t(buf.size()));
    if (r > 0)
        reply += QString::fromUtf8(buf.constData(), r);
}
