/*
 * Runs an EXPORT statement as a cursor whose rows are pieces of an export stream. Creation parses
 * the statement, prepares the query behind it and fixes layout and size limits; open rewinds;
 * fetch then builds one row at a time, pulling records from the SQLite statement as the chosen
 * shape needs them. What does not fit waits in a carry buffer for the next row. Failure and end of
 * data both stop the rows, and a flag tells them apart when the closing element is written.
 */
#include "server/bulk_export.h"

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "server/rewrite.h"

namespace qvts {

namespace {

const size_t kRowLimit = 0x20000; // the two-column shapes: bytes of one row
// A result column's size travels in 16 bits and a row keeps four bytes per
// unit of it: no value the clients can receive is longer than this.
const size_t kLargestValue = 4 * 65535 - 4;
// With its four checksum bytes a full unit makes a row of 8192 bytes.
const size_t kUnit = 8188; // version 2: data bytes of one unit

size_t round4(size_t n)
{
    return (n + 3) & ~size_t(3);
}

// A block: type, length (checksum word and data), checksum, data padded.
std::string make_block(uint32_t type, const std::string &data)
{
    // The length counts checksum and data but not the padding: 5 data bytes give length 9 in a
    // block of 12 + 8 = 20 bytes. The checksum leaves the padding out too.
    std::string b;
    put_le32(b, type);
    put_le32(b, static_cast<uint32_t>(data.size() + 4));
    put_le32(b, nrb_checksum(reinterpret_cast<const uint8_t *>(data.data()), data.size()));
    b += data;
    b.resize(12 + round4(data.size()), '\0');
    return b;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Holds the text by reference, so the text must outlive it. A failed match may still have moved i
// past blanks.
struct Scan {
    const std::string &s;
    size_t i = 0;
    void blanks()
    {
        while (i < s.size() && is_space(s[i]))
            ++i;
    }
    bool word(const char *w)
    {
        blanks();
        size_t n = std::strlen(w);
        if (i + n > s.size())
            return false;
        for (size_t k = 0; k < n; ++k)
            if (std::toupper(static_cast<unsigned char>(s[i + k])) != w[k])
                return false;
        // Without this boundary test CHAR would match the start of CHARACTER. Only the text is
        // folded above, so w has to be in upper case.
        if (i + n < s.size() && (std::isalnum(static_cast<unsigned char>(s[i + n])) || s[i + n] == '_'))
            return false;
        i += n;
        return true;
    }
    bool literal(std::string *out)
    {
        blanks();
        if (i >= s.size() || s[i] != '\'')
            return false;
        ++i;
        out->clear();
        while (i < s.size()) {
            if (s[i] == '\'') {
                // A doubled quote is one quote in the value: 'it''s' yields it's. Running out of
                // text before the closing quote fails.
                if (i + 1 < s.size() && s[i + 1] == '\'') {
                    out->push_back('\'');
                    i += 2;
                    continue;
                }
                ++i;
                return true;
            }
            out->push_back(s[i++]);
        }
        return false;
    }
    std::string rest()
    {
        blanks();
        return s.substr(i);
    }
};

SqlError syntax(const std::string &what)
{
    return bulk_error("42000", "CI2012", "EXPORT statement: " + what);
}

} // namespace

// On failure the shared pointer destroys the half-built cursor, and the destructor finalizes a
// query prepared by then. cols is filled only on success.
std::shared_ptr<ExportCursor> ExportCursor::create(BulkEnv &env, const std::string &text, std::vector<ColumnDesc> *cols,
                                                   SqlError *err)
{
    std::shared_ptr<ExportCursor> c(new ExportCursor());
    c->env_ = &env;
    Scan in{text};
    if (!in.word("EXPORT")) {
        *err = syntax("EXPORT expected");
        return nullptr;
    }
    std::string query;
    if (in.word("FROM")) {
        c->shape_ = kDirect;
        c->version_ = env.nrb_version >= 3 ? 3 : 2;
    } else if (in.word("USING")) {
        if (in.word("FORMAT")) {
            std::string fmt;
            if (!in.literal(&fmt)) {
                *err = syntax("the format must be a quoted literal");
                return nullptr;
            }
            if (!(in.word("CHARACTER") || in.word("CHAR")) || !in.word("SET")) {
                *err = syntax("CHARACTER SET expected after the format");
                return nullptr;
            }
            in.blanks();
            size_t start = in.i;
            // The name runs to the blank before FROM, so it may contain blanks itself. word()
            // moves i past FROM on a match, hence the restore: FROM is consumed by the common
            // check below.
            while (in.i < text.size()) {
                size_t save = in.i;
                if (is_space(text[in.i]) && in.word("FROM")) {
                    in.i = save;
                    break;
                }
                in.i = save + 1;
            }
            std::string name = text.substr(start, in.i - start);
            c->charset_ = charset_number(name);
            if (c->charset_ < 0) {
                *err = bulk_error("42000", "CI2012", "unknown character set '" + name + "' in EXPORT", name);
                return nullptr;
            }
            std::string error;
            if (!format_parse(fmt, std::string(), &c->format_, &error)) {
                *err = bulk_error("42000", "CI2012", "the EXPORT format cannot be read: " + error);
                return nullptr;
            }
            if (c->format_.binary) {
                *err = bulk_error("42000", "CI2012", "a text EXPORT takes a text format, not a binary one");
                return nullptr;
            }
            c->shape_ = kText;
        } else if (in.word("COMPRESSED") && in.word("NRB")) {
            c->shape_ = kCompressed;
            c->version_ = 5;
        } else if (in.word("NRB")) {
            c->shape_ = kNrb;
        } else {
            *err = syntax("FORMAT, NRB or COMPRESSED NRB expected after USING");
            return nullptr;
        }
        if (!in.word("FROM")) {
            *err = syntax("FROM expected");
            return nullptr;
        }
    } else {
        *err = syntax("FROM or USING expected");
        return nullptr;
    }
    query = in.rest();
    if (!bulk_prepare(env, query, &c->query_, err))
        return nullptr;
    // Empty text prepares to no statement, and some statements have no result columns; neither
    // gives rows to export.
    if (!c->query_ || sqlite3_column_count(c->query_) == 0) {
        *err = bulk_error("42000", "CI2012", "EXPORT needs a query");
        return nullptr;
    }
    describe_columns(env.db, c->query_, &c->columns_);
    apply_cast_types(sqlite3_sql(c->query_), &c->columns_);
    for (const ColumnDesc &d : c->columns_) {
        NrbColumn col = nrb_column_of(d.type);
        // Version 2 has single-byte characters only: a column in a set with
        // wider characters is written in LATIN1.
        if (c->version_ == 2 && col.type == 5 &&
            (charset_is_unicode(col.charset) || charset_slot_width(col.charset) > 1))
            col.charset = 1;
        c->layout_.push_back(col);
    }
    if (c->shape_ == kText && c->format_.columns() > static_cast<int>(c->columns_.size())) {
        *err = bulk_error("42000", "CI2012",
                          "the EXPORT format has " + std::to_string(c->format_.columns()) + " fields, the query " +
                              std::to_string(c->columns_.size()) + " columns");
        return nullptr;
    }
    const Options &o = env.ctx->opt;
    if (o.export_row_bytes > 0 && c->shape_ == kDirect) {
        c->block_limit_ = static_cast<size_t>(o.export_row_bytes);
        c->block_closes_above_ = true;
    } else {
        // max_row_size counts from 8192 up, less four bytes: 1000 gives 8188. The top is 4 * 65535
        // - 4 = 262136.
        c->block_limit_ = std::min(kLargestValue, static_cast<size_t>(std::max(o.max_row_size, 8192)) - 4);
    }
    if (o.export_create_text) {
        // The table's name is used only if all columns come from one table; an expression has no
        // table name, so a query with one is named EXPORT.
        const char *table = sqlite3_column_table_name(c->query_, 0);
        std::string name = table ? table : "EXPORT";
        for (int k = 1; k < sqlite3_column_count(c->query_); ++k) {
            const char *t = sqlite3_column_table_name(c->query_, k);
            if (!t || name != t)
                name = "EXPORT";
        }
        std::string defs;
        for (const ColumnDesc &d : c->columns_)
            defs += (defs.empty() ? "" : ", ") + d.name + " " + qvtype_text(d.type);
        c->create_text_ = "CREATE TABLE " + name + " (" + defs + ")";
    }
    cols->clear();
    QvType data;
    data.kind = kVarbinary;
    // The declared length is capped at 65535, so kRowLimit, 131072, is declared as 65535.
    size_t longest = c->shape_ != kDirect     ? kRowLimit
                     : c->version_ == 2       ? 8192
                     : c->block_closes_above_ ? c->block_limit_ + 32800
                                              : c->block_limit_;
    data.length = static_cast<int>(std::min<size_t>(longest, 65535));
    if (c->shape_ != kDirect) {
        QvType count;
        count.kind = kBigint;
        cols->push_back({"RECORDS", count});
    }
    cols->push_back({"NRB_DATA", data});
    return c;
}

ExportCursor::~ExportCursor()
{
    sqlite3_finalize(query_);
}

// Rewinds for a fresh run: the header goes out again, and leftovers of an earlier run are dropped
// before they could lead the new one.
void ExportCursor::open()
{
    sqlite3_reset(query_);
    header_sent_ = rows_done_ = finished_ = failed_ = false;
    carry_.clear();
    carry_records_ = 0;
}

std::string ExportCursor::header_block() const
{
    std::string fields;
    // Field 1 appears only with a create text; its length is the unpadded one, while padding keeps
    // field 2 on a four-byte border.
    if (!create_text_.empty()) {
        put_le32(fields, 1);
        put_le32(fields, static_cast<uint32_t>(create_text_.size()));
        fields += create_text_;
        fields.resize(round4(fields.size()), '\0');
    }
    std::string desc;
    for (const NrbColumn &c : layout_) {
        // 16 is the size of the four words that follow, so each column takes 20 bytes.
        put_le32(desc, 16);
        put_le32(desc, static_cast<uint32_t>(c.type));
        put_le32(desc, static_cast<uint32_t>(c.precision));
        put_le32(desc, static_cast<uint32_t>(c.scale));
        put_le32(desc, static_cast<uint32_t>(c.charset));
    }
    put_le32(fields, 2);
    put_le32(fields, static_cast<uint32_t>(desc.size()));
    fields += desc;
    return make_block(1, fields);
}

// False means end of rows or an error; callers tell them apart by failed_.
bool ExportCursor::next_record(std::string *rec, SqlError *err)
{
    // Stepping a finished statement again can start it over in SQLite, so the end is remembered.
    if (rows_done_)
        return false;
    int rc = sqlite3_step(query_);
    if (rc == SQLITE_ROW) {
        if (shape_ == kText) {
            std::string utf8, error;
            if (!format_write_text(format_, columns_, query_, &utf8, &error)) {
                *err = bulk_error("HY000", "NB0012", error);
                failed_ = true;
                rows_done_ = true;
                return false;
            }
            // Only the first code point of unknownchar is passed on; without one it is a question
            // mark.
            std::string unknown = format_.global("unknownchar");
            std::vector<uint32_t> cp;
            utf8_decode(unknown, &cp);
            charset_encode(charset_, utf8, rec, cp.empty() ? '?' : cp[0]);
        } else {
            nrb_write_record(columns_, layout_, query_, version_, rec);
        }
        return true;
    }
    rows_done_ = true;
    if (rc != SQLITE_DONE) {
        *err = sql_error(env_->db, rc, sqlite3_sql(query_), env_->schema);
        failed_ = true;
    }
    return false;
}

// Builds one result row. False means no row, at the end or after a failure; records gathered when
// a failure strikes are not sent.
bool ExportCursor::next_row(std::string *block, int64_t *records, SqlError *err)
{
    *records = 0;
    block->clear();
    if (failed_)
        return false;
    std::string rec;
    // Version 2 is one byte stream, header first, cut every 8188 bytes without regard to records.
    if (shape_ == kDirect && version_ == 2) {
        if (!header_sent_) {
            header_sent_ = true;
            std::string header, specs;
            put_le32(header, static_cast<uint32_t>(create_text_.size()));
            header += create_text_;
            header.resize(4 + round4(create_text_.size()), '\0');
            // Four words per column and a zero word at the end: two columns give 2 * 16 + 4 = 36
            // bytes.
            for (const NrbColumn &c : layout_) {
                put_le32(specs, static_cast<uint32_t>(c.type));
                put_le32(specs, static_cast<uint32_t>(c.precision));
                put_le32(specs, static_cast<uint32_t>(c.scale));
                put_le32(specs, 0);
            }
            put_le32(specs, 0);
            put_le32(header, static_cast<uint32_t>(specs.size()));
            header += specs;
            put_le32(carry_, 2);
            put_le32(carry_, static_cast<uint32_t>(header.size()));
            carry_ += header;
        }
        // Reads until a unit is full; what crosses the border stays in carry_ for the next units,
        // and only the last unit can be short.
        while (carry_.size() < kUnit && next_record(&rec, err)) {
            carry_ += rec;
            ++carry_records_;
        }
        if (failed_ || carry_.empty())
            return false;
        std::string unit = carry_.substr(0, kUnit);
        carry_.erase(0, unit.size());
        put_le32(*block, nrb_checksum(reinterpret_cast<const uint8_t *>(unit.data()), unit.size()));
        *block += unit;
        *records = carry_.empty() ? carry_records_ : 0;
        // The count goes with the row that empties carry_, since only then are all its records
        // out.
        if (carry_.empty())
            carry_records_ = 0;
        return true;
    }
    if (!header_sent_) {
        header_sent_ = true;
        block->append("QV7 ");
        put_le32(*block, static_cast<uint32_t>(version_ == 5 ? 5 : 3));
        *block += header_block();
        return true;
    }
    if (shape_ == kText) {
        // Whole records while they fit; a record larger than a row goes on
        // in the next one.
        const size_t room = kRowLimit - 16;
        while (carry_.size() < room && next_record(&rec, err)) {
            carry_ += rec;
            ++carry_records_;
        }
        if (failed_ || carry_.empty())
            return false;
        // The cut falls at room bytes even inside a record. Two records of 100000 bytes give a row
        // of 131056 with count 0, then one of 68944 with count 2.
        size_t take = std::min(room, carry_.size());
        *block = make_block(3, carry_.substr(0, take));
        carry_.erase(0, take);
        *records = carry_.empty() ? carry_records_ : 0;
        if (carry_.empty())
            carry_records_ = 0;
        return true;
    }
    if (shape_ == kCompressed) {
        std::string data(4, '\0');
        uint32_t total = 0;
        for (int sub = 0; sub < 2; ++sub) {
            std::string plain;
            uint32_t count = 0;
            if (!carry_.empty())
                plain.swap(carry_), ++count;
            // The size is tested before each read, so a part ends with the record that takes it
            // past 24576 bytes.
            while (plain.size() <= 24 * 1024 && next_record(&rec, err))
                plain += rec, ++count;
            if (failed_)
                return false;
            if (count == 0)
                break;
            // compressBound gives room for the worst case; compress2 puts the real size into
            // out_len, which then trims the buffer.
            uLongf out_len = compressBound(static_cast<uLong>(plain.size()));
            std::string packed(out_len, '\0');
            compress2(reinterpret_cast<Bytef *>(packed.data()), &out_len, reinterpret_cast<const Bytef *>(plain.data()),
                      static_cast<uLong>(plain.size()), Z_BEST_SPEED);
            packed.resize(out_len);
            // The length covers the two words after it and the packed bytes, not the padding.
            put_le32(data, static_cast<uint32_t>(packed.size() + 8));
            put_le32(data, count);
            put_le32(data, static_cast<uint32_t>(plain.size()));
            data += packed;
            data.resize(round4(data.size()), '\0');
            total += count;
            if (rows_done_)
                break;
        }
        if (total == 0)
            return false;
        // The total is known only now; it goes into the four bytes kept free at the front.
        for (int i = 0; i < 4; ++i)
            data[static_cast<size_t>(i)] = static_cast<char>((total >> (8 * i)) & 0xFF);
        *block = make_block(4, data);
        *records = total;
        return true;
    }
    // Record blocks: before a record would take them past what a row can
    // hold, or (--export-row-bytes) once they pass the given size.
    std::string data(4, '\0');
    uint32_t count = 0;
    const size_t limit = shape_ == kNrb ? kRowLimit : block_limit_;
    // carry_ holds the one record that was read but did not fit last time; it comes first to keep
    // the query's order.
    if (!carry_.empty())
        data += carry_, carry_.clear(), ++count;
    for (;;) {
        // Tested before reading, so nothing is carried and the block may pass the limit by up to
        // one record.
        if (block_closes_above_ && 12 + data.size() > limit)
            break;
        if (!next_record(&rec, err))
            break;
        // 12 is the block's head. With limit 8188 and records of 3000 bytes, two reach 6016 and a
        // third would reach 9016, so it is carried. count > 0 lets a record larger than the limit
        // go alone; without it such a record would end the rows early.
        if (!block_closes_above_ && 12 + data.size() + rec.size() > limit && count > 0) {
            carry_ = rec;
            break;
        }
        data += rec;
        ++count;
    }
    if (failed_ || count == 0)
        return false;
    for (int i = 0; i < 4; ++i)
        data[static_cast<size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
    *block = make_block(2, data);
    *records = count;
    return true;
}

// Writes up to count rows, then the closing element if the end was reached. When exactly count
// rows are left, the end shows only in the next call.
void ExportCursor::fetch(BerWriter &w, int64_t count)
{
    if (count < 1)
        count = 1;
    w.open_ctx(2);
    w.open_seq();
    SqlError err;
    for (int64_t n = 0; n < count && !finished_; ++n) {
        std::string block;
        int64_t records = 0;
        if (!bulk_delay(*env_)) {
            // Cancelled while it waited: the code the clients know for an aborted query.
            failed_ = finished_ = true;
            err.code = static_cast<int32_t>(0x88000000u);
            err.text = "AH2003";
            break;
        }
        if (!next_row(&block, &records, &err)) {
            finished_ = true;
            break;
        }
        w.open_ctx(1);
        w.open_seq();
        // The shapes with a RECORDS column send it before the data, in the order create()
        // declared.
        if (shape_ != kDirect) {
            w.open_seq();
            w.ctx_int(2, records);
            w.close();
        }
        w.open_seq();
        w.ctx_octets(8, block);
        w.close();
        w.close();
        w.close();
    }
    if (finished_) {
        w.open_ctx(0);
        w.open_seq();
        // Rows written before a failure stay in the reply; the error follows them.
        if (failed_) {
            w.ctx_int(1, err.code);
            w.ctx_octets(2, err.text);
        } else {
            w.ctx_int(1, 100);
        }
        w.close();
        w.close();
    }
    w.close();
    w.close();
}

} // namespace qvts
