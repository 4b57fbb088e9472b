// The updater's window on a real X display (Xvfb): its states, saved as PNG
// in build/screens/updater/ for a person to look at, against a scripted
// device on a pseudo-terminal that the computer folder points at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "common/formats/device_ids.h"
#include "content_view.h"
#include "updater_app.h"

namespace {

const QString kShots = FX_SCREENS_DIR;

// A failed save is recorded as a test failure, but ASSERT_TRUE returns from this helper only, so
// the calling test carries on.
void Save(QWidget* w, const QString& name)
{
    QDir().mkpath(kShots);
    ASSERT_TRUE(w->grab().save(kShots + "/" + name + ".png")) << name.toStdString();
}

// Waits by running the event loop in 10 ms slices, so timers, signals and process output are
// handled meanwhile. The condition is asked once more at the end, so it may be called again after
// it has already held and must have no side effects.
bool RunUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// Gives null when no modal window is open, and also when the modal window is not a message box.
QMessageBox* OpenAlert()
{
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// The firmware set the build made, copied so a case may change it.
QString CopyBundle(const QTemporaryDir& dir)
{
    // The target must not exist yet: cp -r then makes it the copy itself, whereas an existing
    // folder would receive the source as a subfolder.
    const QString out = dir.filePath("bundle");
    QProcess::execute("/bin/cp", {"-r", FX_BUNDLE, out});
    return out;
}

// Builds one script step as a JSON array, such as ["line"] or ["bytes", 4096]. A null or undefined
// argument is left out, while a zero is kept.
QJsonArray Step(const QString& what, const QJsonValue& arg = {})
{
    QJsonArray a{what};
    if (!arg.isNull() && !arg.isUndefined())
        a.append(arg);
    return a;
}

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_ = tmp_.filePath("host");
        QDir().mkpath(host_ + "/dev");
        // Must be set before Plug starts the script and Open builds the model. Each case
        // overwrites it with its own temporary folder, so no case sees another's device.
        qputenv("HOST_ROOT", host_.toLocal8Bit());
        resources_ = CopyBundle(tmp_);
    }
    void TearDown() override
    {
        // A case that stops early can leave the script waiting for input, so it is killed and
        // waited for before the QProcess is destroyed.
        if (dev_.state() != QProcess::NotRunning) {
            dev_.kill();
            dev_.waitForFinished();
        }
    }
    // A case that calls Plug first has its device found by the first search; one that calls it
    // afterwards has to click rescan.
    void Open()
    {
        model_ = std::make_unique<UpdaterModel>(resources_);
        view_ = std::make_unique<ContentView>(model_.get(), resources_);
        UpdaterApp_AddQuitAction(view_.get());
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        QTest::qWait(50);  // the first search runs once shown
    }
    // Plugs a scripted device in: the computer's view of a USB device with the
    // recovery ids, its tty a pseudo-terminal.
    void Plug(const QJsonArray& steps)
    {
        dev_.setProgram("/usr/bin/python3");
        dev_.setArguments({FX_SCRIPTED_DEVICE, QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact))});
        dev_.start();
        // The script's first line of output is the path of its pseudo-terminal. Nothing can be
        // linked before it arrives, and later output stays buffered for the case to read.
        ASSERT_TRUE(dev_.waitForReadyRead(10000));
        const QString pty = QString::fromUtf8(dev_.readLine()).trimmed();
        const QString usb = host_ + "/sys/devices/usb1/1-1";
        QDir().mkpath(usb + "/1-1:1.0/tty/ttyACM0");
        for (auto [f, v] : {std::pair{"idVendor", UsbVendorId}, std::pair{"idProduct", UsbProductRecovery}}) {
            QFile file(usb + "/" + f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Four hexadecimal digits, padded with zeros, and a newline: a value of 0x12 would be
            // written as "0012".
            file.write(QString("%1\n").arg(v, 4, 16, QChar('0')).toLatin1());
        }
        // The target is relative to the folder holding the link: three levels up from ttyACM0 is
        // 1-1, so it leads to the interface folder 1-1:1.0, whose parent holds the two id files.
        QFile::link("../../../1-1:1.0", usb + "/1-1:1.0/tty/ttyACM0/device");
        QDir().mkpath(host_ + "/sys/class/tty");
        QFile::link("../../devices/usb1/1-1/1-1:1.0/tty/ttyACM0", host_ + "/sys/class/tty/ttyACM0");
        // QFile::link does not replace an existing name, so an old link has to go first.
        QFile::remove(host_ + "/dev/ttyACM0");
        QFile::link(pty, host_ + "/dev/ttyACM0");
    }
    // The computer's view of the device goes, as when it leaves the bus.
    void Unplug()
    {
        // Only the two links go. The tree under sys/devices stays, and so does the script's
        // process, whose remaining output can still be read.
        QFile::remove(host_ + "/sys/class/tty/ttyACM0");
        QFile::remove(host_ + "/dev/ttyACM0");
    }
    // The device's side of an update up to the data of the first image.
    QJsonArray UpToFirstImage(qint64 size)
    {
        // Five exchanges of a line and its reply, then the image's bytes. No reply to the data is
        // included, so the caller appends the outcome it wants, a success or an error.
        return {Step("line"), Step("send", "Board ID Reply:0\n"), Step("line"), Step("send", "Update Start Ack\n"),
                Step("line"),  Step("send", "Update Target Ack\n"), Step("line"), Step("send", "Update Info Ack\n"),
                Step("line"),  Step("send", "Erase Start Ack\n"),   Step("bytes", size)};
    }
    // QFileInfo gives 0 for a file that does not exist, so a wrong name would show up as a script
    // expecting no data.
    qint64 ImageSize(const QString& name)
    {
        return QFileInfo(resources_ + "/Firmware/Signed/R382-A/" + name + ".b0.kfwc").size();
    }
    // Null when no child has that type and name. Text and Enabled use the result unchecked, so
    // their names must exist in the view.
    template <class T> T* Find(const char* name) { return view_->findChild<T*>(name); }
    QString Text(const char* name) { return Find<QLabel>(name)->text(); }
    bool Enabled(const char* name) { return Find<QPushButton>(name)->isEnabled(); }

    // Members are destroyed in reverse order: the view goes before the model it points to, and the
    // temporary folder goes last.
    QTemporaryDir tmp_;
    QString host_, resources_;
    QProcess dev_;
    std::unique_ptr<UpdaterModel> model_;
    std::unique_ptr<ContentView> view_;
};

