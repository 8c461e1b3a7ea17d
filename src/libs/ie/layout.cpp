// The record layout: type mapping, pairing checks, buffer sizes, the
// binary row size, NRB column descriptors, reader bindings and NULL fields.
#include "libs/ie/layout.h"

#include "libs/clientutil/logsink.h"
#include "libs/ie/iecharsets.h"
#include "libs/ie/iecharsettranslate.h"
#include "libs/ie/fieldconv.h"
#include "libs/ie/iemessages.h"
#include "libs/ie/session.h"
#include "libs/ie/textreader.h"
#include "libs/ziroduz/ravedevoz.h"

#include <sqlext.h>

#include <cstdio>
#include <cstring>

namespace {

// CheckNullableCols picks its message numbers by this test, so an import kind left out of the list
// would be reported with the export message.
bool is_import_kind(int16_t kind)
{
    return kind == OP_IMP_CONV || kind == OP_IMP_CONV_LOAD || kind == OP_IMP_LOAD || kind == OP_IMP_WRAP ||
           kind == OP_IMP_SERVER_CONV;
}

// FieldIsNull exempts these types from LoadNoNulls, so a blank date or time stays NULL under that
// setting.
bool is_date_or_time(int16_t type)
{
    return type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP || type == COLUMN_TIME_ZONE ||
           type == COLUMN_TIMESTAMP_ZONE;
}

// The types a column can have; anything else is a bad column type.
bool valid_column_type(int16_t type)
{
    // The ODBC codes run from -6 to 16 with gaps: -4 to -1, 0, 13 and 14 are refused, which leaves
    // -6, -5, 1 to 12, 15 and 16.
    return type >= -6 && type <= 16 && type != 0 && type != 13 && type != 14 && !(type >= -4 && type <= -1);
}

// Sizes the buffer for a column's binary value. Character columns get four bytes per character and
// one unit more, so a precision of 10 gives 44 bytes; the other types get fixed sizes.
int32_t value_buffer_size(const ConvDef &d)
{
    switch (d.ColType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        return (d.ColPrec + 1) * 4;
    case SQL_SMALLINT:
    case SQL_TINYINT:
        return 8;
    case SQL_INTEGER:
    case SQL_REAL:
        return 16;
    default:
        return 50;
    }
}

// CSV definitions are sized from the column type, while the fields of the other file kinds are
// sized from their own type and length by field_text_buffer_size.
int32_t csv_text_buffer_size(const ConvDef &d)
{
    int32_t size;
    switch (d.ColType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        size = d.ColPrec * 4 + 11;
        break;
    case SQL_SMALLINT:
    case SQL_TINYINT:
        size = 32;
        break;
    case SQL_INTEGER:
    case SQL_REAL:
        size = 64;
        break;
    default:
        size = 200;
        break;
    }
    // The floor decides for the short types: the integer and real sizes of 32 and 64 both become
    // 140, and a character column outgrows it from precision 33 on (33 * 4 + 11 = 143).
    return size < 140 ? 140 : size;
}

// The text buffer a field type needs; -1 for a bad field type.
int32_t field_text_buffer_size(const ConvDef &d)
{
    auto at_least = [&d](int32_t minimum) {
        // The buffer counts 32-bit code points, so the length is multiplied by four after one unit
        // is added. With a minimum of 32, a FieldLen of 5 gives 24 and is raised to 32, while 10
        // gives 44.
        int32_t size = (d.FieldLen + 1) * 4;
        return size < minimum ? minimum : size;
    };
    switch (d.FieldType) {
    case 1:
        return (d.FieldLen + 3) * 4;
    case 2:
    case 3:
    case 4:
    case 6:
        return 4;
    case 5:
    case 7:
        return 8;
    case 8:
    case 50:
        return 800;
    case 9:
        return d.FieldLen * 4;
    case 20:
    case 22:
    case 40:
    case 41:
        return at_least(32);
    case 21:
    case 23:
        return at_least(40);
    default:
        return -1;
    }
}

// The bytes a field takes in a fixed-width record; 0 for a variable field,
// -1 for a bad field type.
int32_t field_fixed_size(const ConvDef &d)
{
    switch (d.FieldType) {
    case 1:
    case 9:
        return d.FieldLen;
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
    case 6:
    case 41:
        return 4;
    case 5:
    case 7:
    case 21:
    case 23:
        return 8;
    case 20:
    case 22:
    case 40:
        return 6;
    case 8:
    case 50:
        return 0;
    default:
        return -1;
    }
}

// A definition owns its two buffers and its translation. The pointers are cleared afterwards, so a
// second pass over the same definition finds nothing left to release.
void free_def_buffers(ConvDef &d)
{
    IeFree(d.FieldData);
    IeFree(d.ColData);
    if (d.Translation)
        iecharsettranslate_free(const_cast<CharsetTranslation *>(d.Translation));
    d.FieldData = nullptr;
    d.ColData = nullptr;
    d.Translation = nullptr;
}

// An alignment of 0 means no padding and returns the value as it is. Otherwise the result is the
// next multiple: 9 with alignment 4 gives (9 + 3) / 4 * 4 = 12.
int32_t round_up(int32_t value, int32_t alignment)
{
    return alignment > 0 ? (value + alignment - 1) / alignment * alignment : value;
}

} // namespace

