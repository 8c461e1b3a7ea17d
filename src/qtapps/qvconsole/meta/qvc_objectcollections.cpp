#include "qtapps/qvconsole/meta/qvc_objectcollections.h"

Schema::Schema(Metadata *root) : DataItemWithMetadata(root)
{
    setObjectName(QStringLiteral("schema"));
}

Schemas::Schemas(Metadata *root) : DataItemWithMetadata(root)
{
    setText(QStringLiteral("Schemas"));
    setObjectName(QStringLiteral("schemas"));
}

Schema *Schemas::schemaById(int id) const
{
    for (DataItem *child : childList()) {
        if (child->id() == id)
            return qobject_cast<Schema *>(child);
    }
    return nullptr;
}
