/*
 * Stores diagnostic records for environments, connections, statements and descriptors and hands
 * them back to the application. A post picks one handle's list, converts the state, takes the
 * session's server text if asked and appends a record; a list with a queue passes the record or a
 * copy there too. Reading by number composes the message at that moment and leaves the record in
 * place, while the execution queue gives up its head once it is copied out. A full list only
 * counts further records, and lack of memory is kept as a flag that is later read as HY001.
 */
#include "libs/nrvodbc/diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/execdiag.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/msgcat.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/ziroduz/ravedevoz.h"

namespace {

// Every list and queue is changed and read under this lock. A call clears
// the lists of its handle's parents before it takes any lock of theirs
// (the registry's lock only), while calls on those parents post and read
// their records under their own: the lists need a lock of their own that
// both sides take. It is taken last: nothing under it takes another lock
// but the locale's, which takes none.
std::recursive_mutex &diag_mutex()
{
    // The mutex must be recursive: post_sqlstate_text calls itself through post_sqlstate while
    // holding it, and take_execution_diag posts 01004 under it.
    static std::recursive_mutex m;
    return m;
}

struct StateMap {
    const char *odbc3;
    const char *odbc2;
};

// ConvertSqlState searches this front to back and takes the first match. Several ODBC 3 states
// share one ODBC 2 state (HY009, HY024 and HY092 all become S1009), so the table cannot be used in
// reverse.
const StateMap kOdbc2States[] = {
    {"01001", "01S04"}, {"HY019", "22003"}, {"22007", "22008"}, {"22018", "22005"}, {"07005", "24000"},
    {"42000", "37000"}, {"HY018", "70100"}, {"42S01", "S0001"}, {"42S02", "S0002"}, {"42S11", "S0011"},
    {"42S12", "S0012"}, {"42S21", "S0021"}, {"42S22", "S0022"}, {"42S23", "S0023"}, {"HY000", "S1000"},
    {"07008", "S1000"}, {"HY001", "S1001"}, {"07009", "S1002"}, {"HY003", "S1003"}, {"HY004", "S1004"},
    {"HY008", "S1008"}, {"HY009", "S1009"}, {"HY024", "S1009"}, {"HY092", "S1009"}, {"HY007", "S1010"},
    {"HY010", "S1010"}, {"HY011", "S1011"}, {"HY012", "S1012"}, {"HY090", "S1090"}, {"HY091", "S1091"},
    {"HY096", "S1096"}, {"HY097", "S1097"}, {"HY098", "S1098"}, {"HY099", "S1099"}, {"HY100", "S1100"},
    {"HY101", "S1101"}, {"HY103", "S1103"}, {"HY104", "S1104"}, {"HY105", "S1105"}, {"HY106", "S1106"},
    {"HY107", "S1107"}, {"HY108", "S1108"}, {"HY109", "S1109"}, {"HY110", "S1110"}, {"HY111", "S1111"},
    {"HYC00", "S1C00"}, {"HYT00", "S1T00"},
};

void free_record(DiagRecord *r)
{
    // The texts come from malloc and the record from AllocMem, so each goes back its own way. free
    // accepts null, which lets clone_record pass a half-built copy here.
    free(r->server_text);
    free(r->import_record_text);
    free(r->message);
    FreeMem(r, sizeof(DiagRecord), MEM_DIAG);
}

void free_records(DiagRecord *r)
{
    while (r) {
        DiagRecord *next = r->next;
        free_record(r);
        r = next;
    }
}

char *dup_bytes(const char *p, size_t n)
{
    // The extra byte holds a terminator, so the copy works with string functions. A length of 0
    // still gives an allocated empty string, so null means only that memory ran out.
    char *out = static_cast<char *>(malloc(n + 1));
    if (!out)
        return nullptr;
    if (n)
        memcpy(out, p, n);
    out[n] = '\0';
    return out;
}

// Splits an import error text into the record's import fields. Returns the
// server text to store (malloc'ed) or null when memory ran out.
char *take_apart_import_error(DiagRecord *r, const char *text, int32_t length, bool *memory_failed)
{
    // The server text comes with a length, while strchr and sscanf below need a terminated string,
    // hence the copy.
    std::string whole(text, static_cast<size_t>(length));
    const char *s = whole.c_str();
    // Example: IE0001,5,100,2,3,4,"a,b",bad value gives record number 5, record offset 100, column
    // 2, field 3 and character offset 4. What is left for the record text begins at the quote, and
    // the text stored in the end is IE0001,bad value.
    const char *comma = strchr(s, ',');
    if (!comma)
        return dup_bytes(s, whole.size());
    const char *p = comma + 1;
    long long number = 0;
    int used = 0;
    bool complete = false;
    // Each number is stored as soon as it is read. A text that breaks off halfway therefore keeps
    // the numbers found so far, while its server text is stored whole.
    if (sscanf(p, "%lld%n", &number, &used) == 1) {
        r->import_record_number = number;
        p += used;
        if (*p == ',') {
            ++p;
            if (sscanf(p, "%lld%n", &number, &used) == 1) {
                r->import_record_offset = number;
                p += used;
                if (*p == ',') {
                    ++p;
                    int column = 0, field = 0, offset = 0, after = -1;
                    // sscanf does not count %n in its result. after stays -1 unless the comma
                    // behind the third number was matched too, so both got and after are checked
                    // before the text counts as complete.
                    int got = sscanf(p, "%d,%d,%d,%n", &column, &field, &offset, &after);
                    if (got >= 1)
                        r->import_column_number = column;
                    if (got >= 2)
                        r->import_field_number = field;
                    if (got >= 3)
                        r->import_char_offset = offset;
                    if (got == 3 && after >= 0) {
                        p += after;
                        complete = true;
                    }
                }
            }
        }
    }
    if (!complete)
        return dup_bytes(s, whole.size());

    int32_t field_length = 0;
    // The first call has no buffer and serves to learn the field's length; the second fills a
    // buffer of that size.
    extract_error_field(nullptr, 0, &field_length, p, 0);
    char *record_text = static_cast<char *>(malloc(static_cast<size_t>(field_length) + 1));
    // Without memory for the record text the rest is still taken apart, so the record keeps its
    // numbers and server text. The caller learns of the loss through memory_failed.
    if (!record_text) {
        *memory_failed = true;
    } else {
        extract_error_field(record_text, field_length, &field_length, p, 0);
        r->import_record_text = record_text;
        r->import_record_text_length = field_length;
    }
    // The rest follows the first comma outside quotes.
    const char *q = p;
    bool quoted = false;
    while (*q) {
        // A backslash takes the next character with it, so an escaped quote does not toggle
        // quoted. The check for q[1] keeps the scan from stepping over the terminator.
        if (*q == '\\') {
            if (q[1])
                ++q;
        } else if (*q == '"') {
            quoted = !quoted;
        } else if (*q == ',' && !quoted) {
            break;
        }
        ++q;
    }
    // The six characters of the error code are kept in front, because discard_diags_with_code
    // compares exactly those. The numbers and the record text are dropped here, as they now have
    // fields of their own.
    std::string stored(s, whole.size() < 6 ? whole.size() : 6);
    if (*q == ',') {
        stored += ',';
        stored += q + 1;
    }
    return dup_bytes(stored.data(), stored.size());
}

bool is_import_text(const char *text, int32_t length)
{
    return text && length >= 2 && text[0] == 'I' && text[1] == 'E';
}

void link_record(DiagList *list, DiagRecord *r)
{
    // Unlike queue_record this leaves r->next alone, so the record must arrive with a null link.
    // Numbers start at 1 and follow list order, which find_record relies on.
    if (list->tail)
        list->tail->next = r;
    else
        list->head = r;
    list->tail = r;
    r->record_number = ++list->count;
}

void queue_record(DiagQueue *queue, DiagRecord *r)
{
    r->next = nullptr;
    if (queue->tail)
        queue->tail->next = r;
    else
        queue->head = r;
    queue->tail = r;
}

// A copy of a record with its own texts, unlinked; null when memory ran out.
DiagRecord *clone_record(const DiagRecord *r)
{
    DiagRecord *c = static_cast<DiagRecord *>(AllocMem(nullptr, nullptr, nullptr, sizeof(DiagRecord)));
    if (!c)
        return nullptr;
    *c = *r;
    // The struct copy left c pointing at the texts of r. All three pointers are replaced before
    // the failure check, so free_record(c) can never free a text that belongs to r.
    c->next = nullptr;
    c->server_text = dup_bytes(r->server_text ? r->server_text : "", static_cast<size_t>(r->server_text_length));
    c->message = r->message ? dup_bytes(r->message, strlen(r->message)) : nullptr;
    c->import_record_text =
        r->import_record_text ? dup_bytes(r->import_record_text, static_cast<size_t>(r->import_record_text_length))
                              : nullptr;
    if (!c->server_text || (r->message && !c->message) || (r->import_record_text && !c->import_record_text)) {
        free_record(c);
        return nullptr;
    }
    return c;
}

// A copy of a record the list keeps, for the list's queue.
void queue_copy(DiagList *list, const DiagRecord *r)
{
    if (!list->queue)
        return;
    // A failed copy is noted on the queue alone; the list still has its record and stays correct.
    if (DiagRecord *c = clone_record(r))
        queue_record(list->queue, c);
    else
        list->queue->memory_failure = 1;
}

// Whether a list may take one more record. A full list counts it (records
// of them, imports of them rejected import records) on the note at its
// end, which the first record too many creates, and it is not stored.
bool take_place(DiagList *list, int64_t records, int64_t imports)
{
    DiagRecord *tail = list->tail;
    // A tail with dropped records is the note, and it marks the list as full whatever its count.
    // The caller passes amounts rather than single records, so copying another list's note that
    // stands for 40 records adds 40 here.
    if (tail && tail->dropped_records > 0) {
        tail->dropped_records += records;
        tail->dropped_import_records += imports;
        return false;
    }
    if (list->count < DIAG_KEPT_RECORDS)
        return true;
    // The note is linked as an ordinary record behind the last one kept, so the application reads
    // it by number like the others. The result is still false, because the record that caused it
    // is only counted.
    DiagRecord *note = static_cast<DiagRecord *>(AllocMem(nullptr, nullptr, nullptr, sizeof(DiagRecord)));
    char *empty = static_cast<char *>(calloc(1, 1));
    if (!note || !empty) {
        if (note)
            FreeMem(note, sizeof(DiagRecord), MEM_DIAG);
        free(empty);
        list->memory_failure = 1;
        return false;
    }
    link_record(list, note);
    memcpy(note->sqlstate, "01000", 6);
    note->server_text = empty;
    // In the import fields -1 means that there is no value, here as in the records made by
    // post_sqlstate_text.
    note->import_record_offset = -1;
    note->import_record_number = -1;
    note->import_column_number = -1;
    note->import_char_offset = -1;
    note->import_field_number = -1;
    note->dropped_records = records;
    note->dropped_import_records = imports;
    return false;
}

} // namespace

