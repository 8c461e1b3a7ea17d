// The record layout without a server: catalogue types, buffer sizes and
// alignments, the binary row size, fixed record sizes, NRB column
// descriptors, columns without fields, NULL fields and reader bindings.
#include "libs/ie/checkpoint.h"
#include "libs/ie/layout.h"
#include "libs/ie/session.h"
#include "libs/ie/tablestate.h"
#include "libs/ie/textreader.h"

#include "ie_test_util.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <string>
#include <vector>

namespace {

using ietest::Msg;
using ietest::take_messages;

// A layout owned by the test, freed with it.
struct Layout {
    RecordLayout *l = NewRecordLayout(nullptr);
    ~Layout() { FreeRecordLayout(l); }
    // Adds a definition at the end, growing the array from 0 to 8 and then by doubling. Growth may
    // move the array, so finish with the returned reference before adding another definition.
    ConvDef &next()
    {
        int32_t n = l->def_count;
        if (n + 1 > l->def_capacity)
            GrowConvDefs(nullptr, l, l->def_capacity ? l->def_capacity * 2 : 8);
        l->def_count = static_cast<int16_t>(n + 1);
        return l->defs[n];
    }
    // Appends a column. ColNo counts from 1, because next() has already raised def_count.
    // column_count is set to def_count, so fields added to the same layout earlier would be
    // counted as columns.
    ConvDef &add(int16_t type, int16_t size, const char *name, int32_t charset = 1)
    {
        ConvDef &d = next();
        d.ColNo = l->def_count;
        d.ColType = type;
        d.ColPrec = size;
        d.ColCharset = charset;
        Utf8ToWideName(d.Name, name);
        l->column_count = l->def_count;
        return d;
    }
    ConvDef &field(int16_t number, uint8_t type, int16_t length, const char *name)
    {
        ConvDef &d = next();
        d.FieldNo = number;
        d.FieldType = type;
        d.FieldLen = length;
        Utf8ToWideName(d.Name, name);
        // field_count is the highest field number, not the number of definitions, because by_field
        // is sized by it and indexed by number.
        if (number > l->field_count)
            l->field_count = number;
        return d;
    }
};

TEST(Layout, CatalogueTypes)
{
    struct Case {
        int16_t datatype, numtype, length, precisn, scale;
        int16_t type, size, col_scale;
        int message; // 0: none
    };
    // For character types the size comes from the scale argument: length 52 with scale 50 gives
    // VARCHAR 50. Decimals take precision and scale as they are. For numtype 46 the length picks
    // the integer type: 1, 2, 4 or 8 bytes, while 3 is refused with 905. Date and time types get a
    // fixed size whatever the catalogue length, such as 4 for a DATE of length 6.
    const Case cases[] = {
        {209, 10, 20, 0, 20, SQL_CHAR, 20, 0, 0},
        {209, 306, 52, 0, 50, SQL_VARCHAR, 50, 0, 0},
        {210, 21, 12, 10, 2, SQL_DECIMAL, 10, 2, 0},
        {210, 57, 9, 7, 3, SQL_NUMERIC, 7, 3, 0},
        {210, 27, 8, 15, 0, SQL_DOUBLE, 8, 0, 0},
        {210, 33, 8, 15, 0, SQL_FLOAT, 8, 0, 0},
        {210, 70, 4, 7, 0, SQL_REAL, 4, 0, 0},
        {210, 46, 1, 2, 0, SQL_TINYINT, 1, 0, 0},
        {210, 46, 2, 4, 0, SQL_SMALLINT, 2, 0, 0},
        {210, 46, 4, 9, 0, SQL_INTEGER, 4, 0, 0},
        {210, 46, 8, 18, 0, SQL_BIGINT, 8, 0, 0},
        {210, 120, 6, 0, 0, SQL_DATE, 4, 0, 0},
        {210, 121, 6, 0, 3, SQL_TIME, 4, 3, 0},
        {210, 122, 16, 0, 6, SQL_TIMESTAMP, 8, 6, 0},
        {210, 127, 8, 0, 2, 15, 4, 2, 0},
        {210, 128, 18, 0, 0, 16, 8, 0, 0},
        {210, 46, 3, 0, 0, 0, 0, 0, 905},
        {210, 166, 16, 0, 0, 0, 0, 0, 212},
        {210, 99, 4, 0, 0, 0, 0, 0, 904},
        {209, 11, 4, 0, 4, 0, 0, 0, 904}, // BINARY
        {0, 46, 4, 9, 0, 0, 0, 0, 903},
    };
    for (const Case &c : cases) {
        ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
        // The -99 values show that the outputs are written on failure too: a refused type has to
        // leave three zeros.
        int16_t type = -99, size = -99, scale = -99;
        int16_t status = MapCatalogueType(h, c.datatype, c.numtype, c.length, c.precisn, c.scale, &type, &size, &scale);
        std::vector<Msg> got = take_messages(h);
        std::string label = std::to_string(c.datatype) + "/" + std::to_string(c.numtype);
        EXPECT_EQ(type, c.type) << label;
        EXPECT_EQ(size, c.size) << label;
        EXPECT_EQ(scale, c.col_scale) << label;
        if (c.message) {
            EXPECT_EQ(status, IMPEXP_ERROR) << label;
            ASSERT_EQ(got.size(), 1u) << label;
            // Only the number is compared in the table. The full text of one refusal is checked
            // after the loop.
            EXPECT_EQ(got[0].number, c.message) << label;
        } else {
            EXPECT_EQ(status, IMPEXP_SUCCESS) << label;
            EXPECT_TRUE(got.empty()) << label;
        }
        ietest::close_handle(h);
    }
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    int16_t type, size, scale;
    MapCatalogueType(h, 210, 46, 3, 0, 0, &type, &size, &scale);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{905, MSG_FATAL, "Bad Column Length 3"}}));
    ietest::close_handle(h);
}

