/*
 * Turns diagnostic records into log, failure and reason texts, and gathers those of a run into a
 * report. Each record taken is counted, may set the report's reason and is logged; a refused one
 * is also offered to a file opened on first need. That file is named before the first record is
 * taken and closed after the last.
 */
#include "libs/lulcommon/lul_report.h"

#include <cerrno>
#include <cstring>

#include "libs/lulcommon/lul_diag.h"

// ---------------------------------------------------------------- record texts

const char *lul_diag_strip_tags(const char *message)
{
    if (!message)
        return "";
    const char *p = message;
    // Counting the depth removes a nested tag whole: "[a[b]] [c] text" gives "text". A tag left
    // open ends the loop and stays in the result, which points into the given message.
    while (*p == '[') {
        int depth = 0;
        const char *q = p;
        for (; *q; ++q) {
            if (*q == '[')
                ++depth;
            else if (*q == ']' && --depth == 0)
                break;
        }
        if (!*q)
            break;
        p = q + 1;
        while (*p == ' ')
            ++p;
    }
    return p;
}

const char *lul_diag_type_name(const lul_diag_record *record)
{
    return record->is_error == 0 ? "WARNING" : record->is_error == 1 ? "ERROR" : "UNKNOWN ERROR";
}

std::string lul_diag_conversion_text(const lul_diag_record *record, const std::vector<std::string> &columns)
{
    char where[64] = "";
    if (record->char_offset >= 0)
        snprintf(where, sizeof where, ", offset %d", record->char_offset);
    std::string column;
    // With the names A and B, column 2 gives ", column 2 (B)" and column 3 gives ", column 3 ()".
    if (record->column_number >= 1) {
        const size_t number = size_t(record->column_number);
        column = ", column " + std::to_string(number) + " (" + (number <= columns.size() ? columns[number - 1] : "") +
                 ")";
    }
    char head[160];
    snprintf(head, sizeof head, "[CONVERSION %s] file offset %lld, record %lld", lul_diag_type_name(record),
             static_cast<long long>(record->record_offset), static_cast<long long>(record->record_number));
    return head + column + where + "\n    " + lul_diag_strip_tags(record->message) + "\n\n";
}

std::string lul_diag_log_text(const lul_diag_record *record, const std::vector<std::string> &columns)
{
    const std::string text = record->text ? record->text : "";
    switch (record->kind) {
    case LUL_DIAG_ODBC:
        // The SQLSTATE is shown only when there is no server code.
        if (record->server_error[0])
            return "[SQL ERROR] " + text + "\n    " + lul_diag_strip_tags(record->message) + "\n\n";
        {
            char state[16];
            snprintf(state, sizeof state, "%5s", record->sqlstate);
            return "[ODBC ERROR] " + text + "\n    " + state + " " + lul_diag_strip_tags(record->message) + "\n\n";
        }
    case LUL_DIAG_MESSAGE:
        return std::string("[") + lul_diag_type_name(record) + "] " + text + "\n\n";
    case LUL_DIAG_SYSTEM:
        return std::string("[") + lul_diag_type_name(record) + "] " + text + ": " + strerror(record->sys_errno) +
               "\n\n";
    // A kind not named above is told as a conversion record too.
    default:
        return lul_diag_conversion_text(record, columns);
    }
}

std::string lul_diag_failure_text(const lul_diag_record *record)
{
    // Each part brings its own leading comma: a record with only SQLSTATE 08001 gives ", SQL
    // state:08001". The message keeps its tags here.
    std::string text;
    if (record->server_error[0])
        text += std::string(", QV7 state: ") + record->server_error;
    if (record->sqlstate[0])
        text += std::string(", SQL state:") + record->sqlstate;
    if (record->message)
        text += std::string(", ODBC message:") + record->message;
    if (record->text)
        text += std::string(", context:") + record->text;
    return text;
}

std::string lul_diag_reason(const lul_diag_record *record)
{
    switch (record->kind) {
    case LUL_DIAG_ODBC:
    case LUL_DIAG_CONVERSION:
        // A message of nothing but tags counts as missing: "[a][b]" falls back to the record's
        // text.
        if (record->message && *lul_diag_strip_tags(record->message))
            return lul_diag_strip_tags(record->message);
        return record->text ? record->text : "";
    case LUL_DIAG_SYSTEM:
        return std::string(record->text ? record->text : "") + ": " + strerror(record->sys_errno);
    default:
        return record->text ? record->text : "";
    }
}

