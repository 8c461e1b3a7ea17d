// Translation tables of the server's own character sets: loading from the
// catalogue, merging along the inheritance chain, checking, and the
// per-character encoder and decoder.
#include "libs/ie/iecharsettranslate.h"

#include "libs/clientutil/logsink.h"
#include "libs/ie/iediag.h"
#include "libs/ie/iemessages.h"

#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The range whose domain holds key, or null.
const TranslationRange *find_range(const CharsetTranslation *table, int64_t key)
{
    // Binary search that relies on the order and lack of overlaps that iecharsettranslate_check
    // confirms. An empty table starts with high at -1, so the loop is skipped and null comes back.
    // The key is 64 bits wide so that an unsigned 32-bit value above the int32_t range stays
    // positive when compared with the bounds.
    int32_t low = 0, high = table->range_count - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const TranslationRange &r = table->ranges[mid];
        if (key < r.domain_start)
            high = mid - 1;
        else if (key > r.domain_end)
            low = mid + 1;
        else
            return &r;
    }
    return nullptr;
}

// Makes room for need elements, starting at first and doubling after that. One doubling per call
// is enough because both callers ask for just one element more than they hold. On failure *array
// and *capacity keep their values, so the caller can still free what it has.
template <typename T>
bool grow(ImpExpHandle *handle, T **array, int32_t *capacity, int32_t need, int32_t first)
{
    if (need <= *capacity)
        return true;
    const int32_t next = *capacity ? *capacity * 2 : first;
    T *grown = static_cast<T *>(IeRealloc(handle, *array, sizeof(T) * static_cast<size_t>(next)));
    if (!grown)
        return false;
    *array = grown;
    *capacity = next;
    return true;
}

// Reads the whole catalogue of sets; false after a queued message.
bool read_catalogue(ImpExpHandle *handle, SQLHDBC dbc, CharsetRow **rows, int32_t *count)
{
    // The column order is tied by position to targets and ind below; a column added or moved here
    // must move there too.
    static const char *const kSelect =
        "select id, trim(name), is_fixed_width, octets_per_character, is_ascii7_up_to_127, has_full_unicode, "
        "num_translation_ranges, codepoint_for_unknown, inherits_from from sys.oxa_character_set order by id";
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        ReportError(handle, "select from oxa_character_set");
        return false;
    }
    // Declared ahead of the first goto because C++ does not let a jump to done pass over an
    // initialisation in the same scope.
    bool ok = false;
    int32_t capacity = 0;
    CharsetRow row;
    SQLLEN ind[9];
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR *)kSelect, SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        ReportStatementError(handle, "select from oxa_character_set", stmt);
        goto done;
    }
    {
        // The block around this array exists for the same reason: a goto from above may skip a
        // whole inner scope, but not an initialised variable in its own.
        SQLPOINTER targets[9] = {&row.id,
                                 row.name,
                                 &row.is_fixed_width,
                                 &row.octets_per_character,
                                 &row.is_ascii7_up_to_127,
                                 &row.has_full_unicode,
                                 &row.num_translation_ranges,
                                 &row.codepoint_for_unknown,
                                 &row.inherits_from};
        for (SQLUSMALLINT c = 0; c < 9; ++c) {
            // Only the second column is text. Its buffer length is given in bytes, 258 for 129
            // UTF-16 units, and includes the terminator; for the fixed-size integers ODBC ignores
            // the length, hence 0.
            const bool name = c == 1;
            rc = SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), name ? SQL_C_WCHAR : SQL_C_SLONG, targets[c],
                            name ? static_cast<SQLLEN>(sizeof row.name) : 0, &ind[c]);
            if (!SQL_SUCCEEDED(rc)) {
                ReportStatementError(handle, "bind to select from oxa_character_set", stmt);
                goto done;
            }
        }
    }
    for (;;) {
        // The same bound row receives each fetch. A NULL column sets only its indicator, so
        // without the clearing it would keep the value of the previous row; now it reads as 0.
        memset(&row, 0, sizeof row);
        rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            ReportStatementError(handle, "fetch from select from oxa_character_set", stmt);
            goto done;
        }
        // A NULL parent has to become -1, the value that ends the chain walk in
        // iecharsettranslate_load. Left at 0 it would be taken for the set with id 0.
        if (ind[8] == SQL_NULL_DATA)
            row.inherits_from = -1;
        if (!grow(handle, rows, &capacity, *count + 1, 8))
            goto done;
        (*rows)[(*count)++] = row;
    }
    SQLCloseCursor(stmt);
    ok = true;
