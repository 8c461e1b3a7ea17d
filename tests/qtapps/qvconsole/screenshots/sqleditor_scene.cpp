// The SQL editor of a script view in a main window connected to the
// console's fixture server: keywords, quoted texts and names, comments, a
// superstring over several lines, numbers, known tables and functions, a
// find scope shown as a band and a marked bracket pair.
#include <QDockWidget>
#include <QTemporaryDir>
#include <QTextCursor>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlhighlighter.h"
#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"
#include "qtapps/qvconsole/widgets/qvc_textselectionrange.h"

namespace {

using qvcshots::waitUntil;

qvcshots::Scene highlighted("sqleditor_highlighted", [] {
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    registerMainWindowEventTypes();
    // Lives as long as the window, which the scene runner keeps.
    auto *fixture = new qvcshots::FixtureServer;
    Metadata *root = fixture->start();
    // As on any start after the first: the settings' defaults are in, and
    // with them the colours of the syntax classes.
    QvApplication::instance()->configuration()->applyDefaults();
    auto *window = new MainWindow;
    window->resize(1100, 640);
    DatabaseView *view = window->databaseView();
    if (root) {
        fixture->showIn(window);
        window->show();
        waitUntil([&] { return root->hooverCount() == 0 && root->isPluginFunctionName(QStringLiteral("GEO_DISTANCE")); });
    }
    view->sqlScriptTriggered();
    auto *script = qobject_cast<SQLScriptView *>(view->sqlTabWidget()->currentWidget());
    if (!script)
        return static_cast<QWidget *>(window);
    const QString text = QStringLiteral(
        "-- Orders of the northern customers\n"
        "set autocommit on;\n"
        "select o.ONO, c.NAME, round(o.AMOUNT * 1.25, 2) as GROSS,\n"
        "       GEO_DISTANCE(c.REGION, 'NO') as DISTANCE\n"
        "  from SALES.ORDERS o, SALES.CUSTOMERS c\n"
        " where o.CUST = c.ID and c.NAME <> 'it''s' and \"Mixed Name\" is null;\n"
        "/* A note that spans\n"
        "   three lines */\n"
        "insert into SALES.ARCHIVE values (1, S'txt(first line\n"
        "second line with a ' quote\n"
        "third line\n"
        "last line)txt');\n"
        "select abs(-42), upper(NAME) from SALES.CUSTOMERS where ID in (1, 2, 3);\n");
    SQLEdit *editor = script->editor();
    editor->setPlainText(text);
    // The find scope over the second statement's select list.
    QTextCursor scope(editor->document());
    scope.setPosition(int(text.indexOf(QStringLiteral("o.ONO"))));
    scope.setPosition(int(text.indexOf(QStringLiteral(" as GROSS"))), QTextCursor::KeepAnchor);
    TextSelectionRange range(scope);
    script->showFindScope(&range);
    // The cursor before the "in" list's bracket: its pair is marked.
    QTextCursor cursor(editor->document());
    cursor.setPosition(int(text.indexOf(QStringLiteral("(1, 2, 3)"))));
    editor->setTextCursor(cursor);
    editor->setFocus();
    waitUntil([&] { return script->highlighter()->bracketFirst() >= 0; });
    // Nothing was pictured: the report's dock would stand empty.
    for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
        if (dock->windowTitle() == QLatin1String("Picture SQL"))
            dock->hide();
    }
    return static_cast<QWidget *>(window);
});

} // namespace
