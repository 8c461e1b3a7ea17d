// The set-ups of the eight operation kinds: from the job block to a ready
// transfer (session, job and format, data files, record layout, table state
// and the first NRB header), and the releases of what they opened.
#include "libs/clientutil/partfile.h"
#include "libs/ie/checkpoint.h"
#include "libs/ie/datafile.h"
#include "libs/ie/fieldformat.h"
#include "libs/ie/iecharsetconv.h"
#include "libs/ie/iecharsets.h"
#include "libs/ie/iediag.h"
#include "libs/ie/iemessages.h"
#include "libs/ie/iequoting.h"
#include "libs/ie/layout.h"
#include "libs/ie/nrbread.h"
#include "libs/ie/nrbwrite.h"
#include "libs/ie/procexp.h"
#include "libs/ie/rejects.h"
#include "libs/ie/session.h"
#include "libs/ie/tablestate.h"
#include "libs/ie/textreader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Bytes in conv.work_buffer, which start_text_import allocates for kinds 1 and 2.
constexpr int32_t WORK_BUFFER = 32000;

// Filled by resolve_job. The set-ups start it zeroed, so neither string is read uninitialised when
// an earlier step fails and resolve_job never runs.
struct JobFiles {
    char format[JOB_FORMAT_SIZE];
    char path[JOB_PATH_SIZE];
};

// Null and empty both count as "not given", so an optional name in the parameter block may be left
// either way.
bool set(const char *text) { return text && *text; }

void trace_enter(ImpExpHandle *h, const char *name)
{
    if (h->trace & TRACE_ROUTINES)
        TraceMsg(">%s\n", name);
}

// Hands the status back unchanged, so a set-up can end with "return trace_leave(...)" and log the
// very result its caller gets.
int16_t trace_leave(ImpExpHandle *h, const char *name, int16_t status)
{
    if (h->trace & TRACE_ROUTINES)
        TraceMsg("<%s %d\n", name, status);
    return status;
}

// A warning does not stop a set-up: it is noted and becomes the set-up's
// result when nothing worse happens.
int16_t note_warning(int16_t status, bool *carried)
{
    // Turning the warning into success keeps the "if (status == IMPEXP_SUCCESS)" chains of the
    // set-ups going. The flag is only ever raised here, so one variable can gather the warnings of
    // several calls.
    if (status != IMPEXP_WARNING)
        return status;
    *carried = true;
    return IMPEXP_SUCCESS;
}

// An error outranks a noted warning. If BuildConvDefs warns and all later steps succeed, the
// set-up returns IMPEXP_WARNING; if a later step fails, it returns that failure and the flag has
// no effect.
int16_t with_warning(int16_t status, bool carried)
{
    return status == IMPEXP_SUCCESS && carried ? static_cast<int16_t>(IMPEXP_WARNING) : status;
}

// The table and job names; the folded table name goes to the block.
template <typename P> int16_t check_names(ImpExpHandle *h, P *p)
{
    if (!p->table_name)
        return IssueMessage(h, 201);
    if (!p->job_name)
        return IssueMessage(h, 202);
    // The new copy is made before the old one is released, so a failed fold leaves the block's
    // earlier value in place, and a block used for a second run does not leak the first run's
    // name. This string is released with free, not IeFree.
    char *upper = nullptr;
    if (DupFoldIdentifier(p->table_name, &upper) != IMPEXP_SUCCESS)
        return IssueMessage(h, 101);
    free(p->table_name_upper);
    p->table_name_upper = upper;
    return IMPEXP_SUCCESS;
}

// The schema prefix, the format and the data file's path.
template <typename P>
int16_t resolve_job(ImpExpHandle *h, P *p, const char *file_override, char **prefix, JobFiles *job)
{
    // The prefix is allocated first and belongs to the caller even when a later step here fails.
    // The text imports keep it in conv.schema_prefix; the load and the exports free it at the end
    // of their set-up, whatever the status.
    if (MakeSchemaPrefix(p->schema_name, prefix) != IMPEXP_SUCCESS)
        return IssueMessage(h, 101);
    // A format given directly means there is no stored job to look up: job_name is then itself the
    // data file's path and file_override is not used. With a format name and job_name "data.csv",
    // the path is "data.csv" even if the caller also named an input file.
    if (set(p->format_name)) {
        snprintf(job->format, sizeof job->format, "%s", p->format_name);
        snprintf(job->path, sizeof job->path, "%s", p->job_name);
        return IMPEXP_SUCCESS;
    }
    // The fold works in place, so it is done on a copy and the caller's job_name stays as given.
    // The resize cuts the string at its terminator, which the fold may have moved forward.
    std::string folded = p->job_name;
    FoldIdentifier(&folded[0]);
    folded.resize(strlen(folded.c_str()));
    int16_t status = GetJobDetails(h, folded.c_str(), *prefix, job->format, job->path);
    if (status != IMPEXP_SUCCESS)
        return status;
    // The override replaces the path only; the format still comes from the stored job. It has to
    // follow GetJobDetails, which writes the same buffer.
    if (set(file_override))
        snprintf(job->path, sizeof job->path, "%s", file_override);
    return IMPEXP_SUCCESS;
}

// The descriptor mode of a file the library writes.
int16_t write_mode(ImpExpHandle *h, uint8_t open_mode, const char *path, bool subtract_refused, uint8_t *mode)
{
    // Only create, append and delete map to a mode. Every other value ends in an error with *mode
    // untouched, and since the callers ask for the mode before they open anything, a refused mode
    // leaves an existing file as it was.
    switch (open_mode) {
    case FOMODE_CREATE:
        *mode = FILE_WRITE | FILE_CREATE_NEW;
        return IMPEXP_SUCCESS;
    case FOMODE_APPEND:
        *mode = FILE_WRITE | FILE_APPEND;
        return IMPEXP_SUCCESS;
    case FOMODE_DELETE:
        *mode = FILE_WRITE | FILE_REPLACE;
        return IMPEXP_SUCCESS;
    case FOMODE_SUBTRACT:
        // The convert-only imports pass true here and get the specific message 265; the exports
        // pass false and fall through to the general message 909 with the mode and the path.
        if (subtract_refused)
            return IssueMessage(h, 265);
        [[fallthrough]];
    default:
        return IssueMessage(h, 909, open_mode, path ? path : "");
    }
}