TEST(Layout, BinaryRowSizeAlignsAsTheServerStoresRows)
{
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV_LOAD);
    Layout t;
    t.l->file_type = FILE_CSV;
    t.add(SQL_SMALLINT, 2, "A");
    t.add(SQL_INTEGER, 4, "B");
    t.add(SQL_CHAR, 3, "C", 1); // LATIN1: one byte a character
    t.add(SQL_TINYINT, 1, "D");
    t.add(SQL_BIGINT, 8, "E");
    // Sets the Alignment of each definition, which BinaryRowSize reads afterwards, so the order of
    // the two calls matters.
    ASSERT_EQ(InitSpaceAndAlign(h, t.l), IMPEXP_SUCCESS);
    // The SMALLINT pads for the INTEGER after it, the CHAR does not pad for
    // the TINYINT, the TINYINT pads for the BIGINT; the last column needs none.
    std::vector<int16_t> alignments;
    for (int i = 0; i < t.l->def_count; ++i)
        alignments.push_back(t.l->defs[i].Alignment);
    // The value kept with a column is the boundary its end is padded to, and 0 means no padding.
    EXPECT_EQ(alignments, (std::vector<int16_t>{4, 0, 0, 4, 0}));
    // The NULL bitmap takes bytes 0 to 3 and the SMALLINT 4 to 5. Two bytes of padding put the
    // INTEGER at 8. The CHAR follows at 12 and the TINYINT at 15. That ends at 16, already a
    // multiple of 4, so the BIGINT needs no padding and the row ends at 24.
    EXPECT_EQ(BinaryRowSize(t.l), 4 + 2 + 2 + 4 + 3 + 1 + 8);
    EXPECT_EQ(BinaryRowSize(t.l), 24);

    // A CHAR in a two-byte set counts two bytes a character; an excluded
    // column takes no room and the next one decides the alignment.
    Layout u;
    u.l->file_type = FILE_CSV;
    u.add(SQL_CHAR, 3, "C", 1031); // UCS2
    u.add(SQL_INTEGER, 4, "X").Excluded = 1;
    u.add(SQL_SMALLINT, 2, "S");
    u.add(SQL_VARCHAR, 10, "V");
    ASSERT_EQ(InitSpaceAndAlign(h, u.l), IMPEXP_SUCCESS);
    // The 2 comes from the SMALLINT. Had the excluded INTEGER in between counted, this would be 4.
    EXPECT_EQ(u.l->defs[0].Alignment, 2);
    // bitmap 4, CHAR 6 (already even), SMALLINT 2 padded to 4 for the VARCHAR, VARCHAR 8
    EXPECT_EQ(BinaryRowSize(u.l), 4 + 6 + 2 + 8);
    EXPECT_TRUE(take_messages(h).empty());
    ietest::close_handle(h);
}