// ---- the layout itself ----------------------------------------------------------------

RecordLayout *NewRecordLayout(ImpExpHandle *handle)
{
    RecordLayout *layout = static_cast<RecordLayout *>(IeCalloc(handle, sizeof(RecordLayout)));
    if (!layout)
        return nullptr;
    // These are the defaults a caller may overwrite. The file type is left at zero, which is
    // FILE_UDF, so a layout for NRB or CSV data must have its type set.
    layout->separator = ',';
    layout->terminator = '\n';
    return layout;
}

void FreeRecordLayout(RecordLayout *layout)
{
    if (!layout)
        return;
    // The loop runs over the capacity and not over def_count, so buffers held by definitions past
    // the count are freed too. This relies on GrowConvDefs having initialised the spare entries.
    for (int32_t i = 0; i < layout->def_capacity; ++i)
        free_def_buffers(layout->defs[i]);
    IeFree(layout->defs);
    IeFree(layout->by_field);
    IeFree(layout->null_text);
    IeFree(layout->formats.DateFormat);
    IeFree(layout->formats.TimeFormat);
    IeFree(layout->formats.TimestampFormat);
    IeFree(layout->decimal_points);
    IeFree(layout->thousands_separators);
    IeFree(layout);
}

// Growing can move the array. Pointers into it, such as the by_field entries set by
// InitSpaceAndAlign, a result of FindConvDef or the addresses given to the text reader, are stale
// afterwards, so growth has to come before those steps.
int16_t GrowConvDefs(ImpExpHandle *handle, RecordLayout *layout, int32_t capacity)
{
    // The array never shrinks, and a request that already fits succeeds without touching anything.
    if (capacity <= layout->def_capacity)
        return IMPEXP_SUCCESS;
    if (capacity > INT16_MAX) {
        // Definition numbers are 16 bits wide.
        return IssueMessage(handle, 101);
    }
    // The result goes into a local first: on failure the layout keeps its old array and capacity,
    // and FreeRecordLayout can still release them.
    void *grown = IeRealloc(handle, layout->defs, sizeof(ConvDef) * static_cast<size_t>(capacity));
    if (!grown)
        return IMPEXP_ERROR;
    layout->defs = static_cast<ConvDef *>(grown);
    int32_t old = layout->def_capacity;
    layout->def_capacity = capacity;
    // Only the added entries, from the old capacity upwards, are initialised; existing definitions
    // keep their contents. def_count is left to the caller.
    AppendBlankConvDefs(handle, layout->defs, layout->file_type, old, capacity - old);
    return IMPEXP_SUCCESS;
}

// ---- catalogue types ----------------------------------------------------------------------

