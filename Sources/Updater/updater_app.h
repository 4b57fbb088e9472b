#pragma once
// The application: one model for the program's life, one window, and the
// quit rules (refused while an update runs).
#include <QString>

// Resource bundle: "--resources DIR" or Updater_Updater.bundle beside the program.
QString UpdaterApp_Resources(const QStringList& args, const QString& programDir);
class QWidget;

// Quit unless an update runs; answers whether it quit.
bool UpdaterApp_RequestQuit();
// The quit action (Ctrl+Q) on the window, through UpdaterApp_RequestQuit.
void UpdaterApp_AddQuitAction(QWidget* window);
