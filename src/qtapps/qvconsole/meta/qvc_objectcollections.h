// The collections of the root's tree: schemas, users and groups, privilege
// domains and privileges, connectors and script environments each have
// their own header, included here for those who reach every collection
// through this one.
#pragma once

#include <QMap>
#include <QString>

#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