// The rejected-rows file, truncated for a new run and appended to when
// the import resumes from its checkpoint.
int16_t open_rejected(ImpExpHandle *h, const ImportParams *p, const char *path, FILE **out)
{
    char *name = nullptr;
    if (set(p->rejected_rows_file)) {
        name = static_cast<char *>(IeCalloc(h, 262));
        if (!name)
            return IMPEXP_ERROR;
        // The buffer of 262 bytes holds at most 261 characters and the terminator. The kind
        // OP_IMP_SERVER_CONV may use all 261; the other kinds are held to 259.
        snprintf(name, 262, "%.*s", h->kind == OP_IMP_SERVER_CONV ? 261 : 259, p->rejected_rows_file);
    } else {
        // With no name given, the file is put beside the data file, under a name made from its
        // path with "err".
        int16_t status = MakeSiblingFileName(h, path, &name, "err");
        if (status != IMPEXP_SUCCESS)
            return status;
    }
    // The restarting flag decides between truncating and appending, so in a checkpointed import
    // this must run after the checkpoint step that sets it. Opened earlier, the file would lose
    // the rows rejected before the restart.
    int16_t status = OpenRejectedFile(h, name, h->restarting != 0, out);
    IeFree(name);
    return status;
}

// A table held in memory makes a slower import; the warning is printed
// at once and not kept.
int16_t warn_table_in_memory(ImpExpHandle *h, const char *table, uint8_t skip, int32_t *table_id)
{
    // On this early return *table_id keeps the caller's value, which is -1 in the load set-up and
    // is passed on to BuildConvDefs as such.
    if (skip)
        return IMPEXP_SUCCESS;
    uint8_t kind = 0;
    int32_t id = -1;
    int16_t status = TableInRAM(h, table, &kind, &id);
    if (status == IMPEXP_ERROR)
        return status;
    // Only IMPEXP_ERROR stops the set-up. Any other status but success means there is nothing to
    // warn about, and the import goes on without a table id.
    if (status != IMPEXP_SUCCESS)
        return IMPEXP_SUCCESS;
    // The id is stored before the kind is looked at, because the caller wants it for BuildConvDefs
    // even when no warning is due.
    if (table_id)
        *table_id = id;
    // Kinds 1 and 6 bring no warning. Of the rest, 0 is reported as "full" and every other value
    // as "partial".
    if (kind == 1 || kind == 6)
        return IMPEXP_SUCCESS;
    IssueMessage(h, 500, table, kind == 0 ? "full" : "partial");
    // Take the message just posted off the tail of the queue.
    MsgQueue &q = h->messages;
    // The queue is linked in one direction only, so the walk from the head is what finds the
    // predecessor needed to cut off the tail.
    MsgNode *prev = nullptr, *node = q.head;
    while (node && node->next) {
        prev = node;
        node = node->next;
    }
    // The number is checked again so that an older message at the tail is not thrown away if
    // message 500 was not queued. Without a message stream the warning is dropped unprinted.
    if (node && node->number == 500) {
        if (h->message_stream) {
            fprintf(h->message_stream, "\n%s", MessageBlockText(node->number, node->type, node->text).c_str());
            fflush(h->message_stream);
        }
        if (prev)
            prev->next = nullptr;
        else
            q.head = nullptr;
        // If the warning was the only message, prev is null, and head and tail both become null,
        // which is the empty queue. The record's contents are released before the node that holds
        // them.
        q.tail = prev;
        lul_diag_record_free(node);
        IeFree(node);
    }
    return IMPEXP_SUCCESS;
}

// The NRB version a local conversion writes.
void choose_nrb_version(ImpExpHandle *h, RecordLayout *layout, int32_t asked)
{
    // Both sides must go above 2 for the newer form, and the result is only ever 3 or 1. Asked 3
    // with a server maximum of 4 gives 3; asked 3 with a server maximum of 2 gives 1; asked 2
    // gives 1 whatever the server can do. It queries h->dbc, so the connection must be open.
    const int32_t server = MaxNrbVersion(h->dbc);
    layout->nrb_version = asked > 2 && server > 2 ? 3 : 1;
}

// The layout's text options.
int16_t set_text_options(ImpExpHandle *h, RecordLayout *layout, const ImportParams *p)
{
    // A zero separator means the caller gave none, and the comma is used. The terminator is not an
    // option here: it is set to a newline.
    layout->separator = p->separator ? p->separator : ',';
    layout->terminator = '\n';
    layout->currency_symbol = p->currency_symbol;
    layout->unknown_codepoint = p->unknown_codepoint;
    layout->optimise_setup = p->optimise_setup;
    layout->trim_varchars = p->trim_varchars;
    layout->naive_delimiting = p->naive_delimiting;
    layout->preserve_spaces = p->preserve_spaces;
    // Gives the layout its own copy, so it does not depend on the caller's strings. The old text
    // is released first and the pointer cleared, so a failed allocation or a null text leaves null
    // rather than a dangling pointer. IeCalloc zeroes the extra byte, which serves as the
    // terminator.
    auto copy = [&](const char *text, char **out) {
        IeFree(*out);
        *out = nullptr;
        if (!text)
            return true;
        size_t n = strlen(text);
        *out = static_cast<char *>(IeCalloc(h, n + 1));
        if (!*out)
            return false;
        memcpy(*out, text, n);
        return true;
    };
    if (!copy(p->decimal_point, &layout->decimal_points) ||
        !copy(p->thousands_separator, &layout->thousands_separators))
        return IMPEXP_ERROR;
    return IMPEXP_SUCCESS;
}

// The text record reader over the data file or the job's stream.
int16_t open_text_input(ImpExpHandle *h, const ImportParams *p, RecordLayout *layout, const char *path)
{
    TextReaderOptions options;
    // Holds at most 63 characters of the caller's charset name plus the terminator.
    char charset[64] = "";
    if (p->charset)
        snprintf(charset, sizeof charset, "%.63s", p->charset);
    // The options are filled from the layout, so set_text_options has to run before this function.
    FillTextReaderOptions(&options, layout, charset);
    // A path of "-" or a stream from the caller both mean reading a stream, and the caller's
    // stream wins over standard input. The reader gets either a path or a stream, the other being
    // null.
    const bool stream = strcmp(path, "-") == 0 || p->input_stream;
    h->conv.reader = TextReaderOpen(h, stream ? nullptr : path, stream ? (p->input_stream ? p->input_stream : stdin)
                                                                      : nullptr,
                                    &options);
    return h->conv.reader ? IMPEXP_SUCCESS : IMPEXP_ERROR;
}

