/*
 * Finds the instrument's recovery port and runs the version query and the firmware update over it.
 * Commands are text lines, each followed by polling until an expected reply or a timeout; image
 * data goes out in packets from a worker thread. The waits run Qt event loops, so the window stays
 * alive while executeUpdate or versionCheck is still on the stack. State changes reach the window
 * through signals. Errors become an alert, and once the port is open a failed update leaves
 * through stop.
 */
#include "updater_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include "common/crc32.h"
#include "common/formats/device_ids.h"
#include "device_discovery.h"

namespace {

constexpr int kBaud = 115200;
constexpr int kPollMs = 50;
constexpr qsizetype kPacket = 4096;

// The order here is the order of sending. The fsbl and fip images each go to two partitions, and
// the bits are joined into the mask sent with "Update Target"; all six give 0x6F.
const Target kTargets[] = {
    {"bootfs", "r382-main-bootfs.ubifs", 0x20}, {"rootfs", "r382-main-rootfs.ubifs", 0x40},
    {"fsbl-1", "r382-tf-a.stm32", 0x01},        {"fsbl-2", "r382-tf-a.stm32", 0x02},
    {"fip-1", "r382-fip.bin", 0x04},            {"fip-2", "r382-fip.bin", 0x08},
};

std::optional<QByteArray> ReadAll(const QString& path)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// The checksum leaves out the first 128 bytes: for a file of 1128 bytes it covers the last 1000. A
// file of 128 bytes or fewer announces 0.
uint32_t AnnouncedCrc(const QByteArray& b)
{
    return b.size() > 128 ? Crc32::compute(b.constData() + 128, b.size() - 128) : 0;
}

// Pads to eight digits, so 0x6F becomes "0000006F".
QString Hex8(uint32_t v)
{
    return QString("%1").arg(v, 8, 16, QChar('0')).toUpper();
}

}  // namespace

// Static so that the quit rule can ask without having a model at hand.
bool UpdaterModel::updateInProgress = false;

uint32_t Crc32::compute(const char* data, qsizetype n)
{
    return Crc32_Update(0, data, size_t(n));
}

UpdaterModel::UpdaterModel(const QString& resources, QObject* parent) : QObject(parent), firmware_(resources)
{
    const FileVersion v = firmware_.fileVersion();
    if (IsKnownVersion(v.system))
        windowTitle_ = "VELK MARVIT System v" + v.system + " Updater";
    // The clock function is copyable and outlives this constructor, so it shares ownership of the
    // timer. It counts milliseconds, the unit pollUntil expects.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    clock_ = [timer] { return timer->elapsed(); };
    // Waits in an event loop instead of blocking, so repaints, clicks and queued calls are handled
    // during each pause.
    sleep_ = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
}

// The two belong together: pollUntil times out only if the clock moves on while sleep is called.
void UpdaterModel::setClock(Clock clock, Sleep sleep)
{
    clock_ = std::move(clock);
    sleep_ = std::move(sleep);
}

// The field is stored before the signal goes out, so a slot that reads the model sees the new
// value. An equal value sends no signal.
#define FX_SETTER(name, field, type, sig)   \
    void UpdaterModel::name(type v)         \
    {                                       \
        if (field == v)                     \
            return;                         \
        field = v;                          \
        emit sig();                         \
    }
FX_SETTER(setDeviceStatus, deviceStatus_, const QString&, deviceStatusChanged)
FX_SETTER(setCanExecute, canExecute_, bool, canExecuteChanged)
FX_SETTER(setStepText, stepText_, const QString&, stepTextChanged)
FX_SETTER(setProgressText, progressText_, const QString&, progressTextChanged)
FX_SETTER(setProgress, progress_, double, progressChanged)
FX_SETTER(setUpdateCompleted, updateCompleted_, bool, updateCompletedChanged)
#undef FX_SETTER

void UpdaterModel::setUpdating(bool v)
{
    // Both flags are stored before the signal, so a slot sees them agree.
    const bool changed = isUpdating_ != v;
    isUpdating_ = v;
    updateInProgress = v;
    if (changed)
        emit isUpdatingChanged();
}

