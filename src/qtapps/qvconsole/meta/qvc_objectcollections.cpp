#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
