// The updater's store, device search, version texts and the exchanges with a
// scripted device on a pseudo-terminal (python3), with a virtual clock where
// a case waits for a time-out.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <poll.h>
#include <zlib.h>

#include "common/formats/device_ids.h"
#include "device_discovery.h"
#include "updater_model.h"

namespace {

// Makes missing folders on the way. A failed assertion leaves only this helper, and the caller
// goes on. The file is flushed and closed when f goes out of scope.
void Write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A resource folder that is deleted with the object, so a store or model reading from it must not
// be used after the Bundle has gone.
struct Bundle {
    QTemporaryDir dir;
    QString fw() const { return dir.filePath("Firmware"); }
    void versions(const QByteArray& text) { Write(fw() + "/Version.txt", text); }
};

TEST(FirmwareStore, VersionsBoardTableIdsAndUserFiles)
{
    Bundle b;
    // Blanks around names and values are dropped, the later of two BOOT1 lines wins, and the
    // unknown name and the line without "=" are passed over. BOOT2 is absent, so fip reads
    // "Unknown Version".
    b.versions(" SYSTEM \t= 1.2.0 \r\nBOOT1=1.0\r\nBOOT1=1.1\nNOTE=x\nno equals\n");
    // Only the first comma separates, so "4,Board,D" gives the folder "Board,D". The comment, the
    // blank line, the id that is no number and the line without a comma yield no entry, which
    // leaves two.
    Write(b.fw() + "/BoardTable.txt", "# id, folder\n\n 0x03 , BoardC \r\n4,Board,D\nabc,Nope\nnocomma\n");
    const FirmwareStore store(b.dir.path());
    const FileVersion v = store.fileVersion();
    EXPECT_EQ(v.system, "1.2.0");
    EXPECT_EQ(v.fsbl, "1.1");
    EXPECT_EQ(v.fip, "Unknown Version");
    const QMap<int, QString> table = store.boardTable();
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(table.value(3), "BoardC");
    EXPECT_EQ(table.value(4), "Board,D");

    // A sign, surrounding blanks and a hex prefix in either case are accepted: "0X1F" is 31. The
    // whole text has to be a number, so "3a" and a bare "0x" give no id.
    const struct {
        const char* text;
        std::optional<int> id;
    } ids[] = {{" -2 ", -2}, {"0X1F", 31}, {"+7", 7}, {"0x3", 3}, {"abc", std::nullopt},
               {"0x", std::nullopt}, {"3a", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : ids)
        EXPECT_EQ(parseBoardId(c.text), c.id) << c.text;

    // The ".b3.kfwc" ending names the board a user file is for. It is cut off, and the path below
    // UserFileRoot becomes the path below /usr/local. The ".bak" file does not end that way and is
    // left out, so board 3 gets one file, as does board 4.
    const QString users = b.fw() + "/Signed/UserFileRoot";
    Write(users + "/R382/presets/a.json.b3.kfwc", "x");
    Write(users + "/R382/presets/a.json.b3.kfwc.bak", "x");
    Write(users + "/R382/presets/b.json.b4.kfwc", "x");
    const QVector<UserFile> files = store.userFileTable(3);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].targetPath, "/usr/local/R382/presets/a.json");
    EXPECT_TRUE(files[0].url.endsWith("/R382/presets/a.json.b3.kfwc"));
    ASSERT_EQ(store.userFileTable(4).size(), 1);
    EXPECT_EQ(store.userFileTable(4)[0].targetPath, "/usr/local/R382/presets/b.json");
    EXPECT_TRUE(store.userFileTable(5).isEmpty());
    EXPECT_EQ(store.imagePath("BoardC", "r382-fip.bin", 3), b.fw() + "/Signed/BoardC/r382-fip.bin.b3.kfwc");

    // A folder without firmware is no error: the root is absent, versions read as unknown and the
    // tables are empty.
    QTemporaryDir empty;
    const FirmwareStore none(empty.path());
    EXPECT_FALSE(none.root());
    EXPECT_EQ(none.fileVersion().system, "Unknown Version");
    EXPECT_EQ(none.fileVersion().fsbl, "Unknown Version");
    EXPECT_TRUE(none.boardTable().isEmpty());
    EXPECT_TRUE(none.userFileTable(3).isEmpty());
}

