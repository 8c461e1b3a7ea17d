/*
 * Shows one external script in a row of tabs and loads each when it is opened. The view builds its
 * SQL from the script's id, wraps it in queried items and gives one to each of the Script and
 * column tabs. A change of tab runs through updateTab to the tab's updateContents, which on the
 * Script tab asks its item for rows; itemChanged then puts them together in the editor. Edits go
 * the other way: saveScript submits one alter statement, and customEvent receives the finished job
 * and settles whether the text counts as saved.
 */
#include "qtapps/qvconsole/inspect/qvc_extscriptobjectview.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_extscriptcolumnstab.h"
#include "qtapps/qvconsole/meta/qvc_extscripts.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

// A null item is accepted: the id falls back to 0 and the column tabs get no columns item. The
// queried items are made without a parent and collected in items, from which the destructor
// releases them.
ExtScriptObjectView::ExtScriptObjectView(DataItemWithMetadata *item, DatabaseView *) : script(item)
{
    Metadata *root = item ? item->metadata() : nullptr;
    auto *ext = dynamic_cast<ExtScript *>(item);
    auto query = [&](const QString &sql) {
        auto *made = new SimpleQueriedItem(root, nullptr, QStringLiteral("Script"), QStringLiteral("script"), sql);
        items << made;
        return made;
    };
    infoTab = new InfoTabWidget(this, item, false);
    scriptTab = new ScriptTabWidget(this, item, query(scriptTextSql(item ? item->id() : 0)));
    const QString idText = item ? item->idText() : QStringLiteral("0");
    ExtScriptColumnsItem *columns = ext ? ext->columnsItem() : nullptr;
    receivesTab = new ExtScriptColumnsTabWidget(this, item, query(columnsSql(idText, 0)), columns);
    sendsTab = new ExtScriptColumnsTabWidget(this, item, query(columnsSql(idText, -1)), columns);
    addTab(infoTab, QStringLiteral("Info"));
    addTab(scriptTab, QStringLiteral("Script"));
    addTab(receivesTab, QStringLiteral("Receives Columns"));
    addTab(sendsTab, QStringLiteral("Sends Columns"));
    // Info is filled here once because updateTab does nothing for index 0.
    infoTab->updateContents(false);
    // Connected last: adding the first tab already emits currentChanged, which would otherwise
    // start an update during construction.
    connect(this, &QTabWidget::currentChanged, this, &ExtScriptObjectView::tabChanged);
}

ExtScriptObjectView::~ExtScriptObjectView()
{
    // The tabs go first; a query in flight answers to the item's guarded
    // pointer.
    while (count() > 0) {
        // removeTab only takes the page out of the widget and does not delete it, so the pointer
        // is fetched first and the page deleted by hand.
        QWidget *page = widget(0);
        removeTab(0);
        delete page;
    }
    for (QueriedItem *item : items)
        item->deleteLater();
}

// The result has two columns, text and sequence. The script's own row gets -1 so that it sorts
// before fragment 0; a union promises no row order, so ScriptTabWidget::itemChanged orders the
// rows by this number.
QString ExtScriptObjectView::scriptTextSql(int id)
{
    const QString number = QString::number(id);
    return QStringLiteral("select SCRIPT_TEXT, -1 from SYS.OXA_ALLEXTERNAL_SCRIPT where ID=") + number +
           QStringLiteral("\nunion select TEXT, SEQ from SYS.OXA_SQL_FRAGMENTS where ID=") + number +
           QStringLiteral(" and type=45\nat now");
}

// idText goes into the statement unquoted and must be a number. DEFAULT, charset and COMMENT are
// constants, there only to give the result those columns.
QString ExtScriptObjectView::columnsSql(const QString &idText, int sourceSeq)
{
    return QStringLiteral("select  sc.NAME as column_label, nt.TEXT as type_name, SCALE, PRECISN as PRECISION, NULLS, "
                          "'' as \"DEFAULT\", '' as charset, '' as COMMENT \n"
                          "from SYS.OXA_ALLEXTERNAL_SCRIPT_COLUMN sc, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt \n"
                          "where sc.SCRIPT_ID=") +
           idText + QStringLiteral(" and source_seq=") + QString::number(sourceSeq) +
           QStringLiteral(" and dt.DATATYPE=sc.DATATYPE and nt.NUMTYPE=sc.NUMTYPE \norder by seq at now");
}

void ExtScriptObjectView::refresh()
{
    updateTab(currentTabIndex, true);
}

// Null once the script's item has been deleted, since script is a guarded pointer.
DataItem *ExtScriptObjectView::displayedItem()
{
    return script.data();
}

// The index is kept for refresh, even when it lies outside 1 to 3 and no tab is updated.
void ExtScriptObjectView::updateTab(int index, bool force)
{
    currentTabIndex = index;
    setCursor(Qt::WaitCursor);
    TabWidget *tabs[] = {nullptr, scriptTab, receivesTab, sendsTab};
    if (index >= 1 && index <= 3)
        tabs[index]->updateContents(force);
    unsetCursor();
}