int16_t copy_text(ImpExpHandle *h, const char *text, char **out)
{
    // A null text is copied as an empty string, so on success *out is always an allocated string
    // that can be read and must be released with IeFree.
    size_t n = text ? strlen(text) : 0;
    *out = static_cast<char *>(IeCalloc(h, n + 1));
    if (!*out)
        return IMPEXP_ERROR;
    if (n)
        memcpy(*out, text, n);
    return IMPEXP_SUCCESS;
}

// The output name of a convert-only import: standard output, the job's
// output file, or the data file's name with the extension "nrb".
int16_t nrb_output_name(ImpExpHandle *h, const ImportParams *p, const char *path, char **name)
{
    // Standard output is tested first, so nrb_to_stdout wins even when an output file is named as
    // well.
    if (p->nrb_to_stdout)
        return copy_text(h, "", name);
    if (set(p->output_file))
        return copy_text(h, p->output_file, name);
    return MakeSiblingFileName(h, path, name, "nrb");
}

// The local NRB file of a convert-only import.
int16_t open_nrb_output(ImpExpHandle *h, const ImportParams *p, const char *path, FileDesc *nrb)
{
    char *name = nullptr;
    uint8_t mode = 0;
    // Name, mode and open run in this order because each needs the one before: the mode's error
    // message quotes the name, and the file is opened only once the mode is accepted. The name is
    // a temporary and is released on every path.
    int16_t status = nrb_output_name(h, p, path, &name);
    if (status == IMPEXP_SUCCESS)
        status = write_mode(h, p->file_open_mode, name, true, &mode);
    if (status == IMPEXP_SUCCESS)
        status = SetupFileDesc(h, nrb, name, mode, p->output_stream);
    IeFree(name);
    return status;
}

// The header of an NRB stream the server converts: the source's character
// set and, when the import converts here, the fields' format.
int16_t write_import_header(ImpExpHandle *h, FileDesc *nrb, const ImportParams *p, const char *format,
                            const char *attributes)
{
    // The settings own what InitCharsetSettings puts in them, so the status is held until they are
    // freed. Kind 7 passes null for format and attributes, and kind 8 passes the strings built
    // from its layout.
    CharsetSettings cs;
    InitCharsetSettings(&cs, p);
    int16_t status =
        nrb3_write_import_header(h, nrb, cs.source_charset, 0, p->naive_delimiting != 0, format, attributes);
    FreeCharsetSettings(&cs);
    return status;
}

// Opens an export's output. A file that exists is replaced only when the
// export succeeds: the data goes to a new file beside it first.
int16_t open_export_output(ImpExpHandle *h, const ExportParams *p, const char *path, uint8_t mode)
{
    ExportState &e = h->exp;
    struct stat st;
    // Standard output and a stream from the caller have no file of their own to protect, so they
    // go straight to SetupFileDesc at the end.
    const bool named = path && *path && strcmp(path, "-") != 0 && !p->output_stream;
    // Only a regular file that exists and is to be replaced takes the detour. Appending and
    // creating must act on the named file itself, and a device or pipe must be written to, not
    // swapped for a file by a rename.
    if (named && (mode & FILE_REPLACE) && stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        const std::string temp = part_file_path(path);
        // The file starts readable by its owner only, then takes the permission bits of the file
        // it will replace, so the rename does not change who may read the export.
        int fd = part_file_create(temp, 0600);
        if (fd < 0)
            return IssueMessage(h, 242, path, "writing", strerror(errno));
        fchmod(fd, st.st_mode & 07777);
        close(fd);
        // The descriptor from part_file_create is closed by now and the file is opened again by
        // name. It exists already, so it needs FILE_REPLACE; FILE_CREATE_NEW would not fit.
        int16_t status = SetupFileDesc(h, &e.output, temp.c_str(), FILE_WRITE | FILE_REPLACE | FILE_DIRECT, nullptr);
        // A non-null final_name is the sign for release_export that the output is a temporary file
        // to be renamed or removed. It is therefore set only once the temporary file is open.
        if (status == IMPEXP_SUCCESS)
            status = copy_text(h, path, &e.final_name);
        // Without final_name, release_export would not know of the temporary file, so a failure
        // here has to remove and forget it on the spot.
        if (status != IMPEXP_SUCCESS) {
            unlink(temp.c_str());
            part_file_forget(temp);
        }
        return status;
    }
    return SetupFileDesc(h, &e.output, path, mode | FILE_DIRECT, p->output_stream);
}

// ---- kind 1: text to a local NRB file ---------------------------------------------------

// The limits, conversion settings, excluded columns and layout of kinds 1 and 2.
int16_t common_text_import(ImpExpHandle *h, ImportParams *p)
{
    ConvImportState &c = h->conv;
    // Limits: an error limit of 0 means 1.
    c.error_limit = p->error_limit ? p->error_limit : 1;
    // No log limit means the error limit after its own default. Limits 5 and 0 give 5 and 5; 0 and
    // 0 give 1 and 1.
    c.error_log_limit = p->error_log_limit ? p->error_log_limit : c.error_limit;
    c.record_limit = p->max_records;
    InitImportConvSettings(&c.settings, p);
    if (set(p->excluded_columns) && ParseColumnList(h, p->excluded_columns) != IMPEXP_SUCCESS)
        return IMPEXP_ERROR;
    c.layout = NewRecordLayout(h);
    return c.layout ? IMPEXP_SUCCESS : IMPEXP_ERROR;
}

