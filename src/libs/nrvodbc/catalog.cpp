/*
 * Answers the ODBC catalog calls by building SQL text over the server's dictionary and running it
 * on the caller's own statement, so the rows come back through an ordinary result set. Apart from
 * the type list, a call gathers its arguments in a Frame: open_frame converts and checks them, the
 * call applies its own argument rules, frees the statement's earlier state, then appends text and
 * predicates and runs the result. Several calls first ask a sys.oxa_ view and, unless that gives
 * SQL_SUCCESS, restart the text and ask the dictionary tables. Errors are posted on the statement
 * and returned as the call's result.
 */
#include "libs/nrvodbc/catalog.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/catalog_text.h"
#include "libs/nrvodbc/execute.h"
#include "libs/nrvodbc/fetch.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/querytext.h"
#include "libs/nrvodbc/stmt.h"

using namespace catalog_text;

namespace {

// Size of the per-argument arrays in Frame. lclForeignKeys fills all six, and open_frame stores
// the texts without counting them against this, so a call with more texts needs it raised.
constexpr int kMaxArgs = 6;

// Stands in for a missing pattern. It ends in 0 because the predicate builders receive just the
// pointer and no length.
const uint32_t kPercent[] = {'%', 0};

// One argument as the application passed it: narrow or wide text according to the call's wide
// flag, with a length that may be SQL_NTS.
struct TextIn {
    const void *text;
    int16_t length;
};

// One catalog call: its converted arguments, its query text, and the
// connection facts read once at the start.
struct Frame {
    // A Frame owns its converted strings and query text through raw pointers, so it is handed on
    // by reference; a copy would free them twice.
    StmtRecord *stmt = nullptr;
    int wide = 0;
    const char *name = nullptr;
    bool unicode = false;
    // Put into the query texts as a printf value. On a server that is not Unicode it is the empty
    // string, so the same text serves both kinds.
    const char *suffix = "";
    int32_t max_length = 32;
    QueryText q{};
    // Set by any failed append and not cleared by restart(). Callers can therefore chain appends
    // without testing each one and let run() report the failure.
    bool out_of_memory = false;
    TextIn in[kMaxArgs]{};
    // Owned and arg are separate because arg may point at the static kPercent, which must not be
    // freed. The destructor frees through owned alone.
    uint32_t *owned[kMaxArgs]{};
    const uint32_t *arg[kMaxArgs]{};
    // Length of each argument: the caller's value, or the counted length when that was SQL_NTS. It
    // stays 0 for a null argument, so is_null, not this, tells null from empty.
    int32_t given[kMaxArgs]{};
    // Length with the escapes taken out. It is 0 until default_pattern or resolve has run for the
    // argument.
    int32_t unescaped[kMaxArgs]{};
    int count = 0;

    // Runs on each way out of a catalog function, including an early return after open_frame
    // failed half way. Entries never converted are still null, which free ignores.
    ~Frame()
    {
        for (uint32_t *p : owned)
            free(p);
        qtext_free(&q);
    }

    void add(const char *s)
    {
        if (qtext_add(&q, s) < 0)
            out_of_memory = true;
    }
    // The values must fit the format in number and type, as with printf; a text with three places
    // for the character set needs f.suffix three times.
    template <typename... A>
    void printf(const char *format, A... values)
    {
        if (qtext_printf(&q, format, values...) < 0)
            out_of_memory = true;
    }
    // For arguments that ODBC treats as search patterns; value() is for those taken as plain
    // names. Which of the two a call uses decides how % and _ in the argument are meant.
    void pattern(int i, const char *expr)
    {
        if (qtext_add_pattern_predicate(stmt, &q, arg[i], wide, expr) < 0)
            out_of_memory = true;
    }
    void value(int i, const char *expr)
    {
        if (qtext_add_value_predicate(stmt, &q, arg[i], wide, expr) < 0)
            out_of_memory = true;
    }
    void identifier(int i)
    {
        if (qtext_add_identifier(stmt, &q, arg[i], wide) < 0)
            out_of_memory = true;
    }