int16_t MapCatalogueType(ImpExpHandle *handle, int16_t datatype, int16_t numtype, int16_t length, int16_t precisn,
                         int16_t scale, int16_t *type, int16_t *size, int16_t *scale_out)
{
    *type = 0;
    *size = 0;
    *scale_out = 0;
    // The outputs were zeroed above and are filled only through this helper, so every path that
    // ends in a message leaves type, size and scale at 0.
    auto set = [&](int16_t t, int16_t s, int16_t sc) {
        *type = t;
        *size = s;
        *scale_out = sc;
        return IMPEXP_SUCCESS;
    };
    // Character columns take their size from the catalogue's scale, not from length or precisn:
    // numtype 12 with scale 20 becomes SQL_CHAR of size 20 and scale 0.
    if (datatype == CATALOGUE_CHARACTER) {
        switch (numtype) {
        case 10:
        case 12:
            return set(SQL_CHAR, scale, 0);
        case 304:
        case 306:
            return set(SQL_VARCHAR, scale, 0);
        default:
            return IssueMessage(handle, 904, numtype);
        }
    }
    if (datatype != CATALOGUE_OTHER)
        return IssueMessage(handle, 903, datatype);
    switch (numtype) {
    case 21:
    case 22:
        return set(SQL_DECIMAL, precisn, scale);
    case 27:
        return set(SQL_DOUBLE, 8, 0);
    case 33:
        return set(SQL_FLOAT, 8, 0);
    // One numtype covers all the integer columns, and the length in bytes tells them apart. A
    // length other than 1, 2, 4 or 8 is refused with message 905.
    case 46:
        switch (length) {
        case 1:
            return set(SQL_TINYINT, length, 0);
        case 2:
            return set(SQL_SMALLINT, length, 0);
        case 4:
            return set(SQL_INTEGER, length, 0);
        case 8:
            return set(SQL_BIGINT, length, 0);
        default:
            return IssueMessage(handle, 905, length);
        }
    case 57:
        return set(SQL_NUMERIC, precisn, scale);
    case 70:
        return set(SQL_REAL, 4, 0);
    case 120:
        return set(SQL_DATE, 4, 0);
    case 121:
        return set(SQL_TIME, 4, scale);
    case 122:
        return set(SQL_TIMESTAMP, 8, scale);
    case 127:
        return set(COLUMN_TIME_ZONE, 4, scale);
    case 128:
        return set(COLUMN_TIMESTAMP_ZONE, 8, scale);
    // This numtype is known but has a message of its own instead of the general 904.
    case 166:
        return IssueMessage(handle, 212);
    default:
        return IssueMessage(handle, 904, numtype);
    }
}

// ---- pairing and sizes ------------------------------------------------------------------

int16_t CheckNullableCols(ImpExpHandle *handle, RecordLayout *layout)
{
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">CheckNullableCols\n");
    int16_t status = IMPEXP_SUCCESS;
    bool import = is_import_kind(handle->kind);
    for (int32_t i = 0; i < layout->def_count; ++i) {
        const ConvDef &d = layout->defs[i];
        // What remains is a column that no file field feeds or receives. Excluded definitions are
        // left out because they take no data by design.
        if (d.Excluded || d.FieldNo != 0 || d.ColNo == 0)
            continue;
        // An import distinguishes a nullable column (220) from one that does not accept NULL
        // (219); an export uses 221 for both.
        int32_t number = import ? (d.Nullable ? 220 : 219) : 221;
        // The loop goes on after a message, so one run reports every unpaired column, and
        // MinResult combines the statuses.
        status = MinResult(status, IssueMessage(handle, number, d.ColNo, d.Name));
    }
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<CheckNullableCols, result %d\n", status);
    return status;
}