done:
    // Reached on success and failure alike once the statement exists. Rows gathered before an
    // error stay in *rows, and the caller frees them.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

// Reads the translation rows of the chain's sets in the direction's terms.
bool read_ranges(ImpExpHandle *handle, SQLHDBC dbc, const std::vector<int32_t> &chain, int32_t direction,
                 TranslationRange **rows, int32_t *count)
{
    // Builds the list for the IN clause: a chain of 7 and 3 gives "7,3".
    std::string ids;
    for (size_t i = 0; i < chain.size(); ++i)
        ids += FormatText("%d%s", chain[i], i + 1 < chain.size() ? "," : "");
    // Both queries deliver set, domain start, domain end and target start, so the rest of the code
    // need not know the direction. For encoding, the Unicode end is computed from the length:
    // codes 128 to 255 starting at Unicode 1024 become the domain 1024 to 1151 with target 128.
    const std::string sql =
        direction == TRANSLATE_TO_UNICODE
            ? FormatText("select charset_id, range_start, range_end, unicode_range_start from "
                         "sys.oxa_charset_translation where charset_id in (%s) order by charset_id, range_start",
                         ids)
            : FormatText("select charset_id, unicode_range_start, unicode_range_start + (range_end - range_start), "
                         "range_start from sys.oxa_charset_translation where charset_id in (%s) order by "
                         "charset_id, unicode_range_start",
                         ids);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        ReportError(handle, "select relevant charsets from oxa_charset_translation");
        return false;
    }
    bool ok = false;
    int32_t capacity = 0;
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        ReportStatementError(handle, "select relevant charsets from oxa_charset_translation", stmt);
        goto done;
    }
    SQLFreeStmt(stmt, SQL_UNBIND);
    for (;;) {
        rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            ReportStatementError(handle, "fetch from oxa_charset_translation", stmt);
            goto done;
        }
        // The four values are fetched in ascending column order, which ODBC requires of SQLGetData
        // unless a driver offers more, and match the field order of TranslationRange.
        SQLINTEGER v[4] = {0, 0, 0, 0};
        for (SQLUSMALLINT c = 0; c < 4; ++c) {
            SQLLEN ind = 0;
            if (!SQL_SUCCEEDED(SQLGetData(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_SLONG, &v[c], 0, &ind))) {
                ReportStatementError(handle, "get data from oxa_charset_translation", stmt);
                goto done;
            }
        }
        if (!grow(handle, rows, &capacity, *count + 1, 10))
            goto done;
        (*rows)[(*count)++] = {v[0], v[1], v[2], v[3]};
    }
    SQLCloseCursor(stmt);
    ok = true;
done:
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

// Prints both ends inclusively; the target end is derived from the domain length, so domain 65-90
// with target 97 shows as range 97-122.
void print_table(const TranslationRange *ranges, int32_t count)
{
    log_printf(LOG_ERROR, "%d translation ranges.\n", count);
    for (int32_t i = 0; i < count; ++i) {
        const TranslationRange &r = ranges[i];
        log_printf(LOG_ERROR, "charset %5d:   domain %d-%d, range %d-%d\n", r.charset_id, r.domain_start, r.domain_end,
                   r.target_start, r.target_start + (r.domain_end - r.domain_start));
    }
}

} // namespace

