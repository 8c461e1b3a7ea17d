// What the front ends of the loader and unloader libraries (the tools and
// the console's jobs) make of a run's diagnostic records: where the lines
// of its report go, the texts of a record, the file that takes refused
// records back so that they can be corrected and loaded again, and the
// counts and reasons the records come to. The front ends differ only in
// the sink they give.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "libs/clientutil/compat.h"
#include "libs/clientutil/logsink.h"

struct lul_diag_record;

// Where a run's report lines go, by level as the tools' log has them
// (LOG_ERROR, LOG_NOTE, LOG_DETAIL): the client runtime's one log sink.
// Every line the libraries' front ends tell of a run passes there, so that
// there is one place to move them.
using lul_sink = log_sink;

// The message of a diagnostic without its leading bracketed tags
// ("[vendor][driver] text" -> "text").
const char *lul_diag_strip_tags(const char *message);
// "WARNING", "ERROR" or "UNKNOWN ERROR" by the record's type flag.
const char *lul_diag_type_name(const lul_diag_record *record);
// A rejected record of the conversion kind as the loader program tells it:
// "[CONVERSION ERROR] file offset 5, record 2, column 1 (I), offset 0",
// a newline, the message indented by four blanks and an empty line. The
// column is named from columns (the first is column 1; blank when the list
// is short); the column and the offset are left out when the record has
// none.
std::string lul_diag_conversion_text(const lul_diag_record *record, const std::vector<std::string> &columns);
// Any record as the tools' log shows it: "[SQL ERROR] ...", "[ODBC ERROR]
// ...", "[WARNING] ...", "[ERROR] ..." or the conversion text above.
std::string lul_diag_log_text(const lul_diag_record *record, const std::vector<std::string> &columns);
// The record as the console's reports give a failure: ", QV7 state: ...",
// ", SQL state:...", ", ODBC message:...", ", context:..." for the parts it
// has.
std::string lul_diag_failure_text(const lul_diag_record *record);
// The reason in a few words, for a window: the driver's message without its
// tags, or the library's own text (with the system's words for a system
// error).
std::string lul_diag_reason(const lul_diag_record *record);

// The file refused records are written back to, opened on the first one.
// The server hands a text record over without its terminator: each gets it
// back, so that the file can be corrected and loaded again; NRB records
// carry their length and follow one another as they are.
struct lul_rejects {
    std::string path; // empty: the records go nowhere
    bool append = false;
    int64_t limit = 0; // the most records written; 0 all
    FILE *stream = nullptr;
    int64_t written = 0;
};

// Names the file (null or empty: none); nothing is opened yet.
void lul_rejects_init(lul_rejects *rejects, const char *path, bool append, int64_t limit);
// Writes the record's bytes (a record of the conversion kind; others are
// left alone). A file that cannot be opened is told once and forgotten, a
// short write told each time. -1 for either, else 0.
int lul_rejects_write(lul_rejects *rejects, const lul_diag_record *record, int32_t terminator, bool nrb,
                      const lul_sink *sink);
// Closes the file, telling a failure to flush it; -1 then, else 0.
int lul_rejects_close(lul_rejects *rejects, const lul_sink *sink);

// What the diagnostic records of a run came to.
struct lul_report {
    int64_t records = 0;  // records taken
    int64_t rejected = 0; // refused records among them
    std::string failure;  // the first record, in lul_diag_failure_text form
    std::string reason;   // the first error's lul_diag_reason
    std::string state;    // the SQLSTATE of the record the reason is from
    bool reason_decisive = false; // the reason is an error's, not a refused record's
    std::vector<std::string> columns; // the target's column names
    bool columns_fetched = false;
    lul_rejects rejects;
};

// Takes one record: its log text goes to the sink at level 1; it is counted,
// and a refused record goes to the refused-records file as well.
void lul_report_take(lul_report *report, const lul_diag_record *record, int32_t terminator, bool nrb,
                     const lul_sink *sink);