TEST_F(Window, NoDeviceThenFoundThenMidUpdateThenAlert)
{
    Open();
    EXPECT_EQ(view_->windowTitle(), "VELK MARVIT System v1.1.0 Updater");
    EXPECT_EQ(Text("status"), "No device found.");
    EXPECT_FALSE(Enabled("execute"));
    EXPECT_TRUE(Enabled("versionCheck"));
    EXPECT_TRUE(Enabled("rescan"));
    Save(view_.get(), "01_no_device");
    const QSize size = view_->size();
    EXPECT_EQ(size.width(), 512 + 2 * 28);

    const qint64 bootfs = ImageSize("r382-main-bootfs.ubifs");
    QJsonArray steps = UpToFirstImage(bootfs);
    // The pause holds the error back while the bar is full, which leaves time for the look at the
    // window below.
    steps.append(Step("sleep", 1.0));
    steps.append(Step("send", "Write Error CRC32\n"));
    Plug(steps);
    QTest::mouseClick(Find<QPushButton>("rescan"), Qt::LeftButton);
    // Checked with no wait in between, so the search has to be finished by the time the click
    // returns.
    EXPECT_EQ(Text("status"), "Device found.\nReady for update.");
    EXPECT_TRUE(Enabled("execute"));
    Save(view_.get(), "02_device_found");

    // Mid-update, looked at from inside the update's own waits.
    bool looked = false;
    // Connected before the update starts, so that no progress signal is missed.
    QObject::connect(model_.get(), &UpdaterModel::progressTextChanged, view_.get(), [&] {
        // Both %1 markers take the same number, so this matches only once the whole image is sent,
        // for instance "Data transmit 5000/5000" for 5000 bytes.
        if (looked || model_->progressText() != QString("Data transmit %1/%1").arg(bootfs))
            return;
        // Set before the wait below, which runs the event loop and could let another progress
        // signal enter this handler again.
        looked = true;
        QTest::qWait(20);
        EXPECT_EQ(Text("step"), "1/7");
        EXPECT_EQ(Find<QProgressBar>("")->value(), 1000);
        EXPECT_FALSE(Enabled("execute"));
        EXPECT_FALSE(Enabled("versionCheck"));
        EXPECT_FALSE(Enabled("rescan"));
        EXPECT_FALSE(view_->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(view_->close());  // refused
        EXPECT_TRUE(view_->isVisible());
        QTest::keyClick(view_.get(), Qt::Key_Q, Qt::ControlModifier);  // the quit action: refused
        EXPECT_FALSE(UpdaterApp_RequestQuit());
        Save(view_.get(), "03_mid_update");
    });
    QTest::keyClick(view_.get(), Qt::Key_Return);  // Return is Execute
    // The alert runs its own modal loop: a timer looks at it from inside.
    QImage alertShot;
    QString alertText;
    int barBesideAlert = -1;
    QTimer watch;
    watch.setInterval(20);
    // Ticks every 20 ms, also while the alert is open. Once alertText is filled later ticks return
    // at once, so the click on Ok is scheduled a single time.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMessageBox* box = OpenAlert();
        if (!box || !alertText.isEmpty() || !box->isVisible())
            return;
        alertText = box->text();
        // The 100 ms let the alert be painted first. With the box as context, the call is dropped
        // if the box is destroyed before then.
        QTimer::singleShot(100, box, [&, box] {
            barBesideAlert = Find<QProgressBar>("")->value();
            // The alert is a window of its own, which grabbing the view would miss. The whole
            // screen is taken and cut to the rectangle that encloses both frames.
            alertShot = view_->screen()->grabWindow(0).toImage().copy(
                view_->frameGeometry().united(box->frameGeometry()));
            // Comes last because it closes the alert and so ends its modal loop.
            box->button(QMessageBox::Ok)->click();
        });
    });
    watch.start();
    // Both conditions are needed: the picture has been taken, and the model has dropped its alert
    // after Ok.
    ASSERT_TRUE(RunUntil([&] { return !alertShot.isNull() && !model_->alert(); }, 20000))
        << model_->stepText().toStdString() << " " << model_->progressText().toStdString() << " " << alertText.toStdString() << " " << model_->isUpdating();
    watch.stop();
    EXPECT_TRUE(looked);
    EXPECT_EQ(alertText, "Device reported a write error for: bootfs");
    EXPECT_EQ(barBesideAlert, 0);  // no full bar beside the failure
    // Relies on the Save calls above having created the folder.
    alertShot.save(kShots + "/04_alert.png");
    EXPECT_FALSE(model_->isUpdating());
    EXPECT_TRUE(Enabled("rescan"));
    EXPECT_TRUE(Enabled("versionCheck"));
    EXPECT_FALSE(Enabled("execute"));  // until the next search
    EXPECT_TRUE(view_->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(view_->size(), size);
}