// ---------------------------------------------------------------- refused records

void lul_rejects_init(lul_rejects *rejects, const char *path, bool append, int64_t limit)
{
    rejects->path = path ? path : "";
    rejects->append = append;
    rejects->limit = limit > 0 ? limit : 0;
    // The handle is overwritten, not closed, so a file still open must be closed before this call.
    rejects->stream = nullptr;
    rejects->written = 0;
}

int lul_rejects_write(lul_rejects *rejects, const lul_diag_record *record, int32_t terminator, bool nrb,
                      const lul_sink *sink)
{
    if (rejects->path.empty() || record->kind != LUL_DIAG_CONVERSION)
        return 0;
    if (rejects->limit > 0 && rejects->written >= rejects->limit)
        return 0;
    if (!rejects->stream) {
        rejects->stream = fopen(rejects->path.c_str(), rejects->append ? "ab" : "wb");
        if (!rejects->stream) {
            log_sink_printf(sink, LOG_ERROR,
                            "Unable to open rejected record file %s: %s. Rejected records will not be written "
                            "anywhere.\n",
                            rejects->path.c_str(), strerror(errno));
            // With the path empty, later calls return at the first test, which keeps this to one
            // message.
            rejects->path.clear();
            return -1;
        }
    }
    const size_t length = record->record_text && record->record_text_length > 0 ? size_t(record->record_text_length) : 0;
    // With terminator 10, a record "1,2" gets a newline, while one that already ends in a newline
    // stays as it is. The length test comes first because it guards the index length - 1.
    const bool add_terminator = length > 0 && !nrb && terminator > 0 && terminator < 128 &&
                                static_cast<unsigned char>(record->record_text[length - 1]) != terminator;
    // Cleared so that no stale code is reported; EIO stands in when a failure sets none.
    errno = 0;
    bool ok = fwrite(record->record_text, 1, length, rejects->stream) == length;
    if (ok && add_terminator)
        ok = fputc(terminator, rejects->stream) != EOF;
    // Flushing after each record makes a full disk show at the record it hits, not at closing.
    ok = ok && fflush(rejects->stream) == 0;
    // Failed writes count too, so the limit bounds attempts.
    ++rejects->written;
    if (ok)
        return 0;
    log_sink_printf(sink, LOG_ERROR, "Unable to write to rejected record file %s: %s.\n", rejects->path.c_str(),
                    strerror(errno ? errno : EIO));
    return -1;
}

int lul_rejects_close(lul_rejects *rejects, const lul_sink *sink)
{
    if (!rejects->stream)
        return 0;
    const bool ok = fclose(rejects->stream) == 0;
    // Reset on failure too: a stream can't be used after fclose, and a second close then returns
    // 0.
    rejects->stream = nullptr;
    if (ok)
        return 0;
    log_sink_printf(sink, LOG_ERROR, "Unable to flush rejected record file %s: %s\n", rejects->path.c_str(),
                    strerror(errno));
    return -1;
}

// ---------------------------------------------------------------- the report

void lul_report_take(lul_report *report, const lul_diag_record *record, int32_t terminator, bool nrb,
                     const lul_sink *sink)
{
    if (report->records++ == 0)
        report->failure = lul_diag_failure_text(record);
    // The reason a window gives: the first error that is not a refused
    // record, which says why the run stopped; until one comes, the first
    // record's.
    const bool refused = record->kind == LUL_DIAG_CONVERSION;
    const bool decisive = record->is_error && !refused;
    // For a refused record followed by two errors, the refused one sets the reason, the first
    // error replaces it and the second changes nothing. A leading warning is replaced likewise.
    if (report->records == 1 || (decisive && !report->reason_decisive)) {
        report->reason = lul_diag_reason(record);
        report->state = record->sqlstate;
        report->reason_decisive = decisive;
    }
    log_sink_printf(sink, LOG_ERROR, "%s", lul_diag_log_text(record, report->columns).c_str());
    if (refused) {
        ++report->rejected;
        // The result is ignored because the writer tells its own failures; the record counts as
        // rejected whether or not it reached the file.
        lul_rejects_write(&report->rejects, record, terminator, nrb, sink);
    }
}
