// Character-set conversion streams over small files: decoding, byte-order
// marks, undecodable bytes and their offsets, block boundaries, direct
// reads within a byte limit, counting, seeking and the recording.
#include "libs/ie/iecharsetconv.h"

#include "ie_test_util.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ietest::take_messages;

// A file holding the given bytes, removed at the end of the test.
using ietest::TmpFile;

// Holds everything one test needs. Members are initialised in declaration order, so the handle and
// the file exist before the constructor body opens the stream. s is null when the open fails,
// which tests check before reading from it.
struct Open {
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    TmpFile file;
    iecharsetconv_stream *s;
    Open(const std::string &bytes, const char *charset) : file(bytes)
    {
        s = iecharsetconv_open(h, file.path(), nullptr, charset);
    }
    // The stream goes before the handle it was opened with. The file member is destroyed only
    // after this body, so the stream has been freed by the time the file is removed.
    ~Open()
    {
        iecharsetconv_free(s);
        ietest::close_handle(h);
    }
};

// Reads to the end of the stream. The result stays in 64 bits until it has been compared with -1,
// because a marker such as 0xFF0000FF uses all 32 bits and would be taken for a negative number in
// a narrower signed type.
std::vector<uint32_t> all_chars(iecharsetconv_stream *s)
{
    std::vector<uint32_t> out;
    for (int64_t c; (c = iecharsetconv_getc(s, nullptr)) != -1;)
        out.push_back(static_cast<uint32_t>(c));
    return out;
}

TEST(CharsetStream, Decodes)
{
    struct Case {
        const char *what;
        const char *charset;
        std::string bytes;
        std::vector<uint32_t> chars;
    };
    // Literals are split after a hex escape where the next letter could be read as another hex
    // digit, as in "\xBF" "a". The UTF-16 text needs its explicit length of 10 because it contains
    // zero bytes; its units 0xD83D 0xDE00, written "=\xD8\0\xDE", form U+1F600.
    const Case cases[] = {
        {"UTF-8, its byte-order mark dropped", "UTF-8", "\xEF\xBB\xBF" "a\xC3\xA9", {'a', 0xE9}},
        {"a later U+FEFF is a character", "UTF-8", "a\xEF\xBB\xBF", {'a', 0xFEFF}},
        {"UTF-16LE with its mark", "UTF-16LE", std::string("\xFF\xFE" "a\0\xE9\0=\xD8\0\xDE", 10),
         {'a', 0xE9, 0x1F600}},
        {"Latin-1", "ISO-8859-1", "\xE9\xFF" "A", {0xE9, 0xFF, 'A'}},
        {"a stray byte is its marker", "UTF-8", "a\xFF" "b", {'a', 0xFF0000FF, 'b'}},
        {"a character cut by the end of the file", "UTF-8", "a\xE2\x82", {'a', 0xFF0000E2, 0xFF000082}},
    };
    for (const Case &c : cases) {
        Open o(c.bytes, c.charset);
        ASSERT_NE(o.s, nullptr) << c.what;
        EXPECT_EQ(all_chars(o.s), c.chars) << c.what;
        // The end is reported once getc has returned -1, even when the last bytes were a cut
        // character.
        EXPECT_EQ(iecharsetconv_eof(o.s), 1) << c.what;
    }
}