    bool is_null(int i) const { return arg[i] == nullptr; }
    bool is_empty(int i) const { return arg[i] && given[i] == 0; }
    bool null_or_empty(int i) const { return !arg[i] || given[i] == 0; }
    // True for exactly one character, '%'. A longer pattern such as "%A" has given 2 and is
    // handled as an ordinary argument.
    bool is_percent(int i) const { return arg[i] && given[i] == 1 && u32_compare_ascii_exact("%", arg[i], 1) == 0; }

    // A pattern argument without a value matches everything.
    void default_pattern(int i)
    {
        if (!arg[i]) {
            arg[i] = kPercent;
            given[i] = 1;
        }
        unescaped[i] = u32_unescaped_length(arg[i], -1);
    }
    // The counterpart of default_pattern for plain names: it measures the argument but leaves null
    // as null. One of the two has to run before too_long, which otherwise compares an unescaped
    // length of 0.
    void resolve(int i)
    {
        if (arg[i])
            unescaped[i] = u32_unescaped_length(arg[i], -1);
    }
    // The names may not be longer than the server's identifiers.
    bool too_long(int i) const
    {
        return arg[i] && (given[i] > max_length || unescaped[i] > max_length);
    }

    // Runs the text built so far; SQL_ERROR with HY001 when it could not be built.
    int16_t run()
    {
        if (out_of_memory)
            return post_sqlstate(nullptr, nullptr, stmt, "HY001", 0);
        return lclExecDirect(stmt, q.text, SQL_NTS);
    }
    void restart() { qtext_clear(&q); }
};

// Steps shared by every catalog function up to the catalog rule. Returns
// SQL_SUCCESS to go on; `catalogs` lists the argument positions that are
// catalogs.
int16_t open_frame(Frame &f, StmtRecord *stmt, const char *name, int wide, std::initializer_list<TextIn> texts,
                   std::initializer_list<int> catalogs)
{
    f.stmt = stmt;
    f.wide = wide;
    f.name = name;
    DbcRecord *dbc = stmt->dbc;
    f.unicode = dbc->unicode_server != 0;
    f.suffix = f.unicode ? "character set utf32" : "";
    // A connection without a positive identifier limit is treated as having 32.
    f.max_length = dbc->max_identifier_length > 0 ? dbc->max_identifier_length : 32;
    if (!qtext_init(&f.q))
        return post_sqlstate(nullptr, nullptr, stmt, "HY001", 0);

    for (const TextIn &t : texts)
        f.in[f.count++] = t;
    // All lengths are checked before any text is converted, so a bad length in a later argument is
    // reported before work is spent on the earlier ones.
    for (int i = 0; i < f.count; ++i)
        if (f.in[i].length < 0 && f.in[i].length != SQL_NTS)
            return post_sqlstate(nullptr, nullptr, stmt, "HY090", 0);
    for (int i = 0; i < f.count; ++i) {
        const TextIn &t = f.in[i];
        // A null text leaves arg null and given 0. The functions decide afterwards whether that
        // means "match everything", "no filter" or an error.
        if (!t.text)
            continue;
        f.owned[i] = wide ? wide_to_utf32_alloc(3, stmt, static_cast<const SQLWCHAR *>(t.text), t.length)
                          : narrow_to_utf32_alloc(3, stmt, static_cast<const char *>(t.text), t.length);
        if (!f.owned[i])
            return SQL_ERROR;
        f.arg[i] = f.owned[i];
        f.given[i] = t.length == SQL_NTS ? u32_length(f.owned[i]) : t.length;
    }
    // Tested before any caller reaches free_previous, so a catalog call made over an open cursor
    // fails with 24000 and leaves that cursor as it was.
    if (stmt->state == STMT_CURSOR_OPEN || stmt->state == STMT_CACHED_OPEN) {
        std::string text = std::string(name) + "() called with cursor already open";
        return post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "24000", 0, text.c_str());
    }
    // Catalogs are not supported: only "no catalog" passes.
    for (int i : catalogs)
        if (!f.null_or_empty(i) && !f.is_percent(i))
            return post_sqlstate(nullptr, nullptr, stmt, "HYC00", 0);
    return SQL_SUCCESS;
}

