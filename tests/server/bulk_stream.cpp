/*
 * Takes the data of an IMPORT statement as a series of chunks, one per execution, cuts it into
 * blocks and records, decodes each record into cells and inserts the rows into the target table
 * through SQLite. execute() recognises the stream's version, picks a reader by mode_, and the
 * readers hand their records to binary_record or text_record, which end in store() or reject().
 * Stream state such as the mode, the header's options, the unfinished bytes in pending_ and the
 * record counts lasts from chunk to chunk until reset_stream(). The header must arrive before
 * data, since it resolves the table and builds format_. Each chunk that is read runs in a
 * savepoint, so a malformed chunk leaves no rows, while a single bad record is merely listed in
 * the reply.
 */
#include "server/bulk_stream.h"

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "server/admin_privileges.h"

namespace qvts {

namespace {

const uint32_t kMagic = 0x20375651; // "QV7 "
const uint32_t kHeaderBlock = 1, kRecordBlock = 2, kDataBlock = 3, kCompressedBlock = 4;

// Puts s in double quotes with a backslash before each quote and backslash, so that a"b becomes
// "a\"b". The commas and line ends of a rejected record then stay inside its quoted field.
std::string quoted(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// Rounds up to the next multiple of 4, the padding of blocks, header fields and sub-blocks: 5
// gives 8, and 8 stays 8.
size_t round4(size_t n)
{
    return (n + 3) & ~size_t(3);
}

std::string hex32(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// The low word comes first: the bytes 01 00 00 00 01 00 00 00 give 0x100000001.
int64_t get_le64(const uint8_t *p)
{
    return static_cast<int64_t>(get_le32(p) | (uint64_t(get_le32(p + 4)) << 32));
}

// Counts the IMPORT executions of the whole process, not of one statement or session, so
// --fail-import names the n-th execution whoever sends it. It is atomic because statements of
// different sessions share it.
std::atomic<int> g_executions{0};

} // namespace

// One line of the reply for a rejected record: six plain fields, then the record's text and the
// message in quotes. Record 3 at offset 40 refused in column 1 begins with IE0111,3,40,1,1,0 and
// goes on with the two quoted strings.
std::string rejected_text(const Rejected &r)
{
    return r.code + "," + std::to_string(r.record) + "," + std::to_string(r.offset) + "," + std::to_string(r.column) +
           "," + std::to_string(r.field) + "," + std::to_string(r.char_offset) + "," + quoted(r.text) + "," +
           quoted(r.message);
}

ImportStatement::ImportStatement(BulkEnv &env, std::string target) : env_(env), target_(std::move(target))
{}

// insert_ may still be null when no row was ever stored; sqlite3_finalize does nothing on a null
// statement.
ImportStatement::~ImportStatement()
{
    sqlite3_finalize(insert_);
}

// Returns to the state before a stream's header. The resolved table, its privileges check, the
// prepared INSERT and total_ are left alone, because they belong to the statement and serve its
// next stream. interrupted_ is left alone too, so that execute() still sees a cancel that came
// while the stream's last block was being read.
void ImportStatement::reset_stream()
{
    mode_ = kIdle;
    version_ = 0;
    verify_ = data_checksums_ = true;
    header_done_ = false;
    sent_ = 0;
    pending_.clear();
    pending_offset_ = 0;
    pending_map_.clear();
    format_ = FieldFormat();
    binary_ = false;
    text_opt_ = TextOptions();
    record_type_ = 0;
    terminator_ = '\n';
    width_ = 0;
    source_charset_ = 1;
    scan_ = 0;
    in_quote_ = false;
    skip_ = 0, max_ = -1, max_errors_ = INT64_MAX;
    records_ = admitted_ = rejected_ = 0;
    stopped_ = false;
}

// Runs one chunk and builds the reply in a fixed order: the counts "rows,bytes,total" with code 0,
// then one entry per record rejected in this chunk, then at most one closing error. A chunk either
// counts in full or is rolled back. After a rollback the reply shows 0 rows and no rejected
// records, because what they described is gone.
void ImportStatement::execute(const std::string &chunk, std::vector<Exception> *reply)
{
    reply->clear();
    rows_ = 0;
    errors_.clear();
    interrupted_ = false;
    const Options &o = env_.ctx->opt;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(chunk.data());
    const bool starts_stream = chunk.size() >= 8 && get_le32(p) == kMagic;
    // The low 30 bits are the version. Bit 31 marks a version 1 or 2 start and bit 30 switches
    // checksum verification off, so 0xC0000002 is version 2 without verification.
    int shown_version = starts_stream ? static_cast<int>(get_le32(p + 4) & 0x3FFFFFFF) : version_;
    env_.ctx->log_statement(env_.session_id, "IMPORT DATA " + std::to_string(chunk.size()) + " bytes, NRB version " +
                                                 std::to_string(shown_version));
    int n = ++g_executions;
    Malformed bad{nullptr, std::string()};
    bool refused_stop = false;
    if (o.fail_import > 0 && n == o.fail_import) {
        bad = {"NB0010", "IMPORT execution " + std::to_string(n) + " fails as the server was told (--fail-import)"};
    } else if (!chunk.empty() && !bulk_delay(env_)) {
        // Cancelled while it waited: the execution takes nothing.
        interrupted_ = true;
        // The stream is dropped, so the next chunk has to begin a new one. Rows of earlier
        // executions stay, since their savepoints were released.
        reset_stream();
    } else {
        // Everything this chunk writes can be undone together. Outside a transaction the savepoint
        // opens one of its own, and its release then commits.
        sqlite3_exec(env_.db, "SAVEPOINT QVTS_IMPORT", nullptr, nullptr, nullptr);
        int64_t total_before = total_;
        bool ok;
        // Version 1 and 2 data arrives as huge blocks: a checksum word, then
        // the version word with bit 31 set (or 2 after a conversion from
        // version 3), then the dump's bytes. Between records a data word is
        // a record length, which is neither.
        uint32_t vw = chunk.size() >= 8 ? get_le32(p + 4) : 0;
        uint32_t v = vw & 0x3FFFFFFF;
        // 0x80000001 starts version 1 and a bare 2 starts version 2, but a bare 1 does not.
        // Neither start can be taken for a record length, since lengths are multiples of 4 and at
        // most 32768.
        bool v12_start = chunk.size() >= 8 && (v == 1 || v == 2) && ((vw & 0x80000000u) || vw == 2);
        // A new version 1 or 2 dump can begin just where no partial record is waiting. With bytes
        // left in pending_, the chunk's data belongs to that record whatever its words look like.
        bool at_record = mode_ == kIdle || (mode_ == kUnits && pending_.empty());
        // The magic number restarts the reader in the middle of a version 3, 4 or 5 stream too.
        // The exception is a waiting version 1 or 2 record, whose chunks begin with a checksum
        // word that could have the same value.
        if (starts_stream && !(mode_ == kUnits && !pending_.empty())) {
            ok = start_stream(chunk, &bad);
        } else if (v12_start && at_record) {
            reset_stream();
            mode_ = kUnits;
            version_ = static_cast<int>(v);
            verify_ = !(vw & 0x40000000u);
            // The data starts after the checksum word and the version word; later chunks of the
            // same dump carry just the checksum word, hence the 4 below.
            ok = continue_units(chunk, 8, &bad);
        } else if (mode_ == kUnits) {
            ok = continue_units(chunk, 4, &bad);
        } else if (mode_ == kIdle) {
            ok = false;
            bad = {"NB0001", "the data does not begin an NRB stream: first words " +
                                 hex32(chunk.size() >= 4 ? get_le32(p) : 0) + " " + hex32(vw) + " at offset 0"};
        } else if (mode_ == kBlocks) {
            ok = read_blocks(chunk, 0, &bad);
        } else {
            // Version 4: data blocks after the header.
            if (stopped_ && !(chunk.size() >= 8 && get_le32(p) == kDataBlock && get_le32(p + 4) == 4)) {
                ok = true;
                refused_stop = true;
            } else {
                ok = read_blocks(chunk, 0, &bad);
            }
        }
        // A cancel during an INSERT shows up in interrupted_ while the readers still return true.
        // Turning it into a failure here is what makes the rollback below run.
        if (ok && interrupted_) {
            ok = false;
            bad = {"AH2003", "the import was cancelled"};
        }
        std::string kept;
        // Asked after the chunk's rows are in and before the release, so that a refusal can still
        // undo them. privileges_ is null until a header has resolved the table.
        if (ok && privileges_ && !privileges_->keep(o, &kept)) {
            ok = false;
            bad = {"SQ0001", kept};
        }
        if (ok) {
            sqlite3_exec(env_.db, "RELEASE QVTS_IMPORT", nullptr, nullptr, nullptr);
            // sent_ grows after the chunk has been read, so the readers can use sent_ plus a
            // position in the chunk as the offset in the stream.
            sent_ += static_cast<int64_t>(chunk.size());
        } else {
            // ROLLBACK TO undoes the rows but keeps the savepoint open, so the RELEASE after it is
            // needed to close it. total_ goes back as well, since it had already counted the rows
            // now undone.
            sqlite3_exec(env_.db, "ROLLBACK TO QVTS_IMPORT; RELEASE QVTS_IMPORT", nullptr, nullptr, nullptr);
            total_ = total_before;
            rows_ = 0;
            errors_.clear();
            reset_stream();
        }
    }
    reply->push_back({0, std::to_string(rows_) + "," + std::to_string(chunk.size()) + "," + std::to_string(total_)});
    for (const Rejected &r : errors_)
        reply->push_back({sqlstate_code("22018"), rejected_text(r)});
    if (interrupted_) {
        // The code the clients know for an aborted query.
        interrupted_ = false;
        reply->push_back({static_cast<int32_t>(0x88000000u), "AH2003"});
    } else if (bad.code) {
        // A refusal kept by ensure_table carries its own code and text and takes the place of bad,
        // whose message is empty in that case. Of the other codes, CI3013 (no such table) gets
        // state 42S02 and the rest HY000.
        SqlError e = refusal_.code
                         ? refusal_
                         : bulk_error(std::string(bad.code) == "CI3013" ? "42S02" : "HY000", bad.code, bad.message);
        reply->push_back({e.code, e.text});
        refusal_ = SqlError();
    } else if (refused_stop || (stopped_ && !errors_.empty() && rejected_ >= max_errors_)) {
        // Reaching the limit is not a failure of the chunk: the rows admitted before it have been
        // released and stay counted in the first entry.
        SqlError e = bulk_error("HY000", "RS001C",
                                "the import stopped after " + std::to_string(rejected_) +
                                    " rejected records; data is refused until the stream's empty block");
        reply->push_back({e.code, e.text});
    }
}

// ---------------------------------------------------------------- streams

bool ImportStatement::start_stream(const std::string &chunk, Malformed *bad)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(chunk.data());
    uint32_t vw = get_le32(p + 4);
    uint32_t v = vw & 0x3FFFFFFF;
    reset_stream();
    version_ = static_cast<int>(v);
    verify_ = !(vw & 0x40000000u);
    if (v == 3 || v == 5) {
        mode_ = kBlocks;
    } else if (v == 4) {
        mode_ = kImport;
    } else {
        *bad = {"NB0005", "NRB version " + std::to_string(v) + " at offset 4 is not one this server reads"};
        return false;
    }
    // 20 bytes are the magic number, the version word and a 12-byte block header. Since
    // reset_stream() set sent_ to 0, offsets in messages count from the magic number.
    if (chunk.size() < 20 || get_le32(p + 8) != kHeaderBlock) {
        *bad = {"NB0005", "the stream's first block at offset 8 is not its header block"};
        return false;
    }
    return read_blocks(chunk, 8, bad);
}

// Walks the blocks of one chunk from pos on. A block is a type, a length and a checksum word, then
// the data; a block may not run on into the next chunk, though a version 4 record may run on into
// the next block. On false, execute() undoes the rows that earlier blocks of the chunk have
// already stored.
bool ImportStatement::read_blocks(const std::string &chunk, size_t pos, Malformed *bad)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(chunk.data());
    const size_t n = chunk.size();
    while (pos < n) {
        int64_t at = sent_ + static_cast<int64_t>(pos);
        if (n - pos < 12) {
            *bad = {"NB0008", "a block header is cut short at offset " + std::to_string(at)};
            return false;
        }
        uint32_t type = get_le32(p + pos), len = get_le32(p + pos + 4), given = get_le32(p + pos + 8);
        // The length includes the checksum word, so a smaller one would make the subtraction below
        // wrap round.
        if (len < 4) {
            *bad = {"NB0008", "the block at offset " + std::to_string(at) + " has the length " + std::to_string(len)};
            return false;
        }
        size_t data_len = len - 4;
        // The loader sends its data blocks without the padding.
        size_t extent = round4(data_len);
        if (extent > n - pos - 12 && data_len <= n - pos - 12)
            extent = data_len;
        if (extent > n - pos - 12) {
            *bad = {"NB0008", "the block at offset " + std::to_string(at) + " needs " + std::to_string(data_len) +
                                  " bytes; only " + std::to_string(n - pos - 12) + " were sent"};
            return false;
        }
        const uint8_t *data = p + pos + 12;
        bool header = type == kHeaderBlock;
        // The header block follows bit 30 of the version word. In version 4 the blocks after it
        // follow header field 17 instead, which is known by then because the header must come
        // first.
        bool check = header ? verify_ : (mode_ == kImport ? data_checksums_ : verify_);
        if (check && !(type == kDataBlock && given == 0 && !data_checksums_)) {
            uint32_t computed = nrb_checksum(data, data_len);
            if (computed != given) {
                *bad = {"NB0002", "checksum failure in the block at offset " + std::to_string(at) + ": given " +
                                      hex32(given) + ", calculated " + hex32(computed)};
                return false;
            }
        }
        bool ok;
        if (header) {
            if (header_done_) {
                *bad = {"NB0005", "a second header block at offset " + std::to_string(at)};
                return false;
            }
            ok = mode_ == kImport ? read_import_header(data, data_len, bad)
                                  : read_header_fields(data, data_len, at, bad);
            header_done_ = true;
        } else if (!header_done_) {
            *bad = {"NB0005", "the block at offset " + std::to_string(at) + " comes before the header block"};
            return false;
        } else if (mode_ == kBlocks && type == kRecordBlock && version_ == 3) {
            // Which blocks may follow depends on the version: record blocks in 3, compressed
            // blocks in 5 or in a version 4 stream of binary records, plain data blocks in 4.
            // Anything else is refused as an unknown type.
            ok = read_record_block(data, data_len, at, bad);
        } else if (type == kCompressedBlock && (mode_ == kImport ? binary_ : version_ == 5)) {
            ok = read_compressed_block(data, data_len, at, bad);
        } else if (mode_ == kImport && type == kDataBlock) {
            // Once the limit on rejections is reached, data is passed over, but an empty block
            // must still reach read_payload because it ends the stream.
            if (stopped_ && data_len > 0) {
                ok = true;
            } else {
                ok = read_payload(data, data_len, data_len == 0, bad);
                if (ok && data_len == 0) {
                    // The stream's end: a new header may follow.
                    int64_t total = total_;
                    reset_stream();
                    total_ = total;
                    // Reading ends with the empty block. A new stream is looked for at the start
                    // of a chunk, so its header belongs in the next execution.
                    return true;
                }
            }
        } else {
            *bad = {"NB0003", "a block of unknown type " + std::to_string(type) + " at offset " + std::to_string(at)};
            return false;
        }
        if (!ok)
            return false;
        pos += 12 + extent;
    }
    return true;
}

// Reads the header of versions 3 and 5: fields of tag, length and padded data, ended by tag 0 or
// the block's end. Field 1 is the CREATE TABLE text and field 2 the column descriptors; the first
// of each counts and other tags are skipped.
bool ImportStatement::read_header_fields(const uint8_t *data, size_t n, int64_t at, Malformed *bad)
{
    std::string create;
    const uint8_t *desc = nullptr;
    size_t desc_len = 0;
    for (size_t i = 0; i + 8 <= n;) {
        uint32_t tag = get_le32(data + i), len = get_le32(data + i + 4);
        if (tag == 0)
            break;
        // The loop condition guarantees i + 8 <= n, so the subtraction cannot wrap, whereas adding
        // len to i could overflow where size_t has 32 bits.
        if (len > n - i - 8) {
            *bad = {"NB0005", "header field " + std::to_string(tag) + " runs past its block at offset " +
                                  std::to_string(at + 12 + static_cast<int64_t>(i))};
            return false;
        }
        if (tag == 1 && create.empty())
            create.assign(reinterpret_cast<const char *>(data + i + 8), len);
        if (tag == 2 && !desc)
            desc = data + i + 8, desc_len = len;
        i += 8 + round4(len);
    }
    if (!desc) {
        *bad = {"NB0005", "the header block at offset " + std::to_string(at) + " has no column descriptors (field 2)"};
        return false;
    }
    std::vector<NrbColumn> cols;
    for (size_t i = 0; i + 4 <= desc_len;) {
        uint32_t dl = get_le32(desc + i);
        if (dl == 0)
            break;
        // The length leaves out its own word and must cover the four words read below. A longer
        // descriptor is accepted and its extra bytes skipped: 16 advances by 20, 18 by 24.
        if (dl < 16 || dl > desc_len - i - 4) {
            *bad = {"NB0005",
                    "column descriptor " + std::to_string(cols.size() + 1) + " has the length " + std::to_string(dl)};
            return false;
        }
        NrbColumn c;
        c.type = static_cast<int>(get_le32(desc + i + 4));
        c.precision = static_cast<int>(get_le32(desc + i + 8));
        c.scale = static_cast<int>(get_le32(desc + i + 12));
        c.charset = static_cast<int>(get_le32(desc + i + 16));
        cols.push_back(c);
        i += 4 + round4(dl);
    }
    // Must come before the count is compared, since this call fills targets_. NRB data needs
    // exactly as many columns as the table, while a version 4 format may have fewer.
    if (!ensure_table(create, bad))
        return false;
    if (cols.size() != targets_.size()) {
        *bad = {"NB0006", "the NRB data has " + std::to_string(cols.size()) + " columns, table " + target_ + " has " +
                              std::to_string(targets_.size())};
        return false;
    }
    std::string error;
    if (!format_for_nrb(cols, version_, &format_, &error)) {
        *bad = {"NB0005", error};
        return false;
    }
    binary_ = true;
    return true;
}

// Reads the version 4 header, where the client describes its data: format, character set, record
// type, terminator, quoting and limits. All fields are collected first, because defaults and
// checks depend on several of them and on the table's columns. When a tag is repeated the last one
// wins, and unknown tags are skipped.
bool ImportStatement::read_import_header(const uint8_t *data, size_t n, Malformed *bad)
{
    std::string fmt, attrs, charset_name = "LATIN1";
    bool quoting = true;
    int64_t quote = -1;
    int64_t terminator = -1;
    for (size_t i = 0; i + 8 <= n;) {
        uint32_t tag = get_le32(data + i), len = get_le32(data + i + 4);
        if (tag == 0)
            break;
        if (len > n - i - 8) {
            *bad = {"NB0005", "IMPORT header field " + std::to_string(tag) + " runs past its block"};
            return false;
        }
        const uint8_t *v = data + i + 8;
        std::string text(reinterpret_cast<const char *>(v), len);
        // A field shorter than 4 bytes counts as 0, which for most options means off or the
        // default.
        int32_t word = len >= 4 ? static_cast<int32_t>(get_le32(v)) : 0;
        switch (tag) {
        case 3:
            record_type_ = word;
            break;
        case 5:
            quoting = word != 0;
            break;
        case 8:
            charset_name = text;
            break;
        case 9:
            fmt = text;
            break;
        case 10:
            attrs = text;
            break;
        case 11:
            terminator = word;
            break;
        case 12:
            quote = word;
            break;
        case 13:
            skip_ = word;
            break;
        case 14:
            // The limit comes as 8 bytes or as 4. A negative value means no limit, while 0 admits
            // no record at all.
            max_ = len >= 8 ? get_le64(v) : word;
            break;
        case 15:
            width_ = word;
            break;
        case 16:
            binary_ = word != 0;
            break;
        case 17:
            // Field 17 set to a nonzero value switches the checks off for the blocks after this
            // header; the header's own was already compared.
            data_checksums_ = word == 0;
            break;
        case 18:
            // Zero and negative values mean no limit on rejected records.
            max_errors_ = word > 0 ? word : INT64_MAX;
            break;
        default:
            break;
        }
        i += 8 + round4(len);
    }
    source_charset_ = charset_number(charset_name);
    if (source_charset_ < 0) {
        *bad = {"NB0007", "unknown character set '" + charset_name + "' in the IMPORT header"};
        return false;
    }
    // This header has no CREATE TABLE text, so the table must exist already. It is resolved before
    // the default format is built from its column types.
    if (!ensure_table(std::string(), bad))
        return false;
    std::string error;
    if (fmt.empty()) {
        // No format: one field per column, as the columns' literals, separated by commas.
        for (size_t k = 0; k < targets_.size(); ++k) {
            if (k)
                fmt += ",";
            const QvType &t = targets_[k].type;
            fmt += t.kind == kChar || t.kind == kVarchar                      ? "%[^,\\r\\n]"
                   : t.kind == kDate                                          ? "%D"
                   : t.kind == kTime || t.kind == kTimeTz                     ? "%T"
                   : t.kind == kTimestamp || t.kind == kTimestampTz           ? "%S"
                   : t.kind == kBinary || t.kind == kVarbinary                ? "%B"
                   : t.kind == kInterval                                      ? "%I"
                   : t.kind == kFloat || t.kind == kReal || t.kind == kDouble ? "%e"
                   : t.kind == kNumeric || t.kind == kDecimal                 ? "%f"
                                                                              : "%d";
        }
        // For VARCHAR, DATE and INTEGER columns the result is %[^,\r\n],%D,%d and a line feed.
        // Inside the brackets \r and \n are still backslash escapes for format_parse, while the
        // final line feed is a real character.
        fmt += "\n";
    }
    if (!format_parse(fmt, attrs, &format_, &error)) {
        *bad = {"NB0007", "the field format cannot be read: " + error};
        return false;
    }
    if (format_.binary != binary_) {
        *bad = {"NB0007", binary_ ? "NRB record data needs a binary field format (%&...)"
                                  : "a binary field format needs NRB record data (header field 16)"};
        return false;
    }
    // Fewer fields than columns are fine: the fields fill the table's first columns, and store()
    // leaves the others out of its INSERT, so they get their defaults.
    if (format_.columns() > static_cast<int>(targets_.size())) {
        *bad = {"NB0007", "the field format has " + std::to_string(format_.columns()) + " fields, table " + target_ +
                              " has " + std::to_string(targets_.size()) + " columns"};
        return false;
    }
    // The header's terminator comes first, then the format's, then a line feed. A terminator of 0
    // in the header counts as none given.
    terminator_ = terminator > 0            ? static_cast<uint32_t>(terminator)
                  : format_.terminator >= 0 ? static_cast<uint32_t>(format_.terminator)
                                            : '\n';
    if (quote > 0)
        text_opt_.quote = static_cast<uint32_t>(quote);
    text_opt_.quotes = quoting && record_type_ != 1 && record_type_ != 3;
    // split_text advances by the width for each record, so a width of 0 would keep it in its loop
    // for good.
    if (record_type_ == 3 && width_ <= 0) {
        *bad = {"NB0007", "fixed-width records need a record width (header field 15)"};
        return false;
    }
    if (binary_ && format_.items.empty()) {
        *bad = {"NB0007", "the binary field format is empty"};
        return false;
    }
    // Binary records have nothing between them; their size has to be known from their first bytes.
    if (binary_ && format_.items[0].kind != kItemRecordLength) {
        *bad = {"NB0007", "a binary field format begins with the record length (%&l)"};
        return false;
    }
    // Records of a version 1/2 dump carry no character sets: LATIN1, or the
    // columns' own when the session asked for them.
    bool old_records = false;
    for (const Item &it : format_.items)
        if (it.kind == kItemBinVarying && it.nrb_version <= 2)
            old_records = true;
    if (binary_ && old_records && env_.nrb2_force) {
        size_t k = 0;
        for (Item &it : format_.items) {
            if (!it.column())
                continue;
            // k counts the items that are columns, so it must advance for those left unchanged as
            // well, or later items would take the character set of the wrong target column.
            if ((it.kind == kItemBinFixed || it.kind == kItemBinVarying) && it.charset >= 0 && k < targets_.size())
                it.charset = targets_[k].type.charset;
            ++k;
        }
    }
    return true;
}

// ---------------------------------------------------------------- NRB records

bool ImportStatement::records_in(const uint8_t *data, size_t n, uint32_t count, int64_t at, Malformed *bad)
{
    size_t pos = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (n - pos < 4) {
            *bad = {"NB0004", "record " + std::to_string(k + 1) + " of the block at offset " + std::to_string(at) +
                                  " lies beyond its block"};
            return false;
        }
        uint32_t r = get_le32(data + pos);
        if (r < 4 || r % 4 || r > 32768) {
            *bad = {"NB0004", "record " + std::to_string(k + 1) + " of the block at offset " + std::to_string(at) +
                                  " has the length " + std::to_string(r)};
            return false;
        }
        if (r > n - pos - 4) {
            *bad = {"NB0004", "record " + std::to_string(k + 1) + " of the block at offset " + std::to_string(at) +
                                  " is longer than its block"};
            return false;
        }
        binary_record(data + pos, r + 4, at + static_cast<int64_t>(pos));
        pos += 4 + r;
    }
    return true;
}

