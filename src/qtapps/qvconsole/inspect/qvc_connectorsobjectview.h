// The connectors and script environments list inspectors and their info
// items (the shared view and merge are in qvc_queuesobjectview.h).
#pragma once

#include "qtapps/qvconsole/inspect/qvc_queuesobjectview.h"

class ConnectorsObjectView : public ObjectListView
{
    Q_OBJECT

public:
    explicit ConnectorsObjectView(DataItemWithMetadata *connectors);
};

class ScriptEnvsObjectView : public ObjectListView
{
    Q_OBJECT

public:
    explicit ScriptEnvsObjectView(DataItemWithMetadata *scriptEnvs);
};

// Every column of a catalogue view, one row per object id.
class CatalogueListInfo : public QueriedItem
{
    Q_OBJECT

public:
    void takeResults(DataItem *results) override;

protected:
    CatalogueListInfo(Metadata *root, ObjectListView *view, const QString &text, const QString &objectName,
                      const QString &sql);

private slots:
    void itemChanged(DataItem *item);

private:
    QPointer<ObjectListView> view;
    QMap<int, DataItem *> rows;
};

class ConnectorsInfo : public CatalogueListInfo
{
    Q_OBJECT

public:
    ConnectorsInfo(Metadata *root, ConnectorsObjectView *view);
};

class ScriptEnvsInfo : public CatalogueListInfo
{
    Q_OBJECT

public:
    ScriptEnvsInfo(Metadata *root, ScriptEnvsObjectView *view);
};
