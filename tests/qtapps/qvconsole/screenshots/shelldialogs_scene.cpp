// The shell's small dialogs: About, the column chooser of an image and the
// drop confirmation of a table.
#include <QCheckBox>
#include <QListWidget>
#include <QTemporaryDir>

#include <unistd.h>

#include "qtapps/qvconsole/app/qvc_aboutdialog.h"
#include "qtapps/qvconsole/app/qvc_columnselectdialog.h"
#include "qtapps/qvconsole/app/qvc_droptabledialog.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/app/test_objects.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

using shelltest::TestTable;

// Makes three dialogs directly, with no main window or server, for the runner to show, grab and
// delete. The tables are static because the dialogs receive their addresses and are shown after
// the lambdas return.
qvcshots::Scene aboutDialog("about_dialog", [] {
    // HOME changes for the whole process, so the directory has to outlast this scene.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    // The process id keeps simultaneous runs apart: process 4321 gives qvconsole-shots-4321.
    qputenv("QVCONSOLE_STARTUP_SOCKET", "qvconsole-shots-" + QByteArray::number(getpid()));
    QvApplication::instance()->setProgramName("/opt/brenvik/bin/qvconsole");
    return new AboutDialog(nullptr, {});
});

qvcshots::Scene columnSelectDialog("column_select_dialog", [] {
    static TestTable table("orders", {"order_id", "customer_id", "placed_at", "amount", "status", "region"});
    auto *dialog = new ColumnSelectDialog(&table, "Select Columns", true, true, nullptr, {});
    // A fragmented, hashed image with one exception value being chosen.
    auto *columns = dialog->findChild<QListWidget *>("columns");
    columns->item(0)->setCheckState(Qt::Checked);
    columns->item(3)->setCheckState(Qt::Checked);
    // click() emits clicked, which setCheckState does not, so handlers of that signal run as for a
    // user.
    for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) {
        if (box->text() == "Hashed")
            box->click();
    }
    // This pass and the next click Random twice: a two-state box ends as it began, but its
    // handlers have run both times.
    for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) {
        if (box->text() == "Random")
            box->click();
    }
    for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) {
        if (box->text() == "Random")
            box->click();
    }
    dialog->findChild<QListWidget *>("hashedon")->item(1)->setCheckState(Qt::Checked);
    return dialog;
});

qvcshots::Scene dropTableDialog("drop_table_dialog", [] {
    static TestTable table("orders", {});
    return new DropTableDialog(&table, "Drop Table", nullptr, {});
});

} // namespace