TEST(Layout, BufferSizesByColumnAndFieldType)
{
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    Layout csv;
    csv.l->file_type = FILE_CSV;
    csv.add(SQL_CHAR, 10, "A");
    csv.add(SQL_VARCHAR, 100, "B");
    csv.add(SQL_INTEGER, 4, "C");
    csv.add(SQL_DATE, 4, "D");
    ASSERT_EQ(InitSpaceAndAlign(h, csv.l), IMPEXP_SUCCESS);
    // CSV text buffers: never below 140 bytes.
    EXPECT_EQ(csv.l->defs[0].FieldCapacity, 140);
    // Four bytes a character and 11 more: 411 for 100 characters. By the same formula the CHAR of
    // 10 would need 51, so the floor of 140 applies to it.
    EXPECT_EQ(csv.l->defs[1].FieldCapacity, 100 * 4 + 11);
    EXPECT_EQ(csv.l->defs[2].FieldCapacity, 140);
    // A date column gets more than the floor, whatever its size of 4 bytes.
    EXPECT_EQ(csv.l->defs[3].FieldCapacity, 200);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(csv.l->defs[i].ColData, nullptr);

    Layout udf;
    udf.l->file_type = FILE_UDF;
    // Each row gives a field type, its length and the buffer expected for it. The two types with
    // length 0 still get a buffer, of 800 bytes.
    const struct {
        uint8_t type;
        int16_t length;
        int32_t capacity;
    } fields[] = {{1, 10, 52}, {2, 1, 4}, {5, 8, 8}, {8, 0, 800}, {9, 5, 20}, {20, 6, 32},
                  {21, 12, 52}, {23, 8, 40}, {41, 4, 32}, {50, 0, 800}};
    int16_t number = 1;
    for (const auto &f : fields)
        udf.field(number++, f.type, f.length, "F");
    // InitSpaceAndAlign fills by_field but does not allocate it here. It has to run after the last
    // field is added: the ten fields outgrow the first capacity of 8, and pointers taken earlier
    // could point into the old array.
    udf.l->by_field = static_cast<ConvDef **>(calloc(static_cast<size_t>(udf.l->field_count), sizeof(ConvDef *)));
    ASSERT_EQ(InitSpaceAndAlign(h, udf.l), IMPEXP_SUCCESS);
    for (int i = 0; i < udf.l->def_count; ++i) {
        EXPECT_EQ(udf.l->defs[i].FieldCapacity, fields[i].capacity) << int(fields[i].type);
        // The fields are numbered from 1 without gaps, so field i + 1 is found at index i, the
        // position of its definition.
        EXPECT_EQ(udf.l->by_field[i], &udf.l->defs[i]);
    }
    EXPECT_TRUE(take_messages(h).empty());

    // Bad types are refused, naming the type and the column or field.
    Layout bad;
    bad.add(13, 4, "WEIRD");
    EXPECT_EQ(InitSpaceAndAlign(h, bad.l), IMPEXP_ERROR);
    // The refused column still has a data buffer, so callers must not take a non-null ColData as a
    // sign of success.
    EXPECT_NE(bad.l->defs[0].ColData, nullptr);
    Layout badfield;
    badfield.l->file_type = FILE_UDF;
    badfield.field(1, 77, 4, "ODD");
    // A bad field type also writes a line to standard error, so the capture has to be in place
    // before the call.
    ietest::CaptureStream err(stderr);
    EXPECT_EQ(InitSpaceAndAlign(h, badfield.l), IMPEXP_ERROR);
    EXPECT_EQ(err.text(), "bad field type found in InitSpaceAndAlign\n");
    // Both refusals were posted to the same handle, so they come out in the order of the two
    // calls.
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{906, MSG_FATAL, "Bad Column Type 13 on column WEIRD"},
                                                  {907, MSG_FATAL, "Bad Field Type 77 on field ODD"}}));
    ietest::close_handle(h);
}

