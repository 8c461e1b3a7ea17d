// Data files: descriptors, companion names, positioning, raw reads and
// writes, and the import steps of kinds 1, 7 and 8.
#include "libs/ie/datafile.h"

#include "libs/ie/iediag.h"
#include "libs/ie/layout.h"
#include "libs/ie/nrbwrite.h"
#include "libs/ie/rejects.h"
#include "libs/ie/session.h"
#include "libs/ie/textreader.h"
#include "libs/ie/textrecords.h"
#include "libs/clientutil/directfile.h"
#include "libs/lulcommon/nrb_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A failure can arrive with errno still 0, and strerror(0) would then describe a success, so that
// case gets a fixed text.
const char *error_text(int error) { return error ? strerror(error) : "I/O error"; }

bool import_kind_with_lines(const ImpExpHandle *handle)
{
    return handle->kind == OP_IMP_CONV || handle->kind == OP_IMP_CONV_LOAD;
}

// Warning 505 for a start byte without a start record, unless warnings are
// ignored or the kind does not count lines.
int16_t warn_start_byte(ImpExpHandle *handle, const ImportParams *params)
{
    if (!import_kind_with_lines(handle) || params->ignore_warnings)
        return IMPEXP_SUCCESS;
    return IssueMessage(handle, 505, static_cast<int64_t>(params->start_byte));
}

// The copy comes from IeCalloc because CloseFileDesc releases the descriptor's name with IeFree.
// Null means the allocation failed, and both callers turn that into IMPEXP_ERROR.
char *copy_text(ImpExpHandle *handle, const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(IeCalloc(handle, n));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

} // namespace

// Overwrites the pointers without freeing anything, so a descriptor that already owns a stream or
// buffers has to go through CloseFileDesc instead.
void InitFileDesc(FileDesc *file)
{
    memset(file, 0, sizeof *file);
    // Zero could be a real position or type here, so "none" has to be -1 and is set after the
    // memset.
    file->nrb3_block_start = -1;
    file->nrb3_open_block_type = -1;
    file->nrb3_header_field_start = -1;
    file->chunk_records = -1;
}

// Reads the old pointers, so the descriptor must have been initialised before the first call. The
// reset at the end makes a second call find no stream and no buffers.
void CloseFileDesc(FileDesc *file)
{
    // Only streams opened here by name are closed. Standard input, standard output and a stream
    // passed in by the caller have named_file 0 and stay open for their owner.
    if (file->stream && file->named_file)
        fclose(file->stream);
    IeFree(file->name);
    IeFree(file->out_buffer);
    IeFree(file->buffer);
    IeFree(file->var_buffer);
    InitFileDesc(file);
}

