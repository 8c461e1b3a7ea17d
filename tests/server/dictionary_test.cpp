// The dictionary, the catalog views and type information of qvtestserver,
// read with the query texts the driver sends for each catalog function (the
// view form and the dictionary form) over a sample schema with keys, a view
// and grants.
#include <gtest/gtest.h>

#include <memory>

#include "server/testserver_process.h"
#include "server/wire_client.h"

using namespace qvts;

namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// printf-like filling of %s, with %% for a percent sign.
std::string fmt(const std::string &f, const std::vector<std::string> &args)
{
    // Arguments are used up in order. Once they run out, each further %s becomes empty text, and
    // surplus arguments are ignored. A percent sign before any other character, or at the very
    // end, is copied as it stands.
    std::string out;
    size_t a = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        // The length test comes before f[i + 1] is read, so a percent sign in last position falls
        // through to the plain copy below.
        if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's') {
            out += a < args.size() ? args[a++] : "";
            // Skips the letter after the percent sign; the loop's own increment then moves past
            // it. Because the scan goes over f and not over out, a %s inside an argument is not
            // expanded again.
            ++i;
        } else if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == '%') {
            // A LIKE pattern in a text that goes through fmt needs its percent signs doubled, as
            // '%%PRIMARY KEY%%' in primary_keys_second. Texts joined on afterwards, such as the
            // predicates, are not scanned and keep single ones.
            out += '%';
            ++i;
        } else {
            out += f[i];
        }
    }
    return out;
}
std::string fmt_n(const std::string &f, const std::string &v, int n)
{
    // Every %s gets the same value, so n must equal the number of %s in the text: with a smaller n
    // the last casts would lose their character set without any error. With an empty v the marks
    // simply vanish and leave a blank.
    return fmt(f, std::vector<std::string>(n, v));
}

