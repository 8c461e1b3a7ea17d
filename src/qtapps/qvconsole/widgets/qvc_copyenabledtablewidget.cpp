#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include "qtapps/qvconsole/settings/qvc_configuration.h"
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
    resizeToFitAction = new QAction(QStringLiteral("Resize To Fit"), this);
    copySelectedAction = new QAction(QStringLiteral("Copy Selected"), this);
    copySelectedWithoutHeadersAction = new QAction(QStringLiteral("Copy Selected (without headers)"), this);
    copyAllAction = new QAction(QStringLiteral("Copy All"), this);
    copyAllWithoutHeadersAction = new QAction(QStringLiteral("Copy All (without headers)"), this);
    resultsToExcelAction = new QAction(QStringLiteral("Results To Excel"), this);
    connect(this, &CopyEnabledTableWidget::contextMenuEventFired, this, &CopyEnabledTableWidget::tableContextMenu);
    for (QAction *action : {resizeToFitAction, copySelectedAction, copySelectedWithoutHeadersAction, copyAllAction,
                            copyAllWithoutHeadersAction, resultsToExcelAction})
        connect(action, &QAction::triggered, this, &CopyEnabledTableWidget::tableAction);
    contextMenu->addAction(resizeToFitAction);
    contextMenu->addSeparator();
    contextMenu->addAction(copySelectedAction);
    contextMenu->addAction(copySelectedWithoutHeadersAction);
    contextMenu->addAction(copyAllAction);
    contextMenu->addAction(copyAllWithoutHeadersAction);
    contextMenu->addSeparator();
    contextMenu->addAction(resultsToExcelAction);
}

void CopyEnabledTableWidget::contextMenuEvent(QContextMenuEvent *event)
{
    emit contextMenuEventFired(event);
}

void CopyEnabledTableWidget::tableContextMenu(QContextMenuEvent *event)
{
    const bool selected = hasSelection();
    copySelectedAction->setEnabled(selected);
    copySelectedWithoutHeadersAction->setEnabled(selected);
    contextMenu->exec(event->globalPos());
}

void CopyEnabledTableWidget::tableAction()
{
    QObject *action = sender();
    if (action == resizeToFitAction) {
        resizeColumnsToContents();
        resizeRowsToContents();
    } else if (action == copySelectedAction) {
        copySelected(true);
    } else if (action == copySelectedWithoutHeadersAction) {
        copySelected(false);
    } else if (action == copyAllAction) {
        copyAll(true);
    } else if (action == copyAllWithoutHeadersAction) {
        copyAll(false);
    } else if (action == resultsToExcelAction) {
        Configuration *configuration = appConfiguration();
        exportToExcel(configuration ? configuration->getString("options/sqloptions/exportnulltext", QString())
                                    : QString());
    }
}

bool CopyEnabledTableWidget::hasSelection() const
{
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
    switch (tablecopy::copyKey(event)) {
    case tablecopy::CopyKey::NotCopyKey:
        QTableWidget::keyPressEvent(event);
        return;
    case tablecopy::CopyKey::Copy:
        copySelected(false);
        event->accept();
        return;
    case tablecopy::CopyKey::CopyWithHeaders:
        copySelected(true);
        event->accept();
        return;
    case tablecopy::CopyKey::Swallow:
        return;
    }
}