TEST(Layout, FixedRecordSize)
{
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    Layout t;
    t.l->file_type = FILE_UDF;
    t.field(1, 1, 10, "A");
    t.field(2, 4, 4, "B");
    t.field(3, 7, 8, "C");
    t.field(4, 9, 5, "D");
    // The lengths add up: 10 + 4 + 8 + 5 = 27. A positive result is the record size, 0 means the
    // records have no fixed size, and -1 reports a bad field type.
    EXPECT_EQ(FixedRecSize(h, t.l), 27);
    // One field of this type is enough to make the whole record variable, whatever the other four
    // add up to.
    t.field(5, 50, 0, "E");
    EXPECT_EQ(FixedRecSize(h, t.l), 0);
    t.l->file_type = FILE_CSV;
    EXPECT_EQ(FixedRecSize(h, t.l), 0);

    Layout bad;
    bad.l->file_type = FILE_UDF;
    // A good field comes first, so the -1 shows that a partial sum is not returned when a later
    // field is bad.
    bad.field(1, 1, 3, "A");
    bad.field(2, 30, 3, "B");
    ietest::CaptureStream err(stderr);
    EXPECT_EQ(FixedRecSize(h, bad.l), -1);
    EXPECT_EQ(err.text(), "bad field type found in FixedRecSize\n");
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{907, MSG_FATAL, "Bad Field Type 30 on field B"}}));
    ietest::close_handle(h);
}

TEST(Layout, NrbColumnDescriptors)
{
    struct Case {
        int16_t type, size, scale;
        int32_t want[4];
    };
    // Integers are described by decimal digits: 18, 9, 4 and 2 for 8, 4, 2 and 1 bytes. Times are
    // described by the length of their text, with a point and the fraction digits added when there
    // is a scale: TIME 8 becomes 8 + 1 + 3 = 12 and TIMESTAMP 19 becomes 19 + 1 + 6 = 26.
    const Case cases[] = {
        {SQL_CHAR, 12, 0, {5, 12, 1, 1022}},  {SQL_VARCHAR, 40, 0, {5, 40, 0, 1022}},
        {SQL_NUMERIC, 7, 2, {6, 7, 2, 0}},    {SQL_DECIMAL, 12, 4, {7, 12, 4, 0}},
        {SQL_BIGINT, 8, 0, {7, 18, 0, 0}},    {SQL_INTEGER, 4, 0, {8, 9, 1, 0}},
        {SQL_SMALLINT, 2, 0, {9, 4, 1, 0}},   {SQL_TINYINT, 1, 0, {9, 2, 1, 0}},
        {SQL_FLOAT, 8, 0, {10, 51, 11, 0}},   {SQL_REAL, 4, 0, {11, 23, 7, 0}},
        {SQL_DOUBLE, 8, 0, {12, 51, 11, 0}},  {SQL_DATE, 4, 0, {13, 10, 0, 0}},
        {SQL_TIME, 4, 0, {14, 8, 0, 0}},      {SQL_TIME, 4, 3, {14, 12, 3, 0}},
        {SQL_TIMESTAMP, 8, 0, {15, 19, 0, 0}}, {SQL_TIMESTAMP, 8, 6, {15, 26, 6, 0}},
        {15, 4, 0, {16, 14, 0, 0}},           {15, 4, 2, {16, 17, 2, 0}},
        {16, 8, 0, {17, 25, 0, 0}},           {16, 8, 3, {17, 29, 3, 0}},
    };
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    for (const Case &c : cases) {
        ConvDef d = {};
        d.ColType = c.type;
        d.ColPrec = c.size;
        d.ColScale = c.scale;
        // Set for each type, yet the table expects it back for CHAR and VARCHAR alone. The others
        // must report 0.
        d.ColCharset = 1022;
        // Starts at -1 so that an output left unwritten shows up as a mismatch.
        int32_t got[4] = {-1, -1, -1, -1};
        EXPECT_EQ(NrbColumnDescriptor(h, &d, &got[0], &got[1], &got[2], &got[3]), IMPEXP_SUCCESS);
        EXPECT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(c.want, c.want + 4)) << c.type;
    }
    ConvDef bad = {};
    bad.ColType = -2;
    Utf8ToWideName(bad.Name, "RAW");
    int32_t a, b, c, d;
    EXPECT_EQ(NrbColumnDescriptor(h, &bad, &a, &b, &c, &d), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{906, MSG_FATAL, "Bad Column Type -2 on column RAW"}}));
    ietest::close_handle(h);
}

