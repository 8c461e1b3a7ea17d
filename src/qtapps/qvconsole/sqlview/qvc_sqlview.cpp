/*
 * Binds an editor tab to one statement at a time, runs it and shows its metadata, rows, errors and
 * timings. setStatement is the centre: it lets go of the old statement, clears what that showed
 * and builds the display again, while statementChanged repeats the building steps whenever the
 * bound statement reports a change. Typing comes in through sqlChanged, which lets the statement
 * follow the editor or starts a new one after a run. Changes that the view itself makes to the
 * text or the statement are bracketed by m_updatingText, so that they do not come back as edits.
 * Metadata has to be handled before results, whose grid takes its column descriptions from it.
 */
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_elapsed.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlviewhost.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_linenumberedtextedit.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

// removeErrorLines finds the error lines by this object name, so no list of them is kept.
const QString errorLineName = QStringLiteral("errorlineedit");

// Empty, letters, 0 or a negative number run with 100000 rows.
int rowLimitFrom(const QString &text)
{
    // Blanks around the number are dropped, so " 25 " gives 25. A number too large for an int
    // fails to convert and also gives 100000.
    bool ok = false;
    const int limit = text.trimmed().toInt(&ok, 10);
    return ok && limit >= 1 ? limit : 100000;
}

} // namespace

SQLView::SQLView(Database *database, SQLStatement *statement, bool) : m_database(database)
{
    // Comes before setStatement, which writes to the row limit field, the labels and the results
    // tabs without testing them for null.
    setupUi(false);
    loadEditorSettings();
    statusLabel()->setText(statement ? statement->property(QStringLiteral("queryname")) : QString());
    setStatement(statement, true);
    if (Configuration *configuration = appConfiguration())
        connect(configuration, &Configuration::configChanged, this, &SQLView::configChanged);
}

SQLView::~SQLView()
{
    // Disconnected first, so nothing the statement emits from here on reaches a view that is half
    // gone. keepSQL needs the editor alive, because a following statement reads its text from
    // there.
    if (m_statement) {
        disconnect(m_statement, nullptr, this, nullptr);
        // The statement outlives the editor in the history.
        if (m_statement->followsSQLOf(editor()))
            m_statement->keepSQL();
    }
    if (shownResults)
        disconnect(shownResults, nullptr, this, nullptr);
    // The table lets go of the model before the model is deleted.
    if (m_resultsTable)
        m_resultsTable->setModel(nullptr);
    delete resultsModel;
    resultsModel = nullptr;
}

QLayout *SQLView::createControls()
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("Session:")), 0, 0, Qt::AlignRight);
    grid->addWidget(createSessionCombo(), 0, 1, Qt::AlignLeft);
    grid->setColumnMinimumWidth(2, 16);
    grid->addWidget(new QLabel(QStringLiteral("Max rows:")), 0, 3, Qt::AlignRight);
    m_maxRowsEdit = new QLineEdit;
    m_maxRowsEdit->setFixedWidth(64);
    grid->addWidget(m_maxRowsEdit, 0, 4, Qt::AlignLeft);
    grid->setColumnStretch(5, 1);
    return grid;
}

void SQLView::populateContextMenu(QMenu *menu, QMenu *querySubmenu)
{
    if (QAction *execute = mainAction(11)) {
        menu->addAction(execute);
        menu->addSeparator();
    }
    SQLCommonView::populateContextMenu(menu, querySubmenu);
}

SQLStatement *SQLView::statement() const
{
    return m_statement.data();
}

Database *SQLView::database() const
{
    return m_database.data();
}

QString SQLView::queryName() const
{
    if (!m_statement)
        return QStringLiteral("Discarded Query");
    return m_statement->property(QStringLiteral("queryname"));
}

QString SQLView::rowsText() const
{
    return m_rowsLabel->text();
}

QString SQLView::infoText() const
{
    return m_infoLabel->text();
}