int16_t post(Frame &f, const char *state) { return post_sqlstate(nullptr, nullptr, f.stmt, state, 0); }

// Dictionary name expressions, with the character set of a Unicode server.
std::string name_expr(const char *column, bool trim, bool unicode)
{
    std::string e = std::string("cast(") + column + " as varchar(128)" + (unicode ? " character set utf32" : "") + ")";
    return trim ? "trim(" + e + ")" : e;
}

// Indexed by clause_index(table_type_mask(...)): 1 stands for TABLE, 2 for VIEW, 4 for SYSTEM
// TABLE, and their sums for combinations, so entry 5 names SYSTEM TABLE and TABLE. Entry 0 adds no
// filter. The order must stay in step with kDictionaryMaskClauses, as one index is used for both.
const char *const kViewMaskClauses[] = {
    " ",
    " AND table_type = 'TABLE'",
    " AND table_type = 'VIEW'",
    " AND table_type IN ('TABLE','VIEW')",
    " AND table_type = 'SYSTEM TABLE'",
    " AND table_type IN ('SYSTEM TABLE','TABLE')",
    " AND table_type IN ('SYSTEM TABLE','VIEW')",
    " AND table_type IN ('SYSTEM TABLE','TABLE','VIEW')",
    " AND table_type = 'X'",
};
const char *const kDictionaryMaskClauses[] = {
    " ",
    " AND T.Type = 'T'",
    " AND T.Type = 'V'",
    " AND T.Type IN ('T','V')",
    " AND T.Type = 'S'",
    " AND T.Type IN ('S','T')",
    " AND T.Type IN ('S','V')",
    " AND T.Type IN ('S','T','V')",
    " AND T.Type = 'X'",
};

// Bit 8 (a type the driver does not know) counts only alone.
int clause_index(int mask) { return mask > 8 ? mask & 7 : mask; }

// Frees the statement's previous state before the queries run.
void free_previous(StmtRecord *stmt, bool close)
{
    if (close)
        lclFreeStmt(stmt, SQL_CLOSE);
    lclFreeStmt(stmt, SQL_RESET_PARAMS);
}

} // namespace

// Turns a comma-separated type list, quoted or not, into the bits behind the clause tables. For
// 'TABLE','VIEW' the first pass skips the quote and sets 1, finds the comma 6 characters on and
// moves to index 8; the second skips the quote there and sets 2, giving 3. Null, an empty list or
// a leading % gives 0, no filter.
int table_type_mask(const uint32_t *list, int32_t length)
{
    if (!list || length <= 0 || list[0] == '%')
        return 0;
    int mask = 0;
    int32_t i = 0;
    while (i < length) {
        while (i < length && list[i] == ' ')
            ++i;
        if (i >= length)
            break;
        // Only the opening quote needs skipping: the comparisons look at the start of the element,
        // and the search for the comma passes over the closing one.
        if (list[i] == '\'')
            ++i;
        const uint32_t *p = list + i;
        if (u32_compare_ascii_nocase("TABLE", p, 5) == 0)
            mask |= 1;
        else if (u32_compare_ascii_nocase("VIEW", p, 4) == 0)
            mask |= 2;
        else if (u32_compare_ascii_nocase("SYSTEM TABLE", p, 12) == 0)
            mask |= 4;
        else
            mask |= 8;
        // The search starts at p, so the position found is relative to i and the next element
        // begins at i + comma + 1.
        int32_t comma = u32_find_char_n(p, ',', length - i);
        if (comma < 0)
            break;
        i += comma + 1;
    }
    return mask;
}

