// Ending the connection's transaction: Commit or Rollback on the wire.
#pragma once

#include <cstdint>

struct EnvRecord;
struct DbcRecord;

// completion 0 commits, anything else rolls back. Sends nothing when no
// transaction is open. The SQL return code of the reply.
int16_t end_transaction(DbcRecord *dbc, int16_t completion);
int16_t lclTransact(EnvRecord *env, DbcRecord *dbc, int16_t completion);
// The end of the transaction that autocommit and a closed cursor ask for.
int16_t cache_cursors_at_commit(EnvRecord *env, DbcRecord *dbc, int16_t completion);
