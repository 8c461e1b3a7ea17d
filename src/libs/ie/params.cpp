// Job blocks of imports and exports: defaults, the numbered setters and the
// convenience setters.
#include "libs/clientutil/logsink.h"
#include "libs/ie/impexp.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// How the setter's untyped value pointer is to be read and how wide the field behind it is. Each
// entry of the two tables below carries one of these, and set_field acts on it. Text stands first
// on purpose of the numbering only in so far as it is 0: a table entry left out would count as
// Text.
enum class PType : uint8_t {
    Text,
    Int32,
    Int16,
    Flag,      // one byte
    Mode32,    // a 32-bit value whose low byte is kept
    Sep8,      // one byte, stored zero-extended
    Sep32,     // a 32-bit code point, stored whole
    Stream,    // the pointer argument is the stream
    Int64From32, // a 32-bit value into a 64-bit field
    // The kind keeps its place in the table, so the kinds after it keep their numbers, but setting
    // it gives -1.
    Refused,
};

// One option: how to store it and where, counted in bytes from the start of its block. The block's
// own type does not appear, which lets set_field serve imports and exports alike.
struct PField {
    PType type;
    size_t offset;
};

// offsetof ties an entry to a field by name, so a field that is renamed or removed stops the build
// instead of shifting a write.
#define IMP(t, f) {PType::t, offsetof(ImportParams, f)}
#define EXP(t, f) {PType::t, offsetof(ExportParams, f)}

// Indexed by the kind number, so the order of the entries is the numbering of ImportParamKind; a
// new kind goes in at its own number. An entry missing at the end would be zero-filled, that is
// Text at offset 0, and both the setter and ImpExpClearImportParams would then free whatever
// pointer lies at the start of the block.
const PField kImportFields[ImportParamKind::LAST + 1] = {
    IMP(Text, job_name),
    IMP(Text, input_file),
    IMP(Text, output_file),
    IMP(Text, format_name),
    IMP(Text, table_name),
    IMP(Text, table_name_upper),
    IMP(Text, schema_name),
    IMP(Text, server_name),
    IMP(Text, user_name),
    IMP(Text, password),
    IMP(Text, checkpoint_name),
    IMP(Text, null_value),
    IMP(Text, date_format),
    IMP(Text, time_format),
    IMP(Text, timestamp_format),
    IMP(Text, excluded_columns),
    IMP(Text, column_name_file),
    IMP(Text, column_types),
    IMP(Int32, max_records),
    IMP(Int32, checkpoint_freq),
    IMP(Int32, start_record),
    IMP(Int64From32, start_byte),
    IMP(Int32, skip_lines),
    IMP(Int32, error_limit),
    IMP(Int32, error_log_limit),
    IMP(Int16, century_base),
    IMP(Flag, trace),
    IMP(Flag, nrb_to_stdout),
    IMP(Flag, restart_checkpoint),
    IMP(Flag, load_no_nulls),
    IMP(Flag, implied_decimals),
    IMP(Flag, truncate_columns),
    IMP(Flag, truncate_rows),
    IMP(Flag, trim_varchars),
    IMP(Flag, update_statistics),
    IMP(Flag, zero_length_strings),
    IMP(Flag, create_table),
    IMP(Flag, ignore_warnings),
    IMP(Int32, create_sample_records),
    IMP(Int32, create_sample_bytes),
    IMP(Int32, varchar_threshold),
    IMP(Sep8, separator),
    IMP(Mode32, file_open_mode),
    IMP(Flag, column_names_in_header),
    IMP(Refused, progress_interval),
    IMP(Flag, optimise_setup),
    IMP(Flag, parameterised_inserts),
    IMP(Text, rejected_rows_file),
    IMP(Flag, convert_only),
    IMP(Flag, direct_nrb),
    IMP(Stream, input_stream),
    IMP(Stream, output_stream),
    IMP(Flag, naive_delimiting),
    IMP(Flag, write_import_errors),
    IMP(Text, decimal_point),
    IMP(Text, thousands_separator),
    IMP(Int32, max_record_length),
    IMP(Flag, separator_terminated),
    IMP(Refused, pad_short_rows),
    IMP(Text, charset),
    IMP(Int32, nrb_version),
    // The console passes separators above U+00FF here: keeping only the low
    // byte would split records on a different character.
    IMP(Sep32, separator),
    IMP(Int32, currency_symbol),
    IMP(Flag, nrb2_force),
    IMP(Int32, checkpoint_period),
    IMP(Int32, unknown_codepoint),
    IMP(Flag, server_converts),
    IMP(Flag, preserve_spaces),
    IMP(Text, connection_string),
    IMP(Flag, no_decimal_truncation),
};