// There is room for one alert, and a new one replaces the old. The fresh id lets the window tell
// two alerts with the same text apart.
void UpdaterModel::setAlert(const QString& title, const QString& message)
{
    alert_ = AlertItem{QUuid::createUuid(), title, message};
    emit alertChanged();
}

void UpdaterModel::clearAlert()
{
    if (!alert_)
        return;
    alert_.reset();
    emit alertChanged();
}

// The only place that enables Execute. It also wipes the step, the progress and the completed
// state of an earlier update.
void UpdaterModel::scan()
{
    portName_ = DeviceDiscovery::findPort(UsbVendorId, UsbProductRecovery);
    if (portName_) {
        setDeviceStatus("Device found.\nReady for update.");
        setCanExecute(true);
    } else {
        setDeviceStatus("No device found.");
        setCanExecute(false);
    }
    setStepText({});
    setProgressText({});
    setProgress(0);
    setUpdateCompleted(false);
}

void UpdaterModel::sendLine(SerialPort& port, const QString& command)
{
    // Old input is dropped before the command goes out, so a late reply to an earlier command
    // cannot be taken for the answer to this one.
    port.discardInput();
    try {
        port.writeString(command + "\n");
    } catch (const SerialError&) {
        // a lost command shows up as a missing reply
    }
}

// The reply grows across polls and done sees all of it each time, so an answer split between two
// reads is still found. With 50 ms pauses, a 10 second limit allows about 200 polls.
bool UpdaterModel::pollUntil(SerialPort& port, int timeoutSeconds, const std::function<bool(const QString&)>& done)
{
    const qint64 start = clock_();
    QString reply;
    while (clock_() - start < qint64(timeoutSeconds) * 1000) {
        port.readPoll(reply);
        if (done(reply))
            return true;
        sleep_(kPollMs);
    }
    return false;
}

bool UpdaterModel::sendCommandWaitAck(SerialPort& port, const QString& command, const QString& ack,
                                      int timeoutSeconds)
{
    sendLine(port, command);
    bool acked = false;
    pollUntil(port, timeoutSeconds, [&](const QString& reply) {
        // The ack is looked for first, so a reply that holds both the ack and "Error" counts as
        // success. False covers a reported error as well as a timeout.
        acked = reply.contains(ack);
        return acked || reply.contains(Proto::messageError);
    });
    return acked;
}

// Sends nothing and discards nothing, because the device may answer while the last packets are
// still going out.
bool UpdaterModel::waitWriteDone(SerialPort& port, const QString& label, int timeoutSeconds)
{
    bool completed = false;
    const bool answered = pollUntil(port, timeoutSeconds, [&](const QString& reply) {
        completed = reply.contains(Proto::writeCompleted);
        return completed || reply.contains(Proto::writeError);
    });
    if (!answered)
        setAlert("Error", "Timeout while writing to " + label);
    else if (!completed)
        setAlert("Error", "Device reported a write error for: " + label);
    return completed;
}

void UpdaterModel::sendPackets(SerialPort& port, const QByteArray& bytes,
                               const std::function<void(qint64)>& progress)
{
    // Returns without a progress call, which also keeps sendFile's callback from dividing by a
    // size of zero.
    if (bytes.isEmpty())
        return;
    // Writing can hold its thread while the device is slow, so it happens off the model's thread.
    // The port may be captured by reference because this method does not return before the worker
    // has ended.
    QThread* worker = QThread::create([this, &port, bytes, progress] {
        // 10000 bytes go out as 4096, 4096 and 1808, with progress reported at 4096, 8192 and
        // 10000.
        for (qsizetype at = 0; at < bytes.size(); at += kPacket) {
            const qsizetype n = std::min(kPacket, bytes.size() - at);
            try {
                // A failed write does not end the loop; the outcome is judged by the device's
                // answer in waitWriteDone.
                port.write(bytes.constData() + at, n);
            } catch (const SerialError&) {
            }
            const qint64 sent = at + n;
            // Queued to the model's thread, since the callback sets properties whose signals
            // update widgets.
            QMetaObject::invokeMethod(this, [progress, sent] { progress(sent); }, Qt::QueuedConnection);
        }
    });
    QEventLoop loop;
    // Connected before the start, so that a very short transfer cannot finish unnoticed and leave
    // the loop running.
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start(QThread::HighPriority);
    loop.exec();
    // The finished signal comes slightly before the thread has really ended, and a running QThread
    // must not be deleted.
    worker->wait();
    delete worker;
    // Progress posted just before the end is delivered before the loop quits;
    // run what is left so every callback has run when this returns.
    QCoreApplication::sendPostedEvents(this);
}

