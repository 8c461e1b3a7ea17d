// Import/export library: numbered messages, the message queue, trace,
// allocation and small string routines.
//
// Every problem is queued on the transfer handle as a numbered message
// (number, type, expanded text); the catalogue gives each number its type
// and its text. Statuses are signed 16-bit: 0 success, -2 warning (a
// record-level error only rejects the record), -3 no more data, -4 error,
// -5 bad handle, -6 out of memory, -7 aborted; MinResult folds them.
#pragma once

#include "libs/ie/ieformat.h"
#include "libs/ie/impexp_records.h"

#include <cstddef>
#include <cstdint>

// ---- the catalogue ------------------------------------------------------------------

struct MsgDef {
    int16_t number;
    int16_t type; // MSG_WARNING, MSG_ERROR, MSG_FATAL
    const char *text;
};

// The catalogue in order, its last entry the terminator {-1, 4, "Unknown Error"}.
extern const MsgDef g_MsgCatalogue[];
extern const int32_t g_MsgCatalogueSize; // entries, the terminator included

// The entry of a number; the terminator for an unknown number.
const MsgDef *FindMsgDef(int32_t number);

// "FATAL ERROR", "ERROR", "WARNING", "INFORMATION" by type, else "UNKNOWN
// TYPE".
const char *MessageTypeName(int32_t type);
// A numbered message as the tools show it: "<type name> <number>:", the
// text and "<end> END", a line each; the end is the type name unless one is
// given (a warning told again on standard error ends "ERROR END").
std::string MessageBlockText(int32_t number, int32_t type, const char *text, const char *end = nullptr);

// Texts are expanded into buffers of this size and cut to one byte less.
constexpr int32_t MSG_TEXT_BUFFER = 250;

// ---- issuing and queueing -------------------------------------------------------------

// Queues message number with its text expanded by the arguments. ERROR
// messages of kinds 1 and 2 (text imports) and 5 and 6 (text exports) get
// the location of the record in front and, for imports, note the record in
// the bad-record list. Returns -2 for a WARNING or an ERROR, -4 for a FATAL
// ERROR, an unknown number, or a message that could not be queued.
int16_t IssueMessageArgs(ImpExpHandle *handle, int32_t number, const MsgArg *args, size_t count);

template <typename... A>
int16_t IssueMessage(ImpExpHandle *handle, int32_t number, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg()};
    return IssueMessageArgs(handle, number, list, sizeof...(A));
}

// Appends a node holding a copy of text: 0, or -4 with the queue's lost flag
// set when memory ran out (nothing is queued then).
int16_t AddMsgToList(ImpExpHandle *handle, int16_t number, int16_t type, const char *text);
// Takes the oldest message (a lost-message flag first, as message 101):
// 0, or -3 when the queue is empty.
int16_t MsgQueueTake(MsgQueue *queue, int16_t *number, int16_t *type, char *text, int16_t size, int16_t *copied);
void FreeMsgList(ImpExpHandle *handle);

// The handle when it is non-null and live, else null.
ImpExpHandle *CheckHandle(ImpExpHandle *handle);

// Whether a transfer step of set_size may run on the live handle: 0, or
// what the step returns instead (no more data once the transfer is done).
int16_t CheckStepReady(ImpExpHandle *handle, int32_t set_size);

inline int16_t MinResult(int16_t a, int16_t b) { return a < b ? a : b; }

// ---- trace -------------------------------------------------------------------------------

void TraceArgs(const char *format, const MsgArg *args, size_t count);

template <typename... A>
void TraceMsg(const char *format, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg()};
    TraceArgs(format, list, sizeof...(A));
}

// A connection string as a trace may show it: every PWD and PASSWORD value
// replaced by "********".
std::string MaskConnectionPasswords(const char *connection_string);

// ---- allocation ------------------------------------------------------------------------------

// With a handle, a failure queues message 101 (the caller returns -4).
void *IeCalloc(ImpExpHandle *handle, size_t size);
void *IeRealloc(ImpExpHandle *handle, void *block, size_t size); // the old block stays on failure
void IeFree(void *block);

// ---- strings ------------------------------------------------------------------------------------

// Copies min(capacity - 1, length + 1) bytes and terminates the buffer at
// capacity - 1; *copied gets that count. Returns 0.
int16_t CopyOutString(char *buffer, int32_t capacity, int16_t *copied, const char *text, int32_t length);
// Folds a possibly quoted SQL identifier in place: unquoted parts
// upper-cased, quotes removed, doubled quotes kept as one.
void FoldIdentifier(char *text);
// A folded heap copy (malloc, no message): 0, or -4 when memory runs out.
int16_t DupFoldIdentifier(const char *text, char **copy);
void TrimRight(char *text);
// Compares exactly n characters, upper-cased, not stopping at a NUL.
int32_t StrNCaseCmp(const char *a, const char *b, int32_t n);
// Dump to standard output; returns the number of 4-byte groups.
int32_t DumpBytes(const char *label, const void *bytes, int32_t length);
