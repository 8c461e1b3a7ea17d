// "Save Table" on a script result grid in the running console: a statement
// run through one of the console's script sessions against qvtestserver
// fills a grid over the result's models; the grid's popup opens the saver,
// which writes the rows in the order the grid shows them.
#include "bulk_e2e_test.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QTextEdit>
#include <QTimer>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/bulk/qvc_tablesaver.h"
#include "qtapps/qvconsole/script/qvc_scriptresultsmodel.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/script/script_doubles.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "qtapps/qvconsole/widgets/popup_entries.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

namespace bulke2e {
namespace {

// A script engine made as the console makes its scripts, deleted with it.
struct Script {
    // QvApplication::instance() must already exist when a Script is declared. The destructor
    // deletes this engine, so runScript takes the struct by reference: a copy would delete the
    // same engine a second time.
    QvScript *engine = QvApplication::instance()->createMacroScript();
    ~Script() { deleteQvScript(engine); }
};

// Runs the query through a new script session of the console into a result
// node of the history given.
ScriptResults *runScript(SQLScript &history, Script &script, const QString &query)
{
    QvApplication *application = QvApplication::instance();
    // The id leads to the session, and the session to its queue. All three belong to the new
    // script session, so the statement does not run in a session that was open before.
    const int id = application->createScriptSession(true, false);
    QvSession *session = application->scriptSession(id);
    SessionQueueProcessor *queue = application->sessionQueueProcessor(session);
    // The function returns a value, so ASSERT_NE cannot be used here. The expectation records the
    // failure and the test below turns the nullptr return into a stop, with its own ASSERT_NE on
    // the node.
    EXPECT_NE(queue, nullptr);
    if (!queue || !script.engine->parse(query.toStdU16String(), nullptr, false, false))
        return nullptr;
    // The engine has its session and has been moved to its first statement before the queue gets
    // it.
    script.engine->reset(false);
    script.engine->setSession(session);
    ScriptResults *node = history.addResults(createQvResults(QV_RESULTS_STATEMENT), false);
    node->setStatementText(query.toStdU16String());
    EXPECT_NE(script.engine->nextStatement(), nullptr);
    // The queue gets the address of this local, so the function must not return while the
    // statement still runs. The wait below holds it here until a status arrives or 60 seconds
    // pass.
    scripttest::StatementEvents end;
    queue->enqueue(script.engine, node->results(), &end, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !end.statuses.isEmpty(); }, 60000));
    // With no status after the wait, value() yields -1 instead of reading past the end of the
    // list, so a timeout fails this check too.
    EXPECT_EQ(end.statuses.value(0, -1), 0);
    node->setComplete();
    return node;
}

// "Save Table" from the grid's popup; answer fills the saver.
void saveFromPopup(qvctest::ModalAnswerer &answerer, CopyEnabledTableView *grid,
                   const std::function<void(TableSaver *)> &answer)
{
    // Set up before the popup opens, because the answer has to be waiting when the dialog appears.
    // The lambda refers to the caller's answer by reference, which holds as long as it is used up
    // before this function returns; the pending() check below confirms that.
    answerer.act([&](QWidget *dialog) {
        auto *saver = qobject_cast<TableSaver *>(dialog);
        // Leaves just the lambda, so with any other dialog the answer is not run on a null saver.
        ASSERT_NE(saver, nullptr);
        answer(saver);
    });
    // The grid must be shown and hold at least one row, or there is no cell to click on. The
    // rectangle is in viewport coordinates, which is why the event goes to the viewport and its
    // global position is mapped from there.
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    const QStringList entries = widgettest::popup(
        [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
            QApplication::sendEvent(grid->viewport(), &event);
        },
        QStringLiteral("Save Table"));
    EXPECT_TRUE(entries.contains("Save Table")) << entries.join(" | ").toStdString();
    EXPECT_EQ(answerer.pending(), 0);
}

} // namespace