std::optional<int> UpdaterModel::requestBoardId(SerialPort& port, int timeoutSeconds)
{
    sendLine(port, "Board ID Request");
    std::optional<int> id;
    pollUntil(port, timeoutSeconds, [&](const QString& reply) {
        const qsizetype at = reply.indexOf(Proto::boardIdReply);
        if (at < 0)
            return false;
        QString rest = reply.mid(at + qsizetype(strlen(Proto::boardIdReply)));
        static const QRegularExpression kEnd("[\\r\\n]");
        const qsizetype end = rest.indexOf(kEnd);
        if (end >= 0)
            rest.truncate(end);
        // "Board ID Reply:0x10" followed by a line end gives 16. Text that does not parse leaves
        // id empty, and polling goes on until the timeout.
        id = parseBoardId(rest);
        return id.has_value();
    });
    return id;
}

// Works on the port name left by the last scan, and reports both the result and a failure as an
// alert.
void UpdaterModel::versionCheck()
{
    if (!portName_) {
        setAlert("Error", "No device found.");
        return;
    }
    SerialPort port(*portName_);
    try {
        port.open(kBaud);
    } catch (const SerialError& e) {
        setAlert("Error", e.description());
        return;
    }
    sendLine(port, "Version Request");
    const bool answered = pollUntil(port, 10, [&](const QString& reply) {
        const qsizetype at = reply.indexOf(Proto::versionReply);
        if (at < 0)
            return false;
        presentVersion(reply.mid(at + qsizetype(strlen(Proto::versionReply))).trimmed());
        return true;
    });
    if (!answered)
        setAlert("Error", "Version request timed out.");
    port.close();
}

void UpdaterModel::presentVersion(const QString& deviceReply)
{
    QString system = kUnknownVersion, boot1 = kUnknownVersion, boot2 = kUnknownVersion;
    // "BOOT11.2_BOOT21.3_SYSTEM2.0" gives boot1 1.2, boot2 1.3 and system 2.0. Other pieces are
    // ignored, and a missing one stays "Unknown Version".
    for (const QString& piece : deviceReply.split('_', Qt::SkipEmptyParts)) {
        if (piece.startsWith("SYSTEM"))
            system = piece.mid(6);
        else if (piece.startsWith("BOOT2"))
            boot2 = piece.mid(5);
        else if (piece.startsWith("BOOT1"))
            boot1 = piece.mid(5);
    }
    const FileVersion set = firmware_.fileVersion();
    QString l1 = "SYSTEM: " + system, l2 = "BOOT1: " + boot1, l3 = "BOOT2: " + boot2;
    // The system line names the set's version even when it equals the device's; the boot lines do
    // so only when they differ.
    if (IsKnownVersion(set.system))
        l1 += " -> " + set.system;
    if (IsKnownVersion(set.fsbl) && set.fsbl != boot1)
        l2 += " -> " + set.fsbl;
    if (IsKnownVersion(set.fip) && set.fip != boot2)
        l3 += " -> " + set.fip;
    setAlert("Version", l1 + "\n" + l2 + "\n" + l3);
}

// The common exit for a failed update once the port is open. Execute stays disabled afterwards
// until a new scan finds the device.
void UpdaterModel::stop(SerialPort& port)
{
    port.close();
    setProgress(0);  // a failed update leaves no full bar beside its alert
    setUpdating(false);
}