bool ImportStatement::read_record_block(const uint8_t *data, size_t n, int64_t at, Malformed *bad)
{
    if (n < 4) {
        *bad = {"NB0004", "the record block at offset " + std::to_string(at) + " has no record count"};
        return false;
    }
    // The count word is left out of the records. 16 is the 12-byte block header plus that word, so
    // the offsets point at the records themselves.
    return records_in(data + 4, n - 4, get_le32(data), at + 16, bad);
}

// Reads a record count, then sub-blocks that each hold a length, their own count, the inflated
// size and zlib data. Offsets reported for these records are the block's offset plus the place in
// the inflated bytes, so they are not positions in what was sent.
bool ImportStatement::read_compressed_block(const uint8_t *data, size_t n, int64_t at, Malformed *bad)
{
    if (n < 4) {
        *bad = {"NB0009", "the compressed block at offset " + std::to_string(at) + " has no record count"};
        return false;
    }
    uint32_t total = get_le32(data), seen = 0;
    size_t pos = 4;
    while (pos + 4 <= n) {
        uint32_t sl = get_le32(data + pos);
        // The length leaves out its own word but includes the count and size words, hence the
        // minimum of 8. With 30 there are 22 compressed bytes, and the next sub-block starts 36
        // bytes on.
        if (sl < 8 || sl > n - pos - 4) {
            *bad = {"NB0009", "a sub-block of the compressed block at offset " + std::to_string(at) +
                                  " has the length " + std::to_string(sl)};
            return false;
        }
        uint32_t count = get_le32(data + pos + 4), size = get_le32(data + pos + 8);
        std::string plain(size, '\0');
        uLongf out_len = size;
        int rc = uncompress(reinterpret_cast<Bytef *>(plain.data()), &out_len, data + pos + 12, sl - 8);
        // uncompress returns Z_OK for data that inflates to fewer bytes than the buffer holds, so
        // the size is compared as well; data that needs more room fails by its return code.
        if (rc != Z_OK || out_len != size) {
            *bad = {"NB0009", "a sub-block of the compressed block at offset " + std::to_string(at) +
                                  " does not inflate to its " + std::to_string(size) + " bytes"};
            return false;
        }
        if (!records_in(reinterpret_cast<const uint8_t *>(plain.data()), plain.size(), count, at, bad))
            return false;
        seen += count;
        pos += 4 + round4(sl);
    }
    // The records are already stored when the counts are compared; the false return makes
    // execute() roll them back.
    if (seen != total) {
        *bad = {"NB0009", "the compressed block at offset " + std::to_string(at) + " counts " + std::to_string(total) +
                              " records, its sub-blocks " + std::to_string(seen)};
        return false;
    }
    return true;
}

