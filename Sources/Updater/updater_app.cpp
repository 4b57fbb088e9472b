#include "updater_app.h"

#include <QApplication>
#include <QDir>
#include <QStringList>

#include "updater_model.h"

QString UpdaterApp_Resources(const QStringList& args, const QString& programDir)
{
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
