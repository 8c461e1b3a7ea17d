// Query queues as the console administers them: creating a queue, its
// limits, state and the default queue, a user's queue, and the order of
// the jobs that wait in a queue. Each statement also as an explain probe.
#pragma once

#include <string>

#include "server/admin_statements.h"

namespace qvts {

// CREATE QUEUE Q; ALTER QUEUE Q SET MAXRUN TO n | SET MAXWAIT TO n | SET
// STATE TO RUNNING|PAUSED | SET DEFAULT (SYS.OXA_CURRENT_PARAM q<id>_maxrun,
// q<id>_maxwait, q<id>_pause; OXA_PARAM queue_num); ALTER USER U SET QUEUE
// TO Q (OXA_USER_PARAM queue_num); UPDATE SYS.OXA_QUERY_QUEUES SET
// BARRIER=0|1 | PUT_BEFORE=j WHERE JOB_ID=k on the jobs that wait (the
// shared table's rows; running jobs are the sessions' own).
AdminResult queue_statement(AdminEnv &env, const std::string &text);
bool queue_recognises(const std::string &text);

} // namespace qvts
