#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_delegates.h"
#include "qtapps/qvconsole/widgets/qvc_quickviz.h"
#include "qtapps/qvconsole/widgets/qvc_spreadsheet.h"
#include "qtapps/qvconsole/widgets/qvc_tablecopy.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

TableSaverOpener *installedSaver = nullptr;

// Column widths by grid, for as long as the grid lives.
QHash<const CopyEnabledTableView *, QList<int>> &columnWidthsByGrid()
{
    static QHash<const CopyEnabledTableView *, QList<int>> widths;
    return widths;
}

bool settingBool(const char *key, bool defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getBool(key, defaultValue) : defaultValue;
}

QWidget *mainWindow()
{
    ShellServices *services = shellServices();
    return services ? services->mainWindowWidget() : nullptr;
}

// The grid's column header. Qt's header asks at every paint whether each
// column in view, and each one's neighbours, is wholly selected, and the
// selection model answers that by reading the flags of every row: once
// Ctrl+A had selected a million rows, each paint of the header held the
// window for a third of a second and more. This header paints the same
// sections and states, but over a results model, whose cells are all
// selectable, it answers from the selection's ranges; over other models
// it asks the selection model as Qt does.
class ColumnHeader : public QHeaderView
{
public:
    explicit ColumnHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        // As the table's own header is made.
        setSectionsClickable(true);
        setHighlightSections(true);
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;

private:
    bool columnSelected(int logicalIndex) const;
    bool coveredByRanges(int column) const;

    // While a paint runs: whether each column is wholly selected (-1 not
    // known yet), and the selection it was read from.
    bool painting = false;
    mutable std::vector<signed char> selectedColumns;
    mutable QItemSelection paintedSelection;
    mutable bool selectionRead = false;
};

void ColumnHeader::paintEvent(QPaintEvent *event)
{
    // Qt's own paint, less the cache of selected sections that it fills
    // by asking every row: the sections' states come from
    // initStyleOptionForIndex below.
    if (count() == 0)
        return;
    QPainter painter(viewport());
    const QPoint offset = dirtyRegionOffset();
    QRect area = event->rect();
    area.translate(offset);
    const bool reverse = isRightToLeft();
    int start = visualIndexAt(area.left());
    int end = visualIndexAt(area.right());
    if (reverse) {
        start = start == -1 ? count() - 1 : start;
        end = end == -1 ? 0 : end;
    } else {
        start = start == -1 ? 0 : start;
        end = end == -1 ? count() - 1 : end;
    }
    if (start > end)
        std::swap(start, end);

    painting = true;
    selectedColumns.assign(size_t(count()), -1);
    selectionRead = false;
    QRect sectionRect;
    const int height = viewport()->height();
    for (int i = start; i <= end; ++i) {
        const int logical = logicalIndex(i);
        if (isSectionHidden(logical))
            continue;
        painter.save();
        sectionRect.setRect(sectionViewportPosition(logical) + (reverse ? 1 : 0), 0, sectionSize(logical), height);
        sectionRect.translate(offset);
        const QVariant font = model()->headerData(logical, orientation(), Qt::FontRole);
        if (font.isValid() && font.canConvert<QFont>())
            painter.setFont(qvariant_cast<QFont>(font));
        paintSection(&painter, sectionRect, logical);
        painter.restore();
    }
    painting = false;
    paintedSelection.clear();

    // The area beyond the last section.
    QStyleOption option;
    option.initFrom(this);
    option.state |= QStyle::State_Horizontal;
    if (reverse && sectionRect.left() > area.left()) {
        option.rect = QRect(area.left(), 0, sectionRect.left() - area.left(), height);
        style()->drawControl(QStyle::CE_HeaderEmptyArea, &option, &painter, this);
    } else if (!reverse && sectionRect.right() < area.right()) {
        option.rect = QRect(sectionRect.right() + 1, 0, area.right() - sectionRect.right(), height);
        style()->drawControl(QStyle::CE_HeaderEmptyArea, &option, &painter, this);
    }
}