TEST_F(Window, SuccessShowsTheLastGuideAndKeepsTheSize)
{
    QJsonArray steps = {Step("line"), Step("send", "Board ID Reply:0\n"), Step("line"),
                        Step("send", "Update Start Ack\n"), Step("line"), Step("send", "Update Target Ack\n")};
    // The last two names appear twice because the script expects each of them to be sent twice,
    // which makes six images in all.
    for (const char* name : {"r382-main-bootfs.ubifs", "r382-main-rootfs.ubifs", "r382-tf-a.stm32", "r382-tf-a.stm32",
                             "r382-fip.bin", "r382-fip.bin"}) {
        for (const char* reply : {"Update Info Ack\n", "Erase Start Ack\n"}) {
            steps.append(Step("line"));
            steps.append(Step("send", reply));
        }
        steps.append(Step("bytes", ImageSize(name)));
        steps.append(Step("send", "Write Completed\n"));
    }
    // Read from the same copied bundle the model uses, so the script follows its table. A user
    // file has one exchange before its data, without the erase step an image has.
    for (const UserFile& f : FirmwareStore(resources_).userFileTable(0)) {
        steps.append(Step("line"));
        steps.append(Step("send", "Update User File Ack\n"));
        steps.append(Step("bytes", QFileInfo(f.url).size()));
        steps.append(Step("send", "Write Completed\n"));
    }
    steps.append(Step("line"));
    // Unlike the other replies this one has no newline at its end, and the update has to complete
    // on it as it stands.
    steps.append(Step("send", "Update Finished Ack"));
    Plug(steps);
    // The instrument switches itself off once it has acknowledged the end:
    // the bus loses it, as the simulated cable does on the board's power-off.
    QString saw;
    const QMetaObject::Connection reader = QObject::connect(&dev_, &QProcess::readyReadStandardOutput, [&] {
        // Output can arrive in pieces, so it is gathered and the whole text searched. Unplug may
        // then run more than once, which does no harm as the links are already gone.
        saw += QString::fromUtf8(dev_.readAllStandardOutput());
        if (saw.contains("got Update Finished"))
            Unplug();
    });
    // The handler writes to saw, a local of this case. Declared after it, the guard disconnects
    // before saw is destroyed, so output arriving during TearDown cannot reach it.
    const auto off = qScopeGuard([reader] { QObject::disconnect(reader); });
    Open();
    const QSize size = view_->size();
    ASSERT_TRUE(Enabled("execute"));
    QTest::mouseClick(Find<QPushButton>("execute"), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return model_->updateCompleted() && !model_->isUpdating(); }, 20000))
        << (model_->alert() ? model_->alert()->message.toStdString() : "");
    QTest::qWait(50);
    EXPECT_FALSE(model_->alert());
    EXPECT_EQ(Text("progressText"), "Firmware update completed.");
    EXPECT_EQ(Text("step"), "7/7");
    EXPECT_FALSE(Find<QWidget>("guideSteps")->isVisible());
    EXPECT_TRUE(Find<QWidget>("guideDone")->isVisible());
    EXPECT_EQ(view_->size(), size);
    // What to do next: the device is gone, the guide says to switch it on.
    EXPECT_EQ(Text("status"), "No device found.");
    EXPECT_FALSE(Enabled("execute"));
    EXPECT_TRUE(Enabled("rescan"));
    Save(view_.get(), "05_update_completed");
    // Rescan finds nothing to update: the guide is back at its first steps.
    QTest::mouseClick(Find<QPushButton>("rescan"), Qt::LeftButton);
    EXPECT_EQ(Text("status"), "No device found.");
    EXPECT_FALSE(Enabled("execute"));
    EXPECT_TRUE(Find<QWidget>("guideSteps")->isVisible());
    EXPECT_EQ(view_->size(), size);
    Save(view_.get(), "07_rescan_after_update");
    // Lets the script end, then collects what the handler has not read yet. Reading empties the
    // buffer, so nothing is added twice.
    dev_.waitForFinished(5000);
    saw += QString::fromUtf8(dev_.readAllStandardOutput());
    const QStringList lines = saw.split('\n', Qt::SkipEmptyParts);
    // Plug has already taken the terminal's path, so index 0 is the first request. Index 1 belongs
    // to the update start and index 2 to the target.
    EXPECT_EQ(lines.value(0), "got Board ID Request");
    EXPECT_EQ(lines.value(2), "got Update Target:0000006F,BOOT1v2.11.0_BOOT2v2.11.0_SYSTEM1.1.0");
    EXPECT_EQ(lines.last(), "got Update Finished");
}

