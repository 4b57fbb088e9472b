/*
 * Locates the resource bundle and guards quitting. The window's quit action goes through
 * UpdaterApp_RequestQuit, which refuses while the model's static flag says an update runs.
 */
#include "updater_app.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QWidget>

#include "updater_model.h"

QString UpdaterApp_Resources(const QStringList& args, const QString& programDir)
{
    // A "--resources" at the end of the line, with no folder after it, falls back to the bundle
    // beside the program.
    const qsizetype at = args.indexOf("--resources");
    if (at >= 0 && at + 1 < args.size())
        return args[at + 1];
    return QDir(programDir).filePath("Updater_Updater.bundle");
}

bool UpdaterApp_RequestQuit()
{
    if (UpdaterModel::updateInProgress)
        return false;
    QCoreApplication::quit();
    return true;
}

void UpdaterApp_AddQuitAction(QWidget* window)
{
    auto* quit = new QAction("Quit", window);
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QAction::triggered, [] { UpdaterApp_RequestQuit(); });
    window->addAction(quit);
}