// glibc's iconv as the stream uses it: a byte it refuses, or a character
// cut by the end of the input, becomes that byte's marker.
std::vector<uint32_t> iconv_reference(const std::string &bytes)
{
    // iconv_open takes the target set first. Naming the byte order keeps iconv from putting a
    // byte-order mark in front of the output, which would show up as an extra character.
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    std::vector<uint32_t> out;
    char *in = const_cast<char *>(bytes.data());
    size_t in_left = bytes.size();
    while (in_left > 0) {
        // Room for 64 characters at a time; longer input goes round the loop again after E2BIG.
        uint32_t chunk[64];
        char *o = reinterpret_cast<char *>(chunk);
        size_t o_left = sizeof chunk;
        const size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        // Saved at once, since the insert below may allocate and change errno.
        const int e = errno;
        out.insert(out.end(), chunk, reinterpret_cast<uint32_t *>(o));
        // A full chunk is no fault: in and in_left already stand at the first unconverted byte, so
        // the loop just carries on from there.
        if (r != static_cast<size_t>(-1) || e == E2BIG)
            continue;
        // What is left is a refused or cut sequence, with in at its first byte. Only that byte
        // becomes a marker and the rest is tried again, so E2 82 'A' gives 0xFF0000E2, 0xFF000082
        // and 'A'.
        out.push_back(IECONV_INVALID | static_cast<uint8_t>(*in));
        ++in;
        --in_left;
        // Puts the converter back in its initial state, so that the next byte is decoded afresh.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

// UTF-8 must decode to what iconv makes of it, refused and cut bytes
// included, wherever the stream's blocks end.
TEST(CharsetStream, Utf8DecodesAsIconvDoes)
{
    const char *samples[] = {
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEE\x80\x80", // valid, up to U+10FFFF
        "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", // overlong
        "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\x9F\xBF",                                          // surrogates
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80", // past U+10FFFF
        "\xFE", "\xFF", "\x80", "\xBF\x80",                                                      // never a lead
        "\xE2\x82" "A", "\xE2" "A", "\xF0\x9F\x98" "x", "\xC3\xC3\xA9", "\xE2\x82\xE2\x82\xAC",   // cut short
        "\xEF\xBB\xBF",
    };
    // The 'a' in front of each sample keeps neighbours from joining into one sequence. It also
    // keeps the last sample, a byte-order mark, away from the start of the file, where the stream
    // would drop it and iconv would not.
    std::string text;
    for (const char *sample : samples)
        text += std::string("a") + sample;
    const std::string cut_at_end = "\xF0\x9F\x98";
    // With and without a character cut by the end of the file.
    for (size_t before = 8192 - 8; before <= 8192; ++before) {
        for (const std::string &tail : {std::string(), cut_at_end}) {
            // The 8192 filler bytes push the second copy of the samples into a later block, so
            // they are also decoded after the buffer has been refilled.
            const std::string bytes = std::string(before, 'x') + text + std::string(8192, 'y') + text + tail;
            Open o(bytes, "UTF-8");
            ASSERT_NE(o.s, nullptr);
            EXPECT_EQ(all_chars(o.s), iconv_reference(bytes)) << before << " bytes before, tail " << tail.size();
        }
    }
    // The first 8192-byte block ending at each byte of the samples.
    for (size_t at = 0; at < text.size(); ++at) {
        const std::string bytes = std::string(8192 - at, 'x') + text;
        Open o(bytes, "UTF-8");
        EXPECT_EQ(all_chars(o.s), iconv_reference(bytes)) << "block ends " << at << " bytes into the samples";
    }
}

TEST(CharsetStream, StrayByteReportsItsOffsetAndReadingGoesOn)
{
    // Offsets count bytes from 0: a, b and the newline are 0 to 2, é is 3 and 4, and the stray FF
    // is 5, although it is also the fifth character read.
    Open o("ab\n\xC3\xA9\xFFz", "UTF-8");
    uint32_t status = 0;
    std::vector<uint32_t> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(static_cast<uint32_t>(iecharsetconv_getc(o.s, &status)));
    EXPECT_EQ(got, (std::vector<uint32_t>{'a', 'b', '\n', 0xE9, 0xFF0000FF}));
    EXPECT_EQ(status, IECONV_INVALID);
    // A stray byte is an error but not the end: 'z' is still to come.
    EXPECT_EQ(iecharsetconv_eof(o.s), 0);
    uint32_t err = 0;
    int64_t offset = 0;
    uint8_t byte = 0;
    // Hands back the kind of error, the byte offset in the file and the byte itself, without
    // taking anything from the input.
    iecharsetconv_error(o.s, &err, &offset, &byte);
    EXPECT_EQ(err, IECONV_INVALID);
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(iecharsetconv_getc(o.s, nullptr), 'z');
}

TEST(CharsetStream, MultibyteCharacterAcrossBlocks)
{
    // é's two bytes straddle the first 8192-byte block.
    const std::string bytes = std::string(8191, 'a') + "\xC3\xA9" + "b";
    Open o(bytes, "UTF-8");
    std::vector<uint32_t> chars = all_chars(o.s);
    // 8191 letters, one é and the final b; a split é decoded byte by byte would give 8194.
    ASSERT_EQ(chars.size(), 8193u);
    EXPECT_EQ(chars[8191], 0xE9u);
    EXPECT_EQ(chars[8192], 'b');
    // A character cut by the end of a block is not an error as long as the next block completes
    // it.
    EXPECT_EQ(o.s->err_status, 0u);
}

TEST(CharsetStream, InputOffsetCountsTheBytesBehindTheCharacters)
{
    // Ten characters, the third undecodable, of eleven bytes.
    Open o("a\xC3\xA9\xFF" "defghij" "k", "UTF-8");
    for (int i = 0; i < 10; ++i)
        iecharsetconv_getc(o.s, nullptr);
    // One byte for a, two for é, one for the stray byte and seven for d to j make 11.
    EXPECT_EQ(iecharsetconv_input_offset(o.s), 11);
    EXPECT_EQ(iecharsetconv_getc(o.s, nullptr), 'k');
    EXPECT_EQ(iecharsetconv_input_offset(o.s), 12);
    // The offset is worked out without disturbing what comes next.
    Open p("x\xC3\xA9y", "UTF-8");
    iecharsetconv_getc(p.s, nullptr);
    iecharsetconv_getc(p.s, nullptr);
    EXPECT_EQ(iecharsetconv_input_offset(p.s), 3);
    EXPECT_EQ(iecharsetconv_getc(p.s, nullptr), 'y');
}

TEST(CharsetStream, InputOffsetFollowsTheCharactersAcrossBlocks)
{
    // Asked after every character or after runs of them, over several
    // blocks, the offset is where the next character's bytes start: counted
    // from the characters for UTF-8, converted again for the other sets.
    struct Case {
        // The set's name goes both to iconv, which builds the file, and to the stream, which reads
        // it. The cycle mixes byte lengths, so a count of characters can't pass for an offset: in
        // UTF-8 the five take 1, 2, 3, 4 and 1 bytes.
        const char *charset;
        std::vector<uint32_t> cycle;
    };
    const Case cases[] = {
        {"UTF-8", {'a', 0xE9, 0x20AC, 0x1F600, '\n'}},
        {"ISO-8859-1", {'a', 0xE9, '\n'}},
        {"UTF-16LE", {'a', 0xE9, 0x20AC, 0x1F600, '\n'}},
        {"SHIFT_JIS", {'a', 0x3042, '\n'}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset);
        iconv_t cd = iconv_open(c.charset, "UTF-32LE");
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        std::string bytes;
        std::vector<int64_t> after; // offset after each character
        // 12000 characters fill more than one 8192-byte block even at one byte each in ISO-8859-1;
        // in UTF-8 they come to 26400 bytes.
        for (int i = 0; i < 12000; ++i) {
            uint32_t ch = c.cycle[static_cast<size_t>(i) % c.cycle.size()];
            // Spelled out low byte first to match UTF-32LE, whatever the byte order of the
            // machine.
            char in[4] = {static_cast<char>(ch), static_cast<char>(ch >> 8), static_cast<char>(ch >> 16),
                          static_cast<char>(ch >> 24)};
            char out[16];
            char *ip = in, *op = out;
            size_t il = 4, ol = sizeof out;
            // Converting one character at a time gives the exact byte length of each, which a
            // single call for the whole text would not.
            ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
            bytes.append(out, static_cast<size_t>(op - out));
            after.push_back(static_cast<int64_t>(bytes.size()));
        }
        iconv_close(cd);
        Open o(bytes, c.charset);
        // With characters converted in advance, the offset must follow those handed out, not how
        // far the file has been converted.
        iecharsetconv_set_convert_ahead(o.s, true);
        size_t read = 0;
        // The runs go 1, 2 and so on to 13 and then start again at 1, so the question falls at
        // changing places in the cycle and in the block.
        for (size_t step = 1; read < after.size(); step = step % 13 + 1) {
            for (size_t k = 0; k < step && read < after.size(); ++k, ++read)
                ASSERT_NE(iecharsetconv_getc(o.s, nullptr), -1);
            // read has already moved past the last character, so its end offset is at read - 1.
            ASSERT_EQ(iecharsetconv_input_offset(o.s), after[read - 1]) << read;
        }
    }
}

TEST(CharsetStream, DirectReadWithinAByteLimit)
{
    Open o("abcd\xC3\xA9xyz\xFFq", "UTF-8");
    // Turned off because a read with a byte limit is only possible without it, as the last check
    // of this test shows.
    iecharsetconv_set_convert_ahead(o.s, false);
    uint32_t out[8] = {};
    int32_t used = 0;
    uint32_t status = 0;
    // The limit cuts é: its first byte is used up and dropped.
    EXPECT_EQ(iecharsetconv_read(o.s, out, 8, 5, &used, &status), 4);
    EXPECT_EQ(used, 5);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{'a', 'b', 'c', 'd'}));
    // The dropped first byte of é still counts, so the offset is the limit itself and not the 4
    // bytes behind the characters returned.
    EXPECT_EQ(iecharsetconv_input_offset(o.s), 5);
    // The next read starts at the limit: the rest of é is a stray byte.
    EXPECT_EQ(iecharsetconv_read(o.s, out, 2, -1, &used, &status), 2);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 2), (std::vector<uint32_t>{'?', 'x'}));
    EXPECT_EQ(used, 2);
    // Cleared so that the error checked below can only come from the next read, not from the rest
    // of é.
    status = 0;
    EXPECT_EQ(iecharsetconv_getbyte(o.s), 'y');
    // An undecodable byte reads as "?" with its place reported.
    EXPECT_EQ(iecharsetconv_read(o.s, out, 8, -1, &used, &status), 3);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 3), (std::vector<uint32_t>{'z', '?', 'q'}));
    EXPECT_EQ(status, IECONV_INVALID);
    // The bytes are a to d at 0 to 3, é at 4 and 5, x, y and z at 6 to 8, and FF at 9.
    EXPECT_EQ(o.s->err_offset, 9);
    EXPECT_EQ(iecharsetconv_eof(o.s), 1);
    // Convert-ahead reads refuse a byte limit.
    Open p("abc", "UTF-8");
    EXPECT_EQ(iecharsetconv_read(p.s, out, 2, 1, &used, &status), -1);
}

