// The collections the root's set-up places in the tree: schemas, users and
// groups, privilege domains and privileges, connectors and script
// environments. Each has its own header; this one brings them together for
// those who reach every collection through it.
#pragma once

#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