// Rebuilds the list in a vector in one pass and copies it back only when everything has succeeded.
// The list must already be sorted by domain start. The range inserted last wins over other sets:
// with 0-127 to 0 from set 3 in the list, inserting 65-90 to 1000 from set 7 leaves 0-64 to 0,
// 65-90 to 1000 and 91-127 to 91.
int32_t iecharsettranslate_insert(TranslationRange **list, int32_t *count, int32_t *capacity,
                                  const TranslationRange &range)
{
    const int64_t s = range.domain_start, e = range.domain_end;
    std::vector<TranslationRange> out;
    try {
        // In a list without overlaps the worst case is one range split around the new one, which
        // turns one entry into three.
        out.reserve(static_cast<size_t>(*count) + 2);
        bool placed = false;
        for (int32_t i = 0; i < *count; ++i) {
            TranslationRange x = (*list)[i];
            const int64_t xs = x.domain_start, xe = x.domain_end;
            // The new range goes in ahead of the first entry that starts at or after it, which
            // keeps the output sorted.
            if (!placed && xs >= s) {
                out.push_back(range);
                placed = true;
            }
            // Rows of one set never override each other: an overlap among
            // them is a fault of the catalogue, which the check reports.
            if (xe < s || xs > e || x.charset_id == range.charset_id) { // apart
                if (!placed && xs > s) {
                    out.push_back(range);
                    placed = true;
                }
                out.push_back(x);
                continue;
            }
            if (xs >= s && xe <= e) // covered, or the same domain: the new range replaces it
                continue;
            // Since xs is below s, s - 1 is at least xs, so the remainder is never empty.
            if (xs < s) { // the part before the new range keeps its target
                TranslationRange before = x;
                before.domain_end = static_cast<int32_t>(s - 1);
                out.push_back(before);
            }
            // Still unplaced here means that x began before the new range, so this spot falls
            // between the two remainders of x.
            if (!placed) {
                out.push_back(range);
                placed = true;
            }
            if (xe > e) { // the part after it moves its target along
                TranslationRange after = x;
                after.domain_start = static_cast<int32_t>(e + 1);
                // Skips as many target values as codes were cut off. With x as 128-255 to 1024 and
                // a new range of 160-175, the rest starts at 176 and maps to 1024 + (176 - 128) =
                // 1072.
                after.target_start = static_cast<int32_t>(x.target_start + (e + 1 - xs));
                out.push_back(after);
            }
        }
        // Covers an empty list and a new range that starts after all entries.
        if (!placed)
            out.push_back(range);
    } catch (...) {
        // Nothing has been written to the caller's list yet, so it is still whole.
        return -1;
    }
    const int32_t n = static_cast<int32_t>(out.size());
    if (n > *capacity) {
        int32_t next = *capacity ? *capacity : 8;
        while (next < n)
            next *= 2;
        // A failed realloc leaves the old block valid, and *list still points to it. Because plain
        // realloc is used, the list must be released with free.
        void *grown = realloc(*list, sizeof(TranslationRange) * static_cast<size_t>(next));
        if (!grown)
            return -1;
        *list = static_cast<TranslationRange *>(grown);
        *capacity = next;
    }
    memcpy(*list, out.data(), sizeof(TranslationRange) * static_cast<size_t>(n));
    *count = n;
    return 0;
}

// Guards what find_range depends on. Comparing each range with its predecessor is enough, because
// a start beyond the previous end is also beyond all earlier ones. An empty list passes.
const char *iecharsettranslate_check(const TranslationRange *ranges, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const TranslationRange &r = ranges[i];
        if (r.domain_end < r.domain_start)
            return "start greater than end";
        if (r.domain_start < 0)
            return "domain start negative";
        if (r.domain_end < 0)
            return "domain end negative";
        if (r.target_start < 0)
            return "range start negative";
        if (i > 0) {
            if (r.domain_start < ranges[i - 1].domain_start)
                return "ranges not in order";
            // Both ends are inclusive: 0-64 followed by 65-90 passes, while 0-65 followed by 65-90
            // overlaps.
            if (ranges[i - 1].domain_end >= r.domain_start)
                return "ranges overlap";
        }
    }
    return nullptr;
}

