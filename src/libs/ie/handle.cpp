// The transfer handle: creation with the set-up of its kind, closing, the
// data file's size check and the message fetch.
#include "libs/ie/checkpoint.h"
#include "libs/ie/datafile.h"
#include "libs/ie/iediag.h"
#include "libs/ie/iemessages.h"
#include "libs/ie/layout.h"
#include "libs/ie/rejects.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Creates and closes transfer handles, and hands out the messages queued on them. The kind decides
// the rest: which parameter block is read, which set_up and release routines of g_ImpExpKinds run,
// and which state release_common frees. Creation returns the handle even when the set-up fails, so
// its messages can be fetched with ImpExpMessage and the caller still has to free it. Closing runs
// the kind's release, the common clean-up and the disconnect, then passes on or drops the
// messages. The file status belongs to the caller and carries the size recorded at the start to
// the comparison at the end.
bool is_import_kind(int16_t kind)
{
    return kind == OP_IMP_CONV || kind == OP_IMP_CONV_LOAD || kind == OP_IMP_LOAD || kind == OP_IMP_WRAP ||
           kind == OP_IMP_SERVER_CONV;
}

// A new kind has to be added to one of these two tests, to g_ImpExpKinds and to release_common: a
// kind in neither test is refused with message 151.
bool is_export_kind(int16_t kind) { return kind == OP_EXP_UNLOAD || kind == OP_EXP_UNLOAD_CONV || kind == OP_EXP_CONV; }

// Whatever a kind's release left behind: streams of named files are closed
// and buffers freed, so that no handle leaks files or memory.
void free_file_desc(FileDesc *file) { CloseFileDesc(file); }

// Runs after the kind's own release routine and frees what that one left. Pointers freed directly
// here are also set to null, so they do not dangle in the handle.
void release_common(ImpExpHandle *h)
{
    switch (h->kind) {
    case OP_IMP_CONV:
    case OP_IMP_CONV_LOAD:
        CloseRejectedFile(h, &h->conv.rejected_file);
        SentLogFree(h);
        free_file_desc(&h->conv.nrb);
        IeFree(h->conv.work_buffer);
        IeFree(h->conv.job_name);
        IeFree(h->conv.schema_prefix);
        IeFree(h->conv.checkpoint_name);
        IeFree(h->conv.bad_records);
        h->conv.work_buffer = nullptr;
        h->conv.job_name = h->conv.schema_prefix = h->conv.checkpoint_name = nullptr;
        h->conv.bad_records = nullptr;
        FreeCheckpointState(h);
        FreeRecordLayout(h->conv.layout);
        h->conv.layout = nullptr;
        break;
    case OP_IMP_LOAD:
    case OP_IMP_SERVER_CONV:
        free_file_desc(&h->load.input);
        free_file_desc(&h->load.raw_output);
        RejectedListFree(&h->load.send.rejected);
        CloseRejectedFile(h, &h->load.rejected_file);
        // This buffer is released with free(), unlike its neighbours, which use IeFree(); whatever
        // allocates it has to match. Its length is reset with it.
        free(h->load.sent_tail);
        h->load.sent_tail = nullptr;
        h->load.sent_tail_length = 0;
        IeFree(h->load.stdio_buffer);
        h->load.stdio_buffer = nullptr;
        FreeRecordLayout(h->load.layout);
        h->load.layout = nullptr;
        break;
    case OP_EXP_UNLOAD:
    case OP_EXP_UNLOAD_CONV:
    case OP_EXP_CONV:
        free_file_desc(&h->exp.input);
        free_file_desc(&h->exp.output);
        FreeExportFetchBlock(h);
        FreeRecordLayout(h->exp.layout);
        h->exp.layout = nullptr;
        break;
    case OP_IMP_WRAP:
        // The input may be the job's own stream: the kind's release closes
        // it when the set-up opened it.
        free_file_desc(&h->wrap.nrb);
        h->wrap.input = nullptr;
        IeFree(h->wrap.read_buffer);
        h->wrap.read_buffer = nullptr;
        break;
    default:
        break;
    }
}

} // namespace

