// Ending a connection's transaction (Commit or Rollback on the wire), the
// closing of server cursors that goes with it, and the caching of open
// cursors' rows first when the connection preserves cursors.
#pragma once

#include <cstdint>

struct EnvRecord;
struct DbcRecord;
struct StmtRecord;

// Closes the server cursors of the connection's statements, then sends
// Commit (completion 0) or Rollback (anything else) when a transaction is
// open. The SQL return code of the reply; 0 when nothing was sent.
int16_t end_transaction(DbcRecord *dbc, int16_t completion);
// Ends the transaction of one connection, or of every connection of an
// environment (dbc null), without caching cursors. HY012 for a completion
// other than SQL_COMMIT and SQL_ROLLBACK; 08003 for a connection without a
// server link.
int16_t lclTransact(EnvRecord *env, DbcRecord *dbc, int16_t completion);
// The driver's own commit (autocommit, closing a cursor): in cursor
// preservation mode the rest of every open cursor is fetched into its row
// buffer first, so that the application can go on fetching afterwards.
int16_t cache_cursors_at_commit(EnvRecord *env, DbcRecord *dbc, int16_t completion);
// Within requests written ahead (send_ahead_begin), writes the Commit that
// the driver's own commit after them will need, when that commit would send
// nothing else: a transaction is open and no statement but `closing` (whose
// cursor is being closed) has a server cursor to close. The transaction end
// then reads the Commit's reply in its place. False when it cannot.
bool write_commit_ahead(DbcRecord *dbc, const StmtRecord *closing);