// Walks the inheritance chain in memory from one read of the catalogue, fetches the ranges of all
// its sets with a second query, then merges and checks them. Failures go through done, where a
// partly built table is freed. The caller owns the result and releases it with
// iecharsettranslate_free.
CharsetTranslation *iecharsettranslate_load(ImpExpHandle *handle, SQLHDBC dbc, int32_t charset_id, int32_t direction)
{
    CharsetRow *sets = nullptr;
    int32_t set_count = 0;
    TranslationRange *rows = nullptr;
    int32_t row_count = 0;
    CharsetTranslation *table = nullptr;
    std::vector<int32_t> chain;
    bool ok = false;

    if (!read_catalogue(handle, dbc, &sets, &set_count))
        goto done;
    // The chain from the set to its most distant ancestor.
    for (int32_t id = charset_id; id != -1;) {
        // Rows are looked up by id on each step, so a parent id that is absent from the catalogue
        // fails the load just as an unknown requested set does.
        const CharsetRow *row = nullptr;
        for (int32_t i = 0; i < set_count && !row; ++i)
            if (sets[i].id == id)
                row = &sets[i];
        if (!row) {
            IssueMessage(handle, 920, id);
            goto done;
        }
        // Applies to ancestors as well, since their ranges end up in a table that has a single
        // octet count.
        if (!row->is_fixed_width) {
            IssueMessage(handle, 385, id, row->name);
            goto done;
        }
        // Without this test a cycle would keep the walk going forever. With 5 inheriting from 6
        // and 6 from 5, the third step meets 5 again and stops.
        for (int32_t seen : chain)
            if (seen == id) {
                IssueMessage(handle, 928, FormatText("inheritance cycle at character set %d", id));
                goto done;
            }
        // Only the requested set, first in the chain, supplies the name, the width and the code
        // point for unknowns; ancestors contribute ranges alone. The merge below needs ranges and
        // range_count to start out zeroed.
        if (chain.empty()) {
            table = static_cast<CharsetTranslation *>(IeCalloc(handle, sizeof(CharsetTranslation)));
            if (!table)
                goto done;
            table->id = row->id;
            memcpy(table->name, row->name, sizeof table->name);
            // Both name arrays have 129 units, so the copy fills the whole field and the last unit
            // is forced to be the terminator.
            table->name[128] = 0;
            table->is_fixed_width = row->is_fixed_width;
            table->is_ascii7_up_to_127 = row->is_ascii7_up_to_127;
            table->has_full_unicode = row->has_full_unicode;
            table->octets_per_character = row->octets_per_character;
            table->codepoint_for_unknown = row->codepoint_for_unknown;
        }
        chain.push_back(id);
        id = row->inherits_from;
    }
    if (!read_ranges(handle, dbc, chain, direction, &rows, &row_count))
        goto done;
    {
        // Ancestors first, so that nearer sets win code by code.
        int32_t capacity = 0;
        // Counts down with an unsigned index: for a chain of 7 then 3, k is 1 and then 0, so set 3
        // is inserted first and set 7 cuts into it.
        for (size_t k = chain.size(); k-- > 0;)
            for (int32_t i = 0; i < row_count; ++i)
                if (rows[i].charset_id == chain[k] &&
                    iecharsettranslate_insert(&table->ranges, &table->range_count, &capacity, rows[i]) != 0) {
                    IssueMessage(handle, 101);
                    goto done;
                }
    }
    // The merge never resolves overlaps within one set, so they surface here. The table is printed
    // now because done frees it.
    if (const char *fault = iecharsettranslate_check(table->ranges, table->range_count)) {
        print_table(table->ranges, table->range_count);
        IssueMessage(handle, 928, fault);
        goto done;
    }
    ok = true;
done:
    // Released after success too: the table holds its own copies of the name and ranges.
    IeFree(sets);
    IeFree(rows);
    if (!ok) {
        iecharsettranslate_free(table);
        table = nullptr;
    }
    return table;
}

