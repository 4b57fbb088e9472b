// Drives the updater's model the way the window does and prints every change:
// a device search, then the update (or --version-check), then a search again.
//     updater_drive --resources DIR [--version-check]     (HOST_ROOT: the computer)
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "updater_app.h"
#include "updater_model.h"

namespace {

void Print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // Flushed line by line, so a reader on a pipe sees each change as it happens.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    UpdaterModel model(UpdaterApp_Resources(args, QCoreApplication::applicationDirPath()));
    // Connected before the first scan so that its changes are printed too. The lambdas hold the
    // model by reference and run inside the call that emits the signal.
    QObject::connect(&model, &UpdaterModel::stepTextChanged, [&] { Print("step " + model.stepText()); });
    QObject::connect(&model, &UpdaterModel::progressTextChanged,
                     [&] { Print("progress " + model.progressText()); });
    QObject::connect(&model, &UpdaterModel::isUpdatingChanged,
                     [&] { Print(QString("updating %1").arg(model.isUpdating())); });
    QObject::connect(&model, &UpdaterModel::alertChanged, [&] {
        // The signal can come without an alert being set, so it is tested before use. Line breaks
        // become "|" to keep one printed line per event.
        if (model.alert())
            Print("alert " + model.alert()->title + "|" + QString(model.alert()->message).replace('\n', "|"));
    });
    Print("title " + model.windowTitle());
    model.scan();
    Print("status " + QString(model.deviceStatus()).replace('\n', "|"));
    Print("port " + model.portName().value_or("none"));
    // No event loop is started: the end lines below read the model as soon as the chosen call
    // returns.
    if (args.contains("--version-check"))
        model.versionCheck();
    else
        model.executeUpdate();
    Print(QString("end completed %1 canExecute %2").arg(model.updateCompleted()).arg(model.canExecute()));
    Print("end status " + QString(model.deviceStatus()).replace('\n', "|"));
    model.scan();
    Print(QString("rescan canExecute %1").arg(model.canExecute()));
    // The exit code is 0 whatever the update did; its outcome is found in the printed lines.
    return 0;
}
