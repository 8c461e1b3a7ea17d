// The RAM / Disk tab's sub-tabs over the table's column list: RAM Usage
// (the estimate by component, with its usage bar and legend), Alignment
// (where each column's slot lies and the padding before it) and
// Optimization (a column order that wastes less of every row).
#pragma once

#include <QPointer>
#include <QWidget>

#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"

class CopyEnabledTableWidget;
class CreateTextItem;
class QGridLayout;
class QLabel;
class QTextEdit;
class RamDiskTabWidget;
class Table;

// A usage bar of 300 x 24 pixels: green, red and blue segments in
// proportion to three values, framed, with a byte total written across.
class MyBar : public QWidget
{
public:
    MyBar();

    // Stores the values and repaints.
    void setValues(double first, double second, double third, qint64 total);
    qint64 totalValue() const { return total; }
    // What the bar writes: the total without markup, then " total".
    QString barText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double first = 0;
    double second = 0;
    double third = 0;
    qint64 total = 0;
    int barWidth = 300;
    int barHeight = 24;
};

// One legend entry: a flat button showing a coloured square, then a label.
class MyButton : public QWidget
{
public:
    MyButton(const QIcon &icon, const QString &text, QWidget *parent);

    void setText(const QString &text);
    QString text() const;

private:
    QLabel *label;
};

class RamUsageTabWidget : public TabWidget
{
    Q_OBJECT

public:
    RamUsageTabWidget(ObjectViewWidget *view, RamDiskTabWidget *container, Table *table, QueriedItem *rowCountItem,
                      QueriedItem *columnListItem);

    void updateContents(bool refresh) override;
    void updateValues();
    void setCellText(const QString &text, int row, int column);

    // For the tab's tests and scenes.
    QString cellText(int row, int column) const;
    MyBar *usageBar() const { return bar; }
    MyButton *shareLabel(int index) const { return shares[index]; }
    bool showsNotInRamBanner() const { return banner != nullptr; }

private slots:
    void itemChanged(DataItem *item);
    void ramUsageItemChanged(DataItem *item);

private:
    QPointer<RamDiskTabWidget> container;
    QPointer<QueriedItem> columnListItem;
    QGridLayout *grid = nullptr;
    MyBar *bar = nullptr;
    MyButton *shares[3] = {nullptr, nullptr, nullptr};
    QLabel *banner = nullptr;
};

class AlignmentTabWidget : public TabWidget
{
    Q_OBJECT

public:
    AlignmentTabWidget(ObjectViewWidget *view, Table *table, QueriedItem *columnListItem);

    void updateContents(bool refresh) override;
    CopyEnabledTableWidget *alignmentGrid() const { return grid; }

private slots:
    void itemChanged(DataItem *item);

private:
    CopyEnabledTableWidget *grid = nullptr;
};

class OptimizationTabWidget : public TabWidget
{
    Q_OBJECT

public:
    OptimizationTabWidget(ObjectViewWidget *view, Table *table, CreateTextItem *item, QueriedItem *columnListItem);

    void updateContents(bool refresh) override;
    QLabel *headline() const { return headlineLabel; }
    QTextEdit *proposal() const { return proposalEdit; }

protected slots:
    void itemChanged(DataItem *item);

private:
    QPointer<QueriedItem> columnListItem;
    QLabel *headlineLabel = nullptr;
    QTextEdit *proposalEdit = nullptr;
};
