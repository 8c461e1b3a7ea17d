// Helpers of the import/export library's tests: handles of a chosen kind
// without a set-up, the queued messages, and captured standard streams.
#pragma once

#include "libs/ie/iemessages.h"
#include "support/scratch_folder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace ietest {

struct Msg {
    int number;
    int type;
    std::string text;
};

inline bool operator==(const Msg &a, const Msg &b)
{
    return a.number == b.number && a.type == b.type && a.text == b.text;
}

// Shown as {number, type, "text"} when an expectation fails.
inline void PrintTo(const Msg &m, std::ostream *os)
{
    *os << "{" << m.number << ", " << m.type << ", \"" << m.text << "\"}";
}

// A live handle of the kind, as a set-up would leave it before opening
// anything; closed with ImpExpFreeHandleKeep.
inline ImpExpHandle *make_handle(int16_t kind)
{
    ImpExpHandle *h = static_cast<ImpExpHandle *>(calloc(1, sizeof(ImpExpHandle)));
    h->validity = IMPEXP_VERSION;
    h->kind = kind;
    h->state = HANDLE_SET_UP;
    h->fetch_cursor = -1;
    return h;
}

// Takes messages with next(number, type, text, size, copied) until it
// reports anything but 0.
template <typename Next>
std::vector<Msg> collect(Next next)
{
    std::vector<Msg> out;
    char text[300];
    int16_t number = 0, type = 0, copied = 0;
    while (next(&number, &type, text, static_cast<int16_t>(sizeof text), &copied) == 0)
        out.push_back({number, type, text});
    return out;
}

inline std::vector<Msg> take_messages(ImpExpHandle *h)
{
    return collect([h](int16_t *n, int16_t *t, char *text, int16_t size, int16_t *c) {
        return ImpExpMessage(h, n, t, text, size, c);
    });
}

inline std::vector<Msg> drain(MsgQueue *queue)
{
    return collect([queue](int16_t *n, int16_t *t, char *text, int16_t size, int16_t *c) {
        return MsgQueueTake(queue, n, t, text, size, c);
    });
}

inline void close_handle(ImpExpHandle *h, std::vector<Msg> *closing = nullptr, ImpExpFileStatus *fs = nullptr)
{
    MsgQueue queue = {};
    ImpExpFreeHandleKeep(h, fs, &queue);
    std::vector<Msg> got = drain(&queue);
    if (closing)
        *closing = got;
}

// A file holding the given bytes, removed when the object goes.
class TmpFile {
public:
    explicit TmpFile(const std::string &bytes) : path_(qvtest::make_scratch_file("ietest", bytes)) {}
    ~TmpFile() { unlink(path_.c_str()); }
    TmpFile(const TmpFile &) = delete;
    TmpFile &operator=(const TmpFile &) = delete;
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Captures what is written to one of the standard streams while alive.
class CaptureStream {
public:
    explicit CaptureStream(FILE *stream) : stream_(stream)
    {
        fflush(stream_);
        file_ = tmpfile();
        saved_ = dup(fileno(stream_));
        dup2(fileno(file_), fileno(stream_));
    }
    ~CaptureStream()
    {
        restore();
        if (file_)
            fclose(file_);
    }
    std::string text()
    {
        restore();
        std::string out;
        rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file_)) > 0)
            out.append(buffer, n);
        return out;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        fflush(stream_);
        dup2(saved_, fileno(stream_));
        close(saved_);
        saved_ = -1;
    }
    FILE *stream_;
    FILE *file_ = nullptr;
    int saved_ = -1;
};

} // namespace ietest
