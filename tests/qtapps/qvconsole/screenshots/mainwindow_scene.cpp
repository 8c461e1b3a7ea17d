// The main window as a first start shows it: the default layout with the
// query history in front, in a HOME of its own.
#include <QTemporaryDir>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

qvcshots::Scene mainWindow("main_window", [] {
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    registerMainWindowEventTypes();
    registerMetadataCreator();
    QvApplication::instance();
    auto *window = new MainWindow;
    window->resize(1200, 800);
    return window;
});

} // namespace
