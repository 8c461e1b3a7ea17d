// The inspector of a server plugin: its state and the details of its
// loaded module, read from the loaded-modules table, and its privileges.
#pragma once

#include <QMap>
#include <QPointer>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"

class DataItem;
class DataItemWithMetadata;
class PrivilegesTabWidget;
class QLineEdit;

class PluginObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    explicit PluginObjectView(DataItem *plugin);

    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;
    void updateTab(int index, bool force);
    void updatePlugin();

    // "Inactive", "Safe", "Active", "Being Dropped" or "Unknown".
    static QString stateText(const QString &state);

    // For tests and scenes: the field of a label ("State:").
    QLineEdit *field(const QString &label) const { return fields.value(label); }
    PrivilegesTabWidget *privileges() const { return privilegesTab; }

protected:
    void customEvent(QEvent *event) override;

private slots:
    void tabChanged(int index);

private:
    QPointer<DataItemWithMetadata> plugin;
    QMap<QString, QLineEdit *> fields;
    PrivilegesTabWidget *privilegesTab = nullptr;
    int currentTabIndex = 0;
};