// Version 1 and 2: the checksum word of the execution, then the dump's
// bytes, which continue those of the last execution.
bool ImportStatement::continue_units(const std::string &chunk, size_t from, Malformed *bad)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(chunk.data());
    if (chunk.size() < 4) {
        *bad = {"NB0008", "a block of version " + std::to_string(version_) + " data has no checksum word"};
        return false;
    }
    // The checksum is the XOR of the words after the first, including the version word of a
    // starting chunk: 0x0F and 0xF0 give 0xFF. One to three bytes left over at the end do not take
    // part.
    if (verify_) {
        uint32_t x = 0;
        for (size_t i = 4; i + 4 <= chunk.size(); i += 4)
            x ^= get_le32(p + i);
        if (x != get_le32(p)) {
            *bad = {"NB0002", "checksum failure in the data sent at offset " + std::to_string(sent_) + ": given " +
                                  hex32(get_le32(p)) + ", calculated " + hex32(x)};
            return false;
        }
    }
    if (pending_.empty())
        pending_offset_ = sent_ + static_cast<int64_t>(from);
    // pending_ leaves out the checksum words, so its positions drift away from the stream's. Each
    // entry pairs a position in pending_ with its stream offset: with 10 bytes waiting and a chunk
    // at offset 100 the entry is {10, 104}, and byte 12 of pending_ lies at 106.
    pending_map_.push_back({pending_.size(), sent_ + static_cast<int64_t>(from)});
    pending_.append(chunk, from, std::string::npos);
    return read_units(bad);
}

