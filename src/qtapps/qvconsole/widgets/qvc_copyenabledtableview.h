// CopyEnabledTableView: the grid of every result set of the console. On top
// of QTableView it has
// - a cell popup: "Resize To Fit"; "Copy Selected" and "Copy All", each
//   with and without headers (tab-separated text); "Results To Excel"
//   (exportModelToExcel); "Save Table" (the table saver, once registered);
//   "Format Column" (where the grid's owner keeps column formats); and,
//   with "options/generaloptions/quickviz", a "Quick Viz" submenu with
//   "Create Quick Viz" and the saved quick charts of the result's shape;
// - a header popup: "Select 'NAME'" selects the column; "Format Column";
// - Ctrl+C (without headers), Ctrl+Shift+C and Ctrl+Alt+C (with them);
// - with Alt held, a drag of the selected cells or of a column's name;
// - slots that delete a row, or move it up or down, in the result item
//   behind a TableModel;
// - a process-wide memory of column widths per grid, for the SQL views to
//   keep widths across runs; a row height hint over every column.
//
// The grid does not own its model, its column description model or its
// dialog parent.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QList>
#include <QPoint>
#include <QString>
#include <QTableView>

class QAbstractItemModel;
class QAbstractTableModel;
class QAction;
class QContextMenuEvent;
class QMenu;

namespace tablecopy {
class TextBuilder;
}

// What "Format Column" asks of the widget that owns a grid (the inspector
// tabs): the display format per column, kept in the settings.
class ColumnFormatOwner
{
public:
    virtual ~ColumnFormatOwner();

    // "multiline", "prettyPrintSQL", or empty for the default.
    virtual QString columnFormat(int column) = 0;
    // Stores the format for index's column, saves the settings and shows the
    // column with the delegate of its format.
    virtual void setColumnFormat(const QModelIndex &index, const QString &format) = 0;
};

// "Save Table": the table saver dialog, which the transfer dialogs register
// at start-up. Until then "Save Table" stays disabled.
class TableSaverOpener
{
public:
    virtual ~TableSaverOpener();

    // Shows the saver modally for model, whose columns columnInfoModel
    // describes (a column's name in its column 0), parented to parent, with
    // nullText for NULL cells; returns when it closes.
    virtual void saveTable(QAbstractItemModel *model, QAbstractTableModel *columnInfoModel, QWidget *parent,
                           const QString &nullText) = 0;
};

// The installed opener; null: none. The caller keeps ownership.
void setTableSaverOpener(TableSaverOpener *opener);
TableSaverOpener *tableSaverOpener();

class CopyEnabledTableView : public QTableView
{
    Q_OBJECT

public:
    // parent is kept as the owner whose column formats "Format Column"
    // uses, when it is a ColumnFormatOwner.
    explicit CopyEnabledTableView(QWidget *parent = nullptr, QAbstractTableModel *columnInfoModel = nullptr,
                                  QWidget *dialogParent = nullptr);
    ~CopyEnabledTableView() override;

    // The column description model: a row per column, the name in its
    // column 0 and the SQL type name in its column 1.
    void setSourceModel(QAbstractTableModel *model) { columnInfoModel = model; }
    QAbstractTableModel *sourceModel() const { return columnInfoModel; }
    void setDialogParent(QWidget *parent) { dialogParent = parent; }
    // The SQL text the grid's rows came from, for a new quick chart.
    void setStatementText(const QString &text) { statementText = text; }
    QString statementSql() const { return statementText; }

    // Stores the width of every column of the model for this grid.
    void saveColumnWidths();
    // The widths stored for this grid; empty when none.
    QList<int> savedColumnWidths() const;

    // Writes the model into the spreadsheet, with the column descriptions.
    void exportToExcel(const QString &nullText);

    // The popups, for the owning view and for tests.
    QMenu *cellMenu() const { return contextMenu; }
    QMenu *columnHeaderMenu() const { return headerMenu; }

    int sizeHintForRow(int row) const override;

    // A copy of more cells than this is built a part at a time while the
    // grid shows the wait cursor and its column headers take no clicks; the
    // clipboard gets the text at its end.
    static constexpr qint64 copyAtOnceCells = 20000;
    // Whether such a copy is being built.
    bool isCopying() const { return copyBuilder != nullptr; }