void ColumnHeader::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (!option)
        return;
    // What Qt's header derives from its cache of selected sections.
    if (sectionsClickable() && highlightSections() && columnSelected(logicalIndex))
        option->state |= QStyle::State_Sunken;
    const int visual = visualIndex(logicalIndex);
    const bool previous = columnSelected(this->logicalIndex(visual - 1));
    const bool next = columnSelected(this->logicalIndex(visual + 1));
    option->selectedPosition = previous && next ? QStyleOptionHeader::NextAndPreviousAreSelected
                               : previous       ? QStyleOptionHeader::PreviousIsSelected
                               : next           ? QStyleOptionHeader::NextIsSelected
                                                : QStyleOptionHeader::NotAdjacent;
}

bool ColumnHeader::columnSelected(int logicalIndex) const
{
    QItemSelectionModel *selection = selectionModel();
    if (logicalIndex < 0 || logicalIndex >= count() || !selection || !selection->hasSelection())
        return false;
    if (painting && selectedColumns[size_t(logicalIndex)] >= 0)
        return selectedColumns[size_t(logicalIndex)] != 0;
    const bool selected = qobject_cast<const SQLStatementResultsProxyModel *>(model())
                              ? coveredByRanges(logicalIndex)
                              : selection->isColumnSelected(logicalIndex, rootIndex());
    if (painting)
        selectedColumns[size_t(logicalIndex)] = selected ? 1 : 0;
    return selected;
}

bool ColumnHeader::coveredByRanges(int column) const
{
    const int rows = model()->rowCount(rootIndex());
    if (!painting || !selectionRead) {
        paintedSelection = selectionModel()->selection();
        selectionRead = painting;
    }
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange &range : std::as_const(paintedSelection)) {
        if (range.parent() == rootIndex() && range.left() <= column && column <= range.right())
            spans.emplace_back(range.top(), range.bottom());
    }
    if (!painting)
        paintedSelection.clear();
    std::sort(spans.begin(), spans.end());
    int covered = 0; // rows from 0 up to here are selected
    for (const auto &[top, bottom] : spans) {
        if (top > covered)
            break;
        covered = std::max(covered, bottom + 1);
    }
    return rows > 0 && covered >= rows;
}

} // namespace

ColumnFormatOwner::~ColumnFormatOwner() = default;

TableSaverOpener::~TableSaverOpener() = default;

void setTableSaverOpener(TableSaverOpener *opener)
{
    installedSaver = opener;
}

TableSaverOpener *tableSaverOpener()
{
    return installedSaver;
}

CopyEnabledTableView::CopyEnabledTableView(QWidget *parent, QAbstractTableModel *columnInfoModel, QWidget *dialogParent)
    : QTableView(parent), columnInfoModel(columnInfoModel), dialogParent(dialogParent), ownerWidget(parent)
{
    setHorizontalHeader(new ColumnHeader(this));
    horizontalHeader()->viewport()->installEventFilter(this);
    contextMenu = new QMenu(this);
    connect(this, &CopyEnabledTableView::contextMenuEventFired, this, &CopyEnabledTableView::tableContextMenu);

    QAction **actions[] = {&resizeToFitAction, &copySelectedAction, &copySelectedWithoutHeadersAction,
                           &copyAllAction, &copyAllWithoutHeadersAction, &resultsToExcelAction,
                           &saveTableAction, &createQuickVizAction, &defaultFormatAction,
                           &multilineFormatAction, &prettyPrintFormatAction};
    const char *texts[] = {"Save Table", "Create Quick Viz", "Default", "Multiline", "Pretty Print SQL"};
    for (int i = 0; i < 11; ++i) {
        *actions[i] = new QAction(QString::fromLatin1(i < 6 ? tablecopy::copyEntryTexts[i] : texts[i - 6]), nullptr);
        if (i >= 8)
            (*actions[i])->setIcon(QIcon(QStringLiteral(":/images/tick16.png")));
        connect(*actions[i], &QAction::triggered, this, &CopyEnabledTableView::tableAction);
    }

    copyEntries = {resizeToFitAction,   copySelectedAction,          copySelectedWithoutHeadersAction,
                   copyAllAction,       copyAllWithoutHeadersAction, resultsToExcelAction};
    tablecopy::addCopyEntries(contextMenu, copyEntries.data());
    contextMenu->addAction(saveTableAction);
    contextMenu->addSeparator();
    formatColumnMenu = contextMenu->addMenu(QStringLiteral("Format Column"));
    formatColumnMenu->addAction(defaultFormatAction);
    formatColumnMenu->addSeparator();
    formatColumnMenu->addAction(multilineFormatAction);
    formatColumnMenu->addAction(prettyPrintFormatAction);

    headerMenu = new QMenu(this);
    selectColumnAction = new QAction(QStringLiteral("Select Column"), this);
    headerMenu->addAction(selectColumnAction);
    headerMenu->addMenu(formatColumnMenu);

    // Read once: a grid made while the option was off never gets the menu.
    if (settingBool("options/generaloptions/quickviz", false)) {
        quickVizMenu = contextMenu->addMenu(QStringLiteral("Quick Viz"));
        headerMenu->addMenu(quickVizMenu);
    }
    connect(selectColumnAction, &QAction::triggered, this, &CopyEnabledTableView::selectColumnActionTriggered);
}

