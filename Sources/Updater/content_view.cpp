/*
 * Builds the updater window and keeps its widgets equal to the model. Data flows one way: a model
 * signal runs refresh, which reads the displayed values again and writes them to the widgets.
 * Control flows back through the buttons, which call the model's scan, versionCheck and
 * executeUpdate. Alerts take a path of their own, from alertChanged through the event loop to a
 * modal box in showAlert. The view holds a plain pointer to the model, so the model must outlive
 * it.
 */
#include "content_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The progress bar's width, equal to two guide columns and the gap between them: 240 + 32 + 240 =
// 512. Change these together, or the bar and the guide no longer line up.
constexpr int kColumn = 512;
constexpr int kMargin = 28;

const struct {
    const char* text;
    const char* image;
} kSteps[] = {
    {"1. Connect the MARVIT and the computer using a USB cable. If the MARVIT power is on, turn it off.", "guide_1"},
    {"2. Turn the MARVIT power on while pressing footswitches 1 and 2, and hold them until the status indicator "
     "blinks.",
     "guide_2"},
};
const char kDoneText[] =
    "The MARVIT turns off automatically. Turn the MARVIT power on. Next startup takes longer than usual.";

// A guide picture scaled to fit 170 x 105; an empty frame of the same size
// when the picture is missing or unreadable.
class GuideImage : public QWidget {
public:
    GuideImage(const QString& name, const QString& path, QWidget* parent) : QWidget(parent)
    {
        setObjectName(name);
        setFixedSize(170, 105);
        if (!QFileInfo(path).isFile())
            return;
        QSvgRenderer svg(path);
        if (!svg.isValid())
            return;
        // The proportions are kept: a 200 x 200 picture becomes 105 x 105, as height is the
        // tighter limit, and paintEvent then starts it at x = (170 - 105) / 2 = 32.
        const QSize s = svg.defaultSize().scaled(170, 105, Qt::KeepAspectRatio);
        QImage img(s, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        svg.render(&p);
        pixmap_ = QPixmap::fromImage(img);
    }
    bool hasPicture() const { return !pixmap_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (pixmap_.isNull())
            return;
        QPainter p(this);
        p.drawPixmap((width() - pixmap_.width()) / 2, (height() - pixmap_.height()) / 2, pixmap_);
    }

private:
    QPixmap pixmap_;
};

QLabel* GuideCaption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFixedWidth(240);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// Each item becomes a column, picture above caption. The second string of a pair serves twice, as
// the picture's object name and as its file name without ".svg".
QWidget* GuideGrid(const QString& imagesDir, const QList<QPair<QString, QString>>& items, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(32);
    g->setVerticalSpacing(28);
    for (int i = 0; i < items.size(); ++i) {
        g->addWidget(new GuideImage(items[i].second, QDir(imagesDir).filePath(items[i].second + ".svg"), w), 0,
                     i, Qt::AlignTop | Qt::AlignHCenter);
        g->setColumnMinimumWidth(i, 240);
        g->addWidget(GuideCaption(items[i].first, w), 1, i, Qt::AlignTop);
    }
    // The empty column after the last item takes the spare width, so a one-item grid stays at the
    // left.
    g->setColumnStretch(items.size(), 1);
    return w;
}

}  // namespace

GuideView::GuideView(const QString& imagesDir, QWidget* parent) : QWidget(parent)
{
    // Both layouts share one cell; the hidden one keeps its room.
    auto* g = new QGridLayout(this);
    g->setContentsMargins(0, 0, 0, 0);
    QList<QPair<QString, QString>> steps;
    for (const auto& s : kSteps)
        steps.push_back({s.text, s.image});
    steps_ = GuideGrid(imagesDir, steps, this);
    steps_->setObjectName("guideSteps");
    done_ = GuideGrid(imagesDir, {{kDoneText, "guide_3"}}, this);
    done_->setObjectName("guideDone");
    for (QWidget* w : {steps_, done_}) {
        // sizePolicy returns a copy, so the change counts only once it is set back. Without the
        // retained size the window could change its size when the layouts swap.
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
        g->addWidget(w, 0, 0, Qt::AlignTop);
    }
    setFlags(true, false);
}

void GuideView::setFlags(bool showSteps, bool showDone)
{
    steps_->setVisible(showSteps);
    done_->setVisible(showDone);
}