// The same scheme for ExportParamKind, with its own numbering: kind numbers are not
// interchangeable between the two blocks. Types differ too: file_open_mode is read as one byte
// here and as 32 bits for imports, while naive_delimiting is 32 bits here and one byte there.
const PField kExportFields[ExportParamKind::LAST + 1] = {
    EXP(Text, job_name),
    EXP(Text, input_file),
    EXP(Text, output_file),
    EXP(Text, format_name),
    EXP(Text, table_name),
    EXP(Text, table_name_upper),
    EXP(Text, schema_name),
    EXP(Text, server_name),
    EXP(Text, user_name),
    EXP(Text, password),
    EXP(Text, null_value),
    EXP(Text, date_format),
    EXP(Text, time_format),
    EXP(Text, timestamp_format),
    EXP(Int32, max_records),
    EXP(Int32, error_limit),
    EXP(Int32, error_log_limit),
    EXP(Flag, trace),
    EXP(Flag, implied_decimals),
    EXP(Flag, trim_chars),
    EXP(Flag, conversion_flag),
    EXP(Sep8, separator),
    EXP(Flag, file_open_mode),
    EXP(Flag, column_names_in_header),
    EXP(Int32, progress_interval),
    EXP(Flag, from_local_nrb),
    EXP(Flag, ignore_warnings),
    EXP(Flag, nrb_output),
    EXP(Stream, input_stream),
    EXP(Stream, output_stream),
    EXP(Flag, left_justify_integers),
    EXP(Flag, allow_query_queueing),
    EXP(Int32, naive_delimiting),
    EXP(Flag, trim_varchars),
    EXP(Text, charset),
    EXP(Int32, nrb_version),
    EXP(Sep32, separator),
    EXP(Text, connection_string),
};

#undef IMP
#undef EXP

// Stores one option and returns 0, or -1 when it was refused or could not be copied. Except for
// Refused, Text and Stream the value is read through, so the callers turn a null away first.
int32_t set_field(void *block, const PField &f, const void *value)
{
    unsigned char *base = static_cast<unsigned char *>(block) + f.offset;
    switch (f.type) {
    case PType::Refused:
        // Decided before the value is looked at, so a null is harmless here.
        return -1;
    case PType::Text: {
        char **field = reinterpret_cast<char **>(base);
        free(*field);
        *field = nullptr;
        // A null value is a valid request: the option ends up unset and the result is 0.
        if (value) {
            // A copy that cannot be made leaves the option unset: the console
            // must not end because one option could not be kept.
            *field = strdup(static_cast<const char *>(value));
            if (!*field)
                return -1;
        }
        return 0;
    }
    // Copied as bytes, because the value comes as an untyped pointer with no promise of alignment.
    case PType::Int32:
    case PType::Sep32:
        memcpy(base, value, sizeof(int32_t));
        return 0;
    case PType::Int16:
        memcpy(base, value, sizeof(int16_t));
        return 0;
    case PType::Flag:
        *base = *static_cast<const uint8_t *>(value);
        return 0;
    // The caller passes four bytes but the field holds one: 0x0102 is stored as 0x02.
    case PType::Mode32: {
        int32_t v;
        memcpy(&v, value, sizeof v);
        *base = static_cast<uint8_t>(v & 0xFF);
        return 0;
    }
    // All four bytes of the field are written, which also wipes a wider separator set earlier
    // through Sep32: after 0x20AC, a ';' leaves 0x3B and not 0x203B. Reading the byte as unsigned
    // keeps 0xE9 at 233 instead of a negative number.
    case PType::Sep8: {
        int32_t v = *static_cast<const uint8_t *>(value);
        memcpy(base, &v, sizeof v);
        return 0;
    }
    // The pointer itself is stored, nothing is read through it, and null takes the stream away.
    // The Clear and Free functions do not close it, so it stays the caller's to close.
    case PType::Stream: {
        FILE *stream = static_cast<FILE *>(const_cast<void *>(value));
        memcpy(base, &stream, sizeof stream);
        return 0;
    }
    // Widened with its sign, so -1 stays -1 in the 64-bit field.
    case PType::Int64From32: {
        int32_t v;
        memcpy(&v, value, sizeof v);
        int64_t wide = v;
        memcpy(base, &wide, sizeof wide);
        return 0;
    }
    }
    return -1;
}