CopyEnabledTableView::~CopyEnabledTableView()
{
    columnWidthsByGrid().remove(this);
    for (QAction *action : {resizeToFitAction, copySelectedAction, copySelectedWithoutHeadersAction, copyAllAction,
                            copyAllWithoutHeadersAction, resultsToExcelAction, saveTableAction, createQuickVizAction,
                            defaultFormatAction, multilineFormatAction, prettyPrintFormatAction})
        delete action;
}

// ---------------------------------------------------------------- popups

void CopyEnabledTableView::contextMenuEvent(QContextMenuEvent *event)
{
    emit contextMenuEventFired(event);
}

void CopyEnabledTableView::tableContextMenu(QContextMenuEvent *event)
{
    const bool selected = hasSelection();
    copySelectedAction->setEnabled(selected);
    copySelectedWithoutHeadersAction->setEnabled(selected);
    saveTableAction->setEnabled(columnInfoModel && dialogParent && tableSaverOpener());
    contextMenuPosition = event->pos();
    updateFormatColumnMenu();
    if (quickVizMenu && settingBool("options/generaloptions/quickviz", false))
        fillQuickVizMenu();
    contextMenu->exec(event->globalPos());
}

void CopyEnabledTableView::tableAction()
{
    QObject *action = sender();
    if (tablecopy::runCopyEntry(action, copyEntries.data(), [this](bool withHeaders) { copySelected(withHeaders); },
                                [this](bool withHeaders) { copyAll(withHeaders); }))
        return;
    if (action == resizeToFitAction) {
        // Hidden meanwhile, so that the grid is laid out once.
        hide();
        resizeColumnsToContents();
        resizeRowsToContents();
        show();
    } else if (action == resultsToExcelAction) {
        exportToExcel(tablecopy::exportNullText());
    } else if (action == saveTableAction) {
        saveTable();
    } else if (action == createQuickVizAction) {
        showQuickVizDialog();
    } else if (action == defaultFormatAction) {
        applyColumnFormat(QString());
    } else if (action == multilineFormatAction) {
        applyColumnFormat(QStringLiteral("multiline"));
    } else if (action == prettyPrintFormatAction) {
        applyColumnFormat(QStringLiteral("prettyPrintSQL"));
    }
}

void CopyEnabledTableView::selectColumnActionTriggered()
{
    selectColumn(selectColumnAction->property("columnindex").toInt());
}

void CopyEnabledTableView::updateFormatColumnMenu()
{
    auto *owner = dynamic_cast<ColumnFormatOwner *>(ownerWidget);
    // Where no cell lies under the popup there is no column to format.
    const int column = indexAt(contextMenuPosition).column();
    formatColumnMenu->setEnabled(owner && column >= 0);
    for (QAction *action : {defaultFormatAction, multilineFormatAction, prettyPrintFormatAction})
        action->setIconVisibleInMenu(false);
    if (!owner || column < 0)
        return;
    const QString format = owner->columnFormat(column);
    if (format == QLatin1String("multiline"))
        multilineFormatAction->setIconVisibleInMenu(true);
    else if (format == QLatin1String("prettyPrintSQL"))
        prettyPrintFormatAction->setIconVisibleInMenu(true);
    else if (format.isEmpty())
        defaultFormatAction->setIconVisibleInMenu(true);
}