// One partition takes a fixed exchange: announce, erase, send, then wait for the write result.
// Each step relies on the one before, so the first failure sets an alert and returns false.
bool UpdaterModel::sendFile(SerialPort& port, const QString& folder, const Target& target, int boardId, int step,
                            int totalSteps)
{
    const auto bytes = ReadAll(firmware_.imagePath(folder, target.fileName, boardId));
    if (!bytes) {
        setAlert("Error", "Firmware not found: " + target.fileName);
        return false;
    }
    const qint64 size = bytes->size();
    // The announced size counts the whole file, while the checksum skips its first 128 bytes.
    if (!sendCommandWaitAck(port, "Update Info:" + target.partition + "," + QString::number(size) + "," +
                                      Hex8(AnnouncedCrc(*bytes)),
                            "Update Info Ack", 10)) {
        setAlert("Error", "Failed to prepare partition: " + target.partition);
        return false;
    }
    if (!sendCommandWaitAck(port, "Erase Start", "Erase Start Ack", 60)) {
        setAlert("Error", "Failed to erase partition: " + target.partition);
        return false;
    }
    setStepText(QString::number(step) + "/" + QString::number(totalSteps));
    sendPackets(port, *bytes, [this, size](qint64 sent) {
        setProgress(double(sent) / double(size));
        setProgressText("Data transmit " + QString::number(sent) + "/" + QString::number(size));
    });
    return waitWriteDone(port, target.partition, 60);
}

// Like sendFile but without the erase command, and with progress measured over all user files
// together.
bool UpdaterModel::sendUserFile(SerialPort& port, const UserFile& file, int step, int totalSteps, qint64 sentBase,
                                qint64 totalBytes)
{
    const auto bytes = ReadAll(file.url);
    if (!bytes) {
        setAlert("Error", "User file not found: " + QFileInfo(file.url).fileName());
        return false;
    }
    if (!sendCommandWaitAck(port, "Update User File:" + file.targetPath + "," + QString::number(bytes->size()) +
                                      "," + Hex8(AnnouncedCrc(*bytes)),
                            "Update User File Ack", 10)) {
        setAlert("Error", "Failed to prepare user file: " + file.targetPath);
        return false;
    }
    setStepText(QString::number(step) + "/" + QString::number(totalSteps));
    sendPackets(port, *bytes, [this, sentBase, totalBytes](qint64 sent) {
        // With files of 4096 and 12288 bytes, the first packet of the second gives 4096 + 4096 =
        // 8192 of 16384, so the bar stands at half.
        const qint64 at = sentBase + sent;
        setProgress(totalBytes < 1 ? 0.0 : double(at) / double(totalBytes));
        setProgressText("Data transmit " + QString::number(at) + "/" + QString::number(totalBytes));
    });
    return waitWriteDone(port, file.targetPath, 60);
}