// Reads what it can of a version 1 or 2 dump from pending_: the header once, then whole records.
// Too few bytes is not an error; it returns true and waits for the next chunk.
bool ImportStatement::read_units(Malformed *bad)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(pending_.data());
    size_t n = pending_.size(), pos = 0;
    // Finds the stream offset of position k from the last map entry that starts at or before it.
    auto sent_at = [&](size_t k) {
        int64_t off = 0;
        for (const auto &[start, sent] : pending_map_)
            if (start <= k)
                off = sent + static_cast<int64_t>(k - start);
        return off;
    };
    if (!header_done_) {
        if (n < 4)
            return true;
        uint32_t h = get_le32(p);
        // 12 is the least a header can be: an empty create text's length word, the specification's
        // length word and 4 bytes of specification.
        if (h < 12 || h > (1u << 24)) {
            *bad = {"NB0005", "the version " + std::to_string(version_) + " header length " + std::to_string(h) +
                                  " at offset " + std::to_string(sent_at(0)) + " is not possible"};
            return false;
        }
        if (n < 4 + h)
            return true;
        const uint8_t *hd = p + 4;
        uint32_t t = get_le32(hd);
        if (round4(t) + 8 > h) {
            *bad = {"NB0005", "the version " + std::to_string(version_) + " header's create text runs past the header"};
            return false;
        }
        std::string create(reinterpret_cast<const char *>(hd + 4), t);
        // The text is padded to 4 bytes. A text of 10 bytes fills 4 to 13, the specification's
        // length stands at 16 and its 16-byte column entries begin at 20.
        size_t spec_at = 4 + round4(t);
        uint32_t s = get_le32(hd + spec_at);
        if (spec_at + 4 + s > h || s < 4) {
            *bad = {"NB0005", "the version " + std::to_string(version_) + " column specification length " +
                                  std::to_string(s) + " does not fit its header"};
            return false;
        }
        std::vector<NrbColumn> cols;
        for (size_t i = spec_at + 4; i + 16 <= spec_at + 4 + s; i += 16) {
            NrbColumn c;
            c.type = static_cast<int>(get_le32(hd + i));
            if (c.type == 0)
                break;
            c.precision = static_cast<int>(get_le32(hd + i + 4));
            c.scale = static_cast<int>(get_le32(hd + i + 8));
            c.charset = 1;
            cols.push_back(c);
        }
        if (!ensure_table(create, bad))
            return false;
        if (cols.size() != targets_.size()) {
            *bad = {"NB0006", "the NRB data has " + std::to_string(cols.size()) + " columns, table " + target_ +
                                  " has " + std::to_string(targets_.size())};
            return false;
        }
        // Version 1 and 2 carry no character sets: LATIN1, unless the session
        // asked for its columns' own sets.
        if (env_.nrb2_force)
            for (size_t k = 0; k < cols.size(); ++k)
                if (cols[k].type == 5)
                    cols[k].charset = targets_[k].type.charset;
        std::string error;
        if (!format_for_nrb(cols, version_, &format_, &error)) {
            *bad = {"NB0005", error};
            return false;
        }
        binary_ = true;
        header_done_ = true;
        pos = 4 + h;
    }
    while (n - pos >= 4) {
        uint32_t r = get_le32(p + pos);
        if (r < 4 || r % 4 || r > 32768) {
            *bad = {"NB0004",
                    "the record at offset " + std::to_string(sent_at(pos)) + " has the length " + std::to_string(r)};
            return false;
        }
        // The record is not complete yet. It stays in pending_ and is tried again when the next
        // chunk has been added.
        if (n - pos - 4 < r)
            break;
        binary_record(p + pos, r + 4, sent_at(pos));
        pos += 4 + r;
    }
    // Keep what is left: the start of a record that goes on in the next execution.
    int64_t left_at = sent_at(pos);
    pending_.erase(0, pos);
    pending_map_.clear();
    pending_map_.push_back({0, left_at});
    pending_offset_ = left_at;
    return true;
}

