/*
 * Holds two inspectors: one shows a single session as a form, the other lists all sessions in a
 * table with the full command of the selected one below. Both read their values from metadata
 * items, refill when those signal a change, and pass abort requests to the Metadata root. The list
 * matches table rows to sessions by the id in column 0, and the same id is the key to the stored
 * commands and to the session that an abort is meant for. Column 0 must therefore go on holding
 * the plain id.
 */
#include "qtapps/qvconsole/inspect/qvc_sessionobjectview.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"

namespace sessionview_detail {

// Places one value in the details grid: the label goes in the given column and its edit in the
// next one. The label is also the key under which the edit is kept in fields, so labels must be
// unique.
struct FieldSpec
{
    const char *label;
    int row;
    int column;
    int width;
    // Null: the item's id.
    const char *property;
};

// Labels stand in columns 0 and 3 and edits in 1 and 4, which leaves column 2 free for the gap
// widget that the constructor puts there.
const FieldSpec fieldSpecs[] = {
    {"Session Id:", 0, 0, 72, nullptr},         {"User:", 1, 0, 96, "username"},
    {"ConnectTime:", 2, 0, 124, "connecttime"}, {"Status:", 3, 0, 72, "status"},
    {"Client:", 0, 3, 100, "clientname"},       {"IP Address:", 1, 3, 100, "netaddress"},
    {"Port:", 2, 3, 72, "clientport"},
};

// What a line edit needs beside its text: frame, margins and the cursor.
constexpr int shownTextMargin = 12;

} // namespace sessionview_detail

using namespace sessionview_detail;

// ---------------------------------------------------------------- one session

SessionObjectView::SessionObjectView(DataItem *item) : session(item)
{
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    auto *group = new QGroupBox(QStringLiteral("Details"));
    auto *groupRow = new QHBoxLayout(group);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(3);
    grid->setHorizontalSpacing(3);
    auto *gap = new QWidget;
    gap->setMinimumWidth(24);
    grid->addWidget(gap, 0, 2);
    for (const FieldSpec &spec : fieldSpecs) {
        const QString label = QString::fromLatin1(spec.label);
        grid->addWidget(new QLabel(label), spec.row, spec.column, Qt::AlignRight);
        auto *edit = new QLineEdit;
        edit->setReadOnly(true);
        edit->setMaximumWidth(spec.width);
        grid->addWidget(edit, spec.row, spec.column + 1, Qt::AlignLeft);
        fields.insert(label, edit);
    }
    groupRow->addLayout(grid);
    groupRow->addStretch();
    box->addWidget(group);
    box->addWidget(new QLabel(QStringLiteral("Last Command:")));
    lastCommand = new QTextEdit;
    lastCommand->setReadOnly(true);
    box->addWidget(lastCommand, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *queryButton = new QPushButton(QStringLiteral("Abort Query"));
    auto *sessionButton = new QPushButton(QStringLiteral("Abort Session"));
    buttons->addWidget(queryButton);
    buttons->addWidget(sessionButton);
    box->addLayout(buttons);
    addTab(page, QStringLiteral("Session"));

    // Fills the form from what the item already holds; later changes come through the signal
    // connected next.
    updateSession(false);
    if (item)
        connect(item, &DataItem::itemChanged, this, &SessionObjectView::sessionChanged);
    connect(queryButton, &QPushButton::clicked, this, &SessionObjectView::abortQuery);
    connect(sessionButton, &QPushButton::clicked, this, &SessionObjectView::abortSession);
}

void SessionObjectView::refresh()
{
    updateSession(true);
}

DataItem *SessionObjectView::displayedItem()
{
    return session.data();
}

// The flag is ignored: a refresh and a change signal both rewrite every field. When the session is
// gone the last values stay.
void SessionObjectView::updateSession(bool)
{
    if (!session)
        return;
    for (const FieldSpec &spec : fieldSpecs) {
        QLineEdit *edit = fields.value(QString::fromLatin1(spec.label));
        const QString text = spec.property ? session->property(QString::fromLatin1(spec.property)) : session->idText();
        edit->setText(text);
        // The widths suit a small font; with a larger one a value such as
        // the connect time would lose its first digit to the scrolled end.
        const int whole = edit->fontMetrics().horizontalAdvance(text) + shownTextMargin;
        // The edit may grow from the text's width up to the width in the table, or is fixed at the
        // text's width if that is larger. With a table width of 124, a text of 130 pixels gives
        // 142 for both limits, while one of 40 gives 52 to 124.
        edit->setMinimumWidth(whole);
        edit->setMaximumWidth(std::max(whole, spec.width));
        // Setting the text leaves the cursor at its end; moving it to the front keeps the
        // beginning in view if the text does not fit.
        edit->setCursorPosition(0);
    }
    lastCommand->setPlainText(session->property(QStringLiteral("lastcommand")));
}

void SessionObjectView::sessionChanged()
{
    updateSession(false);
}

// Does nothing when the session item has been destroyed or no root is found for it.
void SessionObjectView::abortQuery()
{
    if (Metadata *root = session ? rootOf(session) : nullptr)
        root->abortQuery(session);
}

void SessionObjectView::abortSession()
{
    if (Metadata *root = session ? rootOf(session) : nullptr)
        root->abortSession(session);
}

// ---------------------------------------------------------------- the list

SessionsObjectView::SessionsObjectView(DataItemWithMetadata *item)
    : sessions(item), extraInfo(item && item->property(QStringLiteral("extrainfo")) == QLatin1String("true"))
{
    // The order must match the cells built in updateSessions, which also treats columns 0 and 6 as
    // numbers. The two extra columns go in at 7 and 8, so Last Command is column 7 without them
    // and 9 with them. The column count is set once here, and extraInfo has to keep its value for
    // the life of the table.
    QStringList headers = {QStringLiteral("Session"), QStringLiteral("User"),   QStringLiteral("Connect Time"),
                           QStringLiteral("Status"),  QStringLiteral("Client"), QStringLiteral("Net Address"),
                           QStringLiteral("Port")};
    if (extraInfo)
        headers << QStringLiteral("Duration") << QStringLiteral("Work RAM");
    headers << QStringLiteral("Last Command");
    table = new CopyEnabledTableWidget(0, int(headers.size()));
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);

    details = new QTextEdit;
    details->setReadOnly(true);
    connect(table, &QTableWidget::itemSelectionChanged, this, &SessionsObjectView::sessionChanged);

    abortQueryButton = new QPushButton(QStringLiteral("Abort Query"));
    abortSessionButton = new QPushButton(QStringLiteral("Abort Session"));
    abortQueryButton->setEnabled(false);
    abortSessionButton->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(abortQueryButton);
    buttons->addWidget(abortSessionButton);

    auto *splitter = new QSplitter(Qt::Vertical);
    auto *top = new QWidget;
    auto *topBox = new QVBoxLayout(top);
    topBox->setContentsMargins(0, 0, 0, 0);
    topBox->addWidget(new QLabel(QStringLiteral("Sessions:")));
    topBox->addWidget(table, 1);
    auto *bottom = new QWidget;
    auto *bottomBox = new QVBoxLayout(bottom);
    bottomBox->setContentsMargins(0, 0, 0, 0);
    bottomBox->addWidget(new QLabel(QStringLiteral("Command Details:")));
    bottomBox->addWidget(details);
    splitter->addWidget(top);
    splitter->addWidget(bottom);
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    box->addWidget(splitter);
    box->addSpacing(8);
    box->addLayout(buttons);
    addTab(page, QStringLiteral("Sessions"));

    // Connected before the item is asked to update at the end of the constructor, so that the new
    // list is not missed. Until then the table shows the sessions already known.
    if (Metadata *root = item ? item->metadata() : nullptr)
        connect(root, &Metadata::objectUpdated, this, &SessionsObjectView::objectUpdated);
    updateSessions(false);
    connect(abortQueryButton, &QPushButton::clicked, this, &SessionsObjectView::abortQuery);
    connect(abortSessionButton, &QPushButton::clicked, this, &SessionsObjectView::abortSession);
    if (item)
        item->update();
}