// Needs file_type, column_count, the definitions and, where used, the by_field array in place. It
// sets the padding that BinaryRowSize relies on and allocates the buffers that BindReaderFields
// hands to the reader.
int16_t InitSpaceAndAlign(ImpExpHandle *handle, RecordLayout *layout)
{
    int16_t status = IMPEXP_SUCCESS;
    bool fields = layout->file_type == FILE_UDF || layout->file_type == FILE_NRB;
    for (int32_t i = 0; i < layout->def_count && status == IMPEXP_SUCCESS; ++i) {
        ConvDef &d = layout->defs[i];
        if (d.Excluded)
            continue;
        if (d.ColNo != 0) {
            d.Alignment = 0;
            // The last column has no successor and keeps an alignment of 0, so the end of the row
            // is not padded.
            if (d.ColNo < layout->column_count) {
                for (int32_t j = i + 1; j < layout->def_count; ++j) {
                    const ConvDef &next = layout->defs[j];
                    if (next.Excluded)
                        continue;
                    // The padding belongs to the column before the gap but depends on the type of
                    // the next definition that is not excluded: 2 before a SMALLINT, 0 before a
                    // CHAR or TINYINT, 4 before anything else, VARCHAR included.
                    d.Alignment = next.ColType == SQL_SMALLINT                         ? 2
                                  : next.ColType == SQL_CHAR || next.ColType == SQL_TINYINT ? 0
                                                                                            : 4;
                    break;
                }
            }
            bool bad = !valid_column_type(d.ColType);
            if (bad)
                status = IssueMessage(handle, 906, d.ColType, d.Name);
            if (AllocValueBuffer(handle, &d, bad ? 50 : value_buffer_size(d)) != IMPEXP_SUCCESS)
                return IMPEXP_ERROR;
            if (bad)
                break;
            // A CSV layout has no field types to go by, so its text buffer is allocated here with
            // the column. The other file kinds get theirs in the field branch below.
            if (layout->file_type == FILE_CSV && AllocTextBuffer(handle, &d, csv_text_buffer_size(d)) != 0)
                return IMPEXP_ERROR;
        }
        if (fields && d.FieldNo > 0) {
            // by_field gives access by field number, which counts from 1. The bound keeps a number
            // above field_count from writing past the array.
            if (layout->by_field && d.FieldNo <= layout->field_count)
                layout->by_field[d.FieldNo - 1] = &d;
            int32_t size = field_text_buffer_size(d);
            if (size < 0) {
                log_printf(LOG_ERROR, "bad field type found in InitSpaceAndAlign\n");
                status = IssueMessage(handle, 907, d.FieldType, d.Name);
                break;
            }
            if (AllocTextBuffer(handle, &d, size) != IMPEXP_SUCCESS)
                return IMPEXP_ERROR;
        }
    }
    return status;
}

// Returns the record length of a fixed-width file, 0 when records have no fixed length, and -1
// after message 907 for a bad field type.
int32_t FixedRecSize(ImpExpHandle *handle, const RecordLayout *layout)
{
    if (layout->file_type != FILE_UDF)
        return 0;
    int32_t total = 0;
    for (int32_t i = 0; i < layout->def_count; ++i) {
        const ConvDef &d = layout->defs[i];
        // Only definitions without a file field are skipped. Excluded ones still count, because
        // their bytes are present in the record.
        if (d.FieldNo == 0)
            continue;
        int32_t size = field_fixed_size(d);
        if (size < 0) {
            log_printf(LOG_ERROR, "bad field type found in FixedRecSize\n");
            IssueMessage(handle, 907, d.FieldType, d.Name);
            return -1;
        }
        // A single variable field makes the whole record variable, so the sum so far is dropped.
        if (size == 0)
            return 0;
        // For example, a type 1 field of length 10, a type 3 and a type 5 field add up to 10 + 2 +
        // 8 = 20 bytes.
        total += size;
    }
    return total;
}