// Refuses a directory, closes whatever the descriptor held, opens by mode, and lastly attaches the
// name and the block buffer. After message 222 the descriptor is as it was before. A later failure
// leaves it closed, without a stream.
int16_t SetupFileDesc(ImpExpHandle *handle, FileDesc *file, const char *name, uint8_t mode, FILE *stream)
{
    const bool trace = (handle->trace & TRACE_ROUTINES) != 0;
    if (trace)
        TraceMsg(">SetupFileDesc, Name '%s', Mode %d\n", name ? name : "", mode);
    if (!name)
        name = "";
    struct stat st;
    // A directory is caught early because fopen for reading can succeed on one and fail only at
    // the first read. A failing stat is ignored, since a file to be written need not exist yet.
    if (*name && stat(name, &st) == 0 && S_ISDIR(st.st_mode))
        return IssueMessage(handle, 222, name);
    CloseFileDesc(file);
    file->named_file = 1;
    // Used by the write branch only. When reading, just "-" means standard input, and an empty
    // name goes to fopen and ends in message 242.
    const bool standard = !*name || strcmp(name, "-") == 0;
    const char *shown = name;
    const char *purpose = "reading";
    FILE *opened = nullptr;
    // Cleared so that message 242 shows the error of this open. If errno is still 0 after a
    // failure, ENOENT stands in for it.
    errno = 0;
    if (mode & FILE_WRITE) {
        purpose = "writing";
        if (!standard) {
            // The tests are ordered: append wins over create-new, and create-new over direct. With
            // none of these bits, FILE_REPLACE included, the file is truncated by "wb".
            if (mode & FILE_APPEND) {
                opened = fopen(name, "a+b");
            } else if (mode & FILE_CREATE_NEW) {
                // Only a file with at least one byte counts as existing, and reading one character
                // is enough to tell. An empty file is taken over and message 240 is not posted.
                if (FILE *existing = fopen(name, "rb")) {
                    const bool empty = fgetc(existing) == EOF;
                    fclose(existing);
                    if (!empty)
                        return IssueMessage(handle, 240, name);
                }
                opened = fopen(name, "w+b");
            } else if (mode & FILE_DIRECT) {
                int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
                opened = fd >= 0 ? direct_file_stream(fd, &file->direct) : nullptr;
            } else {
                opened = fopen(name, "wb");
            }
        } else {
            opened = stream ? stream : stdout;
            // Besides keeping CloseFileDesc from closing the stream, this makes SetFilePosition
            // read up to the start byte, because such a stream may not be seekable.
            file->named_file = 0;
        }
    } else if (mode & FILE_READ) {
        if (strcmp(name, "-") == 0) {
            opened = stream ? stream : stdin;
            file->named_file = 0;
            shown = "stdin";
        } else {
            opened = fopen(name, "rb");
        }
    } else {
        return IssueMessage(handle, 909, static_cast<int>(mode), name);
    }
    if (!opened)
        return IssueMessage(handle, 242, name, purpose, strerror(errno ? errno : ENOENT));
    file->stream = opened;
    file->name = copy_text(handle, shown);
    // A descriptor is of use only with both its name and its block buffer, so a failure of either
    // one closes the stream just opened.
    if (!file->name || BlockBufferInit(handle, file) != IMPEXP_SUCCESS) {
        CloseFileDesc(file);
        return IMPEXP_ERROR;
    }
    if (trace)
        TraceMsg("<SetupFileDesc successful\n");
    return IMPEXP_SUCCESS;
}

// "/data/in.txt" with "nrb" gives "/data/in.nrb". In "/a.b/file" the last dot is at 2 but the base
// name starts at 5, so the dot belongs to the directory and the result is "/a.b/file.nrb". *out
// stays null on failure.
int16_t MakeSiblingFileName(ImpExpHandle *handle, const char *source, char **out, const char *extension)
{
    *out = nullptr;
    std::string name = source ? source : "";
    size_t base = name.find_last_of("/\\");
    base = base == std::string::npos ? 0 : base + 1;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot >= base)
        name.resize(dot);
    name += ".";
    name += extension;
    // With source "job.nrb" and extension "nrb" the companion would be the source itself, and
    // writing it would destroy the input. The comparison is exact, so a difference in case passes.
    if (source && name == source)
        return IssueMessage(handle, 241, name, extension);
    *out = copy_text(handle, name.c_str());
    return *out ? IMPEXP_SUCCESS : IMPEXP_ERROR;
}

int16_t AllocOutputBuffer(ImpExpHandle *handle, unsigned char **buffer, int32_t n, int32_t *size)
{
    *buffer = nullptr;
    *size = 0;
    // INT32_MAX / 524288 is 4095, so n may go up to 4094. That keeps n * TRANSFER_UNIT, which is
    // returned in a 32-bit size, from overflowing. The one extra byte allocated is not part of
    // *size.
    if (n < 1 || n > INT32_MAX / TRANSFER_UNIT - 1)
        return IssueMessage(handle, 101);
    *buffer = static_cast<unsigned char *>(IeCalloc(handle, static_cast<size_t>(n) * TRANSFER_UNIT + 1));
    if (!*buffer)
        return IMPEXP_ERROR;
    *size = n * TRANSFER_UNIT;
    return IMPEXP_SUCCESS;
}