ContentView::ContentView(UpdaterModel* model, const QString& resources, QWidget* parent)
    : QWidget(parent), model_(model)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    col->setSpacing(0);
    col->setSizeConstraint(QLayout::SetFixedSize);

    auto* row = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName("status");
    status_->setWordWrap(false);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for two lines, the most statusLines lets through, so a shorter status does not move the
    // widgets below.
    status_->setFixedHeight(status_->fontMetrics().lineSpacing() * 2);
    rescan_ = new QPushButton("Rescan Device", this);
    rescan_->setAutoDefault(false);
    rescan_->setObjectName("rescan");
    row->addWidget(status_, 1, Qt::AlignTop);
    row->addStretch();
    row->addWidget(rescan_, 0, Qt::AlignTop);
    col->addLayout(row);

    step_ = new QLabel(this);
    step_->setObjectName("step");
    progressText_ = new QLabel(this);
    progressText_->setObjectName("progressText");
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(kColumn);
    col->addSpacing(12);
    col->addWidget(step_);
    col->addSpacing(4);
    col->addWidget(progressText_);
    col->addSpacing(12);
    col->addWidget(bar_);
    col->addSpacing(28);
    guide_ = new GuideView(QDir(resources).filePath("Images"), this);
    col->addWidget(guide_);
    col->addSpacing(40);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    versionCheck_ = new QPushButton("Version Check", this);
    versionCheck_->setAutoDefault(false);
    versionCheck_->setObjectName("versionCheck");
    execute_ = new QPushButton("Execute", this);
    execute_->setDefault(true);
    execute_->setObjectName("execute");
    actions->addStretch();
    actions->addWidget(versionCheck_);
    actions->addWidget(execute_);
    col->addLayout(actions);

    // Return triggers Execute while it is enabled, wherever the focus is.
    auto* enter = new QAction(this);
    // A button's default flag acts only inside a dialog and this is a plain widget, so the action
    // supplies the key handling.
    enter->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    connect(enter, &QAction::triggered, this, [this] {
        if (execute_->isEnabled())
            execute_->click();
    });
    addAction(enter);

    connect(rescan_, &QPushButton::clicked, this, [this] { model_->scan(); });
    connect(versionCheck_, &QPushButton::clicked, this, [this] {
        // The zero timer lets the click handler return first, because versionCheck runs nested
        // event loops while it waits. The scan renews the port name that versionCheck opens.
        QTimer::singleShot(0, model_, [this] {
            model_->scan();
            model_->versionCheck();
        });
    });
    connect(execute_, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, model_, [this] { model_->executeUpdate(); }); });

    // One list can hold these signals only because they share a signature. A newly displayed model
    // value needs its signal here, or the window will not follow it.
    for (auto sig : {&UpdaterModel::windowTitleChanged, &UpdaterModel::deviceStatusChanged,
                     &UpdaterModel::canExecuteChanged, &UpdaterModel::stepTextChanged,
                     &UpdaterModel::progressTextChanged, &UpdaterModel::progressChanged,
                     &UpdaterModel::isUpdatingChanged, &UpdaterModel::updateCompletedChanged})
        connect(model_, sig, this, &ContentView::refresh);
    connect(model_, &UpdaterModel::alertChanged, this, [this] {
        // Shown once the current step has returned to the event loop.
        QTimer::singleShot(0, this, &ContentView::showAlert);
    });
    // The model already holds values set before these connections existed, such as the title from
    // its constructor.
    refresh();
}

QString ContentView::statusLines(const QString& text)
{
    return text.split('\n').mid(0, 2).join('\n');
}

void ContentView::refresh()
{
    setWindowTitle(model_->windowTitle());
    // Two lines at most: the rest is cut.
    status_->setText(ContentView::statusLines(model_->deviceStatus()));
    step_->setText(model_->stepText());
    progressText_->setText(model_->progressText().isEmpty() ? " " : model_->progressText());
    // The fraction 0.3337 gives 333.7; adding 0.5 before the cut rounds it to 334.
    bar_->setValue(int(model_->progress() * 1000 + 0.5));
    guide_->setFlags(!model_->updateCompleted(), model_->updateCompleted());
    const bool busy = model_->isUpdating();
    rescan_->setEnabled(!busy);
    versionCheck_->setEnabled(!busy);
    execute_->setEnabled(model_->canExecute() && !busy);
    // Busy equal to closeEnabled_ means the button is out of step, as when both are true at the
    // start of an update.
    if (busy == closeEnabled_ && isWindow() && windowHandle()) {
        // The close button follows isUpdating (the close itself is refused too).
        closeEnabled_ = !busy;
        // Changing a window flag hides the window, so visibility is read first and restored after.
        // The extra showEvent starts no new search, since scanned_ is already set.
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowCloseButtonHint, closeEnabled_);
        if (visible)
            show();
    }
}

void ContentView::showAlert()
{
    // The box runs its own event loop, in which further calls can arrive; alertShown_ turns them
    // away so that two boxes never stack.
    if (alertShown_ || !model_->alert())
        return;
    alertShown_ = true;
    const AlertItem item = *model_->alert();
    QMessageBox box(QMessageBox::NoIcon, item.title, item.message, QMessageBox::Ok, this);
    box.setObjectName("alert");
    box.exec();
    alertShown_ = false;
    // The id tells whether the model still holds the alert just read; clearing without this check
    // would drop a newer one unseen. alertShown_ has to be false by now, or the recursive call
    // would return at once.
    if (model_->alert() && model_->alert()->id == item.id)
        model_->clearAlert();
    else
        showAlert();  // a newer one came while this one was up
}

void ContentView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!scanned_) {
        scanned_ = true;
        QTimer::singleShot(0, model_, [this] { model_->scan(); });
    }
}

void ContentView::closeEvent(QCloseEvent* e)
{
    // UpdaterApp_RequestQuit checks the same static flag, so closing and quitting follow one rule.
    if (UpdaterModel::updateInProgress)
        e->ignore();
    else
        e->accept();
}
