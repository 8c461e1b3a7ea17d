// The field-format language of IMPORT and EXPORT, and what it works on:
// the server's character sets, calendar arithmetic, and values in the form
// the SQLite store keeps them. Read independently of the client libraries
// that write these formats.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "server/sql.h"

struct sqlite3_stmt;

namespace qvts {

// ---------------------------------------------------------------- character sets

struct CharsetInfo {
    int id;
    const char *name;
    bool fixed_width;
    int octets;  // per character (the largest for variable widths)
    bool ascii7; // codes 0 to 127 are ASCII
    bool full_unicode;
    int unknown;  // code point for a code without a mapping
    int inherits; // -1: none
};
struct CharsetRange {
    int charset;
    int start, end; // the set's codes, inclusive
    int unicode_start;
};

// Every set the server knows, in id order, and the translation ranges of
// those that are defined by ranges.
const std::vector<CharsetInfo> &charset_catalogue();
const std::vector<CharsetRange> &charset_ranges();

// The number of a set named in a statement or a stream header ("UTF-8",
// "latin1", "ISO-8859-1", ...); -1 when the name is unknown.
int charset_number(const std::string &name);
const char *charset_name(int id);
// Bytes per character in a CHAR slot of an NRB record.
int charset_slot_width(int id);
bool charset_is_unicode(int id);

// Bytes in a set (UTF-16 and UTF-32 big-endian) to UTF-8; false when a
// byte sequence is not valid there (it becomes U+FFFD).
bool charset_decode(int id, const std::string &in, std::string *utf8);
// UTF-8 to the set; a character the set lacks becomes `unknown` (then '?');
// false when something was replaced.
bool charset_encode(int id, const std::string &utf8, std::string *out, uint32_t unknown = '?');

// UTF-8 helpers: code points of a text (false on invalid UTF-8), one code
// point appended, the number of characters.
bool utf8_decode(const std::string &s, std::vector<uint32_t> *out);
void utf8_append(std::string &out, uint32_t cp);
size_t utf8_length(const std::string &s);
bool utf8_valid(const std::string &s);

// ---------------------------------------------------------------- calendar

// Day numbers of the proleptic Gregorian calendar, 0001-01-01 = 1.
int64_t day_number(int y, int m, int d);
void civil_date(int64_t day, int *y, int *m, int *d);
bool valid_date(int y, int m, int d);

// ---------------------------------------------------------------- values

// A value as the store keeps it (the QV7 type comes from the column).
struct Cell {
    enum Kind { kNull, kInt, kReal, kText, kBlob };
    Kind kind = kNull;
    int64_t i = 0;
    double d = 0;
    std::string s;
    static Cell null() { return Cell(); }
    static Cell integer(int64_t v)
    {
        Cell c;
        c.kind = kInt;
        c.i = v;
        return c;
    }
    static Cell real(double v)
    {
        Cell c;
        c.kind = kReal;
        c.d = v;
        return c;
    }
    static Cell text(std::string v)
    {
        Cell c;
        c.kind = kText;
        c.s = std::move(v);
        return c;
    }
    static Cell blob(std::string v)
    {
        Cell c;
        c.kind = kBlob;
        c.s = std::move(v);
        return c;
    }
};

// A column that receives values: its type and whether it takes NULL.
struct Target {
    std::string name;
    QvType type;
    bool not_null = false;
};

// Stored forms of typed values for a column; false with a reason when the
// value does not fit the column.
bool store_integer(int64_t v, const QvType &t, Cell *out, std::string *why);
bool store_decimal(int64_t mantissa, int scale, const QvType &t, Cell *out, std::string *why);
bool store_double(double v, const QvType &t, Cell *out, std::string *why);
bool store_text(const std::string &utf8, const QvType &t, bool truncate, Cell *out, std::string *why);
bool store_blob(const std::string &bytes, const QvType &t, Cell *out, std::string *why);
bool store_date(int64_t day, const QvType &t, Cell *out, std::string *why);
// Seconds since midnight in hundredths (the precision of the NRB forms).
bool store_time(int64_t hundredths, const QvType &t, Cell *out, std::string *why);
bool store_timestamp(int64_t day, int64_t hundredths, const QvType &t, Cell *out, std::string *why);
bool store_months(int64_t months, const QvType &t, Cell *out, std::string *why);
bool store_days(double days, const QvType &t, Cell *out, std::string *why);
// A scaled integer as decimal text with scale digits after the point
// ("-0.05" for -5 at scale 2).
std::string mantissa_text(int64_t m, int scale);
// A text in the column's own literal form (numbers, ISO dates and times,
// interval fields, hexadecimal for binary columns).
bool store_from_text(const std::string &text, const QvType &t, Cell *out, std::string *why);

// Reading the stored forms back (for EXPORT). The column index is that of
// the statement's current row.
int64_t read_mantissa(sqlite3_stmt *st, int col, int scale);
bool read_date(sqlite3_stmt *st, int col, int64_t *day);
bool read_time(sqlite3_stmt *st, int col, int64_t *hundredths);
bool read_timestamp(sqlite3_stmt *st, int col, int64_t *day, int64_t *hundredths);
// Intervals: a month count (year-month intervals) or a day count.
bool read_interval(sqlite3_stmt *st, int col, const QvType &t, int64_t *months, double *days);
std::string read_text(sqlite3_stmt *st, int col);
std::string read_blob(sqlite3_stmt *st, int col);

// ---------------------------------------------------------------- the format language

enum ItemKind {
    kItemBlank,     // blanks in the format: any run of blanks and tabs
    kItemLiteral,   // one character that must be there
    kItemOptional,  // %?"x": text that may be there
    kItemString,    // %[^...] and %s
    kItemInt,       // %d
    kItemDecimal,   // %f
    kItemFloat,     // %e
    kItemDate,      // %D
    kItemTime,      // %T
    kItemTimestamp, // %S
    kItemInterval,  // %I
    kItemBinary,    // %B
    kItemRest,      // %*0c: the rest of the record is ignored
    // Binary records (%&...)
    kItemRecordLength, // %&{rldelta=, rlround=}l
    kItemNullFlags,    // %&<B>N
    kItemBinInt,       // %&1i %&2i %&4i %&8i
    kItemBinDecimal,   // %&4f %&8f: an integer scaled by the column's scale
    kItemBinFloat,     // %&4e %&8e
    kItemBinDate,      // %&D
    kItemBinTime,      // %&T
    kItemBinTimestamp, // %&S
    kItemBinInterval,  // %&4I (months) %&8I (days)
    kItemBinFixed,     // %&<L>{charset=C}c
    kItemBinVarying,   // %&<L>{charset=C, nrbversion=V}V
    kItemBinSkip,      // %&*kc
};

struct Item {
    explicit Item(ItemKind k = kItemLiteral) : kind(k) {}
    ItemKind kind;
    bool skip = false;          // '*': read, not stored
    bool naive = false;         // '-': quotes are not special
    bool word = false;          // %s: a blank-delimited word
    std::string text;           // literal or optional text (UTF-8)
    std::vector<uint32_t> stop; // %[^...]: the characters that end the field
    std::map<std::string, std::string> attrs;
    int size = 0;        // binary items: bytes (fixed), or the declared length
    int charset = 1;     // binary character items; -1: bytes
    int nrb_version = 3; // %&...V
    int scale = -1;      // binary decimals from an NRB header: the data's scale
    int rldelta = 0, rlround = 1;
    bool column() const; // takes a column
    bool has(const char *a) const { return attrs.count(a) != 0; }
    std::string attr(const char *a) const
    {
        auto it = attrs.find(a);
        return it == attrs.end() ? std::string() : it->second;
    }
};

struct FieldFormat {
    std::map<std::string, std::string> globals; // %{...}a and the attribute text
    std::vector<Item> items;
    bool binary = false;
    int terminator = -1; // the final byte of a text format
    bool crlf = false;   // a carriage return comes before it
    int columns() const; // items that take a column
    bool global_flag(const char *a) const;
    std::string global(const char *a) const
    {
        auto it = globals.find(a);
        return it == globals.end() ? std::string() : it->second;
    }
};

// Parses a format (UTF-8). The attribute text of a stream header (the same
// name="value" list as inside %{...}a) may be given too.
bool format_parse(const std::string &text, const std::string &attributes, FieldFormat *out, std::string *error);
bool attributes_parse(const std::string &text, std::map<std::string, std::string> *out, std::string *error);

// The format that reads records of an NRB dump with these column
// descriptors (type, precision, scale, character set).
struct NrbColumn {
    int type = 0, precision = 0, scale = 0, charset = 1;
};
bool format_for_nrb(const std::vector<NrbColumn> &cols, int nrb_version, FieldFormat *out, std::string *error);
// Descriptors of columns for an NRB dump; charset 0 for non-character types.
NrbColumn nrb_column_of(const QvType &t);
// Bytes a column takes in the fixed part, and its alignment.
int nrb_slot_size(const NrbColumn &c);
int nrb_alignment(const NrbColumn &c);

// Where a record was refused: 1-based column and field, 0-based character.
struct FieldError {
    int column = 0;
    int field = 0;
    int char_offset = 0;
    std::string code = "IE0101";
    std::string message;
};

// How the records of a text stream are read.
struct TextOptions {
    uint32_t quote = '"';
    bool quotes = true; // quoting honoured at all
};

// Reads one text record (UTF-8, without its terminator) into one value per
// target; false with the place and reason of the first bad field.
bool format_read_text(const FieldFormat &f, const std::vector<Target> &targets, const std::string &record,
                      const TextOptions &opt, std::vector<Cell> *cells, FieldError *err);

// The full size of the binary record at p (from its length item); 0 when
// the format cannot tell (or fewer than the length word's bytes are there).
size_t format_record_size(const FieldFormat &f, const uint8_t *p, size_t avail);
// Reads one binary record of n bytes.
bool format_read_binary(const FieldFormat &f, const std::vector<Target> &targets, const uint8_t *rec, size_t n,
                        std::vector<Cell> *cells, FieldError *err);

// Writes the current row of st as one text record (UTF-8, terminator
// included) by the format.
bool format_write_text(const FieldFormat &f, const std::vector<ColumnDesc> &cols, sqlite3_stmt *st, std::string *out,
                       std::string *error);

// Writes the current row of st as one NRB record of the given version.
void nrb_write_record(const std::vector<ColumnDesc> &cols, const std::vector<NrbColumn> &layout, sqlite3_stmt *st,
                      int version, std::string *out);

// The checksum of the NRB format: the bytes as little-endian words, XORed.
uint32_t nrb_checksum(const uint8_t *p, size_t n);
uint32_t get_le32(const uint8_t *p);
void put_le32(std::string &s, uint32_t v);

// Values of the time forms: a date text, a time text with the given digits.
std::string date_text(int64_t day);
std::string time_text(int64_t hundredths, int digits);

} // namespace qvts