const char *ConvertSqlState(const EnvRecord *env, const char *sqlstate)
{
    debug_log("called ConvertSqlState for <%s>\n", sqlstate);
    // Without an environment the state passes unchanged, as it does for an ODBC 3 application. For
    // other versions 42S02 becomes S0002, and a state missing from the table is returned as given.
    if (!env || env->odbc_version == 3)
        return sqlstate;
    for (const StateMap &m : kOdbc2States)
        if (strcmp(m.odbc3, sqlstate) == 0)
            return m.odbc2;
    return sqlstate;
}

namespace {

void empty_list(DiagList *list)
{
    if (!list)
        return;
    // The list's queue pointer is left alone: emptying a list neither detaches nor empties the
    // queue it feeds. last_read has to go with the records, since find_record would otherwise
    // start from freed memory.
    free_records(list->head);
    list->head = list->tail = nullptr;
    list->last_read = nullptr;
    list->count = 0;
    list->memory_failure = 0;
}

void empty_queue(DiagQueue *queue)
{
    if (!queue)
        return;
    free_records(queue->head);
    queue->head = queue->tail = nullptr;
    queue->memory_failure = 0;
}

} // namespace

void clear_diag_list(DiagList *list)
{
    std::lock_guard<std::recursive_mutex> lock(diag_mutex());
    empty_list(list);
}