// What kinds 1 and 2 do before their data files: the connection, the
// layout's texts, the names, the work buffer and the job. A load (kind 2)
// also learns the server's NRB version and warns of a table held in memory.
int16_t start_text_import(ImpExpHandle *h, ImportParams *p, bool load, int32_t *table_id, JobFiles *job)
{
    ConvImportState &c = h->conv;
    // The connection comes first because the NRB version choice, the table check and the job
    // lookup all use it.
    int16_t status = DoConnect(h, p->connection_string, p->server_name, p->user_name, p->password, 3, 0);
    if (status == IMPEXP_SUCCESS)
        status = common_text_import(h, p);
    if (status == IMPEXP_SUCCESS) {
        // The layout made by common_text_import takes its version here, before WriteNRBHeader is
        // given the layout at the end of the set-up.
        choose_nrb_version(h, c.layout, p->nrb_version);
        if (load)
            c.server_nrb_version = MaxNrbVersion(h->dbc);
        status = SetLayoutTexts(h, c.layout, p->date_format, p->time_format, p->timestamp_format, p->null_value);
    }
    if (status == IMPEXP_SUCCESS)
        status = check_names(h, p);
    // Both ignore_warnings and optimise_setup skip the check, and with it the lookup of the table
    // id.
    if (status == IMPEXP_SUCCESS && load)
        status = warn_table_in_memory(h, p->table_name, p->ignore_warnings || p->optimise_setup, table_id);
    if (status == IMPEXP_SUCCESS) {
        c.work_buffer = static_cast<unsigned char *>(IeCalloc(h, WORK_BUFFER));
        if (!c.work_buffer)
            status = IMPEXP_ERROR;
    }
    if (status == IMPEXP_SUCCESS)
        status = resolve_job(h, p, p->input_file, &c.schema_prefix, job);
    // Taken before any data is read, as the starting point for the size check release_conv makes
    // when the input is closed.
    if (status == IMPEXP_SUCCESS)
        ReadStartFileSize(h->file_status, job->path);
    return status;
}

// A chain in which each step runs only while the status is success, so the first failure falls
// through to the single exit. What was opened by then stays in h->conv, where release_conv finds
// the reader. The order matters: the reader needs the text options, and the header needs the
// finished layout and a ready writer.
int16_t set_up_imp_conv(ImpExpHandle *h)
{
    ImportParams *p = h->import_params;
    ConvImportState &c = h->conv;
    trace_enter(h, "SetUpImpConv");
    JobFiles job = {};
    bool carried = false;
    int16_t status = start_text_import(h, p, false, nullptr, &job);
    if (status == IMPEXP_SUCCESS)
        status = open_nrb_output(h, p, job.path, &c.nrb);
    if (status == IMPEXP_SUCCESS)
        status = open_rejected(h, p, job.path, &c.rejected_file);
    if (status == IMPEXP_SUCCESS)
        status = copy_text(h, p->job_name, &c.job_name);
    if (status == IMPEXP_SUCCESS)
        status = InitBadRecordList(h, static_cast<int32_t>(c.error_log_limit));
    if (status == IMPEXP_SUCCESS)
        status = set_text_options(h, c.layout, p);
    if (status == IMPEXP_SUCCESS)
        status = open_text_input(h, p, c.layout, job.path);
    if (status == IMPEXP_SUCCESS)
        status = note_warning(BuildConvDefs(h, c.layout, job.format, c.schema_prefix, p->table_name_upper, -1),
                              &carried);
    if (status == IMPEXP_SUCCESS) {
        // The file type is settled by BuildConvDefs, so these steps cannot move above it. FILE_UDF
        // input is the one type for which converting ahead is switched off.
        iecharsetconv_set_convert_ahead(c.reader->stream, c.layout->file_type != FILE_UDF);
        h->row_size = BinaryRowSize(c.layout);
        status = note_warning(
            PositionInput(h, c.layout, p, c.layout->file_type, FixedRecSize(h, c.layout), c.reader), &carried);
    }
    // A stream's buffer must be set before the first read or write on it, so this comes ahead of
    // WriteNRBHeader.
    if (status == IMPEXP_SUCCESS && c.nrb.stream && setvbuf(c.nrb.stream, nullptr, _IOFBF, 8192) != 0)
        status = IssueMessage(h, 254, errno, strerror(errno));
    if (status == IMPEXP_SUCCESS)
        status = InitNRBWriter(h, &c.nrb, TRANSFER_UNIT);
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferInit(h, &c.nrb);
    // The last step, so the header is the first thing in the NRB file and describes the layout as
    // completed.
    if (status == IMPEXP_SUCCESS)
        status = WriteNRBHeader(h, c.layout, &c.nrb);
    return trace_leave(h, "SetUpImpConv", with_warning(status, carried));
}

// ---- kind 2: text converted and loaded -----------------------------------------------------