    // Fits the heights of the rows in view now and of every other row when
    // it comes into view: fitting a million rows at once held the window
    // for seconds. Call it again after the rows change order.
    void fitRowsAsShown();

    // Resizes the columns to their contents as resizeColumnsToContents()
    // does, and then calls done. A grid that holds at least the rows a
    // column's fitting reads (the header's resize precision) is measured
    // one column per turn of the event loop, hidden meanwhile and shown
    // before done: a million-row result's columns took the window for
    // tens of milliseconds at once. Those rows stay the same from one turn
    // to the next, so the widths are the ones a fitting at once gives. A
    // model without rows yet is fitted to its headers and shown, and the
    // columns fit its first rows once they come, then done. A new model
    // drops the fitting left, without done.
    void resizeColumnsToContentsInParts(std::function<void()> done);

    // A results proxy that sorts many rows away from the GUI thread shows
    // the wait cursor over the grid meanwhile; its headers still take
    // clicks, the last sort asked for being the one shown.
    void setModel(QAbstractItemModel *model) override;

signals:
    void contextMenuEventFired(QContextMenuEvent *event);

public slots:
    void deleteSelectedRow();
    void moveSelectedRowUp();
    void moveSelectedRowDown();

private slots:
    void selectColumnActionTriggered();
    void tableContextMenu(QContextMenuEvent *event);
    void tableAction();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

public:
    // The single row all selected cells lie in, or -1.
    int selectedRow() const;

private:
    bool hasSelection() const;
    QString selectedText(bool withHeaders);
    void copySelected(bool withHeaders);
    void copyAll(bool withHeaders);
    void startCopy(std::unique_ptr<tablecopy::TextBuilder> builder);
    void copyStep();
    void endCopy();
    void showBusy();
    void updateFormatColumnMenu();
    void applyColumnFormat(const QString &format);
    void fillQuickVizMenu();
    void showQuickVizDialog();
    void saveTable();
    bool dragSelection();
    void startTextDrag(const QString &text, const QString &picture);

    void fitShownRows();
    void fitColumnsFrom(int visual, int generation, std::function<void()> done);
    void fitColumnsOnFirstRows(std::function<void()> done);

    std::unique_ptr<tablecopy::TextBuilder> copyBuilder;
    bool copyIsSelection = false;
    bool copyRestart = false;
    bool copyHeaderClickable = false;
    QList<QMetaObject::Connection> copyConnections;
    QMetaObject::Connection sortingConnection;
    // Waits for a result's first rows to fit its columns to.
    QMetaObject::Connection firstRowsConnection;

    std::vector<bool> fittedRows;
    bool fittingAsShown = false;
    // Counts the models set: a fitting in parts ends when it changes.
    int modelGeneration = 0;
    QPoint dragStartPosition;
    bool dragStarted = false;
    QString dragPreviewText;
    QString statementText;
    QMenu *headerMenu = nullptr;
    QAction *selectColumnAction = nullptr;
    QMenu *contextMenu = nullptr;
    QMenu *formatColumnMenu = nullptr;
    QMenu *quickVizMenu = nullptr;
    QPoint contextMenuPosition;
    QAction *resizeToFitAction = nullptr;
    QAction *copySelectedAction = nullptr;
    QAction *copySelectedWithoutHeadersAction = nullptr;
    QAction *copyAllAction = nullptr;
    QAction *copyAllWithoutHeadersAction = nullptr;
    QAction *resultsToExcelAction = nullptr;
    // The six above, in the order of tablecopy's copy entries.
    std::array<QAction *, 6> copyEntries{};
    QAction *saveTableAction = nullptr;
    QAction *createQuickVizAction = nullptr;
    QAction *defaultFormatAction = nullptr;
    QAction *multilineFormatAction = nullptr;
    QAction *prettyPrintFormatAction = nullptr;
    QAbstractTableModel *columnInfoModel = nullptr;
    QWidget *dialogParent = nullptr;
    QWidget *ownerWidget = nullptr;
};