void SessionsObjectView::refresh()
{
    updateSessions(true);
}

DataItem *SessionsObjectView::displayedItem()
{
    return sessions.data();
}

// Strips the cursor wrapping from a command unless extra information is on. "DECLARE C1 CURSOR FOR
// SELECT 1 FOR READ ONLY;" has the marker at 10, so the text from 22 on is kept, the last
// character is dropped, and the read-only ending is cut, leaving "SELECT 1". The last character
// has to go before the ending is tested, or endsWith would not match. The search is
// case-sensitive.
QString SessionsObjectView::shownCommand(const QString &command, bool extraInfo)
{
    if (extraInfo)
        return command;
    QString text = command;
    static const QString cursorFor = QStringLiteral(" CURSOR FOR ");
    const qsizetype at = text.indexOf(cursorFor);
    if (at > 0) {
        text = text.mid(at + cursorFor.size());
        text.chop(1);
    }
    static const QString readOnly = QStringLiteral(" FOR READ ONLY");
    if (text.endsWith(readOnly))
        text.chop(readOnly.size());
    return text;
}

// Null shows as 0, and so does a tiny value in exponent form: "1.5e-05" contains "e-0" and becomes
// "0".
QString SessionsObjectView::shownWorkRam(const QString &value)
{
    if (value == QLatin1String("(null)") || value.indexOf(QLatin1String("e-0")) > 0)
        return QStringLiteral("0");
    return value;
}

QString SessionsObjectView::shownDuration(const QString &value)
{
    return value == QLatin1String("(null)") ? QString() : value;
}