void clear_diag_queue(DiagQueue *queue)
{
    std::lock_guard<std::recursive_mutex> lock(diag_mutex());
    empty_queue(queue);
}

void clear_call_diags(DiagList *env, DiagList *dbc, DiagList *handle, DiagQueue *queue)
{
    // One lock covers all four, so no other thread sees some of them emptied and others not. Null
    // is accepted for each.
    std::lock_guard<std::recursive_mutex> lock(diag_mutex());
    empty_list(env);
    empty_list(dbc);
    empty_list(handle);
    empty_queue(queue);
}

void server_error_code_text(uint32_t code, char out[7])
{
    // The first letter sits in bits 16 to 23 and the second in bits 24 to 31, with the number in
    // the low 16 bits. 0x45490001 gives I (0x49), E (0x45) and 0001, that is IE0001. The seventh
    // byte is the terminator.
    snprintf(out, 7, "%c%c%04X", static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 24) & 0xFF),
             static_cast<unsigned>(code & 0xFFFF));
}

int32_t parse_server_error_code(const char *text)
{
    char letters[2];
    unsigned number = 0;
    // %2c reads two characters without adding a terminator, which is why letters has no room for
    // one. A text that does not fit the pattern gives 0.
    if (!text || sscanf(text, "%2c%x", letters, &number) != 2)
        return 0;
    // The reverse of server_error_code_text: IE0001 becomes 0x45490001. The letters go through
    // unsigned char so that one above 127 is not sign-extended into the other bytes.
    uint32_t v = (static_cast<uint32_t>(static_cast<unsigned char>(letters[1])) << 24) +
                 (static_cast<uint32_t>(static_cast<unsigned char>(letters[0])) << 16) + number;
    return static_cast<int32_t>(v);
}

