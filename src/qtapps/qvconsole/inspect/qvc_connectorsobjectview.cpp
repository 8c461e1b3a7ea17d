/*
 * Fills two list inspectors, each from one query over a whole catalogue view. A view's constructor
 * makes its info item, with null metadata when it has no object, and hands it to start. The answer
 * comes to takeResults, which merges the rows by id and takes over the column labels, and
 * itemChanged passes changes on to the view.
 */
#include "qtapps/qvconsole/inspect/qvc_connectorsobjectview.h"

#include "qtapps/qvconsole/meta/qvc_metadata.h"

ConnectorsObjectView::ConnectorsObjectView(DataItemWithMetadata *connectors) : ObjectListView(connectors)
{
    start(new ConnectorsInfo(connectors ? connectors->metadata() : nullptr, this));
}

ScriptEnvsObjectView::ScriptEnvsObjectView(DataItemWithMetadata *scriptEnvs) : ObjectListView(scriptEnvs)
{
    start(new ScriptEnvsInfo(scriptEnvs ? scriptEnvs->metadata() : nullptr, this));
}

CatalogueListInfo::CatalogueListInfo(Metadata *root, ObjectListView *listView, const QString &text,
                                     const QString &objectName, const QString &sql)
    : QueriedItem(root, nullptr), view(listView)
{
    setText(text);
    setObjectName(objectName);
    setSql(sql);
}

void CatalogueListInfo::takeResults(DataItem *results)
{
    mergeRowsById(this, rows, results);
    QList<QVariant> labels;
    for (int column = 0; column < results->columnCount(); ++column)
        labels << results->headerData(column);
    // The query selects every column, so the captions are known only from the answer.
    setValues(labels);
}

void CatalogueListInfo::itemChanged(DataItem *item)
{
    // The guarded pointer is null once the view is gone.
    if (view)
        view->itemChanged(item);
}

ConnectorsInfo::ConnectorsInfo(Metadata *root, ConnectorsObjectView *view)
    : CatalogueListInfo(root, view, QStringLiteral("ConnectorsInfo"), QStringLiteral("connectorsinfo"),
                        QStringLiteral("select * from oxa_allexternal_connector at now"))
{
}

// The view name loses its "all" only when serverAtLeast792 holds; without metadata it keeps it.
ScriptEnvsInfo::ScriptEnvsInfo(Metadata *root, ScriptEnvsObjectView *view)
    : CatalogueListInfo(root, view, QStringLiteral("ScriptEnvsInfo"), QStringLiteral("scriptenvsinfo"),
                        QStringLiteral("select * from oxa_") +
                            (root && root->serverAtLeast792() ? QString() : QStringLiteral("all")) +
                            QStringLiteral("script_environment at now"))
{
}