// The row begins with four bytes for every started group of 32 columns: 32 columns take 4 bytes,
// 33 take 8. Alignment must already have been set by InitSpaceAndAlign.
int32_t BinaryRowSize(const RecordLayout *layout)
{
    int32_t total = (layout->column_count + 31) / 32 * 4;
    for (int32_t i = 0; i < layout->def_count; ++i) {
        const ConvDef &d = layout->defs[i];
        if (d.Excluded)
            continue;
        switch (d.ColType) {
        case SQL_CHAR:
            total = round_up(total + ConvDefCharWidth(&d) * d.ColPrec, d.Alignment);
            break;
        // The types whose size may not be a multiple of four round up to what the next column
        // needs. In a row of TINYINT, SMALLINT and INTEGER, 4 + 1 is rounded to 6, 6 + 2 stays 8,
        // and the INTEGER ends the row at 12.
        case SQL_SMALLINT:
            total = round_up(total + 2, d.Alignment);
            break;
        case SQL_TINYINT:
            total = round_up(total + 1, d.Alignment);
            break;
        case SQL_INTEGER:
        case SQL_REAL:
        case SQL_DATE:
        case SQL_TIME:
        case COLUMN_TIME_ZONE:
            total += 4;
            break;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            // Up to nine digits fit a 32-bit integer; from precision 10 on the value takes eight
            // bytes.
            total += d.ColPrec <= 9 ? 4 : 8;
            break;
        case SQL_BIGINT:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_TIMESTAMP:
        case COLUMN_TIMESTAMP_ZONE:
        case SQL_VARCHAR: // a reference to the value in the row's variable part
            total += 8;
            break;
        default:
            break;
        }
    }
    return total;
}

// Adds up the variable part of the current row, so it holds only after the row's fields have been
// converted. It complements BinaryRowSize, which counts just the 8-byte references.
int32_t VarcharDataSize(const RecordLayout *layout)
{
    int32_t total = 0;
    for (int32_t i = 0; i < layout->def_count; ++i) {
        const ConvDef &d = layout->defs[i];
        // A NULL value adds nothing, whatever ConvLen still holds.
        if (!d.Excluded && !d.SetNull && d.ColType == SQL_VARCHAR)
            total += d.ConvLen;
    }
    return total;
}

// Looks up the descriptor without posting anything: an unsupported type gives false and zeros.
// NrbColumnDescriptor wraps it for callers that want message 906. The charset is nonzero only for
// character columns.
bool NrbDescriptorOf(const ConvDef *def, int32_t *type, int32_t *length, int32_t *third, int32_t *charset)
{
    *charset = 0;
    const int32_t scale = def->ColScale;
    auto set = [&](int32_t t, int32_t l, int32_t th) {
        *type = t;
        *length = l;
        *third = th;
        return true;
    };
    switch (def->ColType) {
    case SQL_CHAR:
        *charset = def->ColCharset;
        // CHAR and VARCHAR share descriptor type 5 and differ only in the third value, 1 for the
        // fixed length and 0 for the varying one.
        return set(5, def->ColPrec, 1);
    case SQL_VARCHAR:
        *charset = def->ColCharset;
        return set(5, def->ColPrec, 0);
    case SQL_NUMERIC:
        return set(6, def->ColPrec, scale);
    case SQL_DECIMAL:
        return set(7, def->ColPrec, scale);
    case SQL_BIGINT:
        // A BIGINT is described just as a DECIMAL of precision 18 and scale 0 would be, so the
        // descriptor alone does not tell the two apart.
        return set(7, 18, 0);
    case SQL_INTEGER:
        return set(8, 9, 1);
    case SQL_SMALLINT:
        // SMALLINT and TINYINT share type 9; the length, 4 or 2, separates them.
        return set(9, 4, 1);
    case SQL_TINYINT:
        return set(9, 2, 1);
    case SQL_FLOAT:
        return set(10, 51, 11);
    case SQL_REAL:
        return set(11, 23, 7);
    case SQL_DOUBLE:
        return set(12, 51, 11);
    case SQL_DATE:
        return set(13, 10, 0);
    case SQL_TIME:
        // The length is that of the value written as text: 8 characters for hh:mm:ss, plus a point
        // and the fraction digits when there is a scale. Scale 3 gives 12.
        return set(14, scale ? scale + 9 : 8, scale);
    case SQL_TIMESTAMP:
        // Nineteen characters cover the date, a separator and the time; with scale 6 the length is
        // 26.
        return set(15, scale ? scale + 20 : 19, scale);
    case COLUMN_TIME_ZONE:
        // The zone offset adds six characters to the plain form: 14 without a fraction, 18 with
        // scale 3. The timestamp below grows in the same way from 19 to 25.
        return set(16, scale ? scale + 15 : 14, scale);
    case COLUMN_TIMESTAMP_ZONE:
        return set(17, scale ? scale + 26 : 25, scale);
    default:
        *type = *length = *third = 0;
        return false;
    }
}

