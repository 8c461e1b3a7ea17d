/*
 * Gives an item-based table a popup and key shortcuts for copying, fitting and spreadsheet export.
 * Both constructors build the actions once; a right click then travels through a signal to the
 * slot that shows the popup, and a chosen entry comes back through one shared slot. Popup and keys
 * end in the same two copy methods, which build the text and put it on the clipboard.
 */
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include "qtapps/qvconsole/widgets/qvc_spreadsheet.h"
#include "qtapps/qvconsole/widgets/qvc_tablecopy.h"

CopyEnabledTableWidget::CopyEnabledTableWidget(int rows, int columns, QWidget *parent)
    : QTableWidget(rows, columns, parent)
{
    setupContextMenu();
}

CopyEnabledTableWidget::CopyEnabledTableWidget(QWidget *parent) : QTableWidget(parent)
{
    setupContextMenu();
}

CopyEnabledTableWidget::~CopyEnabledTableWidget() = default;

void CopyEnabledTableWidget::setupContextMenu()
{
    contextMenu = new QMenu(this);
    // Holds the addresses of the members, so the loop fills the members themselves. The order must
    // match copyEntryTexts: i = 3 creates copyAllAction with text 3.
    QAction **actions[] = {&resizeToFitAction, &copySelectedAction, &copySelectedWithoutHeadersAction,
                           &copyAllAction, &copyAllWithoutHeadersAction, &resultsToExcelAction};
    for (int i = 0; i < 6; ++i) {
        *actions[i] = new QAction(QString::fromLatin1(tablecopy::copyEntryTexts[i]), this);
        connect(*actions[i], &QAction::triggered, this, &CopyEnabledTableWidget::tableAction);
    }
    connect(this, &CopyEnabledTableWidget::contextMenuEventFired, this, &CopyEnabledTableWidget::tableContextMenu);
    // Filled only after the loop, since it copies the pointers; tableAction later passes it on to
    // find which entry fired.
    copyEntries = {resizeToFitAction,   copySelectedAction,          copySelectedWithoutHeadersAction,
                   copyAllAction,       copyAllWithoutHeadersAction, resultsToExcelAction};
    tablecopy::addCopyEntries(contextMenu, copyEntries.data());
}

void CopyEnabledTableWidget::contextMenuEvent(QContextMenuEvent *event)
{
    emit contextMenuEventFired(event);
}

void CopyEnabledTableWidget::tableContextMenu(QContextMenuEvent *event)
{
    // Worked out anew at each opening, as the selection may have changed since the last one.
    const bool selected = hasSelection();
    copySelectedAction->setEnabled(selected);
    copySelectedWithoutHeadersAction->setEnabled(selected);
    contextMenu->exec(event->globalPos());
}

void CopyEnabledTableWidget::tableAction()
{
    // Names the triggering action only while the slot runs from a signal; a direct call gets null.
    QObject *action = sender();
    if (tablecopy::runCopyEntry(action, copyEntries.data(), [this](bool withHeaders) { copySelected(withHeaders); },
                                [this](bool withHeaders) { copyAll(withHeaders); }))
        return;
    if (action == resizeToFitAction) {
        // Rows by Qt's own hint, the columns in view; the widget stays shown.
        resizeColumnsToContents();
        resizeRowsToContents();
    } else if (action == resultsToExcelAction) {
        exportToExcel(tablecopy::exportNullText());
    }
}

bool CopyEnabledTableWidget::hasSelection() const
{
    // Hidden cells are left out by QTableView, so a selection of only those counts as none.
    return !selectedIndexes().isEmpty();
}

void CopyEnabledTableWidget::copySelected(bool withHeaders)
{
    tablecopy::toClipboard(tablecopy::selectedText(this, withHeaders, false));
}

void CopyEnabledTableWidget::copyAll(bool withHeaders)
{
    if (model())
        tablecopy::toClipboard(tablecopy::allText(model(), withHeaders));
}

void CopyEnabledTableWidget::exportToExcel(const QString &nullText)
{
    if (model())
        exportModelToExcel(nullText, model(), nullptr);
}

void CopyEnabledTableWidget::keyPressEvent(QKeyEvent *event)
{
    // Keys not taken as a copy shortcut go on to the base class, which keeps navigation and
    // editing working.
    if (!tablecopy::copyKeyPressed(event, [this](bool withHeaders) { copySelected(withHeaders); }))
        QTableWidget::keyPressEvent(event);
}