int16_t set_up_imp_conv_load(ImpExpHandle *h)
{
    // Follows the pattern of kind 1, but the output is a server statement instead of a file. The
    // checkpoint is settled early because a restart changes the start position and the handling of
    // the rejected-rows file; the checkpoint itself is started last, when everything else is
    // ready.
    ImportParams *p = h->import_params;
    ConvImportState &c = h->conv;
    trace_enter(h, "SetUpImpConvLoad");
    JobFiles job = {};
    bool carried = false;
    int32_t table_id = -1;
    int16_t status = start_text_import(h, p, true, &table_id, &job);
    if (status == IMPEXP_SUCCESS)
        status = copy_text(h, p->job_name, &c.job_name);
    if (status == IMPEXP_SUCCESS)
        status = InitBadRecordList(h, static_cast<int32_t>(c.error_log_limit));
    // Checkpoints: a new one by frequency, or the restart of an old one.
    c.checkpoint_freq = -1;
    // For both the frequency and the period, -1 means that no checkpoint is taken on that ground.
    c.checkpoint_period = p->checkpoint_period;
    if (status == IMPEXP_SUCCESS && set(p->checkpoint_name)) {
        status = DupFoldIdentifier(p->checkpoint_name, &c.checkpoint_name);
        if (status != IMPEXP_SUCCESS) {
            c.checkpoint_name = nullptr;
            status = IssueMessage(h, 101);
        }
        // A name with a frequency other than 0 sets up a new checkpoint; a name with a frequency
        // of 0 asks to resume the one stored under that name.
        if (status == IMPEXP_SUCCESS && p->checkpoint_freq != 0) {
            status = SetupNewCheckpoint(h, c.job_name, c.checkpoint_name, c.schema_prefix, p->checkpoint_freq,
                                        p->checkpoint_period);
            c.checkpoint_freq = p->checkpoint_freq;
        } else if (status == IMPEXP_SUCCESS) {
            int32_t freq = -1, start_record = 0, period = -1;
            int64_t start_byte = -1;
            status = RestartCheckpoint(h, c.job_name, c.checkpoint_name, c.schema_prefix, &freq, &start_record,
                                       &start_byte, &period);
            if (status == IMPEXP_SUCCESS) {
                c.checkpoint_freq = freq;
                // The saved position overwrites the caller's parameters, because PositionInput
                // reads the start from there. A saved byte offset that is zero or negative becomes
                // 0, and the stored frequency and period replace the ones given.
                p->start_record = start_record;
                p->start_byte = start_byte > 0 ? start_byte : 0;
                p->checkpoint_period = period;
                c.checkpoint_period = period;
                // Makes open_rejected append, so the rows rejected before the interruption are
                // kept.
                h->restarting = 1;
            }
        }
    }
    if (status == IMPEXP_SUCCESS)
        status = set_text_options(h, c.layout, p);
    if (status == IMPEXP_SUCCESS)
        status = open_text_input(h, p, c.layout, job.path);
    bool sampled = false;
    // BuildConvDefs has not settled the file type yet, so the input is positioned as FILE_CSV with
    // no fixed record size. A start beyond record 1 skips this step, even when create_table is
    // set.
    if (status == IMPEXP_SUCCESS && p->create_table && p->start_record <= 1) {
        status = note_warning(PositionInput(h, c.layout, p, FILE_CSV, 0, c.reader), &carried);
        sampled = true;
    }
    if (status == IMPEXP_SUCCESS)
        status = note_warning(
            BuildConvDefs(h, c.layout, job.format, c.schema_prefix, p->table_name_upper, table_id), &carried);
    if (status == IMPEXP_SUCCESS) {
        iecharsetconv_set_convert_ahead(c.reader->stream, c.layout->file_type != FILE_UDF);
        h->row_size = BinaryRowSize(c.layout);
        // Puts the reader back at the beginning, so the positioning below counts from the start of
        // the input and not from where the first one left off.
        if (sampled && TextReaderRewind(c.reader) != 0)
            status = IMPEXP_ERROR;
    }
    if (status == IMPEXP_SUCCESS)
        status = note_warning(
            PositionInput(h, c.layout, p, c.layout->file_type, FixedRecSize(h, c.layout), c.reader), &carried);
    // Rows deleted before an import without checkpoints go with it: an
    // input that fails leaves the table as it was. Checkpoints commit what
    // is imported as they go, and the delete before the first of them.
    h->hold_delete = c.checkpoint_freq == -1 && c.checkpoint_period == -1;
    // Runs after hold_delete is set, since a delete mode has to know by then whether its delete is
    // to be held back.
    if (status == IMPEXP_SUCCESS)
        status = CheckTableState(h, p->table_name, p->file_open_mode, 0);
    // Parameterised inserts send no NRB stream, so they need no block buffer, no direct import
    // statement and no header.
    if (status == IMPEXP_SUCCESS && !p->parameterised_inserts) {
        status = BlockBufferInit(h, &c.nrb);
        if (status == IMPEXP_SUCCESS)
            status = InitNRBWriter(h, &c.nrb, TRANSFER_UNIT);
        // The statement is given the writer's buffer and the address of its length field. The
        // buffer must therefore exist beforehand, and c.nrb must stay where it is while the
        // statement is in use.
        if (status == IMPEXP_SUCCESS)
            status = SetUpDirectImport(h, p->table_name, c.nrb.buffer, &c.nrb.param_length, 8192, p->file_open_mode,
                                       p->staging_table);
        if (status == IMPEXP_SUCCESS)
            status = WriteNRBHeader(h, c.layout, &c.nrb);
    }
    // Placed after the checkpoint step, whose restart flag decides whether this file is truncated.
    if (status == IMPEXP_SUCCESS)
        status = open_rejected(h, p, job.path, &c.rejected_file);
    // The server's import error records name records of the stream sent.
    if (status == IMPEXP_SUCCESS && !p->parameterised_inserts)
        status = SentLogStart(h);
    // Needs a name as well as a frequency or period. It waits for all other steps, so a set-up
    // that fails earlier does not start a checkpoint.
    if (status == IMPEXP_SUCCESS && (c.checkpoint_freq != -1 || c.checkpoint_period != -1) && c.checkpoint_name)
        status = StartCheckpoint(h, c.job_name, c.schema_prefix, c.checkpoint_name);
    // Records already passed over before this run. A start at record 501 gives 500; 0 and 1 both
    // mean the beginning and give 0.
    h->checkpoint_records = p->start_record > 1 ? p->start_record - 1 : 0;
    return trace_leave(h, "SetUpImpConvLoad", with_warning(status, carried));
}

// ---- kinds 3 and 8: a file loaded through the server's import ---------------------------------

