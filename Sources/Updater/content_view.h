#pragma once
// The updater's window content: status, progress, the connection guide and
// the three actions, all following the model.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "updater_model.h"

class GuideView : public QWidget {
public:
    GuideView(const QString& imagesDir, QWidget* parent = nullptr);
    void setFlags(bool showSteps, bool showDone);

private:
    QWidget* steps_;
    QWidget* done_;
};

class ContentView : public QWidget {
public:
    ContentView(UpdaterModel* model, const QString& resources, QWidget* parent = nullptr);
    // The status as shown: two lines at most.
    static QString statusLines(const QString& text);

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void refresh();
    void showAlert();

    UpdaterModel* model_;
    QLabel* status_;
    QPushButton* rescan_;
    QLabel* step_;
    QLabel* progressText_;
    QProgressBar* bar_;
    GuideView* guide_;
    QPushButton* versionCheck_;
    QPushButton* execute_;
    bool scanned_ = false;
    bool alertShown_ = false;
    bool closeEnabled_ = true;
};
