// CopyEnabledTableWidget: a QTableWidget filled cell by cell by its owner,
// with the results grid's copy popup ("Resize To Fit", "Copy Selected" and
// "Copy All" with and without headers, "Results To Excel") and its C keys.
// No saving, column formats, quick charts, header popup, drags, row
// editing or width memory.
#pragma once

#include <array>

#include <QTableWidget>

class QAction;
class QContextMenuEvent;
class QMenu;

class CopyEnabledTableWidget : public QTableWidget
{
    Q_OBJECT

public:
    CopyEnabledTableWidget(int rows, int columns, QWidget *parent = nullptr);
    explicit CopyEnabledTableWidget(QWidget *parent = nullptr);
    ~CopyEnabledTableWidget() override;

    QMenu *cellMenu() const { return contextMenu; }

signals:
    void contextMenuEventFired(QContextMenuEvent *event);

private slots:
    void tableContextMenu(QContextMenuEvent *event);
    void tableAction();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setupContextMenu();
    bool hasSelection() const;
    void copySelected(bool withHeaders);
    void copyAll(bool withHeaders);
    void exportToExcel(const QString &nullText);

    QMenu *contextMenu = nullptr;
    QAction *resizeToFitAction = nullptr;
    QAction *copySelectedAction = nullptr;
    QAction *copySelectedWithoutHeadersAction = nullptr;
    QAction *copyAllAction = nullptr;
    QAction *copyAllWithoutHeadersAction = nullptr;
    QAction *resultsToExcelAction = nullptr;
    // The six above, in the order of tablecopy's copy entries.
    std::array<QAction *, 6> copyEntries{};
};