TEST(FirmwareStore, Crc32IsTheRecoveryLinesCrc)
{
    const QByteArray data = QByteArray("123456789");
    // The well-known check value of CRC-32 for these nine digits.
    EXPECT_EQ(Crc32::compute(data), 0xCBF43926u);
    // A longer input is held against zlib, whose CRC-32 has to agree.
    QByteArray big(300000, 'q');
    EXPECT_EQ(Crc32::compute(big), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(big.constData()), big.size())));
}

// A computer folder as Linux lays it: sys/class/tty/NAME -> the tty under the
// USB interface under the USB device (idVendor, idProduct as hex text).
void AddTty(const QString& root, const QString& name, unsigned vid, unsigned pid, const QString& usb)
{
    const QString dev = root + "/sys/devices/pci0000:00/usb1/" + usb;
    const QString tty = dev + "/" + usb + ":1.0/tty/" + name;
    QDir().mkpath(tty);
    // Four hex digits with leading zeros, as sysfs writes them: 0x0403 becomes "0403".
    Write(dev + "/idVendor", QString("%1\n").arg(vid, 4, 16, QChar('0')).toLatin1());
    Write(dev + "/idProduct", QString("%1\n").arg(pid, 4, 16, QChar('0')).toLatin1());
    // Read from the tty's own folder, three levels up is the USB device, and the interface lies
    // below it.
    QFile::link("../../../" + usb + ":1.0", tty + "/device");
    QDir().mkpath(root + "/sys/class/tty");
    // The links are relative, so a search that follows them stays inside the temporary folder
    // instead of reaching the real /sys.
    QFile::link("../../devices/pci0000:00/usb1/" + usb + "/" + usb + ":1.0/tty/" + name,
                root + "/sys/class/tty/" + name);
}

TEST(DeviceDiscovery, FirstMatchInNameOrder)
{
    QTemporaryDir host;
    const QString r = host.path();
    QDir().mkpath(r + "/sys/class/tty/ttyS0");  // no device link
    // Made out of name order on purpose: ttyACM2 and ttyACM1 both match, and the lower name must
    // win whatever order the folder lists them in. ttyUSB0 has the right product under another
    // vendor.
    AddTty(r, "ttyACM2", UsbVendorId, UsbProductRecovery, "1-3");
    AddTty(r, "ttyACM0", UsbVendorId, UsbProductMidi, "1-1");  // right vendor, wrong product
    AddTty(r, "ttyACM1", UsbVendorId, UsbProductRecovery, "1-2");
    AddTty(r, "ttyUSB0", 0x0403, UsbProductRecovery, "1-4");
    EXPECT_EQ(DeviceDiscovery::findPortIn(r, UsbVendorId, UsbProductRecovery), r + "/dev/ttyACM1");
    EXPECT_EQ(DeviceDiscovery::findPortIn(r, UsbVendorId, UsbProductMidi), r + "/dev/ttyACM0");
    EXPECT_FALSE(DeviceDiscovery::findPortIn(r, UsbVendorId, 0x0951));

    // The search looks only below HOST_ROOT, and never at "/".
    const QByteArray saved = qgetenv("HOST_ROOT");
    qputenv("HOST_ROOT", r.toLocal8Bit());
    EXPECT_EQ(DeviceDiscovery::findPort(UsbVendorId, UsbProductRecovery), r + "/dev/ttyACM1");
    qputenv("HOST_ROOT", "/");
    EXPECT_FALSE(DeviceDiscovery::findPort(UsbVendorId, UsbProductRecovery));
    qunsetenv("HOST_ROOT");
    EXPECT_FALSE(DeviceDiscovery::findPort(UsbVendorId, UsbProductRecovery));
    QTemporaryDir none;
    qputenv("HOST_ROOT", none.path().toLocal8Bit());
    // With HOST_ROOT set to an empty folder the scan finds nothing, and the model must refuse an
    // update.
    UpdaterModel model(none.path());
    model.scan();
    EXPECT_EQ(model.deviceStatus(), "No device found.");
    EXPECT_FALSE(model.canExecute());
    // HOST_ROOT belongs to the whole process, so later tests must find it as it was. An empty
    // saved value is taken as unset.
    if (saved.isEmpty())
        qunsetenv("HOST_ROOT");
    else
        qputenv("HOST_ROOT", saved);
}