TEST(CharsetStream, CountsLines)
{
    struct Case {
        std::string text;
        // An empty line is a newline with no character before it on its line. begun also counts a
        // last line without a newline, so "ab\ncd" has one newline but two lines, while a newline
        // at the very end starts no further line.
        int64_t newlines, empty, begun, chars;
    };
    const Case cases[] = {
        {"\n", 1, 1, 1, 1},
        {"\n\nab\n", 3, 2, 3, 5},
        {"ab\ncd", 1, 0, 2, 5},
        {"ab\n\n\ncd\n", 4, 2, 4, 8},
    };
    for (const Case &c : cases) {
        Open o(c.text, "UTF-8");
        all_chars(o.s);
        EXPECT_EQ(o.s->newlines, c.newlines) << c.text;
        EXPECT_EQ(iecharsetconv_empty_lines(o.s), c.empty) << c.text;
        EXPECT_EQ(iecharsetconv_line_number(o.s), c.begun) << c.text;
        EXPECT_EQ(iecharsetconv_chars_read(o.s), c.chars) << c.text;
    }
}

TEST(CharsetStream, ReadUntilStopsAndGrows)
{
    Open o("ab'cd\"ef,gh", "UTF-8");
    // Allocated with malloc because the call takes the buffer's address and may replace it when it
    // grows. Two places are just enough for "ab", so the second call has to grow it.
    uint32_t *buffer = static_cast<uint32_t *>(malloc(2 * sizeof(uint32_t)));
    int32_t used = 0, capacity = 2, status = 0;
    bool grow = true;
    int64_t taken = 0;
    // The stopping character is returned but neither stored nor counted: "ab" is taken and the
    // quote ends the run.
    EXPECT_EQ(iecharsetconv_read_until(o.s, &buffer, &used, &capacity, &grow, &status, true, false, ',', -1, &taken),
              '\'');
    EXPECT_EQ(taken, 2);
    // Here the double quote is ordinary text and only the comma stops. The new characters go
    // behind those already in the buffer, so taken is 5 while used reaches 7.
    EXPECT_EQ(iecharsetconv_read_until(o.s, &buffer, &used, &capacity, &grow, &status, false, false, ',', -1, &taken),
              ',');
    EXPECT_EQ(taken, 5);
    EXPECT_EQ(std::u32string(reinterpret_cast<char32_t *>(buffer), static_cast<size_t>(used)), U"abcd\"ef");
    EXPECT_GE(capacity, 7);
    // Without growth the characters are consumed but dropped.
    grow = false;
    // Leaves one free place for the remaining "gh": g fills it and h is read but dropped, so taken
    // is 2 and used stops at capacity.
    used = capacity - 1;
    EXPECT_EQ(iecharsetconv_read_until(o.s, &buffer, &used, &capacity, &grow, &status, false, false, ',', -1, &taken),
              -1);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(used, capacity);
    EXPECT_EQ(status, 0);
    free(buffer);
}