int16_t post_sqlstate_text(EnvRecord *env, DbcRecord *dbc, StmtRecord *stmt, DescRecord *desc, const char *sqlstate,
                           int take_server_text, const char *message)
{
    DiagList *list = nullptr;
    WireSession *session = nullptr;
    EnvRecord *owner_env = nullptr;
    DbcRecord *owner_dbc = nullptr;
    // The most specific handle wins: descriptor, statement, connection, then environment. The
    // others may be passed as well and do not receive the record.
    if (desc) {
        list = &desc->diags;
        // A descriptor the application allocated has no statement: its
        // connection supplies the session and the environment.
        owner_dbc = desc->stmt ? desc->stmt->dbc : desc->dbc;
    } else if (stmt) {
        list = &stmt->diags;
        owner_dbc = stmt->dbc;
    } else if (dbc) {
        list = &dbc->diags;
        owner_dbc = dbc;
    } else if (env) {
        list = &env->diags;
        owner_env = env;
    } else {
        return SQL_INVALID_HANDLE;
    }
    if (owner_dbc) {
        session = &owner_dbc->session;
        owner_env = owner_dbc->env;
    }

    std::lock_guard<std::recursive_mutex> lock(diag_mutex());
    const char *server_text = nullptr;
    int32_t server_length = 0;
    // The server text is used only on request and only when a connection is behind the handle. A
    // record posted on an environment therefore has an empty server text.
    if (take_server_text && session && session->server_error_text) {
        server_text = session->server_error_text;
        server_length = session->server_error_length;
        if (server_length < 0)
            server_length = 0;
    }

    // An aborted session replaces whatever state was asked for by 08S02. The flag is cleared
    // before the nested post, which would otherwise end up here again without end.
    if (session && session->aborted) {
        session->aborted = 0;
        return post_sqlstate(env, dbc, stmt, "08S02", 0);
    }

    // Lack of memory is only flagged, since a record for it would need memory itself. read_record
    // and take_execution_diag turn the flag into HY001 after the stored records.
    if (!take_server_text && strcmp(sqlstate, "HY001") == 0) {
        list->memory_failure = 1;
        if (list->queue)
            list->queue->memory_failure = 1;
        return SQL_ERROR;
    }

    // Three outcomes follow. An import record with a queue goes to the queue alone, and because
    // take_place is then not called, the list's note does not count it. With room in the list, the
    // list takes the record and the queue a copy. With a full list, the list counts it and the
    // queue takes the record itself.
    const bool import_error = is_import_text(server_text, server_length);
    // The application that takes an execution's records from the queue
    // finds the rejected import records there only: the Driver Manager's
    // copy of the list costs the square of the number of its records. A
    // record the full list only counts still joins the queue.
    const bool kept = !(import_error && list->queue) && take_place(list, 1, import_error ? 1 : 0);
    // With no queue and no place in the list, take_place has already counted the record or flagged
    // the failure, so nothing is left to store.
    if (!kept && !list->queue)
        return SQL_ERROR;
    DiagRecord *r = static_cast<DiagRecord *>(AllocMem(nullptr, nullptr, nullptr, sizeof(DiagRecord)));
    if (!r) {
        if (kept)
            list->memory_failure = 1;
        if (list->queue)
            list->queue->memory_failure = 1;
        return SQL_ERROR;
    }
    // Whatever the record cannot hold is noted where it goes.
    bool memory_failure = false;
    // The record is linked before it is filled. No reader can see it half done, because the
    // readers take diag_mutex, which is held until the return.
    if (kept)
        link_record(list, r);
    r->import_record_offset = -1;
    r->import_record_number = -1;
    r->import_column_number = -1;
    r->import_char_offset = -1;
    r->import_field_number = -1;

    // The state is converted when it is posted and stored that way, so reading needs no further
    // conversion. The precision limits it to five characters.
    snprintf(r->sqlstate, sizeof r->sqlstate, "%.5s", ConvertSqlState(owner_env, sqlstate));

    if (message) {
        r->message = dup_bytes(message, strlen(message));
        if (!r->message)
            memory_failure = true;
    }

    bool memory_failed = false;
    char *stored = nullptr;
    if (import_error)
        stored = take_apart_import_error(r, server_text, server_length, &memory_failed);
    else
        stored = dup_bytes(server_text ? server_text : "", static_cast<size_t>(server_length));
    if (memory_failed)
        memory_failure = true;
    // When the text cannot be stored the record stays, with an empty text or, if even one byte is
    // missing, a null one. compose_message accepts both.
    if (!stored) {
        memory_failure = true;
        stored = static_cast<char *>(calloc(1, 1));
    }
    r->server_text = stored;
    r->server_text_length = stored ? static_cast<int32_t>(strlen(stored)) : 0;
    if (!stored)
        r->server_text = nullptr;
    if (memory_failure && kept)
        list->memory_failure = 1;
    if (list->queue) {
        if (memory_failure)
            list->queue->memory_failure = 1;
        // The copy is made only now, after all fields and texts are set, since clone_record
        // duplicates what the record holds at that moment. A record the list did not keep is
        // handed over itself and then belongs to the queue.
        if (kept)
            queue_copy(list, r);
        else
            queue_record(list->queue, r);
    }
    // The result is SQL_ERROR whether or not the record could be stored, so a caller can return it
    // directly.
    return SQL_ERROR;
}

int16_t post_sqlstate_desc(EnvRecord *env, DbcRecord *dbc, StmtRecord *stmt, DescRecord *desc, const char *sqlstate,
                           int take_server_text)
{
    return post_sqlstate_text(env, dbc, stmt, desc, sqlstate, take_server_text, nullptr);
}

int16_t post_sqlstate(EnvRecord *env, DbcRecord *dbc, StmtRecord *stmt, const char *sqlstate, int take_server_text)
{
    return post_sqlstate_text(env, dbc, stmt, nullptr, sqlstate, take_server_text, nullptr);
}

void copy_diag_records(const DiagList *from, DiagList *to)
{
    std::lock_guard<std::recursive_mutex> lock(diag_mutex());
    // The source keeps its records; the target receives copies with texts of their own, numbered
    // after those it already has.
    for (const DiagRecord *r = from->head; r; r = r->next) {
        const bool note = r->dropped_records > 0;
        // A note counts for as many records as it stands for. If the target has room, the note is
        // copied as a record, becomes the tail and makes take_place treat the target as full from
        // then on.
        const bool kept =
            take_place(to, note ? r->dropped_records : 1,
                       note ? r->dropped_import_records
                            : static_cast<int64_t>(is_import_text(r->server_text, r->server_text_length)));
        // The queue gets its copy even when the full list only counts the record.
        queue_copy(to, r);
        if (!kept)
            continue;
        DiagRecord *c = clone_record(r);
        if (!c) {
            to->memory_failure = 1;
            return;
        }
        link_record(to, c);
    }
    if (from->memory_failure) {
        to->memory_failure = 1;
        if (to->queue)
            to->queue->memory_failure = 1;
    }
}

