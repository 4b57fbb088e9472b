/*
 * Starts Qt and ties one model to one window; the model is declared first so that it is destroyed
 * after the view that points to it.
 */
#include <QApplication>

#include "content_view.h"
#include "updater_app.h"
#include "updater_model.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName("Updater");
    app.setQuitOnLastWindowClosed(true);
    const QString resources = UpdaterApp_Resources(app.arguments(), QCoreApplication::applicationDirPath());

    UpdaterModel model(resources);
    ContentView view(&model, resources);
    UpdaterApp_AddQuitAction(&view);
    view.show();
    return app.exec();
}