TEST(CharsetStream, SeekAndRewind)
{
    Open o("\xEF\xBB\xBF" "ab\ncd\nef", "UTF-8");
    all_chars(o.s);
    // The offset counts bytes from the start of the file, its mark included: three for the mark
    // and three for "ab\n" put 'c' at 6.
    ASSERT_EQ(iecharsetconv_seek(o.s, 6), 0);
    EXPECT_EQ(iecharsetconv_getc(o.s, nullptr), 'c');
    EXPECT_EQ(iecharsetconv_input_offset(o.s), 7);
    // Rewinding also resets the counts, and the mark is dropped again on the second reading.
    ASSERT_EQ(iecharsetconv_rewind(o.s), 0);
    EXPECT_EQ(iecharsetconv_chars_read(o.s), 0);
    EXPECT_EQ(o.s->newlines, 0);
    EXPECT_EQ(all_chars(o.s), (std::vector<uint32_t>{'a', 'b', '\n', 'c', 'd', '\n', 'e', 'f'}));
}

TEST(CharsetStream, RecordWriteUsesTheInputsOwnSet)
{
    struct Case {
        const char *charset;
        std::string bytes;
        std::vector<uint32_t> extra; // characters put into the recording after reading
        std::string written;
    };
    // Characters the set lacks are written as "?", while a marker goes back to the byte it came
    // from. That makes the UTF-8 recording three characters but four bytes.
    const Case cases[] = {
        {"ISO-8859-1", "ab\xE9", {0x20AC}, "ab\xE9?"},
        {"UTF-8", "a\xFF\xC3\xA9", {}, "a\xFF\xC3\xA9"},                       // the stray byte as it was
        {"UTF-16LE", std::string("a\0\xE9\0", 4), {}, std::string("a\0\xE9\0", 4)},
    };
    for (const Case &c : cases) {
        Open o(c.bytes, c.charset);
        iecharsetconv_record_start(o.s);
        std::vector<uint32_t> chars = all_chars(o.s);
        iecharsetconv_record_stop(o.s);
        // Put straight into the recording, since a Latin-1 file can't contain a euro sign to be
        // read.
        for (uint32_t x : c.extra)
            o.s->rec_chars[o.s->rec_chars_len++] = x;
        FILE *out = tmpfile();
        EXPECT_EQ(iecharsetconv_record_write(o.s, out), static_cast<int64_t>(chars.size() + c.extra.size()));
        EXPECT_EQ(iecharsetconv_record_bytes(o.s), static_cast<int64_t>(c.written.size())) << c.charset;
        rewind(out);
        // Read by length and cut to what arrived, so the zero bytes of UTF-16 survive the
        // comparison.
        std::string got(64, '\0');
        got.resize(fread(got.data(), 1, got.size(), out));
        fclose(out);
        EXPECT_EQ(got, c.written) << c.charset;
    }
}

