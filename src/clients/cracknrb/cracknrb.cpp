// qvcracknrb's check of one NRB dump file: its version, create text and
// column layout, then every block or record, optionally with checksums and
// the records inside blocks.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "clients/cracknrb/cracknrb.h"
#include "clients/cracknrb/nrbcolspec.h"
#include "libs/clientutil/compat.h"
#include "libs/lulcommon/nrb_reader.h"

namespace {

// Checks one dump file and writes its layout, totals or the reason for failure to the given
// stream. check_file opens the reader and takes the first eight bytes, whose second word is the
// version. Versions 1 and 2 go to walk_v12, which reads a header and then records through the
// checksumming reader; versions 3 and 5 go to walk_blocks, which reads a block head and then skips
// the block or hands it to header_block or record_block. A Walk carries the counters and the
// current block's bytes between these steps. Most failures are stored in the reader and travel up
// as -1, and check_file prints them.
struct Options {
    int validateChecksums = 0;
    int checkRecords = 0;
};

// Header blocks and record blocks longer than this are taken as damage.
constexpr int32_t MAX_SANE_BLOCK_LENGTH = 0xA00000;

// Shared by successive files, so walk_v12 resets it before parsing. Two walks of version 1 or 2
// files must not run at the same time.
nrbspec_layout g_layout;


// Rounds up to a multiple of four: 5 gives 8 and 8 stays 8. Working in 64 bits keeps a 32-bit
// length near its maximum from overflowing.
int64_t round4(int64_t n)
{
    return (n + 3) & ~int64_t(3);
}

// Reads exactly n bytes of version 1/2 data; false with the reader's error
// (or its end flag) set otherwise.
bool read_units(nrb_reader *r, void *buffer, size_t n)
{
    int64_t got = nrb_reader_read_checksummed(r, buffer, n);
    if (got == int64_t(n))
        return true;
    // A short read without an error means that the file ended inside an item. Marking the end
    // gives the caller's -1 a cause to report.
    if (got >= 0 && !r->error_text && !r->error_number)
        r->at_end = 1;
    return false;
}

// Reads a header of a length the file itself claims, growing the buffer as
// the bytes arrive so that a damaged length costs no more than the file has.
bool read_units_growing(nrb_reader *r, std::vector<char> &buffer, int64_t n)
{
    buffer.clear();
    // Pieces are 1 MiB, so a header of 2.5 MiB arrives as 1, 1 and 0.5 MiB, and a false length
    // fails at the first piece the file cannot fill.
    const int64_t piece = 1 << 20;
    int64_t have = 0;
    while (have < n) {
        int64_t want = std::min(piece, n - have);
        buffer.resize(size_t(have + want) + 1);
        if (!read_units(r, buffer.data() + have, size_t(want)))
            return false;
        have += want;
    }
    // The extra byte holds the terminating NUL. With a length of 0 the loop is passed over and the
    // buffer is just that NUL.
    buffer.resize(size_t(n) + 1);
    buffer[size_t(n)] = '\0';
    return true;
}

// Answers 0 for a good file, -1 when the cause is in the reader, and -2 when the message has
// already been written to out, so that check_file does not print a reader error for it.
int walk_v12(nrb_reader *r, const char *name, int version, uint32_t first_word, uint32_t version_word,
             const Options &opt, FILE *out)
{
    // check_file has already consumed the first two words. They are handed to the reader before
    // the first checksummed read, because they belong to the first unit.
    nrb_reader_continue_first_unit(r, first_word, version_word);
    r->verify = opt.validateChecksums;
    unsigned char word[4];
    if (!read_units(r, word, 4))
        return -1;
    int32_t header_length = int32_t(nrb_get_word(word));
    // A negative length has to be refused before it is rounded and turned into a size. Zero is let
    // through to the parser.
    if (header_length < 0) {
        nrb_reader_set_error(r, "%s: NRB header length %d is negative", name, header_length);
        return -1;
    }
    std::vector<char> header;
    if (!read_units_growing(r, header, round4(header_length)))
        return -1;
    nrbspec_reset(&g_layout);
    // The parser gets the length without the padding that round4 added to the read.
    if (nrbspec_parse(&g_layout, version, header.data(), header_length, out) != 0) {
        compat_fprintf(out, "Improperly formed NRB file\n");
        return -2;
    }
    compat_fprintf(out, "%s: NRB version %d\n", name, version);
    nrbspec_print(&g_layout, out);

    // One buffer serves for the records in turn, as their contents are not looked at; reading them
    // moves the reader on to the next length word.
    std::vector<unsigned char> record(NRB_MAX_RECORD_LENGTH);
    int64_t records = 0;
    for (;;) {
        // The reader is called directly here: no bytes at a record boundary are the normal end of
        // the file, whereas read_units would report them as a failure.
        int64_t got = nrb_reader_read_checksummed(r, word, 4);
        if (got < 0)
            return -1;
        if (got == 0 && r->at_end && !r->error_text && !r->error_number)
            break;
        // One to three bytes mean that the file stops inside a length word, which is damage and
        // not a normal end.
        if (got < 4) {
            if (!r->error_text && !r->error_number)
                r->at_end = 1;
            return -1;
        }
        int32_t length = int32_t(nrb_get_word(word));
        // The test also catches negative lengths, and it must come before the length is used as a
        // read size.
        if (length < 5 || length > NRB_MAX_RECORD_LENGTH) {
            nrb_reader_set_error(r, "invalid reclen of %d encountered for record %lld in block %lld\n", length,
                                 (long long)(records + 1), (long long)r->unit_number);
            return -1;
        }
        // Records are padded to four bytes in the file: a length of 13 takes 16 bytes, and reading
        // fewer would put the next length word out of step.
        if (!read_units(r, record.data(), size_t(round4(length))))
            return -1;
        ++records;
    }
    if (opt.validateChecksums)
        compat_fprintf(out, "Checksums OK on all %lld blocks of %s\n", (long long)r->unit_number, name);
    compat_fprintf(out, "Found %lld record%s (%lld bytes) in %s\n", (long long)records, records == 1 ? "" : "s",
                   (long long)r->offset, name);
    return 0;
}

// Reads n bytes raw; false (with the reader's flags set) on a short read.
bool read_raw(nrb_reader *r, void *buffer, size_t n)
{
    return nrb_reader_read(r, buffer, n) == n;
}

// Walks the column spec field twice, first to count the entries and then to print them with the
// position each column has in a record. An entry is a length word followed by that many bytes,
// padded to a word. Entries that are too short or run out of the field are only noted in the
// output; *failed is set for a missing field, a field outside the block or an impossible column
// size.
void print_column_specs(nrb_reader *r, const char *name, const unsigned char *data, int64_t data_length,
                        bool *failed, FILE *out)
{
    uint32_t spec_length = 0;
    const unsigned char *specs = nrb_find_field(data, size_t(data_length), NRB_FIELD_COLUMN_SPECS, &spec_length);
    if (!specs) {
        nrb_reader_set_error(r, "%s: header contains no column spec.", name);
        *failed = true;
        return;
    }
    // The field's own length comes from the file, so its end is compared with the block's data
    // before any entry is read.
    if (int64_t(specs - data) + int64_t(spec_length) > data_length) {
        nrb_reader_set_error(r, "%s: column spec field extends outside the header block.", name);
        *failed = true;
        return;
    }
    compat_fprintf(out, "%3s %5s %5s %5s %5s %5s %5s  %s\n", "Col", "Type", "Prec", "Scale", "CSet", "Pos", "Size",
                   "Description");
    int64_t words = spec_length / 4;
    // Entries are counted first: the null bitmap in front of the slots
    // depends on their number.
    int64_t count = 0;
    for (int64_t i = 0; i < words;) {
        int32_t len = int32_t(nrb_get_word(specs + 4 * i));
        ++count;
        // A negative length would move the index backwards, so the count stops there. The printing
        // pass stops at the same entry.
        if (len < 0)
            break;
        // One word for the length plus the entry's bytes rounded up to words: a length of 18 moves
        // on by 5 + 1 = 6. Even a length of 0 moves on by one, so the loop ends.
        i += (int64_t(len) + 3) / 4 + 1;
    }
    // The bitmap takes one word for each 32 columns begun: 32 columns give a first position of 8,
    // and 33 columns give 4 + 8 = 12.
    int64_t position = 4 + (count + 31) / 32 * 4;
    int column = 0;
    for (int64_t i = 0; i < words;) {
        int32_t len = int32_t(nrb_get_word(specs + 4 * i));
        ++column;
        // The four values printed below need 16 bytes. A shorter entry is reported and stepped
        // over, and it adds nothing to the position.
        if (len < 16) {
            compat_fprintf(out, "colspec field %d too short (%d bytes)\n", column, len);
            if (len < 0)
                break;
        } else if (i + 5 > words) {
            compat_fprintf(out, "colspec field %d extends outside the column spec (%d bytes)\n", column, len);
            break;
        } else {
            // The values are at words i + 1 to i + 4, behind the length word; the test of i + 5
            // against words has made sure that they lie inside the field.
            int type = int(nrb_get_word(specs + 4 * (i + 1)));
            int precision = int(nrb_get_word(specs + 4 * (i + 2)));
            int scale = int(nrb_get_word(specs + 4 * (i + 3)));
            int charset = int(nrb_get_word(specs + 4 * (i + 4)));
            char description[51];
            int64_t size = 0;
            int alignment = 1;
            nrb_type_description(type, precision, scale, charset, description, sizeof description, &size, &alignment);
            // The size comes from the file: one that no record can hold is
            // damage, and adding it up would only print nonsense positions.
            if (size < 0 || size > NRB_MAX_RECORD_LENGTH) {
                nrb_reader_set_error(r, "%s: column %d (%.50s) takes %lld bytes, which no record can hold.", name,
                                     column, description, (long long)size);
                *failed = true;
                return;
            }
            // Rounds the position up to the column's alignment, so 10 with an alignment of 4
            // becomes 12.
            if (alignment > 1)
                position = (position + alignment - 1) / alignment * alignment;
            compat_fprintf(out, "%3d %5d %5d %5d %5d %5lld %5lld  %.50s\n", column, type, precision, scale, charset,
                           (long long)position, (long long)size, description);
            position += size;
        }
        // The same step as in the counting pass, so both passes see the same entries.
        i += (int64_t(len) + 3) / 4 + 1;
    }
}

// Compares the checksum from the block head with one computed over the data without its padding.
// On a mismatch the reader's error begins with what, so the caller words it to identify the block.
bool verify_block(nrb_reader *r, const unsigned char *data, int32_t data_length, uint32_t given, const char *what)
{
    uint32_t calculated = nrb_checksum(data, size_t(data_length));
    if (calculated == given)
        return true;
    nrb_reader_set_error(r, "%s has checksum 0x%08x, but calculated as 0x%08x", what, given, calculated);
    return false;
}

// A walk through the blocks of one file, and what it has counted so far.
struct Walk {
    nrb_reader *r;
    const char *name;
    // Held by reference, so the caller's options must outlive the walk.
    const Options &opt;
    FILE *out;
    // Counts from 0 and is the current block's number during the walk. After a complete walk it
    // equals the number of blocks, which is how print_totals uses it.
    int64_t block_number = 0;
    // Records of the blocks before the current one; the count of a block is added when the block
    // is done.
    int64_t records = 0;
    int ignored = 0;
    // Summed only by check_sub_blocks, so both stay 0 unless records are checked.
    int64_t compressed = 0, uncompressed = 0;
    // Holds the current block's data after its 12-byte head. The next block that is read
    // overwrites it, so pointers into it do not last.
    std::vector<unsigned char> data{};
};

// The head of the block being looked at.
struct BlockHead {
    // File offset of the block's type word, taken before the head is read.
    int64_t offset;
    uint32_t type;
    // As written in the file, this counts the checksum word and the data but not the padding.
    int32_t length;
    uint32_t given; // checksum
    int32_t data_length;
    // The data length rounded up to four: what the data really occupies in the file.
    size_t padded;
    bool is_records;
};

// 1 with the next block's head read, 0 at the end of the file, -1 when the
// head is damaged.
int read_block_head(Walk &w, BlockHead &b)
{
    nrb_reader *r = w.r;
    b.offset = r->offset;
    unsigned char head[12];
    // The type word is read on its own, because no bytes at this point are the regular end of the
    // file. A stop anywhere later in the head is damage.
    size_t got = nrb_reader_read(r, head, 4);
    if (got == 0 && r->at_end && !r->error_text)
        return 0;
    if (got < 4 || !read_raw(r, head + 4, 4))
        return -1;
    b.type = nrb_get_word(head);
    b.length = int32_t(nrb_get_word(head + 4));
    // The first block is checked before its length is judged, so a file that starts with the wrong
    // block gets the message about the type.
    if (w.block_number == 0 && b.type != NRB_HEADER_BLOCK) {
        nrb_reader_set_error(r, "%s: first block is not a header block as it should be, but a%s block (type %d).",
                             w.name, b.type == NRB_RECORD_BLOCK ? " record" : "n unknown", int(b.type));
        return -1;
    }
    // Less than 4 would make data_length negative, as the length includes the checksum word. The
    // upper limit, 10 MiB, bounds what walk_blocks allocates for a block.
    if (b.length < 4 || b.length > MAX_SANE_BLOCK_LENGTH) {
        nrb_reader_set_error(r, "%s: block %lld doesn't have a sane length at offset %lld: %d", w.name,
                             (long long)w.block_number, (long long)(b.offset + 4), b.length);
        return -1;
    }
    if (!read_raw(r, head + 8, 4))
        return -1;
    b.given = nrb_get_word(head + 8);
    // A length of 21 means 17 bytes of data, stored in 20.
    b.data_length = b.length - 4;
    b.padded = size_t(round4(b.data_length));
    b.is_records = b.type == NRB_RECORD_BLOCK || b.type == NRB_COMPRESSED_RECORD_BLOCK;
    return 1;
}

// A block nothing needs to look into: only a record block's count is read.
int skip_block(Walk &w, const BlockHead &b)
{
    nrb_reader *r = w.r;
    int64_t rest = int64_t(b.padded);
    // The count is the first data word of both plain and compressed record blocks. A block too
    // short to hold it adds no records.
    if (b.is_records && b.data_length >= 4) {
        unsigned char count[4];
        if (!read_raw(r, count, 4))
            return -1;
        w.records += int32_t(nrb_get_word(count));
        // The count has been consumed, so only the remainder is left to skip; otherwise the next
        // head would be read four bytes too late.
        rest -= 4;
    }
    if (!b.is_records)
        ++w.ignored;
    // A short skip without an error means the file ended inside the block.
    if (nrb_reader_skip(r, rest) != rest) {
        if (!r->error_text)
            r->at_end = 1;
        return -1;
    }
    return 0;
}

// The header block's create text and column specs; 1 when it is a second
// header block, which ends the walk.
int header_block(Walk &w, const BlockHead &b)
{
    nrb_reader *r = w.r;
    // The error is set here but the answer is 1, not -1: walk_blocks leaves its loop and then
    // fails on the stored error.
    if (w.block_number != 0) {
        nrb_reader_set_error(r, "%s: found a second header block at block %lld (offset %lld)", w.name,
                             (long long)w.block_number, (long long)b.offset);
        return 1;
    }
    char what[200];
    compat_snprintf(what, sizeof what, "%s: block %lld (header block)", w.name, (long long)w.block_number);
    // The file name can be longer than the buffer, so the last byte is set to NUL to close a cut
    // text.
    what[sizeof what - 1] = '\0';
    // The checksum is compared before any field is searched for, so damaged data is reported as
    // such and not as a missing field.
    if (w.opt.validateChecksums && !verify_block(r, w.data.data(), b.data_length, b.given, what))
        return -1;
    uint32_t text_length = 0;
    const unsigned char *text =
        nrb_find_field(w.data.data(), size_t(b.data_length), NRB_FIELD_CREATE_TEXT, &text_length);
    if (text && text_length > 0) {
        // The text's end is checked against the data before it is written out, since its length
        // comes from the file.
        if (int64_t(text - w.data.data()) + int64_t(text_length) > b.data_length) {
            nrb_reader_set_error(r, "%s: create text field extends outside the header block.", w.name);
            return -1;
        }
        fwrite(text, 1, text_length, w.out);
        compat_fprintf(w.out, "\n");
    } else {
        compat_fprintf(w.out, "No create text.\n");
    }
    bool failed = false;
    print_column_specs(r, w.name, w.data.data(), b.data_length, &failed, w.out);
    return failed ? -1 : 0;
}

// Gives word i of the current block's data, counted from the word after the checksum, so word 0 is
// the record count. The index is not checked here; callers keep it below the block's number of
// words.
int32_t block_word(const Walk &w, int64_t i)
{
    return int32_t(nrb_get_word(w.data.data() + 4 * i));
}

// Each record's length in a plain record block, and their number against
// the block's count.
int check_record_lengths(Walk &w, const BlockHead &b, int32_t count)
{
    nrb_reader *r = w.r;
    // Data words including padding, the checksum word taken off: a length of 21 gives 24 / 4 - 1 =
    // 5.
    int64_t words = (int64_t(b.length) + 3) / 4 - 1;
    int32_t found = 0;
    // Starts at 1 because word 0 is the record count.
    for (int64_t i = 1; i < words;) {
        int32_t reclen = block_word(w, i);
        // The number within the whole file, counted from 1, for the messages. It relies on
        // w.records not yet including this block.
        int64_t record_number = w.records + found + 1;
        if (reclen < 5 || reclen > NRB_MAX_RECORD_LENGTH) {
            nrb_reader_set_error(r,
                                 "Invalid record length of %d encountered for record %lld which is in "
                                 "block %lld (offset %lld)",
                                 reclen, (long long)record_number, (long long)w.block_number, (long long)b.offset);
            return -1;
        }
        // The record ends at byte 4 * i + 4 + reclen of the data. With a block length of 24 there
        // are 20 data bytes, so at i = 1 a record of 12 bytes just fits and one of 13 does not.
        if (int64_t(b.length) - 4 < int64_t(reclen) + 4 * i + 4) {
            nrb_reader_set_error(r,
                                 "Record %lld, in block %lld (offset %lld), has length %d which extends "
                                 "past end of block.",
                                 (long long)record_number, (long long)w.block_number, (long long)b.offset, reclen);
            return -1;
        }
        ++found;
        // Steps over the length word and the padded record: 12 bytes move i from 1 to 5.
        i += (int64_t(reclen) + 3) / 4 + 1;
    }
    if (found != count) {
        nrb_reader_set_error(r, "Block %lld (offset %lld) claims to have %d records but actually has %d.\n",
                             (long long)w.block_number, (long long)b.offset, count, found);
        return -1;
    }
    return 0;
}

// Each sub-block's head in a compressed record block, their record counts
// against the block's, and the sizes for the compression figure.
int check_sub_blocks(Walk &w, const BlockHead &b, int32_t count)
{
    nrb_reader *r = w.r;
    int64_t words = (int64_t(b.length) + 3) / 4 - 1;
    // Kept in 64 bits, so that adding many 32-bit counts cannot wrap round to a matching value.
    int64_t sum = 0;
    for (int64_t i = 1; i < words;) {
        // The place in the file for the messages: the block's start, its 12-byte head, then i
        // words of data.
        int64_t sub_offset = b.offset + 12 + 4 * i;
        int32_t sublen = block_word(w, i);
        if (sublen < 0) {
            nrb_reader_set_error(r,
                                 "Block %lld (offset %lld) contains a sub-block at file offset %lld with a "
                                 "length of %d.\n",
                                 (long long)w.block_number, (long long)b.offset, (long long)sub_offset, sublen);
            return -1;
        }
        // The three words of the sub-block's head must be there
        // before its count and size can be looked at.
        if (int64_t(b.length) < 4 * i + int64_t(sublen) || i + 3 > words) {
            nrb_reader_set_error(r,
                                 "Block %lld (offset %lld) contains a sub-block at file offset %lld with a "
                                 "length of %d, which would make it larger than the rest of the block.\n",
                                 (long long)w.block_number, (long long)b.offset, (long long)sub_offset, sublen);
            return -1;
        }
        // The words after the length are the sub-block's record count and its decompressed size.
        // Both are refused when negative, before they enter the sums.
        int32_t subcount = block_word(w, i + 1);
        int32_t size = block_word(w, i + 2);
        if (subcount < 0) {
            nrb_reader_set_error(r,
                                 "Block %lld (offset %lld) contains a sub-block at file offset %lld with a "
                                 "record count of %d.\n",
                                 (long long)w.block_number, (long long)b.offset, (long long)sub_offset, subcount);
            return -1;
        }
        if (size < 0) {
            nrb_reader_set_error(r,
                                 "Block %lld (offset %lld) contains a sub-block at file offset %lld with a "
                                 "decompressed size of %d.\n",
                                 (long long)w.block_number, (long long)b.offset, (long long)sub_offset, size);
            return -1;
        }
        sum += subcount;
        w.uncompressed += size;
        // The sub-block's length also covers its count and size words, which are no compressed
        // data: a length of 108 means 100 compressed bytes.
        w.compressed += int64_t(sublen) - 8;
        i += (int64_t(sublen) + 3) / 4 + 1;
    }
    if (sum != count) {
        nrb_reader_set_error(r,
                             "Block %lld (offset %lld) has a record count of %d but the sum of its "
                             "sub-blocks' record counts is %d.\n",
                             (long long)w.block_number, (long long)b.offset, count, int(sum));
        return -1;
    }
    return 0;
}

// A block of records, read whole: its checksum and, when asked, its records.
int record_block(Walk &w, const BlockHead &b)
{
    char what[200];
    compat_snprintf(what, sizeof what, "%s: block %lld (record block, offset %lld)", w.name,
                    (long long)w.block_number, (long long)b.offset);
    what[sizeof what - 1] = '\0';
    if (w.opt.validateChecksums && !verify_block(w.r, w.data.data(), b.data_length, b.given, what))
        return -1;
    // A block too short for a count word counts as having 0 records, as in skip_block.
    int32_t count = b.data_length >= 4 ? int32_t(nrb_get_word(w.data.data())) : 0;
    if (w.opt.checkRecords) {
        // walk_blocks sends only the two kinds of record block here, so a type other than
        // NRB_RECORD_BLOCK is the compressed one.
        int rc = b.type == NRB_RECORD_BLOCK ? check_record_lengths(w, b, count) : check_sub_blocks(w, b, count);
        if (rc)
            return -1;
    }
    // Added after the checks, because check_record_lengths numbers its records from the total
    // before this block.
    w.records += count;
    return 0;
}

void print_totals(const Walk &w, int version)
{
    FILE *out = w.out;
    if (w.ignored > 0)
        compat_fprintf(out, "Ignored %d block%s of unknown type.\n", w.ignored, w.ignored == 1 ? "" : "s");
    // Reached only when no checksum failed, since a mismatch ends the walk early.
    if (w.opt.validateChecksums)
        compat_fprintf(out, "Checksums OK on all %lld blocks of %s\n", (long long)w.block_number, w.name);
    // The percentage needs the sizes summed by check_sub_blocks, so it is shown only when records
    // were checked. It is the part saved: 250 compressed bytes for 1000 give 75.0. With no
    // decompressed size at all it is 0.0, which avoids a division by zero.
    if (version == 5 && w.opt.checkRecords) {
        double percent =
            w.uncompressed > 0 ? 100.0 - double(w.compressed) * 100.0 / double(w.uncompressed) : 0.0;
        compat_fprintf(out, "Found %lld record%s (%lld bytes, %.1f%% compressed) in %s\n", (long long)w.records,
                       w.records == 1 ? "" : "s", (long long)w.r->offset, percent, w.name);
    } else {
        compat_fprintf(out, "Found %lld record%s (%lld bytes) in %s\n", (long long)w.records,
                       w.records == 1 ? "" : "s", (long long)w.r->offset, w.name);
    }
}

int walk_blocks(nrb_reader *r, const char *name, int version, uint32_t magic, const Options &opt, FILE *out)
{
    // The magic is the file's first word, already read by check_file.
    if (magic != NRB_MAGIC) {
        nrb_reader_set_error(r, "%s: incorrect magic number 0x%08x: should be 0x%08x.\n", name, magic, NRB_MAGIC);
        return -1;
    }
    compat_fprintf(out, "%s: NRB version %d\n", name, version);
    Walk w{r, name, opt, out};
    bool stop = false;
    // The block number goes up in the loop head, so the continue statements below count their
    // block too.
    for (; !stop; ++w.block_number) {
        BlockHead b{};
        int rc = read_block_head(w, b);
        if (rc == 0)
            break;
        if (rc < 0)
            return -1;
        // The header block is always read for its text and column specs. Others are read whole
        // only when a requested check needs their bytes; otherwise skip_block passes over them.
        bool must_read =
            b.type == NRB_HEADER_BLOCK || opt.validateChecksums || (b.is_records && opt.checkRecords);
        if (!must_read) {
            if (skip_block(w, b))
                return -1;
            continue;
        }
        // Four zero bytes follow the data, so that even a block without data has a buffer to point
        // into.
        w.data.assign(b.padded + 4, 0);
        if (!read_raw(r, w.data.data(), b.padded))
            return -1;
        if (b.type == NRB_HEADER_BLOCK) {
            rc = header_block(w, b);
            if (rc < 0)
                return -1;
            // A second header block ends the loop; its error is picked up by the error_text test
            // after it.
            stop = rc > 0;
            continue;
        }
        if (!b.is_records) {
            // A block of unknown type gets here only when checksums are wanted, as it would have
            // been skipped otherwise. It is counted as ignored, but its checksum must still match.
            ++w.ignored;
            char what[200];
            compat_snprintf(what, sizeof what, "%s: block %lld (type %d)", name, (long long)w.block_number,
                            int(b.type));
            what[sizeof what - 1] = '\0';
            if (opt.validateChecksums && !verify_block(r, w.data.data(), b.data_length, b.given, what))
                return -1;
            continue;
        }
        if (record_block(w, b))
            return -1;
    }
    // Catches an error stored without an immediate -1, as header_block does for a second header
    // block.
    if (r->error_text)
        return -1;
    if (w.block_number == 0) {
        // Magic and version alone describe no table at all.
        nrb_reader_set_error(r, "%s: file ends before its header block.", name);
        return -1;
    }
    print_totals(w, version);
    return 0;
}

// Checks one file; 0 when it is a valid NRB file.
int check_file(const char *path, const Options &opt, FILE *out)
{
    // The name used in the messages only; the reader is opened with the path itself.
    const char *name = strcmp(path, "-") == 0 ? "<stdin>" : path;
    nrb_reader reader;
    // A file that cannot be opened gets just the system's reason: the closing line about an
    // invalid file is not printed, and the reader is not closed.
    if (nrb_reader_open(path, &reader) != 0) {
        compat_fprintf(out, "%s: %s\n", name, strerror(errno));
        return -1;
    }
    unsigned char head[8];
    int result = -1;
    if (nrb_reader_read(&reader, head, 8) != 8) {
        nrb_reader_print_error(&reader, name, out);
    } else {
        uint32_t first = nrb_get_word(head);
        uint32_t version_word = nrb_get_word(head + 4);
        // The version decides how the rest is read. Any other number, 4 included, is reported and
        // the file refused.
        if (version_word == 1 || version_word == 2 || version_word == 3 || version_word == 5) {
            try {
                if (version_word <= 2)
                    result = walk_v12(&reader, name, int(version_word), first, version_word, opt, out);
                else
                    result = walk_blocks(&reader, name, int(version_word), first, opt, out);
            } catch (const std::bad_alloc &) {
                // The buffers grow with lengths from the file, so running out of memory is turned
                // into an ordinary failure of this file.
                nrb_reader_set_error(&reader, "Out of memory");
                result = -1;
            }
            // Only -1 has its cause in the reader; for -2 walk_v12 has already written a message.
            if (result == -1)
                nrb_reader_print_error(&reader, name, out);
        } else {
            compat_fprintf(out, "%s: unrecognised version number %d\n", name, int(version_word));
        }
    }
    if (result != 0) {
        compat_fprintf(out, "%s is not a valid NRB file\n", name);
        // Callers get only 0 or -1, so the -2 of walk_v12 is folded into -1 here.
        result = -1;
    }
    nrb_reader_close(&reader);
    return result;
}

} // namespace

// The entry point for callers outside: packs the two switches, where nonzero turns a check on, and
// answers 0 for a valid file or -1. The report and the messages go to out.
int cracknrb_check_file(const char *path, int validate_checksums, int check_records, FILE *out)
{
    Options opt;
    opt.validateChecksums = validate_checksums;
    opt.checkRecords = check_records;
    return check_file(path, opt, out);
}
