// Numbered messages, the message queue, allocation and small string routines.
#include "libs/ie/iemessages.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/ziroduz/ravedevoz.h"

namespace {

// Notes the record in the bad-record list of a text import; several errors
// in one record note it once, and beyond the maximum only the count rises.
void note_bad_record(ImpExpHandle *h, const RecordLocation &loc)
{
    // Without a list there is nothing to note, and bad_count stays as it is.
    ConvImportState &c = h->conv;
    if (!c.bad_records)
        return;
    // The last entry may be looked at only while bad_count is below bad_max: past that point the
    // count runs ahead of the entries, and bad_count - 1 would point at a slot that was never
    // filled.
    if (c.bad_count > 0 && c.bad_count < c.bad_max && c.bad_records[c.bad_count - 1].record_number == loc.record_number)
        return;
    if (c.bad_count < c.bad_max && c.bad_count < c.bad_capacity)
        c.bad_records[c.bad_count] = {loc.record_number, loc.record_offset};
    else if (c.bad_count < c.bad_max)
        c.bad_max = c.bad_count; // the list could not grow earlier: it keeps what it has
    ++c.bad_count;
    // The list grows right after an entry fills it, so the next bad record finds room. With a
    // capacity of 4, the fourth entry doubles it to 8. If that fails, the old block stays in use
    // and the next call lowers bad_max.
    if (c.bad_count < c.bad_max && c.bad_count >= c.bad_capacity) {
        int32_t capacity = c.bad_capacity * 2;
        void *grown = IeRealloc(h, c.bad_records, sizeof(BadRecordEntry) * static_cast<size_t>(capacity));
        if (grown) {
            c.bad_records = static_cast<BadRecordEntry *>(grown);
            c.bad_capacity = capacity;
        }
    }
}

} // namespace

// ---- issuing and queueing -------------------------------------------------------------

int16_t IssueMessageArgs(ImpExpHandle *handle, int32_t number, const MsgArg *args, size_t count)
{
    const MsgDef *def = FindMsgDef(number);
    // An error message returns IMPEXP_WARNING just as a warning does; the other types give
    // IMPEXP_ERROR.
    int16_t status = def->type == MSG_WARNING || def->type == MSG_ERROR ? IMPEXP_WARNING : IMPEXP_ERROR;
    std::string text;
    if (def->type == MSG_ERROR && handle) {
        RecordLocation loc = {0, 0, 0};
        // A location set on the handle takes precedence over the reader's own. A negative line
        // number in it leaves out both the location line and the entry in the bad-record list.
        if (handle->message_location) {
            loc = *handle->message_location;
            if (loc.line_number >= 0) {
                note_bad_record(handle, loc);
                text = FormatText("Error occurred on line %lld, offset %lld\n", loc.line_number, loc.record_offset);
            }
        } else if ((handle->kind == OP_IMP_CONV || handle->kind == OP_IMP_CONV_LOAD) && handle->conv.reader &&
                   handle->conv.reader_location) {
            handle->conv.reader_location(handle->conv.reader, &loc);
            note_bad_record(handle, loc);
            text = FormatText("Error occurred on line %lld, offset %lld\n", loc.line_number, loc.record_offset);
        } else if (handle->kind == OP_EXP_UNLOAD_CONV || handle->kind == OP_EXP_CONV) {
            FileDescLocation(&handle->exp.output, &loc);
            text = FormatText("Error occurred in record %lld which started at offset %lld\n", loc.record_number,
                              loc.record_offset);
        }
    }
    FormatArgs(text, def->text, args, count);
    // The location line counts towards the limit too. The cut goes through ucs_utf8_cut so that no
    // UTF-8 character is split, and one byte is left for the terminator.
    text.resize(ucs_utf8_cut(text.data(), text.size(), MSG_TEXT_BUFFER - 1));
    if (!handle)
        return status;
    // A failure to queue the message also enters the returned status.
    return MinResult(status, AddMsgToList(handle, static_cast<int16_t>(number), def->type, text.c_str()));
}