int discard_diags_with_code(StmtRecord *stmt, const char *code)
{
    if (!stmt || !code)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(diag_mutex());
    DiagList *list = &stmt->diags;
    int removed = 0;
    DiagRecord **link = &list->head;
    DiagRecord *last = nullptr;
    while (*link) {
        DiagRecord *r = *link;
        // Only the first six characters, the error code, are compared. link points at the pointer
        // that leads to r, so removing the head needs no special case, and link stays put to
        // examine the successor next.
        if (r->server_text && strncmp(r->server_text, code, 6) == 0) {
            *link = r->next;
            free_record(r);
            ++removed;
        } else {
            last = r;
            link = &r->next;
        }
    }
    // last is null when nothing remains, which leaves tail in step with an empty head. The record
    // read last may have been freed, so the next search starts at the head.
    list->tail = last;
    list->last_read = nullptr;
    int16_t n = 0;
    // Numbers must stay without gaps: when record 2 of 3 is removed, the former record 3 becomes
    // number 2.
    for (DiagRecord *r = list->head; r; r = r->next)
        r->record_number = ++n;
    list->count = n;
    if (!list->head)
        list->memory_failure = 0;
    return removed;
}

int16_t diag_record_count(const DiagList *list)
{
    std::lock_guard<std::recursive_mutex> lock(diag_mutex());
    // A pending HY001 from the memory-failure flag is not included, as it is not a stored record.
    return list->count;
}

// ---- reading ----

namespace {

struct Target {
    DiagList *list = nullptr;
    EnvRecord *env = nullptr;
    DbcRecord *dbc = nullptr;
    StmtRecord *stmt = nullptr;
    // The lock of the handle's owner. resolve only names it; the caller must take it before
    // diag_mutex.
    std::recursive_mutex *mutex = nullptr;
};

// Validates without clearing. False for an invalid handle.
bool resolve(int16_t handle_type, void *handle, Target &t)
{
    switch (handle_type) {
    case SQL_HANDLE_ENV: {
        EnvRecord *env = check_env_handle(handle, 0);
        if (!env)
            return false;
        t.list = &env->diags;
        t.env = env;
        t.mutex = &env->mutex;
        return true;
    }
    case SQL_HANDLE_DBC: {
        DbcRecord *dbc = check_dbc_handle(handle, 0);
        if (!dbc)
            return false;
        t.list = &dbc->diags;
        t.env = dbc->env;
        t.dbc = dbc;
        t.mutex = &dbc->mutex;
        return true;
    }
    case SQL_HANDLE_STMT: {
        StmtRecord *stmt = check_stmt_handle(handle, 0);
        if (!stmt)
            return false;
        t.list = &stmt->diags;
        t.dbc = stmt->dbc;
        t.env = stmt->dbc ? stmt->dbc->env : nullptr;
        t.stmt = stmt;
        t.mutex = &stmt_lock_owner(stmt);
        return true;
    }
    case SQL_HANDLE_DESC: {
        DescRecord *desc = check_desc_handle(handle, 0);
        if (!desc)
            return false;
        t.list = &desc->diags;
        t.dbc = desc->dbc;
        t.env = desc->dbc ? desc->dbc->env : nullptr;
        // A descriptor has no lock of its own and uses its connection's.
        t.mutex = &desc->dbc->mutex;
        return true;
    }
    default:
        return false;
    }
}

// Records are read in order, one call each: the search goes on from the
// record read last, so that reading a long list is not quadratic.
DiagRecord *find_record(DiagList *list, int16_t number)
{
    if (number > list->count)
        return nullptr;
    // Numbers rise along the list, so the search may start at the last read record when that is
    // not past the wanted one. After reading record 5, record 6 is one step away, while record 3
    // is searched from the head. A number below 1 matches nothing and gives null.
    DiagRecord *r = list->last_read && list->last_read->record_number <= number ? list->last_read : list->head;
    for (; r; r = r->next)
        if (r->record_number == number) {
            list->last_read = r;
            return r;
        }
    return nullptr;
}

void write_state(void *out, const char *state, int wide)
{
    if (!out)
        return;
    // The state characters are widened one by one, and the caller's buffer must hold six units in
    // either form.
    if (wide) {
        SQLWCHAR *w = static_cast<SQLWCHAR *>(out);
        for (int i = 0; i < 5; ++i)
            w[i] = static_cast<unsigned char>(state[i]);
        w[5] = 0;
    } else {
        memcpy(out, state, 5);
        static_cast<char *>(out)[5] = '\0';
    }
}

// The message of a record (of the memory-failure record HY001 when r is
// null) as the application reads it, before its conversion to the
// application's characters; *cut when it did not fit the work buffer.
std::string compose_message(const EnvRecord *env, DbcRecord *dbc, int32_t language, const DiagRecord *r,
                            const char *state, int32_t *native, bool *cut)
{
    const char *server_text = "";
    int32_t server_length = 0;
    const char *extra = nullptr;
    char dropped[160];
    if (r) {
        server_text = r->server_text ? r->server_text : "";
        server_length = r->server_text ? r->server_text_length : 0;
        extra = r->message;
        // A note has no message of its own; its text is made here from the counts at the time of
        // reading, so it includes records dropped since the note was created. The part about
        // imports is added only if there were any and room is left.
        if (r->dropped_records > 0) {
            int n = snprintf(dropped, sizeof dropped, DIAG_DROPPED_TEXT, static_cast<long long>(r->dropped_records));
            if (r->dropped_import_records > 0 && n > 0 && static_cast<size_t>(n) < sizeof dropped)
                snprintf(dropped + n, sizeof dropped - static_cast<size_t>(n), DIAG_DROPPED_IMPORT_TEXT,
                         static_cast<long long>(r->dropped_import_records));
            extra = dropped;
        }
    }
    *native = 0;
    *cut = false;
    std::string composed;
    if (strcmp(state, "00000") != 0) {
        // format_diag_message writes into the string's own memory, which therefore has its full
        // size first and is shortened to the terminator afterwards.
        composed.assign(10240, '\0');
        format_diag_message(env, state, server_text, server_length, extra, language, composed.data(), 10240, dbc,
                            native, cut);
        composed.resize(strlen(composed.c_str()));
        // A message longer than the work buffer arrives cut, and says so;
        // cut inside a character, the UTF-8 text of a Unicode server would
        // not convert at all.
        if (*cut && dbc && dbc->unicode_server)
            composed.resize(ucs_utf8_cut(composed.data(), composed.size(), composed.size()));
    }
    return composed;
}

int16_t read_record(Target &t, int16_t number, void *sqlstate, int32_t *native, void *message,
                    int16_t buffer_length, int16_t *text_length, int wide)
{
    const int32_t language = t.dbc ? t.dbc->language : (t.env ? t.env->language : 4);
    DiagRecord *r = find_record(t.list, number);
    const char *state = nullptr;
    if (r) {
        state = r->sqlstate;
    } else if (t.list->memory_failure) {
        t.list->memory_failure = 0;
        state = "HY001";
    }
    if (!state) {
        // Even without a record the outputs are set, to 00000 and an empty text, so the
        // application does not read leftovers from an earlier call.
        write_state(sqlstate, "00000", wide);
        if (buffer_length != 0)
            copy_message_text_short(t.dbc, nullptr, message, buffer_length, text_length, "", 0, 1, wide);
        return SQL_NO_DATA;
    }
    int32_t native_value = 0;
    write_state(sqlstate, state, wide);
    bool cut = false;
    const std::string composed = compose_message(t.env, t.dbc, language, r, state, &native_value, &cut);
    if (native)
        *native = native_value;
    if (buffer_length != 0) {
        int rc = copy_message_text_short(t.dbc, nullptr, message, buffer_length, text_length, composed.c_str(),
                                         static_cast<int32_t>(composed.size()), 1, wide);
        // The message may have been cut in the work buffer and still fit the application's. The
        // copy then reports plain success, which is raised here so that the loss is visible; other
        // results pass unchanged.
        return static_cast<int16_t>(cut && rc == SQL_SUCCESS ? SQL_SUCCESS_WITH_INFO : rc);
    }
    if (text_length)
        *text_length = static_cast<int16_t>(composed.size() * (wide ? 2 : 1));
    return SQL_SUCCESS;
}

int16_t copy_text_field(Target &t, void *value, int16_t buffer_length, int16_t *string_length, const char *text,
                        int wide)
{
    int rc = copy_message_text_short(t.dbc, nullptr, value, buffer_length, string_length, text,
                                     static_cast<int32_t>(strlen(text)), 1, wide);
    return static_cast<int16_t>(rc);
}

} // namespace

