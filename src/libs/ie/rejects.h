// Import/export library: records the server refused during a direct
// import (its import error records), and the rejected-rows file.
//
// The server numbers the records of the stream it is sent from 1 and
// gives their offsets in that stream. A converted text import sends NRB
// records made from the lines of a text file: the log of the records sent
// since the stream's header leads the server's numbers back to the lines,
// offsets and texts of the file. A direct NRB import sends the file's own
// records, whose bytes are taken from the chunk sent when the server does
// not give them. Either way the record goes to the rejected-rows file and
// is counted with the job's rejected records.
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>
#include <cstdio>

// One import error record as the driver gives it.
struct ServerRejection {
    int64_t number;      // in the stream, from 1; -1 when not given
    int64_t offset;      // of its first byte in the stream; -1 when not given
    const char *bytes;   // the record as the server read it; null: not given
    int32_t length;
    const char *text;    // "[SQLSTATE]: message"
};

// Takes a refused record of a kind that keeps them this way (kind 2 with
// its log, kind 3 with its rejected-rows file): message 360 naming the
// record's place in the input, the record written to the rejected-rows
// file, the handle's rejected count raised. False for the others, whose
// callers capture the record themselves.
bool TakeServerRejection(ImpExpHandle *handle, const ServerRejection &rejection);
// Whether the handle's kind takes refused records this way.
bool TakesServerRejections(const ImpExpHandle *handle);

// The job's limit of rejected records (0 meaning 1); none without a job.
int64_t ImportErrorLimit(const ImpExpHandle *handle);

// Kind 2: the log of the records sent. 0, or -4 after message 101.
int16_t SentLogStart(ImpExpHandle *handle);
void SentLogFree(ImpExpHandle *handle);
// The record the reader has just read goes into the stream as its next
// record; SentLogDropLast when it did not after all.
void SentLogAdd(ImpExpHandle *handle);
void SentLogDropLast(ImpExpHandle *handle);
// After data went to the server: the records it has had are forgotten.
// The record written last may lie partly in data not yet sent, so it
// stays unless the whole stream has been sent (all).
void SentLogSent(ImpExpHandle *handle, bool all);
// A new header starts the server's numbering again.
void SentLogRestart(ImpExpHandle *handle);

// Kind 3: the chunk about to be sent as it was read (null when what is
// sent is made from it, so that the server's offsets are not its own).
// A version 1 or 2 chunk continues the one before after skip bytes.
void NoteSentChunk(ImpExpHandle *handle, const unsigned char *chunk, int32_t length, int32_t skip = 0);
// After it was sent: its end is kept for a record that goes on into the
// next chunk (versions 1 and 2), or forgotten.
void KeepSentChunkEnd(ImpExpHandle *handle, bool continued);

// The rejected-rows file of an import: opened for writing (appending with
// append); 0, or the status of message 242.
int16_t OpenRejectedFile(ImpExpHandle *handle, const char *name, bool append, FILE **out);
// Closes it; a file the run created and left empty is removed.
void CloseRejectedFile(ImpExpHandle *handle, FILE **file);
