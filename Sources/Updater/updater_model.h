#pragma once
// The updater's one observable model: what the window shows and the three
// actions (find the device, check versions, update). UI thread only; the
// waits run the event loop, so the window keeps painting.
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "firmware_store.h"
#include "serial_port.h"

struct AlertItem {
    QUuid id;
    QString title;
    QString message;
};

struct Target {
    QString partition;
    QString fileName;
    uint32_t statusBit;
};

struct Crc32 {
    static uint32_t compute(const char* data, qsizetype n);
    static uint32_t compute(const QByteArray& b) { return compute(b.constData(), b.size()); }
};

class UpdaterModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY windowTitleChanged)
    Q_PROPERTY(QString deviceStatus READ deviceStatus NOTIFY deviceStatusChanged)
    Q_PROPERTY(bool canExecute READ canExecute NOTIFY canExecuteChanged)
    Q_PROPERTY(QString stepText READ stepText NOTIFY stepTextChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool isUpdating READ isUpdating NOTIFY isUpdatingChanged)
    Q_PROPERTY(bool updateCompleted READ updateCompleted NOTIFY updateCompletedChanged)

public:
    using Clock = std::function<qint64()>;    // milliseconds, monotonic
    using Sleep = std::function<void(int)>;   // suspends for milliseconds

    explicit UpdaterModel(const QString& resources, QObject* parent = nullptr);

    // Copied from isUpdating by executeUpdate; the application reads it.
    static bool updateInProgress;

    QString windowTitle() const { return windowTitle_; }
    QString deviceStatus() const { return deviceStatus_; }
    bool canExecute() const { return canExecute_; }
    QString stepText() const { return stepText_; }
    QString progressText() const { return progressText_; }
    double progress() const { return progress_; }
    bool isUpdating() const { return isUpdating_; }
    bool updateCompleted() const { return updateCompleted_; }
    const std::optional<AlertItem>& alert() const { return alert_; }
    const std::optional<QString>& portName() const { return portName_; }
    const FirmwareStore& firmware() const { return firmware_; }

    void clearAlert();
    void setClock(Clock clock, Sleep sleep);

    void scan();
    void executeUpdate();
    void versionCheck();
    void presentVersion(const QString& deviceReply);
    std::optional<int> requestBoardId(SerialPort& port, int timeoutSeconds);
    bool sendCommandWaitAck(SerialPort& port, const QString& command, const QString& ack, int timeoutSeconds);
    void sendPackets(SerialPort& port, const QByteArray& bytes, const std::function<void(qint64)>& progress);
    bool waitWriteDone(SerialPort& port, const QString& label, int timeoutSeconds);
    bool sendFile(SerialPort& port, const QString& folder, const Target& target, int boardId, int step,
                  int totalSteps);
    bool sendUserFile(SerialPort& port, const UserFile& file, int step, int totalSteps, qint64 sentBase,
                      qint64 totalBytes);

signals:
    void windowTitleChanged();
    void deviceStatusChanged();
    void canExecuteChanged();
    void stepTextChanged();
    void progressTextChanged();
    void progressChanged();
    void isUpdatingChanged();
    void updateCompletedChanged();
    void alertChanged();

private:
    void setDeviceStatus(const QString& v);
    void setCanExecute(bool v);
    void setStepText(const QString& v);
    void setProgressText(const QString& v);
    void setProgress(double v);
    void setUpdating(bool v);
    void setUpdateCompleted(bool v);
    void setAlert(const QString& title, const QString& message);
    // A failed update's end: port closed, bar emptied, isUpdating false.
    void stop(SerialPort& port);
    // Waits (polling every 50 ms, at most timeoutSeconds) until the device
    // search no longer finds the instrument; then forgets its port.
    void awaitDeviceGone(int timeoutSeconds);
    // Discards the input, then writes command + line feed (write errors ignored).
    void sendLine(SerialPort& port, const QString& command);
    // Polls every 50 ms until done(reply so far) holds or the time is over.
    bool pollUntil(SerialPort& port, int timeoutSeconds, const std::function<bool(const QString&)>& done);

    FirmwareStore firmware_;
    QString windowTitle_ = "VELK MARVIT System Updater";
    QString deviceStatus_ = "No device found.";
    bool canExecute_ = false;
    QString stepText_;
    QString progressText_;
    double progress_ = 0;
    bool isUpdating_ = false;
    bool updateCompleted_ = false;
    std::optional<AlertItem> alert_;
    std::optional<QString> portName_;
    Clock clock_;
    Sleep sleep_;
};