void ExtScriptObjectView::tabChanged(int index)
{
    updateTab(index, false);
}

// ---------------------------------------------------------------- Script

ScriptTabWidget::ScriptTabWidget(ExtScriptObjectView *view, DataItemWithMetadata *item, QueriedItem *textItem)
    : TabWidget(view, textItem, nullptr), script(item)
{
}

void ScriptTabWidget::updateContents(bool force)
{
    if (!layout() || layout()->count() == 0) {
        delete layout();
        auto *box = new QVBoxLayout(this);
        scriptEdit = new QTextEdit;
        box->addWidget(scriptEdit);
        // Text the script item already holds is shown until the queried rows replace it.
        if (auto *ext = dynamic_cast<ExtScript *>(script.data()))
            scriptEdit->setPlainText(ext->scriptText());
        saveChanges = new QPushButton(QStringLiteral("Save Changes"));
        saveChanges->setEnabled(false);
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(saveChanges);
        box->addLayout(row);
        if (queriedItem)
            connect(queriedItem, &DataItem::itemChanged, this, &ScriptTabWidget::itemChanged);
        // Connected after the first setPlainText, so that filling the editor does not enable the
        // save button.
        connect(scriptEdit, &QTextEdit::textChanged, this, &ScriptTabWidget::scriptChanged);
        connect(saveChanges, &QPushButton::clicked, this, &ScriptTabWidget::saveScript);
        // The item may already hold rows, for which no further signal would come.
        itemChanged(queriedItem);
    }
    // A change of tab asks for the rows each time; a forced refresh does so only when the setting
    // is on.
    if ((!force || setting("options/generaloptions/metadataupdate@ramdisk", false)) && queriedItem)
        queriedItem->requestUpdate();
}

void ScriptTabWidget::itemChanged(DataItem *item)
{
    // A text without fragments is one row: it is the whole text too.
    const int n = item ? item->childCount() : 0;
    if (n == 0 || !scriptEdit)
        return;
    QList<DataItem *> places(n, nullptr);
    for (int r = 0; r < n; ++r) {
        DataItem *row = item->child(r);
        const int place = row->valueString(1).toInt() + 1;
        // A place beyond the row count means the set has a gap: of two rows with -1 and 1, the
        // second would go to place 2. The editor then keeps its text.
        if (place < 0 || place >= n)
            return;
        places[place] = row;
    }
    QString text;
    for (DataItem *row : places) {
        // With as many places as rows, an empty place means that two rows shared a sequence
        // number.
        if (!row)
            return;
        text += row->valueString(0);
    }
    // setPlainText fires textChanged, and scriptChanged then enables the button; the earlier state
    // is put back afterwards.
    const bool enabled = saveChanges->isEnabled();
    scriptEdit->setPlainText(text);
    scriptEdit->document()->setModified(false);
    saveChanges->setEnabled(enabled);
}

void ScriptTabWidget::scriptChanged()
{
    saveChanges->setEnabled(true);
}

QString ScriptTabWidget::saveStatement(const QString &qualifiedName, const QString &text)
{
    // The string ends at the first ")tag'": the tag must not be in the text.
    QString tag = QStringLiteral("zyx321");
    // Tries zyx321, then zyx321a to zyx321z, then zyx321aa, zyx321bb and so on. With the first
    // tag, the text abc becomes S'zyx321(abc)zyx321'.
    for (int i = 0; text.contains(tag); ++i)
        tag = QStringLiteral("zyx321") + QString(QChar('a' + i % 26)).repeated(i / 26 + 1);
    return QStringLiteral("alter external script ") + qualifiedName + QStringLiteral(" set script S'") + tag +
           QLatin1Char('(') + text + QLatin1Char(')') + tag + QLatin1Char('\'');
}

void ScriptTabWidget::saveScript()
{
    saveChanges->setEnabled(false);
    auto *named = dynamic_cast<TableOrViewOrScript *>(script.data());
    if (!named || !scriptEdit->document()->isModified())
        return;
    // The document counts as unmodified as soon as the job is accepted, so typing while it runs
    // marks it modified again. customEvent reverses this if the job fails.
    if (named->submitQuery(saveStatement(named->qualifiedName(), scriptEdit->toPlainText()), this, 1))
        scriptEdit->document()->setModified(false);
}

void ScriptTabWidget::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    auto *named = dynamic_cast<TableOrViewOrScript *>(script.data());
    if (named && job) {
        if (job->errored) {
            named->reportJobError(QStringLiteral("failed to alter external script ") + named->qualifiedName(), job);
            // The edit is not saved after all.
            scriptEdit->document()->setModified(true);
            saveChanges->setEnabled(true);
        } else {
            named->logAction(job->sql);
        }
    }
    // The finished job belongs to this handler and is deleted even if the script has gone in the
    // meantime.
    delete job;
}