int16_t ImpExpAllocHandle(int16_t kind, void *params, ImpExpHandle **handle, ImpExpFileStatus *file_status,
                          uint8_t nrb_file)
{
    if (!handle)
        return IMPEXP_BAD_HANDLE;
    *handle = nullptr;
    // No handle exists yet to post a message to, so running out of memory is reported by the
    // status alone.
    ImpExpHandle *h = static_cast<ImpExpHandle *>(IeCalloc(nullptr, sizeof(ImpExpHandle)));
    if (!h)
        return IMPEXP_NO_MEMORY;
    h->validity = IMPEXP_VERSION;
    h->kind = kind;
    h->state = HANDLE_ALLOCATED;
    h->nrb_file = nrb_file;
    h->message_stream = stderr;
    h->fetch_cursor = -1;
    *handle = h;

    if (is_import_kind(kind)) {
        ImportParams *p = static_cast<ImportParams *>(params);
        h->import_params = p;
        if (p) {
            h->message_stream = p->message_stream;
            h->trace = p->trace ? TRACE_ALL : 0;
        }
    } else if (is_export_kind(kind)) {
        ExportParams *p = static_cast<ExportParams *>(params);
        h->export_params = p;
        if (p) {
            h->message_stream = p->message_stream;
            h->left_justify_integers = p->left_justify_integers;
            h->allow_query_queueing = p->allow_query_queueing;
            h->trace = p->trace ? TRACE_ALL : 0;
        }
    } else {
        return IssueMessage(h, 151, kind);
    }
    // -1 means that no size is known, and CheckFileSizeAtEnd then skips its comparison.
    if (file_status)
        file_status->size = -1;

    // Missing parameters are refused only here, after the handle has been handed out, so this
    // failure too leaves the caller a handle to free.
    if (!params)
        return IMPEXP_BAD_HANDLE; // no job block to set up from
    const ImpExpKindRoutines &routines = g_ImpExpKinds[kind];
    if (!routines.set_up)
        return IssueMessage(h, 151, kind);
    // The handle borrows the caller's status block just for the set-up call, so no pointer to it
    // stays behind in the handle.
    h->file_status = file_status;
    int16_t status = routines.set_up(h);
    h->file_status = nullptr;
    // A warning counts as set up. After any other status the handle stays in HANDLE_ALLOCATED.
    if (status == IMPEXP_SUCCESS || status == IMPEXP_WARNING)
        h->state = HANDLE_SET_UP;
    return status;
}

int16_t ImpExpFreeHandleKeep(ImpExpHandle *handle, ImpExpFileStatus *file_status, MsgQueue *closing)
{
    ImpExpHandle *h = CheckHandle(handle);
    if (!h)
        return IMPEXP_BAD_HANDLE;
    if (h->trace & TRACE_ROUTINES)
        TraceMsg(">ImpExpFreeHandle, operation %d\n", h->kind);
    // What the run did not take is dropped; what closing posts is kept.
    FreeMsgList(h);

    int16_t status = IMPEXP_SUCCESS;
    if (is_import_kind(h->kind) || is_export_kind(h->kind)) {
        // The size is compared before the release routine and release_common run, since the path
        // is read from the input's own descriptor.
        if (h->kind == OP_IMP_LOAD)
            status = CheckFileSizeAtEnd(h, file_status, h->load.input.name);
        const ImpExpKindRoutines &routines = g_ImpExpKinds[h->kind];
        if (routines.release)
            status = MinResult(status, routines.release(h, file_status));
        release_common(h);
    } else {
        // A handle whose kind was refused at creation arrives here: there is no kind state to
        // free, but the disconnect and the freeing below still happen.
        status = IssueMessage(h, 151, h->kind);
    }

    DoDisconnect(h);
    if (h->trace & TRACE_ROUTINES)
        TraceMsg("<ImpExpFreeHandle %d\n", status);
    IeFree(h->excluded_columns);
    h->excluded_columns = nullptr;
    h->excluded_count = 0;

    // The queue is part of the handle, so its messages have to be moved out before the handle is
    // freed. The list was emptied at the start, so these are the ones posted while closing.
    if (closing)
        lul_diag_move(&h->messages, closing);
    else
        FreeMsgList(h);
    h->validity = 0;
    IeFree(h);
    return status;
}

int16_t ImpExpFreeHandle(ImpExpHandle *handle, ImpExpFileStatus *file_status)
{
    return ImpExpFreeHandleKeep(handle, file_status, nullptr);
}

// Clears the caller's pointer, which makes a second call do nothing. The closing status is
// dropped; a caller who needs it uses ImpExpFreeHandleKeep.
void ImpExpCloseHandleKeep(ImpExpHandle **handle, ImpExpFileStatus *file_status, MsgQueue *closing)
{
    if (!handle || !*handle)
        return;
    ImpExpFreeHandleKeep(*handle, file_status, closing);
    *handle = nullptr;
}

void ImpExpCloseHandle(ImpExpHandle **handle, ImpExpFileStatus *file_status)
{
    ImpExpCloseHandleKeep(handle, file_status, nullptr);
}