// ---------------------------------------------------------------- version 4 payloads

bool ImportStatement::read_payload(const uint8_t *data, size_t n, bool last, Malformed *bad)
{
    pending_.append(reinterpret_cast<const char *>(data), n);
    return binary_ ? split_binary(last, bad) : split_text(last, bad);
}

bool ImportStatement::split_binary(bool last, Malformed *bad)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(pending_.data());
    size_t n = pending_.size(), pos = 0;
    while (n - pos >= 4 && !stopped_) {
        // The size here includes the length word, unlike r in records_in.
        size_t size = format_record_size(format_, p + pos, n - pos);
        if (size < 4 || size > 32768 + 8) {
            *bad = {"NB0004", "the record at offset " + std::to_string(pending_offset_ + static_cast<int64_t>(pos)) +
                                  " has the length " + std::to_string(get_le32(p + pos))};
            return false;
        }
        if (n - pos < size)
            break;
        binary_record(p + pos, size, pending_offset_ + static_cast<int64_t>(pos));
        pos += size;
    }
    // With no more data to come, a partial record is an error, whereas in earlier blocks it waits
    // in pending_.
    if (last && pos < n && !stopped_) {
        *bad = {"NB0004", "the stream ends inside the record at offset " +
                              std::to_string(pending_offset_ + static_cast<int64_t>(pos))};
        return false;
    }
    pending_.erase(0, pos);
    pending_offset_ += static_cast<int64_t>(pos);
    return true;
}

