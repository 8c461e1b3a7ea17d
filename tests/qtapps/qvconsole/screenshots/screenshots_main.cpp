// qvconsole_screenshots OUTDIR [SCENE ...]: shows every scene (or those
// named), waits until it is drawn and saves it as OUTDIR/<scene>.png.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/resources/qvc_resources.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace qvcshots {

namespace {

std::map<std::string, std::function<QWidget *()>> &scenes()
{
    static std::map<std::string, std::function<QWidget *()>> all;
    return all;
}

} // namespace

Scene::Scene(const char *name, std::function<QWidget *()> make)
{
    scenes()[name] = std::move(make);
}

} // namespace qvcshots

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: qvconsole_screenshots OUTDIR [SCENE ...]\n");
        return 2;
    }
    // The scene names are ours: the console would take Qt's arguments for
    // files to open.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    setlocale(LC_NUMERIC, "C");
    initConsoleResources();
    registerEventTypes();

    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    int failures = 0;
    std::string current;
    // A modal box that no scene answers would hold the whole run: after two
    // minutes it is named, counted as a failure and closed.
    QPointer<QWidget> seenModal;
    QElapsedTimer modalFor;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != seenModal) {
            seenModal = modal;
            modalFor.restart();
            return;
        }
        if (!modal || modalFor.elapsed() < 120000)
            return;
        const auto *box = qobject_cast<QMessageBox *>(modal);
        fprintf(stderr, "%s: closed the modal window \"%s\" left open: %s\n", current.c_str(),
                qPrintable(modal->windowTitle()), box ? qPrintable(box->text()) : "");
        ++failures;
        seenModal = nullptr;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    watchdog.start(1000);
    for (const auto &[name, make] : qvcshots::scenes()) {
        bool wanted = argc == 2;
        for (int i = 2; i < argc; ++i)
            wanted |= name == argv[i];
        if (!wanted)
            continue;
        current = name;
        std::unique_ptr<QWidget> widget(make());
        widget->show();
        // Let the window system map and paint the window.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString path = outDir + "/" + QString::fromStdString(name) + ".png";
        if (widget->grab().save(path)) {
            printf("%s\n", qPrintable(path));
        } else {
            fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