void CopyEnabledTableView::applyColumnFormat(const QString &format)
{
    auto *owner = dynamic_cast<ColumnFormatOwner *>(ownerWidget);
    const QModelIndex index = indexAt(contextMenuPosition);
    if (owner && index.isValid())
        owner->setColumnFormat(index, format);
}

void CopyEnabledTableView::fillQuickVizMenu()
{
    quickVizMenu->clear();
    quickVizMenu->addAction(createQuickVizAction);
    QAbstractItemModel *shown = model();
    QuickVizMacros *macros = quickVizMacros();
    if (!shown || !macros)
        return;
    for (Macro *macro : macros->quickVizMacros(QuickViz::modelKey(shown))) {
        if (!macro)
            continue;
        macros->setVariable(macro, QStringLiteral("data1"), shown);
        if (QAction *action = macros->macroAction(macro, mainWindow()))
            quickVizMenu->addAction(action);
    }
}

void CopyEnabledTableView::showQuickVizDialog()
{
    ShellServices *services = shellServices();
    QuickViz *registry = services ? services->quickViz() : nullptr;
    if (model() && registry)
        registry->createQuickViz(model(), statementText, mainWindow());
}

void CopyEnabledTableView::saveTable()
{
    TableSaverOpener *opener = tableSaverOpener();
    if (columnInfoModel && dialogParent && opener)
        opener->saveTable(model(), columnInfoModel, dialogParent, tablecopy::exportNullText());
}

void CopyEnabledTableView::exportToExcel(const QString &nullText)
{
    if (model())
        exportModelToExcel(nullText, model(), columnInfoModel);
}

// ---------------------------------------------------------------- copying

bool CopyEnabledTableView::hasSelection() const
{
    // From the selection's ranges: the list of selected cells after Ctrl+A
    // on a million rows took seconds and hundreds of megabytes to build.
    const QItemSelectionModel *selection = selectionModel();
    if (!selection || !selection->hasSelection())
        return false;
    for (const QItemSelectionRange &range : selection->selection()) {
        if (range.parent() != rootIndex())
            continue;
        int row = range.top();
        while (row <= range.bottom() && isRowHidden(row))
            ++row;
        int column = range.left();
        while (column <= range.right() && isColumnHidden(column))
            ++column;
        if (row <= range.bottom() && column <= range.right())
            return true;
    }
    return false;
}

QString CopyEnabledTableView::selectedText(bool withHeaders)
{
    return tablecopy::selectedText(this, withHeaders, true, &dragPreviewText);
}

void CopyEnabledTableView::copySelected(bool withHeaders)
{
    copyIsSelection = true;
    startCopy(std::make_unique<tablecopy::TextBuilder>(this, withHeaders, true));
}

void CopyEnabledTableView::copyAll(bool withHeaders)
{
    if (!model())
        return;
    copyIsSelection = false;
    startCopy(std::make_unique<tablecopy::TextBuilder>(model(), withHeaders));
}

void CopyEnabledTableView::startCopy(std::unique_ptr<tablecopy::TextBuilder> builder)
{
    const bool selection = copyIsSelection;
    // A new copy takes the place of one still being built.
    endCopy();
    copyIsSelection = selection;
    if (builder->cellCount() <= copyAtOnceCells) {
        builder->build(-1);
        if (copyIsSelection)
            dragPreviewText = builder->preview();
        tablecopy::toClipboard(builder->text());
        return;
    }
    // A long copy is built in parts of a few milliseconds, so that the
    // window keeps answering; the grid shows that it is busy meanwhile.
    copyBuilder = std::move(builder);
    showBusy();
    // A click on a column header would sort the rows under the copy: the
    // headers wait for it, as the cells the user chose are the ones copied.
    copyHeaderClickable = horizontalHeader()->sectionsClickable();
    horizontalHeader()->setSectionsClickable(false);
    QAbstractItemModel *shown = model();
    auto again = [this] { copyRestart = true; };
    // Rows that change order or go away otherwise (rows of a running query
    // sorted in, a sort called by the program) change what the copy must
    // hold: it starts again from the grid as it is then.
    copyConnections = {
        connect(shown, &QAbstractItemModel::layoutAboutToBeChanged, this, again),
        connect(shown, &QAbstractItemModel::modelAboutToBeReset, this, again),
        connect(shown, &QAbstractItemModel::rowsAboutToBeRemoved, this, again),
        connect(shown, &QAbstractItemModel::rowsAboutToBeMoved, this, again),
        connect(shown, &QAbstractItemModel::columnsAboutToBeInserted, this, again),
        connect(shown, &QAbstractItemModel::columnsAboutToBeRemoved, this, again),
        connect(shown, &QAbstractItemModel::columnsAboutToBeMoved, this, again),
        // Rows added at the end leave the copy as it is; rows put among
        // the others (a sorted grid) move those after them.
        connect(shown, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int) {
                    if (model() && first < model()->rowCount())
                        copyRestart = true;
                }),
    };
    QTimer::singleShot(0, this, [this] { copyStep(); });
}