int16_t AddMsgToList(ImpExpHandle *handle, int16_t number, int16_t type, const char *text)
{
    if (handle->trace & TRACE_MESSAGES)
        TraceMsg(">AddMsgToList, MsgNo %d, MsgType %d, Msg:\n%s\n", number, type, text);
    int16_t status = lul_diag_add_numbered(&handle->messages, number, type, text) == 0 ? IMPEXP_SUCCESS : IMPEXP_ERROR;
    // The closing trace line appears only on success, so an opening line without it marks a
    // message that was not queued.
    if (status == IMPEXP_SUCCESS && (handle->trace & TRACE_MESSAGES))
        TraceMsg("<AddMsgToList\n");
    return status;
}

int16_t MsgQueueTake(MsgQueue *queue, int16_t *number, int16_t *type, char *text, int16_t size, int16_t *copied)
{
    // The mark of a message lost for lack of memory comes out first, as the
    // library's own message, whatever place the list gives it.
    lul_diag_record r;
    const bool lost = queue->internal_error != 0;
    // The mark is cleared as it is reported, so it comes out once. No queued message is taken in
    // this call; those follow with the next calls. The record is zeroed because it still goes
    // through lul_diag_record_free below.
    if (lost) {
        queue->internal_error = 0;
        r = {};
        r.number = 101;
        r.type = MSG_FATAL;
    } else if (!lul_diag_next(queue, &r)) {
        return IMPEXP_NO_MORE_DATA;
    }
    const char *body = lost ? "Unable to allocate memory" : r.text ? r.text : "";
    if (number)
        *number = static_cast<int16_t>(r.number);
    if (type)
        *type = static_cast<int16_t>(r.type);
    if (text && size > 0)
        CopyOutString(text, size, copied, body, static_cast<int32_t>(strlen(body)));
    else if (copied)
        *copied = 0;
    lul_diag_record_free(&r);
    return IMPEXP_SUCCESS;
}

void FreeMsgList(ImpExpHandle *handle) { lul_diag_clear(&handle->messages); }

ImpExpHandle *CheckHandle(ImpExpHandle *handle)
{
    // A handle is accepted only while its validity field holds IMPEXP_VERSION; null comes back for
    // anything else, a null handle included.
    return handle && handle->validity == IMPEXP_VERSION ? handle : nullptr;
}

int16_t CheckStepReady(ImpExpHandle *handle, int32_t set_size)
{
    // The state is judged before set_size, so an exhausted handle reports the end of the data even
    // when set_size is below 1.
    switch (handle->state) {
    case HANDLE_ALLOCATED:
        return IssueMessage(handle, 152);
    case HANDLE_EXHAUSTED:
        return IMPEXP_NO_MORE_DATA;
    case HANDLE_SET_UP:
    case HANDLE_RUNNING:
        break;
    default:
        return IssueMessage(handle, 901, handle->state);
    }
    if (set_size < 1)
        return IssueMessage(handle, 153, static_cast<long>(set_size));
    return IMPEXP_SUCCESS;
}

// ---- allocation --------------------------------------------------------------------------

void *IeCalloc(ImpExpHandle *handle, size_t size)
{
    // A size of 0 asks for one byte, so that a null result means failure and nothing else. Without
    // a handle the failure is returned but no message is queued.
    void *block = calloc(1, size ? size : 1);
    if (!block && handle)
        IssueMessage(handle, 101);
    return block;
}

void *IeRealloc(ImpExpHandle *handle, void *block, size_t size)
{
    // A failed realloc leaves the old block valid and still owned by the caller, which must not
    // overwrite its pointer before testing the result; note_bad_record does it that way.
    void *grown = realloc(block, size ? size : 1);
    if (!grown && handle)
        IssueMessage(handle, 101);
    return grown;
}

void IeFree(void *block) { free(block); }

// ---- strings ---------------------------------------------------------------------------------

