// The one log sink of the client libraries and the tools: what each style
// of sink makes of a line, the calling thread's sink, a tool's log on a
// stream, a program's report and the assertion line.
#include "libs/clientutil/logsink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A sink that shows lines one by one, as a window's list does.
struct Lines {
    std::vector<std::string> got;
    std::vector<int> levels;
    // The sink carries a pointer to this object, which must therefore stay in place for as long as
    // the sink is in use.
    log_sink sink()
    {
        return {[](void *user, int level, const char *text) {
                    auto *self = static_cast<Lines *>(user);
                    // Stored as a std::string, so the text need not outlive the call.
                    self->got.push_back(text);
                    self->levels.push_back(level);
                },
                this, log_style::lines};
    }
};

TEST(LogSink, ALineReadsAsTheStyleOfItsSinkHasIt)
{
    struct Case {
        const char *origin;
        const char *text;
        const char *stream; // a file, standard error, a string
        const char *lines;  // a window's list
    };
    // For a stream an origin goes in front, and a newline is added only if there is an origin and
    // the text has none at its end. For a list the origin is left out and all trailing newlines
    // go, so "two\nlines\n\n" becomes "two\nlines", while a leading newline stays. A null text
    // counts as empty, and an origin such as "a%s" is not read as a format.
    const Case cases[] = {
        {nullptr, "plain\n", "plain\n", "plain"},
        {nullptr, "runs on", "runs on", "runs on"},
        {nullptr, "\nTime taken: 1s\n", "\nTime taken: 1s\n", "\nTime taken: 1s"},
        {"QVIMPEXP", ">DoConnect\n", "QVIMPEXP: >DoConnect\n", ">DoConnect"},
        {"QVIMPEXP", "no newline here", "QVIMPEXP: no newline here\n", "no newline here"},
        {"qvloader", "two\nlines\n\n", "qvloader: two\nlines\n\n", "two\nlines"},
        {"qvloader", "", "qvloader: \n", ""},
        {nullptr, "", "", ""},
        {nullptr, nullptr, "", ""},
        {"a%s", "100%\n", "a%s: 100%\n", "100%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.origin ? c.origin : "(none)") + " / " + (c.text ? c.text : "(null)"));
        const log_line line = {LOG_NOTE, c.origin, c.text};
        EXPECT_EQ(log_line_text(line, log_style::stream), c.stream);
        EXPECT_EQ(log_line_text(line, log_style::lines), c.lines);

        std::string text;
        const log_sink stream = log_text_sink(&text);
        log_sink_put(&stream, line);
        EXPECT_EQ(text, c.stream);
        Lines lines;
        const log_sink shown = lines.sink();
        log_sink_put(&shown, line);
        // Exactly one line must arrive, even when the text is empty or null.
        EXPECT_EQ(lines.got, std::vector<std::string>{c.lines});
    }
}

TEST(LogSink, FormattedLinesComeWholeAtTheirLevel)
{
    Lines lines;
    const log_sink sink = lines.sink();
    // Long enough that a small fixed formatting buffer would cut it.
    const std::string wide(5000, 'x');
    log_sink_printf(&sink, LOG_DETAIL, "%s|%d%%\n", wide.c_str(), 7);
    // "exactly " has 8 characters, so the whole line has 512, a length at which a buffer of that
    // size has no room left for the NUL.
    log_sink_printf(&sink, LOG_ERROR, "exactly %s", std::string(512 - 8, 'y').c_str());
    ASSERT_EQ(lines.got.size(), 2u);
    EXPECT_EQ(lines.got[0], wide + "|7%");
    EXPECT_EQ(lines.got[1], "exactly " + std::string(512 - 8, 'y'));
    EXPECT_EQ(lines.levels, (std::vector<int>{LOG_DETAIL, LOG_ERROR}));
}

TEST(LogSink, TheThreadsSinkIsTheOneItInstalledLast)
{
    // With no scope open, the thread's sink is the one for standard error.
    EXPECT_EQ(log_thread_sink(), log_stderr_sink());
    Lines outer, inner;
    {
        log_sink_scope outer_scope(outer.sink());
        log_printf(LOG_NOTE, "one %d\n", 1);
        {
            // The scopes nest: the inner one takes over until its block ends, and then "three"
            // goes to the outer sink again.
            log_sink_scope inner_scope(inner.sink());
            log_printf(LOG_ERROR, "two\n");
            // Another thread installed nothing: its lines are not this one's.
            const log_sink *other = nullptr;
            // Joined at once, so that other is set before it is read and the reference to it stays
            // valid in the thread.
            std::thread([&other] { other = log_thread_sink(); }).join();
            EXPECT_EQ(other, log_stderr_sink());
        }
        log_printf(LOG_NOTE, "three\n");
    }
    EXPECT_EQ(log_thread_sink(), log_stderr_sink());
    EXPECT_EQ(outer.got, (std::vector<std::string>{"one 1", "three"}));
    EXPECT_EQ(inner.got, std::vector<std::string>{"two"});
}

// What a tool's log on a file holds after one line of each level.
std::string logged(int verbosity)
{
    FILE *file = tmpfile();
    // The sink gets the address of this log, so the log has to live until the last line is put; it
    // also receives the error number checked below.
    log_stream log = {file, verbosity};
    const log_sink sink = log_stream_sink(&log);
    log_sink_printf(&sink, LOG_ERROR, "error\n");
    log_sink_printf(&sink, LOG_NOTE, "note\n");
    log_sink_printf(&sink, LOG_DETAIL, "detail\n");
    // The three lines together take 18 bytes, so 64 is ample; the string is then cut to what was
    // read.
    std::string text(64, '\0');
    rewind(file);
    text.resize(fread(text.data(), 1, text.size(), file));
    fclose(file);
    EXPECT_EQ(log.write_errno, 0);
    return text;
}

TEST(LogStream, WritesTheLevelsItsVerbosityAsksFor)
{
    // Errors show from verbosity -1, notes from 0 and details from 1; at -2 nothing is written.
    const std::pair<int, const char *> cases[] = {
        {-2, ""},
        {-1, "error\n"},
        {0, "error\nnote\n"},
        {1, "error\nnote\ndetail\n"},
        {5, "error\nnote\ndetail\n"},
    };
    for (const auto &[verbosity, want] : cases)
        EXPECT_EQ(logged(verbosity), want) << "verbosity " << verbosity;
}

TEST(LogStream, KeepsTheErrorOfTheFirstLineThatCouldNotBeWritten)
{
    // Opening /dev/full succeeds; it is the writing that fails, with ENOSPC.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    log_stream log = {full, 0};
    const log_sink sink = log_stream_sink(&log);
    // A value that the failing write would not set itself, so that a lost errno shows below.
    errno = EINTR;
    log_sink_printf(&sink, LOG_NOTE, "lost\n");
    // Checked before fclose: the short line must already have been pushed out of the stdio buffer,
    // or no error would be known yet.
    EXPECT_EQ(log.write_errno, ENOSPC);
    EXPECT_EQ(errno, EINTR); // the caller's errno is left alone
    fclose(full);
}

TEST(LogReport, NamesTheProgramAndTheSystemsText)
{
    struct Case {
        const char *origin;
        int error_number;
        const char *want;
    };
    // Taken from strerror when the test runs, because the wording depends on the system and its
    // locale.
    const std::string enoent = strerror(ENOENT);
    const Case cases[] = {
        {"qvunloader", 0, "qvunloader: cannot open x.csv\n"},
        {"qvunloader", ENOENT, "qvunloader: cannot open x.csv: "},
        {nullptr, 0, "cannot open x.csv\n"},
        {nullptr, ENOENT, "cannot open x.csv: "},
    };
    for (const Case &c : cases) {
        std::string text;
        const log_sink sink = log_text_sink(&text);
        // A second sink gets the same report, to show that it arrives as a single line at the
        // error level.
        Lines levels;
        const log_sink counted = levels.sink();
        log_report(&sink, c.origin, c.error_number, "cannot open %s", "x.csv");
        log_report(&counted, c.origin, c.error_number, "cannot open %s", "x.csv");
        // With an error number the table holds only the part up to the colon, and the system's
        // text and the newline are added here. With 0 the line ends after the message.
        const std::string want = c.error_number ? c.want + enoent + "\n" : c.want;
        EXPECT_EQ(text, want) << (c.origin ? c.origin : "(none)") << " " << c.error_number;
        EXPECT_EQ(levels.levels, std::vector<int>{LOG_ERROR});
    }
}

TEST(LogAssertionDeathTest, TellsStandardErrorWhateverTheThreadsSink)
{
    // The statement runs in a child process, which has to die, and the pattern is matched against
    // its standard error. The thread's sink is a string there, so a line sent to that sink would
    // be lost and the match would fail.
    EXPECT_DEATH(
        {
            std::string text;
            log_sink_scope scope(log_text_sink(&text));
            log_assertion_failed("write.cpp", 12, "char_width > 0");
        },
        "write\\.cpp:12: Assertion `char_width > 0' failed\\.");
}

} // namespace