TEST(CharsetStream, OpenFailures)
{
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    TmpFile f("x");
    EXPECT_EQ(iecharsetconv_open(h, f.path(), nullptr, "NO-SUCH-SET"), nullptr);
    EXPECT_EQ(iecharsetconv_open(h, "/nonexistent/dir/file.csv", nullptr, "UTF-8"), nullptr);
    EXPECT_EQ(iecharsetconv_open(h, nullptr, nullptr, "UTF-8"), nullptr);
    // The first two failures leave a message each, in order and ending with the system's error
    // text; the open without path or file leaves none.
    EXPECT_EQ(take_messages(h),
              (std::vector<ietest::Msg>{
                  {225, 4, "Couldn't set up character set conversion: NO-SUCH-SET: Invalid argument"},
                  {242, 4, "Data file /nonexistent/dir/file.csv could not be opened for reading: No such file or "
                           "directory"}}));
    ietest::close_handle(h);
}

TEST(CharsetStream, BorrowedFileStaysOpen)
{
    TmpFile f("hi");
    FILE *file = fopen(f.path(), "rb");
    // Given an open file in place of a path, and no handle.
    iecharsetconv_stream *s = iecharsetconv_open(nullptr, nullptr, file, "UTF-8");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(all_chars(s), (std::vector<uint32_t>{'h', 'i'}));
    // Frees the stream but not the file, which remains the caller's to close.
    iecharsetconv_free(s);
    EXPECT_EQ(fseek(file, 0, SEEK_SET), 0); // still ours
    fclose(file);
}

} // namespace