// Matches by prefix because updateStatus adds to the titles, as in "Results (5 rows)". Only the
// first three tabs are looked at, enough for Results, Metadata and Info, which are inserted at the
// front. Gives -1 when none matches.
int SQLView::tabStartingWith(const QString &prefix) const
{
    for (int i = 0; i < 3 && i < resultsTabs()->count(); ++i) {
        if (resultsTabs()->tabText(i).startsWith(prefix))
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- binding

void SQLView::setStatement(SQLStatement *statement, bool loadText, bool)
{
    if (m_statement) {
        disconnect(m_statement, nullptr, this, nullptr);
        // Before the editor takes another text.
        if (m_statement->followsSQLOf(editor()))
            m_statement->keepSQL();
    }
    m_statement = statement;
    if (statement) {
        connect(statement, &DataItem::itemChanged, this, &SQLView::statementChanged);
        connect(statement, &QObject::destroyed, this, &SQLView::statementDestroyed);
    }
    // A negative limit means that the statement has none. The field is then left empty, which
    // rowLimitFrom reads as 100000 at the next run.
    m_maxRowsEdit->setText(statement && statement->rowLimit() >= 0 ? QString::number(statement->rowLimit())
                                                                   : QString());
    resultsTabs()->hide();
    for (QWidget *hidden : {static_cast<QWidget *>(m_executeTimeLabel), static_cast<QWidget *>(m_firstResultTimeLabel),
                            static_cast<QWidget *>(m_allResultsTimeLabel), static_cast<QWidget *>(m_rowsLabel),
                            static_cast<QWidget *>(m_firstResultTimeCaption),
                            static_cast<QWidget *>(m_allResultsTimeCaption)})
        hidden->hide();
    // Runs from the last tab down, so that a removal does not shift the tabs still to be visited.
    // removeTab does not delete the page, so the tables can be inserted again later.
    for (int i = resultsTabs()->count() - 1; i >= 0; --i) {
        if (resultsTabs()->tabText(i) != QLatin1String("Info"))
            resultsTabs()->removeTab(i);
    }
    removeErrorLines();
    // Forgotten with the old binding, so that the same message from another statement moves the
    // cursor to its error again.
    shownError.clear();
    m_resultsTable->setModel(nullptr);
    delete resultsModel;
    resultsModel = nullptr;
    // -1 means that no count has been read. updateMetadata works only while this is -1 and
    // resultsModel is null, so both are reset before the call.
    m_rowCount = -1;
    updateMetadata();
    // The one results grid serves every binding; what it showed goes.
    if (shownResults)
        disconnect(shownResults, nullptr, this, nullptr);
    shownResults = nullptr;
    if (m_shownResultsTable) {
        // Delegates of the earlier result would land on other columns.
        QAbstractItemModel *shown = m_shownResultsTable->model();
        for (int i = 0, n = shown ? shown->columnCount() : 0; i < n; ++i) {
            if (QAbstractItemDelegate *old = m_shownResultsTable->itemDelegateForColumn(i)) {
                m_shownResultsTable->setItemDelegateForColumn(i, nullptr);
                if (old->parent() == m_shownResultsTable)
                    old->deleteLater();
            }
        }
        // Empty until the statement has rows of its own.
        auto *empty = new SQLStatementResultsProxyModel(this);
        // The grid moves to the new proxy before the old one is deleted, so it is not left on a
        // deleted model.
        m_shownResultsTable->setModel(empty);
        m_shownResultsTable->setSourceModel(nullptr);
        delete proxy;
        proxy = empty;
    }
    buildResultsTable();
    const bool loaded = statement && loadText;
    if (loaded) {
        // sqlChanged returns at once while this is set; otherwise loading a statement's text would
        // count as an edit of it.
        m_updatingText = true;
        editor()->setPlainText(statement->sql());
        m_updatingText = false;
        editor()->setFocus(Qt::OtherFocusReason);
    }
    showErrors();
    updateStatus();
    setWindowTitle(queryName());
    emit nameChanged(this);
    if (statement)
        setSessionName(statement->connectionText());
    updateActions();
    // Also clears the marker that showErrors may just have set, so a loaded text has it worked out
    // again here. With loadText false the marker stays off until showErrors runs the next time.
    editor()->lineMarkers().clear();
    if (loaded && !statement->sql().isEmpty())
        markErrorLine(statement->sql());
    editor()->viewport()->update();
}

void SQLView::updateResultsTable(SQLStatement *statement)
{
    setStatement(statement, true);
}

void SQLView::statementDestroyed(QObject *object)
{
    // Qt clears guarded pointers before it emits destroyed, so for the bound statement m_statement
    // is normally null by now and the addresses no longer match. A null pointer with a non-null
    // object is therefore taken as ours, while a signal from another object is ignored as long as
    // a statement is bound.
    if (object != m_statement.data() && !(m_statement.isNull() && object))
        return;
    m_statement = nullptr;
    // Without loading, so the text stays in the editor although its statement is gone.
    setStatement(nullptr, false);
}

void SQLView::sqlResultsDestroyed(QObject *object)
{
    // The same test as in statementDestroyed, for the same reason.
    if (object != shownResults.data() && !(shownResults.isNull() && object))
        return;
    const int tab = tabStartingWith(QStringLiteral("Results"));
    if (tab >= 0)
        resultsTabs()->setTabText(tab, QStringLiteral("Results (discarded)"));
    shownResults = nullptr;
    // The tab stays, with its title saying what happened, but the grid goes over to an empty proxy
    // because the rows behind the old one no longer exist.
    if (m_shownResultsTable) {
        auto *empty = new SQLStatementResultsProxyModel(this);
        m_shownResultsTable->setModel(empty);
        delete proxy;
        proxy = empty;
    }
}

// ---------------------------------------------------------------- running

SQLStatement *SQLView::newStatement(SQLStatement *from)
{
    // A statement runs on the connection that is current when it runs: a
    // view opened before a disconnect and connect goes on with the new one.
    if (!m_database) {
        if (SqlViewHost *host = sqlViewHost())
            m_database = host->currentDatabase();
    }
    Database *connection = m_database.data();
    // Without a connection there is no statement; execute and sqlChanged both test for null and
    // then leave the present binding alone.
    if (!connection)
        return nullptr;
    SQLStatement *next = from ? connection->newStatementFrom(from) : connection->newStatement();
    if (next)
        connect(next, &SQLStatement::resultsAltered, this, &SQLView::updateResultsTable);
    return next;
}

bool SQLView::canExecuteHere()
{
    if (!refreshSessionCombo())
        return false;
    // The tab's statements run on its own connection; while another
    // connection's tree is in front, Execute would run them there.
    SqlViewHost *host = sqlViewHost();
    // Without a connection or a host there is nothing to compare, so running is allowed;
    // newStatement then tries to take the host's current connection.
    return !m_database || !host || host->currentDatabase() == m_database.data();
}

void SQLView::execute()
{
    // Execute is greyed here; a key press that still comes changes nothing,
    // and the tab says why.
    if (!canExecuteHere()) {
        m_notRunText = QStringLiteral("Not run: this tab runs on ") + databaseDisplayName(m_database.data()) +
                       QStringLiteral(", whose tree is not in front.");
        m_rowsLabel->setText(m_notRunText);
        m_rowsLabel->show();
        return;
    }
    m_notRunText.clear();
    // Read before setStatement, which overwrites the field.
    const int limit = rowLimitFrom(m_maxRowsEdit->text());
    m_rowCount = -1;
    selectCurrentSession();
    SQLStatement *statement = m_statement.data();
    // A statement that has not run yet is run itself. One that has is left as it was, and a new
    // statement made from it runs instead; with none bound, the new one takes the editor's text.
    if (statement && statement->state() == SQLStatement::New) {
        statement->setRowLimit(limit);
    } else {
        SQLStatement *next = newStatement(statement);
        if (!next)
            return;
        if (!statement)
            next->setSQL(editor()->toPlainText());
        // Set before setStatement, which fills the field from the statement's limit. After "abc"
        // was typed, the limit set is 100000.
        next->setRowLimit(limit);
        // The text is not loaded again, so the editor keeps its cursor and undo history.
        setStatement(next, false);
        statement = next;
    }
    statement->execute();
    if (selectAfterRun())
        editor()->selectAll();
    updateActions();
    m_runningQueryText = editor()->toPlainText().replace(QLatin1Char('\n'), QLatin1Char(' '));
    startQueryStatusPoll();
}

void SQLView::abort()
{
    if (m_statement && m_statement->isRunning())
        m_statement->abort();
}

Database *SQLView::queryStatusDatabase()
{
    // The status is asked of the connection the statement runs on, which may differ from the
    // tab's; only without one does the base class choose.
    if (m_statement && m_statement->connection())
        return m_statement->connection();
    return SQLCommonView::queryStatusDatabase();
}

int SQLView::runningSession() const
{
    return m_statement ? m_statement->session() : -1;
}

void SQLView::sqlChanged()
{
    if (m_updatingText)
        return;
    SQLStatement *statement = m_statement.data();
    // The signal also comes for formats alone (the highlighter's passes),
    // which must not take the error line's marker away.
    const quint64 revision = editor()->textRevision();
    // Both must match: the same revision under another statement still has to be compared with
    // that statement's text.
    if (statement && statement == m_seenStatement && revision == m_seenRevision)
        return;
    SQLEdit *edit = editor();
    bool edited = true;
    if (statement && statement->followsSQLOf(edit)) {
        // The statement reads the editor's text: a new revision is an edit,
        // and only the statement's item needs to hear of it.
        m_updatingText = true;
        statement->update();
        m_updatingText = false;
    } else {
        const QString &text = edit->plainText();
        edited = !statement || statement->sql() != text;
        // Say statement A has completed and a letter is typed. A is no longer New and its text
        // differs, so B is made from A, follows the editor and is bound. At the next letter B
        // already follows, and the branch above only updates it. If the text equals A's, target is
        // null and A stays bound.
        SQLStatement *target = statement;
        // The first keystroke after a run starts a new history entry; the
        // later ones change it.
        if (statement && statement->state() != SQLStatement::New)
            target = edited ? newStatement(statement) : nullptr;
        if (target) {
            m_updatingText = true;
            // The statement is given a function that reads the editor, not a fixed text. That is
            // why setStatement and the destructor call keepSQL before the editor's text changes or
            // goes away.
            target->followSQL(edit, [edit] { return edit->plainText(); });
            m_updatingText = false;
            if (target != statement)
                setStatement(target, false);
        }
    }
    // Taken from m_statement, since setStatement may have bound a new statement above.
    m_seenStatement = m_statement;
    m_seenRevision = revision;
    if (edited && !editor()->lineMarkers().isEmpty()) {
        editor()->lineMarkers().clear();
        editor()->viewport()->update();
    }
}

void SQLView::statementChanged(DataItem *item)
{
    if (item != m_statement.data() || m_updatingText)
        return;
    // Replaced only when it differs, because setPlainText resets the cursor and the undo history.
    if (m_statement->sql() != editor()->toPlainText()) {
        m_updatingText = true;
        editor()->setPlainText(m_statement->sql());
        m_updatingText = false;
    }
    // In the order that setStatement uses: the results grid reads the metadata model, and its tab
    // is inserted in front of the metadata tab.
    updateMetadata();
    buildResultsTable();
    showErrors();
    updateStatus();
    updateActions();
    if (windowTitle() != queryName()) {
        setWindowTitle(queryName());
        emit nameChanged(this);
    }
}

// ---------------------------------------------------------------- tabs

void SQLView::updateMetadata()
{
    SQLStatement *statement = m_statement.data();
    DataItem *description = statement ? statement->metadata() : nullptr;
    // Builds once for each binding. Until the statement has metadata this returns without a
    // change, and a later statementChanged tries again.
    if (!description || resultsModel || m_rowCount != -1)
        return;
    // No columns means that the statement returned no rows to show. Its "Row Count" child, where
    // it has a value, gives the rows affected, and otherwise the count is 0. Where there are
    // columns, m_rowCount stays -1 and updateStatus says nothing of affected rows.
    if (description->columnCount() < 1) {
        m_rowCount = 0;
        for (DataItem *child : description->childList()) {
            const QVariant value = child->headerData(0);
            if (child->text() == QLatin1String("Row Count") && value.isValid())
                m_rowCount = value.toLongLong();
        }
        return;
    }
    resultsModel = new TableModel(description);
    m_resultsTable->setModel(resultsModel);
    // Both go in at position 0, so the second lands in front: Metadata, then Info.
    // buildResultsTable later puts Results before them.
    resultsTabs()->insertTab(0, timingPanel(), QStringLiteral("Info"));
    resultsTabs()->insertTab(0, m_resultsTable, QStringLiteral("Metadata"));
    resultsTabs()->show();
    resultsTabs()->setCurrentIndex(0);
}

void SQLView::buildResultsTable()
{
    SQLStatement *statement = m_statement.data();
    SQLStatementResults *results = statement ? statement->results() : nullptr;
    if (!results || shownResults)
        return;
    // Set before applyResultsFont, which returns while this is null. It also keeps later calls
    // from building the same results twice.
    shownResults = results;
    connect(results, &QObject::destroyed, this, &SQLView::sqlResultsDestroyed);
    applyResultsFont();
    // One grid is made and then used for each result, so the splitter is divided one to two only
    // the first time and sizes set by hand later are kept.
    if (!m_shownResultsTable) {
        m_shownResultsTable = createResultsTable();
        resultsTabs()->setMinimumHeight(80);
        splitter()->setSizes({1, 2});
    }
    CopyEnabledTableView *grid = m_shownResultsTable;
    grid->setStatementText(statement->sql());
    auto *sorted = new SQLStatementResultsProxyModel(this);
    sorted->setSourceModel(results);
    // Row i of the metadata describes column i of the results, so three metadata rows describe
    // result columns 0 to 2. Without metadata no column is described.
    const int described = resultsModel ? resultsModel->rowCount() : 0;
    for (int i = 0; i < described; ++i)
        sorted->describeColumn(i, resultsModel->data(resultsModel->index(i, 1)).toString());
    grid->setSourceModel(resultsModel);
    // Has to come before setSortingEnabled, which sorts at once by the column the indicator shows.
    // With -1 there is none, and the rows keep the order they came in.
    grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    grid->setModel(sorted);
    grid->setSortingEnabled(true);
    delete proxy;
    proxy = sorted;
    resultsTabs()->insertTab(0, grid, QStringLiteral("Results"));
    resultsTabs()->show();
    resultsTabs()->setCurrentIndex(0);
    gridFitted = false;
    if (!autoResize())
        return;
    connect(sorted, &SQLStatementResultsProxyModel::sorted, this, &SQLCommonView::afterSorted);
    if (setMultilineDelegates(grid)) {
        grid->fitRowsAsShown();
        grid->show();
    }
    const int state = statement->state();
    // Results that are already finished are fitted now; for the others updateStatus does it when
    // the statement ends.
    if (state == SQLStatement::Complete || state == SQLStatement::Errored)
        fitResultsGrid();
}

void SQLView::fitResultsGrid()
{
    CopyEnabledTableView *grid = m_shownResultsTable;
    if (!grid || !shownResults || gridFitted || !autoResize())
        return;
    // Set before the work and cleared by buildResultsTable, so each result is fitted once and
    // later refreshes leave the column widths alone.
    gridFitted = true;
    // The widths of the grid's first results stay for the later ones.
    const QList<int> widths = grid->savedColumnWidths();
    if (!widths.isEmpty()) {
        for (int c = 0; c < widths.size(); ++c)
            grid->setColumnWidth(c, widths.at(c));
        return;
    }
    grid->resizeColumnsToContents();
    grid->fitRowsAsShown();
    // Saved after the fitting, so the next result in this grid takes the widths from the loop
    // above instead of measuring its columns.
    grid->saveColumnWidths();
}

void SQLView::removeErrorLines()
{
    // The list found is a separate copy, so deleting the lines does not disturb the loop.
    const QList<QLineEdit *> lines = findChildren<QLineEdit *>(errorLineName);
    for (QLineEdit *line : lines) {
        m_mainLayout->removeWidget(line);
        delete line;
    }
}

void SQLView::markErrorLine(const QString &sql)
{
    editor()->lineMarkers().clear();
    int lines = 0;
    if (findErrorOffset(this, sql, &lines) >= 0)
        editor()->lineMarkers().insert(lines + 1, &m_errorLineColour);
    editor()->viewport()->update();
}

void SQLView::showErrors()
{
    SQLStatement *statement = m_statement.data();
    if (!statement)
        return;
    const QList<SQLExecutorError> errors = statement->errors();
    removeErrorLines();
    // Every record on a line of its own: the driver's reason for a lost
    // link comes before the failure that it caused.
    QLineEdit *line = nullptr;
    for (const SQLExecutorError &error : errors) {
        line = new QLineEdit;
        line->setReadOnly(true);
        line->setObjectName(errorLineName);
        m_mainLayout->addWidget(line, 0);
        line->setProperty("lineStart", 0);
        line->setText(error.text());
        line->setCursorPosition(0);
        // Connected after the text and cursor are set, so that filling the line does not jump to
        // the error; moving the cursor in it later does.
        connect(line, &QLineEdit::cursorPositionChanged, this, &SQLCommonView::showErrorPosition);
    }
    if (line)
        markErrorLine(statement->sql());
    // The editor's cursor goes to the failing word once, when the error
    // comes, not at every later refresh of the statement.
    if (line && line->text() != shownError) {
        shownError = line->text();
        showErrorPosition();
    }
}

void SQLView::updateStatus()
{
    SQLStatement *statement = m_statement.data();
    if (!statement)
        return;
    QString summary = statement->property(QStringLiteral("queryname"));
    const QString stateText = statement->property(QStringLiteral("querystatustext"));
    if (!stateText.isEmpty())
        summary += QStringLiteral(" (") + stateText + QLatin1Char(')');
    const int state = statement->state();
    bool timeShown = false;
    // A time of 0 is not shown, and its label stays hidden as setStatement left it.
    if (statement->executeMsecs() > 0) {
        m_executeTimeLabel->setText(elapsedTimeText(statement->executeMsecs()));
        m_executeTimeLabel->show();
        timeShown = true;
    }
    if (statement->firstRowMsecs() > 0) {
        m_firstResultTimeLabel->setText(elapsedTimeText(statement->firstRowMsecs()));
        m_firstResultTimeLabel->show();
        m_firstResultTimeCaption->show();
        timeShown = true;
    }
    const bool finished = state == SQLStatement::Errored || state == SQLStatement::Complete;
    if (finished)
        fitResultsGrid();
    if (state == SQLStatement::Complete) {
        const QString elapsed = statement->elapsedText();
        QString info;
        const int buffered = statement->completedRowCount();
        // A negative count means that there is no number of rows to give. For a statement named Q
        // with status text "done" and 5 rows, summary becomes "Q (done) 5 rows buffered in ", then
        // the elapsed time and a full stop.
        if (buffered >= 0) {
            info += buffered == 1 ? QStringLiteral(" 1 row buffered")
                                  : QLatin1Char(' ') + QString::number(buffered) + QStringLiteral(" rows buffered");
            m_allResultsTimeLabel->setText(elapsed);
            m_allResultsTimeLabel->show();
            m_allResultsTimeCaption->show();
        }
        if (statement->rowLimitReached())
            info += QStringLiteral(". Row limit was hit");
        if (m_rowCount >= 0) {
            info += m_rowCount == 1 ? QStringLiteral(" 1 row affected.")
                                    : QLatin1Char(' ') + QString::number(m_rowCount) + QStringLiteral(" rows affected.");
        }
        m_rowsLabel->setText(info);
        m_rowsLabel->show();
        summary += info + QStringLiteral(" in ") + elapsed;
    } else if (state == SQLStatement::Errored) {
        summary += QStringLiteral(" in ") + statement->elapsedText();
    }
    summary += QLatin1Char('.');
    // Said until the tab runs something again.
    if (!m_notRunText.isEmpty()) {
        m_rowsLabel->setText(m_notRunText);
        m_rowsLabel->show();
    }
    statusLabel()->setText(summary);
    statusLabel()->show();
    if (timeShown || finished)
        resultsTabs()->show();

    const int resultsTab = tabStartingWith(QStringLiteral("Results"));
    if (resultsTab >= 0) {
        QString text = QStringLiteral("Results");
        SQLStatementResults *results = statement->results();
        if (results && results->isDiscarded()) {
            // Discarded rows come before the state, since a completed statement may have lost its
            // rows. A state that no branch covers, such as New or Cancelled, leaves the plain
            // title.
            text += QStringLiteral(" (discarded)");
        } else if (state == SQLStatement::Executing || state == SQLStatement::Complete) {
            const int live = statement->bufferedRowCount();
            // With no live rows the completed count is shown instead. The limit is tested before
            // the live count, so a limit of 500 that was reached reads "Results (500, limit hit)"
            // and not "(500 rows)".
            if (live < 1 && state == SQLStatement::Complete)
                text += QStringLiteral(" (") + QString::number(statement->completedRowCount()) +
                        QStringLiteral(", complete)");
            else if (live < 1)
                text += QStringLiteral(" (executing)");
            else if (statement->rowLimitReached())
                text += QStringLiteral(" (") + QString::number(statement->rowLimit()) + QStringLiteral(", limit hit)");
            else if (live == 1)
                text += QStringLiteral(" (1 row)");
            else
                text += QStringLiteral(" (") + QString::number(live) + QStringLiteral(" rows)");
        } else if (state == SQLStatement::Errored && results && results->storedRowCount() > 0) {
            // The statement failed while it fetched (a lost link): the rows
            // it had are kept, but they are not the whole result.
            const int kept = results->storedRowCount();
            // 40 rows kept give "Results (40 rows, incomplete)", and a single one gives "(1 row,
            // incomplete)".
            text += (kept == 1 ? QStringLiteral(" (1 row") : QStringLiteral(" (") + QString::number(kept) +
                                                                 QStringLiteral(" rows")) +
                    QStringLiteral(", incomplete)");
        }
        resultsTabs()->setTabText(resultsTab, text);
    }
    // The server's status of the session says what the query was doing
    // while it ran; once it completed, failed, was aborted or cancelled it
    // runs no more, and a poll answer that comes after is of no use.
    const bool ended = finished || state == SQLStatement::Cancelled;
    if (ended) {
        // The note and the report are cleared before the Info tab and its label are filled below,
        // so both lose the server's text in this same call.
        m_queryStatusStopRequested = true;
        statement->serverStatusNote.clear();
        statement->serverStatusReport.clear();
    }
    const int infoTab = tabStartingWith(QStringLiteral("Info"));
    if (infoTab >= 0) {
        QString text = QStringLiteral("Info");
        if (!statement->serverStatusNote.isEmpty())
            text += QLatin1Char(' ') + statement->serverStatusNote;
        resultsTabs()->setTabText(infoTab, text);
    }
    m_infoLabel->setText(statement->serverStatusReport);
}

void SQLView::setQueryStatusText(const QString &text)
{
    if (!m_statement)
        return;
    // Kept on the statement and not in the view. For a statement that has ended, updateStatus
    // clears it again, so a late answer is not shown.
    m_statement->serverStatusNote = text;
    updateStatus();
}

void SQLView::setQueryStatusDetails(const QString &text)
{
    if (!m_statement)
        return;
    m_statement->serverStatusReport = text;
    updateStatus();
}

// ---------------------------------------------------------------- fonts and settings

void SQLView::applyResultsFont()
{
    if (!shownResults)
        return;
    if (m_resultsFontFamily.isEmpty()) {
        shownResults->setUseDefaultFont(true);
        return;
    }
    // A size that is not a number, or is 0, becomes 8; "12" stays 12.
    bool ok = false;
    const int size = m_resultsFontSize.toInt(&ok, 10);
    shownResults->setFont(m_resultsFontFamily, ok && size != 0 ? size : 8);
}

void SQLView::configChanged()
{
    // The earlier value is put back, not false, so that a call made while the flag is already set
    // does not end that guard early.
    const bool was = m_updatingText;
    m_updatingText = true;
    SQLCommonView::configChanged();
    reloadResultsFont();
    m_updatingText = was;
}

// ---------------------------------------------------------------- actions

void SQLView::performAction(int id)
{
    const bool editorFocused = QApplication::focusWidget() == editor();
    switch (id) {
    case 11:
        execute();
        break;
    case 18:
        abort();
        break;
    // These work on the editor and do nothing while another widget has the focus.
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
        if (editorFocused)
            SQLCommonView::performAction(id);
        break;
    // 34 goes to the oldest statement and 37 to the newest, while 35 and 36 move one step to the
    // older and the newer side.
    case 34:
        jumpToQuery(true);
        break;
    case 35:
        stepQuery(false);
        break;
    case 36:
        stepQuery(true);
        break;
    case 37:
        jumpToQuery(false);
        break;
    default:
        SQLCommonView::performAction(id);
        break;
    }
}

void SQLView::updateActions()
{
    enableQueryActions();
    auto enable = [this](int id, bool on) {
        if (QAction *action = mainAction(id))
            action->setEnabled(on);
    };
    enable(11, canExecuteHere());
    enable(18, m_statement && m_statement->isRunning());
    DataItem *node = m_statement && m_statement->parentCount() > 0 ? m_statement->parent(0) : nullptr;
    const bool navigable = node && node->childCount() >= 2;
    // Child 0 is the newest statement and the last child the oldest. With three children and index
    // 0, the two older actions are on and the two newer ones off; with a single child all four are
    // off.
    const int index = navigable ? node->indexOfChild(m_statement.data()) : -1;
    const bool older = navigable && index != node->childCount() - 1;
    const bool newer = navigable && index != 0;
    enable(34, older);
    enable(35, older);
    enable(36, newer);
    enable(37, newer);
    // Comes last, so it overrules whatever enableQueryActions did with these actions.
    for (int id : {15, 16, 17, 12, 13, 52, 53, 54})
        enable(id, false);
}

void SQLView::moveToQuery(SQLStatement *target)
{
    m_updatingText = true;
    // The target is bound before it is opened and selected. It must not be null; both callers
    // check the child and its class first.
    setStatement(target, true);
    m_updatingText = false;
    target->open(true, true);
    target->requestSelectViews();
}

void SQLView::stepQuery(bool next)
{
    DataItem *node = m_statement && m_statement->parentCount() > 0 ? m_statement->parent(0) : nullptr;
    if (!node)
        return;
    const int index = node->indexOfChild(m_statement.data());
    // The next statement is the newer one, so it has the smaller index: from index 2, next gives 1
    // and otherwise 3. At either end the target falls outside the children and nothing happens.
    const int target = next ? index - 1 : index + 1;
    if (index < 0 || target < 0 || target >= node->childCount())
        return;
    DataItem *child = node->child(target);
    if (!child || !child->inherits("SQLStatement"))
        return;
    moveToQuery(static_cast<SQLStatement *>(child));
    editor()->setFocus(Qt::OtherFocusReason);
}

void SQLView::jumpToQuery(bool first)
{
    DataItem *node = m_statement && m_statement->parentCount() > 0 ? m_statement->parent(0) : nullptr;
    if (!node || node->childCount() == 0)
        return;
    // Here first means the oldest, the last child. If the view already shows it, the text is not
    // loaded again and the editor's cursor stays.
    DataItem *child = node->child(first ? node->childCount() - 1 : 0);
    if (!child || !child->inherits("SQLStatement") || child == m_statement.data())
        return;
    moveToQuery(static_cast<SQLStatement *>(child));
}