void iecharsettranslate_free(CharsetTranslation *table)
{
    // Needed by iecharsettranslate_load, which passes null when it fails before the first set is
    // found.
    if (!table)
        return;
    // The range list came from plain realloc in iecharsettranslate_insert and the table itself
    // from IeCalloc, so each goes back through its own counterpart.
    free(table->ranges);
    IeFree(table);
}

int32_t iecharsettranslate_octets(const CharsetTranslation *table) { return table->octets_per_character; }

// Needs a table loaded with TRANSLATE_TO_SET; the table does not record its direction. *status is
// written only on failure, so the caller must clear it beforehand, and in that case out and *pos
// are unchanged.
void iecharsettranslate_encode(uint32_t code_point, const CharsetTranslation *table, uint8_t *out, int32_t *pos,
                               int32_t capacity, int32_t replacement, uint32_t *status)
{
    int64_t key = code_point;
    const TranslationRange *r = find_range(table, key);
    if (!r) {
        // A negative replacement turns off all substitution, including the "?" tried below.
        if (replacement < 0) {
            *status = 4;
            return;
        }
        // The replacement is a code point, not a code of the set, so it goes through the table
        // like any other character, as does "?".
        key = replacement;
        r = find_range(table, key);
        if (!r) {
            key = '?';
            r = find_range(table, key);
        }
        if (!r) {
            *status = 4;
            return;
        }
    }
    // For a range with domain 1024-1151 and target 128, key 1030 gives code 134.
    const uint32_t code = static_cast<uint32_t>(r->target_start + (key - r->domain_start));
    const int32_t octets = table->octets_per_character;
    // capacity counts from the start of out, not from *pos. Testing before the first byte is
    // written keeps a character from being stored in part.
    if (capacity - *pos < octets) {
        *status = 1;
        return;
    }
    // Code 0x1234 in two octets is stored as 34 12. Octets past the fourth are zero, because
    // shifting a 32-bit value by 32 or more is undefined.
    for (int32_t i = 0; i < octets; ++i)
        out[(*pos)++] = i < 4 ? static_cast<uint8_t>(code >> (8 * i)) : 0;
}

// The counterpart of the encoder, for a table loaded with TRANSLATE_TO_UNICODE. As there, *status
// is touched only on failure and the caller clears it first.
uint32_t iecharsettranslate_decode(const CharsetTranslation *table, const uint8_t *in, int32_t *pos, int32_t length,
                                   uint32_t *status)
{
    const int32_t octets = table->octets_per_character;
    // length is the end of the whole input. A cut-off last character leaves *pos where it was, so
    // the caller can tell how many bytes remain.
    if (length - *pos < octets) {
        *status = 1;
        return 0;
    }
    // Assembles the code from its lowest byte up, so 34 12 gives 0x1234; octets past the fourth
    // are consumed but not looked at.
    uint32_t value = 0;
    for (int32_t i = 0; i < octets; ++i)
        if (i < 4)
            value |= static_cast<uint32_t>(in[*pos + i]) << (8 * i);
    *pos += octets;
    // *pos has already moved on, so an unmapped code is skipped and does not set *status; the
    // caller sees only the substitute code point.
    const TranslationRange *r = find_range(table, value);
    if (!r)
        return static_cast<uint32_t>(table->codepoint_for_unknown);
    return static_cast<uint32_t>(r->target_start + (static_cast<int64_t>(value) - r->domain_start));
}
