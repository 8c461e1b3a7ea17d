// The inspectors of the system (the connection's root) and of a schema:
// how the rows lie on the disk stores and slabs, with totals; which slabs
// exist and which the system default or the schema uses, changed through
// the slabs dialog; and the privileges. The two differ only in their
// object, the items they read and what the slab change passes on.
#pragma once

#include <QPointer>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"

class DataItem;
class Metadata;
class PrivilegesTabWidget;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QueriedItem;
class SlabsItem;

class DiskInfoObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;
    void updateTab(int index, bool force);

    // For tests and scenes.
    QTabWidget *diskInfo() const { return diskInfoTabs; }
    QTreeWidget *distributionTree() const { return tree; }
    QLineEdit *systemSlabsField() const { return slabsEdit; }
    QLineEdit *currentSlabsField() const { return currentSlabsEdit; }
    QPushButton *setSlabsButton() const { return slabsButton; }
    PrivilegesTabWidget *privileges() const { return privilegesTab; }

public slots:
    void update();
    void setSlabs();

private slots:
    void itemChanged(DataItem *item);
    void updateCurrentSlabs(DataItem *item);
    void updateFromSlabsItem(DataItem *item);
    void tabChanged(int index);

protected:
    DiskInfoObjectView(DataItem *object, Metadata *root, bool schema);
    // The constructor's steps after the subclass is complete.
    void build();

private:
    void buildDistributionPage();

    QPointer<DataItem> object;
    QPointer<Metadata> root;
    bool forSchema;
    int currentTabIndex = 0;
    QPointer<QueriedItem> distributionItem;
    QPointer<QueriedItem> slabUsage;
    QPointer<SlabsItem> diskSlabs;
    QTabWidget *diskInfoTabs = nullptr;
    QWidget *distributionPage = nullptr;
    QTreeWidget *tree = nullptr;
    QWidget *slabsPage = nullptr;
    QLineEdit *slabsEdit = nullptr;
    QLineEdit *currentSlabsEdit = nullptr;
    QPushButton *slabsButton = nullptr;
    PrivilegesTabWidget *privilegesTab = nullptr;
};

class SystemObjectView : public DiskInfoObjectView
{
    Q_OBJECT

public:
    explicit SystemObjectView(Metadata *root);
};

class SchemaObjectView : public DiskInfoObjectView
{
    Q_OBJECT

public:
    explicit SchemaObjectView(DataItem *schema);
};