// The start settings have an order: a start byte is used first, then lines to skip, then a start
// record. With a start byte the start record moves nothing and only says how many records lie
// before that byte.
int16_t PositionInput(ImpExpHandle *handle, RecordLayout *layout, const ImportParams *params, uint8_t file_type,
                      int32_t fixed_record_size, TextReader *reader)
{
    const int64_t start_record = params->start_record;
    const int64_t start_byte = params->start_byte;
    int16_t status = IMPEXP_SUCCESS;
    // Moves the reader to offset and passes on how many records were left behind, for its record
    // numbering. A failure is IMPEXP_ERROR whatever status message 244 itself has.
    auto seek = [&](int64_t offset, int64_t records) {
        if (TextReaderSeek(reader, offset, records) == 0)
            return IMPEXP_SUCCESS;
        // The stream keeps the errno of a failed read, which is preferred because the global errno
        // may have changed since.
        int err = reader->stream->read_failed ? reader->stream->read_errno : errno;
        IssueMessage(handle, 244, offset, reader->path ? reader->path : "-", -1, err, error_text(err));
        return IMPEXP_ERROR;
    };
    if (start_byte > 0) {
        // Start byte 4096 with start record 10 seeks to 4096 and counts 9 records as passed.
        if (start_record >= 1)
            return seek(start_byte, start_record - 1);
        status = warn_start_byte(handle, params);
        // The seek is done even after warning 505, and the two results are merged so that neither
        // is lost.
        return MinResult(status, seek(start_byte, 0));
    }
    if (params->skip_lines > 0)
        return TextReaderSkipLines(reader, params->skip_lines) == 0 ? IMPEXP_SUCCESS : IMPEXP_ERROR;
    // Start records 0 and 1 both mean the first record, so there is nothing to skip.
    if (start_record < 2)
        return IMPEXP_SUCCESS;
    const int64_t n = start_record - 1;
    // CSV records differ in length and have to be parsed to find where they end. Fixed-width
    // records of one known size can be reached by arithmetic: start record 101 with 80-byte
    // records seeks to 100 * 80 = 8000.
    switch (file_type) {
    case FILE_CSV:
        return TextReaderSkipRecords(reader, n) == 0 ? IMPEXP_SUCCESS : IMPEXP_ERROR;
    case FILE_UDF:
        if (fixed_record_size > 0)
            return seek(n * fixed_record_size, n);
        // Only a negative result is a failure. A count below n means the input ended first, and
        // the import then simply finds no data.
        return SkipByReading(handle, layout, reader, n) < 0 ? IMPEXP_ERROR : IMPEXP_SUCCESS;
    default:
        return IMPEXP_SUCCESS;
    }
}

// Each record is read through ReadUDFRecord, as its end is not known beforehand. A record that
// gives a warning still counts as skipped. The result is below n when the input ends early.
int64_t SkipByReading(ImpExpHandle *handle, RecordLayout *layout, TextReader *reader, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) {
        int16_t status = ReadUDFRecord(handle, layout, reader, ImportSettingsOf(handle), false);
        if (status == IMPEXP_NO_MORE_DATA)
            return i; // a start beyond the end leaves nothing to import
        if (status != IMPEXP_SUCCESS && status != IMPEXP_WARNING)
            return -1;
    }
    return n;
}