// Gives a text field a new owned copy, or null when text is null. The dup functions passed in here
// end the process when memory runs out, so a null copy can only come from a null text.
void replace_text(char **field, const char *text, char *(*dup)(const char *))
{
    // Copied before the old text is freed, so text may be the field's own present value.
    char *copy = text ? dup(text) : nullptr;
    free(*field);
    *field = copy;
}

// The default callbacks do nothing and return 0; the Init functions install them so that a fresh
// block has a function in each of these places.
int default_progress(ImportParams *, void *, int64_t, int32_t) { return 0; }

// Passes the per-file report on to the simpler progress callback, as one position: b, or a when b
// is -1. With a = 500, b = 120 gives 120 and b = -1 gives 500. The last of the three positions is
// dropped.
int default_file_progress(ImportParams *params, void *, int64_t a, int64_t b, int64_t, int32_t elapsed)
{
    // ImpExpSetImportProgressCallback stores a null as it comes, so the default set by Init cannot
    // be relied on here.
    if (params->progress)
        params->progress(params, params->progress_user, b == -1 ? a : b, elapsed);
    return 0;
}

int default_stats(ImportParams *, void *) { return 0; }
int default_import_connect(ImportParams *, void *, const char *, const char *) { return 0; }
int default_restart(ImportParams *, void *, const char *, int32_t, int64_t) { return 0; }
int default_export_progress(ExportParams *, void *, int64_t, int32_t) { return 0; }
int default_export_connect(ExportParams *, void *, const char *, const char *) { return 0; }

} // namespace

// ---- import block ------------------------------------------------------------------

void ImpExpInitImportParams(ImportParams *params)
{
    // Everything before the abort flag: a run clears the flag itself.
    memset(static_cast<void *>(params), 0, offsetof(ImportParams, abort_flag));
    // The memset has just zeroed the text pointers without freeing them. A block that already owns
    // texts must go through ImpExpClearImportParams before it is initialised again.
    params->progress = default_progress;
    // This default forwards to progress, so a caller who installs a progress callback alone is
    // served by file reports as well.
    params->file_progress = default_file_progress;
    params->stats = default_stats;
    params->connect = default_import_connect;
    params->restart = default_restart;
    params->separator = ',';
    params->max_records = -1;
    params->file_open_mode = FOMODE_UNSET;
    params->update_statistics = 1;
    params->max_record_length = 32740;
    params->checkpoint_freq = -1;
    params->checkpoint_period = -1;
    params->unknown_codepoint = -1;
    params->nrb_version = 3;
    // Set by itself so that the name is empty wherever the array lies in relation to the abort
    // flag.
    params->staging_table[0] = '\0';
}

// The block is zeroed whole, which matters for the abort flag, as Init leaves that one alone.
// Returns null when memory runs out; the result is released with ImpExpFreeImportParams.
ImportParams *ImpExpNewImportParams(void)
{
    ImportParams *params = static_cast<ImportParams *>(calloc(1, sizeof(ImportParams)));
    if (params)
        ImpExpInitImportParams(params);
    return params;
}

// For a caller who provides the memory: this many bytes, then ImpExpInitImportParams before
// anything else, since the setters free the old text they find.
int32_t ImpExpImportParamsSize(void) { return static_cast<int32_t>(sizeof(ImportParams)); }