int16_t get_diag_rec(int16_t handle_type, void *handle, int16_t record_number, void *sqlstate, int32_t *native_error,
                     void *message, int16_t buffer_length, int16_t *text_length, int wide)
{
    if (!handle || handle_type < SQL_HANDLE_ENV || handle_type > SQL_HANDLE_DESC)
        return SQL_INVALID_HANDLE;
    Target t;
    if (!resolve(handle_type, handle, t))
        return SQL_INVALID_HANDLE;
    // The handle's lock comes first and diag_mutex last. The reverse order could deadlock with a
    // call that holds the handle's lock and posts a record.
    std::lock_guard<std::recursive_mutex> lock(*t.mutex);
    std::lock_guard<std::recursive_mutex> list_lock(diag_mutex());
    return read_record(t, record_number, sqlstate, native_error, message, buffer_length, text_length, wide);
}

int16_t get_diag_field(int16_t handle_type, void *handle, int16_t record_number, int16_t identifier, void *value,
                       int16_t buffer_length, int16_t *string_length, int wide)
{
    if (identifier == QV7_DIAG_IMPORT_RECORD_TEXT_PART || identifier == QV7_DIAG_IMPORT_RECORD_TEXT ||
        identifier == QV7_DIAG_IMPORT_RECORD_NUMBER || identifier == QV7_DIAG_IMPORT_RECORD_OFFSET) {
        // ODBC passes the length of a binary buffer as -100 minus the length, so -120 stands for
        // 20 bytes.
        if (buffer_length <= -100)
            buffer_length = static_cast<int16_t>(-100 - buffer_length);
    }
    // These are ODBC's SQL_IS_INTEGER and SQL_IS_UINTEGER, which stand for a four-byte value
    // instead of giving a length.
    if (buffer_length == -6 || buffer_length == -5)
        buffer_length = 4;
    if (handle_type < SQL_HANDLE_ENV || handle_type > SQL_HANDLE_DESC)
        return handle ? SQL_ERROR : SQL_INVALID_HANDLE;
    Target t;
    if (!handle || !resolve(handle_type, handle, t))
        return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> lock(*t.mutex);
    std::lock_guard<std::recursive_mutex> list_lock(diag_mutex());

    // Header fields ignore the record number, while the fields of a record refuse numbers below 1
    // with SQL_ERROR.
    auto needs_record = [&]() { return record_number >= 1; };
    switch (identifier) {
    case SQL_DIAG_NUMBER:
        if (value)
            *static_cast<SQLINTEGER *>(value) = t.list->count;
        return SQL_SUCCESS;
    case SQL_DIAG_ROW_COUNT:
        // Only a statement has a row count. For other handles the value is left untouched, and a
        // negative count is given as -1.
        if (t.stmt && value)
            *static_cast<SQLLEN *>(value) = t.stmt->row_count < 0 ? -1 : static_cast<SQLLEN>(t.stmt->row_count);
        return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION:
        return copy_text_field(t, value, buffer_length, string_length, "", wide);
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        if (value)
            *static_cast<SQLINTEGER *>(value) = 0;
        return SQL_SUCCESS;
    case QV7_DIAG_CURSOR_ROW_COUNT:
        return SQL_SUCCESS;
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_NATIVE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN: {
        if (!needs_record())
            return SQL_ERROR;
        char state[6] = {0};
        int32_t native = 0;
        if (identifier == SQL_DIAG_MESSAGE_TEXT)
            return read_record(t, record_number, state, &native, value, buffer_length, string_length, wide);
        // State and native code go to local variables. The length of 0 skips the copying of the
        // message, which is composed only because that yields the native code.
        int16_t rc = read_record(t, record_number, state, &native, nullptr, 0, nullptr, 0);
        if (rc == SQL_NO_DATA)
            return SQL_NO_DATA;
        switch (identifier) {
        case SQL_DIAG_SQLSTATE:
            return copy_text_field(t, value, buffer_length, string_length, state, wide);
        case SQL_DIAG_NATIVE:
            if (value)
                *static_cast<SQLINTEGER *>(value) = native;
            return SQL_SUCCESS;
        case SQL_DIAG_CLASS_ORIGIN:
            return copy_text_field(t, value, buffer_length, string_length,
                                   strncmp(state, "IM", 2) == 0 ? "ODBC 3.0" : "ISO 9075", wide);
        default: {
            // The class, the first two characters of the state, decides: 42S02 belongs to a listed
            // class and gives ODBC 3.0, whereas 22003 does not and gives ISO 9075.
            static const char *const odbc_classes[] = {"IM", "HY", "42", "25", "21", "08", "07", "01"};
            bool odbc = false;
            for (const char *c : odbc_classes)
                odbc = odbc || strncmp(state, c, 2) == 0;
            return copy_text_field(t, value, buffer_length, string_length, odbc ? "ODBC 3.0" : "ISO 9075", wide);
        }
        }
    }
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: {
        if (!needs_record())
            return SQL_ERROR;
        // Both fields give the name of the data source, or an empty text on an environment or a
        // connection without one.
        const char *name = t.dbc && t.dbc->data_source ? t.dbc->data_source : "";
        return copy_text_field(t, value, buffer_length, string_length, name, wide);
    }
    case SQL_DIAG_ROW_NUMBER:
        if (!needs_record())
            return SQL_ERROR;
        // The standard's type of this field is SQLLEN.
        if (value)
            *static_cast<SQLLEN *>(value) = -2;
        return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
        if (!needs_record())
            return SQL_ERROR;
        if (value)
            *static_cast<SQLINTEGER *>(value) = -2;
        return SQL_SUCCESS;
    case QV7_DIAG_IMPORT_RECORD_TEXT_PART:
    case QV7_DIAG_IMPORT_CHAR_OFFSET:
    case QV7_DIAG_IMPORT_FIELD_NUMBER:
    case QV7_DIAG_IMPORT_COLUMN_NUMBER:
    case QV7_DIAG_IMPORT_RECORD_TEXT:
    case QV7_DIAG_IMPORT_RECORD_NUMBER:
    case QV7_DIAG_IMPORT_RECORD_OFFSET: {
        if (!needs_record())
            return SQL_ERROR;
        DiagRecord *r = find_record(t.list, record_number);
        if (!r)
            return SQL_NO_DATA;
        switch (identifier) {
        case QV7_DIAG_IMPORT_RECORD_TEXT_PART: {
            if (!r->import_record_text)
                return SQL_NO_DATA;
            // The position is kept in the record, so each call continues where the last one
            // stopped. A text of 250 bytes read with a buffer of 100 arrives as 100, 100 and 50
            // bytes, and the next call gives SQL_NO_DATA with length 0. The pieces carry no
            // terminator.
            int32_t left = r->import_record_text_length - r->import_record_text_position;
            int32_t piece = buffer_length < left ? buffer_length : left;
            if (piece > 0 && value) {
                memcpy(value, r->import_record_text + r->import_record_text_position, static_cast<size_t>(piece));
                r->import_record_text_position += piece;
                if (string_length)
                    *string_length = static_cast<int16_t>(piece);
                return SQL_SUCCESS;
            }
            if (string_length)
                *string_length = 0;
            return SQL_NO_DATA;
        }
        case QV7_DIAG_IMPORT_RECORD_TEXT: {
            if (!r->import_record_text)
                return SQL_NO_DATA;
            int32_t full = 0;
            int rc = copy_out_truncating(nullptr, nullptr, value, buffer_length, &full, r->import_record_text,
                                         r->import_record_text_length, 1);
            // The caller's length is a 16-bit number, so a longer text is reported as 32767.
            if (string_length)
                *string_length = static_cast<int16_t>(full > 32767 ? 32767 : full);
            return static_cast<int16_t>(rc);
        }
        case QV7_DIAG_IMPORT_RECORD_NUMBER:
        case QV7_DIAG_IMPORT_RECORD_OFFSET: {
            int64_t v = identifier == QV7_DIAG_IMPORT_RECORD_NUMBER ? r->import_record_number
                                                                    : r->import_record_offset;
            // memcpy is used because value need not be aligned for eight bytes. A record that is
            // not an import error gives -1.
            if (value)
                memcpy(value, &v, sizeof v);
            if (string_length)
                *string_length = 8;
            return SQL_SUCCESS;
        }
        default: {
            int32_t v = identifier == QV7_DIAG_IMPORT_CHAR_OFFSET    ? r->import_char_offset
                        : identifier == QV7_DIAG_IMPORT_FIELD_NUMBER ? r->import_field_number
                                                                     : r->import_column_number;
            if (value)
                *static_cast<SQLINTEGER *>(value) = v;
            return SQL_SUCCESS;
        }
        }
    }
    default:
        return SQL_ERROR;
    }
}