std::string lit(const std::string &s)
{
    // Embedded quotes are doubled, so O'B becomes 'O''B'. Backslashes stay as they are, because
    // pattern_pred hands them to LIKE as the escape character.
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

// The predicate builders of the catalog functions.
std::string pattern_pred(const std::string &expr, const std::string &arg)
{
    // Must come before the wildcard test: "%" puts no condition on the column at all, where it
    // would otherwise turn into a LIKE.
    if (arg == "%")
        return "";
    // An empty pattern asks for an empty name, unlike value_pred, where an empty argument means no
    // condition. A caller that wants everything has to pass "%".
    if (arg.empty())
        return " and " + expr + " = ''";
    // An underscore counts as a wildcard too, so C_STOMER goes out as like 'C_STOMER' and finds
    // CUSTOMER, and a plain name such as OXA_SCHEMA also becomes a LIKE. The C++ text '\\' is one
    // backslash in the SQL, which lets a caller write \_ for a literal underscore.
    if (arg.find_first_of("%_") != std::string::npos)
        return " and " + expr + " like " + lit(arg) + " escape '\\'";
    // The result of each builder starts with " and ", so it can only be appended where a WHERE
    // clause already holds a condition; the view texts use "where 1 = 1" for that.
    return " and " + expr + " = " + lit(arg);
}
std::string value_pred(const std::string &expr, const std::string &arg)
{
    // Exact match without wildcards. Passing "" for the schema therefore searches all schemas,
    // which many of the tests below rely on.
    return arg.empty() ? std::string() : " and " + expr + "=" + lit(arg);
}

// Five select items derived from the codes of OXA_COLUMN, ending in a comma, so another item must
// follow. For NUMERIC(10,2), numtype 57 gives DATA_TYPE 2, size 10, buffer length 10 + 2 = 12 and
// digits 2. For numtype 166, precisn holds two numbers: precisn/256 chooses the interval kind and
// precisn mod 16 adds to the size. With 8196, 8196/256 = 32 gives INTERVAL YEAR, and the size is 3
// + 4 - 2 = 5.
const char *kTypeExprs =
    "cast(decode(numtype,33,6,70,7,27,8,46,decode(length,1,-6,2,5,4,4,-5),57,2,21,3,22,3,120,9,121,10,122,11,127,15,"
    "128,"
    "16,10,1,304,12,11,-2,305,-3,166,decode(precisn/256,32,-80,16,-81,48,-82,8,-83,4,-84,2,-85,1,-86,12,-87,14,-88,15,"
    "-89,6,-90,7,-91,3,-92,1),1) as int2) DATA_TYPE,trim(cast(decode(numtype,33,'FLOAT',70,'REAL',27,'DOUBLE "
    "PRECISION',46,decode(length,1,'TINYINT',2,'SMALLINT',4,'INTEGER','BIGINT'),57,'NUMERIC',21,'DECIMAL',22,'DECIMAL',"
    "120,'DATE',121,'TIME',122,'TIMESTAMP',127,'TIME WITH TIME ZONE',128,'TIMESTAMP WITH TIME ZONE',10,'CHAR',304,"
    "'VARCHAR',11,'BINARY',305,'VARBINARY',166,decode(precisn/256,32,'INTERVAL YEAR',16,'INTERVAL MONTH',48,'INTERVAL "
    "YEAR TO MONTH',8,'INTERVAL DAY',4,'INTERVAL HOUR',2,'INTERVAL MINUTE',1,'INTERVAL SECOND',12,'INTERVAL DAY TO "
    "HOUR',14,'INTERVAL DAY TO MINUTE',15,'INTERVAL DAY TO SECOND',6,'INTERVAL HOUR TO MINUTE',7,'INTERVAL HOUR TO "
    "SECOND',3,'INTERVAL MINUTE TO SECOND','INTERVAL !UNKNOWN!'),'UNKNOWN TYPE') as varchar(32))) "
    "TYPE_NAME,cast(decode(numtype,46,precisn+1,21,precisn,22,precisn,57,precisn,33,15,70,7,27,15,120,10,121,8,122,25,"
    "127,8,128,25,10,length,304,scale,11,length,305,scale,166,decode(precisn/"
    "256,32,3,16,3,48,6,8,3,4,3,2,3,1,3,12,6,14,"
    "9,15,12,6,6,7,9,3,6,2) + precisn mod 16 - 2) as int) "
    "COLUMN_SIZE,cast(decode(numtype,57,precisn+2,21,precisn+2,22,precisn+2,304,scale, length) as int) "
    "BUFFER_LENGTH,cast(decode(numtype,33,null,70,null,27,null,120,null,166,null,10,null,11,null,304,null,305,null,"
    "scale) as int2) DECIMAL_DIGITS,";

// Nine more items that continue kTypeExprs. The list ends without a comma, so FROM must come next.
// The datetime numtypes all give SQL_DATA_TYPE 9 and are told apart by SQL_DATETIME_SUB: 120
// yields 9 and 1, 122 yields 9 and 3. COLUMN_DEF tells only whether a default exists, as the word
// NULL or TRUNCATED. SEQ counts from 0, hence seq + 1 for the position.
const char *kAttrExprs =
    "cast(decode(datatype,209,null,10) as int2) NUM_PREC_RADIX,cast(Nulls as int2) NULLABLE, trim(cast(null as "
    "varchar(254))) REMARKS, trim(CAST(DECODE(DEF,0,'NULL','TRUNCATED') AS VARCHAR(32))) "
    "COLUMN_DEF,CAST(DECODE(NUMTYPE,33,6,70,7,27,8,46,DECODE(LENGTH,1,-6,2,5,4,4,-5),57,2,21,3,22,3,120,9,121,9,122,9,"
    "127,9,128,9,10,1,304,12,11,-2,305,-3,166,10,1) AS INT2) "
    "SQL_DATA_TYPE,CAST(DECODE(NUMTYPE,120,1,121,2,122,3,127,2,128,3,166,DECODE(PRECISN/"
    "256,32,1,16,2,48,7,8,3,4,4,2,5,1,6,12,8,14,9,15,10,6,11,7,12,3,13,NULL),NULL) AS INT2) "
    "SQL_DATETIME_SUB,CAST(DECODE(NUMTYPE,10,SCALE,304,SCALE,11,SCALE,305,SCALE,NULL) AS INT) "
    "CHAR_OCTET_LENGTH,seq + 1 ORDINAL_POSITION,trim(cast(decode(nulls,0,'NO','YES') as varchar(32))) IS_NULLABLE ";

// The driver's catalog query texts. cs is the cast suffix: "" or "character set utf32".
struct Catalog {
    std::string cs;
    std::string expr(const char *col) const
    {
        // The suffix belongs inside the cast, after the length. The name in a predicate must be
        // cast the same way as in the select list, so tests with a suffix exercise comparison as
        // well as output.
        return cs.empty() ? std::string("cast(") + col + " as varchar(128))"
                          : std::string("cast(") + col + " as varchar(128) character set utf32)";
    }
    // Trimming the cast makes the comparison independent of blanks at either end of the stored
    // name.
    std::string texpr(const char *col) const { return "trim(" + expr(col) + ")"; }

    std::string tables_view(const std::string &schema, const std::string &table, const std::string &type_clause) const
    {
        // type_clause is appended unchanged, so it must bring its own leading " AND " and use the
        // TABLE_TYPE words; a single blank means every type. Sorting by column 4, the type, first
        // puts TABLE rows before VIEW rows whatever their names.
        return "select * from sys.oxa_sqltables3 where 1 = 1 " + pattern_pred("TABLE_SCHEM", schema) +
               pattern_pred("TABLE_NAME", table) + type_clause + " ORDER BY 4,1,2,3 AT NOW";
    }
    std::string tables_dict(const std::string &schema, const std::string &table, const std::string &type_clause) const
    {
        // Both halves of the union need the same predicates, or the half without them would bring
        // back rows the caller excluded. The type clause compares T.Type, so it uses the letters
        // T, V and S and not the words of the view form.
        std::string preds = pattern_pred(expr("S.Name"), schema) + pattern_pred(expr("T.Name"), table) + type_clause;
        // The first half finds tables the current user owns, or every table when the user is SYS.
        // The second finds tables with a matching OXA_Priv row for the user or for id -1. UNION,
        // not UNION ALL, keeps a table that is both owned and granted from being listed twice.
        // Each half has three casts, which is the 3 given to fmt_n.
        return fmt_n("SELECT trim(cast(null as varchar(128))) TABLE_CAT,trim(cast(S.Name as varchar(128) %s)) "
                     "TABLE_SCHEM,trim(cast(T.Name as varchar(128) %s)) TABLE_NAME,trim(cast(case t.type when 'T' then "
                     "'TABLE' when 'V' then 'VIEW' when 'S' then 'SYSTEM TABLE' else 'ALIAS' end as varchar(64) %s)) "
                     "TABLE_TYPE,trim(cast(null as varchar(254))) REMARKS FROM SYS.OXA_Table T,SYS.OXA_Schema S WHERE "
                     "S.ID=T.Schema_ID AND (T.Owner=current_user_id OR USER='SYS')",
                     cs, 3) +
               preds +
               fmt_n(" UNION SELECT trim(cast(null as varchar(128))) TABLE_CAT,trim(cast(S.Name as varchar(128) %s)) "
                     "TABLE_SCHEM,trim(cast(T.Name as varchar(128) %s)) TABLE_NAME,trim(cast(case t.type when 'T' then "
                     "'TABLE' when 'V' then 'VIEW' when 'S' then 'SYSTEM TABLE' else 'ALIAS' end as varchar(64) %s)) "
                     "TABLE_TYPE,trim(cast(null as varchar(254))) REMARKS FROM SYS.OXA_Table T,SYS.OXA_Schema "
                     "S,SYS.OXA_Priv P WHERE S.ID=T.Schema_ID AND T.ID=P.Table_ID AND (P.User_ID=-1 OR "
                     "P.User_ID=current_user_id) AND P.Privilege IN (0,74)",
                     cs, 3) +
               preds + " ORDER BY 4,1,2,3 AT NOW";
    }
    std::string schemas_view() const
    {
        // Only TABLE_SCHEM carries a value. Grouping by all five columns leaves one row for each
        // schema name.
        return fmt(
            "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(cast(name as varchar(128) %s)) TABLE_SCHEM, "
            "trim(cast(null as varchar(128))) TABLE_NAME, trim(cast(null as varchar(64))) TABLE_TYPE, "
            "trim(cast(null as varchar(254))) REMARKS FROM SYS.oxa_schema group by 1,2,3,4,5 ORDER BY 2 AT NOW",
            {cs});
    }
    static std::string schemas_dict()
    {
        // This form names the column without a cast, so it does not depend on cs and can be
        // static. The tests expect the same rows from it as from schemas_view.
        return "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(NAME) TABLE_SCHEM, trim(cast(null as "
               "varchar(128))) TABLE_NAME, trim(cast(null as varchar(64))) TABLE_TYPE, trim(cast(null as "
               "varchar(254))) "
               "REMARKS FROM SYS.OXA_Schema ORDER BY 2 AT NOW";
    }
    static std::string table_types()
    {
        // The type stands in column 4, where the tables result has it, and the other columns are
        // null so that the result keeps the same five-column shape.
        return "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(cast(null as varchar(128))) TABLE_SCHEM, "
               "trim(cast(null as varchar(128))) TABLE_NAME, trim(TABLE_TYPE), trim(cast(null as varchar(254))) "
               "REMARKS "
               "FROM SYS.oxa_sqltabletypes3 ORDER BY 4 AT NOW";
    }
    std::string columns_view(const std::string &schema, const std::string &table, const std::string &column,
                             bool chars = false, bool at_now = true) const
    {
        // With chars set, the eighth column reports the column size for data types 1 and 12 and
        // the buffer length for the others. Both heads give 18 columns in the same order, which
        // the ORDER BY needs, since it sorts on 17, the ordinal position, by number.
        std::string head = chars
                               ? "select table_cat, table_schem,\ntable_name, column_name, data_type, type_name, "
                                 "column_size,\ncase data_type\n   when 1,12 then column_size\n   else buffer_length\n"
                                 "end,\ndecimal_digits, num_prec_radix, nullable, remarks, column_def,\nsql_data_type, "
                                 "sql_datetime_sub,\nchar_octet_length,\nordinal_position, is_nullable\nfrom "
                                 "sys.oxa_sqlcolumns3 where 1 = 1 "
                               : "select * from sys.oxa_sqlcolumns3 where 1 = 1 ";
        return head + pattern_pred("TABLE_SCHEM", schema) + pattern_pred("TABLE_NAME", table) +
               pattern_pred("COLUMN_NAME", column) + (at_now ? " ORDER BY 1,2,3,17 AT NOW" : " ORDER BY 1,2,3,17");
    }
    std::string columns_dict(const std::string &schema, const std::string &table, const std::string &column) const
    {
        // Used twice, once for each half of the union. The names are compared through texpr, the
        // trimmed cast, where tables_dict uses the untrimmed one.
        std::string preds = pattern_pred(texpr("S.Name"), schema) + pattern_pred(texpr("T.Name"), table) +
                            pattern_pred(texpr("C.Name"), column);
        // Four name columns, five from kTypeExprs and nine from kAttrExprs make 18, so ORDER BY 17
        // is ORDINAL_POSITION. The second half joins OXA_User twice: U is the owner of the table
        // and UU the current user whose grants are looked up. That half also casts the null
        // catalog with the suffix, so it has four marks and the first half three.
        return fmt_n("SELECT trim(cast(null as varchar(128))) TABLE_CAT,trim(cast(S.Name as varchar(128) %s)) "
                     "TABLE_SCHEM,trim(cast(T.Name as varchar(128) %s)) TABLE_NAME,trim(cast(C.Name as varchar(128) "
                     "%s)) COLUMN_NAME,",
                     cs, 3) +
               kTypeExprs + kAttrExprs +
               "FROM SYS.OXA_Table T,SYS.OXA_Schema S,SYS.OXA_User U,SYS.OXA_Column C WHERE S.ID=T.Schema_ID AND "
               "T.Owner=U.ID AND T.ID=C.Table_ID AND (U.Name=USER OR USER='SYS')" +
               preds +
               fmt_n(
                   " UNION SELECT trim(cast(null as varchar(128) %s)) TABLE_CAT,trim(cast(S.Name as varchar(128) %s)) "
                   "TABLE_SCHEM,trim(cast(T.Name as varchar(128) %s)) TABLE_NAME,trim(cast(C.Name as varchar(128) "
                   "%s)) COLUMN_NAME,",
                   cs, 4) +
               kTypeExprs + kAttrExprs +
               "FROM SYS.OXA_Table T,SYS.OXA_Schema S,SYS.OXA_User U, SYS.OXA_Priv P,SYS.OXA_User UU,SYS.OXA_Column C  "
               "WHERE S.ID=T.Schema_ID AND T.Owner=U.ID AND T.ID=P.Table_ID AND C.Table_ID = T.ID AND "
               "P.Table_ID=C.Table_ID AND UU.Name=USER AND (P.User_ID=-1 OR P.User_ID=UU.ID) AND P.Privilege IN "
               "(0,74)" +
               preds + " ORDER BY 1,2,3,17 AT NOW";
    }
    std::string special_view(int scope, const std::string &schema, const std::string &table, bool rowver) const
    {
        // With rowver set, the condition 1 = -1 lets no row through while the statement still
        // compiles and describes its eight columns.
        return "SELECT SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, "
               "PSEUDO_COLUMN from sys.oxa_sqlspecialcolumns3 where SCOPE >= " +
               std::to_string(scope) + value_pred("TABLE_SCHEM", schema) + value_pred("TABLE_NAME", table) +
               (rowver ? " AND 1 = -1 " : "") + " order by 1,8 AT NOW";
    }
    std::string special_dict(int scope, const std::string &schema, const std::string &table, bool rowver) const
    {
        // Takes the columns of the unique key with type 0 and group 0, matching C.Seq to
        // Uq.UColumn. SCOPE is the constant 1 of the select list, used by its alias in the WHERE
        // clause: a scope of 0 or 1 keeps the rows and 2 drops them all.
        return fmt("SELECT cast(1 as int2)SCOPE,trim(cast(C.Name as varchar(128) %s))COLUMN_NAME,", {cs}) + kTypeExprs +
               " cast(1 as int2)PSEUDO_COLUMN FROM SYS.OXA_schema s, SYS.OXA_user u, SYS.OXA_table t,   SYS.OXA_Column "
               "C, SYS.OXA_UqField Uq  where s.id = schema_id and u.id = owner  and C.Table_ID=t.id AND "
               "Uq.Table_ID=t.id "
               "AND Uq.UKey_Type=0  AND Uq.UKey_Group=0 AND C.Seq=Uq.UColumn AND SCOPE >= " +
               std::to_string(scope) + value_pred(texpr("S.Name"), schema) + value_pred(texpr("T.Name"), table) +
               (rowver ? " AND 1 = -1 " : "") + " order by 1,8 AT NOW";
    }
    static std::string statistics_view(const std::string &schema, const std::string &table)
    {
        // Columns 7, 6 and 8 are TYPE, INDEX_NAME and ORDINAL_POSITION. The row for the table
        // itself has type 0 and so precedes the index rows, which have type 2.
        return "SELECT * from sys.oxa_sqlstatistics3 where 1 = 1 " + value_pred("TABLE_SCHEM", schema) +
               value_pred("TABLE_NAME", table) + " ORDER BY 7, 6, 8 AT NOW";
    }
    std::string statistics_dict(const std::string &schema, const std::string &table) const
    {
        // Schema and table are exact values here, and an empty one drops its condition. Both
        // halves below alias the tables s and t, so the same predicates fit each of them.
        std::string preds = value_pred(texpr("S.Name"), schema) + value_pred(texpr("T.Name"), table);
        // The first half gives one row for each table or view, with the cardinality from OXA_Base
        // or OXA_View. The second gives one row for each column of each unique key and names the
        // index '$' plus the group number, as in $0. Cardinalities from 2147483648 up are reported
        // as 2147483647, the largest value the 32-bit result column can hold.
        return fmt_n("SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(cast(S.Name as varchar(128) %s)) "
                     "TABLE_SCHEM, trim(cast(T.Name as varchar(128) %s)) TABLE_NAME, cast(null as int2) NON_UNIQUE, "
                     "trim(cast(null as varchar(128))) INDEX_QUALIFIER, trim(cast(null as varchar(128))) INDEX_NAME, "
                     "cast(0 as int2) TYPE, cast(null as int2) ORDINAL_POSITION, trim(cast(null as varchar(128))) "
                     "COLUMN_NAME, trim(cast(null as char(1))) ASC_OR_DESC, cast(case when cardinality<2147483648 then "
                     "cardinality else 2147483647 end as int) CARDINALITY, cast(null as int) PAGES, trim(cast(null as "
                     "varchar(128))) FILTER_CONDITION FROM SYS.OXA_Table T,SYS.OXA_Schema S,SYS.OXA_User U,   (select "
                     "table_id, cardinality from SYS.OXA_Base union    select table_id, cardinality from SYS.OXA_View) "
                     "bv "
                     "WHERE U.ID=T.Owner AND S.ID=T.Schema_ID AND T.ID=bv.Table_ID ",
                     cs, 2) +
               preds +
               fmt_n(
                   " union SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(CAST(s.Name as varchar(128) %s)) "
                   "TABLE_SCHEM, trim(CAST(T.Name as varchar(128) %s)) TABLE_NAME, CAST(0 AS INT2) NON_UNIQUE, "
                   "trim(CAST(null as varchar(128))) INDEX_QUALIFIER, trim(CAST('$'||CAST(UKEY_GROUP AS CHAR(3)) as "
                   "varchar(128))) INDEX_NAME, CAST(2 AS INT2) TYPE, CAST(USEQUENCE+1 AS INT2) ORDINAL_POSITION, "
                   "trim(CAST(C.Name as varchar(128) %s))COLUMN_NAME, trim('A') ASC_OR_DESC, cast(case when "
                   "Cardinality<2147483648 then cardinality else 2147483647 end as int) CARDINALITY, cast(null as int) "
                   "PAGES, trim(cast(null as varchar(128))) FILTER_CONDITION FROM SYS.OXA_SCHEMA s, SYS.OXA_USER u, "
                   "SYS.OXA_TABLE t, SYS.OXA_base b,   SYS.OXA_UQField F,SYS.OXA_Column C WHERE u.id=t.owner and "
                   "s.id=schema_id and F.Table_ID=T.ID AND C.Table_ID=T.ID AND t.id=b.table_id and UKey_Type=0 AND "
                   "UColumn=Seq ",
                   cs, 3) +
               preds + " ORDER BY 7, 6, 8 AT NOW";
    }
    std::string primary_keys_first(const std::string &schema, const std::string &table) const
    {
        // Finds the key through the catalog: the base table's prim_group must equal the ukey_group
        // of the key column, and ucolumn gives the SEQ of the column. usequence counts from 0, so
        // KEY_SEQ adds 1. The text ends in a newline, after which the predicates follow directly.
        return fmt_n("select\n        cast(NULL as VARCHAR(128)) TABLE_CAT,\n        cast(s.name as VARCHAR(128) %s) "
                     "TABLE_SCHEM,\n        cast(t.name as VARCHAR(128) %s) TABLE_NAME,\n        cast(c.name as "
                     "VARCHAR(128) %s) COLUMN_NAME,\n        cast((uqf.usequence + 1) as SMALLINT) KEY_SEQ,\n        "
                     "cast(NULL as VARCHAR(128)) PK_NAME\nfrom\n        sys.oxa_table t,\n        sys.oxa_base b,\n    "
                     "    "
                     "sys.oxa_column c,\n        sys.oxa_schema s,\n        sys.oxa_uqfield uqf\nwhere\n        t.id = "
                     "b.table_id\n        and t.id = uqf.table_id\n        and t.id = c.table_id\n        and "
                     "t.schema_id = "
                     "s.id\n        and b.prim_group = uqf.ukey_group\n        and c.seq = uqf.ucolumn\n",
                     cs, 3) +
               value_pred(texpr("S.Name"), schema) + value_pred(texpr("T.Name"), table) + " ORDER BY 1, 2, 3, 5 AT NOW";
    }
    std::string primary_keys_second(const std::string &schema, const std::string &table) const
    {
        // Finds the key in the definition text instead. The search starts 11 characters after the
        // start of PRIMARY KEY, its length, and ends at the next closing parenthesis. A column
        // counts when its name stands there as (X), (X, or ,X, or ,X). The delimiters keep ID from
        // matching inside CUSTID; for (ONO,POS), ONO matches as "(ONO," and POS as ",POS)". No
        // blank may follow a comma in the stored text.
        return fmt_n(
                   "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(cast(s.name as varchar(128) %s)) "
                   "TABLE_SCHEM, trim(cast(t.name as varchar(128) %s)) TABLE_NAME, trim(cast(c.name as varchar(128) "
                   "%s)) COLUMN_NAME, usequence + 1 KEY_SEQ, trim(cast(null as varchar(128))) PK_NAME from "
                   "SYS.oxa_schema s, SYS.oxa_table t, SYS.oxa_base b, SYS.oxa_column c, SYS.oxa_uqfield u where text "
                   "like '%%PRIMARY KEY%%' and b.table_id = t.id and s.id = t.schema_id and c.table_id = b.table_id "
                   "and "
                   "u.table_id = c.table_id and u.ucolumn = c.seq and ukey_group = 0 and (position('(' || trim(c.name) "
                   "|| ')' in      strchop(substring(text from position('PRIMARY KEY' in text) + 11), ')', 1, 1)||')') "
                   "> 0  or position('(' || trim(c.name) || ',' in      strchop(substring(text from position('PRIMARY "
                   "KEY' in text) + 11), ')', 1, 1)||')') > 0  or position(',' || trim(c.name) || ',' in      "
                   "strchop(substring(text from position('PRIMARY KEY' in text) + 11), ')', 1, 1)||')') > 0  or "
                   "position(',' || trim(c.name) || ')' in      strchop(substring(text from position('PRIMARY KEY' in "
                   "text) + 11), ')', 1, 1)||')') > 0) ",
                   cs, 3) +
               value_pred(texpr("S.Name"), schema) + value_pred(texpr("T.Name"), table) + " ORDER BY 1, 2, 3, 5 AT NOW";
    }
    std::string foreign_keys(const std::string &ps, const std::string &pt, const std::string &fs,
                             const std::string &ft) const
    {
        // ps, pt and pc are the referenced side, fs, ft and fc the referencing side. Pairing
        // puq.usequence with fk.fsequence joins the first key column to the first foreign column,
        // the second to the second and so on; without it a composite key would give every
        // combination of its columns. The six casts of names take the suffix.
        std::string q = fmt_n(
            "select\n        cast(null as varchar(128)) as PKTABLE_CAT,\n        cast(ps.name as varchar(128) %s) as "
            "PKTABLE_SCHEM,\n        cast(pt.name as varchar(128) %s) as PKTABLE_NAME,\n        cast(pc.name as "
            "varchar(128) %s) as PKCOLUMN_NAME,\n        cast(null as varchar(128)) as FKTABLE_CAT,\n        "
            "cast(fs.name as varchar(128) %s) as FKTABLE_SCHEM,\n        cast(ft.name as varchar(128) %s) as "
            "FKTABLE_NAME,\n        cast(fc.name as varchar(128) %s) as FKCOLUMN_NAME,\n        cast((fk.fsequence + "
            "1) "
            "as SMALLINT) as KEY_SEQ,\n        cast(case when r.updatemode = 200 then 0\n                  when "
            "r.updatemode = 119 then 3\n                  when r.updatemode = 114 then 4\n                  when "
            "r.updatemode = 56 then 2\n                  else 1\n             end\n             as SMALLINT) as "
            "UPDATE_RULE,\n        cast(case when r.deletemode = 200 then 0\n                  when r.deletemode = 119 "
            "then 3\n                  when r.deletemode = 114 then 4\n                  when r.deletemode = 56 then "
            "2\n "
            "                 else 1\n             end\n             as SMALLINT) as DELETE_RULE,\n        cast(null "
            "as varchar(128)) as FK_NAME,\n        cast(null as varchar(128)) as PK_NAME,\n        cast(7 as SMALLINT) "
            "as DEFERRABILITY\nfrom\n        sys.oxa_schema ps, sys.oxa_table pt, sys.oxa_column pc,\n        "
            "sys.oxa_schema fs, sys.oxa_table ft, sys.oxa_column fc,\n        sys.oxa_ref r, sys.oxa_uqfield puq, "
            "sys.oxa_fkfield fk,\n        sys.oxa_base b\nwhere\n        ps.id = pt.schema_id and\n        pt.id = "
            "pc.table_id and\n        fs.id = ft.schema_id and\n        ft.id = fc.table_id and\n        pt.id = "
            "r.table_id and\n        ft.id = r.ftable_id and\n        pt.id = b.table_id and\n        b.prim_group = "
            "puq.ukey_group and\n        r.table_id = puq.table_id and\n        r.ftable_id = fk.table_id and\n        "
            "r.unique_group = puq.ukey_group and\n        r.fkey_group = fk.fkey_group and\n        puq.ucolumn = "
            "pc.seq and\n        fk.fcolumn = fc.seq and\n        puq.usequence = fk.fsequence\n",
            cs, 6);
        // Any of the four names may be empty, so one text serves a search from the primary key
        // table, from the foreign key table, or from both.
        q += value_pred("ps.name", ps) + value_pred("pt.name", pt) + value_pred("fs.name", fs) +
             value_pred("ft.name", ft);
        // A search from the primary key side can return several referencing tables, so it sorts by
        // them; once the foreign key table is given, the order goes by the referenced tables.
        q += ft.empty() ? " order by FKTABLE_CAT, FKTABLE_SCHEM, FKTABLE_NAME, KEY_SEQ, FKCOLUMN_NAME"
                        : " order by PKTABLE_CAT, PKTABLE_SCHEM, PKTABLE_NAME, KEY_SEQ, FKCOLUMN_NAME";
        return q;
    }
    std::string table_privileges(const std::string &schema, const std::string &table) const
    {
        // Grants are stored as bit masks. The join with oxa_allprivs_text on pl.privno & p.privset
        // turns each set bit into a row with a readable name, and the ALL entry is left out. 'NO'
        // sorts before 'YES', so min() reports YES only when every grant folded into the row
        // carries the grant option.
        return fmt_n("SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(CAST(s.Name as varchar(128) %s)) "
                     "TABLE_SCHEM, trim(CAST(t.Name as varchar(128) %s)) TABLE_NAME, trim(CAST(null as varchar(128))) "
                     "GRANTOR, trim(CAST(u.name as varchar(128) %s)) GRANTEE, trim(CAST(upper(pl.text) as varchar(128) "
                     "%s)) PRIVILEGE, trim(min(case when p.grantset & pl.privno <> 0 then 'YES' else 'NO' end)) "
                     "IS_GRANTABLE from sys.oxa_privs p, sys.oxa_schema s, sys.oxa_table t, sys.oxa_user u, "
                     "sys.oxa_allprivs_text pl where pl.privno & p.privset <> 0 and p.domain in (3,4) and pl.domain = "
                     "p.domain and upper(pl.text) <> 'ALL' and p.object_id = t.id and t.schema_id = s.id and u.id = "
                     "p.user_id ",
                     cs, 4) +
               pattern_pred(texpr("S.Name"), schema) + pattern_pred(texpr("T.Name"), table) +
               " GROUP BY 1,2,3,4,5,6 ORDER BY 1, 2, 3, 6, 5 AT NOW";
    }
    std::string column_privileges(const std::string &schema, const std::string &table, const std::string &column) const
    {
        // The inner union brings all grants down to single columns: domain 4 rows already name one
        // in object_id2, and domain 3 rows are joined with oxa_column to yield one row for each
        // column of the table. bitwise_or then merges the masks by table, column and user. Four
        // privileges are kept, so a DELETE grant gives no row. Schema and table are exact values;
        // the column is a pattern.
        return fmt_n(
                   "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(CAST(s.Name as varchar(128) %s)) "
                   "TABLE_SCHEM, trim(CAST(t.Name as varchar(128) %s)) TABLE_NAME, trim(CAST(c.Name as varchar(128) "
                   "%s)) COLUMN_NAME, trim(CAST(null as varchar(128))) GRANTOR, trim(CAST(u.name as varchar(128) %s)) "
                   "GRANTEE, trim(CAST(upper(pl.text) as varchar(128) %s)) PRIVILEGE, trim(min(case when dt.grantset & "
                   "pl.privno <> 0 then 'YES' else 'NO' end)) IS_GRANTABLE from (select object_id, seq, user_id, "
                   "bitwise_or(privset), bitwise_or(grantset) from  (select object_id, object_id2, user_id, privset, "
                   "grantset   from sys.oxa_currentprivs   where domain=4   union   select p.object_id, seq, user_id, "
                   "privset, grantset   from sys.oxa_currentprivs p, sys.oxa_column c   where p.object_id = c.table_id "
                   " "
                   " and domain = 3  ) dtinner(object_id, seq, user_id, privset, grantset)  group by 1,2,3 ) dt "
                   "(object_id, seq, user_id, privset, grantset), sys.oxa_column c, sys.oxa_schema s, sys.oxa_table t, "
                   "sys.oxa_user u, sys.oxa_allprivs_text pl where pl.privno & dt.privset <> 0 and pl.domain = 3 and "
                   "dt.object_id = t.id and c.table_id = t.id and dt.seq = c.seq and t.schema_id = s.id and u.id = "
                   "dt.user_id and pl.text in ('Select','Update','Insert','References') ",
                   cs, 5) +
               value_pred(texpr("S.Name"), schema) + value_pred(texpr("T.Name"), table) +
               pattern_pred(texpr("C.Name"), column) + " GROUP BY 1,2,3,4,5,6,7 ORDER BY 1, 2, 3, 4, 7 AT NOW";
    }
    static std::string type_info(int locale, int type)
    {
        // The longest filter is 17 characters, a blank and at most 11 for a 32-bit number, so it
        // fits the 64 octets, and snprintf would cut it rather than run over. Type 0 stands for
        // all types and gives a filter of blanks.
        char filter[64];
        if (type == 0)
            std::snprintf(filter, sizeof filter, "%s %s", " ", " ");
        else
            std::snprintf(filter, sizeof filter, "%s %7d", " and data_type = ", type);
        // The locale is a condition in every case, so a locale without rows gives an empty result
        // and no error.
        return "Select TYPE_NAME,DATA_TYPE,COLUMN_SIZE,LITERAL_PREFIX,LITERAL_SUFFIX,CREATE_PARAMS,NULLABLE,"
               "CASE_SENSITIVE,SEARCHABLE,UNSIGNED_ATTRIBUTE,FIXED_PREC_SCALE,AUTO_UNIQUE_VALUE,LOCAL_TYPE_NAME,"
               "MINIMUM_SCALE,MAXIMUM_SCALE,SQL_DATA_TYPE,SQL_DATETIME_SUB,NUM_PREC_RADIX,INTERVAL_PRECISION FROM "
               "ODBC.OXA_TypeInfo3 WHERE Locale=" +
               std::to_string(locale) + " " + filter + " ORDER BY Data_Type,Type_Name AT NOW";
    }
};

// One logged-in connection for a test. The helpers send a request and read its reply before
// returning, so replies stay matched to requests; a request sent through c directly has to have
// its reply read too. SQL errors are not thrown but arrive in the exceptions of the result.
struct Conn {
    WireClient c;
    // Stays false when connecting or logging in fails. The constructor cannot fail the test
    // itself, so each test checks ok before it runs statements.
    bool ok = false;
    Conn(TestServerProcess &p, const std::string &user = "sys", const std::string &pw = "pw")
    {
        // The login is tried only after a successful connect, and an empty answer from login
        // counts as a failure. The default user and password match the --sys-password that
        // start_sample_server passes.
        ok = c.connect_to(p.host, p.port) && !login(c, user, pw).empty();
    }
    ReplyRows rows(const std::string &text)
    {
        // Runs a statement in a single step, without a cursor. error_of tells whether the result
        // holds an error.
        c.send(execute_request(1, text));
        return reply_rows(c.read_reply());
    }
    std::string req(const std::string &octets)
    {
        // For requests whose raw reply the caller either decodes itself or has no use for.
        c.send(octets);
        return c.read_reply();
    }
    // As the driver runs a query: a cursor declared, opened and fetched.
    ReplyRows cursor_rows(const std::string &query)
    {
        // The reply to DECLARE carries the description of the columns and the reply to the fetch
        // carries the rows, so desc is kept until the two are put together at the end.
        ReplyRows desc = rows("DECLARE CC CURSOR FOR " + query + " FOR READ ONLY");
        req(execute_two_part_request(1, "OPEN ", "CC"));
        // The fetch is defined under number 8 and then invoked by the same number; the two calls
        // must agree. The cursor has to be open before the fetch runs.
        req(define_request(1, 8, "FETCH ", "CC"));
        ReplyRows r = reply_rows(req(invoke_request(1, 8, 1000)));
        // The cursor is closed and then undeclared, which frees the name CC for the next call on
        // the same connection.
        rows("CLOSE CC");
        rows("UNDECLARE CURSOR CC");
        // Gives the fetched rows the names, types and sizes from DECLARE, so the result can be
        // checked like one from rows().
        r.column_names = desc.column_names;
        r.column_tags = desc.column_tags;
        r.column_ab = desc.column_ab;
        // Errors of DECLARE go in front of those of the fetch, so error_of reports the first thing
        // that went wrong and not a consequence of it.
        r.exceptions.insert(r.exceptions.begin(), desc.exceptions.begin(), desc.exceptions.end());
        return r;
    }
};

// The error of a reply, or "" when it ended with end of data (or nothing).
std::string error_of(const ReplyRows &r)
{
    // Returns the first real error as its number and text, such as a failed name lookup. Codes 0
    // and 100 are passed over, so a query that merely found no rows counts as a success.
    for (const auto &e : r.exceptions)
        if (e.first != 100 && e.first != 0)
            return std::to_string(e.first) + " " + e.second;
    return "";
}

// Only the named columns (1-based) of each row.
Rows cols(const ReplyRows &r, std::vector<int> which)
{
    // Column numbers follow the SQL result, counted from 1, and may come in any order. A row that
    // is too short yields "?" for the absent column, so the comparison fails visibly instead of
    // reading past the end.
    Rows out;
    for (const Row &row : r.rows) {
        Row o;
        for (int i : which)
            o.push_back(i <= static_cast<int>(row.size()) ? row[static_cast<size_t>(i - 1)] : "?");
        out.push_back(o);
    }
    return out;
}

// The order matters: the schema comes before its tables, CUSTOMER before the foreign key that
// refers to it, and the rows before UPDATE STATISTICS, so that the cardinalities count them. The
// tests depend on the details: two customers, three orders, two of them above 100 and so in BIG,
// and bob's column grant with the grant option beside his plain SELECT.
const char *kSample[] = {
    "CREATE SCHEMA SALES",
    "CREATE TABLE SALES.CUSTOMER (ID INTEGER NOT NULL, NAME VARCHAR(40), CODE CHAR(4), "
    "PRIMARY KEY (ID), UNIQUE (CODE))",
    "CREATE TABLE SALES.ORDERS (ONO INTEGER NOT NULL PRIMARY KEY, CUST INTEGER REFERENCES SALES.CUSTOMER (ID) "
    "ON DELETE CASCADE, AMOUNT NUMERIC(10,2) DEFAULT 0, ODATE DATE, NOTE VARCHAR(100))",
    "CREATE VIEW SALES.BIG AS SELECT ONO, AMOUNT FROM SALES.ORDERS WHERE AMOUNT > 100",
    "INSERT INTO SALES.CUSTOMER VALUES (1, 'Ann', 'A1'), (2, 'Bo', 'B2')",
    "INSERT INTO SALES.ORDERS VALUES (10, 1, 150, DATE'2024-01-02', NULL), (11, 2, 20, NULL, 'x'), "
    "(12, 1, 300, NULL, NULL)",
    "GRANT SELECT ON SALES.CUSTOMER TO BOB",
    "GRANT UPDATE (NAME) ON SALES.CUSTOMER TO BOB WITH GRANT OPTION",
    "GRANT INSERT ON SALES.ORDERS TO PUBLIC",
    "UPDATE STATISTICS",
};

// A server with the users and the sample loaded, and SYS connected to it.
void start_sample_server(std::vector<std::string> args, std::unique_ptr<TestServerProcess> &server,
                         std::unique_ptr<Conn> &sys)
{
    // bob and carl have to exist before the sample runs, because it grants to BOB. The caller's
    // own options stay in front of these.
    args.insert(args.end(), {"--sys-password", "pw", "--user", "bob:pw", "--user", "carl:pw"});
    server = std::make_unique<TestServerProcess>(args);
    // An ASSERT needs a void function and leaves just this one, not the test that called it. That
    // is why the result goes out through the reference parameters and why DictionaryReadTest
    // checks it again in SetUp.
    ASSERT_TRUE(server->ok()) << server->error;
    sys = std::make_unique<Conn>(*server);
    ASSERT_TRUE(sys->ok);
    // Stops at the first statement that fails and shows its text, since the later ones build on
    // it.
    for (const char *s : kSample) {
        ReplyRows r = sys->rows(s);
        ASSERT_EQ(error_of(r), "") << s;
    }
}

// Gives each test its own server, so it may change schemas, grants and users freely. Members are
// destroyed in reverse order, so the connection sys goes before the server it talks to.
struct DictionaryTest : ::testing::Test {
    std::unique_ptr<TestServerProcess> server;
    std::unique_ptr<Conn> sys;
    // Has to be called first in each test, since server and sys are null until then. Tests that
    // need special server options pass them here.
    void start(std::vector<std::string> args = {}) { start_sample_server(std::move(args), server, sys); }
};

// Tests that only read share one server: starting it and loading the sample
// is most of what such a test costs. Whatever changes the dictionary, grants
// or users belongs in DictionaryTest.
struct DictionaryReadTest : ::testing::Test {
    // Static, so one server outlives the fixture objects, which GoogleTest creates anew for each
    // test. The inline keyword lets the definition stand in the class.
    static inline std::unique_ptr<TestServerProcess> server;
    static inline std::unique_ptr<Conn> sys;
    // Runs once, before the first test of the suite.
    static void SetUpTestSuite() { start_sample_server({}, server, sys); }
    static void TearDownTestSuite()
    {
        // Static members are released here by hand, with the connection first and then the server,
        // the order that DictionaryTest gets from its destructor.
        sys.reset();
        server.reset();
    }
    void SetUp() override
    {
        // Runs before each test and keeps it from using a null connection when the shared start
        // failed. The pointers are tested before they are followed.
        ASSERT_TRUE(server && server->ok() && sys && sys->ok) << "the shared server did not start";
    }
};

// Runs a query and fails the test with the server's error when it fails.
#define RUN(conn, text)                                                                                                \
    [&] {                                                                                                              \
        ReplyRows r_ = (conn).rows(text);                                                                              \
        EXPECT_EQ(error_of(r_), "") << (text);                                                                         \
        return r_;                                                                                                     \
    }()

TEST_F(DictionaryReadTest, TablesInViewAndDictionaryForm)
{
    // Both suffixes have to give the same rows, because the sample names are plain ASCII.
    for (const std::string &cs : {std::string(), std::string("character set utf32")}) {
        Catalog cat{cs};
        // The order of the queries, not of creation: the type sorts first, so the view BIG comes
        // after both tables although its name is alphabetically the lowest.
        const Rows expected = {{"NULL", "SALES", "CUSTOMER", "TABLE", "NULL"},
                               {"NULL", "SALES", "ORDERS", "TABLE", "NULL"},
                               {"NULL", "SALES", "BIG", "VIEW", "NULL"}};
        // Type clause of mask 3 (TABLE, VIEW); the ordering puts tables first.
        Rows view = RUN(*sys, cat.tables_view("SALES", "%", " AND table_type IN ('TABLE','VIEW')")).rows;
        Rows dict = RUN(*sys, cat.tables_dict("SALES", "%", " AND T.Type IN ('T','V')")).rows;
        EXPECT_EQ(view, expected);
        EXPECT_EQ(dict, expected);
        // SAL% and C_STOMER both go out as LIKE, and the blank type clause adds no condition.
        // sys->rows is used and not RUN because the comparison of the rows just below would
        // already show a failure.
        ReplyRows typed = sys->rows(cat.tables_dict("SAL%", "C_STOMER", " "));
        EXPECT_EQ(typed.rows, (Rows{expected[0]}));
        EXPECT_EQ(typed.column_names, (Row{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
        // varchar(n) casts are described as VARCHAR(n).
        ASSERT_EQ(typed.column_tags.size(), 5u);
        // Index 1 is TABLE_SCHEM and index 3 is TABLE_TYPE; these vectors count from 0, whereas
        // cols() counts from 1. The 64 is the length of the cast around the CASE expression.
        EXPECT_EQ(typed.column_tags[1], 5);
        EXPECT_EQ(typed.column_ab[1], (std::pair<int64_t, int64_t>{128, 0}));
        EXPECT_EQ(typed.column_ab[3], (std::pair<int64_t, int64_t>{64, 0}));
    }
    // No suffix from here on: cs is empty.
    Catalog cat;
    // Every table-type clause gives the same rows in both forms.
    const std::pair<const char *, const char *> masks[] = {
        {" ", " "},
        {" AND table_type = 'TABLE'", " AND T.Type = 'T'"},
        {" AND table_type = 'VIEW'", " AND T.Type = 'V'"},
        {" AND table_type IN ('TABLE','VIEW')", " AND T.Type IN ('T','V')"},
        {" AND table_type = 'SYSTEM TABLE'", " AND T.Type = 'S'"},
        {" AND table_type IN ('SYSTEM TABLE','TABLE')", " AND T.Type IN ('S','T')"},
        {" AND table_type IN ('SYSTEM TABLE','VIEW')", " AND T.Type IN ('S','V')"},
        {" AND table_type IN ('SYSTEM TABLE','TABLE','VIEW')", " AND T.Type IN ('S','T','V')"},
        {" AND table_type = 'X'", " AND T.Type = 'X'"},
    };
    for (const auto &[view_clause, dict_clause] : masks) {
        // Each pair holds the same choice of types, in words for the view and in letters for the
        // dictionary form.
        Rows v = RUN(*sys, cat.tables_view("%", "%", view_clause)).rows;
        EXPECT_EQ(v, RUN(*sys, cat.tables_dict("%", "%", dict_clause)).rows) << view_clause;
        // Only the clause for type X may find nothing. Without this check two empty results would
        // pass as equal and hide a broken clause.
        EXPECT_EQ(v.empty(), std::string(view_clause).find("'X'") != std::string::npos) << view_clause;
    }
    // The dictionary tables are system tables of SYS; ODBC holds the type information.
    Rows sys_tables = RUN(*sys, cat.tables_view("%", "OXA_S%", " AND table_type = 'SYSTEM TABLE'")).rows;
    // Searches for one row instead of comparing them all, so the test does not depend on which
    // other names match OXA_S%.
    EXPECT_NE(std::find(sys_tables.begin(), sys_tables.end(), Row{"NULL", "SYS", "OXA_SCHEMA", "SYSTEM TABLE", "NULL"}),
              sys_tables.end());
    EXPECT_EQ(RUN(*sys, cat.tables_dict("ODBC", "%", " ")).rows,
              (Rows{{"NULL", "ODBC", "OXA_TYPEINFO3", "SYSTEM TABLE", "NULL"}}));
    // Schema list and table types.
    for (const std::string &q : {cat.schemas_view(), Catalog::schemas_dict()})
        EXPECT_EQ(RUN(*sys, q).rows, (Rows{{"NULL", "ODBC", "NULL", "NULL", "NULL"},
                                           {"NULL", "SALES", "NULL", "NULL", "NULL"},
                                           {"NULL", "SYS", "NULL", "NULL", "NULL"}}));
    // Only the fourth column of the table types is filled, so it is the one compared, in its
    // sorted order.
    EXPECT_EQ(cols(RUN(*sys, Catalog::table_types()), {4}), (Rows{{"SYSTEM TABLE"}, {"TABLE"}, {"VIEW"}}));
}

TEST_F(DictionaryTest, TablesSeenByOtherUsersFollowOwnersAndGrants)
{
    start();
    Catalog cat;
    // Logs in after the sample is loaded, so bob's grants are already in place. The same
    // connection is used again after later grants, which must show without a new login.
    Conn bob(*server, "bob", "pw");
    ASSERT_TRUE(bob.ok);
    // bob sees what he owns and what was granted to him (SELECT) or to everybody.
    EXPECT_EQ(RUN(bob, cat.tables_dict("%", "%", " AND T.Type IN ('T','V')")).rows,
              (Rows{{"NULL", "SALES", "CUSTOMER", "TABLE", "NULL"}}));
    // Tables are made in SYS by those who hold the right to.
    ASSERT_EQ(error_of(sys->rows("GRANT CREATE TABLE ON SCHEMA SYS TO BOB")), "");
    // The unqualified name goes into bob's default schema, SYS. He owns the table, so it is listed
    // without any grant on it.
    EXPECT_EQ(error_of(bob.rows("CREATE TABLE MINE (A INTEGER)")), "");
    EXPECT_EQ(cols(RUN(bob, cat.tables_dict("%", "%", " AND T.Type IN ('T','V')")), {3}),
              (Rows{{"CUSTOMER"}, {"MINE"}}));
    Conn carl(*server, "carl", "pw");
    ASSERT_TRUE(carl.ok);
    // carl holds no grant of his own. ORDERS is granted to PUBLIC for INSERT alone, and that does
    // not make it appear in his list.
    EXPECT_EQ(RUN(carl, cat.tables_dict("%", "%", " AND T.Type IN ('T','V')")).rows, Rows{});
    EXPECT_EQ(error_of(sys->rows("GRANT ALL PRIVILEGES ON SALES.ORDERS TO CARL")), "");
    EXPECT_EQ(cols(RUN(carl, cat.tables_dict("%", "%", " AND T.Type IN ('T','V')")), {3}), (Rows{{"ORDERS"}}));
    // Undoes the grant two statements above, so carl's list must be empty again, on the same
    // connection.
    EXPECT_EQ(error_of(sys->rows("REVOKE ALL ON SALES.ORDERS FROM CARL")), "");
    EXPECT_EQ(RUN(carl, cat.tables_dict("%", "%", " AND T.Type IN ('T','V')")).rows, Rows{});
    // The views show each user what the dictionary form shows.
    for (Conn *c : {&bob, &carl})
        for (const std::string &schema : {std::string("%"), std::string("SALES")})
            EXPECT_EQ(RUN(*c, cat.tables_view(schema, "%", " ")).rows, RUN(*c, cat.tables_dict(schema, "%", " ")).rows)
                << schema;
    // Column 3 is the table name, repeated once for each column. Equal lists mean that the view
    // and the dictionary form show bob the same tables with the same number of columns.
    EXPECT_EQ(cols(RUN(bob, cat.columns_view("%", "%", "%")), {3}),
              cols(RUN(bob, cat.columns_dict("%", "%", "%")), {3}));
    // The view must hold columns back just as it holds back tables: carl sees none of SALES.
    EXPECT_EQ(RUN(carl, cat.columns_view("SALES", "%", "%")).rows, Rows{});
    // Everybody reads the system tables, until SYS revokes it.
    EXPECT_EQ(RUN(carl, cat.tables_dict("SYS", "OXA_SCHEMA", " ")).rows,
              (Rows{{"NULL", "SYS", "OXA_SCHEMA", "SYSTEM TABLE", "NULL"}}));
    EXPECT_EQ(error_of(sys->rows("REVOKE SELECT ON SYS.OXA_SCHEMA FROM PUBLIC")), "");
    // The table itself does not matter. Creating it makes the server rebuild the dictionary, and
    // the revoked SELECT must not come back with the rebuild.
    EXPECT_EQ(error_of(sys->rows("CREATE TABLE AFTERWARDS (A INTEGER)")), "");
    EXPECT_EQ(RUN(carl, cat.tables_dict("SYS", "OXA_SCHEMA", " ")).rows, Rows{});
    EXPECT_EQ(RUN(carl, cat.tables_view("SYS", "OXA_SCHEMA", " ")).rows, Rows{});
    // The columns of the granted table, through the dictionary form.
    EXPECT_EQ(cols(RUN(bob, cat.columns_dict("SALES", "%", "%")), {3, 4}),
              (Rows{{"CUSTOMER", "ID"}, {"CUSTOMER", "NAME"}, {"CUSTOMER", "CODE"}}));
}

TEST_F(DictionaryReadTest, ColumnsInViewAndDictionaryForm)
{
    // One row for each column of ORDERS, in ordinal order. AMOUNT, a NUMERIC(10,2), has size 10,
    // buffer length 12 and digits 2, and its DEFAULT 0 appears only as TRUNCATED. NOTE, a
    // VARCHAR(100), reports 100 as size, buffer length and octet length alike.
    const Rows expected = {
        // schema, table, column, type, name, size, buffer, digits, radix, nullable, def, sql type, sub, octets, pos, is_nullable
        {"SALES", "ORDERS", "ONO", "4", "INTEGER", "10", "4", "0", "10", "0", "NULL", "4", "NULL", "NULL", "1", "NO"},
        {"SALES", "ORDERS", "CUST", "4", "INTEGER", "10", "4", "0", "10", "1", "NULL", "4", "NULL", "NULL", "2", "YES"},
        {"SALES", "ORDERS", "AMOUNT", "2", "NUMERIC", "10", "12", "2", "10", "1", "TRUNCATED", "2", "NULL", "NULL", "3",
         "YES"},
        // The catalogue's DATATYPE class of a date is 210, like a number's: the
        // view's radix is 10.
        {"SALES", "ORDERS", "ODATE", "9", "DATE", "10", "4", "NULL", "10", "1", "NULL", "9", "1", "NULL", "4", "YES"},
        {"SALES", "ORDERS", "NOTE", "12", "VARCHAR", "100", "100", "NULL", "NULL", "1", "NULL", "12", "NULL", "100",
         "5", "YES"},
    };
    // Leaves out columns 1 and 12, the catalog and the remarks, which are null in this form. The
    // 16 numbers line up with the 16 values of each expected row.
    const std::vector<int> pick = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18};
    for (const std::string &cs : {std::string(), std::string("character set utf32")}) {
        Catalog cat{cs};
        ReplyRows view = RUN(*sys, cat.columns_view("SALES", "ORDERS", "%"));
        EXPECT_EQ(cols(view, pick), expected);
        ReplyRows dict = RUN(*sys, cat.columns_dict("SALES", "ORDERS", "%"));
        EXPECT_EQ(cols(dict, pick), expected);
        // Applications bind by the described types: DATA_TYPE SMALLINT, COLUMN_SIZE INTEGER.
        for (const ReplyRows *r : {&view, &dict}) {
            // An ASSERT, because the lines below index into the vector and must not run when it is
            // shorter.
            ASSERT_EQ(r->column_tags.size(), 18u);
            EXPECT_EQ(r->column_tags[4], 9);
            EXPECT_EQ(r->column_tags[6], 8);
            EXPECT_EQ(r->column_tags[5], 5);
            EXPECT_EQ(r->column_names[16], "ORDINAL_POSITION");
        }
    }
    Catalog cat;
    // Through a cursor, as the driver sends queries, with the same description.
    ReplyRows cur = sys->cursor_rows(cat.columns_dict("SALES", "ORDERS", "%"));
    EXPECT_EQ(error_of(cur), "");
    EXPECT_EQ(cols(cur, pick), expected);
    // The description here was taken from the DECLARE reply by cursor_rows, so this checks that
    // declaring a cursor describes the columns as running the query directly does.
    ASSERT_EQ(cur.column_tags.size(), 18u);
    EXPECT_EQ(cur.column_tags[4], 9);
    EXPECT_EQ(cur.column_ab[3], (std::pair<int64_t, int64_t>{128, 0}));
    // A wide call on a Unicode server sends its patterns as U& literals.
    std::string wide = cat.columns_view("SALES", "ORDERS", "%");
    // The 8 characters replaced are the six letters and the two quotes. U+004F is the letter O, so
    // the new literal still spells ORDERS. The replacement works because pattern_pred writes a
    // name without wildcards as a plain quoted literal.
    wide.replace(wide.find("'ORDERS'"), 8, "U&'\\004FRDERS'");
    // ORDERS has five columns, so five rows show that the escaped name was decoded before the
    // comparison.
    EXPECT_EQ(cols(RUN(*sys, wide), {4}).size(), 5u);
    // Patterns with escapes and the head that reports character sizes as buffer lengths.
    EXPECT_EQ(cols(RUN(*sys, cat.columns_view("SALES", "ORDERS", "O%")), {4}), (Rows{{"ONO"}, {"ODATE"}}));
    // ONO comes before ODATE because the rows are sorted by position in the table, not by name.
    EXPECT_EQ(cols(RUN(*sys, cat.columns_dict("SALES", "ORDERS", "O%")), {4}), (Rows{{"ONO"}, {"ODATE"}}));
    // Here chars is true and at_now false. Column 8 is the CASE of the other head: CODE is a
    // CHAR(4), data type 1, so it repeats the column size 4. This also runs the query without AT
    // NOW.
    EXPECT_EQ(cols(RUN(*sys, cat.columns_view("SALES", "CUSTOMER", "CODE", true, false)), {4, 7, 8}),
              (Rows{{"CODE", "4", "4"}}));
    // The view's columns come through the view too.
    EXPECT_EQ(cols(RUN(*sys, cat.columns_view("SALES", "BIG", "%")), {4, 5}), (Rows{{"ONO", "4"}, {"AMOUNT", "2"}}));
}

TEST_F(DictionaryTest, SpecialColumnsStatisticsAndKeys)
{
    start();
    Catalog cat;
    // The key column of CUSTOMER in the eight columns of the special column queries. The first
    // value is SCOPE and the last PSEUDO_COLUMN, both the constant 1 in the dictionary form.
    const Rows best = {{"1", "ID", "4", "INTEGER", "10", "4", "0", "1"}};
    // The empty schema adds no condition, so the table is found by its name alone.
    EXPECT_EQ(RUN(*sys, cat.special_view(0, "", "CUSTOMER", false)).rows, best);
    EXPECT_EQ(RUN(*sys, cat.special_dict(0, "", "CUSTOMER", false)).rows, best);
    // The two ways to get an empty result: a request for row version columns, which adds 1 = -1,
    // and a scope of 2, above the 1 that the rows carry. RUN also makes sure that neither is an
    // error.
    EXPECT_EQ(RUN(*sys, cat.special_view(0, "SALES", "CUSTOMER", true)).rows, Rows{});
    EXPECT_EQ(RUN(*sys, cat.special_dict(2, "SALES", "CUSTOMER", false)).rows, Rows{});
    ReplyRows sc = sys->rows(cat.special_dict(1, "SALES", "CUSTOMER", false));
    ASSERT_EQ(sc.column_tags.size(), 8u);
    // SCOPE is cast to int2 and must be described as a SMALLINT, tag 9, like DATA_TYPE in the
    // other tests.
    EXPECT_EQ(sc.column_tags[0], 9);

    // Statistics: one table row, then the unique key columns ($0 the primary key, $1 the UNIQUE group).
    const Rows stats = {
        {"NULL", "SALES", "CUSTOMER", "NULL", "NULL", "NULL", "0", "NULL", "NULL", "NULL", "2", "NULL", "NULL"},
        {"NULL", "SALES", "CUSTOMER", "0", "NULL", "$0", "2", "1", "ID", "A", "2", "NULL", "NULL"},
        {"NULL", "SALES", "CUSTOMER", "0", "NULL", "$1", "2", "1", "CODE", "A", "2", "NULL", "NULL"},
    };
    // Both forms have to agree in order as well: type 0 comes first, then the index names $0 and
    // $1. The 2 in column 11 is the number of customers in the sample.
    EXPECT_EQ(RUN(*sys, Catalog::statistics_view("SALES", "CUSTOMER")).rows, stats);
    EXPECT_EQ(RUN(*sys, cat.statistics_dict("SALES", "CUSTOMER")).rows, stats);
    // A view has no unique keys, so only its table row is left. Its cardinality is 2 because two
    // orders, of 150 and 300, are above 100.
    EXPECT_EQ(cols(RUN(*sys, cat.statistics_dict("", "BIG")), {3, 7, 11}), (Rows{{"BIG", "0", "2"}}));
    // The statement also has to accept a single table, written with quoted names.
    EXPECT_EQ(error_of(sys->rows("UPDATE STATISTICS FOR \"SALES\".\"CUSTOMER\"")), "");

    // Primary keys through the key group and through the definition text.
    const Rows pk = {{"NULL", "SALES", "CUSTOMER", "ID", "1", "NULL"}, {"NULL", "SALES", "ORDERS", "ONO", "1", "NULL"}};
    // With no table name, the keys of both sample tables come back, sorted by table name.
    EXPECT_EQ(RUN(*sys, cat.primary_keys_first("SALES", "")).rows, pk);
    // ORDERS declares its key on the column and CUSTOMER as a table constraint, and the search in
    // the definition text has to find both.
    EXPECT_EQ(RUN(*sys, cat.primary_keys_second("SALES", "")).rows, pk);
    EXPECT_EQ(RUN(*sys, cat.primary_keys_second("", "ORDERS")).rows, (Rows{pk[1]}));

    // Foreign keys, from either side.
    const Rows fk = {
        {"NULL", "SALES", "CUSTOMER", "ID", "NULL", "SALES", "ORDERS", "CUST", "1", "4", "0", "NULL", "NULL", "7"}};
    // The same foreign key is reached from the referenced side and from the referencing side. ON
    // DELETE CASCADE shows as the 0 in column 11.
    EXPECT_EQ(RUN(*sys, cat.foreign_keys("", "CUSTOMER", "", "")).rows, fk);
    EXPECT_EQ(RUN(*sys, cat.foreign_keys("", "", "SALES", "ORDERS")).rows, fk);
    // ORDERS refers to another table but nothing refers to it yet; that changes when LINES is
    // created below.
    EXPECT_EQ(RUN(*sys, cat.foreign_keys("", "ORDERS", "", "")).rows, Rows{});
    // A composite primary key, and a foreign key to a primary key without a column list.
    EXPECT_EQ(error_of(sys->rows("CREATE TABLE SALES.LINES (ONO INTEGER NOT NULL REFERENCES SALES.ORDERS ON UPDATE "
                                 "SET NULL ON DELETE SET DEFAULT, POS SMALLINT NOT NULL, CONSTRAINT LPK PRIMARY KEY "
                                 "(ONO, POS))")),
              "");
    // KEY_SEQ follows the order of the columns in the constraint, starting at 1. Both key queries
    // have to find it, so the text search is also tried on the first and the last name of a list.
    const Rows lines_pk = {{"LINES", "ONO", "1"}, {"LINES", "POS", "2"}};
    EXPECT_EQ(cols(RUN(*sys, cat.primary_keys_first("", "LINES")), {3, 4, 5}), lines_pk);
    EXPECT_EQ(cols(RUN(*sys, cat.primary_keys_second("", "LINES")), {3, 4, 5}), lines_pk);
    EXPECT_EQ(cols(RUN(*sys, cat.foreign_keys("SALES", "ORDERS", "", "")), {3, 4, 7, 8, 10, 11}),
              (Rows{{"ORDERS", "ONO", "LINES", "ONO", "2", "3"}}));
    ReplyRows fkd = sys->rows(cat.foreign_keys("", "CUSTOMER", "", ""));
    // Guards the indexing below. Index 8 is KEY_SEQ, cast to SMALLINT, and index 13 is the last
    // column.
    ASSERT_EQ(fkd.column_tags.size(), 14u);
    EXPECT_EQ(fkd.column_tags[8], 9);
    EXPECT_EQ(fkd.column_names[13], "DEFERRABILITY");
}

TEST_F(DictionaryTest, TableAndColumnPrivileges)
{
    start();
    Catalog cat;
    // Ordered by privilege, then grantee.
    Rows tp = cols(RUN(*sys, cat.table_privileges("SALES", "CUSTOMER")), {5, 6, 7});
    // SYS as owner holds five privileges, all with the grant option. bob's UPDATE was granted on
    // the column NAME alone, yet it is listed here too, since the query reads domains 3 and 4
    // together; his SELECT came without the option and so shows NO.
    EXPECT_EQ(tp, (Rows{{"SYS", "DELETE", "YES"},
                        {"SYS", "INSERT", "YES"},
                        {"SYS", "REFERENCES", "YES"},
                        {"BOB", "SELECT", "NO"},
                        {"SYS", "SELECT", "YES"},
                        {"BOB", "UPDATE", "YES"},
                        {"SYS", "UPDATE", "YES"}}));
    // The table name is a pattern in this query. PUBLIC is listed like a user, and its INSERT
    // sorts before that of SYS.
    EXPECT_EQ(cols(RUN(*sys, cat.table_privileges("SALES", "ORD%")), {3, 5, 6}), (Rows{{"ORDERS", "SYS", "DELETE"},
                                                                                       {"ORDERS", "PUBLIC", "INSERT"},
                                                                                       {"ORDERS", "SYS", "INSERT"},
                                                                                       {"ORDERS", "SYS", "REFERENCES"},
                                                                                       {"ORDERS", "SYS", "SELECT"},
                                                                                       {"ORDERS", "SYS", "UPDATE"}}));
    // Column privileges: the column grant and the table grants on every column.
    Rows cp = cols(RUN(*sys, cat.column_privileges("SALES", "CUSTOMER", "N%")), {4, 6, 7, 8});
    // N% matches NAME alone. bob's SELECT is a grant on the whole table that the query spreads
    // over the columns, while his UPDATE comes from the column grant. DELETE does not apply to
    // columns and has no row.
    EXPECT_EQ(cp, (Rows{{"NAME", "SYS", "INSERT", "YES"},
                        {"NAME", "SYS", "REFERENCES", "YES"},
                        {"NAME", "BOB", "SELECT", "NO"},
                        {"NAME", "SYS", "SELECT", "YES"},
                        {"NAME", "BOB", "UPDATE", "YES"},
                        {"NAME", "SYS", "UPDATE", "YES"}}));
    // Three columns: four privileges of the owner, bob's SELECT, and bob's UPDATE of NAME.
    EXPECT_EQ(cols(RUN(*sys, cat.column_privileges("", "CUSTOMER", "%")), {4}).size(), 3u * 4u + 3u + 1u);
    // Revoking the column grant removes it.
    EXPECT_EQ(error_of(sys->rows("REVOKE UPDATE (NAME) ON SALES.CUSTOMER FROM BOB")), "");
    EXPECT_EQ(
        cols(RUN(*sys, cat.column_privileges("SALES", "CUSTOMER", "NAME")), {6, 7}),
        (Rows{{"SYS", "INSERT"}, {"SYS", "REFERENCES"}, {"BOB", "SELECT"}, {"SYS", "SELECT"}, {"SYS", "UPDATE"}}));
    // Bad grants name what is wrong.
    EXPECT_NE(error_of(sys->rows("GRANT SELECT ON SALES.NOSUCH TO BOB")).find("NOSUCH"), std::string::npos);
    // Each statement has one wrong part, a table, a user or a column, and the error has to contain
    // that name.
    EXPECT_NE(error_of(sys->rows("GRANT SELECT ON SALES.CUSTOMER TO NOBODY")).find("NOBODY"), std::string::npos);
    EXPECT_NE(error_of(sys->rows("GRANT UPDATE (NOPE) ON SALES.CUSTOMER TO BOB")).find("NOPE"), std::string::npos);
}

TEST_F(DictionaryTest, OnlyOwnersAndHoldersOfTheGrantOptionGrant)
{
    // Gives carl a default schema other than SYS, which the unqualified names further down depend
    // on.
    start({"--user-schema", "carl:carls"});
    Catalog cat;
    Conn bob(*server, "bob", "pw");
    Conn carl(*server, "carl", "pw");
    ASSERT_TRUE(bob.ok && carl.ok);
    // bob holds SELECT without the grant option on CUSTOMER, UPDATE (NAME) with it.
    EXPECT_NE(error_of(bob.rows("GRANT SELECT ON SALES.CUSTOMER TO CARL")), "");
    // A plain SELECT does not even let bob revoke his own grant. The next two statements, making a
    // user and dropping a schema, must be refused to him as well.
    EXPECT_NE(error_of(bob.rows("REVOKE SELECT ON SALES.CUSTOMER FROM BOB")), "");
    EXPECT_NE(error_of(bob.rows("CREATE USER EVE")), "");
    EXPECT_NE(error_of(bob.rows("DROP SCHEMA SALES CASCADE")), "");
    // With the grant option bob can pass the privilege on, and the order is needed: his grant to
    // carl has to come after the one from SYS.
    EXPECT_EQ(error_of(sys->rows("GRANT DELETE ON SALES.ORDERS TO BOB WITH GRANT OPTION")), "");
    EXPECT_EQ(error_of(bob.rows("GRANT DELETE ON SALES.ORDERS TO CARL")), "");
    // The rows are sorted by privilege and then grantee, so the DELETE rows of BOB and CARL are
    // the first two. carl got his without the option and shows NO.
    EXPECT_EQ(cols(RUN(*sys, cat.table_privileges("SALES", "ORDERS")), {5, 6, 7})[0], (Row{"BOB", "DELETE", "YES"}));
    EXPECT_EQ(cols(RUN(*sys, cat.table_privileges("SALES", "ORDERS")), {5, 6, 7})[1], (Row{"CARL", "DELETE", "NO"}));
    // carl's default schema takes his unqualified tables; he owns them and may grant on them.
    EXPECT_EQ(RUN(carl, "SELECT current_schema FROM SYS.OXA_SYSTEM").rows, (Rows{{"CARLS"}}));
    EXPECT_EQ(error_of(carl.rows("CREATE TABLE NOTES (N VARCHAR(10))")), "");
    // NOTES is found in CARLS without a schema name, and carl may grant on it because he owns it.
    // bob, with no grant of his own there, then sees the table through PUBLIC.
    EXPECT_EQ(error_of(carl.rows("GRANT SELECT ON NOTES TO PUBLIC")), "");
    EXPECT_EQ(RUN(bob, cat.tables_dict("CARLS", "%", " ")).rows, (Rows{{"NULL", "CARLS", "NOTES", "TABLE", "NULL"}}));
    // dflt_scno holds the id of a user's default schema, so the join finds which users have CARLS
    // as theirs.
    EXPECT_EQ(RUN(*sys, "SELECT u.name FROM SYS.OXA_USER u, SYS.OXA_SCHEMA s WHERE u.dflt_scno = s.id AND "
                        "s.name = 'CARLS'")
                  .rows,
              (Rows{{"CARL"}}));
    // Users made by SQL appear in the dictionary with their default schema.
    EXPECT_EQ(error_of(sys->rows("CREATE USER EVE DEFAULT SCHEMA CARLS")), "");
    EXPECT_EQ(RUN(*sys, "SELECT s.name FROM OXA_USER u JOIN OXA_SCHEMA s ON s.id = u.dflt_scno WHERE "
                        "u.name = 'EVE'")
                  .rows,
              (Rows{{"CARLS"}}));
    // Words left over after a complete statement are an error that names them. The statement must
    // not have taken effect, because the plain DROP USER below still has to find EVE.
    EXPECT_NE(error_of(sys->rows("DROP USER EVE NOW")).find("NOW"), std::string::npos);
    // CREATE SCHEMA does not take further definitions in the same statement, and the error has to
    // name the word where it stopped.
    EXPECT_NE(error_of(sys->rows("CREATE SCHEMA X CREATE TABLE Y (A INTEGER)")).find("CREATE"), std::string::npos);
    EXPECT_EQ(error_of(sys->rows("DROP USER EVE")), "");
    // The dictionary has to forget the user too; RUN ensures that the empty result is not an
    // error.
    EXPECT_EQ(RUN(*sys, "SELECT name FROM OXA_USER WHERE name = 'EVE'").rows, Rows{});
}

TEST_F(DictionaryReadTest, TypeInformationForLocaleFour)
{
    ReplyRows all = RUN(*sys, Catalog::type_info(4, 0));
    // Checked before the columns are indexed. The names at both ends show that the select list
    // arrived complete and in order.
    ASSERT_EQ(all.column_names.size(), 19u);
    EXPECT_EQ(all.column_names[0], "TYPE_NAME");
    EXPECT_EQ(all.column_names[18], "INTERVAL_PRECISION");
    EXPECT_EQ(all.column_tags[1], 9); // DATA_TYPE SMALLINT
    EXPECT_EQ(all.column_tags[2], 8); // COLUMN_SIZE INTEGER
    // A lower bound rather than an exact count, so more types may be added without changing this
    // test.
    ASSERT_GE(all.rows.size(), 16u);
    // Ordered by data type, then name.
    for (size_t i = 1; i < all.rows.size(); ++i)
        EXPECT_LE(std::stoi(all.rows[i - 1][1]), std::stoi(all.rows[i][1])) << i;
    // The rows are sorted by DATA_TYPE and TINYINT is -6, so no type with a lower code is listed
    // for this locale.
    EXPECT_EQ(all.rows.front()[0], "TINYINT");
    EXPECT_EQ(RUN(*sys, Catalog::type_info(4, 12)).rows,
              (Rows{{"VARCHAR", "12", "32000", "'", "'", "max length", "1", "1", "3", "NULL", "0", "0", "VARCHAR",
                     "NULL", "NULL", "12", "NULL", "NULL", "NULL"}}));
    // Asked by the ODBC code 93. Columns 16 and 17 show the split form of a datetime type, 9 with
    // subcode 3, just as kAttrExprs computes it for columns.
    EXPECT_EQ(cols(RUN(*sys, Catalog::type_info(4, 93)), {1, 3, 16, 17}), (Rows{{"TIMESTAMP", "26", "9", "3"}}));
    EXPECT_EQ(cols(RUN(*sys, Catalog::type_info(4, 4)), {1, 18}), (Rows{{"INTEGER", "10"}}));
    // A locale that has no rows gives an empty list and no error.
    EXPECT_EQ(RUN(*sys, Catalog::type_info(7, 0)).rows, Rows{});
}

TEST_F(DictionaryTest, DictionaryFollowsAlterAndDrop)
{
    start();
    Catalog cat;
    // The new column goes behind the three existing ones, hence position 4. Its size of 25 is the
    // fixed value for numtype 122 in kTypeExprs, and the precision appears as digits 3.
    EXPECT_EQ(error_of(sys->rows("ALTER TABLE SALES.CUSTOMER ADD COLUMN SINCE TIMESTAMP(3)")), "");
    EXPECT_EQ(cols(RUN(*sys, cat.columns_view("SALES", "CUSTOMER", "SINCE")), {4, 6, 7, 9, 17}),
              (Rows{{"SINCE", "TIMESTAMP", "25", "3", "4"}}));
    // A renamed table keeps its owner, grants and column types; so does a renamed column its grants.
    EXPECT_EQ(error_of(sys->rows("ALTER TABLE SALES.CUSTOMER RENAME COLUMN NAME TO FULLNAME")), "");
    // Renames the column first and the table second; the checks below use both new names, so the
    // grants and types must survive the two steps together.
    EXPECT_EQ(error_of(sys->rows("ALTER TABLE SALES.CUSTOMER RENAME TO CLIENT")), "");
    EXPECT_EQ(cols(RUN(*sys, cat.columns_view("SALES", "CLIENT", "%")), {4, 6, 7}),
              (Rows{{"ID", "INTEGER", "10"},
                    {"FULLNAME", "VARCHAR", "40"},
                    {"CODE", "CHAR", "4"},
                    {"SINCE", "TIMESTAMP", "25"}}));
    // bob's UPDATE was granted on NAME and must now be found on FULLNAME, and his SELECT on the
    // table under the name CLIENT.
    EXPECT_EQ(cols(RUN(*sys, cat.column_privileges("SALES", "CLIENT", "FULLNAME")), {6, 7}),
              (Rows{{"SYS", "INSERT"},
                    {"SYS", "REFERENCES"},
                    {"BOB", "SELECT"},
                    {"SYS", "SELECT"},
                    {"BOB", "UPDATE"},
                    {"SYS", "UPDATE"}}));
    // The value was stored as A1, and the two blanks show that the column is still known as a
    // CHAR(4) after the renames.
    ReplyRows typed = RUN(*sys, "SELECT CODE FROM SALES.CLIENT WHERE ID = 1");
    EXPECT_EQ(typed.rows, (Rows{{"A1  "}}));
    // The view goes first, so that the list after it holds just the two tables.
    EXPECT_EQ(error_of(sys->rows("DROP VIEW SALES.BIG")), "");
    EXPECT_EQ(cols(RUN(*sys, cat.tables_view("SALES", "%", " ")), {3}), (Rows{{"CLIENT"}, {"ORDERS"}}));
    // A schema with tables goes only with CASCADE.
    EXPECT_NE(error_of(sys->rows("DROP SCHEMA SALES")), "");
    // The first attempt was refused, so the schema must still be whole here. Afterwards its tables
    // and its own row are gone, and only the built-in schemas remain.
    EXPECT_EQ(error_of(sys->rows("DROP SCHEMA SALES CASCADE")), "");
    EXPECT_EQ(RUN(*sys, cat.tables_dict("SALES", "%", " ")).rows, Rows{});
    EXPECT_EQ(cols(RUN(*sys, Catalog::schemas_dict()), {2}), (Rows{{"ODBC"}, {"SYS"}}));
    // Unqualified names live in the session's schema; quoted names keep their case.
    EXPECT_EQ(error_of(sys->rows("CREATE SCHEMA \"Mixed\"")), "");
    // The second column is written without quotes and so becomes B, while "a" stays in lower case.
    // Both spellings are checked in the dictionary and then in a query.
    EXPECT_EQ(error_of(sys->rows("CREATE TABLE \"Mixed\".\"Lower\" (\"a\" INTEGER, b INTEGER)")), "");
    EXPECT_EQ(cols(RUN(*sys, cat.columns_view("Mixed", "Lower", "%")), {2, 3, 4}),
              (Rows{{"Mixed", "Lower", "a"}, {"Mixed", "Lower", "B"}}));
    // The table holds no rows; the check is that the quoted and unquoted names resolve without an
    // error.
    EXPECT_EQ(RUN(*sys, "SELECT \"a\", B FROM \"Mixed\".\"Lower\"").rows, Rows{});
}

TEST_F(DictionaryTest, NumbersDatesAndTimesTakeTheLengthOfTheirSlot)
{
    start();
    // The columns are chosen so that each length shows in the start of the next one. D takes 8
    // octets from 4, so S starts at 12; N takes 8 from 36, so V starts at 44. V reports a length
    // of 32, yet C starts at 52 and not at 76.
    ASSERT_EQ(error_of(sys->rows("CREATE TABLE SALES.WIDE (I INTEGER, D DECIMAL(10,2), S DECIMAL(5,1), A DATE, "
                                 "T TIME, TS TIMESTAMP(3), N NUMERIC(20,4), V VARCHAR(30), C CHAR(3), B TINYINT)")),
              "");
    ASSERT_EQ(error_of(sys->rows("CREATE VIEW SALES.WIDE_V AS SELECT D, A, TS, V FROM SALES.WIDE")), "");
    // The percent sign in this text is a place for the table name, not a LIKE pattern.
    const std::string columns = "select c.NAME, c.LENGTH, c.DSTART from SYS.OXA_COLUMN c, SYS.OXA_TABLE t where "
                                "t.ID = c.TABLE_ID and t.NAME = '%' order by c.SEQ";
    // Reads the layout of one table from the dictionary. It copies the text each time, so the mark
    // is still there for the next call. The table is found by its name in any schema, so that name
    // must be unique.
    auto of = [&](const std::string &table) {
        std::string sql = columns;
        sql.replace(sql.find('%'), 1, table);
        return RUN(*sys, sql).rows;
    };
    // Each column starts where the one before ends (a varchar behind its
    // 8-octet slot), so no padding comes out negative.
    EXPECT_EQ(of("WIDE"), (Rows{{"I", "4", "0"},
                                {"D", "8", "4"},
                                {"S", "4", "12"},
                                {"A", "4", "16"},
                                {"T", "8", "20"},
                                {"TS", "8", "28"},
                                {"N", "8", "36"},
                                {"V", "32", "44"},
                                {"C", "3", "52"},
                                {"B", "1", "55"}}));
    // A view's column is as wide as the column it shows.
    Rows view = of("WIDE_V");
    // The comparison below indexes four rows, so it must not run with fewer. It compares names and
    // lengths and leaves the starts out.
    ASSERT_EQ(view.size(), 4u);
    EXPECT_EQ(
        (Rows{{view[0][0], view[0][1]}, {view[1][0], view[1][1]}, {view[2][0], view[2][1]}, {view[3][0], view[3][1]}}),
        (Rows{{"D", "8"}, {"A", "4"}, {"TS", "8"}, {"V", "32"}}));
}

TEST_F(DictionaryTest, SchemasNamedLikeCorrelationNames)
{
    start();
    Catalog cat;
    // The catalog queries call their tables T, S, C, U, P, B, F, PS, PT, ...
    for (const char *s : {"T", "S", "C", "U", "P", "B", "F", "PT", "FT", "DT"})
        ASSERT_EQ(error_of(sys->rows(std::string("CREATE SCHEMA ") + s)), "") << s;
    // T.TT can now be read as a table in schema T or as a column of correlation T. The catalog
    // queries write T.Name and S.ID all over, and each of them must still give what it gives
    // without these schemas.
    EXPECT_EQ(error_of(sys->rows("CREATE TABLE T.TT (X INTEGER PRIMARY KEY)")), "");
    EXPECT_EQ(cols(RUN(*sys, cat.tables_dict("%", "TT", " ")), {2, 3}), (Rows{{"T", "TT"}}));
    EXPECT_EQ(cols(RUN(*sys, cat.columns_dict("SALES", "ORDERS", "%")), {4}).size(), 5u);
    EXPECT_EQ(cols(RUN(*sys, cat.special_dict(0, "T", "TT", false)), {2}), (Rows{{"X"}}));
    // The counts from here on are those of the tests above: three statistics rows, one foreign
    // key, seven table privileges and six on the column NAME.
    EXPECT_EQ(RUN(*sys, cat.statistics_dict("SALES", "CUSTOMER")).rows.size(), 3u);
    EXPECT_EQ(cols(RUN(*sys, cat.primary_keys_second("T", "")), {3, 4}), (Rows{{"TT", "X"}}));
    EXPECT_EQ(RUN(*sys, cat.foreign_keys("", "CUSTOMER", "", "")).rows.size(), 1u);
    EXPECT_EQ(RUN(*sys, cat.table_privileges("SALES", "CUSTOMER")).rows.size(), 7u);
    EXPECT_EQ(RUN(*sys, cat.column_privileges("SALES", "CUSTOMER", "NAME")).rows.size(), 6u);
    // The hardest case: T is a schema and a correlation name in the same statement, and T.X has to
    // mean the column. No row was inserted, so the result is empty.
    EXPECT_EQ(RUN(*sys, "SELECT T.X FROM T.TT T").rows, Rows{});
}

TEST_F(DictionaryTest, SystemTableAndNiladicFunctions)
{
    // The first connection is the one made by start(), so SYS gets session 40 and bob, who logs in
    // next, gets 41.
    start({"--patch-level", "3", "--first-session-id", "40"});
    EXPECT_EQ(RUN(*sys, "SELECT Version, PATCH_LEVEL, CURRENT_SESSION FROM SYS.OXA_System").rows,
              (Rows{{"70902", "3", "40"}}));
    Conn bob(*server, "bob", "pw");
    ASSERT_TRUE(bob.ok);
    // Reads the functions together from the one-row system table. The row is kept, because the
    // user id in it is compared with OXA_USER below.
    ReplyRows r = RUN(bob, "SELECT user, current_session, current_schema, current_user_id, current_timestamp "
                           "FROM sys.oxa_system");
    ASSERT_EQ(r.rows.size(), 1u);
    // Compares the first three values only. The id is checked against the dictionary instead of a
    // fixed number, and the time by its length, as it changes with every run.
    EXPECT_EQ(Row(r.rows[0].begin(), r.rows[0].begin() + 3), (Row{"BOB", "41", "SYS"}));
    // 19 characters are a date, a blank and a time to the second, without a fraction.
    EXPECT_EQ(r.rows[0][4].size(), 19u);
    // Unqualified OXA_ names are the SYS tables.
    EXPECT_EQ(RUN(bob, "SELECT name FROM oxa_user WHERE id = current_user_id").rows, (Rows{{"BOB"}}));
    // The reverse of the lookup before it: the id found by the user's name must be the one that
    // current_user_id returned.
    EXPECT_EQ(RUN(bob, "SELECT id FROM SYS.OXA_USER WHERE name = USER").rows, (Rows{{r.rows[0][3]}}));
    // The submitter's table statistics statement.
    const std::string stats =
        "select s.name,t.name,seq,cardinality,selectivity,c.name from sys.oxa_table t,sys.oxa_schema s,sys.oxa_column "
        "c,sys.oxa_base b where s.id=schema_id and t.id=c.table_id and t.id=b.table_id and s.name like 'SALES%' and "
        "t.name like 'CUST%' union all select s.name as Schema_Name,t.name as Table_Name,seq as "
        "Col,Cardinality,Selectivity,c.name as Column_Name from sys.oxa_table t,sys.oxa_schema s,sys.oxa_column "
        "c,sys.oxa_view b where s.id=schema_id and t.id=c.table_id and t.id=b.table_id and s.name like 'SALES%' and "
        "t.name like 'CUST%' order by 1,2,3 at now";
    // The second half of the union reads OXA_VIEW and adds nothing, as CUST% matches no view. Each
    // column repeats the cardinality 2 of its table. Column 5, the selectivity, is left out of the
    // comparison.
    EXPECT_EQ(cols(RUN(*sys, stats), {1, 2, 3, 4, 6}), (Rows{{"SALES", "CUSTOMER", "0", "2", "ID"},
                                                             {"SALES", "CUSTOMER", "1", "2", "NAME"},
                                                             {"SALES", "CUSTOMER", "2", "2", "CODE"}}));
}

// Trims each value of the rows.
Rows trimmed(Rows rows)
{
    // The reports format numbers with to_char, which pads them with blanks, so the values are
    // trimmed before they are compared. The rows are taken by value, and the caller's copy stays
    // unchanged.
    for (Row &r : rows)
        for (std::string &v : r) {
            // A value of blanks alone has no first non-blank character and becomes empty.
            // Otherwise both positions exist: in "  33.3%" they are 2 and 6, so 6 - 2 + 1 = 5
            // characters are kept.
            size_t b = v.find_first_not_of(' '), e = v.find_last_not_of(' ');
            v = b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
        }
    return rows;
}

TEST_F(DictionaryReadTest, FunctionKeyStorageReports)
{
    // The statement keeps the closing semicolon and the line breaks, so it also checks that the
    // server accepts both. The derived table gets its column names from the list after st.
    const std::string disk =
        "select\n  cast(to_char(st.usedgb+st.freegb,'999,990.9') as varchar(9)) as \"Disk GB\",\n  "
        "cast(to_char(st.usedgb,'999,990.9') as varchar(9)) as \"Used GB\",\n  cast(to_char(st.freegb,'999,990.9') as "
        "varchar(9)) as \"Free GB\",\n  cast(to_char(st.availgb,'999,990.9') as varchar(9)) as \"Avail GB\",\n  "
        "cast(to_char((st.usedgb*100)/(st.usedgb+st.freegb),'990.9') || '%' as varchar(6)) as \"% Used\",\n  "
        "cast(to_char(((st.freegb-st.availgb)*100)/st.freegb,'990.9') || '%' as varchar(6)) as \"% Unav\"\nfrom\n"
        "(select\n    sum(xe.data_stored*xe.cu_size)/power(1024,3) as usedgb,\n    "
        "sum(xe.free_space*xe.cu_size)/power(1024,3) as freegb,\n   "
        "(min(xe.free_space*xe.cu_size)*count(xe.mpid))/power(1024,3) as availgb\n from sys.oxa_xor_element xe) "
        "st(usedgb,freegb,availgb);";
    ReplyRows d = RUN(*sys, disk);
    EXPECT_EQ(d.column_names, (Row{"Disk GB", "Used GB", "Free GB", "Avail GB", "% Used", "% Unav"}));
    // The total is 40 used plus 80 free, and 40 * 100 / 120 is 33.3. Available is the smallest
    // free space times the number of elements; it equals the free total of 80, so 0.0% is
    // unavailable.
    EXPECT_EQ(trimmed(d.rows), (Rows{{"120.0", "40.0", "80.0", "80.0", "33.3%", "0.0%"}}));
    const std::string memory =
        "select\ncast(to_char(st.usedgb+freegb,'999,990.9') as varchar(9)) as \"RAM GB\",\ncast(to_char(st.usedgb,"
        "'999,990.9') as varchar(9)) as \"Used GB\",\ncast(to_char(st.freegb,'999,990.9') as varchar(9)) as \"Free "
        "GB\",\ncast(to_char(st.availgb,'999,990.9') as varchar(9)) as \"Avail GB\",\n"
        "cast(to_char((st.usedgb*100)/(st.usedgb+st.freegb),'990.9') || '%' as varchar(6)) as \"% Used\",\n"
        "cast(to_char(((st.freegb-st.availgb)*100)/st.freegb,'990.9') || '%' as varchar(6)) as \"% UnFr\",\n"
        "cast(to_char(st.rssizegb,'999,990.9') as varchar(9)) as \"RS GB\",\ncast(to_char(st.rsno,'9,999') as "
        "varchar(5)) as \"RS No\"\nfrom\n(select\n    sum(pr.data_stored)/power(1024,3) as usedgb,\n    "
        "sum(pr.ram_free)/power(1024,3) as freegb,\n   (min(pr.ram_free)*count(pr.mpid))/power(1024,3) as availgb,\n"
        "    avg(pr.ram_size)/power(1024,3) as rssizegb,\n    count(pr.mpid) as rsno\n from sys.oxa_process pr\n"
        "where pr.type='rs') st(usedgb,freegb,availgb,rssizegb,rsno);";
    // 8 used and 24 free make 32, of which 25.0% is used. The last two values fit the total: two
    // processes of 16 each.
    EXPECT_EQ(trimmed(RUN(*sys, memory).rows), (Rows{{"32.0", "8.0", "24.0", "24.0", "25.0%", "0.0%", "16.0", "2"}}));
    const std::string per_mpid =
        "select\n  cast(to_char(st.mpid,'9999999') as varchar(7)) as \"MPID\",\n  cast(to_char(st.clid,'9999') as "
        "varchar(4)) as \"CLID\",\n  cast(case st.status\n         when 0 then 'bad'\n         when 1 then 'good'\n   "
        "      when 4 then 'recreating data'\n         when 5 then 'reconfigure needed'\n         when 6 then "
        "'reconfiguring'\n         when 7 then 'recreating parity'\n                else 'unknown'\n       end as "
        "varchar(18)) as \"Disk Status\",\n  cast(to_char(st.usedgb+st.freegb,'999,990.9') as varchar(9)) as \"MPID "
        "GB\",\n  cast(to_char(st.usedgb,'999,990.9') as varchar(9)) as \"Used GB\",\n  "
        "cast(to_char(st.freegb,'999,990.9') as varchar(9)) as \"Free GB\",\n  "
        "cast(to_char((st.usedgb*100)/(st.usedgb+st.freegb),'990.9') || '%' as varchar(6)) as \"% Used\"\nfrom\n  "
        "(select\n     xe.mpid as mpid,\n     xe.xor_cluster_id as clid,\n     xe.status,\n     "
        "sum(xe.data_stored*xe.cu_size)/power(1024,3) as usedgb,\n     sum(xe.free_space*xe.cu_size)/power(1024,3) as "
        "freegb\n   from sys.oxa_xor_element xe\n   group by xe.mpid,xe.xor_cluster_id,xe.status) "
        "st(mpid,clid,status,usedgb,freegb)\norder by st.status,st.clid,st.mpid;";
    Rows m = trimmed(RUN(*sys, per_mpid).rows);
    // One row for each mpid, cluster and status. The size is checked first because m[0] and m[3]
    // are read below.
    ASSERT_EQ(m.size(), 4u);
    // 10 used and 20 free make 30. Four such elements add up to the 40, 80 and 120 of the disk
    // report. The status number appears as its word from the CASE expression.
    EXPECT_EQ(m[0], (Row{"1", "1", "good", "30.0", "10.0", "20.0", "33.3%"}));
    EXPECT_EQ(m[3][0], "4");
}

TEST_F(DictionaryTest, HiddenViewsMakeTheDictionaryFormRun)
{
    // A hidden table may be named with or without SYS and in either case. With the views off and
    // OXA_BASE hidden, just the queries that need none of these can still run.
    start({"--no-catalog-views", "--hide-system-table", "oxa_base", "--hide-system-table", "SYS.OXA_SYSTEM"});
    Catalog cat;
    for (const std::string &q :
         {cat.tables_view("SALES", "%", " "), cat.columns_view("SALES", "%", "%"),
          cat.special_view(0, "", "CUSTOMER", false), Catalog::statistics_view("", "CUSTOMER"),
          cat.primary_keys_first("", "CUSTOMER"), std::string("SELECT Version FROM SYS.OXA_System")}) {
        // Uses rows() and not RUN, because every one of these statements is expected to fail. The
        // last two read the hidden tables directly, the others a catalog view.
        std::string e = error_of(sys->rows(q));
        EXPECT_NE(e, "") << q;
    }
    // The dictionary forms of tables, special columns and columns do not read OXA_BASE, so they
    // give their usual rows. statistics_dict does read it and is left out here.
    EXPECT_EQ(cols(RUN(*sys, cat.tables_dict("SALES", "%", " ")), {3}), (Rows{{"CUSTOMER"}, {"ORDERS"}, {"BIG"}}));
    EXPECT_EQ(cols(RUN(*sys, cat.special_dict(0, "", "CUSTOMER", false)), {2}), (Rows{{"ID"}}));
    EXPECT_EQ(cols(RUN(*sys, cat.columns_dict("SALES", "CUSTOMER", "%")), {4}), (Rows{{"ID"}, {"NAME"}, {"CODE"}}));
}

TEST_F(DictionaryTest, AHiddenTableLeavesTheViewsThatReadItEmpty)
{
    start({"--hide-system-table", "OXA_UQFIELD"});
    Catalog cat;
    // A query that names the hidden table itself fails, while the catalog view built on it,
    // checked next, still runs and returns no rows.
    EXPECT_NE(error_of(sys->rows(cat.special_dict(0, "", "CUSTOMER", false))), "");
    EXPECT_EQ(RUN(*sys, cat.special_view(0, "", "CUSTOMER", false)).rows, Rows{});
    // The column view does not depend on the unique key table, so its rows must all be there.
    EXPECT_EQ(cols(RUN(*sys, cat.columns_view("SALES", "CUSTOMER", "%")), {4}), (Rows{{"ID"}, {"NAME"}, {"CODE"}}));
}

TEST_F(DictionaryTest, AHiddenColumnFailsTheQueriesThatNameIt)
{
    // Hides a single column, named by schema, table and column; the rest of the table stays
    // readable.
    start({"--hide-system-column", "SYS.OXA_COLUMN.CHARSET"});
    const std::string named = "select c.name, c.charset from sys.oxa_column c, sys.oxa_table t where t.name = "
                              "'CUSTOMER' and t.id = c.table_id order by c.seq";
    EXPECT_NE(error_of(sys->rows(named)), "");
    std::string without = named;
    // Replaces the 9 characters of c.charset by a constant and leaves the rest as it was. The
    // second query succeeds, so the failure of the first comes from that column and not from the
    // tables or the join.
    without.replace(without.find("c.charset"), 9, "0");
    EXPECT_EQ(trimmed(RUN(*sys, without).rows), (Rows{{"ID", "0"}, {"NAME", "0"}, {"CODE", "0"}}));
}

} // namespace
