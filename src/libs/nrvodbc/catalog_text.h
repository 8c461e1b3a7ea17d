// The texts of the catalog queries. Formats take the cast suffix for each
// %s; "\n" is a line feed. The texts are what the server is sent, byte for
// byte: never reflow them.
#pragma once

namespace catalog_text {

// Only the schema name carries data; the other four columns are typed nulls that keep the
// five-column SQLTables shape. Grouping by all five columns leaves one row per distinct name. The
// text already ends in its ORDER BY clause, so no condition can be appended.
constexpr const char kSchemaListView[] =
    "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(cast(name as varchar(128) %s)) TABLE_SCHEM, "
    "trim(cast(null as varchar(128))) TABLE_NAME, trim(cast(null as varchar(64))) TABLE_TYPE, trim(cast(n"
    "ull as varchar(254))) REMARKS FROM SYS.oxa_schema group by 1,2,3,4,5 ORDER BY 2 AT NOW";

// Same five columns as kSchemaListView, but with no %s and no GROUP BY: the name is trimmed
// without a cast, and repeated names would stay as separate rows.
constexpr const char kSchemaListDictionary[] =
    "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(NAME) TABLE_SCHEM, trim(cast(null as varchar"
    "(128))) TABLE_NAME, trim(cast(null as varchar(64))) TABLE_TYPE, trim(cast(null as varchar(254))) REM"
    "ARKS FROM SYS.OXA_Schema ORDER BY 2 AT NOW";

// Here the one filled column is the fourth, the table type, which is why the sort is by 4. There
// is no %s to fill.
constexpr const char kTableTypeList[] =
    "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(cast(null as varchar(128))) TABLE_SCHEM, tri"
    "m(cast(null as varchar(128))) TABLE_NAME, trim(TABLE_TYPE), trim(cast(null as varchar(254))) REMARKS"
    " FROM SYS.oxa_sqltabletypes3 ORDER BY 4 AT NOW";

// Takes three suffixes: schema, table and type. The ownership test is in parentheses because it
// contains an OR; without them a condition appended with AND would bind only to the USER='SYS'
// branch. The missing ORDER BY leaves room for such conditions and for kTablesGranted. Type codes
// other than T, V and S are reported as ALIAS.
constexpr const char kTablesOwned[] =
    "SELECT trim(cast(null as varchar(128))) TABLE_CAT,trim(cast(S.Name as varchar(128) %s)) TABLE_SCHEM,"
    "trim(cast(T.Name as varchar(128) %s)) TABLE_NAME,trim(cast(case t.type when 'T' then 'TABLE' when 'V"
    "' then 'VIEW' when 'S' then 'SYSTEM TABLE' else 'ALIAS' end as varchar(64) %s)) TABLE_TYPE,trim(cast"
    "(null as varchar(254))) REMARKS FROM SYS.OXA_Table T,SYS.OXA_Schema S WHERE S.ID=T.Schema_ID AND (T."
    "Owner=current_user_id OR USER='SYS')";

// Second half of the table list, also with three suffixes. UNION drops duplicates, so a table that
// is both owned and granted, or has several matching privilege rows, appears once. A WHERE clause
// covers just its own SELECT, so a name or type filter has to be added to both halves. Rows with
// User_ID -1 match whoever is connected.
constexpr const char kTablesGranted[] =
    " UNION SELECT trim(cast(null as varchar(128))) TABLE_CAT,trim(cast(S.Name as varchar(128) %s)) TABLE"
    "_SCHEM,trim(cast(T.Name as varchar(128) %s)) TABLE_NAME,trim(cast(case t.type when 'T' then 'TABLE' "
    "when 'V' then 'VIEW' when 'S' then 'SYSTEM TABLE' else 'ALIAS' end as varchar(64) %s)) TABLE_TYPE,tr"
    "im(cast(null as varchar(254))) REMARKS FROM SYS.OXA_Table T,SYS.OXA_Schema S,SYS.OXA_Priv P WHERE S."
    "ID=T.Schema_ID AND T.ID=P.Table_ID AND (P.User_ID=-1 OR P.User_ID=current_user_id) AND P.Privilege I"
    "N (0,74)";

// Data types 1 and 12 are CHAR and VARCHAR; for them the eighth column returns column_size in
// place of buffer_length, so a VARCHAR(20) gives 20 there. That expression has no alias and is
// identified by its position. The "where 1 = 1 " lets each filter be appended uniformly as an
// "and" clause, even when it is the first.
constexpr const char kColumnsViewHeadInChars[] =
    "select table_cat, table_schem,\n"
    "table_name, column_name, data_type, type_name, column_size,\n"
    "case data_type\n"
    "   when 1,12 then column_size\n"
    "   else buffer_length\n"
    "end,\n"
    "decimal_digits, num_prec_radix, nullable, remarks, column_def,\n"
    "sql_data_type, sql_datetime_sub,\n"
    "char_octet_length,\n"
    "ordinal_position, is_nullable\n"
    "from sys.oxa_sqlcolumns3 where 1 = 1 ";

// Opens an 18-column SELECT and stops at a comma. The pieces fit in the order head,
// kColumnTypeExpressions, kColumnAttributeExpressions, FROM part, giving 4 + 5 + 9 columns. Takes
// three suffixes.
constexpr const char kColumnsOwnedHead[] =
    "SELECT trim(cast(null as varchar(128))) TABLE_CAT,trim(cast(S.Name as varchar(128) %s)) TABLE_SCHEM,"
    "trim(cast(T.Name as varchar(128) %s)) TABLE_NAME,trim(cast(C.Name as varchar(128) %s)) COLUMN_NAME,";

// Has no leading space and relies on the one that ends kColumnAttributeExpressions. OXA_User is
// joined to compare the owner's name with USER; the parentheses keep that OR together when more
// conditions follow.
constexpr const char kColumnsOwnedFrom[] =
    "FROM SYS.OXA_Table T,SYS.OXA_Schema S,SYS.OXA_User U,SYS.OXA_Column C WHERE S.ID=T.Schema_ID AND T.O"
    "wner=U.ID AND T.ID=C.Table_ID AND (U.Name=USER OR USER='SYS')";

// Takes four suffixes, not three as in kColumnsOwnedHead, because the null catalog column is cast
// with one too. Its columns must line up with the owned half for the UNION, so the same two
// expression blocks have to follow.
constexpr const char kColumnsGrantedHead[] =
    " UNION SELECT trim(cast(null as varchar(128) %s)) TABLE_CAT,trim(cast(S.Name as varchar(128) %s)) TA"
    "BLE_SCHEM,trim(cast(T.Name as varchar(128) %s)) TABLE_NAME,trim(cast(C.Name as varchar(128) %s)) COL"
    "UMN_NAME,";

// OXA_User is joined twice: U is the table's owner and UU the connected user, whose id is matched
// against the grant. Several privilege rows can match one column; the UNION folds the repeats.
constexpr const char kColumnsGrantedFrom[] =
    "FROM SYS.OXA_Table T,SYS.OXA_Schema S,SYS.OXA_User U, SYS.OXA_Priv P,SYS.OXA_User UU,SYS.OXA_Column "
    "C  WHERE S.ID=T.Schema_ID AND T.Owner=U.ID AND T.ID=P.Table_ID AND C.Table_ID = T.ID AND P.Table_ID="
    "C.Table_ID AND UU.Name=USER AND (P.User_ID=-1 OR P.User_ID=UU.ID) AND P.Privilege IN (0,74)";

// Each decode lists key and result pairs, then a default. Type 46 is split by length: 1, 2 and 4
// give TINYINT, SMALLINT and INTEGER, anything else BIGINT. For intervals (166), precisn/256 must
// drop the low byte to leave a field mask, and precisn mod 16 feeds the size. With precisn 3842
// the mask is 15, DAY TO SECOND, and COLUMN_SIZE is 12 + 2 - 2 = 12. An unlisted numtype yields
// DATA_TYPE 1 with the name UNKNOWN TYPE. A type added here also needs its entries in
// kColumnAttributeExpressions.
constexpr const char kColumnTypeExpressions[] =
    "cast(decode(numtype,33,6,70,7,27,8,46,decode(length,1,-6,2,5,4,4,-5),57,2,21,3,22,3,120,9,121,10,122"
    ",11,127,15,128,16,10,1,304,12,11,-2,305,-3,166,decode(precisn/256,32,-80,16,-81,48,-82,8,-83,4,-84,2"
    ",-85,1,-86,12,-87,14,-88,15,-89,6,-90,7,-91,3,-92,1),1) as int2) DATA_TYPE,trim(cast(decode(numtype,"
    "33,'FLOAT',70,'REAL',27,'DOUBLE PRECISION',46,decode(length,1,'TINYINT',2,'SMALLINT',4,'INTEGER','BI"
    "GINT'),57,'NUMERIC',21,'DECIMAL',22,'DECIMAL',120,'DATE',121,'TIME',122,'TIMESTAMP',127,'TIME WITH T"
    "IME ZONE',128,'TIMESTAMP WITH TIME ZONE',10,'CHAR',304,'VARCHAR',11,'BINARY',305,'VARBINARY',166,dec"
    "ode(precisn/256,32,'INTERVAL YEAR',16,'INTERVAL MONTH',48,'INTERVAL YEAR TO MONTH',8,'INTERVAL DAY',"
    "4,'INTERVAL HOUR',2,'INTERVAL MINUTE',1,'INTERVAL SECOND',12,'INTERVAL DAY TO HOUR',14,'INTERVAL DAY"
    " TO MINUTE',15,'INTERVAL DAY TO SECOND',6,'INTERVAL HOUR TO MINUTE',7,'INTERVAL HOUR TO SECOND',3,'I"
    "NTERVAL MINUTE TO SECOND','INTERVAL !UNKNOWN!'),'UNKNOWN TYPE') as varchar(32))) TYPE_NAME,cast(deco"
    "de(numtype,46,precisn+1,21,precisn,22,precisn,57,precisn,33,15,70,7,27,15,120,10,121,8,122,25,127,8,"
    "128,25,10,length,304,scale,11,length,305,scale,166,decode(precisn/256,32,3,16,3,48,6,8,3,4,3,2,3,1,3"
    ",12,6,14,9,15,12,6,6,7,9,3,6,2) + precisn mod 16 - 2) as int) COLUMN_SIZE,cast(decode(numtype,57,pre"
    "cisn+2,21,precisn+2,22,precisn+2,304,scale, length) as int) BUFFER_LENGTH,cast(decode(numtype,33,nul"
    "l,70,null,27,null,120,null,166,null,10,null,11,null,304,null,305,null,scale) as int2) DECIMAL_DIGITS"
    ",";

// SQL_DATA_TYPE folds all date and time types into 9 and all intervals into 10, and
// SQL_DATETIME_SUB tells them apart: numtype 122 gives 9 and 3, a DAY TO SECOND interval 10 and
// 10. COLUMN_DEF never shows the real default: DEF 0 gives NULL, any other value TRUNCATED, ODBC's
// marker for a default that is not returned in full. seq counts from zero, hence the + 1. The
// trailing space separates this block from the FROM that follows.
constexpr const char kColumnAttributeExpressions[] =
    "cast(decode(datatype,209,null,10) as int2) NUM_PREC_RADIX,cast(Nulls as int2) NULLABLE, trim(cast(nu"
    "ll as varchar(254))) REMARKS, trim(CAST(DECODE(DEF,0,'NULL','TRUNCATED') AS VARCHAR(32))) COLUMN_DEF"
    ",CAST(DECODE(NUMTYPE,33,6,70,7,27,8,46,DECODE(LENGTH,1,-6,2,5,4,4,-5),57,2,21,3,22,3,120,9,121,9,122"
    ",9,127,9,128,9,10,1,304,12,11,-2,305,-3,166,10,1) AS INT2) SQL_DATA_TYPE,CAST(DECODE(NUMTYPE,120,1,1"
    "21,2,122,3,127,2,128,3,166,DECODE(PRECISN/256,32,1,16,2,48,7,8,3,4,4,2,5,1,6,12,8,14,9,15,10,6,11,7,"
    "12,3,13,NULL),NULL) AS INT2) SQL_DATETIME_SUB,CAST(DECODE(NUMTYPE,10,SCALE,304,SCALE,11,SCALE,305,SC"
    "ALE,NULL) AS INT) CHAR_OCTET_LENGTH,seq + 1 ORDINAL_POSITION,trim(cast(decode(nulls,0,'NO','YES') as"
    " varchar(32))) IS_NULLABLE ";

// Ends in an open comparison, so the scope number has to be appended first and any further
// condition after it. Appending 1 keeps rows of scope 1 and 2.
constexpr const char kSpecialColumnsView[] =
    "SELECT SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, PSEUDO_"
    "COLUMN from sys.oxa_sqlspecialcolumns3 where SCOPE >= ";

// The trailing comma leaves room for kColumnTypeExpressions: 2 columns here, 5 from that block and
// PSEUDO_COLUMN make the same 8 as kSpecialColumnsView.
constexpr const char kSpecialColumnsDictionaryHead[] =
    "SELECT cast(1 as int2)SCOPE,trim(cast(C.Name as varchar(128) %s))COLUMN_NAME,";

// SCOPE is the constant 1 from the head, so a requested scope of 0 or 1 keeps every row and 2
// gives an empty result. Only key group 0 of key type 0 is used, one row per key column; a table
// without such a group returns nothing. PSEUDO_COLUMN 1 is ODBC's "not a pseudo-column".
constexpr const char kSpecialColumnsDictionaryFrom[] =
    " cast(1 as int2)PSEUDO_COLUMN FROM SYS.OXA_schema s, SYS.OXA_user u, SYS.OXA_table t,   SYS.OXA_Colu"
    "mn C, SYS.OXA_UqField Uq  where s.id = schema_id and u.id = owner  and C.Table_ID=t.id AND Uq.Table_"
    "ID=t.id AND Uq.UKey_Type=0  AND Uq.UKey_Group=0 AND C.Seq=Uq.UColumn AND SCOPE >= ";

// Yields the TYPE 0 row, ODBC's table statistic, in which the index columns are null. The inner
// union of base tables and views supplies the cardinality for both. Values that do not fit an int
// are capped: 3000000000 is reported as 2147483647.
constexpr const char kStatisticsTables[] =
    "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(cast(S.Name as varchar(128) %s)) TABLE_SCHEM"
    ", trim(cast(T.Name as varchar(128) %s)) TABLE_NAME, cast(null as int2) NON_UNIQUE, trim(cast(null as"
    " varchar(128))) INDEX_QUALIFIER, trim(cast(null as varchar(128))) INDEX_NAME, cast(0 as int2) TYPE, "
    "cast(null as int2) ORDINAL_POSITION, trim(cast(null as varchar(128))) COLUMN_NAME, trim(cast(null as"
    " char(1))) ASC_OR_DESC, cast(case when cardinality<2147483648 then cardinality else 2147483647 end a"
    "s int) CARDINALITY, cast(null as int) PAGES, trim(cast(null as varchar(128))) FILTER_CONDITION FROM "
    "SYS.OXA_Table T,SYS.OXA_Schema S,SYS.OXA_User U,   (select table_id, cardinality from SYS.OXA_Base u"
    "nion    select table_id, cardinality from SYS.OXA_View) bv WHERE U.ID=T.Owner AND S.ID=T.Schema_ID A"
    "ND T.ID=bv.Table_ID ";

// Adds one row per column of each type 0 key, with TYPE 2 (hashed index) and NON_UNIQUE 0. The
// index name is made up from the group number: group 0 becomes $0 once the CHAR(3) padding is
// trimmed. Takes three suffixes, against two in kStatisticsTables, and table filters must be added
// to both halves.
constexpr const char kStatisticsUniqueKeys[] =
    " union SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(CAST(s.Name as varchar(128) %s)) TABL"
    "E_SCHEM, trim(CAST(T.Name as varchar(128) %s)) TABLE_NAME, CAST(0 AS INT2) NON_UNIQUE, trim(CAST(nul"
    "l as varchar(128))) INDEX_QUALIFIER, trim(CAST('$'||CAST(UKEY_GROUP AS CHAR(3)) as varchar(128))) IN"
    "DEX_NAME, CAST(2 AS INT2) TYPE, CAST(USEQUENCE+1 AS INT2) ORDINAL_POSITION, trim(CAST(C.Name as varc"
    "har(128) %s))COLUMN_NAME, trim('A') ASC_OR_DESC, cast(case when Cardinality<2147483648 then cardinal"
    "ity else 2147483647 end as int) CARDINALITY, cast(null as int) PAGES, trim(cast(null as varchar(128)"
    ")) FILTER_CONDITION FROM SYS.OXA_SCHEMA s, SYS.OXA_USER u, SYS.OXA_TABLE t, SYS.OXA_base b,   SYS.OX"
    "A_UQField F,SYS.OXA_Column C WHERE u.id=t.owner and s.id=schema_id and F.Table_ID=T.ID AND C.Table_I"
    "D=T.ID AND t.id=b.table_id and UKey_Type=0 AND UColumn=Seq ";

// b.prim_group selects which of the table's unique-key groups is the primary key; without that
// condition the columns of every unique key would be listed. usequence counts from zero, so a
// two-column key gets KEY_SEQ 1 and 2.
constexpr const char kPrimaryKeysBase[] =
    "select\n"
    "        cast(NULL as VARCHAR(128)) TABLE_CAT,\n"
    "        cast(s.name as VARCHAR(128) %s) TABLE_SCHEM,\n"
    "        cast(t.name as VARCHAR(128) %s) TABLE_NAME,\n"
    "        cast(c.name as VARCHAR(128) %s) COLUMN_NAME,\n"
    "        cast((uqf.usequence + 1) as SMALLINT) KEY_SEQ,\n"
    "        cast(NULL as VARCHAR(128)) PK_NAME\n"
    "from\n"
    "        sys.oxa_table t,\n"
    "        sys.oxa_base b,\n"
    "        sys.oxa_column c,\n"
    "        sys.oxa_schema s,\n"
    "        sys.oxa_uqfield uqf\n"
    "where\n"
    "        t.id = b.table_id\n"
    "        and t.id = uqf.table_id\n"
    "        and t.id = c.table_id\n"
    "        and t.schema_id = s.id\n"
    "        and b.prim_group = uqf.ukey_group\n"
    "        and c.seq = uqf.ucolumn\n";

// Finds the key columns by searching the stored definition text rather than prim_group. The + 11
// skips the words PRIMARY KEY. Four tests cover a name alone, first, in the middle or last: in
// (a,b,c), a matches "(a,", b matches ",b," and c matches ",c)". Including the delimiters stops id
// from matching inside order_id. The doubled %% becomes a single % when the text is formatted, so
// it must go through the formatter.
constexpr const char kPrimaryKeysFromText[] =
    "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(cast(s.name as varchar(128) %s)) TABLE_SCHEM"
    ", trim(cast(t.name as varchar(128) %s)) TABLE_NAME, trim(cast(c.name as varchar(128) %s)) COLUMN_NAM"
    "E, usequence + 1 KEY_SEQ, trim(cast(null as varchar(128))) PK_NAME from SYS.oxa_schema s, SYS.oxa_ta"
    "ble t, SYS.oxa_base b, SYS.oxa_column c, SYS.oxa_uqfield u where text like '%%PRIMARY KEY%%' and b.t"
    "able_id = t.id and s.id = t.schema_id and c.table_id = b.table_id and u.table_id = c.table_id and u."
    "ucolumn = c.seq and ukey_group = 0 and (position('(' || trim(c.name) || ')' in      strchop(substrin"
    "g(text from position('PRIMARY KEY' in text) + 11), ')', 1, 1)||')') > 0  or position('(' || trim(c.n"
    "ame) || ',' in      strchop(substring(text from position('PRIMARY KEY' in text) + 11), ')', 1, 1)||'"
    ")') > 0  or position(',' || trim(c.name) || ',' in      strchop(substring(text from position('PRIMAR"
    "Y KEY' in text) + 11), ')', 1, 1)||')') > 0  or position(',' || trim(c.name) || ')' in      strchop("
    "substring(text from position('PRIMARY KEY' in text) + 11), ')', 1, 1)||')') > 0) ";

// Takes six suffixes, three for the primary side, then three for the foreign side. Equating
// usequence with fsequence pairs the nth key column with the nth foreign column; otherwise a
// two-column key would give four rows instead of two. The prim_group condition leaves out
// references to other unique keys. The rule numbers are ODBC's: 0 cascade, 2 set null, 3 no
// action, 4 set default, and 1, restrict, for any other mode. DEFERRABILITY 7 means not
// deferrable.
constexpr const char kForeignKeys[] =
    "select\n"
    "        cast(null as varchar(128)) as PKTABLE_CAT,\n"
    "        cast(ps.name as varchar(128) %s) as PKTABLE_SCHEM,\n"
    "        cast(pt.name as varchar(128) %s) as PKTABLE_NAME,\n"
    "        cast(pc.name as varchar(128) %s) as PKCOLUMN_NAME,\n"
    "        cast(null as varchar(128)) as FKTABLE_CAT,\n"
    "        cast(fs.name as varchar(128) %s) as FKTABLE_SCHEM,\n"
    "        cast(ft.name as varchar(128) %s) as FKTABLE_NAME,\n"
    "        cast(fc.name as varchar(128) %s) as FKCOLUMN_NAME,\n"
    "        cast((fk.fsequence + 1) as SMALLINT) as KEY_SEQ,\n"
    "        cast(case when r.updatemode = 200 then 0\n"
    "                  when r.updatemode = 119 then 3\n"
    "                  when r.updatemode = 114 then 4\n"
    "                  when r.updatemode = 56 then 2\n"
    "                  else 1\n"
    "             end\n"
    "             as SMALLINT) as UPDATE_RULE,\n"
    "        cast(case when r.deletemode = 200 then 0\n"
    "                  when r.deletemode = 119 then 3\n"
    "                  when r.deletemode = 114 then 4\n"
    "                  when r.deletemode = 56 then 2\n"
    "                  else 1\n"
    "             end\n"
    "             as SMALLINT) as DELETE_RULE,\n"
    "        cast(null as varchar(128)) as FK_NAME,\n"
    "        cast(null as varchar(128)) as PK_NAME,\n"
    "        cast(7 as SMALLINT) as DEFERRABILITY\n"
    "from\n"
    "        sys.oxa_schema ps, sys.oxa_table pt, sys.oxa_column pc,\n"
    "        sys.oxa_schema fs, sys.oxa_table ft, sys.oxa_column fc,\n"
    "        sys.oxa_ref r, sys.oxa_uqfield puq, sys.oxa_fkfield fk,\n"
    "        sys.oxa_base b\n"
    "where\n"
    "        ps.id = pt.schema_id and\n"
    "        pt.id = pc.table_id and\n"
    "        fs.id = ft.schema_id and\n"
    "        ft.id = fc.table_id and\n"
    "        pt.id = r.table_id and\n"
    "        ft.id = r.ftable_id and\n"
    "        pt.id = b.table_id and\n"
    "        b.prim_group = puq.ukey_group and\n"
    "        r.table_id = puq.table_id and\n"
    "        r.ftable_id = fk.table_id and\n"
    "        r.unique_group = puq.ukey_group and\n"
    "        r.fkey_group = fk.fkey_group and\n"
    "        puq.ucolumn = pc.seq and\n"
    "        fk.fcolumn = fc.seq and\n"
    "        puq.usequence = fk.fsequence\n";

// Goes after the last filter of kForeignKeys and sorts by its column aliases. FKCOLUMN_NAME
// settles the order when two keys of one table share a KEY_SEQ.
constexpr const char kForeignKeysOrderByFk[] =
    " order by FKTABLE_CAT, FKTABLE_SCHEM, FKTABLE_NAME, KEY_SEQ, FKCOLUMN_NAME";

// The same tail sorted by the referenced table. KEY_SEQ comes before the foreign column, so keys
// from several tables to one primary key are interleaved by position.
constexpr const char kForeignKeysOrderByPk[] =
    " order by PKTABLE_CAT, PKTABLE_SCHEM, PKTABLE_NAME, KEY_SEQ, FKCOLUMN_NAME";

// Turns each privilege bit mask into rows: a privset of 5 joins the texts whose privno is 1 and 4.
// ALL is left out, so only the individual privileges are listed. NO sorts before YES, so min()
// reports YES only if every grant in the group is grantable. Because of that aggregate, a GROUP BY
// on the plain columns has to follow the filters.
constexpr const char kTablePrivileges[] =
    "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(CAST(s.Name as varchar(128) %s)) TABLE_SCHEM"
    ", trim(CAST(t.Name as varchar(128) %s)) TABLE_NAME, trim(CAST(null as varchar(128))) GRANTOR, trim(C"
    "AST(u.name as varchar(128) %s)) GRANTEE, trim(CAST(upper(pl.text) as varchar(128) %s)) PRIVILEGE, tr"
    "im(min(case when p.grantset & pl.privno <> 0 then 'YES' else 'NO' end)) IS_GRANTABLE from sys.oxa_pr"
    "ivs p, sys.oxa_schema s, sys.oxa_table t, sys.oxa_user u, sys.oxa_allprivs_text pl where pl.privno &"
    " p.privset <> 0 and p.domain in (3,4) and pl.domain = p.domain and upper(pl.text) <> 'ALL' and p.obj"
    "ect_id = t.id and t.schema_id = s.id and u.id = p.user_id ";

// The inner union brings column grants (domain 4) and table grants (domain 3) to one shape,
// repeating a table grant for each column of the table. bitwise_or then merges them per object,
// column and user: masks 1 and 4 become 5, hence two privilege rows. The text list is compared in
// its stored mixed case, although the output is upper case. As in kTablePrivileges, min() needs a
// GROUP BY after the filters. Takes five suffixes.
constexpr const char kColumnPrivileges[] =
    "SELECT trim(cast(null as varchar(128))) TABLE_CAT, trim(CAST(s.Name as varchar(128) %s)) TABLE_SCHEM"
    ", trim(CAST(t.Name as varchar(128) %s)) TABLE_NAME, trim(CAST(c.Name as varchar(128) %s)) COLUMN_NAM"
    "E, trim(CAST(null as varchar(128))) GRANTOR, trim(CAST(u.name as varchar(128) %s)) GRANTEE, trim(CAS"
    "T(upper(pl.text) as varchar(128) %s)) PRIVILEGE, trim(min(case when dt.grantset & pl.privno <> 0 the"
    "n 'YES' else 'NO' end)) IS_GRANTABLE from (select object_id, seq, user_id, bitwise_or(privset), bitw"
    "ise_or(grantset) from  (select object_id, object_id2, user_id, privset, grantset   from sys.oxa_curr"
    "entprivs   where domain=4   union   select p.object_id, seq, user_id, privset, grantset   from sys.o"
    "xa_currentprivs p, sys.oxa_column c   where p.object_id = c.table_id   and domain = 3  ) dtinner(obj"
    "ect_id, seq, user_id, privset, grantset)  group by 1,2,3 ) dt (object_id, seq, user_id, privset, gra"
    "ntset), sys.oxa_column c, sys.oxa_schema s, sys.oxa_table t, sys.oxa_user u, sys.oxa_allprivs_text p"
    "l where pl.privno & dt.privset <> 0 and pl.domain = 3 and dt.object_id = t.id and c.table_id = t.id "
    "and dt.seq = c.seq and t.schema_id = s.id and u.id = dt.user_id and pl.text in ('Select','Update','I"
    "nsert','References') ";

// The arguments are an integer locale and then two strings. Those two land between the WHERE
// condition and ORDER BY, so each must be empty or continue the condition, for instance with AND;
// a cast suffix does not belong here.
constexpr const char kTypeInfo[] =
    "Select TYPE_NAME,DATA_TYPE,COLUMN_SIZE,LITERAL_PREFIX,LITERAL_SUFFIX,CREATE_PARAMS,NULLABLE,CASE_SEN"
    "SITIVE,SEARCHABLE,UNSIGNED_ATTRIBUTE,FIXED_PREC_SCALE,AUTO_UNIQUE_VALUE,LOCAL_TYPE_NAME,MINIMUM_SCAL"
    "E,MAXIMUM_SCALE,SQL_DATA_TYPE,SQL_DATETIME_SUB,NUM_PREC_RADIX,INTERVAL_PRECISION FROM ODBC.OXA_TypeI"
    "nfo3 WHERE Locale=%d %s %s ORDER BY Data_Type,Type_Name AT NOW";

} // namespace catalog_text
