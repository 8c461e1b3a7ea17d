// Import/export library: checkpoints of a convert-and-load import, and the
// rows of rejected records.
//
// A checkpointed import commits its rows every N records together with its
// row in OXA_IMPORT_CHECKPOINT (keyed by NAME, the last 32 characters of the
// job name, and IMPORT_ID, the checkpoint name), so that a later run can
// restart after the last committed record. The table is created, or given
// the columns older versions lacked, on first use.
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>
#include <string>

// How long the upgrade of an older checkpoint table waits for another
// session's lock before it gives up (milliseconds).
extern int32_t g_CheckpointLockWaitMs;

// The NAME of a job's checkpoint row: the last 32 characters of the name,
// never cut inside a UTF-8 sequence.
std::string CheckpointRowName(const char *name);

int16_t SetupNewCheckpoint(ImpExpHandle *handle, const char *name, const char *import_id, const char *prefix,
                           int32_t frequency, int32_t time_period);
// The row's frequency, its RECNO + 1 as the first record to read, its byte
// offset (-1 when it has none) and its time period.
int16_t RestartCheckpoint(ImpExpHandle *handle, const char *name, const char *import_id, const char *prefix,
                          int32_t *frequency, int32_t *start_record, int64_t *start_byte, int32_t *time_period);
// Adds FILE_OFFSET and TIME_PERIOD to a table of an older version: 0; -1
// failure; -2 the table was locked by another session.
int16_t UpgradeCheckpointTable(ImpExpHandle *handle, const char *prefix);
// The same, tried again every 15 ms while the table is locked, for at most
// g_CheckpointLockWaitMs (then -1).
int16_t UpgradeCheckpointTableRetry(ImpExpHandle *handle, const char *prefix);
// Prepares the checkpoint update on a statement of its own.
int16_t StartCheckpoint(ImpExpHandle *handle, const char *name, const char *prefix, const char *import_id);
// Records the position and commits it with the rows imported so far.
int16_t TakeCheckpoint(ImpExpHandle *handle, int64_t records_read, int64_t byte_offset);
// Deletes the row of a completed import.
int16_t FinishCheckpoint(ImpExpHandle *handle, const char *name, const char *prefix, const char *import_id);
// Writes the rejected records as rows of OXA_IMPORT_ERRORS; failures are
// posted, not returned. *count becomes 0.
void WriteImportErrors(ImpExpHandle *handle, const BadRecordEntry *entries, int32_t *count, const char *prefix,
                       const char *import_id);
// Frees the checkpoint statement and state of the handle.
void FreeCheckpointState(ImpExpHandle *handle);
