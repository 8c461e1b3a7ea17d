// The set-up and release routines of the operation kinds. A kind without a
// set-up is refused with message 151; one without a release routine leaves
// the handle's common release to free what it holds.
#include "libs/ie/impexp_records.h"

const ImpExpKindRoutines g_ImpExpKinds[OP_KIND_COUNT] = {};