// Cuts the text into records before decoding it, so it compares whole code units, most significant
// byte first, and not single bytes. In a set with 2-byte units a line feed is 00 0A, and a lone 0A
// byte in another character does not end the record.
bool ImportStatement::split_text(bool last, Malformed *bad)
{
    (void)bad;
    const int unit = source_charset_ == 1022 || source_charset_ == 1031   ? 2
                     : source_charset_ == 1023 || source_charset_ == 2001 ? 4
                                                                          : 1;
    auto value = [&](size_t i) -> uint32_t {
        const uint8_t *q = reinterpret_cast<const uint8_t *>(pending_.data()) + i;
        if (unit == 1)
            return q[0];
        if (unit == 2)
            return (uint32_t(q[0]) << 8) | q[1];
        return (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
    };
    size_t start = 0;
    // Whole units only: with 7 bytes waiting and 2-byte units, 6 are scanned and the seventh waits
    // for its other half.
    const size_t n = pending_.size() - pending_.size() % static_cast<size_t>(unit);
    const bool quotes = text_opt_.quotes && record_type_ != 1;
    auto emit = [&](size_t end, size_t next) {
        std::string bytes = pending_.substr(start, end - start);
        // Lines ending in CR LF lose the CR too, but only when the terminator is a line feed; with
        // another terminator a final CR is data.
        if (terminator_ == '\n' && bytes.size() >= static_cast<size_t>(unit) &&
            value(end - static_cast<size_t>(unit)) == '\r')
            bytes.resize(bytes.size() - static_cast<size_t>(unit));
        text_record(bytes, pending_offset_ + static_cast<int64_t>(start));
        start = next;
    };
    if (record_type_ == 3) {
        size_t w = static_cast<size_t>(width_);
        // The width counts bytes, not characters, and no terminator is looked for between records.
        while (n - start >= w && !stopped_) {
            std::string bytes = pending_.substr(start, w);
            text_record(bytes, pending_offset_ + static_cast<int64_t>(start));
            start += w;
        }
        scan_ = start;
    } else {
        // Goes on where the last call stopped. Scanning the same bytes again would flip in_quote_
        // a second time for quotes already seen.
        size_t i = std::max(scan_, start);
        while (i < n && !stopped_) {
            uint32_t c = value(i);
            if (quotes && c == text_opt_.quote) {
                // A doubled quote inside a quoted field flips the state twice and so leaves it as
                // it was. A terminator between quotes is data: x,"a, line feed, b" is one record.
                in_quote_ = !in_quote_;
            } else if (c == terminator_ && !in_quote_) {
                emit(i, i + static_cast<size_t>(unit));
            }
            i += static_cast<size_t>(unit);
        }
        scan_ = i;
    }
    if (last && start < pending_.size() && !stopped_) {
        // The last record may end without its terminator.
        size_t end = pending_.size();
        emit(end, end);
    }
    pending_.erase(0, start);
    pending_offset_ += static_cast<int64_t>(start);
    // Makes scan_ relative to the shortened buffer: with 100 bytes removed, 120 becomes 20.
    scan_ = scan_ >= start ? scan_ - start : 0;
    if (last) {
        scan_ = 0;
        in_quote_ = false;
    }
    return true;
}

// ---------------------------------------------------------------- records

bool ImportStatement::admit()
{
    ++records_;
    if (records_ <= skip_)
        return false;
    if (max_ >= 0 && admitted_ >= max_)
        return false;
    if (stopped_)
        return false;
    ++admitted_;
    return true;
}

void ImportStatement::text_record(const std::string &bytes, int64_t offset)
{
    if (!admit())
        return;
    std::string text;
    FieldError e;
    // When decoding fails, the first U+FFFD in the decoded text gives the position to report,
    // counted in characters from 0: two good characters before the bad bytes give 2.
    if (!charset_decode(source_charset_, bytes, &text)) {
        std::vector<uint32_t> cps;
        utf8_decode(text, &cps);
        size_t k = 0;
        while (k < cps.size() && cps[k] != 0xFFFD)
            ++k;
        e.column = e.field = 1;
        e.char_offset = static_cast<int>(k);
        e.code = "IE010C";
        e.message = std::string("the record holds bytes that are not ") + charset_name(source_charset_) + " characters";
        return reject(records_, offset, e, text);
    }
    std::vector<Cell> cells;
    if (!format_read_text(format_, targets_, text, text_opt_, &cells, &e))
        return reject(records_, offset, e, text);
    store(cells, records_, offset, text, format_.columns());
}

// n includes the record's length word. A rejected binary record is reported with an empty text,
// since it has no readable form.
void ImportStatement::binary_record(const uint8_t *rec, size_t n, int64_t offset)
{
    if (!admit())
        return;
    std::vector<Cell> cells;
    FieldError e;
    if (!format_read_binary(format_, targets_, rec, n, &cells, &e))
        return reject(records_, offset, e, std::string());
    store(cells, records_, offset, std::string(), format_.columns());
}

// Inserts one row. A row that cannot be stored goes to reject() and the import carries on; only an
// interrupt ends the execution.
void ImportStatement::store(std::vector<Cell> &cells, int64_t record, int64_t offset, const std::string &text,
                            int columns)
{
    // In this mode records are still decoded and counted, but nothing is written to the table.
    if (env_.ctx->opt.bulk_sink) {
        ++rows_, ++total_;
        return;
    }
    // The INSERT is kept between records and chunks, and is prepared again when a later stream's
    // format has another number of columns.
    if (!insert_ || insert_columns_ != columns) {
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        std::string names, marks;
        for (int k = 0; k < columns; ++k) {
            std::string q = "\"";
            // A quote inside a column name is doubled, so a"b is written "a""b" and stays one
            // identifier.
            for (char c : targets_[static_cast<size_t>(k)].name)
                q += c == '"' ? std::string("\"\"") : std::string(1, c);
            names += (k ? ", " : "") + q + "\"";
            marks += k ? ", ?" : "?";
        }
        std::string sql = "INSERT INTO " + table_sql_ + " (" + names + ") VALUES (" + marks + ")";
        SqlError refused;
        int rc = env_.prepare ? env_.prepare(sql, &insert_, nullptr, &refused)
                              : sqlite3_prepare_v2(env_.db, sql.c_str(), -1, &insert_, nullptr);
        if (rc != SQLITE_OK) {
            FieldError e;
            e.column = e.field = 1;
            e.code = "IE0111";
            e.message = std::string("the row cannot be stored: ") +
                        (rc == SQLITE_AUTH ? refused.text : std::string(sqlite3_errmsg(env_.db)));
            insert_ = nullptr;
            return reject(record, offset, e, text);
        }
        insert_columns_ = columns;
    }
    // SQLite refuses to bind to a statement that has been stepped and not reset. Old bindings need
    // no clearing, since the loop sets every position.
    sqlite3_reset(insert_);
    for (int k = 0; k < columns; ++k) {
        const Cell &c = cells[static_cast<size_t>(k)];
        int pos = k + 1;
        switch (c.kind) {
        case Cell::kNull:
            sqlite3_bind_null(insert_, pos);
            break;
        case Cell::kInt:
            sqlite3_bind_int64(insert_, pos, c.i);
            break;
        case Cell::kReal:
            sqlite3_bind_double(insert_, pos, c.d);
            break;
        case Cell::kText:
            // SQLITE_TRANSIENT makes SQLite copy the bytes; the cells go away with the record, but
            // the statement lives on.
            sqlite3_bind_text(insert_, pos, c.s.data(), static_cast<int>(c.s.size()), SQLITE_TRANSIENT);
            break;
        case Cell::kBlob:
            sqlite3_bind_blob(insert_, pos, c.s.data(), static_cast<int>(c.s.size()), SQLITE_TRANSIENT);
            break;
        }
    }
    int rc = sqlite3_step(insert_);
    // The mask drops the extended part of the result code. stopped_ makes admit() turn down the
    // remaining records, and interrupted_ tells execute() to roll back.
    if ((rc & 0xFF) == SQLITE_INTERRUPT) {
        // Cancel or an abort: the execution ends, nothing of it is kept.
        sqlite3_reset(insert_);
        interrupted_ = true;
        stopped_ = true;
        return;
    }
    if (rc != SQLITE_DONE) {
        FieldError e;
        e.column = e.field = 1;
        e.code = "IE0111";
        e.message = std::string("the row is refused: ") + sqlite3_errmsg(env_.db);
        sqlite3_reset(insert_);
        return reject(record, offset, e, text);
    }
    ++rows_, ++total_;
}

// errors_ lists the rejections of this execution for its reply, while rejected_ counts over the
// whole stream. With max_errors_ 2, the second rejection stops the stream even if the first came
// in an earlier chunk.
void ImportStatement::reject(int64_t record, int64_t offset, const FieldError &e, const std::string &text)
{
    Rejected r;
    r.code = e.code;
    r.record = record;
    r.offset = offset;
    r.column = e.column;
    r.field = e.field;
    r.char_offset = e.char_offset;
    r.text = text;
    r.message = e.message;
    errors_.push_back(r);
    if (++rejected_ >= max_errors_)
        stopped_ = true;
}

// Resolves the target once per statement and fills targets_ and table_sql_, on which header checks
// and the INSERT depend. If the table is missing, the stream's own CREATE TABLE text is run and
// the target looked up again, so a text that creates some other table still ends in CI3013.
bool ImportStatement::ensure_table(const std::string &create_text, Malformed *bad)
{
    if (have_table_)
        return true;
    SqlError err;
    if (!bulk_table_targets(env_, target_, &targets_, &table_sql_, &err)) {
        std::string create = create_text;
        // Trailing NULs and spaces in the header's text are not part of the statement; a text made
        // up of nothing else counts as absent.
        while (!create.empty() && (create.back() == '\0' || create.back() == ' '))
            create.pop_back();
        if (create.empty() || !bulk_exec_ddl(env_, create, &err) ||
            !bulk_table_targets(env_, target_, &targets_, &table_sql_, &err)) {
            *bad = {"CI3013", "table " + target_ + " cannot be loaded: " + err.text};
            return false;
        }
    }
    // The rows go in on the terms of a plain INSERT: the catalogue takes
    // them only from those who may change it.
    const std::string insert = "INSERT INTO " + table_sql_ + " DEFAULT VALUES";
    refusal_ = SqlError();
    bool privilege_rows = false;
    if (env_.prepare) {
        sqlite3_stmt *probe = nullptr;
        // Prepared just to learn whether the session may insert, and never stepped, so it writes
        // no row. On SQLITE_AUTH the details stay in refusal_ for execute() to report.
        int rc = env_.prepare(insert, &probe, nullptr, &refusal_);
        sqlite3_finalize(probe);
        if (rc == SQLITE_AUTH) {
            *bad = {"CI4101", std::string()};
            return false;
        }
        // Cleared so that a later error is not reported with the probe's text. writes() answers
        // for the statement prepared last, so it has to be asked before anything else is prepared.
        refusal_ = SqlError();
        privilege_rows = env_.writes && env_.writes("OXA_PRIVS");
    }
    // Table and column privileges go on as a plain INSERT's do.
    privileges_ = std::make_unique<TablePrivilegeRowsKept>(env_.db, privilege_rows);
    have_table_ = true;
    return true;
}

} // namespace qvts