void CopyEnabledTableView::copyStep()
{
    if (!copyBuilder)
        return;
    // The grid shows other rows now (a new query): the copy is dropped and
    // the clipboard keeps what it had.
    if (!copyBuilder->model() || copyBuilder->model() != model()) {
        endCopy();
        return;
    }
    if (copyRestart) {
        copyRestart = false;
        copyBuilder->restart();
    }
    if (!copyBuilder->build(10)) {
        QTimer::singleShot(0, this, [this] { copyStep(); });
        return;
    }
    const QString text = copyBuilder->text();
    if (copyIsSelection)
        dragPreviewText = copyBuilder->preview();
    endCopy();
    tablecopy::toClipboard(text);
}

void CopyEnabledTableView::endCopy()
{
    for (const QMetaObject::Connection &connection : std::as_const(copyConnections))
        disconnect(connection);
    copyConnections.clear();
    copyRestart = false;
    if (copyBuilder) {
        copyBuilder.reset();
        showBusy();
        horizontalHeader()->setSectionsClickable(copyHeaderClickable);
    }
}

void CopyEnabledTableView::setModel(QAbstractItemModel *newModel)
{
    ++modelGeneration;
    disconnect(sortingConnection);
    disconnect(firstRowsConnection);
    QTableView::setModel(newModel);
    if (auto *sorting = qobject_cast<SQLStatementResultsProxyModel *>(newModel))
        sortingConnection = connect(sorting, &SQLStatementResultsProxyModel::sortingChanged, this, [this] { showBusy(); });
    showBusy();
}

void CopyEnabledTableView::showBusy()
{
    const auto *sorting = qobject_cast<const SQLStatementResultsProxyModel *>(model());
    if (copyBuilder || (sorting && sorting->isSorting()))
        viewport()->setCursor(Qt::WaitCursor);
    else
        viewport()->unsetCursor();
}

void CopyEnabledTableView::keyPressEvent(QKeyEvent *event)
{
    if (!tablecopy::copyKeyPressed(event, [this](bool withHeaders) { copySelected(withHeaders); }))
        QTableView::keyPressEvent(event);
}

// ---------------------------------------------------------------- header and drags

bool CopyEnabledTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != horizontalHeader()->viewport())
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        dragStarted = false;
        dragStartPosition = press->button() == Qt::LeftButton ? press->position().toPoint() : QPoint();
        if (press->modifiers() & Qt::AltModifier)
            return true;
        if (press->button() != Qt::RightButton)
            return false;
        const int column = horizontalHeader()->logicalIndexAt(press->position().toPoint());
        if (column < 0)
            return false;
        selectColumnAction->setText(QStringLiteral("Select '") +
                                    model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() +
                                    QLatin1Char('\''));
        selectColumnAction->setProperty("columnindex", column);
        contextMenuPosition = press->position().toPoint();
        updateFormatColumnMenu();
        headerMenu->exec(press->globalPosition().toPoint());
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        auto *move = static_cast<QMouseEvent *>(event);
        if (move->buttons() != Qt::LeftButton || dragStarted || !(move->modifiers() & Qt::AltModifier) ||
            dragStartPosition.isNull())
            return false;
        dragStarted = true;
        const int column = horizontalHeader()->logicalIndexAt(dragStartPosition);
        if (column < 0 || !model())
            return false;
        const QString name = model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        startTextDrag(name, name);
        return true;
    }
    return false;
}