// Walks the setter table, so a text option is released here only if the table lists it as Text.
// Numbers, streams and callbacks keep their values.
void ImpExpClearImportParams(ImportParams *params)
{
    for (const PField &f : kImportFields)
        if (f.type == PType::Text) {
            // Set to null after the free, so a second call, or a later setter, finds nothing to
            // free again.
            char **field = reinterpret_cast<char **>(reinterpret_cast<unsigned char *>(params) + f.offset);
            free(*field);
            *field = nullptr;
        }
}

// Only for blocks from ImpExpNewImportParams, since the block itself is freed too. Null is
// accepted.
void ImpExpFreeImportParams(ImportParams *params)
{
    if (!params)
        return;
    // The texts go first, as their pointers live in the block.
    ImpExpClearImportParams(params);
    free(params);
}

// Null gives null. Running out of memory ends the process, unlike in set_field, where the option
// is left unset and -1 returned.
char *ImpExpImportStrDup(const char *text)
{
    if (!text)
        return nullptr;
    char *copy = strdup(text);
    if (!copy) {
        log_printf(LOG_ERROR, "Out of memory.\n");
        exit(1);
    }
    return copy;
}

// Replaces the three texts together: a null argument clears its field instead of keeping the old
// value.
void ImpExpSetImportConnection(ImportParams *params, const char *server, const char *user, const char *password)
{
    replace_text(&params->server_name, server, ImpExpImportStrDup);
    replace_text(&params->user_name, user, ImpExpImportStrDup);
    replace_text(&params->password, password, ImpExpImportStrDup);
}

void ImpExpSetImportJob(ImportParams *params, const char *job, const char *table, const char *format,
                        uint8_t open_mode)
{
    replace_text(&params->job_name, job, ImpExpImportStrDup);
    replace_text(&params->table_name, table, ImpExpImportStrDup);
    replace_text(&params->format_name, format, ImpExpImportStrDup);
    params->file_open_mode = open_mode;
}

// The user pointer is handed back to fn as it is; the block neither copies nor frees it, so it
// must live as long as the callback can be called.
void ImpExpSetImportProgressCallback(ImportParams *params, ImportProgressCallback fn, void *user)
{
    params->progress = fn;
    params->progress_user = user;
}

// Replacing the default also ends its forwarding: from then on fn has to call params->progress
// itself if both are wanted.
void ImpExpSetImportFileProgressCallback(ImportParams *params, ImportFileProgressCallback fn, void *user)
{
    params->file_progress = fn;
    params->file_progress_user = user;
}

void ImpExpSetImportStatsCallback(ImportParams *params, ImportStatsCallback fn, void *user)
{
    params->stats = fn;
    params->stats_user = user;
}

void ImpExpSetImportConnectCallback(ImportParams *params, ImportConnectCallback fn, void *user)
{
    params->connect = fn;
    params->connect_user = user;
}

void ImpExpSetImportRestartCallback(ImportParams *params, ImportRestartCallback fn, void *user)
{
    params->restart = fn;
    params->restart_user = user;
}

// The flag is a plain integer in the block, and atomic_ref makes the store visible to a run on
// another thread. An access that can meet another thread's has to go through atomic_ref as well,
// or the two race.
void ImpExpAbortImport(ImportParams *params) { std::atomic_ref<int32_t>(params->abort_flag).store(1); }

// atomic_ref wants a non-const object, hence the cast; the load changes nothing.
int32_t ImpExpImportAborted(const ImportParams *params)
{
    return std::atomic_ref<int32_t>(const_cast<ImportParams *>(params)->abort_flag).load();
}

void ImpExpClearImportAbort(ImportParams *params) { std::atomic_ref<int32_t>(params->abort_flag).store(0); }

// What value must point to depends on the kind's entry in kImportFields: text, one byte, 16 or 32
// bits, or the stream itself. Returns 0 when stored and -1 when not.
int32_t ImpExpSetImportParam(ImportParams *params, int32_t kind, const void *value)
{
    // LAST is itself a valid kind, as the table has LAST + 1 entries.
    if (kind < 0 || kind > ImportParamKind::LAST)
        return -1;
    const PField &f = kImportFields[kind];
    // Null means something for Text (clear it) and Stream (no stream), and a Refused kind fails
    // anyway; the other types would read through it.
    if (f.type != PType::Refused && f.type != PType::Text && f.type != PType::Stream && !value)
        return -1;
    return set_field(params, f, value);
}

