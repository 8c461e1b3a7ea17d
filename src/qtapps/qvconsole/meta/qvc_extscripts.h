// The external scripts of a schema.
#pragma once

#include "qtapps/qvconsole/meta/qvc_querieditem.h"

class ExtScript;

class ExtScripts : public QueriedItem
{
    Q_OBJECT

public:
    ExtScripts(Metadata *root, int schemaId);

    void update() override {}
    // A row of the external-script list from the schema loader.
    void addExtScriptFromTreeRow(DataItem *row);
};