void CopyEnabledTableView::startTextDrag(const QString &text, const QString &picture)
{
    auto *mime = new QMimeData;
    mime->setText(text);
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    QLabel label(picture);
    label.adjustSize();
    drag->setPixmap(label.grab());
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

void CopyEnabledTableView::mousePressEvent(QMouseEvent *event)
{
    dragStartPosition = event->button() == Qt::LeftButton ? event->position().toPoint() : QPoint();
    dragStarted = false;
    // An Alt-press on a selected cell keeps the selection for dragging.
    if (!(event->modifiers() & Qt::AltModifier) || !selectionModel() ||
        !selectionModel()->isSelected(indexAt(dragStartPosition)))
        QTableView::mousePressEvent(event);
}

void CopyEnabledTableView::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && !dragStarted && (event->modifiers() & Qt::AltModifier) &&
        !dragStartPosition.isNull()) {
        dragStarted = true;
        dragSelection();
        return;
    }
    // After a drag the grid ignores moves until the next press.
    if (!dragStarted)
        QTableView::mouseMoveEvent(event);
}

bool CopyEnabledTableView::dragSelection()
{
    const QModelIndex start = indexAt(dragStartPosition);
    if (!start.isValid() || !selectionModel() || !selectionModel()->isSelected(start)) {
        dragStarted = false;
        return false;
    }
    const QString text = selectedText(false);
    startTextDrag(text, dragPreviewText);
    return true;
}

// ---------------------------------------------------------------- rows

int CopyEnabledTableView::selectedRow() const
{
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty())
        return -1;
    const int row = indexes.first().row();
    for (const QModelIndex &index : indexes) {
        if (index.row() != row)
            return -1;
    }
    return row;
}