TEST(VersionCheck, AlertTexts)
{
    // A reply is a row of names with their versions attached, parted by "_": "BOOT11.0" is BOOT1
    // at 1.0. The boot lines show an arrow only when device and set differ, whereas SYSTEM shows
    // it even for 3.0 -> 3.0. Without Version.txt only the device's versions appear. In the last
    // case SYSTEM comes twice and the later 2.5 counts.
    const struct {
        const char* set;  // Version.txt, or null for none
        const char* reply;
        const char* text;
    } cases[] = {
        {"BOOT1=1.0\nBOOT2=2.1\nSYSTEM=3.0\n", "BOOT11.0_BOOT22.0_SYSTEM3.0",
         "SYSTEM: 3.0 -> 3.0\nBOOT1: 1.0\nBOOT2: 2.0 -> 2.1"},
        {nullptr, "BOOT11.0_BOOT22.0_SYSTEM3.0", "SYSTEM: 3.0\nBOOT1: 1.0\nBOOT2: 2.0"},
        {"BOOT1=1.0\nBOOT2=2.1\nSYSTEM=3.0\n", "BOOT1Unknown_BOOT2Unknown_SYSTEMUnknown",
         "SYSTEM: Unknown -> 3.0\nBOOT1: Unknown -> 1.0\nBOOT2: Unknown -> 2.1"},
        {"SYSTEM=3.0\n", "__SYSTEM2.0__other_SYSTEM2.5", "SYSTEM: 2.5 -> 3.0\nBOOT1: Unknown Version\n"
                                                        "BOOT2: Unknown Version"},
    };
    for (const auto& c : cases) {
        Bundle b;
        if (c.set)
            b.versions(c.set);
        UpdaterModel model(b.dir.path());
        // The reply goes straight into the model, so no device or port is needed here.
        model.presentVersion(c.reply);
        ASSERT_TRUE(model.alert());
        EXPECT_EQ(model.alert()->title, "Version");
        EXPECT_EQ(model.alert()->message, c.text) << c.reply;
    }
}

