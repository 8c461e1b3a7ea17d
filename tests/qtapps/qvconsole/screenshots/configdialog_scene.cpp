// The settings dialog, one scene per page, and the "Set Style" dialog. The
// settings are a first start's, in a HOME of their own, with a few error
// codes to ignore.
#include <QTemporaryDir>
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

qvcshots::Scene setStyle("settings_set_style", [] {
    auto *dialog = new ColorButtonDialog;
    dialog->setColor(Qt::darkBlue);
    dialog->setBold(true);
    return dialog;
});

} // namespace