// ---- export block ------------------------------------------------------------------

void ImpExpInitExportParams(ExportParams *params)
{
    // As for imports, the abort flag and what follows it are left alone, and text pointers are
    // zeroed without being freed.
    memset(static_cast<void *>(params), 0, offsetof(ExportParams, abort_flag));
    params->progress = default_export_progress;
    params->connect = default_export_connect;
    params->separator = ',';
    params->max_records = -1;
    params->file_open_mode = FOMODE_UNSET;
    params->nrb_version = 3;
}

// The zeroed allocation gives the abort flag its 0, which Init does not touch. Null when memory
// runs out.
ExportParams *ImpExpNewExportParams(void)
{
    ExportParams *params = static_cast<ExportParams *>(calloc(1, sizeof(ExportParams)));
    if (params)
        ImpExpInitExportParams(params);
    return params;
}

int32_t ImpExpExportParamsSize(void) { return static_cast<int32_t>(sizeof(ExportParams)); }

// Frees what kExportFields lists as Text, so a new text option needs its table entry to be
// released here.
void ImpExpClearExportParams(ExportParams *params)
{
    for (const PField &f : kExportFields)
        if (f.type == PType::Text) {
            char **field = reinterpret_cast<char **>(reinterpret_cast<unsigned char *>(params) + f.offset);
            free(*field);
            *field = nullptr;
        }
}

void ImpExpFreeExportParams(ExportParams *params)
{
    if (!params)
        return;
    ImpExpClearExportParams(params);
    free(params);
}

// Shares the import version, its exit on lack of memory included.
char *ImpExpExportStrDup(const char *text) { return ImpExpImportStrDup(text); }

// A null argument clears its field, as in ImpExpSetImportConnection.
void ImpExpSetExportConnection(ExportParams *params, const char *server, const char *user, const char *password)
{
    replace_text(&params->server_name, server, ImpExpExportStrDup);
    replace_text(&params->user_name, user, ImpExpExportStrDup);
    replace_text(&params->password, password, ImpExpExportStrDup);
}

void ImpExpSetExportJob(ExportParams *params, const char *job, const char *table, const char *format,
                        uint8_t open_mode)
{
    replace_text(&params->job_name, job, ImpExpExportStrDup);
    replace_text(&params->table_name, table, ImpExpExportStrDup);
    replace_text(&params->format_name, format, ImpExpExportStrDup);
    params->file_open_mode = open_mode;
}

void ImpExpSetExportProgressCallback(ExportParams *params, ExportProgressCallback fn, void *user)
{
    params->progress = fn;
    params->progress_user = user;
}

void ImpExpSetExportConnectCallback(ExportParams *params, ExportConnectCallback fn, void *user)
{
    params->connect = fn;
    params->connect_user = user;
}

// Same contract as ImpExpAbortImport: it may come from another thread, and the flag stays set
// until it is cleared.
void ImpExpAbortExport(ExportParams *params) { std::atomic_ref<int32_t>(params->abort_flag).store(1); }

int32_t ImpExpExportAborted(const ExportParams *params)
{
    return std::atomic_ref<int32_t>(const_cast<ExportParams *>(params)->abort_flag).load();
}

void ImpExpClearExportAbort(ExportParams *params) { std::atomic_ref<int32_t>(params->abort_flag).store(0); }

int32_t ImpExpSetExportParam(ExportParams *params, int32_t kind, const void *value)
{
    if (kind < 0 || kind > ExportParamKind::LAST)
        return -1;
    const PField &f = kExportFields[kind];
    // No test for Refused is needed, as the export table has no such entry; set_field would answer
    // -1 to one in any case.
    if (f.type != PType::Text && f.type != PType::Stream && !value)
        return -1;
    return set_field(params, f, value);
}
