#include "qtapps/qvconsole/meta/qvc_extscripts.h"

ExtScripts::ExtScripts(Metadata *root, int) : QueriedItem(root, nullptr)
{
    setText(QStringLiteral("ExtScripts"));
    setObjectName(QStringLiteral("extscripts"));
}

void ExtScripts::addExtScriptFromTreeRow(DataItem *) {}