TEST(Layout, ColumnsWithoutAField)
{
    for (int16_t kind : {OP_IMP_CONV_LOAD, OP_EXP_UNLOAD_CONV}) {
        ImpExpHandle *h = ietest::make_handle(kind);
        Layout t;
        t.add(SQL_INTEGER, 4, "ID").FieldNo = 1;
        t.add(SQL_VARCHAR, 10, "NOTE").Nullable = 1;
        t.add(SQL_INTEGER, 4, "COUNT"); // NOT NULL
        t.add(SQL_INTEGER, 4, "SKIPPED").Excluded = 1;
        // The three columns without a field are told apart. An import can load NULLs into NOTE, so
        // that is a warning, but it has nothing to put into COUNT, so that is fatal. The excluded
        // column is passed over. An export treats NOTE and COUNT alike, because the loss does not
        // depend on whether NULLs are allowed.
        int16_t status = CheckNullableCols(h, t.l);
        std::vector<Msg> got = take_messages(h);
        if (kind == OP_IMP_CONV_LOAD) {
            // The status is that of the worst message, not of the first one.
            EXPECT_EQ(status, IMPEXP_ERROR);
            EXPECT_EQ(got, (std::vector<Msg>{
                               {220, MSG_WARNING, "Column 2 (NOTE) has no OXA_FIELD entry; NULLs will be loaded"},
                               {219, MSG_FATAL,
                                "Column 3 (COUNT) has no OXA_FIELD entry and is defined as NOT NULL\nUnable to "
                                "determine what data to load for this column"}}));
        } else {
            // An export goes on, warned.
            EXPECT_EQ(status, IMPEXP_WARNING);
            EXPECT_EQ(got, (std::vector<Msg>{
                               {221, MSG_WARNING, "Column 2 (NOTE) has no OXA_FIELD entry; export data may be lost"},
                               {221, MSG_WARNING, "Column 3 (COUNT) has no OXA_FIELD entry; export data may be lost"}}));
        }
        ietest::close_handle(h);
    }
}

TEST(Layout, BlankDefinitionsTakeTheExcludedPositions)
{
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV_LOAD);
    int32_t excluded[] = {2, 4};
    // Allocated with malloc because the list belongs to the handle and is released with it.
    h->excluded_columns = static_cast<int32_t *>(malloc(sizeof excluded));
    memcpy(h->excluded_columns, excluded, sizeof excluded);
    h->excluded_count = 2;
    ConvDef defs[8];
    // The fourth argument is the index to start at and the fifth the number to add. The result is
    // the new total: 0 + 3 = 3, then 3 + 5 = 8.
    EXPECT_EQ(AppendBlankConvDefs(h, defs, FILE_CSV, 0, 3), 3);
    // Positions go on from the start index, so the first definition of this call is number 4 and
    // matches the exclusion list.
    EXPECT_EQ(AppendBlankConvDefs(h, defs, FILE_CSV, 3, 5), 8);
    std::string marks;
    for (const ConvDef &d : defs)
        marks += std::to_string(d.FieldNo) + (d.Excluded ? "x " : " ");
    EXPECT_EQ(marks, "1 2x 3 4x 5 6 7 8 ");
    // Fixed-width fields are numbered by the format, not by position.
    AppendBlankConvDefs(h, defs, FILE_UDF, 0, 2);
    EXPECT_EQ(defs[0].FieldNo, 0);
    // The exclusion still goes by position for fixed-width fields: index 1 is position 2.
    EXPECT_EQ(defs[1].Excluded, 1);
    ietest::close_handle(h);
}