// Runs a query, shows its rows sorted by number, then saves the same grid once per format and once
// more with the Return key. The expected bytes cover order, null text, quoting and escaping
// together.
TEST_F(BulkConsole, SaveTableWritesAScriptResultGridInItsSortOrderInEachFormat)
{
    connect();
    ASSERT_NE(window, nullptr);
    Sql db = sql();
    ASSERT_TRUE(db.exec("create table SALES.SAVED (N INTEGER, NAME VARCHAR(20), NOTE VARCHAR(10))")) << db.error;
    // The rows go in out of order, and 10 tells a numeric sort from a text sort: descending by
    // number gives 10, 3, 2, 1, by text 3, 2, 10, 1. Cid has a NULL and Dee an empty string, which
    // must stay different in the output.
    ASSERT_TRUE(db.exec("insert into SALES.SAVED values (1, 'Ann', 'a<b'), (3, 'Cid', NULL), "
                        "(2, 'Bo \"x\"', 'caf\xc3\xa9'), (10, 'Dee', '')"))
        << db.error;
    // Set before a saver opens, since the preview is expected to show this text from the start.
    QvApplication::instance()->configuration()->setString("options/sqloptions/exportnulltext", "NULL");

    // Locals are destroyed in reverse order, so the history goes after the script and the sorting
    // model declared below.
    SQLScript history;
    Script script;
    ScriptResults *node = runScript(history, script, QStringLiteral("select N, NAME, NOTE from SALES.SAVED"));
    ASSERT_NE(node, nullptr);
    ScriptResultsMetadataModel *columns = node->metadataModel();
    ScriptResultsModel *rows = node->resultsModel();
    ASSERT_NE(rows, nullptr);
    // The metadata model has a row per result column, hence three; the results model has the four
    // inserted rows.
    ASSERT_EQ(columns->rowCount(), 3);
    ASSERT_EQ(rows->rowCount(), 4);

    ScriptResultsProxyModel sorted(nullptr);
    sorted.setSourceModel(rows);
    // The sort type comes from the type name in the second cell of the first description row,
    // which belongs to N.
    sorted.setColumnSortType(0, sortTypeForTypeName(
                                    columns->index(0, 1).data().toString()));
    auto *grid = new CopyEnabledTableView(window);
    grid->setModel(&sorted);
    // Despite the setter's name this is the model of column descriptions, not the rows that the
    // sorting model wraps.
    grid->setSourceModel(columns);
    grid->setDialogParent(window);
    grid->setSortingEnabled(true);
    grid->sortByColumn(0, Qt::DescendingOrder);
    // A size and show() give the first cell a real rectangle for saveFromPopup to aim at.
    grid->resize(600, 300);
    grid->show();

    // The three formats write to this one path, so each save must replace the whole of the
    // previous contents to match.
    const QString file = path("saved.txt");
    struct Case {
        const char *format;
        std::function<void(TableSaver *)> options;
        QByteArray expected;
    };
    const QList<Case> cases{
        {"Delimited", {},
         "\"N\",\"NAME\",\"NOTE\"\r\n\"10\",\"Dee\",\"\"\r\n\"3\",\"Cid\",\"NULL\"\r\n"
         "\"2\",\"Bo \"\"x\"\"\",\"caf\xc3\xa9\"\r\n\"1\",\"Ann\",\"a<b\"\r\n"},
        {"Fixed width",
         [](TableSaver *saver) {
             // One width field serves whichever column is selected, so the column is chosen before
             // its width is typed. Widths count characters, not bytes: the last value of row 2
             // fills its width of 4 with five UTF-8 bytes, and Bo "x" fills 6 exactly, leaving no
             // gap between them.
             auto *column = saver->findChild<QComboBox *>("Column");
             const int widths[] = {3, 6, 4};
             for (int c = 0; c < 3; ++c) {
                 column->setCurrentIndex(c);
                 bulktest::field(saver, "Column width:")->setText(QString::number(widths[c]));
             }
         },
         "N  NAME  NOTE\r\n10 Dee       \r\n3  Cid   NULL\r\n2  Bo \"x\"caf\xc3\xa9\r\n1  Ann   a<b \r\n"},
        {"Html", {},
         "<html>\n<head>\n<title>Results</title>\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
         "</head>\n<body>\n<table border=\"1\">\n"
         "<tr><td>&nbsp;N&nbsp;</td>\n<td>&nbsp;NAME&nbsp;</td>\n<td>&nbsp;NOTE&nbsp;</td>\n</tr>\n"
         "<tr><td>&nbsp;10&nbsp;</td><td>&nbsp;Dee&nbsp;</td><td>&nbsp;&nbsp;</td></tr>\n"
         "<tr><td>&nbsp;3&nbsp;</td><td>&nbsp;Cid&nbsp;</td><td>&nbsp;NULL&nbsp;</td></tr>\n"
         "<tr><td>&nbsp;2&nbsp;</td><td>&nbsp;Bo &quot;x&quot;&nbsp;</td><td>&nbsp;caf\xc3\xa9&nbsp;</td></tr>\n"
         "<tr><td>&nbsp;1&nbsp;</td><td>&nbsp;Ann&nbsp;</td><td>&nbsp;a&lt;b&nbsp;</td></tr>\n"
         "</table>\n</body>\n</html>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // Copied out while the dialog is open, because the checks come after it has closed.
        QString preview;
        QString title;
        QWidget *parent = nullptr;
        saveFromPopup(answerer, grid, [&](TableSaver *saver) {
            title = saver->windowTitle();
            parent = saver->parentWidget();
            // Read before the format is clicked, so it shows the delimited default in all three
            // cases.
            preview = saver->findChild<QTextEdit *>("Preview")->toPlainText();
            bulktest::field(saver, "Filename:")->setText(file);
            bulktest::button(saver, c.format)->click();
            // Calling an empty std::function would throw, and two of the cases have no options.
            if (c.options)
                c.options(saver);
            bulktest::button(saver, "Ok")->click();
        });
        EXPECT_EQ(title, "Save Table");
        EXPECT_EQ(parent, window);
        // The null text from the settings is there from the start.
        EXPECT_TRUE(preview.contains("\"3\",\"Cid\",\"NULL\"")) << preview.toStdString();
        EXPECT_EQ(qvctest::readBytes(file), c.expected);
    }
    // Return in the file name saves, as "Ok" does; no file chooser opens.
    const QString returned = path("returned.txt");
    // The count before the save lets the later check prove that exactly one more window appeared,
    // which rules out a file chooser.
    const qsizetype seen = answerer.seen().size();
    saveFromPopup(answerer, grid, [&](TableSaver *saver) {
        QLineEdit *name = bulktest::field(saver, "Filename:");
        name->setText(returned);
        name->setFocus();
        // Once this answer is given: a window the key opened is answered in
        // its turn.
        QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
    });
    // The key press comes from the timer after the answer has returned, so the closing has to be
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChildren<TableSaver *>().isEmpty(); }, 60000));
    ASSERT_EQ(answerer.seen().size(), seen + 1);
    EXPECT_EQ(answerer.seen().last().title, "Save Table");
    // A new dialog starts with the delimited defaults, so the bytes equal those of the first case.
    EXPECT_EQ(qvctest::readBytes(returned), cases.first().expected);
    // Each dialog went when it closed.
    EXPECT_TRUE(window->findChildren<TableSaver *>().isEmpty());
    // The window is the grid's parent and would keep it longer than the sorting model on the
    // stack, so the grid is deleted first.
    delete grid;
}

} // namespace bulke2e
