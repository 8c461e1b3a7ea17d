// The RAM / Disk tab of the table inspector: a summary of how the server
// holds the table (RAM images, statistics sizes, fragmentation and its
// predicate, RAM stores of a replicated image) over an inner tab container
// with the sub-tabs Slab Administration, RAM Usage, Alignment, Optimization
// and, when the server shows the table's disk fragments, Disk Distribution.
#pragma once

#include <QPointer>

#include "qtapps/qvconsole/meta/qvc_metadata.h"

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"

class AlignmentTabWidget;
class OptimizationTabWidget;
class QLabel;
class QLineEdit;
class QTextEdit;
class QTreeWidget;
class RamUsageTabWidget;
class Table;
class TableView;

// The inner tab container: the sub-tabs' view; it shows no object of its
// own and its owner drives every update.
class DetailsTabWidget : public ObjectViewWidget
{
public:
    DetailsTabWidget();

    void refresh() override;
    DataItem *displayedItem() override;
};

class DiskDistributionTabWidget : public TabWidget
{
    Q_OBJECT

public:
    DiskDistributionTabWidget(ObjectViewWidget *view, Table *table, QueriedItem *item);

    void updateContents(bool refresh) override;
    QTreeWidget *distributionTree() const { return tree; }

protected slots:
    void itemChanged(DataItem *item);

private:
    QTreeWidget *tree = nullptr;
};

class SlabsTabWidget : public TabWidget
{
    Q_OBJECT

public:
    SlabsTabWidget(ObjectViewWidget *view, Table *table);

    void updateContents(bool refresh) override;

    QLineEdit *allSlabsField() const { return allSlabsEdit; }
    QLineEdit *currentSlabsField() const { return currentSlabsEdit; }
    QPushButton *setButton() const { return setSlabsButton; }

private slots:
    void updateAllSlabsLineEdit();
    void updateCurrentSlabsLineEdit();
    void setSlabs();
    void updateAllSlabs(DataItem *item);
    void updateCurrentSlabs(DataItem *item);

private:
    // The root of the table's schema, else the table's own.
    Metadata *root() const;

    QLineEdit *allSlabsEdit = nullptr;
    QLineEdit *currentSlabsEdit = nullptr;
    QPushButton *setSlabsButton = nullptr;
    QPointer<QueriedItem> diskSlabsItem;
    QPointer<QueriedItem> slabUsageItem;
};

class RamDiskTabWidget : public TabWidget
{
    Q_OBJECT

public:
    RamDiskTabWidget(TableView *view, Table *table, Metadata *metadata);
    ~RamDiskTabWidget() override;

    void updateContents(bool refresh) override;

    QueriedItem *ramUsageItem() const { return ramUsage; }
    qint64 ramUsed() const { return usedBytes; }
    qint64 ramFree() const { return freeBytes; }

    DetailsTabWidget *detailsTabs() const { return details; }
    QLabel *horizontalFragmentation() const { return horizontalFragmentationLabel; }
    QTextEdit *predicateBox() const { return predicateEdit; }
    QLineEdit *ramSizeField() const { return ramSizeEdit; }
    QLineEdit *ramFreeField() const { return ramFreeEdit; }
    QLineEdit *replicatedField() const { return replicatedEdit; }

    // The text of a fragmentation code; "" for an unknown one.
    static QString fragmentationText(int fragmentation);

protected:
    void customEvent(QEvent *event) override;

private slots:
    void tabChanged(int index);
    void fragmentationItemChanged(DataItem *item);
    void ramUsageItemChanged(DataItem *item);

private:
    void updateSubTab(int index, bool refresh);
    void buildSummary(Table *table, class QGridLayout *grid);

    int currentSubTab = 0;
    QPointer<Metadata> root;
    DetailsTabWidget *details;
    QueriedItem *diskDistributionItem;
    QueriedItem *ramUsage;
    QueriedItem *alignmentItem;
    qint64 usedBytes = 0;
    qint64 freeBytes = 0;
    DiskDistributionTabWidget *diskDistributionTab;
    SlabsTabWidget *slabsTab;
    RamUsageTabWidget *ramUsageTab;
    AlignmentTabWidget *alignmentTab;
    OptimizationTabWidget *optimizationTab;
    QLabel *horizontalFragmentationLabel = nullptr;
    QTextEdit *predicateEdit = nullptr;
    QLineEdit *ramSizeEdit = nullptr;
    QLineEdit *ramFreeEdit = nullptr;
    QLineEdit *replicatedEdit = nullptr;
};
