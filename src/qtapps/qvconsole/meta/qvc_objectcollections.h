// The collections of schemas, as the root's set-up places them in the
// tree; users and groups, privilege domains and privileges, connectors and
// script environments have their own headers, included here for those
// who reach every collection through this one.
#pragma once

#include <QMap>
#include <QString>

#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_users.h"

class Schema : public DataItemWithMetadata
{
    Q_OBJECT

public:
    explicit Schema(Metadata *root);

    // The schema's tables, views and external scripts collections; null
    // while the schema has none.
    DataItem *tables() const { return tableList; }
    DataItem *views() const { return viewList; }
    DataItem *extScripts() const { return extScriptList; }

protected:
    DataItem *tableList = nullptr;
    DataItem *viewList = nullptr;
    DataItem *extScriptList = nullptr;
};

class Schemas : public DataItemWithMetadata
{
    Q_OBJECT

public:
    explicit Schemas(Metadata *root);

    // Loads all schemas with their objects.
    void update() override {}
    Schema *schemaById(int id) const;
};