TEST(Layout, NullFieldsOfDelimitedRecords)
{
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    // Six fields: the null text, a longer word beginning with it, an empty field, a quoted empty
    // field, two blanks and the quoted null text.
    ietest::TmpFile file("NULL,NULLX,,\"\",  ,\"NULL\"\n");
    TextReader *r = TextReaderOpen(h, file.path(), nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(TextReaderReadRecord(r), 6);
    Layout t;
    SetLayoutTexts(h, t.l, nullptr, "", nullptr, "NULL");
    EXPECT_STREQ(t.l->null_text, "NULL");
    EXPECT_EQ(t.l->formats.TimeFormat, nullptr);
    ConvDef text = {}, date = {};
    text.ColType = SQL_VARCHAR;
    date.ColType = SQL_DATE;
    ImportConvSettings plain = {}, no_nulls = {}, zero_length = {};
    no_nulls.LoadNoNulls = 1;
    zero_length.ZeroLengthStrings = 1;
    struct Case {
        const ConvDef *def;
        const ImportConvSettings *settings;
        const char *want; // one flag a field
    };
    // Each string has one flag per field of the record. The 0 in second place shows that the whole
    // field has to equal the null text, not just its beginning.
    const Case cases[] = {
        {&text, &plain, "101111"},       // the null text (quoted too), empty, quoted empty, blank
        {&text, &no_nulls, "100001"},    // nothing but the null text is NULL
        {&date, &no_nulls, "101111"},    // a date or time still takes NULLs
        {&text, &zero_length, "101011"}, // a quoted empty field is an empty string
    };
    for (const Case &c : cases) {
        std::string got;
        for (int32_t i = 0; i < 6; ++i) {
            int32_t length = 0;
            const uint32_t *field = TextReaderFieldText(r, i, &length);
            // The reader and the index are passed along with the text because an empty field and a
            // quoted empty one both arrive with length 0. The reader can still tell them apart.
            got += FieldIsNull(r, i, field, length, c.def, t.l, c.settings) ? '1' : '0';
        }
        EXPECT_EQ(got, c.want);
    }
    TextReaderClose(r);
    ietest::close_handle(h);
}

TEST(Layout, ReaderFieldsBoundToTheDefinitions)
{
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    ietest::TmpFile file("1,skip,abc\n");
    TextReader *r = TextReaderOpen(h, file.path(), nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    Layout t;
    t.l->file_type = FILE_CSV;
    t.add(SQL_INTEGER, 4, "N");
    t.add(SQL_INTEGER, 4, "X").Excluded = 1;
    t.add(SQL_CHAR, 5, "C");
    t.add(SQL_VARCHAR, 5, "V");
    // Has to run before the binding, since it allocates the buffers the reader's fields are bound
    // to.
    ASSERT_EQ(InitSpaceAndAlign(h, t.l), IMPEXP_SUCCESS);
    for (uint8_t pad : {0, 1}) {
        ImportConvSettings settings = {};
        settings.PadShortRows = pad;
        // The result counts the excluded column too, since the reader still has to step over its
        // text.
        EXPECT_EQ(BindReaderFields(r, t.l, &settings), 4);
        std::string switches;
        for (int i = 0; i < 4; ++i)
            switches += std::to_string(r->fields[i].skip) + std::to_string(r->fields[i].terminator_in_field) +
                        std::to_string(r->fields[i].trim_leading) + " ";
        // skip, line end is data, leading blanks trimmed
        EXPECT_EQ(switches, pad ? "001 100 000 000 " : "001 100 010 000 ") << int(pad);
    }
    // The bindings of the last round, with padding on, are still in force. The line end after
    // "abc" therefore ends the record after three fields although four are defined.
    ASSERT_EQ(TextReaderReadRecord(r), 3);
    EXPECT_EQ(t.l->defs[0].FieldChars, 1);
    // The buffer holds one 32-bit value per character. Finding "abc" here shows that the skipped
    // field kept its place and did not shift the later ones.
    EXPECT_EQ(static_cast<uint32_t *>(t.l->defs[2].FieldData)[0], uint32_t('a'));
    TextReaderClose(r);
    ietest::close_handle(h);
}

TEST(Layout, DefinitionsFoundByTheirUtf8Names)
{
    Layout t;
    t.add(SQL_INTEGER, 4, "ID");
    t.add(SQL_INTEGER, 4, "GRÖSSE");
    EXPECT_EQ(FindConvDef(t.l, "GRÖSSE"), &t.l->defs[1]);
    EXPECT_EQ(FindConvDef(t.l, "ID"), &t.l->defs[0]);
    // "ID" is a prefix of this name, so the comparison must cover the whole name.
    EXPECT_EQ(FindConvDef(t.l, "IDX"), nullptr);
}

TEST(Layout, NameBytesThatAreNoUtf8StandForThemselves)
{
    // The literal with "B" is split because a hexadecimal escape would otherwise take the B as
    // another digit.
    struct Case {
        const char *name;
        std::u16string wide;
    } cases[] = {
        {"GR\xC3\x96SSE", u"GR\u00D6SSE"},
        {"GR\xD6SSE", u"GR\xD6SSE"},              // Latin-1
        {"A\xC0\x80" "B", u"A\xC0\x80" "B"},         // an overlong NUL does not end the name
        {"\xED\xA0\x80", u"\xED\xA0\x80"},         // nor does a surrogate value make a lone surrogate
        {"\xF4\x90\x80\x80", u"\xF4\x90\x80\x80"}, // above U+10FFFF
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
    };
    for (const Case &c : cases) {
        char16_t wide[129];
        Utf8ToWideName(wide, c.name);
        // The comparison reads up to the first zero unit, so an overlong NUL decoded to a real one
        // would leave just "A". The valid four-byte sequence is U+1F600. Less 0x10000 that is
        // 0xF600, which splits into the pair D83D and DE00.
        EXPECT_EQ(std::u16string(wide), c.wide) << c.name;
    }
}

TEST(Session, ServerErrorCodesAndVersionTexts)
{
    // The second letter goes into the top byte and the first letter below it, with the four digits
    // as hexadecimal in the low half. 'I' is 0x49 and 'C' is 0x43, which gives 0x49432013.
    EXPECT_EQ(ParseServerErrorCode("CI2013"), static_cast<int32_t>(0x49432013u));
    EXPECT_EQ(ParseServerErrorCode("DA0005"), static_cast<int32_t>(0x41440005u));
    EXPECT_EQ(ParseServerErrorCode("IE0101") >> 16 & 0xFFFF, 0x4549);
    // A text too short for a code gives 0, as a null pointer does.
    EXPECT_EQ(ParseServerErrorCode("C"), 0);
    EXPECT_EQ(ParseServerErrorCode(nullptr), 0);
    // Major times 10000, minor times 100, plus the last part: 70000 + 900 + 2. Versions can then
    // be compared as plain integers.
    EXPECT_EQ(ServerVersionNumber("07.09.0002"), 70902);
    EXPECT_EQ(ServerVersionNumber("?.?.?"), 0);
    EXPECT_EQ(DriverVersionNumber("4.0.99"), 40099);
    EXPECT_EQ(DriverVersionNumber("4.1.0"), 40100);
    EXPECT_EQ(DriverVersionNumber("07.09.0002"), 70902);
    // The two parsers report failure differently: 0 for a server version and -1 for a driver
    // version.
    EXPECT_EQ(DriverVersionNumber("beta"), -1);
    // The result points into the searched text and keeps its case.
    EXPECT_STREQ(FindTextNoCase("(SeLeCt a from t)", "select"), "SeLeCt a from t)");
    EXPECT_EQ(FindTextNoCase("orders", "select"), nullptr);
}

TEST(Checkpoint, RowNamesKeepTheLast32Characters)
{
    EXPECT_EQ(CheckpointRowName("short"), "short");
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    // The end of the name is kept, not the beginning: 40 characters lose their first 8. Two long
    // names with the same last 32 characters therefore give the same row name.
    EXPECT_EQ(CheckpointRowName(forty.c_str()), forty.substr(8));
    // 31 ASCII characters and two of two bytes: the cut falls before the
    // first of them, not inside it.
    const std::string mixed = "\xC3\xA9" + std::string(31, 'x') + "\xC3\xA9";
    EXPECT_EQ(CheckpointRowName(mixed.c_str()), std::string(31, 'x') + "\xC3\xA9");
    // 32 characters in 33 bytes. The limit counts characters, so nothing is cut.
    EXPECT_EQ(CheckpointRowName(("\xC3\xA9" + std::string(31, 'y')).c_str()), "\xC3\xA9" + std::string(31, 'y'));
}

} // namespace