TEST_F(Window, MissingPictureLeavesAnEmptyFrame)
{
    // Done on this case's own copy, and before Open builds the view from it.
    QFile::remove(resources_ + "/Images/guide_1.svg");
    Open();
    QWidget* missing = Find<QWidget>("guide_1");
    QWidget* present = Find<QWidget>("guide_2");
    ASSERT_TRUE(missing && present);
    EXPECT_EQ(missing->size(), QSize(170, 105));
    EXPECT_EQ(present->size(), QSize(170, 105));
    const QImage shot = view_->grab().toImage();
    // Counts the different pixel values inside a widget's area of the window picture. A plain area
    // gives 1, a drawn picture several.
    auto colours = [&](QWidget* w) {
        const QRect r(w->mapTo(view_.get(), QPoint(0, 0)) * shot.devicePixelRatio(), w->size());
        QSet<QRgb> seen;
        // QRect's bottom and right are the last pixels inside, hence <=. For 170 by 105 that
        // visits 17850 pixels.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                seen.insert(shot.pixel(x, y));
        return seen.size();
    };
    EXPECT_EQ(colours(missing), 1);  // the window's background only
    EXPECT_GT(colours(present), 3);
    Save(view_.get(), "06_missing_picture");
}

// A static function, so no window or device is needed. The third line is dropped, and texts of one
// or two lines come back unchanged.
TEST(WindowText, StatusIsCutToTwoLines)
{
    EXPECT_EQ(ContentView::statusLines("one\ntwo\nthree"), "one\ntwo");
    EXPECT_EQ(ContentView::statusLines("Device found.\nReady for update."), "Device found.\nReady for update.");
    EXPECT_EQ(ContentView::statusLines("No device found."), "No device found.");
}

}  // namespace

int main(int argc, char** argv)
{
    // Widgets need the application object, so it is created before any case runs. It also removes
    // Qt's own options from the arguments before GoogleTest reads them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