int16_t set_up_imp_load(ImpExpHandle *h)
{
    // Kind 3 sends a file that is already NRB; kind 8 sends the raw text behind a header that
    // tells the server how to convert it. The two share connection, names and input file, then
    // part: kind 3 uses the input's own buffer for the statement, kind 8 builds a layout and uses
    // the raw output's buffer.
    ImportParams *p = h->import_params;
    LoadState &l = h->load;
    const bool convert = h->kind == OP_IMP_SERVER_CONV;
    // Replaces the handle's trace flags, so it must come before trace_enter. Bit 0x01 turns on all
    // tracing and bit 0x80 only the block dumps: 0x81 gives both.
    h->trace = (p->trace & 0x01) ? TRACE_ALL : 0;
    l.dump_blocks = (p->trace & 0x80) != 0;
    trace_enter(h, "SetUpImpLoad");
    // Done before anything can fail, so both descriptors and the rejected list are in a defined
    // state on every exit.
    InitFileDesc(&l.input);
    InitFileDesc(&l.raw_output);
    RejectedListInit(&l.send.rejected);
    l.send.total_records = -1;
    JobFiles job = {};
    char *prefix = nullptr;
    int16_t status = DoConnect(h, p->connection_string, p->server_name, p->user_name, p->password, convert ? 4 : 3,
                               p->nrb2_force);
    if (status == IMPEXP_SUCCESS) {
        l.server_nrb_version = MaxNrbVersion(h->dbc);
        // Conversion by the server needs a version above 3: a maximum of 3 ends in message 929,
        // while 4 goes on. Kind 3 has no such limit.
        if (convert && l.server_nrb_version <= 3)
            status = IssueMessage(h, 929);
    }
    if (status == IMPEXP_SUCCESS)
        status = check_names(h, p);
    if (status == IMPEXP_SUCCESS)
        status = warn_table_in_memory(h, p->table_name, p->ignore_warnings || p->optimise_setup, nullptr);
    if (status == IMPEXP_SUCCESS)
        status = resolve_job(h, p, p->input_file, &prefix, &job);
    if (status == IMPEXP_SUCCESS)
        status = SetupFileDesc(h, &l.input, job.path, FILE_READ, p->input_stream);
    if (status == IMPEXP_SUCCESS) {
        if (h->file_status) {
            // The size stays -1 for a pipe, a terminal or any other input that is not a regular
            // file, where no total can be known in advance.
            h->file_status->size = -1;
            struct stat st;
            if (l.input.stream && fstat(fileno(l.input.stream), &st) == 0 && S_ISREG(st.st_mode))
                h->file_status->size = st.st_size;
        }
        l.input.server_nrb_version = l.server_nrb_version;
        // The C library uses this buffer for as long as the stream is open, so it is kept in the
        // load state and must not be released before the stream is closed.
        l.stdio_buffer = static_cast<char *>(IeCalloc(h, 8192));
        if (!l.stdio_buffer)
            status = IMPEXP_ERROR;
        else if (setvbuf(l.input.stream, l.stdio_buffer, _IOFBF, 8192) != 0)
            status = IssueMessage(h, 254, errno, strerror(errno));
    }
    // The rows of a delete-mode load go with the rows loaded (no
    // checkpoints here); the lookups of a converted load commit, so its
    // table is checked after them.
    h->hold_delete = 1;
    if (status == IMPEXP_SUCCESS && !convert)
        status = CheckTableState(h, p->table_name, p->file_open_mode, 1);
    if (status == IMPEXP_SUCCESS && !convert) {
        // The statement is bound to the buffer allocated here, so the allocation has to come
        // first.
        status = AllocOutputBuffer(h, &l.input.buffer, 1, &l.input.buffer_size);
        if (status == IMPEXP_SUCCESS)
            status = SetUpDirectImport(h, p->table_name, l.input.buffer, &l.input.param_length, 8192,
                                       p->file_open_mode, p->staging_table);
        // Records the server refuses go to the rejected-rows file as well.
        if (status == IMPEXP_SUCCESS)
            status = open_rejected(h, p, job.path, &l.rejected_file);
    }
    if (status == IMPEXP_SUCCESS && convert) {
        // This layout does not convert rows here. It serves to build the field format strings that
        // the header carries to the server.
        l.layout = NewRecordLayout(h);
        if (!l.layout)
            status = IMPEXP_ERROR;
        if (status == IMPEXP_SUCCESS)
            status = set_text_options(h, l.layout, p);
        if (status == IMPEXP_SUCCESS)
            status = SetLayoutTexts(h, l.layout, p->date_format, p->time_format, p->timestamp_format, p->null_value);
        if (status == IMPEXP_SUCCESS) {
            // Unlike in the other set-ups, a warning is dropped here and not carried into the
            // result.
            status = BuildConvDefs(h, l.layout, job.format, prefix, p->table_name_upper, -1);
            if (status == IMPEXP_WARNING)
                status = IMPEXP_SUCCESS;
        }
        if (status == IMPEXP_SUCCESS)
            status = CheckTableState(h, p->table_name, p->file_open_mode, 1);
        if (status == IMPEXP_SUCCESS)
            status = BlockBufferInit(h, &l.raw_output);
        l.raw_output.send = &l.send;
        if (status == IMPEXP_SUCCESS)
            status = open_rejected(h, p, job.path, &l.rejected_file);
        // The statement takes out_buffer here, not buffer as in the other imports; BlockBufferInit
        // has to come before it.
        if (status == IMPEXP_SUCCESS)
            status = SetUpDirectImport(h, p->table_name, l.raw_output.out_buffer, &l.raw_output.param_length, 8192,
                                       p->file_open_mode, p->staging_table);
        // The header must enter the stream ahead of any data, since it holds the character set and
        // field formats for all that follows. Both strings start null, so freeing them is valid
        // even if building them failed halfway.
        if (status == IMPEXP_SUCCESS) {
            char *format = nullptr, *attributes = nullptr;
            if (csv_field_format_strings_utf8(l.layout, p, &format, &attributes) != 0)
                status = IssueMessage(h, 101);
            if (status == IMPEXP_SUCCESS)
                status = write_import_header(h, &l.raw_output, p, format, attributes);
            free(format);
            free(attributes);
        }
    }
    free(prefix);
    return trace_leave(h, "SetUpImpLoad", status);
}

// ---- kind 7: raw wrap into a local NRB file -------------------------------------------------

int16_t set_up_imp_wrap(ImpExpHandle *h)
{
    // The one set-up here without a connection: it checks no table name and looks up no job.
    // Because of that, job_name can only stand for the path of the data file, used when no input
    // file is given.
    ImportParams *p = h->import_params;
    WrapState &w = h->wrap;
    InitFileDesc(&w.nrb);
    int16_t status = BlockBufferInit(h, &w.nrb);
    const char *path = set(p->input_file) ? p->input_file : p->job_name;
    if (!path)
        return IssueMessage(h, 202);
    ReadStartFileSize(h->file_status, path);
    if (status == IMPEXP_SUCCESS)
        status = open_nrb_output(h, p, path, &w.nrb);
    if (status == IMPEXP_SUCCESS)
        status = open_rejected(h, p, path, &w.rejected_file);
    if (status == IMPEXP_SUCCESS) {
        // Only a file opened here is noted in own_input. Standard input and the caller's stream
        // are left out of it, so release_wrap does not close them.
        if (strcmp(path, "-") == 0 || p->input_stream) {
            w.input = p->input_stream ? p->input_stream : stdin;
        } else {
            w.input = fopen(path, "r");
            if (!w.input)
                status = IssueMessage(h, 242, path, "reading", strerror(errno));
            else
                w.own_input = w.input;
        }
    }
    // The server gets no format: a wrapped file is converted where it is loaded.
    if (status == IMPEXP_SUCCESS)
        status = write_import_header(h, &w.nrb, p, nullptr, nullptr);
    return status;
}