int16_t CopyOutString(char *buffer, int32_t capacity, int16_t *copied, const char *text, int32_t length)
{
    // With no room even for a terminator, neither buffer nor copied is touched.
    if (capacity < 1)
        return 0;
    // n counts the terminator when the text fits with a byte to spare. Length 3 in capacity 5
    // gives 4, so the text is copied whole and copied gets 4. In capacity 4 it gives 3, which
    // takes the cutting branch and reports 3.
    int32_t n = capacity - 1 < length + 1 ? capacity - 1 : length + 1;
    if (n <= length) {
        n = static_cast<int32_t>(ucs_utf8_cut(text, static_cast<size_t>(length), static_cast<size_t>(n)));
        memcpy(buffer, text, static_cast<size_t>(n));
        buffer[n] = '\0';
    } else {
        memcpy(buffer, text, static_cast<size_t>(length));
        buffer[length] = '\0';
    }
    buffer[capacity - 1] = '\0';
    if (copied)
        *copied = static_cast<int16_t>(n > 32767 ? 32767 : n);
    return 0;
}

void FoldIdentifier(char *text)
{
    if (!text || !*text)
        return;
    // The stretch between the first and the last quote keeps its case, the text around it is
    // folded to upper case, then the quotes are dropped and a doubled quote becomes one. Thus
    // ab"Cd"ef becomes ABCdEF, and "a""b" becomes a"b.
    char *first = strchr(text, '"');
    if (!first) {
        for (char *p = text; *p; ++p)
            *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
        return;
    }
    char *last = strrchr(text, '"');
    for (char *p = text; p < first; ++p)
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    for (char *p = last; *p; ++p)
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    // The text only shrinks, so out never overtakes p and the copy can be made in place.
    char *out = first;
    for (char *p = first; *p; ++p) {
        if (*p == '"') {
            if (p[1] == '"') {
                *out++ = '"';
                ++p;
            }
            continue;
        }
        *out++ = *p;
    }
    *out = '\0';
}

int16_t DupFoldIdentifier(const char *text, char **copy)
{
    *copy = nullptr;
    // text must not be null. On success the caller owns the malloc block in *copy; when memory is
    // short *copy stays null and no message is queued.
    int32_t length = static_cast<int32_t>(strlen(text));
    char *buffer = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (!buffer)
        return IMPEXP_ERROR;
    CopyOutString(buffer, length + 1, nullptr, text, length);
    FoldIdentifier(buffer);
    *copy = buffer;
    return 0;
}

void TrimRight(char *text)
{
    if (!text)
        return;
    size_t n = strlen(text);
    // Blanks and tabs go; a line end stops the trimming.
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = '\0';
}

int32_t StrNCaseCmp(const char *a, const char *b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        int ca = toupper(static_cast<unsigned char>(a[i]));
        int cb = toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            break; // both texts ended: nothing beyond them is read
    }
    return 0;
}

int32_t DumpBytes(const char *label, const void *bytes, int32_t length)
{
    const unsigned char *b = static_cast<const unsigned char *>(bytes);
    printf("%s incoming (len=%d)\n", label ? label : "", length);
    // A length of 5 gives two groups, the second padded with three zero bytes. A zero or negative
    // length prints just the heading.
    int32_t groups = length > 0 ? (length + 3) / 4 : 0;
    for (int32_t g = 0; g < groups; ++g) {
        unsigned char four[4] = {0, 0, 0, 0};
        for (int32_t k = 0; k < 4; ++k)
            if (4 * g + k < length)
                four[k] = b[4 * g + k];
        // The word is put together with the lowest byte first whatever the machine's own order:
        // bytes 01 02 00 00 print as 513.
        int32_t word = static_cast<int32_t>(static_cast<uint32_t>(four[0]) | static_cast<uint32_t>(four[1]) << 8 |
                                            static_cast<uint32_t>(four[2]) << 16 |
                                            static_cast<uint32_t>(four[3]) << 24);
        printf("Bytes %4d to %4d:  %02x %02x %02x %02x   %10d\n", 4 * g, 4 * g + 3, four[0], four[1], four[2],
               four[3], word);
    }
    return groups;
}
