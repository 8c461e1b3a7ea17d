// Records the server refused during a direct import, and the rejected-rows
// file.
#include "libs/ie/rejects.h"

#include "libs/ie/iecharsetconv.h"
#include "libs/ie/iemessages.h"
#include "libs/ie/textreader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

struct SentRecordLog {
    struct Entry {
        int64_t number; // in the stream
        RecordLocation location;
        size_t start, length; // of its text in chars or bytes
    };
    std::vector<Entry> entries; // in the order of their numbers
    std::vector<uint32_t> chars; // convert-ahead recordings
    std::string bytes;           // direct recordings
    int64_t numbered = 0;        // records in the stream since its header
};

namespace {

// Message 360 for a refused record at the location given (none when its
// line number is below 0).
void post_refused(ImpExpHandle *h, const RecordLocation &at, int64_t number, int64_t offset, const char *text)
{
    h->message_location = &at;
    IssueMessage(h, 360, number, offset, text ? text : "");
    h->message_location = nullptr;
}

bool take_text_record(ImpExpHandle *h, const ServerRejection &r)
{
    ConvImportState &c = h->conv;
    SentRecordLog &log = *c.sent_log;
    ++h->error_records;
    // The log holds its records in the order of their numbers: a search
    // from the start for each refused record would cost the square of
    // their number in a block the server refuses whole.
    const SentRecordLog::Entry *found = nullptr;
    auto at = std::lower_bound(log.entries.begin(), log.entries.end(), r.number,
                               [](const SentRecordLog::Entry &e, int64_t number) { return e.number < number; });
    if (at != log.entries.end() && at->number == r.number)
        found = &*at;
    if (!found) {
        // A number the log does not hold: the server's own words are all
        // there is to tell.
        const RecordLocation nowhere = {-1, -1, -1};
        post_refused(h, nowhere, r.number, r.offset, r.text);
        return true;
    }
    post_refused(h, found->location, found->location.record_number, found->location.record_offset, r.text);
    if (c.rejected_file && c.reader) {
        // The line as the file has it, not the NRB record made from it.
        if (c.reader->stream->convert_ahead)
            iecharsetconv_chars_write(c.reader->stream, log.chars.data() + found->start,
                                      static_cast<int32_t>(found->length), c.rejected_file);
        else if (found->length)
            fwrite(log.bytes.data() + found->start, 1, found->length, c.rejected_file);
    }
    return true;
}

// The most a record takes: the server refuses a length word above 32768.
constexpr int32_t RECORD_MOST = 4 + 32768;

// The record's bytes in the chunk sent, or begun at the end of the one
// before, when its length word and all of it are there.
bool bytes_from_chunk(const LoadState &l, int64_t offset, std::string *bytes)
{
    if (!l.sent_chunk)
        return false;
    const int64_t tail_at = l.sent_chunk_offset - l.sent_tail_length;
    std::string window;
    if (offset >= l.sent_chunk_offset) {
        const int64_t at = offset - l.sent_chunk_offset;
        if (at >= l.sent_chunk_length)
            return false;
        window.assign(reinterpret_cast<const char *>(l.sent_chunk + at),
                      static_cast<size_t>(std::min<int64_t>(l.sent_chunk_length - at, RECORD_MOST)));
    } else if (l.sent_tail && offset >= tail_at) {
        const int64_t at = offset - tail_at;
        window.assign(reinterpret_cast<const char *>(l.sent_tail + at), static_cast<size_t>(l.sent_tail_length - at));
        if (l.sent_chunk_length > l.sent_chunk_skip)
            window.append(reinterpret_cast<const char *>(l.sent_chunk + l.sent_chunk_skip),
                          static_cast<size_t>(std::min(l.sent_chunk_length - l.sent_chunk_skip, RECORD_MOST)));
    } else {
        return false;
    }
    if (window.size() < 4)
        return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(window.data());
    const int64_t size = 4 + (static_cast<int64_t>(p[0]) | static_cast<int64_t>(p[1]) << 8 |
                              static_cast<int64_t>(p[2]) << 16 | static_cast<int64_t>(p[3]) << 24);
    if (size > static_cast<int64_t>(window.size()))
        return false;
    window.resize(static_cast<size_t>(size));
    bytes->swap(window);
    return true;
}

bool take_nrb_record(ImpExpHandle *h, const ServerRejection &r)
{
    LoadState &l = h->load;
    ++h->error_records;
    const RecordLocation nowhere = {-1, -1, -1};
    post_refused(h, nowhere, r.number, r.offset, r.text);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(r.bytes);
    int32_t length = r.length;
    std::string sent;
    if (!bytes || length <= 0) {
        if (!bytes_from_chunk(l, r.offset, &sent))
            return true;
        bytes = reinterpret_cast<const unsigned char *>(sent.data());
        length = static_cast<int32_t>(sent.size());
    }
    // NRB records carry their length: they follow one another as they are.
    errno = 0;
    const size_t size = static_cast<size_t>(length);
    if (l.rejected_file && fwrite(bytes, 1, size, l.rejected_file) != size)
        IssueMessage(h, 932, r.offset, r.number, errno ? strerror(errno) : "I/O error");
    return true;
}

} // namespace

bool TakesServerRejections(const ImpExpHandle *handle)
{
    return (handle->kind == OP_IMP_CONV_LOAD && handle->conv.sent_log) ||
           (handle->kind == OP_IMP_LOAD && handle->load.rejected_file);
}

bool TakeServerRejection(ImpExpHandle *handle, const ServerRejection &rejection)
{
    if (!TakesServerRejections(handle))
        return false;
    if (handle->kind == OP_IMP_CONV_LOAD)
        return take_text_record(handle, rejection);
    return take_nrb_record(handle, rejection);
}

