// The settings dialog, one scene per page, the "Set Style" dialog and the
// box about a settings file that does not parse. The settings are a first
// start's, in a HOME of their own, with a few error codes to ignore.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/settings/qvc_colorbutton.h"
#include "qtapps/qvconsole/settings/qvc_configdialog.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

namespace {

void useSceneSettings()
{
    static QTemporaryDir home;
    static std::unique_ptr<Configuration> configuration;
    if (configuration)
        return;
    qputenv("HOME", home.path().toLocal8Bit());
    configuration = std::make_unique<Configuration>();
    configuration->applyDefaults();
    configuration->ignoredErrorCodes();
    QStringList codes = {"-2202", "-8002", "1054"};
    configuration->setIgnoredErrorCodes(codes);
    setAppConfiguration(configuration.get());
}

QWidget *settingsPage(const char *page)
{
    useSceneSettings();
    auto *dialog = new ConfigDialog;
    auto *tree = dialog->findChild<QTreeWidget *>();
    const QList<QTreeWidgetItem *> items = tree->findItems(page, Qt::MatchExactly | Qt::MatchRecursive);
    if (!items.isEmpty())
        tree->setCurrentItem(items.first());
    return dialog;
}

const bool registered = [] {
    static const struct {
        const char *scene;
        const char *page;
    } pages[] = {
        {"settings_01_general", "General"},
        {"settings_02_metadata", "Metadata"},
        {"settings_03_sql", "SQL"},
        {"settings_04_dragging", "Dragging"},
        {"settings_05_syntax_highlighting", "Syntax Highlighting"},
        {"settings_06_function_keys", "Function Keys"},
        {"settings_07_scripting", "Scripting"},
        {"settings_08_script_error_handling", "Script Error Handling"},
        {"settings_09_pretty_printing", "Pretty Printing"},
        {"settings_10_miscellaneous", "Miscellaneous"},
        {"settings_11_dialog_options", "Dialog Options"},
    };
    for (const auto &each : pages) {
        const char *page = each.page;
        qvcshots::Scene(each.scene, [page] { return settingsPage(page); });
    }
    return true;
}();

// The box a settings file that does not parse brings up at start, naming
// the file and where it was moved; in a HOME of its own.
qvcshots::Scene unreadableFile("settings_unreadable_file", [] {
    static QTemporaryDir home;
    const QByteArray ownHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    QDir(home.path()).mkpath(QStringLiteral(".qvconsole"));
    QFile file(home.filePath(QStringLiteral(".qvconsole/qvconsole.xml")));
    if (file.open(QIODevice::WriteOnly))
        file.write("<qvconsole>\n  <options>\n</qvconsole>\n");
    file.close();
    auto *picture = new QLabel;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [picture] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        picture->setPixmap(box->grab());
        picture->setWindowTitle(box->windowTitle());
        box->button(QMessageBox::Ok)->click();
    });
    answer.start(100);
    { Configuration unreadable; }
    qputenv("HOME", ownHome);
    return picture;
});

qvcshots::Scene setStyle("settings_set_style", [] {
    auto *dialog = new ColorButtonDialog;
    dialog->setColor(Qt::darkBlue);
    dialog->setBold(true);
    return dialog;
});

} // namespace