int16_t lclTables(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                  int16_t schema_length, const void *table, int16_t table_length, const void *types,
                  int16_t types_length, int wide)
{
    // Held until the function returns, so building and running the queries is one step for other
    // threads using the same lock. The Frame is declared after it and so is destroyed while the
    // lock is still held.
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    Frame f;
    enum { CAT, SCHEM, TAB, TYPES };
    int16_t rc = open_frame(f, stmt, "SQLTables", wide,
                            {{catalog, catalog_length}, {schema, schema_length}, {table, table_length},
                             {types, types_length}},
                            {CAT});
    if (rc != SQL_SUCCESS)
        return rc;
    // The schema and table as given, before their defaults.
    const bool schema_empty = f.is_empty(SCHEM), table_empty = f.is_empty(TAB);
    f.default_pattern(SCHEM);
    f.default_pattern(TAB);
    if (f.too_long(SCHEM) || f.too_long(TAB) || (types && types_length != SQL_NTS && types_length > f.max_length))
        return post(f, "HY090");
    free_previous(stmt, false);

    // SQLTables with catalog "%" and empty schema and table asks for the list of catalogs, which
    // are not supported.
    if (f.is_percent(CAT) && schema_empty && table_empty)
        return post(f, "HYC00");
    // The request for the list of schemas. Since default_pattern has already run, a null schema
    // counts as "%" here too.
    if (f.is_percent(SCHEM) && f.null_or_empty(CAT) && table_empty) {
        f.printf(kSchemaListView, f.suffix);
        if ((rc = f.run()) == SQL_SUCCESS)
            return rc;
        f.restart();
        f.add(kSchemaListDictionary);
        return f.run();
    }
    int mask = 0;
    if (f.arg[TYPES]) {
        // Type "%" with schema and table both empty asks for the list of table types; in other
        // cases "%" falls through to the mask, where it means no filter.
        if (f.is_percent(TYPES) && f.null_or_empty(CAT) && schema_empty && table_empty) {
            f.add(kTableTypeList);
            return f.run();
        }
        mask = table_type_mask(f.arg[TYPES], f.given[TYPES]);
    }
    const int clause = clause_index(mask);

    f.add("select * from sys.oxa_sqltables3 where 1 = 1 ");
    f.pattern(SCHEM, "TABLE_SCHEM");
    f.pattern(TAB, "TABLE_NAME");
    f.add(kViewMaskClauses[clause]);
    f.add(" ORDER BY 4,1,2,3 AT NOW");
    // Anything but SQL_SUCCESS, such as an error because the view is absent, leads on to the
    // dictionary query.
    if ((rc = f.run()) == SQL_SUCCESS)
        return rc;

    f.restart();
    const std::string s_expr = name_expr("S.Name", false, f.unicode), t_expr = name_expr("T.Name", false, f.unicode);
    // Owned and granted tables go into one query text, so the name patterns and the type clause
    // are added to both parts, while the ORDER BY comes once at the end.
    f.printf(kTablesOwned, f.suffix, f.suffix, f.suffix);
    f.pattern(SCHEM, s_expr.c_str());
    f.pattern(TAB, t_expr.c_str());
    f.add(kDictionaryMaskClauses[clause]);
    f.printf(kTablesGranted, f.suffix, f.suffix, f.suffix);
    f.pattern(SCHEM, s_expr.c_str());
    f.pattern(TAB, t_expr.c_str());
    f.add(kDictionaryMaskClauses[clause]);
    f.add(" ORDER BY 4,1,2,3 AT NOW");
    return f.run();
}