// Updates the table in place by session id instead of rebuilding it. With rows 3, 7 and 9 and
// sessions 7 and 12, row 7 is refilled, 12 is appended, and 3 and 9 are left in stale and removed
// at the end.
void SessionsObjectView::updateSessions(bool)
{
    if (!sessions || !table)
        return;
    // With sorting on, setting a cell in the sort column moves the row at once, and the remaining
    // cells would land in a different row.
    table->setSortingEnabled(false);
    commands.clear();
    // Starts with the ids of all present rows; each session found below takes its own id out. A
    // row without an id cell counts as 0.
    QList<int> stale;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem *cell = table->item(row, 0);
        stale << (cell ? cell->text().toInt() : 0);
    }
    for (DataItem *child : sessions->childList()) {
        // Children of other types are passed over.
        auto *session = qobject_cast<Session *>(child);
        if (!session)
            continue;
        const int id = session->idText().toInt();
        int row = 0;
        for (; row < table->rowCount(); ++row) {
            QTableWidgetItem *cell = table->item(row, 0);
            if (cell && cell->text().toInt() == id)
                break;
        }
        if (row == table->rowCount())
            table->insertRow(row);
        QStringList cells = {session->idText(),
                             session->property(QStringLiteral("username")),
                             session->property(QStringLiteral("connecttime")),
                             session->property(QStringLiteral("status")),
                             session->property(QStringLiteral("clientname")),
                             session->property(QStringLiteral("netaddress")),
                             session->property(QStringLiteral("clientport"))};
        if (extraInfo) {
            cells << shownDuration(session->property(QStringLiteral("duration")))
                  << shownWorkRam(session->property(QStringLiteral("workram")));
        }
        const QString command = shownCommand(session->property(QStringLiteral("lastcommand")), extraInfo);
        // The table shows at most 100 characters; the details pane reads the whole text from
        // commands.
        cells << command.left(100);
        for (int column = 0; column < cells.size(); ++column) {
            // Session numbers and ports sort as numbers (2 before 10), so
            // that a refresh does not move rows under the pointer.
            auto *cell = new QTableWidgetItem;
            bool number = false;
            const qlonglong value = cells.at(column).toLongLong(&number);
            if (number && (column == 0 || column == 6))
                cell->setData(Qt::DisplayRole, value);
            else
                cell->setText(cells.at(column));
            // The table takes ownership of the new cell and deletes the one it replaces.
            table->setItem(row, column, cell);
        }
        commands.insert(id, command);
        stale.removeAll(id);
    }
    // Goes from the bottom up, because removing a row shifts the ones below it and a downward loop
    // would skip the next.
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        QTableWidgetItem *cell = table->item(row, 0);
        if (stale.contains(cell ? cell->text().toInt() : 0))
            table->removeRow(row);
    }
    // Switching sorting back on also sorts the rows once by the current sort column.
    table->setSortingEnabled(true);
    table->resizeColumnsToContents();
    // Called directly because a selected session may have a new command while the selection itself
    // is unchanged, in which case the table sends no signal.
    sessionChanged();
}

// The test goes by the class name in the meta-object, so updates of other kinds of objects do not
// touch the table.
void SessionsObjectView::objectUpdated(DataItem *object)
{
    if (object && object->inherits("Sessions"))
        updateSessions(false);
}

// The selection is reported cell by cell, so a fully selected row turns up once per column; the
// contains test reduces that to one id per session.
QList<int> SessionsObjectView::selectedSessions() const
{
    QList<int> ids;
    for (QTableWidgetItem *cell : table->selectedItems()) {
        QTableWidgetItem *first = table->item(cell->row(), 0);
        const int id = first ? first->text().toInt() : 0;
        if (first && !ids.contains(id))
            ids << id;
    }
    return ids;
}

// Runs on each change of selection and after each refill. The command is shown only for exactly
// one selected row; with none or several the pane is emptied. The buttons are enabled from one row
// on and take the plural from two.
void SessionsObjectView::sessionChanged()
{
    QSet<int> rows;
    for (QTableWidgetItem *cell : table->selectedItems())
        rows.insert(cell->row());
    const bool many = rows.size() > 1;
    QString text;
    if (rows.size() == 1) {
        QTableWidgetItem *first = table->item(*rows.cbegin(), 0);
        text = first ? commands.value(first->text().toInt()) : QString();
    }
    details->setPlainText(text);
    abortQueryButton->setText(many ? QStringLiteral("Abort Queries") : QStringLiteral("Abort Query"));
    abortSessionButton->setText(many ? QStringLiteral("Abort Sessions") : QStringLiteral("Abort Session"));
    abortQueryButton->setEnabled(!rows.isEmpty());
    abortSessionButton->setEnabled(!rows.isEmpty());
}

void SessionsObjectView::abortQuery()
{
    abortSelected(false);
}

void SessionsObjectView::abortSession()
{
    abortSelected(true);
}

// Ids are looked up again in the collection at this moment, since a row can outlast its session;
// those no longer found are skipped. The ids are gathered before the first abort, so a table
// refill during the loop does not change which sessions are meant.
void SessionsObjectView::abortSelected(bool wholeSession)
{
    auto *collection = qobject_cast<Sessions *>(sessions.data());
    Metadata *root = collection ? collection->metadata() : nullptr;
    if (!root)
        return;
    for (int id : selectedSessions()) {
        Session *session = collection->sessionById(id);
        if (session && wholeSession)
            root->abortSession(session);
        else if (session)
            root->abortQuery(session);
    }
}