int16_t NrbColumnDescriptor(ImpExpHandle *handle, const ConvDef *def, int32_t *type, int32_t *length, int32_t *third,
                            int32_t *charset)
{
    if (NrbDescriptorOf(def, type, length, third, charset))
        return IMPEXP_SUCCESS;
    return IssueMessage(handle, 906, def->ColType, def->Name);
}

// ---- names and texts ------------------------------------------------------------------------

void Utf8ToWideName(char16_t *out, const char *text)
{
    // The output needs room for 129 units: at most 128 of the name and the closing zero. Null text
    // gives an empty name.
    int32_t n = 0;
    const char *bytes = text ? text : "";
    const size_t length = strlen(bytes);
    size_t pos = 0;
    while (pos < length) {
        // A byte that starts no character stands for itself, as narrow
        // names compare with wide ones unit by byte.
        UcsError error = 0;
        const uint32_t cp = ucs_utf8_next(bytes, length, &pos, &error);
        char16_t units[2];
        const int k = ucs_utf16_put(cp, units, '?');
        // A character that needs two units is kept whole or dropped: with 127 units written, a
        // surrogate pair would make 129, so the name ends there.
        if (n + k > 128)
            break;
        for (int i = 0; i < k; ++i)
            out[n++] = units[i];
    }
    out[n] = 0;
}

ConvDef *FindConvDef(RecordLayout *layout, const char *name)
{
    char16_t wide[129];
    // The searched name is converted and cut by the same routine, so a long name is compared by
    // its first 128 units.
    Utf8ToWideName(wide, name);
    for (int32_t i = 0; i < layout->def_count; ++i) {
        const char16_t *a = layout->defs[i].Name;
        const char16_t *b = wide;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        // The walk stops at the first difference or at the end of the definition's name, so
        // equality here means both strings ended together and a mere prefix does not match. The
        // comparison is case-sensitive, and the first match wins.
        if (*a == *b)
            return &layout->defs[i];
    }
    return nullptr;
}

int16_t SetLayoutTexts(ImpExpHandle *handle, RecordLayout *layout, const char *date_format, const char *time_format,
                       const char *timestamp_format, const char *null_text)
{
    struct {
        const char *text;
        char **slot;
    } texts[] = {{date_format, &layout->formats.DateFormat},
                 {time_format, &layout->formats.TimeFormat},
                 {timestamp_format, &layout->formats.TimestampFormat},
                 {null_text, &layout->null_text}};
    for (auto &t : texts) {
        // Null or empty text leaves the present setting alone. It also means that null_text, when
        // set here, is never an empty string.
        if (!t.text || !*t.text)
            continue;
        size_t size = strlen(t.text) + 1;
        char *copy = static_cast<char *>(IeCalloc(handle, size));
        if (!copy)
            return IMPEXP_ERROR;
        memcpy(copy, t.text, size);
        // The old text is released only once its replacement is complete, so a failed allocation
        // keeps it. Texts earlier in the list have been replaced by then.
        IeFree(*t.slot);
        *t.slot = copy;
    }
    return IMPEXP_SUCCESS;
}

int16_t AllocValueBuffer(ImpExpHandle *handle, ConvDef *def, int32_t size)
{
    // At least one byte is requested, so a size of 0 still yields a buffer. The old buffer goes
    // only after the new one exists, and its contents are not carried over.
    void *buffer = IeCalloc(handle, static_cast<size_t>(size > 0 ? size : 1));
    if (!buffer)
        return IMPEXP_ERROR;
    IeFree(def->ColData);
    def->ColData = static_cast<unsigned char *>(buffer);
    return IMPEXP_SUCCESS;
}