int16_t take_execution_diag(StmtRecord *stmt, void *value, int32_t buffer_length, int32_t *string_length)
{
    // Only diag_mutex is taken here, not the statement's lock. It is held to the end, so the
    // record measured is also the one copied and removed.
    std::lock_guard<std::recursive_mutex> lock(diag_mutex());
    DiagQueue *queue = &stmt->exec_diags;
    DiagRecord *r = queue->head;
    // The flag counts only once the queue is empty, so the stored records come first and HY001
    // last.
    const char *state = r ? r->sqlstate : queue->memory_failure ? "HY001" : nullptr;
    if (!state)
        return SQL_NO_DATA;
    DbcRecord *dbc = stmt->dbc;
    int32_t native = 0;
    bool cut = false;
    const std::string composed =
        compose_message(dbc ? dbc->env : nullptr, dbc, dbc ? dbc->language : 4, r, state, &native, &cut);
    // The message in the application's characters, as SQLGetDiagRec gives it.
    int32_t message_length = 0;
    // Without a buffer this call only measures. The same conversion runs again below with a buffer
    // of exactly this length plus the terminator.
    copy_message_text(dbc, nullptr, nullptr, 0, &message_length, composed.c_str(),
                      static_cast<int32_t>(composed.size()), 1, 0);
    const bool has_text = r && r->import_record_text;
    // The output is the head, the message with its terminator and, for an import record, the
    // record text with its own. A message of 50 and a text of 20 bytes need 72 bytes behind the
    // head. The sum is made in 64 bits so that it cannot overflow before the comparison.
    const int64_t needed = static_cast<int64_t>(sizeof(Qv7ExecutionDiag)) + message_length + 1 +
                           (has_text ? static_cast<int64_t>(r->import_record_text_length) + 1 : 0);
    if (string_length)
        *string_length = needed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(needed);
    // Nothing has been removed yet: the record stays at the head of the queue, and the caller can
    // come again with a buffer of the size given in string_length.
    if (!value || buffer_length < needed) {
        post_sqlstate(nullptr, nullptr, stmt, "01004", 0);
        return SQL_SUCCESS_WITH_INFO;
    }
    // The head starts out zeroed, and only five characters of the state are copied in, without a
    // terminator.
    Qv7ExecutionDiag head{};
    head.record_number = r ? r->import_record_number : -1;
    head.record_offset = r ? r->import_record_offset : -1;
    head.native_error = native;
    head.column_number = r ? r->import_column_number : -1;
    head.field_number = r ? r->import_field_number : -1;
    head.char_offset = r ? r->import_char_offset : -1;
    head.message_length = message_length;
    // A length of -1 means that no record text follows, whereas 0 means an empty one that still
    // has its terminator.
    head.record_text_length = has_text ? r->import_record_text_length : -1;
    memcpy(head.sqlstate, state, 5);
    char *out = static_cast<char *>(value);
    // The head is built locally and copied as bytes, so the caller's buffer needs no particular
    // alignment.
    memcpy(out, &head, sizeof head);
    char *message = out + sizeof head;
    int32_t written = 0;
    copy_message_text(dbc, nullptr, message, message_length + 1, &written, composed.c_str(),
                      static_cast<int32_t>(composed.size()), 1, 0);
    message[message_length] = '\0';
    if (has_text) {
        char *text = message + message_length + 1;
        if (r->import_record_text_length > 0)
            memcpy(text, r->import_record_text, static_cast<size_t>(r->import_record_text_length));
        text[r->import_record_text_length] = '\0';
    }
    // The record is unlinked and freed last, because state and the record text point into it until
    // here. When the queue runs empty, tail must be reset too, or queue_record would link the next
    // record to freed memory.
    if (r) {
        queue->head = r->next;
        if (!queue->head)
            queue->tail = nullptr;
        free_record(r);
    } else {
        // HY001 is given once; the next call finds the queue empty and returns SQL_NO_DATA.
        queue->memory_failure = 0;
    }
    return SQL_SUCCESS;
}