int64_t ImportErrorLimit(const ImpExpHandle *handle)
{
    const ImportParams *p = handle->import_params;
    if (!p)
        return INT64_MAX;
    return p->error_limit > 0 ? p->error_limit : 1;
}

int16_t SentLogStart(ImpExpHandle *handle)
{
    ConvImportState &c = handle->conv;
    if (c.sent_log)
        return IMPEXP_SUCCESS;
    c.sent_log = new (std::nothrow) SentRecordLog();
    if (!c.sent_log)
        return IssueMessage(handle, 101);
    // Each record's offset is noted as it is read: afterwards it cannot be
    // worked out any more.
    if (c.reader)
        c.reader->stream->track_record_start = true;
    return IMPEXP_SUCCESS;
}

void SentLogFree(ImpExpHandle *handle)
{
    delete handle->conv.sent_log;
    handle->conv.sent_log = nullptr;
}

void SentLogAdd(ImpExpHandle *handle)
{
    ConvImportState &c = handle->conv;
    SentRecordLog *log = c.sent_log;
    if (!log || !c.reader)
        return;
    iecharsetconv_stream *s = c.reader->stream;
    SentRecordLog::Entry e;
    e.number = ++log->numbered;
    e.location = {c.reader->record_line, c.reader->record_number, s->rec_start_offset};
    try {
        if (s->convert_ahead) {
            e.start = log->chars.size();
            e.length = static_cast<size_t>(s->rec_chars_len);
            log->chars.insert(log->chars.end(), s->rec_chars, s->rec_chars + s->rec_chars_len);
        } else {
            e.start = log->bytes.size();
            e.length = static_cast<size_t>(s->rec_bytes_len);
            log->bytes.append(reinterpret_cast<const char *>(s->rec_bytes), static_cast<size_t>(s->rec_bytes_len));
        }
        log->entries.push_back(e);
    } catch (const std::bad_alloc &) {
        // Without its text the record can still be counted when refused.
        e.length = 0;
        log->entries.push_back(e);
    }
}

void SentLogDropLast(ImpExpHandle *handle)
{
    SentRecordLog *log = handle->conv.sent_log;
    if (!log || log->entries.empty())
        return;
    const SentRecordLog::Entry &e = log->entries.back();
    if (handle->conv.reader && handle->conv.reader->stream->convert_ahead)
        log->chars.resize(e.start);
    else
        log->bytes.resize(e.start);
    log->entries.pop_back();
    --log->numbered;
}

void SentLogSent(ImpExpHandle *handle, bool all)
{
    SentRecordLog *log = handle->conv.sent_log;
    if (!log)
        return;
    if (all || log->entries.empty()) {
        log->entries.clear();
        log->chars.clear();
        log->bytes.clear();
        return;
    }
    SentRecordLog::Entry last = log->entries.back();
    if (handle->conv.reader && handle->conv.reader->stream->convert_ahead) {
        log->chars.erase(log->chars.begin(), log->chars.begin() + static_cast<std::ptrdiff_t>(last.start));
    } else {
        log->bytes.erase(0, last.start);
    }
    last.start = 0;
    log->entries.assign(1, last);
}

void SentLogRestart(ImpExpHandle *handle)
{
    if (handle->conv.sent_log) {
        SentLogSent(handle, true);
        handle->conv.sent_log->numbered = 0;
    }
}

void NoteSentChunk(ImpExpHandle *handle, const unsigned char *chunk, int32_t length, int32_t skip)
{
    LoadState &l = handle->load;
    l.sent_chunk = chunk;
    l.sent_chunk_length = chunk ? length : 0;
    l.sent_chunk_offset = l.sent_bytes;
    l.sent_chunk_skip = skip;
}

void KeepSentChunkEnd(ImpExpHandle *handle, bool continued)
{
    LoadState &l = handle->load;
    const int32_t keep = l.sent_chunk ? std::min(l.sent_chunk_length - l.sent_chunk_skip, RECORD_MOST) : 0;
    if (!continued || keep <= 0) {
        l.sent_tail_length = 0;
        return;
    }
    if (!l.sent_tail)
        l.sent_tail = static_cast<unsigned char *>(malloc(static_cast<size_t>(RECORD_MOST)));
    if (!l.sent_tail) {
        l.sent_tail_length = 0;
        return;
    }
    memcpy(l.sent_tail, l.sent_chunk + l.sent_chunk_length - keep, static_cast<size_t>(keep));
    l.sent_tail_length = keep;
}

int16_t OpenRejectedFile(ImpExpHandle *handle, const char *name, bool append, FILE **out)
{
    struct stat st;
    const bool existed = stat(name, &st) == 0;
    *out = fopen(name, append ? "ab" : "wb");
    if (!*out)
        return IssueMessage(handle, 242, name, "writing", strerror(errno));
    IeFree(handle->rejected_name);
    handle->rejected_name = static_cast<char *>(IeCalloc(handle, strlen(name) + 1));
    if (handle->rejected_name)
        strcpy(handle->rejected_name, name);
    handle->rejected_created = !existed && !append;
    return IMPEXP_SUCCESS;
}

void CloseRejectedFile(ImpExpHandle *handle, FILE **file)
{
    if (!*file)
        return;
    // Nothing rejected leaves nothing behind, unless the file was there
    // before or a resumed import added to it.
    const bool empty = fflush(*file) == 0 && ftello(*file) == 0;
    fclose(*file);
    *file = nullptr;
    if (empty && handle->rejected_created && handle->rejected_name)
        unlink(handle->rejected_name);
    IeFree(handle->rejected_name);
    handle->rejected_name = nullptr;
    handle->rejected_created = 0;
}