int16_t AllocTextBuffer(ImpExpHandle *handle, ConvDef *def, int32_t size)
{
    void *buffer = IeCalloc(handle, static_cast<size_t>(size > 0 ? size : 1));
    if (!buffer)
        return IMPEXP_ERROR;
    IeFree(def->FieldData);
    def->FieldData = buffer;
    // The capacity records the size asked for, not the one-byte minimum, and the character count
    // restarts because the new buffer holds no text yet.
    def->FieldCapacity = size;
    def->FieldChars = 0;
    return IMPEXP_SUCCESS;
}

// ---- the handle's layout and settings -----------------------------------------------------------

RecordLayout *LayoutOf(ImpExpHandle *handle)
{
    // Only the kinds that convert record by record on this side are served. The others,
    // OP_IMP_SERVER_CONV with its layout in the load state included, get null, so callers must be
    // ready for that.
    switch (handle->kind) {
    case OP_IMP_CONV:
    case OP_IMP_CONV_LOAD:
        return handle->conv.layout;
    case OP_EXP_UNLOAD_CONV:
    case OP_EXP_CONV:
        return handle->exp.layout;
    default:
        return nullptr;
    }
}

ImportConvSettings *ImportSettingsOf(ImpExpHandle *handle)
{
    // The result points into the handle and lives as long as it does. Null is a normal answer, and
    // BindReaderFields and FieldIsNull accept it as meaning that no option is set.
    return handle->kind == OP_IMP_CONV || handle->kind == OP_IMP_CONV_LOAD ? &handle->conv.settings : nullptr;
}

ExportConvSettings *ExportSettingsOf(ImpExpHandle *handle)
{
    return handle->kind == OP_EXP_UNLOAD_CONV || handle->kind == OP_EXP_CONV ? &handle->exp.settings : nullptr;
}

// ---- the text reader ------------------------------------------------------------------------------

int32_t BindReaderFields(TextReader *reader, RecordLayout *layout, const ImportConvSettings *settings)
{
    bool pad_short_rows = settings && settings->PadShortRows;
    for (int32_t i = 0; i < layout->def_count; ++i) {
        ConvDef &d = layout->defs[i];
        if (d.Excluded) {
            // The reader's index is the position in defs, so an excluded definition still uses one
            // up; otherwise the fields after it would shift.
            TextReaderSkipField(reader, i);
            continue;
        }
        // The reader gets the addresses of the definition's own buffer and counter. A later
        // AllocTextBuffer or GrowConvDefs makes them stale, and the fields must then be bound
        // again.
        TextReaderBindField(reader, i, static_cast<uint32_t *>(d.FieldData), d.FieldCapacity, &d.FieldChars);
        bool character = d.ColType == SQL_CHAR || d.ColType == SQL_VARCHAR;
        // A line end inside a character field is data, except in the last
        // field, where it ends the record, or when short rows are padded.
        bool last = i == layout->def_count - 1;
        TextReaderSetTerminatorInField(reader, i, character && !last && !pad_short_rows);
        // Leading spaces are part of a character value but carry no meaning before a number, date
        // or time.
        TextReaderSetTrimLeading(reader, i, !character);
    }
    return layout->def_count;
}

bool FieldIsNull(const TextReader *reader, int32_t index, const uint32_t *text, int32_t length, const ConvDef *def,
                 const RecordLayout *layout, const ImportConvSettings *settings)
{
    bool date_or_time = is_date_or_time(def->ColType);
    // Under LoadNoNulls a blank INTEGER field is not NULL, while a blank DATE field still is.
    bool no_nulls = settings && settings->LoadNoNulls && !date_or_time;
    if (TextReaderFieldBlank(reader, index))
        return !no_nulls;
    // An empty field that is not blank by the reader's test is NULL unless LoadNoNulls applies or
    // ZeroLengthStrings asks for empty strings.
    if (length == 0)
        return !(no_nulls || (settings && settings->ZeroLengthStrings));
    if (layout->null_text) {
        int32_t n = static_cast<int32_t>(strlen(layout->null_text));
        // The whole field has to match: with a null text of NULL, the field NULLS has five code
        // points and is kept as data.
        if (length == n && CompareCodePoints(text, layout->null_text, n) == 0)
            return true;
    }
    return false;
}