void CopyEnabledTableView::deleteSelectedRow()
{
    auto *table = qobject_cast<TableModel *>(model());
    DataItem *item = table ? table->dataItem() : nullptr;
    int row = selectedRow();
    if (!item || row < 0)
        return;
    DataItem *child = item->child(row);
    item->removeChildAt(row);
    // The row was the result's alone: it goes with its removal.
    if (child && child->parentCount() == 0)
        delete child;
    if (row > item->childCount() - 1)
        row = item->childCount() - 1;
    if (row >= 0) {
        clearSelection();
        selectionModel()->setCurrentIndex(model()->index(row, 1),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void CopyEnabledTableView::moveSelectedRowUp()
{
    auto *table = qobject_cast<TableModel *>(model());
    DataItem *item = table ? table->dataItem() : nullptr;
    const int row = selectedRow();
    if (!item || row <= 0 || row >= item->childCount())
        return;
    DataItem *lower = item->child(row);
    DataItem *upper = item->child(row - 1);
    const QList<QVariant> values = lower->values();
    lower->setValues(upper->values());
    upper->setValues(values);
    rowMoved(row, row, row - 1);
    clearSelection();
    selectionModel()->setCurrentIndex(model()->index(row - 1, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void CopyEnabledTableView::moveSelectedRowDown()
{
    auto *table = qobject_cast<TableModel *>(model());
    DataItem *item = table ? table->dataItem() : nullptr;
    const int row = selectedRow();
    if (!item || row < 0 || row + 1 >= item->childCount())
        return;
    DataItem *upper = item->child(row);
    DataItem *lower = item->child(row + 1);
    const QList<QVariant> values = upper->values();
    upper->setValues(lower->values());
    lower->setValues(values);
    rowMoved(row, row, row + 1);
    clearSelection();
    selectionModel()->setCurrentIndex(model()->index(row + 1, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// ---------------------------------------------------------------- sizes

void CopyEnabledTableView::saveColumnWidths()
{
    QList<int> widths;
    const int columns = model() ? model()->columnCount() : 0;
    for (int c = 0; c < columns; ++c)
        widths.append(columnWidth(c));
    columnWidthsByGrid().insert(this, widths);
}

QList<int> CopyEnabledTableView::savedColumnWidths() const
{
    return columnWidthsByGrid().value(this);
}

int CopyEnabledTableView::sizeHintForRow(int row) const
{
    QAbstractItemModel *shown = model();
    if (!shown)
        return -1;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int height = 0;
    const int columns = shown->columnCount();
    for (int c = 0; c < columns; ++c) {
        const QModelIndex index = shown->index(row, c);
        height = std::max(height, itemDelegateForIndex(index)->sizeHint(option, index).height());
    }
    return showGrid() ? height + 1 : height;
}

namespace {

// A zero timer rather than a queued call: queued calls run ahead of the
// timers that fell due meanwhile, so one column's fitting followed the last
// without the thread's other timed work in between.
void fitOnATimerTurn(QObject *owner, std::function<void()> step)
{
    auto *timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, step = std::move(step)] {
        timer->deleteLater();
        step();
    });
    timer->start(0);
}

} // namespace

void CopyEnabledTableView::resizeColumnsToContentsInParts(std::function<void()> done)
{
    QAbstractItemModel *shown = model();
    if (shown && shown->rowCount(rootIndex()) == 0 && shown->columnCount(rootIndex()) > 0) {
        fitColumnsOnFirstRows(std::move(done));
        return;
    }
    QHeaderView *header = horizontalHeader();
    const int precision = header->resizeContentsPrecision();
    // Hidden rows would let the rows measured move on as rows arrive.
    if (!model() || precision <= 0 || header->count() < 2 || model()->rowCount(rootIndex()) < precision ||
        verticalHeader()->hiddenSectionCount() > 0 || header->stretchLastSection()) {
        resizeColumnsToContents();
        done();
        return;
    }
    hide();
    // Binding the model has held the thread already: the first column waits
    // for a turn of its own as well.
    fitOnATimerTurn(this, [this, generation = modelGeneration, done = std::move(done)]() mutable {
        fitColumnsFrom(0, generation, std::move(done));
    });
}

void CopyEnabledTableView::fitColumnsOnFirstRows(std::function<void()> done)
{
    // A result's grid is often made before its rows arrive: measured now,
    // the columns would take their headers' widths, which the caller keeps
    // for later results. Until the first rows come the headers fit, and
    // the grid shows them.
    resizeColumnsToContents();
    show();
    disconnect(firstRowsConnection);
    firstRowsConnection = connect(
        model(), &QAbstractItemModel::rowsInserted, this,
        [this, generation = modelGeneration, done = std::move(done)]() mutable {
            disconnect(firstRowsConnection);
            // A turn later, once the headers know of the new rows.
            fitOnATimerTurn(this, [this, generation, done = std::move(done)]() mutable {
                if (generation == modelGeneration && model())
                    resizeColumnsToContentsInParts(std::move(done));
            });
        });
}

void CopyEnabledTableView::fitColumnsFrom(int visual, int generation, std::function<void()> done)
{
    if (generation != modelGeneration)
        return;
    QHeaderView *header = horizontalHeader();
    if (visual >= header->count()) {
        show();
        done();
        return;
    }
    // As QHeaderView sizes a section to its contents.
    const int logical = header->logicalIndex(visual);
    if (!header->isSectionHidden(logical)) {
        const int size = std::max(sizeHintForColumn(logical), header->sectionSizeHint(logical));
        header->resizeSection(logical, std::clamp(size, header->minimumSectionSize(), header->maximumSectionSize()));
    }
    fitOnATimerTurn(this, [this, visual, generation, done = std::move(done)]() mutable {
        fitColumnsFrom(visual + 1, generation, std::move(done));
    });
}

void CopyEnabledTableView::fitRowsAsShown()
{
    fittedRows.assign(model() ? size_t(model()->rowCount()) : 0, false);
    if (!fittingAsShown) {
        fittingAsShown = true;
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fitShownRows(); });
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fitShownRows(); });
    }
    fitShownRows();
}

void CopyEnabledTableView::fitShownRows()
{
    if (!fittingAsShown || !model())
        return;
    const int rows = model()->rowCount();
    if (size_t(rows) > fittedRows.size())
        fittedRows.resize(size_t(rows), false);
    const int first = rowAt(0);
    if (first < 0)
        return;
    // A fitted row pushes the next ones down: the rows in view are taken
    // again until none is left to fit.
    for (int row = first; row < rows; ++row) {
        if (rowViewportPosition(row) >= viewport()->height())
            break;
        if (fittedRows[size_t(row)])
            continue;
        fittedRows[size_t(row)] = true;
        resizeRowToContents(row);
    }
}