// The scripted device and a model whose clock runs 50 ms per poll when virtual.
class Exchange : public ::testing::Test {
protected:
    // The device prints the path of its pseudo-terminal as its first line, which is read here so
    // that DeviceSaw returns only what follows. A failed assertion leaves Start alone, not the
    // test that called it.
    void Start(const QString& steps)
    {
        dev_.setProgram("/usr/bin/python3");
        dev_.setArguments({FX_SCRIPTED_DEVICE, steps});
        dev_.start();
        ASSERT_TRUE(dev_.waitForReadyRead(10000));
        path_ = QString::fromUtf8(dev_.readLine()).trimmed();
        port_ = std::make_unique<SerialPort>(path_);
        port_->open(115200);
    }
    // The scripted device as the computer folder shows it (HOST_ROOT set).
    void Plugged(const QString& steps, const QTemporaryDir& host)
    {
        Start(steps);
        // The model under test opens the port itself through the dev/ttyACM0 link made below, so
        // the fixture's own handle is closed first.
        port_->close();
        AddTty(host.path(), "ttyACM0", UsbVendorId, UsbProductRecovery, "1-1");
        QDir().mkpath(host.filePath("dev"));
        QFile::link(path_, host.filePath("dev/ttyACM0"));
        // Stays set after the call; the test has to unset it when its update is over.
        qputenv("HOST_ROOT", host.path().toLocal8Bit());
    }
    void Virtual()
    {
        // A pause moves the clock by its full length but really sleeps 1 ms, which lets the device
        // process run. At 50 ms per poll a 60 s time-out takes 1200 polls, little more than a
        // second of real time.
        model_.setClock([this] { return now_; },
                        [this](int ms) {
                            now_ += ms;
                            QThread::msleep(1);
                        });
    }
    QStringList DeviceSaw()
    {
        // The port is closed before the wait for the device to exit, so this comes after the last
        // exchange of a case. The lines returned are the device's own record of what reached it.
        port_->close();
        dev_.waitForFinished(10000);
        return QString::fromUtf8(dev_.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    void TearDown() override
    {
        // A script that still waits for input would not end by itself, for instance after a failed
        // assertion.
        if (dev_.state() != QProcess::NotRunning) {
            dev_.kill();
            dev_.waitForFinished();
        }
    }
    QTemporaryDir res_;
    // Built from the path of res_, which therefore has to be declared before it.
    UpdaterModel model_{res_.path()};
    QProcess dev_;
    QString path_;
    std::unique_ptr<SerialPort> port_;
    // Virtual milliseconds. They keep adding up over several waits unless a test sets them back.
    qint64 now_ = 0;
};

TEST_F(Exchange, AckSplitOverPolls)
{
    // The acknowledgement comes as "Update St" and, 0.2 s later, "art Ack", so the wait must join
    // new bytes to those it already has. This runs on the real clock.
    Start(R"([["line"],["send","Update St"],["sleep",0.2],["send","art Ack\n"]])");
    EXPECT_TRUE(model_.sendCommandWaitAck(*port_, "Update Start", "Update Start Ack", 10));
    EXPECT_EQ(DeviceSaw(), QStringList{"got Update Start"});
}

TEST_F(Exchange, ErrorEndsTheWaitAtOnce)
{
    Start(R"([["line"],["send","Error\n"],["sleep",0.3],["send","Update Start Ack\n"]])");
    // Each pause lasts until the device's next bytes: a wait that went on past
    // the error would read the acknowledgement sent after it.
    model_.setClock([this] { return now_; },
                    [this](int ms) {
                        // Only the asked pause is added, however long poll really blocks, so a
                        // slow computer cannot bring the virtual time-out nearer.
                        now_ += ms;
                        pollfd p = {port_->fd(), POLLIN, 0};
                        poll(&p, 1, 120000);
                    });
    EXPECT_FALSE(model_.sendCommandWaitAck(*port_, "Update Start", "Update Start Ack", 10));
    EXPECT_LT(now_, 10000) << "the wait ran to its time-out";
}

TEST_F(Exchange, WriteResults)
{
    // A completion sent together with a CRC32 error counts as success, and so does "Write
    // Completed with Error". The third reply breaks off after bytes that are no text, so that wait
    // runs to its limit. The SHA256 error fails the write with the device's own alert.
    const struct {
        const char* reply;
        bool ok;
        const char* alert;
    } cases[] = {
        {"Write Error CRC32\nWrite Completed\n", true, nullptr},
        {"Write Completed with Error\n", true, nullptr},
        {"\xff\xfe garbage Write Er", false, "Timeout while writing to fsbl-1"},
        {"Write Error SHA256\n", false, "Device reported a write error for: fsbl-1"},
    };
    for (const auto& c : cases) {
        Start(QString(R"([["send",%1]])").arg(QString::fromLatin1("\"%1\"").arg(QString::fromLatin1(c.reply)
                                                                              .replace("\n", "\\n")
                                                                              .replace("\xff", "\\u00ff")
                                                                              .replace("\xfe", "\\u00fe"))));
        Virtual();
        // One model serves all the cases, so an alert of the case before must not be taken for
        // this one's.
        model_.clearAlert();
        EXPECT_EQ(model_.waitWriteDone(*port_, "fsbl-1", 60), c.ok) << c.reply;
        if (c.alert) {
            ASSERT_TRUE(model_.alert());
            EXPECT_EQ(model_.alert()->message, c.alert);
        } else {
            EXPECT_FALSE(model_.alert());
        }
        // Called for its effect, not its result: the port is closed and the process has ended
        // before the next case starts dev_ again.
        DeviceSaw();
    }
    EXPECT_GE(now_, 60000);  // the time-out ran on the virtual clock
}

TEST_F(Exchange, TenThousandBytesInPackets)
{
    Start(R"([["bytes",10000]])");
    QByteArray image(10000, Qt::Uninitialized);
    // Cut to 8 bits, the pattern runs through all 256 values before it repeats.
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    QList<qint64> calls;
    model_.sendPackets(*port_, image, [&](qint64 n) {
        // The progress callback has to come on the application's thread, wherever the bytes are
        // written.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        calls << n;
    });
    // The callback gets running totals: two packets of 4096 bytes, then the remaining 1808.
    EXPECT_EQ(calls, (QList<qint64>{4096, 8192, 10000}));
    // The device reports the count and the CRC of what it received, so a lost or altered byte
    // shows up here.
    EXPECT_EQ(DeviceSaw(), QStringList{"bytes 10000 " + QString("%1").arg(Crc32::compute(image), 8, 16, QChar('0')).toUpper()});
    calls.clear();
    // An empty image sends no packet and reports no progress. The port is already closed at this
    // point.
    model_.sendPackets(*port_, {}, [&](qint64 n) { calls << n; });
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(Exchange, BoardIdReplies)
{
    // Decimal and hex ids are read, with or without a carriage return. A reply that holds no
    // number does not end the wait, which then runs to its 10 s.
    const struct {
        const char* reply;
        std::optional<int> id;
    } cases[] = {{"Board ID Reply:3\n", 3}, {"Board ID Reply:0x3\r\n", 3}, {"Board ID Reply:abc\n", std::nullopt}};
    for (const auto& c : cases) {
        Start(QString(R"([["line"],["send","%1"]])").arg(QString(c.reply).replace("\n", "\\n").replace("\r", "\\r")));
        Virtual();
        // Set back for each case, so that the limit checked below is this case's own.
        now_ = 0;
        EXPECT_EQ(model_.requestBoardId(*port_, 10), c.id) << c.reply;
        if (!c.id)
            EXPECT_GE(now_, 10000);
        // value(0) gives an empty string for an empty list, so a silent device fails the check
        // instead of reading out of range.
        EXPECT_EQ(DeviceSaw().value(0), "got Board ID Request");
    }
}

TEST_F(Exchange, TimeOutsGiveTheirAlerts)
{
    // Ten seconds for an acknowledgement, sixty for an erase: on the virtual clock.
    Start(R"([["line"],["line"]])");
    Virtual();
    EXPECT_FALSE(model_.sendCommandWaitAck(*port_, "Update Start", "Update Start Ack", 10));
    // An exact match is possible because time moves only in whole pauses: 200 polls of 50 ms. The
    // clock is not set back, so the erase wait ends at 10000 + 60000.
    EXPECT_EQ(now_, 10000);
    EXPECT_FALSE(model_.sendCommandWaitAck(*port_, "Erase Start", "Erase Start Ack", 60));
    EXPECT_EQ(now_, 70000);
    EXPECT_EQ(DeviceSaw(), (QStringList{"got Update Start", "got Erase Start"}));
}

// The update's own time-outs, on the virtual clock: the computer folder points
// at the scripted device, the firmware set is the build's.
TEST_F(Exchange, UpdateTimeOutsGiveTheirAlerts)
{
    // Each script stops answering at another point: after reading Update Start, after reading the
    // erase command that follows three acknowledgements, and after the board ID request. The wait
    // that is then left open decides both the alert and the time spent.
    const struct {
        const char* steps;
        qint64 waited;  // virtual ms from the first wait that is not answered
        const char* alert;
    } cases[] = {
        {R"([["line"],["send","Board ID Reply:0\n"],["line"]])", 10000, "Update Start failed."},
        {R"([["line"],["send","Board ID Reply:0\n"],["line"],["send","Update Start Ack\n"],["line"],)"
         R"(["send","Update Target Ack\n"],["line"],["send","Update Info Ack\n"],["line"]])",
         60000, "Failed to erase partition: bootfs"},
        {R"([["line"]])", 10000, "Board ID request timed out."},
    };
    for (const auto& c : cases) {
        QTemporaryDir host;
        Plugged(c.steps, host);
        // A fresh model and clock for each case, so neither an alert nor elapsed time carries
        // over.
        UpdaterModel model(FX_BUNDLE);
        qint64 now = 0;
        model.setClock([&] { return now; },
                       [&](int ms) {
                           now += ms;
                           QThread::msleep(1);
                       });
        model.scan();
        ASSERT_TRUE(model.canExecute());
        model.executeUpdate();
        // Unset before the assertion below, which would otherwise leave the test with the variable
        // still set.
        qunsetenv("HOST_ROOT");
        ASSERT_TRUE(model.alert()) << c.alert;
        EXPECT_EQ(model.alert()->message, c.alert);
        EXPECT_FALSE(model.isUpdating());
        // This flag is shared by all models, so one left standing would reach beyond this case.
        EXPECT_FALSE(UpdaterModel::updateInProgress);
        EXPECT_FALSE(model.canExecute());
        EXPECT_GE(now, c.waited);
        // The allowance of 5000 ms is 100 polls for the waits that the device did answer.
        EXPECT_LT(now, c.waited + 5000);  // the answered waits took a few polls only
        // dev_ is started again in the next round and must have ended by then.
        dev_.kill();
        dev_.waitForFinished();
    }
}

// A completed update ends when the instrument, which switches itself off, has
// left the bus: the status then says so and no search finds it; a device that
// stays is waited for 10 s (virtual) and keeps its status. A set of one user
// file keeps the exchange short.
// One user file for board 0: the shortest whole update.
void OneUserFileSet(const Bundle& b)
{
    Write(b.fw() + "/BoardTable.txt", "0,R382-A\n");
    // The text is nine bytes long, which the ["bytes",9] step of kUserFileSteps and the "9/9"
    // progress text rely on; change them together. With the ".b0.kfwc" ending removed, its target
    // is /usr/local/a.txt.
    Write(b.fw() + "/Signed/UserFileRoot/a.txt.b0.kfwc", "user file");
}
// The device's side of that update up to its write result.
const QString kUserFileSteps = R"([["line"],["send","Board ID Reply:0\n"],["line"],["send","Update Start Ack\n"],)"
                               R"(["line"],["send","Update Target Ack\n"],["line"],["send","Update User File Ack\n"],)"
                               R"(["bytes",9])";

TEST_F(Exchange, CompletedUpdateWaitsForTheDeviceToLeave)
{
    Bundle b;
    OneUserFileSet(b);
    for (const bool leaves : {true, false}) {
        QTemporaryDir host;
        // kUserFileSteps leaves its JSON list open. Each test adds the write result, any further
        // steps and the closing bracket.
        Plugged(kUserFileSteps + R"(,["send","Write Completed\n"],["line"],["send","Update Finished Ack\n"]])", host);
        UpdaterModel model(b.dir.path());
        qint64 now = 0, done = -1;
        model.setClock([&] { return now; },
                       [&](int ms) {
                           // The model's pauses serve as the hook: the first one after completion
                           // notes the time and, in the first round, takes the tty out of the
                           // class folder. This works only while the model waits through the clock
                           // it was given.
                           if (done < 0 && model.updateCompleted()) {
                               done = now;
                               if (leaves)  // the board's power goes, and the bus loses it
                                   QFile::remove(host.filePath("sys/class/tty/ttyACM0"));
                           }
                           now += ms;
                           QThread::msleep(1);
                       });
        model.scan();
        ASSERT_TRUE(model.canExecute());
        model.executeUpdate();
        // The message is read only when the check fails, that is, when an alert exists.
        EXPECT_FALSE(model.alert()) << model.alert()->message.toStdString();
        EXPECT_TRUE(model.updateCompleted()) << leaves;
        EXPECT_EQ(model.progressText(), "Firmware update completed.");
        EXPECT_FALSE(model.isUpdating());
        EXPECT_FALSE(model.canExecute());
        EXPECT_EQ(model.progress(), 1.0);
        // Still -1 if no pause followed the completion, in which case the times below would mean
        // nothing.
        ASSERT_GE(done, 0);
        if (leaves) {
            EXPECT_EQ(model.deviceStatus(), "No device found.");
            EXPECT_FALSE(model.portName());
            // The departure has to be noticed within a virtual second, not after the full 10 s
            // that the other round waits.
            EXPECT_LT(now - done, 1000);
            model.scan();  // Rescan: nothing to update
            EXPECT_FALSE(model.canExecute());
            EXPECT_EQ(model.deviceStatus(), "No device found.");
        } else {
            EXPECT_EQ(model.deviceStatus(), "Device found.\nReady for update.");
            EXPECT_TRUE(model.portName());
            EXPECT_GE(now - done, 10000);
            EXPECT_LT(now - done, 11000);
        }
        qunsetenv("HOST_ROOT");
        dev_.kill();
        dev_.waitForFinished();
    }
}

// A failed update empties the bar beside its alert; the texts say where it stopped.
TEST_F(Exchange, FailedUpdateEmptiesTheBar)
{
    Bundle b;
    OneUserFileSet(b);
    QTemporaryDir host;
    // The same exchange up to the data, but the CRC32 error now stands alone. With no completion
    // beside it the write fails.
    Plugged(kUserFileSteps + R"(,["send","Write Error CRC32\n"]])", host);
    UpdaterModel model(b.dir.path());
    double highest = 0;
    // Keeps the highest value the bar reached. Reading only the final 0.0 could not tell a bar
    // that was emptied from one that never moved.
    QObject::connect(&model, &UpdaterModel::progressChanged, [&] { highest = std::max(highest, model.progress()); });
    model.scan();
    model.executeUpdate();
    qunsetenv("HOST_ROOT");
    ASSERT_TRUE(model.alert());
    EXPECT_EQ(model.alert()->message, "Device reported a write error for: /usr/local/a.txt");
    // All nine bytes had been sent when the error came, so the bar was full before it was emptied.
    EXPECT_EQ(highest, 1.0);
    EXPECT_EQ(model.progress(), 0.0);
    EXPECT_EQ(model.progressText(), "Data transmit 9/9");
    EXPECT_FALSE(model.updateCompleted());
}

// The build's firmware set: every container's version code is its version
// text read as major << 24 | minor << 16 | patch << 8, and that text is the
// set's SYSTEM version.
TEST(FirmwareStore, BuildSetHeadersMatchTheirVersionText)
{
    const FirmwareStore store(FX_BUNDLE);
    const QString system = store.fileVersion().system;
    QStringList files;
    QDirIterator it(QString(FX_BUNDLE) + "/Firmware/Signed", {"*.kfwc"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    if (files.isEmpty())
        GTEST_SKIP() << "the build signs with an own key: the set holds no images";
    // The number is fixed, so a container added to the set or missing from it fails here.
    EXPECT_EQ(files.size(), 2 * (4 + 2));
    for (const QString& path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray h = f.read(128);
        ASSERT_EQ(h.size(), 128);
        ASSERT_EQ(h.left(4), "KFWC");
        // The code is stored with its lowest byte first. Each char is made unsigned before it is
        // widened, or a byte of 0x80 and above would fill the upper bits with ones. The top byte
        // is widened to 32 bits so that its shift cannot reach a sign bit.
        const uint32_t code = uint8_t(h[16]) | uint8_t(h[17]) << 8 | uint8_t(h[18]) << 16 | uint32_t(uint8_t(h[19])) << 24;
        // Reading the 16-byte field as a C string stops at the first zero byte, so padding does
        // not become part of the text.
        const QString text = QString::fromLatin1(h.mid(20, 16).constData());
        EXPECT_EQ(text, system) << path.toStdString();
        const QStringList parts = text.split('.');
        ASSERT_EQ(parts.size(), 3) << text.toStdString();
        // Version "1.2.3" gives 0x01020300; the lowest byte stays zero.
        const uint32_t want = parts[0].toUInt() << 24 | parts[1].toUInt() << 16 | parts[2].toUInt() << 8;
        EXPECT_EQ(code, want) << path.toStdString() << " " << text.toStdString();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Made before the tests run, because the packet test compares its thread with that of the
    // application instance.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