// Works on the descriptor's FILE directly, without a text reader, and acts on a start byte only.
// Skipped lines, or a start record without a start byte, change nothing here.
int16_t SetFilePosition(ImpExpHandle *handle, const ImportParams *params, FileDesc *file)
{
    const bool trace = (handle->trace & TRACE_ROUTINES) != 0;
    if (trace)
        TraceMsg(">SetFilePosition, StartRecord %ld\n", params->start_record);
    int16_t status = IMPEXP_SUCCESS;
    const int64_t start = params->start_byte;
    if (start > 0) {
        // An unnamed stream is advanced by reading and dropping. A start byte of 20000 takes reads
        // of 8192, 8192 and 3616 bytes. If the input ends sooner the loop stops and the status
        // stays a success.
        if (!file->named_file) {
            char sink[8192];
            int64_t left = start;
            while (left > 0) {
                size_t want = left < static_cast<int64_t>(sizeof sink) ? static_cast<size_t>(left) : sizeof sink;
                size_t got = fread(sink, 1, want, file->stream);
                if (got == 0)
                    break;
                left -= static_cast<int64_t>(got);
            }
        } else if (int rc = fseeko(file->stream, static_cast<off_t>(start), SEEK_SET); rc != 0) {
            // Saved at once, since the calls that build the message may change errno.
            int err = errno;
            status = IssueMessage(handle, 244, start, file->name ? file->name : "", rc, err, strerror(err));
        }
        if (status == IMPEXP_SUCCESS) {
            // With a start record the counters continue as if the earlier part had been read, so
            // later messages give positions in the whole file. Without one the record numbers are
            // unknown, hence warning 505.
            if (params->start_record > 0) {
                file->record_count += params->start_record - 1;
                file->byte_count = start;
            } else {
                status = warn_start_byte(handle, params);
            }
        }
    }
    if (trace)
        TraceMsg("<SetFilePosition, result %d\n", status);
    return status;
}