int16_t lclColumns(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                   int16_t schema_length, const void *table, int16_t table_length, const void *column,
                   int16_t column_length, int wide)
{
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    Frame f;
    enum { CAT, SCHEM, TAB, COL };
    int16_t rc = open_frame(f, stmt, "SQLColumns", wide,
                            {{catalog, catalog_length}, {schema, schema_length}, {table, table_length},
                             {column, column_length}},
                            {CAT});
    if (rc != SQL_SUCCESS)
        return rc;
    f.default_pattern(SCHEM);
    f.default_pattern(TAB);
    f.default_pattern(COL);
    if (f.too_long(SCHEM) || f.too_long(TAB) || f.too_long(COL))
        return post(f, "HY090");
    free_previous(stmt, true);

    // The same ending serves the view query and the dictionary query, so both return rows in the
    // same order and follow the connection's AT NOW setting.
    const char *order = stmt->dbc->use_at_now ? " ORDER BY 1,2,3,17 AT NOW" : " ORDER BY 1,2,3,17";
    f.add(stmt->dbc->report_str_bytes_in_chars ? kColumnsViewHeadInChars
                                               : "select * from sys.oxa_sqlcolumns3 where 1 = 1 ");
    f.pattern(SCHEM, "TABLE_SCHEM");
    f.pattern(TAB, "TABLE_NAME");
    f.pattern(COL, "COLUMN_NAME");
    f.add(order);
    if ((rc = f.run()) == SQL_SUCCESS)
        return rc;

    f.restart();
    const std::string s_expr = name_expr("S.Name", true, f.unicode), t_expr = name_expr("T.Name", true, f.unicode),
                      c_expr = name_expr("C.Name", true, f.unicode);
    // Added once after the owned part and once after the granted part; a filter missing from
    // either would let unrelated columns into the result.
    auto predicates = [&] {
        f.pattern(SCHEM, s_expr.c_str());
        f.pattern(TAB, t_expr.c_str());
        f.pattern(COL, c_expr.c_str());
    };
    f.printf(kColumnsOwnedHead, f.suffix, f.suffix, f.suffix);
    // The type expressions are shared with lclSpecialColumns, so a change to that text affects
    // both functions.
    f.add(kColumnTypeExpressions);
    f.add(kColumnAttributeExpressions);
    f.add(kColumnsOwnedFrom);
    predicates();
    f.printf(kColumnsGrantedHead, f.suffix, f.suffix, f.suffix, f.suffix);
    f.add(kColumnTypeExpressions);
    f.add(kColumnAttributeExpressions);
    f.add(kColumnsGrantedFrom);
    predicates();
    f.add(order);
    return f.run();
}

