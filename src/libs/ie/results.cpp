// Results of import and export runs, status texts and the tools' printing
// of messages and outcomes.
#include "libs/ie/impexp.h"

#include "libs/clientutil/clientlogin.h"
#include "libs/clientutil/logsink.h"
#include "libs/ie/iemessages.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

ImpExpResult *ImpExpNewResult(void) { return static_cast<ImpExpResult *>(calloc(1, sizeof(ImpExpResult))); }

int32_t ImpExpResultSize(void) { return static_cast<int32_t>(sizeof(ImpExpResult)); }

void ImpExpFreeResultMessages(ImpExpResult *result)
{
    // The messages of a result are one allocation. The pointer is cleared
    // so that freeing the result afterwards cannot release them twice.
    if (result) {
        free(result->messages);
        result->messages = nullptr;
    }
}

void ImpExpFreeResult(ImpExpResult *result)
{
    if (!result)
        return;
    ImpExpFreeResultMessages(result);
    free(result);
}

ImpExpResultMessage *ImpExpFirstResultMessage(ImpExpResult *result) { return result ? result->messages : nullptr; }

ImpExpResultMessage *ImpExpGetResultMessage(ImpExpResultMessage *message, int16_t *number, int16_t *type, char *text,
                                            int32_t size)
{
    if (!message)
        return nullptr;
    if (number)
        *number = message->number;
    if (type)
        *type = message->type;
    if (text && size > 0) {
        size_t length = strnlen(message->text, sizeof message->text);
        size_t n = length < static_cast<size_t>(size) - 1 ? length : static_cast<size_t>(size) - 1;
        memcpy(text, message->text, n);
        text[n] = '\0';
    }
    return message->next;
}

int64_t ImpExpResultCounter(const ImpExpResult *result, int32_t index)
{
    if (!result || index < 0 || index > 7)
        return -1;
    return result->counters[index];
}

int64_t ImpExpResultStartTime(const ImpExpResult *result) { return result ? result->start_time : 0; }

int64_t ImpExpResultEndTime(const ImpExpResult *result) { return result ? result->end_time : 0; }

int32_t ImpExpResultElapsed(const ImpExpResult *result)
{
    if (!result || result->start_time == 0)
        return 0;
    int64_t end = result->end_time ? result->end_time : static_cast<int64_t>(time(nullptr));
    return static_cast<int32_t>(end - result->start_time);
}

int32_t ImpExpResultStatus(const ImpExpResult *result) { return result ? result->status : 0; }

int32_t ImpExpVersion(void) { return 70902; }

const char *ImpExpStatusText(int32_t status)
{
    switch (status) {
    case 0:
        return "Success";
    case -2:
        return "Warning issued";
    case -3:
        return "No more data to import/export";
    case -4:
        return "An error occurred";
    case -5:
        return "Bad handle";
    case -6:
        return "Out of memory";
    case -7:
        return "Operation aborted by user";
    case -101:
        return "No server name supplied";
    case -102:
        return "No user name supplied";
    case -103:
        return "No password supplied";
    case -104:
        return "No table name supplied";
    case -105:
        return "No file/table open mode supplied";
    case -106:
        return "Invalid file/table open mode supplied; must be one of FOMODE_CREATE, FOMODE_DELETE or FOMODE_APPEND";
    case -107:
        return "The RESTART_CHECKPOINT option may not be set with CHECKPOINT_FREQ or START_RECORD, or with a "
               "FILE_OPEN_MODE other than FOMODE_APPEND";
    case -108:
        return "The CHECKPOINT_FREQ and START_RECORD options cannot both be set";
    default:
        return "Unknown status";
    }
}

namespace {

bool is_suppressed(int16_t number, const int32_t *suppressed, int32_t count)
{
    for (int32_t i = 0; suppressed && i < count; ++i)
        if (suppressed[i] == number)
            return true;
    return false;
}

} // namespace

const char *MessageTypeName(int32_t type)
{
    switch (type) {
    case MSG_FATAL:
        return "FATAL ERROR";
    case MSG_ERROR:
        return "ERROR";
    case MSG_WARNING:
        return "WARNING";
    case 1:
        return "INFORMATION";
    default:
        return "UNKNOWN TYPE";
    }
}

std::string MessageBlockText(int32_t number, int32_t type, const char *text, const char *end)
{
    const char *name = MessageTypeName(type);
    char digits[16];
    snprintf(digits, sizeof digits, "%03d", static_cast<int>(number));
    return std::string(name) + " " + digits + ":\n" + (text ? text : "") + "\n" + (end ? end : name) + " END\n";
}

void ImpExpPrintMessages(int32_t status, ImpExpResultMessage *first, FILE *stream, const int32_t *suppressed,
                         int32_t suppressed_count)
{
    bool seen = false;
    for (ImpExpResultMessage *m = first; m;) {
        int16_t number = 0, type = 0;
        char text[255];
        m = ImpExpGetResultMessage(m, &number, &type, text, sizeof text);
        seen = true;
        if (is_suppressed(number, suppressed, suppressed_count))
            continue;
        fputs(MessageBlockText(number, type, text).c_str(), stream);
        if (type == MSG_WARNING && stream != stderr)
            log_printf(LOG_ERROR, "%s", MessageBlockText(number, type, text, "ERROR").c_str());
    }
    // A login that needed a password nobody could type has said so itself.
    if (!seen && status != 0 && status != -3 && !client_login_wanted_password())
        fputs("No message available\n", stream);
}

int32_t ImpExpPrintResult(int32_t status, ImpExpResultMessage *first, int32_t show_completed, FILE *stream,
                          const int32_t *suppressed, int32_t suppressed_count)
{
    switch (status) {
    case 0:
    case -3:
        ImpExpPrintMessages(status, first, stream, suppressed, suppressed_count);
        if (show_completed)
            fputs("Completed\n", stream);
        return 0;
    case -2:
        ImpExpPrintMessages(status, first, stream, suppressed, suppressed_count);
        return 0;
    case -4:
    case -7:
        ImpExpPrintMessages(status, first, stream, suppressed, suppressed_count);
        return 4;
    case -6:
        fputs("Insufficient memory to perform this operation\n", stream);
        return 4;
    case -5:
        fputs("Bad Handle\n", stream);
        return 4;
    default:
        fprintf(stream, "Unknown error %d\n", status);
        return 4;
    }
}
