#include "qtapps/qvconsole/meta/qvc_objectcollections.h"

Users::Users(Users *groups, Metadata *root) : DataItemWithMetadata(root), groups(groups)
{
    setText(groups ? QStringLiteral("Users") : QStringLiteral("Groups"));
    setObjectName(groups ? QStringLiteral("users") : QStringLiteral("groups"));
}

User *Users::userById(int id)
{
    if (childCount() == 0)
        update();
    return byId.value(id);
}

Domains::Domains(Metadata *root) : QueriedItem(root, nullptr)
{
    setText(QStringLiteral("Privileges"));
    setObjectName(QStringLiteral("domains"));
    setSql(QStringLiteral("select DOMAIN, TEXT from SYS.OXA_ALLPRIVS_DOMAINTEXT order by TEXT at now"));
}

Privileges::Privileges(Metadata *root) : QueriedItem(root, nullptr)
{
    setText(QStringLiteral("Privileges"));
    setObjectName(QStringLiteral("privileges"));
    setProperty(QStringLiteral("hasPrivileges"), valueFalse, false);
    setSql(QStringLiteral("select DOMAIN, PRIVNO, TEXT from SYS.OXA_ALLPRIVS_TEXT order by TEXT at now"));
}

Connectors::Connectors(Metadata *root) : QueriedItem(root, nullptr)
{
    setText(QStringLiteral("Connectors"));
    setObjectName(QStringLiteral("connectors"));
}

ScriptEnvs::ScriptEnvs(Metadata *root) : QueriedItem(root, nullptr)
{
    setText(QStringLiteral("ScriptEnvs"));
    setObjectName(QStringLiteral("scriptenvs"));
}