int16_t ImpExpMessage(ImpExpHandle *handle, int16_t *number, int16_t *type, char *text, int16_t size,
                      int16_t *copied)
{
    ImpExpHandle *h = CheckHandle(handle);
    if (!h)
        return IMPEXP_BAD_HANDLE;
    bool trace = (h->trace & TRACE_MESSAGES) != 0;
    if (trace)
        TraceMsg(">ImpExpMessage\n");
    int16_t n = 0, t = 0;
    int16_t status = MsgQueueTake(&h->messages, &n, &t, text, size, copied);
    if (status == IMPEXP_SUCCESS) {
        // Number and type are optional, and they are written only when a message was taken; with
        // any other status the caller's variables keep their old values.
        if (number)
            *number = n;
        if (type)
            *type = t;
        if (trace)
            TraceMsg(" MsgNo %d, MsgType %d, Msg\n%s\n", n, t, text && size > 0 ? text : "");
    }
    if (trace)
        TraceMsg("<ImpExpMessage, result %d\n", status);
    return status;
}

// The size stays -1 for a null path, for "-" and for a file that stat cannot find, which switches
// off the comparison at the end.
void ReadStartFileSize(ImpExpFileStatus *file_status, const char *path)
{
    if (!file_status)
        return;
    file_status->size = -1;
    struct stat st;
    if (path && strcmp(path, "-") != 0 && stat(path, &st) == 0)
        file_status->size = static_cast<int64_t>(st.st_size);
}

int16_t CheckFileSizeAtEnd(ImpExpHandle *handle, const ImpExpFileStatus *file_status, const char *path)
{
    if (!file_status || file_status->size == -1 || !path)
        return IMPEXP_SUCCESS;
    struct stat st;
    if (stat(path, &st) != 0)
        return IssueMessage(handle, 260, path, errno);
    // Pipes and devices have no size to compare; a regular file emptied
    // during the run has changed as much as one that grew.
    if (!S_ISREG(st.st_mode))
        return IMPEXP_SUCCESS;
    int64_t size = static_cast<int64_t>(st.st_size);
    // Any difference is reported: 1000 bytes at the start and 900 at the end give message 261 with
    // both sizes.
    if (size != file_status->size)
        return IssueMessage(handle, 261, path, file_status->size, size);
    return IMPEXP_SUCCESS;
}

int16_t InitBadRecordList(ImpExpHandle *handle, int32_t max_entries)
{
    // The list starts with room for 16 entries whatever max_entries says; the limit is merely
    // stored. An earlier list is not freed here, so call this once per handle.
    ConvImportState &c = handle->conv;
    c.bad_records = static_cast<BadRecordEntry *>(IeCalloc(handle, 16 * sizeof(BadRecordEntry)));
    if (!c.bad_records)
        return IMPEXP_ERROR;
    c.bad_capacity = 16;
    c.bad_count = 0;
    c.bad_max = max_entries;
    return IMPEXP_SUCCESS;
}

int16_t AllocExportFetchBlock(ImpExpHandle *handle)
{
    ExportFetchBlock *fetch = static_cast<ExportFetchBlock *>(IeCalloc(handle, sizeof(ExportFetchBlock)));
    if (!fetch)
        return IMPEXP_ERROR;
    fetch->handle = handle;
    fetch->params = handle->export_params;
    // Only the first entry gets a buffer; the others keep the null pointer of the zeroed
    // allocation. The handle learns of the block once both allocations have succeeded, so a
    // failure leaves nothing half built.
    ExportBlock &block = fetch->entries[0].block;
    block.data = static_cast<unsigned char *>(IeCalloc(handle, EXPORT_FETCH_BUFFER));
    if (!block.data) {
        IeFree(fetch);
        return IMPEXP_ERROR;
    }
    block.capacity = EXPORT_FETCH_BUFFER;
    handle->fetch = fetch;
    return IMPEXP_SUCCESS;
}

void FreeExportFetchBlock(ImpExpHandle *handle)
{
    if (!handle->fetch)
        return;
    for (ExportFetchEntry &entry : handle->fetch->entries)
        IeFree(entry.block.data);
    IeFree(handle->fetch);
    handle->fetch = nullptr;
}

void FileDescLocation(const FileDesc *file, RecordLocation *location)
{
    // The descriptor counts records and not lines, so the record count serves as the line number
    // as well.
    location->line_number = file->record_count;
    location->record_number = file->record_count;
    location->record_offset = file->record_start_offset;
}