// ---- exports ---------------------------------------------------------------------------------

// The connection of the export kinds; a server older than the version asked
// for is reported and the export goes on.
int16_t connect_export(ImpExpHandle *h, ExportParams *p, bool text)
{
    // The decoder reads the block form only: a text export asks for version 3 at least.
    const int32_t asked = text && p->nrb_version < 3 ? 3 : p->nrb_version;
    int16_t status = DoConnect(h, p->connection_string, p->server_name, p->user_name, p->password, asked, 0);
    if (status != IMPEXP_SUCCESS)
        return status;
    const int32_t server = MaxNrbVersion(h->dbc);
    // The comparison uses the caller's number, not the raised one. A text export that asks for 1
    // from a server that knows only 2 gets no message, though 3 was asked for in connecting.
    if (server < p->nrb_version)
        IssueMessage(h, 508, p->nrb_version, server);
    return IMPEXP_SUCCESS;
}

void export_settings(ImpExpHandle *h, const ExportParams *p)
{
    ExportState &e = h->exp;
    // The same defaults as for the imports: an error limit of 0 becomes 1, and a log limit of 0
    // takes the error limit.
    e.error_limit = p->error_limit ? p->error_limit : 1;
    e.error_log_limit = p->error_log_limit ? p->error_log_limit : e.error_limit;
    e.record_limit = p->max_records;
    e.settings.TrimChars = p->trim_chars;
    e.settings.ConversionFlag = p->conversion_flag;
    e.settings.TrimVarchars = p->trim_varchars;
    e.settings.ImpliedDp = p->implied_decimals;
    e.settings.QuotingMode = p->naive_delimiting;
    if (p->charset)
        snprintf(e.settings.charset, sizeof e.settings.charset, "%s", p->charset);
}

// The job's format and output file, opened for writing.
int16_t export_output(ImpExpHandle *h, ExportParams *p, char **prefix, JobFiles *job)
{
    // The path must be resolved before the mode is checked and the file opened. The prefix is
    // handed on to the caller, who frees it even when this fails.
    int16_t status = resolve_job(h, p, p->output_file, prefix, job);
    uint8_t mode = 0;
    if (status == IMPEXP_SUCCESS)
        status = write_mode(h, p->file_open_mode, job->path, false, &mode);
    if (status == IMPEXP_SUCCESS)
        status = open_export_output(h, p, job->path, mode);
    return status;
}

int16_t set_up_exp_unload(ImpExpHandle *h)
{
    ExportParams *p = h->export_params;
    trace_enter(h, "SetUpExpUnLoad");
    InitFileDesc(&h->exp.input);
    InitFileDesc(&h->exp.output);
    JobFiles job = {};
    char *prefix = nullptr;
    int16_t status = connect_export(h, p, false);
    if (status == IMPEXP_SUCCESS)
        status = check_names(h, p);
    // Access to the table is tested before the output is opened, so a refused select leaves no new
    // or changed file behind.
    if (status == IMPEXP_SUCCESS)
        status = TestSelectAccess(h, p);
    if (status == IMPEXP_SUCCESS)
        status = export_output(h, p, &prefix, &job);
    if (status == IMPEXP_SUCCESS)
        status = SetUpDirectExport(h, p->table_name);
    if (status == IMPEXP_SUCCESS)
        status = AllocExportFetchBlock(h);
    free(prefix);
    return trace_leave(h, "SetUpExpUnLoad", status);
}

// The layout must be complete before the later steps: OpenOutputConverter and AllocTextOutput
// prepare the writing, and the caller passes the layout to ReadNRBHeader.
int16_t text_export_layout(ImpExpHandle *h, ExportParams *p, const char *format, const char *prefix, bool *carried)
{
    ExportState &e = h->exp;
    e.layout = NewRecordLayout(h);
    if (!e.layout)
        return IMPEXP_ERROR;
    int16_t status =
        SetLayoutTexts(h, e.layout, p->date_format, p->time_format, p->timestamp_format, p->null_value);
    if (status == IMPEXP_SUCCESS)
        status = note_warning(BuildConvDefs(h, e.layout, format, prefix, p->table_name, -1), carried);
    if (status == IMPEXP_SUCCESS) {
        e.layout->separator = p->separator ? p->separator : ',';
        e.layout->terminator = '\n';
        status = OpenOutputConverter(h, p->charset);
    }
    if (status == IMPEXP_SUCCESS)
        status = AllocTextOutput(h, &e.output);
    // A failed set-up leaves 0, not the row size of a half-built layout.
    h->row_size = status == IMPEXP_SUCCESS ? BinaryRowSize(e.layout) : 0;
    return status;
}

// The NRB file a conversion-only export reads: the one named, or the
// output's name with the extension "nrb".
int16_t open_export_input(ImpExpHandle *h, const ExportParams *p, const char *output_path)
{
    char *name = nullptr;
    // The name is a temporary copy on both branches, which lets one IeFree at the end cover them.
    int16_t status = set(p->input_file) ? copy_text(h, p->input_file, &name)
                                        : MakeSiblingFileName(h, output_path, &name, "nrb");
    if (status == IMPEXP_SUCCESS)
        status = SetupFileDesc(h, &h->exp.input, name, FILE_READ, p->input_stream);
    IeFree(name);
    return status;
}