// The board, the versions and the required images are checked before "Update Start" is sent, so a
// gap in the set ends the update before the device is told to begin.
void UpdaterModel::executeUpdate()
{
    if (!portName_) {
        setAlert("Error", "No device found.");
        return;
    }
    setUpdating(true);
    setCanExecute(false);
    setUpdateCompleted(false);
    SerialPort port(*portName_);
    try {
        port.open(kBaud);
    } catch (const SerialError& e) {
        setAlert("Error", e.description());
        setUpdating(false);
        return;
    }
    const QMap<int, QString> boards = firmware_.boardTable();
    const FileVersion v = firmware_.fileVersion();

    const auto boardId = requestBoardId(port, 10);
    if (!boardId) {
        setAlert("Error", "Board ID request timed out.");
        return stop(port);
    }
    const int id = *boardId;
    if (!boards.contains(id)) {
        setAlert("Compatibility Error",
                 "No firmware found for board ID " + QString::number(id) + " in BoardTable.txt.");
        return stop(port);
    }
    const QString folder = boards.value(id);

    QStringList parts;
    if (IsKnownVersion(v.fsbl))
        parts << "BOOT1" + v.fsbl;
    if (IsKnownVersion(v.fip))
        parts << "BOOT2" + v.fip;
    if (IsKnownVersion(v.system))
        parts << "SYSTEM" + v.system;
    // Has the form that presentVersion splits, such as "BOOT11.2_BOOT21.3_SYSTEM2.0", with unknown
    // versions left out.
    const QString versionText = parts.join('_');

    QVector<Target> targets;
    uint32_t mask = 0;
    for (const Target& t : kTargets) {
        // The bit picks the version: 0x20 and 0x40 follow the system, 0x01 and 0x02 the fsbl, 0x04
        // and 0x08 the fip. A target with an unknown version is left out; one with a known version
        // must have its file.
        const QString& known = t.statusBit >= 0x20 ? v.system : (t.statusBit <= 0x02 ? v.fsbl : v.fip);
        if (!IsKnownVersion(known))
            continue;
        const QString path = firmware_.imagePath(folder, t.fileName, id);
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            setAlert("Error", "Missing required file: " + folder + "/" + t.fileName);
            return stop(port);
        }
        targets.push_back(t);
        mask |= t.statusBit;
    }
    const QVector<UserFile> userFiles = firmware_.userFileTable(id);
    if (targets.isEmpty() && userFiles.isEmpty()) {
        setAlert("Error", "No update targets found for board ID " + QString::number(id) + ".");
        return stop(port);
    }
    if (!sendCommandWaitAck(port, "Update Start", "Update Start Ack", 10)) {
        setAlert("Error", "Update Start failed.");
        return stop(port);
    }
    if (!sendCommandWaitAck(port, "Update Target:" + Hex8(mask) + "," + versionText, "Update Target Ack", 10)) {
        setAlert("Error", "Update Target failed.");
        return stop(port);
    }
    // All user files count as one step: six targets and any number of user files make seven.
    const int total = int(targets.size()) + (userFiles.isEmpty() ? 0 : 1);
    for (int i = 0; i < targets.size(); ++i) {
        if (!sendFile(port, folder, targets[i], id, i + 1, total))
            return stop(port);
    }
    if (!userFiles.isEmpty()) {
        qint64 totalBytes = 0;
        // Sizes are added up by the same rule as sentBase below, so the last file ends at the
        // total.
        for (const UserFile& f : userFiles)
            totalBytes += std::max<qint64>(0, QFileInfo(f.url).isFile() ? QFileInfo(f.url).size() : 0);
        qint64 sentBase = 0;
        for (const UserFile& f : userFiles) {
            if (!sendUserFile(port, f, int(targets.size()) + 1, total, sentBase, totalBytes))
                return stop(port);
            sentBase += QFileInfo(f.url).isFile() ? QFileInfo(f.url).size() : 0;
        }
    }
    if (!sendCommandWaitAck(port, "Update Finished", "Update Finished Ack", 10)) {
        setAlert("Error", "Update Finished failed.");
        return stop(port);
    }
    setProgressText("Firmware update completed.");
    // Set while the update still counts as running, so the closing guide is already visible during
    // the wait for the device to leave.
    setUpdateCompleted(true);
    port.close();
    // The instrument switches itself off now: the update ends once the device
    // has left the bus, so no later search or action finds it half gone.
    awaitDeviceGone(10);
    setUpdating(false);
}

void UpdaterModel::awaitDeviceGone(int timeoutSeconds)
{
    const qint64 start = clock_();
    // Asks findPort directly, because scan would wipe the completed state and its text.
    while (DeviceDiscovery::findPort(UsbVendorId, UsbProductRecovery)) {
        if (clock_() - start >= qint64(timeoutSeconds) * 1000)
            return;  // still there: status and port stay as the last search left them
        sleep_(kPollMs);
    }
    // With the name cleared, a version check or update reports that there is no device until a
    // scan finds one again.
    portName_.reset();
    setDeviceStatus("No device found.");
}
