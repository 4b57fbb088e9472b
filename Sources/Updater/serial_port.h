#pragma once
// The instrument's recovery serial port: raw 8N1, non-blocking, and the texts
// the computer looks for in the device's replies.
#include <QByteArray>
#include <QString>
#include <stdexcept>

struct Proto {
    static constexpr const char* versionReply = "Version Reply:";
    static constexpr const char* boardIdReply = "Board ID Reply:";
    static constexpr const char* messageError = "Error";
    static constexpr const char* writeError = "Write Error";
    static constexpr const char* writeCompleted = "Write Completed";
};

class SerialError : public std::runtime_error {
public:
    enum Kind { openFailed, writeFailed, notOpen };
    SerialError(Kind kind, const QString& text, int err = 0)
        : std::runtime_error(text.toStdString()), kind(kind), error(err) {}
    Kind kind;
    int error;
    QString description() const { return QString::fromStdString(what()); }
};

class SerialPort {
public:
    explicit SerialPort(const QString& path) : path_(path) {}
    ~SerialPort() { close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    void open(int baud);  // throws SerialError(openFailed)
    void close();
    bool isOpen() const { return fd_ >= 0; }
    void write(const char* data, qsizetype n);  // throws notOpen / writeFailed
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    void writeString(const QString& text) { write(text.toUtf8()); }
    void discardInput();
    // One poll: up to 65536 bytes without blocking, appended as UTF-8.
    void readPoll(QString& reply);
    int fd() const { return fd_; }
    const QString& path() const { return path_; }

private:
    int fd_ = -1;
    QString path_;
};