// The text exports: from the server (kind 5, unload) or from an NRB file
// (kind 6), both through the NRB header's record layout.
int16_t set_up_text_export(ImpExpHandle *h, const char *routine, bool unload)
{
    ExportParams *p = h->export_params;
    ExportState &e = h->exp;
    trace_enter(h, routine);
    InitFileDesc(&e.input);
    InitFileDesc(&e.output);
    JobFiles job = {};
    char *prefix = nullptr;
    bool carried = false;
    int16_t status = connect_export(h, p, true);
    export_settings(h, p);
    if (status == IMPEXP_SUCCESS)
        status = check_names(h, p);
    if (status == IMPEXP_SUCCESS)
        status = export_output(h, p, &prefix, &job);
    // Kind 6 may derive its input's name from the output path, so export_output has to fill
    // job.path first.
    if (status == IMPEXP_SUCCESS)
        status = unload ? TestSelectAccess(h, p) : open_export_input(h, p, job.path);
    if (status == IMPEXP_SUCCESS)
        status = text_export_layout(h, p, job.format, prefix, &carried);
    // The statement and its fetch block must be ready before ReadNRBHeader, because for an unload
    // the header comes from the server. For kind 6 the same call reads it from the file opened
    // above.
    if (status == IMPEXP_SUCCESS && unload)
        status = SetUpDirectExport(h, p->table_name);
    if (status == IMPEXP_SUCCESS && unload)
        status = AllocExportFetchBlock(h);
    if (status == IMPEXP_SUCCESS)
        status = note_warning(ReadNRBHeader(h, e.layout, &e.input), &carried);
    // Written at set-up so that it precedes all rows. Only FILE_CSV output gets the line; for
    // other file types the option has no effect.
    if (status == IMPEXP_SUCCESS && p->column_names_in_header && e.layout->file_type == FILE_CSV)
        status = WriteColumnNameLine(h, &e.output, p);
    free(prefix);
    return trace_leave(h, routine, with_warning(status, carried));
}

int16_t set_up_exp_unload_conv(ImpExpHandle *h) { return set_up_text_export(h, "SetUpExpUnLoadConv", true); }

int16_t set_up_exp_conv(ImpExpHandle *h) { return set_up_text_export(h, "SetUpExpConv", false); }

// ---- releases --------------------------------------------------------------------------------

int16_t release_conv(ImpExpHandle *h, ImpExpFileStatus *file_status)
{
    int16_t status = IMPEXP_SUCCESS;
    if (h->conv.reader) {
        // The size check needs the path held by the reader, so it comes before the close. Its
        // status is kept and returned only after the reader is gone, so a failed check does not
        // leave the reader open.
        if (file_status && h->conv.reader->path)
            status = CheckFileSizeAtEnd(h, file_status, h->conv.reader->path);
        TextReaderClose(h->conv.reader);
        h->conv.reader = nullptr;
    }
    return status;
}

int16_t release_wrap(ImpExpHandle *h, ImpExpFileStatus *)
{
    WrapState &w = h->wrap;
    if (w.own_input)
        fclose(w.own_input);
    // Both pointers are cleared, so a second call closes nothing and no closed stream stays
    // reachable through input.
    w.own_input = w.input = nullptr;
    CloseRejectedFile(h, &w.rejected_file);
    return IMPEXP_SUCCESS;
}

int16_t release_export(ImpExpHandle *h, ImpExpFileStatus *)
{
    ExportState &e = h->exp;
    // The converter is closed first, while the output stream is still open.
    CloseOutputConverter(h);
    // Empty unless the output is a temporary file, so an output written directly under its own
    // name is never unlinked below. The name is copied so that it does not depend on the
    // descriptor once the stream is closed.
    std::string temp = e.final_name && e.output.name ? e.output.name : "";
    // Only a file opened by name is closed here; standard output and the caller's stream stay
    // open.
    if (e.output.stream && e.output.named_file) {
        // On disk before it replaces the old file: renamed unsynced, a crash
        // could leave an empty or partial file under the old name. A file
        // written past the page cache (no descriptor of its own) writes its
        // last block and syncs in fclose, so every close is checked.
        const char *shown = e.final_name ? e.final_name : e.output.name ? e.output.name : "";
        const int fd = fileno(e.output.stream);
        const bool sync = e.final_name && fd >= 0;
        // The flush must come before fsync, which reaches only data already handed to the system.
        // An export that has failed skips both, since its temporary file is going to be removed.
        if (e.succeeded && (fflush(e.output.stream) != 0 || (sync && fsync(fd) != 0))) {
            e.succeeded = 0;
            IssueMessage(h, 248, errno, shown, strerror(errno));
        }
        // The close runs whatever happened before, but is reported only if nothing has failed yet,
        // so one bad output gives one message. Clearing succeeded is what keeps the rename below
        // from happening: with a full disk, the old file stays and the partial one is removed.
        if (fclose(e.output.stream) != 0 && e.succeeded) {
            e.succeeded = 0;
            IssueMessage(h, 248, errno, shown, strerror(errno));
        }
        e.output.stream = nullptr;
        e.output.direct = nullptr;
    }
    if (e.final_name) {
        // The rename puts the complete file in place of the old one in a single step. After a
        // failed export, or a rename that fails, the temporary file is unlinked and the old file
        // is still there.
        if (e.succeeded && !temp.empty()) {
            if (rename(temp.c_str(), e.final_name) != 0) {
                IssueMessage(h, 242, e.final_name, "writing", strerror(errno));
                unlink(temp.c_str());
            }
        } else if (!temp.empty()) {
            unlink(temp.c_str());
        }
        // Every temporary file is forgotten once it is renamed or unlinked, matching its
        // part_file_create.
        if (!temp.empty())
            part_file_forget(temp);
        IeFree(e.final_name);
        e.final_name = nullptr;
    }
    return IMPEXP_SUCCESS;
}

} // namespace

// Indexed by operation kind, so the order of the rows must follow the kind numbers; row 0 stands
// for no operation. Kinds 3 and 8 share one set-up, which tells them apart by h->kind. A null
// release means the kind has no release routine in this table, so a caller must test the pointer
// before using it.
const ImpExpKindRoutines g_ImpExpKinds[OP_KIND_COUNT] = {
    {nullptr, nullptr},
    {set_up_imp_conv, release_conv},
    {set_up_imp_conv_load, release_conv},
    {set_up_imp_load, nullptr},
    {set_up_exp_unload, release_export},
    {set_up_exp_unload_conv, release_export},
    {set_up_exp_conv, release_export},
    {set_up_imp_wrap, release_wrap},
    {set_up_imp_load, nullptr},
};