int16_t lclSpecialColumns(StmtRecord *stmt, uint16_t identifier_type, const void *catalog, int16_t catalog_length,
                          const void *schema, int16_t schema_length, const void *table, int16_t table_length,
                          uint16_t scope, uint16_t nullable, int wide)
{
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    Frame f;
    enum { CAT, SCHEM, TAB };
    int16_t rc = open_frame(f, stmt, "SQLSpecialColumns", wide,
                            {{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}, {CAT});
    if (rc != SQL_SUCCESS)
        return rc;
    if (f.is_null(TAB))
        return post(f, "HY009");
    if (identifier_type != SQL_BEST_ROWID && identifier_type != SQL_ROWVER)
        return post(f, "HY097");
    // Scope and nullable are unsigned, so an upper limit is enough: 0 to 2 covers row, transaction
    // and session scope, and 0 to 1 covers SQL_NO_NULLS and SQL_NULLABLE.
    if (scope > 2)
        return post(f, "HY098");
    if (nullable > 1)
        return post(f, "HY099");
    f.resolve(SCHEM);
    f.resolve(TAB);
    if (f.too_long(SCHEM) || f.too_long(TAB))
        return post(f, "HY090");

    f.add(kSpecialColumnsView);
    // The number completes the text added just before it, so nothing may be inserted between the
    // two; the predicates follow after it.
    f.printf("%d", static_cast<int>(scope));
    f.value(SCHEM, "TABLE_SCHEM");
    f.value(TAB, "TABLE_NAME");
    // The condition is always false: a request for row version columns gets an empty result set
    // that still has the expected columns.
    if (identifier_type == SQL_ROWVER)
        f.add(" AND 1 = -1 ");
    f.add(" order by 1,8 AT NOW");
    free_previous(stmt, false);
    if ((rc = f.run()) == SQL_SUCCESS)
        return rc;

    f.restart();
    f.printf(kSpecialColumnsDictionaryHead, f.suffix);
    f.add(kColumnTypeExpressions);
    f.add(kSpecialColumnsDictionaryFrom);
    f.printf("%d", static_cast<int>(scope));
    // The temporary string lives until the end of the full expression, so its c_str() stays valid
    // for the whole call to value().
    f.value(SCHEM, name_expr("S.Name", true, f.unicode).c_str());
    f.value(TAB, name_expr("T.Name", true, f.unicode).c_str());
    if (identifier_type == SQL_ROWVER)
        f.add(" AND 1 = -1 ");
    f.add(" order by 1,8 AT NOW");
    return f.run();
}

int16_t lclStatistics(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                      int16_t schema_length, const void *table, int16_t table_length, uint16_t unique,
                      uint16_t reserved, int wide)
{
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    Frame f;
    enum { CAT, SCHEM, TAB };
    int16_t rc = open_frame(f, stmt, "SQLStatistics", wide,
                            {{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}, {CAT});
    if (rc != SQL_SUCCESS)
        return rc;
    if (f.is_null(TAB))
        return post(f, "HY009");
    if (unique != SQL_INDEX_UNIQUE && unique != SQL_INDEX_ALL)
        return post(f, "HY100");
    if (reserved != SQL_QUICK && reserved != SQL_ENSURE)
        return post(f, "HY101");
    f.resolve(SCHEM);
    f.resolve(TAB);
    if (f.too_long(SCHEM) || f.too_long(TAB))
        return post(f, "HY090");
    free_previous(stmt, true);

    // SQL_ENSURE asks for up-to-date figures, so the statistics are refreshed first on the same
    // statement; SQL_QUICK goes straight to the query.
    if (reserved == SQL_ENSURE) {
        f.add("UPDATE STATISTICS FOR ");
        // The schema qualifies the table only when it names one. Null, empty and "%" are left out,
        // together with the dot.
        if (!f.null_or_empty(SCHEM) && !f.is_percent(SCHEM)) {
            f.identifier(SCHEM);
            f.add(".");
        }
        if (!f.null_or_empty(TAB))
            f.identifier(TAB);
        // Tested here because the result of the refresh is ignored below, which would hide a
        // failure to build its text.
        if (f.out_of_memory)
            return post(f, "HY001");
        // A refused refresh still leaves the statistics that exist.
        f.run();
        f.restart();
    }
    f.add("SELECT * from sys.oxa_sqlstatistics3 where 1 = 1 ");
    f.value(SCHEM, "TABLE_SCHEM");
    f.value(TAB, "TABLE_NAME");
    f.add(" ORDER BY 7, 6, 8 AT NOW");
    if ((rc = f.run()) == SQL_SUCCESS)
        return rc;

    f.restart();
    const std::string s_expr = name_expr("S.Name", true, f.unicode), t_expr = name_expr("T.Name", true, f.unicode);
    // Two parts in one query, one for the tables and one for their unique keys, each with its own
    // schema and table filter.
    f.printf(kStatisticsTables, f.suffix, f.suffix);
    f.value(SCHEM, s_expr.c_str());
    f.value(TAB, t_expr.c_str());
    f.printf(kStatisticsUniqueKeys, f.suffix, f.suffix, f.suffix);
    f.value(SCHEM, s_expr.c_str());
    f.value(TAB, t_expr.c_str());
    f.add(" ORDER BY 7, 6, 8 AT NOW");
    return f.run();
}

int16_t lclPrimaryKeys(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                       int16_t schema_length, const void *table, int16_t table_length, int wide)
{
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    Frame f;
    enum { CAT, SCHEM, TAB };
    int16_t rc = open_frame(f, stmt, "SQLPrimaryKeys", wide,
                            {{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}, {CAT});
    if (rc != SQL_SUCCESS)
        return rc;
    f.resolve(SCHEM);
    f.resolve(TAB);
    if (f.too_long(SCHEM) || f.too_long(TAB))
        return post(f, "HY090");
    free_previous(stmt, true);

    const std::string s_expr = name_expr("S.Name", true, f.unicode), t_expr = name_expr("T.Name", true, f.unicode);
    // Both attempts here use the same name expressions and ordering; only the base text differs,
    // and the second is tried when the first does not succeed.
    f.printf(kPrimaryKeysBase, f.suffix, f.suffix, f.suffix);
    f.value(SCHEM, s_expr.c_str());
    f.value(TAB, t_expr.c_str());
    f.add(" ORDER BY 1, 2, 3, 5 AT NOW");
    if ((rc = f.run()) == SQL_SUCCESS)
        return rc;

    f.restart();
    f.printf(kPrimaryKeysFromText, f.suffix, f.suffix, f.suffix);
    f.value(SCHEM, s_expr.c_str());
    f.value(TAB, t_expr.c_str());
    f.add(" ORDER BY 1, 2, 3, 5 AT NOW");
    return f.run();
}

int16_t lclForeignKeys(StmtRecord *stmt, const void *pk_catalog, int16_t pk_catalog_length, const void *pk_schema,
                       int16_t pk_schema_length, const void *pk_table, int16_t pk_table_length,
                       const void *fk_catalog, int16_t fk_catalog_length, const void *fk_schema,
                       int16_t fk_schema_length, const void *fk_table, int16_t fk_table_length, int wide)
{
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    // One side may be missing but not both. This needs only the raw pointers, so it comes before
    // any argument is converted.
    if (!pk_table && !fk_table)
        return post_sqlstate(nullptr, nullptr, stmt, "HY009", 0);
    Frame f;
    enum { PK_CAT, PK_SCHEM, PK_TAB, FK_CAT, FK_SCHEM, FK_TAB };
    int16_t rc = open_frame(f, stmt, "SQLForeignKeys", wide,
                            {{pk_catalog, pk_catalog_length},
                             {pk_schema, pk_schema_length},
                             {pk_table, pk_table_length},
                             {fk_catalog, fk_catalog_length},
                             {fk_schema, fk_schema_length},
                             {fk_table, fk_table_length}},
                            {PK_CAT, FK_CAT});
    if (rc != SQL_SUCCESS)
        return rc;
    // Decides the ordering at the end: without a foreign key table the caller wants the keys that
    // refer to a primary key table, so the rows are sorted by the foreign key side.
    const bool fk_table_null = f.is_null(FK_TAB);
    for (int i : {PK_SCHEM, PK_TAB, FK_SCHEM, FK_TAB})
        f.resolve(i);
    for (int i : {PK_SCHEM, PK_TAB, FK_SCHEM, FK_TAB})
        if (f.too_long(i))
            return post(f, "HY090");
    free_previous(stmt, true);

    f.printf(kForeignKeys, f.suffix, f.suffix, f.suffix, f.suffix, f.suffix, f.suffix);
    // These filters use the bare columns, not the cast and trimmed expressions of name_expr. There
    // is no second query, so this result is final.
    f.value(PK_SCHEM, "ps.name");
    f.value(PK_TAB, "pt.name");
    f.value(FK_SCHEM, "fs.name");
    f.value(FK_TAB, "ft.name");
    f.add(fk_table_null ? kForeignKeysOrderByFk : kForeignKeysOrderByPk);
    return f.run();
}

int16_t lclTablePrivileges(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                           int16_t schema_length, const void *table, int16_t table_length, int wide)
{
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    Frame f;
    enum { CAT, SCHEM, TAB };
    int16_t rc = open_frame(f, stmt, "SQLTablePrivileges", wide,
                            {{catalog, catalog_length}, {schema, schema_length}, {table, table_length}}, {CAT});
    if (rc != SQL_SUCCESS)
        return rc;
    f.default_pattern(SCHEM);
    f.default_pattern(TAB);
    if (f.too_long(SCHEM) || f.too_long(TAB))
        return post(f, "HY090");
    free_previous(stmt, true);

    f.printf(kTablePrivileges, f.suffix, f.suffix, f.suffix, f.suffix);
    f.pattern(SCHEM, name_expr("S.Name", true, f.unicode).c_str());
    f.pattern(TAB, name_expr("T.Name", true, f.unicode).c_str());
    // Grouping and ordering must follow the predicates, which extend the WHERE clause of the text
    // before them.
    f.add(" GROUP BY 1,2,3,4,5,6 ORDER BY 1, 2, 3, 6, 5 AT NOW");
    return f.run();
}

int16_t lclColumnPrivileges(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                            int16_t schema_length, const void *table, int16_t table_length, const void *column,
                            int16_t column_length, int wide)
{
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    Frame f;
    enum { CAT, SCHEM, TAB, COL };
    int16_t rc = open_frame(f, stmt, "SQLColumnPrivileges", wide,
                            {{catalog, catalog_length}, {schema, schema_length}, {table, table_length},
                             {column, column_length}},
                            {CAT});
    if (rc != SQL_SUCCESS)
        return rc;
    // Schema and table are plain names here and only the column is a pattern, so only the column
    // gets the "%" default.
    f.resolve(SCHEM);
    f.resolve(TAB);
    f.default_pattern(COL);
    if (f.too_long(SCHEM) || f.too_long(TAB) || f.too_long(COL))
        return post(f, "HY090");
    free_previous(stmt, true);

    f.printf(kColumnPrivileges, f.suffix, f.suffix, f.suffix, f.suffix, f.suffix);
    f.value(SCHEM, name_expr("S.Name", true, f.unicode).c_str());
    f.value(TAB, name_expr("T.Name", true, f.unicode).c_str());
    f.pattern(COL, name_expr("C.Name", true, f.unicode).c_str());
    f.add(" GROUP BY 1,2,3,4,5,6,7 ORDER BY 1, 2, 3, 4, 7 AT NOW");
    return f.run();
}

int16_t lclGetTypeInfo(StmtRecord *stmt, int16_t data_type)
{
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    if (stmt->state == STMT_CURSOR_OPEN || stmt->state == STMT_CACHED_OPEN)
        return post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "24000", 0,
                                  "SQLGetTypeInfo() called with cursor already open");
    lclFreeStmt(stmt, SQL_RESET_PARAMS);
    // The wide types are looked up as their narrow counterparts: SQL_WCHAR (-8) becomes SQL_CHAR
    // (1) and SQL_WVARCHAR (-9) becomes SQL_VARCHAR (12).
    if (data_type == SQL_WCHAR)
        data_type = SQL_CHAR;
    else if (data_type == SQL_WVARCHAR)
        data_type = SQL_VARCHAR;
    // For SQL_ALL_TYPES both pieces stay a blank, so kTypeInfo is filled in without a type
    // condition.
    const char *head = " ";
    char number[16] = " ";
    if (data_type != SQL_ALL_TYPES) {
        // The second range runs from SQL_TYPE_DATE (91) through the interval types, which end at
        // 113.
        if (!((data_type >= -9 && data_type <= 12) || (data_type >= 91 && data_type <= 113)))
            return post_sqlstate(nullptr, nullptr, stmt, "HY004", 0);
        head = " and data_type = ";
        // Pads to seven places: type 4 gives " and data_type = " followed by six blanks and the 4.
        // An int16_t needs at most six characters, so the text and its terminator fit in 16.
        snprintf(number, sizeof number, "%7d", static_cast<int>(data_type));
    }
    // The text belongs to this function, which has no Frame to release it, so it is freed after
    // the run whatever the result.
    char *text = alloc_printf(kTypeInfo, static_cast<int>(stmt->dbc->language), head, number);
    if (!text)
        return post_sqlstate(nullptr, nullptr, stmt, "HY001", 0);
    int16_t rc = lclExecDirect(stmt, text, SQL_NTS);
    free(text);
    return rc;
}