// A result below length means end of input or an error, and the two look alike here. Callers tell
// them apart with ferror.
size_t ReadFully(FILE *stream, void *buffer, size_t length)
{
    size_t done = 0;
    while (done < length) {
        size_t got = fread(static_cast<char *>(buffer) + done, 1, length - done, stream);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

int64_t ReadRawInput(FileDesc *file, void *buffer, size_t length)
{
    size_t got = ReadFully(file->stream, buffer, length);
    // An error counts only when no byte arrived. Bytes read before the error are delivered first,
    // and as the stream's error flag stays set, the next call that gets nothing returns -1.
    if (got == 0 && ferror(file->stream))
        return -1;
    file->byte_count += static_cast<int64_t>(got);
    return static_cast<int64_t>(got);
}

int32_t WriteBadRecordChunks(ImpExpHandle *handle, FILE *rejected, RejectedRecordList *list)
{
    int32_t written = 0;
    // With a null rejected file the loop is skipped, but the list is still emptied below, so it
    // cannot grow from step to step.
    for (int32_t i = 0; rejected && i < list->count; ++i) {
        const RejectedRecord &r = list->records[i];
        errno = 0;
        const size_t length = r.length > 0 ? static_cast<size_t>(r.length) : 0;
        size_t n = length ? fwrite(r.text, 1, length, rejected) : 0;
        // The server gives a record without its line end; the file keeps
        // one record per line so that it can be loaded again.
        if (n == length && (length == 0 || r.text[length - 1] != '\n') && fputc('\n', rejected) == EOF)
            n = 0;
        if (n != length) {
            // One record that fails is reported and left out of the count. The records after it
            // are still tried.
            IssueMessage(handle, 932, r.record_offset, r.record_number, error_text(errno));
            continue;
        }
        ++written;
    }
    if (rejected && written)
        fflush(rejected);
    // Freed and then initialised again because the same list collects the records of the next
    // step.
    RejectedListFree(list);
    RejectedListInit(list);
    return written;
}

uint32_t BlockChecksum(const void *bytes, size_t length) { return nrb_checksum(bytes, length); }

int32_t MaxNrbVersion(SQLHDBC dbc)
{
    SQLINTEGER version = 0;
    if (!dbc || !SQL_SUCCEEDED(SQLGetConnectAttr(dbc, NRV_MAX_NRB_VERSION, &version, sizeof version, nullptr)))
        return 2;
    return version;
}

// ---- import steps ---------------------------------------------------------------------------

int16_t ImportTextToNrbStep(ImpExpHandle *handle, int64_t set_size, int64_t *records)
{
    ConvImportState &c = handle->conv;
    handle->state = HANDLE_RUNNING;
    *records = 0;
    RecordLayout *layout = c.layout;
    BindReaderFields(c.reader, layout, &c.settings);
    const int32_t fixed_end = BinaryRowSize(layout);
    // A limit of 0 or less counts as 1, so the first rejected record ends the import.
    const int64_t error_limit = c.error_limit > 0 ? c.error_limit : 1;
    TextRecordCounts counts = {};
    int64_t processed = 0, written = 0;
    int16_t result = IMPEXP_SUCCESS;
    bool halted = false;
    // A record limit of 0 reads nothing and goes straight to finishing the output file. A negative
    // limit means no limit.
    bool limit_reached = c.record_limit == 0;
    while (processed < set_size && !halted && !limit_reached) {
        // The reader's count lives on between steps, while processed starts at 0 in each one, so
        // the job's limit has to be tested on the reader.
        if (c.record_limit > 0 && c.reader->record_count >= c.record_limit) {
            limit_reached = true;
            break;
        }
        int16_t status = ReadTextRecord(handle, layout->file_type, layout, c.reader, &c.settings, &counts);
        // End of data and hard errors leave before processed is raised, so only records actually
        // read are counted.
        if (status == IMPEXP_NO_MORE_DATA || status <= IMPEXP_ERROR) {
            result = MinResult(result, status);
            break;
        }
        ++processed;
        if (status == IMPEXP_SUCCESS) {
            status = WriteNRBRec(handle, layout, &c.nrb, &c.settings, fixed_end);
            if (status == IMPEXP_SUCCESS)
                ++written;
        }
        // Tested after the write as well as after the read, so a record refused by ReadTextRecord
        // and one refused by WriteNRBRec are counted and copied to the rejected file in the same
        // way.
        if (status == IMPEXP_WARNING) {
            ++handle->error_records;
            if (c.rejected_file)
                iecharsetconv_record_write(c.reader->stream, c.rejected_file);
            // error_records is kept in the handle over all steps. With a limit of 3, the third
            // rejected record posts message 400 and stops the loop.
            if (handle->error_records >= error_limit) {
                status = IssueMessage(handle, 400, error_limit);
                halted = true;
            }
        }
        result = MinResult(result, status);
        if (status <= IMPEXP_ERROR)
            break;
    }
    // Reaching the record limit is reported like the end of the input, so the caller stops and the
    // output is finished below. A worse result is kept.
    if (limit_reached && result >= IMPEXP_WARNING)
        result = IMPEXP_NO_MORE_DATA;
    // The output is completed only at the end of the data or after the error limit. A hard error
    // skips this and leaves the state at running.
    if (result == IMPEXP_NO_MORE_DATA || halted) {
        int16_t finish = layout->nrb_version > 2 ? nrb3_finish(handle, &c.nrb) : FlushNRBData(handle, &c.nrb);
        // The buffer keeps an output error until somebody asks for it. A positive value is an
        // errno, another one a failed send. It is cleared so that it is reported once.
        if (c.nrb.error) {
            int err = c.nrb.error;
            finish = MinResult(finish, IssueMessage(handle, 246, err, c.nrb.name ? c.nrb.name : "",
                                                    err > 0 ? strerror(err) : "send failed"));
            c.nrb.error = 0;
        }
        if (finish < IMPEXP_WARNING)
            result = MinResult(result, finish);
        handle->state = HANDLE_EXHAUSTED;
    }
    handle->step_extra_fields = counts.extra_fields;
    handle->step_lacking_fields = counts.lacking_fields;
    handle->step_blank_lines = counts.blank_lines;
    handle->step_continued_lines = counts.continued_lines;
    handle->step_loaded = written;
    *records = processed;
    return result;
}

int16_t ImportRawWrapStep(ImpExpHandle *handle, int64_t *bytes)
{
    WrapState &w = handle->wrap;
    handle->state = HANDLE_RUNNING;
    *bytes = 0;
    // Allocated by the first step and kept in the handle for the following ones.
    if (!w.read_buffer) {
        w.read_buffer = static_cast<unsigned char *>(IeCalloc(handle, RAW_WRAP_BUFFER));
        if (!w.read_buffer)
            return IMPEXP_ERROR;
    }
    errno = 0;
    // ReadFully fills the buffer as long as there is input, so the blocks carry 307200 bytes each
    // and just the last may be shorter.
    size_t got = ReadFully(w.input, w.read_buffer, RAW_WRAP_BUFFER);
    if (got == 0 && ferror(w.input))
        return IssueMessage(handle, 266, w.nrb.byte_count, strerror(errno));
    *bytes = static_cast<int64_t>(got);
    w.nrb.byte_count += static_cast<int64_t>(got);
    // The end of the input writes no block here, unlike ImportServerConvertStep, which sends an
    // empty one as an end mark.
    if (got == 0) {
        handle->state = HANDLE_EXHAUSTED;
        return IMPEXP_NO_MORE_DATA;
    }
    int16_t status = BlockBufferBeginBlock(handle, &w.nrb, NRB_IMPORT_DATA_BLOCK);
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferPutBytes(handle, &w.nrb, w.read_buffer, static_cast<int32_t>(got));
    if (status == IMPEXP_SUCCESS)
        status = nrb3_close_block(handle, &w.nrb);
    // Checked apart from the chain above, so that a stored output error is reported even if the
    // calls themselves returned a success.
    if (w.nrb.error) {
        int err = w.nrb.error;
        status = MinResult(status, IssueMessage(handle, 246, err, w.nrb.name ? w.nrb.name : "",
                                                err > 0 ? strerror(err) : "send failed"));
        w.nrb.error = 0;
    }
    return status;
}

int16_t ImportServerConvertStep(ImpExpHandle *handle, int64_t *bytes, int64_t *records)
{
    LoadState &l = handle->load;
    handle->state = HANDLE_RUNNING;
    *bytes = 0;
    *records = 0;
    // Set on the first step: from then on blocks of raw_output go to the send state inside this
    // handle instead of a file.
    if (!l.raw_output.send)
        l.raw_output.send = &l.send;
    if (!l.input.buffer) {
        if (AllocOutputBuffer(handle, &l.input.buffer, 1, &l.input.buffer_size) != IMPEXP_SUCCESS)
            return IMPEXP_ERROR;
    }
    handle->step_loaded = 0;
    const int64_t before = l.input.byte_count;
    errno = 0;
    int64_t got = ReadRawInput(&l.input, l.input.buffer, static_cast<size_t>(l.input.buffer_size));
    if (got < 0)
        return IssueMessage(handle, 266, l.input.byte_count, strerror(errno));
    // Taken before the block goes out, because refusals by the server raise the handle's count
    // while it is being sent.
    const int64_t refused_before = handle->error_records;
    int16_t status = BlockBufferBeginBlock(handle, &l.raw_output, NRB_IMPORT_DATA_BLOCK);
    // At the end of the input got is 0, so the block is opened and closed with nothing in it. That
    // empty block is what ends the stream.
    if (status == IMPEXP_SUCCESS && got > 0)
        status = BlockBufferPutBytes(handle, &l.raw_output, l.input.buffer, static_cast<int32_t>(got));
    if (status == IMPEXP_SUCCESS)
        status = nrb3_close_block(handle, &l.raw_output);
    // Records the server refused count against the error limit, as those
    // a conversion in the client rejects do.
    const int64_t error_limit = ImportErrorLimit(handle);
    // Message 400 needs a new refusal in this step. Without that condition, later steps would post
    // it again for records already reported.
    if (status >= IMPEXP_WARNING && handle->error_records > refused_before && handle->error_records >= error_limit)
        status = IssueMessage(handle, 400, error_limit);
    if (got == 0) {
        // The empty block ends the stream; the server's count is final
        // then: the rows it loaded, and the records it read, refused ones
        // included.
        const int64_t loaded = l.send.total_records >= 0 ? l.send.total_records : l.send.rows;
        *records = loaded >= 0 ? loaded + handle->error_records : loaded;
        if (status >= IMPEXP_WARNING) {
            handle->step_loaded = loaded;
            status = IMPEXP_NO_MORE_DATA;
        }
        handle->state = HANDLE_EXHAUSTED;
    }
    // Runs whatever the status is, so records refused in a failing step still reach the file.
    WriteBadRecordChunks(handle, l.rejected_file, &l.send.rejected);
    *bytes = l.input.byte_count - before;
    return status;
}
