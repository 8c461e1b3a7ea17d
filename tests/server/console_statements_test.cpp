// The console's statements, each exactly as the console sends it, in every
// form a server version or the prepared-statement switch makes it take,
// against the console's fixture: their column labels and a row each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "server/console_odbc.h"
#include "server/statement_cases.h"

using namespace qvts;

namespace {

// Lists the permanent tables of one schema. The inner join with OXA_BASE drops objects without a
// row there, and the outer join adds VERT_FRAG, the number of column images whose rstart is -1:
// ITEMS has one such column and shows 1. The test derives other forms by searching this text for
// "?", "SESSIONID=-1" (12 characters, turned into "SESSIONID<>-1" for temporary tables) and "on
// id=table_id", so those fragments must keep their exact spelling and stay unique.
const std::string kTablesList =
    "select id,name,owner,type,create_time,unique_count,disk_frag,distribution, cur_size,"
    " hist_size,prim_group, vert_frag from \n   (select t.ID, t.NAME, t.OWNER, t.TYPE, t.CREATE_TIME,"
    " b.UNIQUE_COUNT, b.DISC_FRAG, b.DISTRIBUTION, b.CUR_SIZE, b.HIST_SIZE, b.PRIM_GROUP \n             "
    "     from SYS.OXA_TABLE t, SYS.OXA_BASE b \n                  where t.ID = b.TABLE_ID and"
    " SCHEMA_ID=? AND SESSIONID=-1) x(id,name,owner,type,create_time,unique_count,disk_frag,distribution,"
    " cur_size, hist_size,prim_group) \nleft outer join \n   (select table_id, sum(case when rstart=-1"
    " then 1 else 0 end) \n                  from sys.oxa_col_img group by table_id) y(table_id,"
    " vert_frag) \non id=table_id \norder by NAME \nat now";
// The parentheses around the two types matter: AND binds tighter than OR, so without them the
// views of other schemas would be listed too. The outer join keeps views that have no row in
// OXA_VIEW_IMG; NORTH_CUSTOMERS is one and shows "(null)" for both TABLE_ID and DISTRIBUTION.
const std::string kViewsList =
    "select ID, NAME, TYPE, vi.TABLE_ID, dt.OWNER, dt.CREATE_TIME, vi.DISTRIBUTION from (select t.NAME,"
    " t.ID, t.SCHEMA_ID, t.TYPE, t.OWNER, t.CREATE_TIME from SYS.OXA_TABLE t where (t.TYPE='V' or"
    " t.TYPE='I') and SCHEMA_ID=?) dt left outer join SYS.OXA_VIEW_IMG vi on ID = vi.TABLE_ID order by"
    " NAME at now";
// Adds the image's creation time as an eighth column. Neither time has an alias, so the label
// CREATE_TIME appears twice, first for the view and then for its image, and the two can be told
// apart by position alone.
const std::string kViewsListTime =
    "select ID, NAME, TYPE, vi.TABLE_ID, dt.OWNER, dt.CREATE_TIME, vi.DISTRIBUTION, vi.CREATE_TIME from"
    " (select t.NAME, t.ID, t.SCHEMA_ID, t.TYPE, t.OWNER, t.CREATE_TIME from SYS.OXA_TABLE t where"
    " (t.TYPE='V' or t.TYPE='I') and SCHEMA_ID=?) dt left outer join SYS.OXA_VIEW_IMG vi on ID ="
    " vi.TABLE_ID order by NAME at now";
// Its sixteen columns are those of kScriptLabels, in that order. The marker takes the schema; the
// plain forms in the test read the table with and without the ALL prefix and share the same
// labels.
const std::string kExtScriptsList =
    "select ID, NAME, SCHEMA_ID, NUM_INPUTS, OUTPUT_COLUMNS, SCRIPT_ENVIRONMENT_ID,"
    " SCRIPT_ENVIRONMENT_SEQ, PARTITIONMODE, MAX_THREADS, MAX_LOCAL_THREADS, RAM_REQUIRED, ON_NODES,"
    " NOT_ON_NODES, SCRIPT_TEXT, OUTPUT_HANDLE, OUTPUT_ATTRS from SYS.OXA_ALLEXTERNAL_SCRIPT where "
    " SCHEMA_ID=? order by NAME at now";
// Adds up rows and blocks over the tables for each pair of MPID and PARTITION_ID. The sums need
// their aliases, since without them the labels would be the expressions themselves.
const std::string kDiskDist =
    "select MPID, PARTITION_ID, sum(NROWS) as NROWS, sum(BLOCK_COUNT) as BLOCK_COUNT from SYS.OXA_FTABLE"
    " group by MPID, PARTITION_ID at now";
// Ends after "SCHEMA_ID = ", where the test appends the schema's number and the grouping.
// OXA_FTABLE is joined with OXA_TABLE because the schema is found through the table's id.
const std::string kSchemaDist1 = "select MPID, PARTITION_ID, sum(NROWS) as NROWS, sum(BLOCK_COUNT) as BLOCK_COUNT from"
                                 " SYS.OXA_FTABLE, SYS.OXA_TABLE where TABLE_ID=ID and SCHEMA_ID = ";
// The parentheses belong to the column expression and not to distinct, which works on whole rows.
// The label is still plain SLAB_ID, in capitals although the text writes it small.
const std::string kSlabsItem = "select distinct(slab_id) from SYS.OXA_DISK_SLAB order by SLAB_ID at now";
// One row per table, SEQ and slab, so a table spread over several slabs shows up several times
// here, while the list above names a slab once.
const std::string kSlabUsage =
    "select SCHEMA_ID, TABLE_ID, SEQ, SLAB_ID from SYS.OXA_SLABS order by SCHEMA_ID, TABLE_ID, SLAB_ID"
    " at now";
const std::string kCharsets = "select name from sys.oxa_character_set at now";
// A function may have more than one row in the table, so distinct reduces the list to its names.
const std::string kPluginFunctions = "select distinct name from sys.oxa_plugin_functions order by name at now";
// The table's columns with type names, default, comment and character set. CHARSET -1 is matched
// to character set 1, since a plain join on -1 would lose the column. Comments on columns have
// domain 4, the table in object_id and the column's number in object_id2. The last value is 0 only
// when rstart is negative: a column without an image row compares as null and falls to 1. For NAME
// of CUSTOMERS that gives 42, 4, 40, the comment "Full name", a null default and 1.
const std::string kTextA =
    "select seq, name, dt_text, nt_text, length, dstart, scale, case when precisn is null then 0 else"
    " precisn end as PRECISION, nulls, \n       case when comment is null then '' else comment end as"
    " comment,\n       def, defcode, selectivity, charset, case when inram<0 then 0 else 1 end\n from \n"
    "    (select c.table_id, SEQ, c.NAME, dt.TEXT, nt.TEXT, LENGTH, DSTART, SCALE, PRECISN, NULLS,"
    " DEFCODE, SELECTIVITY, cs.NAME \n        from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt,"
    " SYS.OXA_NUMTYPE_TEXT nt, SYS.OXA_CHARACTER_SET cs \n        where c.TABLE_ID=? and"
    " dt.DATATYPE=c.DATATYPE and nt.NUMTYPE=c.NUMTYPE and ((c.CHARSET=-1 and cs.ID=1) or"
    " cs.ID=c.CHARSET)) \n     col(table_id, seq,name,dt_text,nt_text, length, dstart, scale, precisn,"
    " nulls, defcode, selectivity, charset) \n left outer join (select table_id, seq, rstart \n       "
    " from sys.oxa_col_img) y(tid, cseq, inram) on y.tid=col.table_id and y.cseq=seq \n left outer join"
    " sys.oxa_defcode dc on col.TABLE_ID=dc.TABLE_ID and seq=dc.COL_SEQ\n left outer join"
    " sys.oxa_comment on domain=4 and object_id=col.table_id and object_id2=seq order by seq at now";
// Takes the same table id four times, once per branch of the union. The later branches write the
// names for numbers 11, 305 and 306 themselves and do not join OXA_NUMTYPE_TEXT, so columns of
// those types are listed even on a server whose text table lacks them. Where the table does have
// the text, as with 305 and "Varbinary" here, both branches yield the same row and union, unlike
// union all, leaves one.
const std::string kTextB =
    "select seq, name, dt_text, nt_text, length, dstart, scale, case when precisn is null then 0 else"
    " precisn end as PRECISION, nulls, \n       case when comment is null then '' else comment end as"
    " comment,\n       def, defcode, selectivity, charset, case when inram<0 then 0 else 1 end from \n  "
    "  (select c.table_id, SEQ, c.NAME, dt.TEXT, nt.TEXT, LENGTH, DSTART, SCALE, PRECISN, NULLS,"
    " DEFCODE, SELECTIVITY, cs.NAME \n          from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt,"
    " SYS.OXA_NUMTYPE_TEXT nt, SYS.OXA_CHARACTER_SET cs \n          where c.TABLE_ID=? and"
    " dt.DATATYPE=c.DATATYPE and nt.NUMTYPE=c.NUMTYPE and ((c.CHARSET=-1 and cs.ID=1) or"
    " cs.ID=c.CHARSET) \n     union \n     select c.table_id, SEQ, c.NAME, dt.TEXT, 'Binary', LENGTH,"
    " DSTART, SCALE, PRECISN, NULLS, DEFCODE, SELECTIVITY, cs.NAME \n          from SYS.OXA_COLUMN c,"
    " SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_CHARACTER_SET cs \n          where c.TABLE_ID=? and"
    " dt.DATATYPE=c.DATATYPE and c.NUMTYPE=11 and ((c.CHARSET=-1 and cs.ID=1) or cs.ID=c.CHARSET) \n    "
    " union \n     select c.table_id, SEQ, c.NAME, dt.TEXT, 'Varbinary', LENGTH, DSTART, SCALE, PRECISN,"
    " NULLS, DEFCODE, SELECTIVITY, cs.NAME \n          from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt,"
    " SYS.OXA_CHARACTER_SET cs \n          where c.TABLE_ID=? and dt.DATATYPE=c.DATATYPE and"
    " c.NUMTYPE=305 and ((c.CHARSET=-1 and cs.ID=1) or cs.ID=c.CHARSET) \n     union \n     select"
    " c.table_id, SEQ, c.NAME, dt.TEXT, 'NVarchar', LENGTH, DSTART, SCALE, PRECISN, NULLS, DEFCODE,"
    " SELECTIVITY, cs.NAME \n          from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt,"
    " SYS.OXA_CHARACTER_SET cs \n          where c.TABLE_ID=? and dt.DATATYPE=c.DATATYPE and"
    " c.NUMTYPE=306 and ((c.CHARSET=-1 and cs.ID=1) or cs.ID=c.CHARSET)) \n     col(table_id,"
    " seq,name,dt_text,nt_text, length, dstart, scale, precisn, nulls, defcode, selectivity, charset) \n"
    " left outer join (select table_id, seq, rstart \n        from sys.oxa_col_img) y(tid, cseq, inram)"
    " on y.tid=col.table_id and y.cseq=seq \n left outer join sys.oxa_defcode dc on"
    " col.TABLE_ID=dc.TABLE_ID and seq=dc.COL_SEQ\n left outer join sys.oxa_comment on domain=4 and"
    " object_id=col.table_id and object_id2=seq order by seq at now";
// Three branches and so three markers: there is none for type 306. The comment is a constant empty
// string and OXA_COMMENT is not read, yet the column keeps its place, so the labels equal those of
// the two texts above. That is why the expected row for NAME has "" where the first text has a
// comment.
const std::string kTextC =
    "select seq, name, dt_text, nt_text, length, dstart, scale, case when precisn is null then 0 else"
    " precisn end as PRECISION, nulls, \n       '' as comment,\n       def, defcode, selectivity,"
    " charset, case when inram<0 then 0 else 1 end \n from \n    (select c.table_id, SEQ, c.NAME,"
    " dt.TEXT, nt.TEXT, LENGTH, DSTART, SCALE, PRECISN, NULLS, DEFCODE, SELECTIVITY, cs.NAME \n         "
    " from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt, SYS.OXA_CHARACTER_SET cs"
    " \n          where c.TABLE_ID=? and dt.DATATYPE=c.DATATYPE and nt.NUMTYPE=c.NUMTYPE and"
    " ((c.CHARSET=-1 and cs.ID=1) or cs.ID=c.CHARSET) \n     union \n     select c.table_id, SEQ,"
    " c.NAME, dt.TEXT, 'Binary', LENGTH, DSTART, SCALE, PRECISN, NULLS, DEFCODE, SELECTIVITY, cs.NAME \n"
    "          from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_CHARACTER_SET cs \n         "
    " where c.TABLE_ID=? and dt.DATATYPE=c.DATATYPE and c.NUMTYPE=11 and ((c.CHARSET=-1 and cs.ID=1) or"
    " cs.ID=c.CHARSET) \n     union \n     select c.table_id, SEQ, c.NAME, dt.TEXT, 'Varbinary', LENGTH,"
    " DSTART, SCALE, PRECISN, NULLS, DEFCODE, SELECTIVITY, cs.NAME \n          from SYS.OXA_COLUMN c,"
    " SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_CHARACTER_SET cs \n          where c.TABLE_ID=? and"
    " dt.DATATYPE=c.DATATYPE and c.NUMTYPE=305 and ((c.CHARSET=-1 and cs.ID=1) or cs.ID=c.CHARSET)) \n  "
    "   col(table_id, seq,name,dt_text,nt_text, length, dstart, scale, precisn, nulls, defcode,"
    " selectivity, charset) \n left outer join (select table_id, seq, rstart \n        from"
    " sys.oxa_col_img) y(tid, cseq, inram) on y.tid=col.table_id and y.cseq=seq \n left outer join"
    " sys.oxa_defcode dc on col.TABLE_ID=dc.TABLE_ID and seq=dc.COL_SEQ\norder by seq at now";
// Stops right after "TABLE_ID=", and the table's number goes between this part and the next. The
// type names and PRECISN have no alias here, which gives the label TEXT twice and PRECISN in place
// of PRECISION; kOldColumnLabels holds that set.
const std::string kTextD1 =
    "select SEQ, NAME, dt.TEXT, nt.TEXT, LENGTH, DSTART, SCALE, PRECISN, NULLS, '' as COMMENT \n    "
    " from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt \n     where c.TABLE_ID=";
// Starts with a blank so that the number before it stays a token of its own.
const std::string kTextD2 = " and dt.DATATYPE=c.DATATYPE and nt.NUMTYPE=c.NUMTYPE \n     order by seq at now";
// Reads a single column, with the table bound to the first marker and the column's number to the
// second. Column numbers start at 0: in CUSTOMERS, 0 is ID and 1 is NAME, so binding {customers,
// 1} answers the row of NAME.
const std::string kTextE =
    "select seq, name, dt_text, nt_text, length, dstart, scale, case when precisn is null then 0 else"
    " precisn end as precision, nulls,\n       case when comment is null then '' else comment end as"
    " comment\nfrom\n  (select table_id, SEQ, NAME, dt.TEXT, nt.TEXT, LENGTH, DSTART, SCALE, PRECISN,"
    " NULLS\n    from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt\n    where"
    " TABLE_ID=? and seq=? and dt.DATATYPE=c.DATATYPE and nt.NUMTYPE=c.NUMTYPE)\n  col(table_id,"
    " seq,name,dt_text,nt_text, length, dstart, scale, precisn, nulls) \nleft outer join sys.oxa_comment"
    " on domain=4 and object_id=table_id and object_id2=seq order by seq at now";
// Turns type numbers into names by a case expression and does without OXA_NUMTYPE_TEXT. 21 and 22
// both read "Decimal", and a number that is not listed gives an empty name but keeps its column,
// where a join would drop it. The text stops inside the inner select, after "TABLE_ID=".
const std::string kTextF1 =
    "select seq, name, dt_text, nt_text, length, dstart, scale, case when precisn is null then 0 else"
    " precisn end as precision, nulls,\n       case when comment is null then '' else comment end as"
    " comment\nfrom\n  (select table_id, SEQ, NAME, dt.TEXT,\n      case c.NUMTYPE when 10 then 'Char'"
    " when 11 then 'Binary' when 12 then 'NChar' when 21 then 'Decimal'\n                     when 22"
    " then 'Decimal' when 27 then 'Double' when 33 then 'Float' when 46 then 'Integer'\n                "
    "     when 57 then 'Numeric' when 70 then 'Real' when 120 then 'Date' when 121 then 'Time'\n        "
    "             when 122 then 'Timestamp' when 127 then 'Time with timezone' when 128 then 'Timestamp"
    " with timezone'\n                     when 166 then 'Interval' when 304 then 'Varchar' when 305"
    " then 'Varbinary' when 306 then 'NVarchar' else '' end,\n      LENGTH, DSTART, SCALE, PRECISN,"
    " NULLS\n    from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt\n    where TABLE_ID=";
// Closes the inner select that the part before leaves open. Further conditions on the column fit
// between the two: the test puts the table's number and " and seq=1" there, which narrows the
// answer to NAME.
const std::string kTextF2 =
    " and dt.DATATYPE=c.DATATYPE)\n  col(table_id, seq,name,dt_text,nt_text, length, dstart, scale,"
    " precisn, nulls) \nleft outer join sys.oxa_comment on domain=4 and object_id=table_id and"
    " object_id2=seq order by seq at now";
// The same ten columns as the older table text, for one column, with two gaps to fill: the table's
// number after this part and the column's number after the next.
const std::string kTextG1 =
    "select SEQ, NAME, dt.TEXT, nt.TEXT, LENGTH, DSTART, SCALE, PRECISN, NULLS, '' as COMMENT from"
    " SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt where TABLE_ID=";
// The caller must supply both the column's number and the closing words; the test appends "2 at
// now" and expects REGION.
const std::string kTextG2 = " and dt.DATATYPE=c.DATATYPE and nt.NUMTYPE=c.NUMTYPE and SEQ=";
// OXA_TABLE is joined twice, as t for the view and as d for what it depends on. Names come without
// their schema, so two objects of the same name look alike except for their ids, and the label
// NAME appears twice.
const std::string kDeps_legacy =
    "select vd.VIEW_ID, t.NAME, vd.DEPENDENT_ID, d.NAME from SYS.OXA_VIEW_DEPENDENCY vd, SYS.OXA_TABLE"
    " t, SYS.OXA_TABLE d where vd.VIEW_ID = t.ID and vd.DEPENDENT_ID = d.ID order by t.NAME desc at now";
// Reads schema and name together from OXA_TBL_VIEW_DETAILS, so the pair NORTH_CUSTOMERS and
// CUSTOMERS comes with SALES on both sides. The columns shift against the older form: the
// dependent's id is fourth here and third there.
const std::string kDeps_current =
    "select vd.VIEW_ID, t.S_NAME, t.T_NAME, vd.DEPENDENT_ID, d.S_NAME, d.T_NAME from"
    " SYS.OXA_VIEW_DEPENDENCY vd, SYS.OXA_TBL_VIEW_DETAILS t, SYS.OXA_TBL_VIEW_DETAILS d where"
    " vd.VIEW_ID = t.T_ID and vd.DEPENDENT_ID = d.T_ID order by t.T_NAME desc at now";
// Joins the external table with its connector and character set to show names in place of ids.
// Both names are labelled NAME, the connector's second and the character set's last. The closing
// semicolon is part of the text as sent and reaches the server with it.
const std::string kExt792 =
    "select table_id,ec.name,seq,ex.target,internal_target,format, file_type,cs.name \nfrom"
    " sys.oxa_external_table ex, sys.oxa_external_connector ec, sys.oxa_character_set cs \nwhere"
    " table_id=? and ex.connector_id=ec.id and ex.character_set=cs.id at now;";
// Differs from the text before in reading the ALL tables for both the external table and the
// connector; the two must be changed together, since their ids are joined.
const std::string kExtOld =
    "select table_id,ec.name,seq,ex.target,internal_target,format, file_type,cs.name \nfrom"
    " sys.oxa_allexternal_table ex, sys.oxa_allexternal_connector ec, sys.oxa_character_set cs \nwhere"
    " table_id=? and ex.connector_id=ec.id and ex.character_set=cs.id at now;";
// The form with the number written in. It stops after "table_id=", so whoever uses it must add the
// number and also the two join conditions; without those each external table would be paired with
// every connector and character set.
const std::string kExtLit791 =
    "select table_id,ec.name,seq,ex.target,internal_target,format, file_type,cs.name \nfrom"
    " sys.oxa_external_table ex, sys.oxa_external_connector ec, sys.oxa_character_set cs \nwhere"
    " table_id=";
// The ALL counterpart, completed by the test with the same ending as the text above.
const std::string kExtLitOld =
    "select table_id,ec.name,seq,ex.target,internal_target,format, file_type,cs.name \nfrom"
    " sys.oxa_allexternal_table ex, sys.oxa_allexternal_connector ec, sys.oxa_character_set cs \nwhere"
    " table_id=";
// The answer is the bare predicate, such as "AMOUNT > 100", in the form that can stand after
// "where" when the rows of that fragment are counted.
const std::string kFragPrep = "select PRED from SYS.OXA_FRAGMENTING_PREDS where TABLE_ID=? at now";
// Privileges are bits. A grant row is joined with each text whose bit lies in its privset: a set
// of 768, 512 and 256, matches the texts numbered 512 and 256. This relies on & binding tighter
// than =, the reverse of C++. CAN_GRANT tests the same bit in grantset. The first half reads
// domain 3, the table as a whole, the second domain 4, its columns, and both markers take the
// table. A column's number is shown three characters wide, so column 1 is "  1" with its blanks.
const std::string kPrivsTable =
    "select u.NAME as USERNAME, TEXT as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes'"
    " else 'no' end as CAN_GRANT, 'all' as COLUMNS \n    from sys.oxa_privs p, sys.oxa_allprivs_text pt,"
    " SYS.OXA_USER u \n    where p.privset & pt.privno = pt.privno and p.user_id = u.id and p.object_id"
    " = ? and p.domain=3 and pt.domain = 3 \nunion\n    select u.NAME as USERNAME, TEXT as PRIVILEGE, "
    " case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT,"
    " cast(to_char(OBJECT_ID2, '999') as varchar(3)) as COLUMNS \n    from sys.oxa_privs p,"
    " sys.oxa_allprivs_text pt, SYS.OXA_USER u \n    where p.privset & pt.privno = pt.privno and"
    " p.user_id = u.id and p.object_id = ? and p.domain=4 and pt.domain = 4 \nat now";
// Domains 1 and 11 hold rights that belong to no object, so object_id is 0 and no marker is
// needed. The constant in SCOPE tells the halves apart, and it also keeps union from merging rows
// whose user and privilege have the same names.
const std::string kPrivsSystem =
    "select u.NAME as USERNAME, TEXT as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes'"
    " else 'no' end as CAN_GRANT, 'system' as SCOPE \n    from sys.oxa_privs p, sys.oxa_allprivs_text"
    " pt, SYS.OXA_USER u \n    where p.privset & pt.privno = pt.privno and p.user_id = u.id and"
    " p.object_id = 0 and p.domain=1 and pt.domain = 1 \nunion\n    select u.NAME as USERNAME, TEXT as"
    " PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT, 'system"
    " wide' as SCOPE \n    from sys.oxa_privs p, sys.oxa_allprivs_text pt, SYS.OXA_USER u \n    where"
    " p.privset & pt.privno = pt.privno and p.user_id = u.id and p.object_id = 0 and p.domain=11 and"
    " pt.domain = 11 \nat now";
// Domain 2 holds rights on the schema itself, domain 12 those that reach over its contents. Both
// markers take the same schema; in the fixture ANNA's grantable Select on STOCK comes from the
// second half.
const std::string kPrivsSchema =
    "select u.NAME as USERNAME, TEXT as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes'"
    " else 'no' end as CAN_GRANT, 'schema' as SCOPE \n    from sys.oxa_privs p, sys.oxa_allprivs_text"
    " pt, SYS.OXA_USER u \n    where p.privset & pt.privno = pt.privno and p.user_id = u.id and"
    " p.object_id = ? and p.domain=2 and pt.domain = 2 \nunion\n    select u.NAME as USERNAME, TEXT as"
    " PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT, 'schema"
    " wide' as SCOPE \n    from sys.oxa_privs p, sys.oxa_allprivs_text pt, SYS.OXA_USER u \n    where"
    " p.privset & pt.privno = pt.privno and p.user_id = u.id and p.object_id = ? and p.domain=12 and"
    " pt.domain = 12 \nat now";
// Here object_id is the user the right applies to, while u is the one who holds it. Binding DAVE
// answers ANNA with "Password": she may use it on him.
const std::string kPrivsUser =
    "select u.NAME as USERNAME, TEXT as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes'"
    " else 'no' end as CAN_GRANT \n    from sys.oxa_privs p, sys.oxa_allprivs_text pt, SYS.OXA_USER u \n"
    "    where p.privset & pt.privno = pt.privno and p.user_id = u.id and p.object_id = ? and p.domain=5"
    " and pt.domain = 5 \nat now";
// First of the pieces that all_privileges puts together. It opens the outer select and the branch
// for domain 1, then stops after "p.user_id", where the grantee condition such as " in( 5, 8 )" is
// inserted. The pieces that follow each start with the end of the branch before them, so none can
// be moved or left out alone.
const std::string kPiece1 =
    "select * from (select p.user_id, u.name, TEXT as PRIVILEGE,  case when (p.grantset & pt.privno) > 0"
    " then 'yes' else 'no' end as CAN_GRANT, 'System' as SCOPE, '' as \"OBJECT NAME\", '' as COLUMNS\n  "
    " from sys.oxa_privs p, sys.oxa_allprivs_text pt, SYS.OXA_USER u \n    where p.privset & pt.privno ="
    " pt.privno and p.user_id = u.id and p.user_id";
// Ends the system branch and opens the system-wide one. The alias changes from SCOPE to DOMAIN
// here without effect, since a union takes its names from the first branch and the closing piece
// renames the columns anyway.
const std::string kPiece2 =
    " and p.object_id = 0 and p.domain=1 and pt.domain = 1\nunion\n    select p.user_id, u.name, TEXT as"
    " PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT, 'System"
    " Wide' as DOMAIN, '' as \"OBJECT NAME\", '' as COLUMNS\n    from sys.oxa_privs p,"
    " sys.oxa_allprivs_text pt, SYS.OXA_USER u \n    where p.privset & pt.privno = pt.privno and"
    " p.user_id = u.id and p.user_id";
// Ends domain 11 and opens the schema branch, which brings in OXA_SCHEMA for the object's name;
// the join on s.id comes with the next piece.
const std::string kPiece3 =
    " and p.object_id = 0 and p.domain=11 and pt.domain = 11\nunion\n    select p.user_id, u.name, TEXT"
    " as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT,"
    " 'Schema' as DOMAIN, s.name as \"OBJECT NAME\", '' as COLUMNS\n    from sys.oxa_privs p,"
    " sys.oxa_allprivs_text pt, SYS.OXA_USER u, SYS.OXA_SCHEMA s\n    where p.privset & pt.privno ="
    " pt.privno and p.user_id = u.id and p.user_id";
// Ends domain 2 and opens the same select for domain 12, marked "Schema Wide".
const std::string kPiece4 =
    " and p.domain=2 and pt.domain = 2 and s.id=p.object_id\nunion\n    select p.user_id, u.name, TEXT"
    " as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT,"
    " 'Schema Wide' as DOMAIN, s.name as \"OBJECT NAME\", '' as COLUMNS\n    from sys.oxa_privs p,"
    " sys.oxa_allprivs_text pt, SYS.OXA_USER u, SYS.OXA_SCHEMA s\n    where p.privset & pt.privno ="
    " pt.privno and p.user_id = u.id and p.user_id";
// Ends domain 12 and opens the table branch. The object name is built from schema and table with a
// dot between, and the constant "all" says the right is not limited to single columns.
const std::string kPiece5 =
    " and p.domain=12 and pt.domain = 12  and s.id=p.object_id\nunion\n    select p.user_id, u.name,"
    " TEXT as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT,"
    " 'Table' as DOMAIN, s.name || '.' || t.name as \"OBJECT NAME\", 'all' as COLUMNS\n   from"
    " sys.oxa_privs p, sys.oxa_allprivs_text pt, SYS.OXA_USER u, SYS.OXA_TABLE t, SYS.OXA_SCHEMA s\n   "
    " where p.privset & pt.privno = pt.privno and p.user_id = u.id and p.user_id";
// Ends domain 3 and opens the column branch: the object name is still the table's, while COLUMNS
// carries the column's number in three characters.
const std::string kPiece6 =
    " and p.domain=3 and pt.domain = 3  and t.id=p.object_id and t.schema_id=s.id\nunion\n    select"
    " p.user_id, u.name, TEXT as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no'"
    " end as CAN_GRANT, 'Column' as DOMAIN, s.name || '.' || t.name as \"OBJECT NAME\","
    " cast(to_char(OBJECT_ID2, '999') as varchar(3)) as COLUMNS\n    from sys.oxa_privs p,"
    " sys.oxa_allprivs_text pt, SYS.OXA_USER u, SYS.OXA_TABLE t, SYS.OXA_SCHEMA s\n    where p.privset &"
    " pt.privno = pt.privno and p.user_id = u.id and p.user_id";
// Ends domain 4 with the join from table to schema that its object name needs, and opens the
// branch for rights on users.
const std::string kPiece7 =
    " and p.domain=4 and pt.domain = 4  and t.id=p.object_id and t.schema_id=s.id\nunion\n    select"
    " p.user_id, u.name, TEXT as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no'"
    " end as CAN_GRANT, 'User' as DOMAIN, u.name as \"OBJECT NAME\", '' as COLUMNS\n    from"
    " sys.oxa_privs p, sys.oxa_allprivs_text pt, SYS.OXA_USER u\n    where p.privset & pt.privno ="
    " pt.privno and p.user_id = u.id and p.user_id";
// Ends domain 5 and opens domain 6. Groups are kept in OXA_USER as well, so the branch differs
// from the one before only in its domain and its constant.
const std::string kPiece8 =
    " and p.domain=5 and pt.domain = 5  and u.id=p.object_id\nunion\n    select p.user_id, u.name, TEXT"
    " as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT,"
    " 'Group' as DOMAIN, u.name as \"OBJECT NAME\", '' as COLUMNS\n    from sys.oxa_privs p,"
    " sys.oxa_allprivs_text pt, SYS.OXA_USER u\n    where p.privset & pt.privno = pt.privno and"
    " p.user_id = u.id and p.user_id";
// Ends domain 6 and opens the plugin branch, whose names come from OXA_PLUGINS.
const std::string kPiece9 =
    " and p.domain=6 and pt.domain = 6  and u.id=p.object_id\nunion\n    select p.user_id, u.name, TEXT"
    " as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT,"
    " 'Plugin' as DOMAIN, pl.name as \"OBJECT NAME\", '' as COLUMNS\n    from sys.oxa_privs p,"
    " sys.oxa_allprivs_text pt, SYS.OXA_USER u, SYS.OXA_PLUGINS pl\n    where p.privset & pt.privno ="
    " pt.privno and p.user_id = u.id and p.user_id";
// Ends domain 7 and opens the queue branch. It is the last one for a server before 7.9.2, so
// either the next piece or the short ending may follow its grantees.
const std::string kPiece10 =
    " and p.domain=7 and pt.domain = 7 and pl.id=p.object_id\nunion\n    select p.user_id, u.name, TEXT"
    " as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT,"
    " 'Queue' as DOMAIN, q.name as \"OBJECT NAME\", '' as COLUMNS\n    from sys.oxa_privs p,"
    " sys.oxa_allprivs_text pt, SYS.OXA_USER u, SYS.OXA_QUEUES q\n    where p.privset & pt.privno ="
    " pt.privno and p.user_id = u.id and p.user_id";
// Ends the queue branch with the same conditions as the short ending and goes on to the
// connectors, the first of the branches an older server is not asked for.
const std::string kPiece11 =
    " and p.domain=8 and pt.domain = 8 and q.id=p.object_id\nunion\n    select p.user_id, u.name, TEXT"
    " as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT,"
    " 'Connector' as DOMAIN, c.name as \"OBJECT NAME\", '' as COLUMNS\n    from sys.oxa_privs p,"
    " sys.oxa_allprivs_text pt, SYS.OXA_USER u, SYS.OXA_EXTERNAL_CONNECTOR c\n    where p.privset &"
    " pt.privno = pt.privno and p.user_id = u.id and p.user_id";
// Ends domain 9 and opens the script environments.
const std::string kPiece12 =
    " and p.domain=9 and pt.domain = 9 and c.id=p.object_id\nunion\n    select p.user_id, u.name, TEXT"
    " as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT,"
    " 'Script Environment' as DOMAIN, s.name as \"OBJECT NAME\", '' as COLUMNS\n    from sys.oxa_privs"
    " p, sys.oxa_allprivs_text pt, SYS.OXA_USER u, SYS.OXA_SCRIPT_ENVIRONMENT s\n    where p.privset &"
    " pt.privno = pt.privno and p.user_id = u.id and p.user_id";
// Ends domain 10 and opens the external scripts. Their names take the form schema.script, with sc
// for the schema because s is already the script.
const std::string kPiece13 =
    " and p.domain=10 and pt.domain = 10 and s.id=p.object_id\nunion\n    select p.user_id, u.name, TEXT"
    " as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end as CAN_GRANT,"
    " 'External Script' as DOMAIN, sc.name || '.' || s.name as \"OBJECT NAME\", '' as COLUMNS\n    from"
    " sys.oxa_privs p, sys.oxa_allprivs_text pt, SYS.OXA_USER u, SYS.OXA_EXTERNAL_SCRIPT s,"
    " SYS.OXA_SCHEMA sc\n    where p.privset & pt.privno = pt.privno and p.user_id = u.id and p.user_id";
// Ends domain 13, closes the derived table and names its columns. The names are quoted, so the
// labels keep small letters and the blank in "Can Grant". The columns are renamed by position: the
// branches must go on yielding seven values in the same order.
const std::string kPiece14 =
    " and p.domain=13 and pt.domain = 13 and s.id=p.object_id and s.schema_id=sc.id)\nx(\"ID\","
    " \"Name\", \"Privilege\", \"Can Grant\", \"Domain\", \"Object Name\",\"Columns\")\n   at now";
// The shorter ending: it finishes the queue branch, so it fits after the tenth piece and nowhere
// else. Its column names have to equal those of the long ending, because both cases expect the
// same labels.
const std::string kPiece15 =
    " and p.domain=8 and pt.domain = 8 and q.id=p.object_id)\nx(\"ID\", \"Name\", \"Privilege\", \"Can"
    " Grant\", \"Domain\", \"Object Name\",\"Columns\")\n   at now";
// The count has no alias and is labelled COUNT(*). The fixture makes it 2.
const std::string kRamStores = "select count(*) from sys.oxa_process where type='rs' at now";
// Lists users with a queue of their own; a user who is missing here has the default that the next
// text reads. In the fixture ANNA has queue 3 and the default is 1. Both texts name their table
// without SYS, so the server must find it unqualified too.
const std::string kUserQueues = "select USER_ID, PVALUE from OXA_USER_PARAM where PNAME='queue_num' at now";
const std::string kDefaultQueue = "select PVALUE from OXA_PARAM where PNAME='queue_num' at now";
// Names the domains that the privilege texts use as numbers, for example 13 for "External Script".
const std::string kDomainTexts = "select DOMAIN, TEXT from SYS.OXA_ALLPRIVS_DOMAINTEXT order by TEXT at now";
// A bit means something only together with its domain, so both are read: 512 in domain 3 is
// "Drop". These are the rows that the privilege statements join by domain and privno.
const std::string kPrivTexts = "select DOMAIN, PRIVNO, TEXT from SYS.OXA_ALLPRIVS_TEXT order by TEXT at now";
// Values are compared as text, so the inactivity limit of STRICT must read "00:15" and not a
// number of minutes.
const std::string kSecClasses =
    "select SEC_CLASS, NAME, PASSWD_MIN_LENGTH, PASSWD_STYLE, PASSWD_REPEAT_PRD, PASSWD_CHANGE_PRD,"
    " LOGIN_FAIL_MAX, USER_INACTIVE_MAX, SESS_INACTIVE_MAX from SYS.OXA_SEC_CLASS at now";
// The short session list, without status names or durations. The case looks for the fixture's
// session 9001 with COMMAND_RUNNING 4, which the extended statements translate to "Queued".
const std::string kSessionsPlain =
    "select SESSION, USER_ID, CONNECT_TIME, COMMAND_RUNNING, CLIENT_NAME, NET_ADDRESS, CLIENT_PORT,"
    " LAST_COMMAND from SYS.OXA_CURSESSIONS order by SESSION at now";
const std::string kQueues = "select ID, NAME from SYS.OXA_QUEUES order by NAME at now";
const std::string kPlugins = "select ID, STATE, NAME, FILENAME from SYS.OXA_PLUGINS order by NAME at now";
// The ALL form has the same four columns, so one set of labels serves both. The tests look for GEO
// with state 1 in the plain list and for TEXTSEARCH with state 0 in this one.
const std::string kAllPlugins = "select ID, STATE, NAME, FILENAME from SYS.OXA_ALLPLUGINS order by NAME at now";
// EXTERNAL_TABLES is a count kept with the connector. FILES shows 1, for the SUPPLIERS table that
// goes through it.
const std::string kConnectors =
    "select ID, NAME, SOURCE, COMMAND, TARGET, ACTIVE, EXTERNAL_TABLES from SYS.OXA_EXTERNAL_CONNECTOR"
    " order by NAME at now";
// Same columns as the text before; ARCHIVE, neither active nor used by a table, ends in "0" and
// "0".
const std::string kAllConnectors = "select ID, NAME, SOURCE, COMMAND, TARGET, ACTIVE, EXTERNAL_TABLES from"
                                   " SYS.OXA_ALLEXTERNAL_CONNECTOR order by NAME at now";
// ON_NODES and NOT_ON_NODES are empty strings for PYTHON, not nulls, and the expected row depends
// on that: a null would be read as "(null)".
const std::string kScriptEnvs =
    "select ID, NAME, COMMAND, INPUT, OUTPUT, MAX_THREADS, MAX_LOCAL_THREADS, RAM_REQUIRED, ON_NODES,"
    " NOT_ON_NODES, NUM_EXTERNAL_SCRIPTS from SYS.OXA_SCRIPT_ENVIRONMENT order by NAME at now";
// The column list must stay equal to the one above, since both are checked against
// kEnvironmentLabels.
const std::string kAllScriptEnvs =
    "select ID, NAME, COMMAND, INPUT, OUTPUT, MAX_THREADS, MAX_LOCAL_THREADS, RAM_REQUIRED, ON_NODES,"
    " NOT_ON_NODES, NUM_EXTERNAL_SCRIPTS from SYS.OXA_ALLSCRIPT_ENVIRONMENT order by NAME at now";
// Groups are rows of this table too, so the case can look for ANALYSTS here and use its id as
// GROUP_ID in the members list.
const std::string kUsers =
    "select ID, NAME, DFLT_SCNO, SEC_CLASS, SCH_CLASS, STATUS from SYS.OXA_USER order by NAME at now";
const std::string kMembers = "select GROUP_ID, USER_ID from SYS.OXA_GROUP_MEMBERS at now";
// Ends after "user_id="; the test appends the user's number and " at now".
const std::string kQueuePri = "select pvalue from sys.oxa_all_param where pname='queue_pri' and user_id=";
// The extended sessions statement over OXA_MYSESSIONS, so it covers the caller's own sessions.
// Elapsed time is the waiting time of a queued job and the running time of a running one,
// otherwise -1, shown as "Error". Up to 86399 seconds it is cast to hours, minutes and seconds, so
// 12 becomes "00:00:12"; from 86400 on days are added. A session without a queue row has a null
// duration. The status groups put running sessions first and idle ones last, and distinct on the
// pending locks keeps a session with several of them to one row.
const std::string kStatusQuery =
    "select\n mst.session as \"Session\",\n mst.uname as \"User\",\n mst.conntime as \"Connect time\",\n"
    " mst.status as \"Command Running\",\n decode(mst.status,0,'Idle',1,'Running',2,'Statement"
    " Rollback',3,'Transaction Rollback',\n                    4,'Queued',5,'Compiling',6,'Interpreter"
    " Wait','Unknown: '||to_char(mst.status))\n   || case when pl.session_id is not null then '"
    " (blocked)' else '' end  as \"Status\",\n mst.cliname as \"Client\",\n mst.netaddr as \"Net"
    " Address\",\n mst.port as \"Port\",\n case when qq.elapsed between 0 and 86399 then"
    " cast(cast(cast(qq.elapsed as interval second(6)) as interval hour to second) as varchar(12))\n    "
    "  when qq.elapsed>=86400              then cast(cast(cast(qq.elapsed as interval second(6)) as"
    " interval day to second) as varchar(12))\n      when qq.elapsed=-1                  then"
    " cast('Error' as varchar(12)) end as \"Duration\",\n wr.size/power(1024,3) as \"Work RAM\",\n"
    " mst.lcommand as \"Last Command\"\nfrom\n  (select\n     ms.session as session,\n     ms.user_id as"
    " uname,\n     ms.connect_time as conntime,\n     ms.client_name as cliname,\n     ms.net_address as"
    " netaddr,\n     ms.client_port as port,\n     ms.command_running as status,\n    "
    " decode(ms.command_running,0,9,1,1,2,3,3,3,4,2,5,2,6,2,3) as statusgroup,   "
    " suckchars(swapchars(decode(coalesce(ms.last_command,'<none>'),'','<none>',ms.last_command),chr(13)|"
    "|chr(10)||chr(9),'   '),'CURSOR FOR ',' FOR READ ONLY') as lcommand\n    from sys.oxa_mysessions"
    " ms) mst\nleft outer join\n  (select distinct session_id from sys.oxa_locks where status='PENDING')"
    " pl on mst.session=pl.session_id\nleft outer join\n  (select"
    " q.session,decode(q.running,0,q.secs_queued,1,q.secs_running,-1) as elapsed from"
    " sys.oxa_query_queues q) qq on mst.session=qq.session\nleft outer join\n  (select"
    " t.session,sum(r.ram_used) as size from sys.oxa_curtrans t inner join sys.oxa_temp_ram_images r on"
    " t.tno=r.crtrans group by 1) wr on mst.session=wr.session\norder by"
    " mst.statusgroup,mst.uname,mst.session\nat now;";

// Labels of the external script statements. The inspectors' "select *" is checked against this
// list as well, so it also fixes the order of the columns in the table itself.
const std::vector<std::string> kScriptLabels = {"ID",
                                                "NAME",
                                                "SCHEMA_ID",
                                                "NUM_INPUTS",
                                                "OUTPUT_COLUMNS",
                                                "SCRIPT_ENVIRONMENT_ID",
                                                "SCRIPT_ENVIRONMENT_SEQ",
                                                "PARTITIONMODE",
                                                "MAX_THREADS",
                                                "MAX_LOCAL_THREADS",
                                                "RAM_REQUIRED",
                                                "ON_NODES",
                                                "NOT_ON_NODES",
                                                "SCRIPT_TEXT",
                                                "OUTPUT_HANDLE",
                                                "OUTPUT_ATTRS"};
// TEXT stands twice, first for the data type and then for the number type. PRECISION comes from an
// alias, while the table's own column is PRECISN.
const std::vector<std::string> kScriptColumnLabels = {
    "SEQ",   "NAME",    "TEXT",      "TEXT",       "LENGTH",        "SCALE",     "PRECISION",
    "NULLS", "COMMENT", "SCRIPT_ID", "SOURCE_SEQ", "PARTITION_SEQ", "ORDER_SEQ", "ORDER_DIRECTION"};
// A constant without alias is labelled with its own text, quotes included, hence the entry for
// 'latin_1'. The sixteen labels are the whole answer of the 7.1 form and the beginning of the
// longer ones.
const std::vector<std::string> kBulk71Labels = {
    "S_ID",          "S_NAME",       "S_USER_ID", "'latin_1'",    "T_ID",     "T_NAME",    "T_OWNER",    "T_TYPE",
    "T_CREATE_TIME", "UNIQUE_COUNT", "DISC_FRAG", "DISTRIBUTION", "CUR_SIZE", "HIST_SIZE", "PRIM_GROUP", "IMAGE_ID"};
// The last entry is an expression without alias: its label is the expression as written, in
// capitals and with its spacing. Changing a blank in the statements therefore changes the label as
// well.
const std::vector<std::string> kColumnsLabels = {
    "SEQ",    "NAME",    "DT_TEXT",     "NT_TEXT", "LENGTH",
    "DSTART", "SCALE",   "PRECISION",   "NULLS",   "COMMENT",
    "DEF",    "DEFCODE", "SELECTIVITY", "CHARSET", "CASE WHEN INRAM<0 THEN 0 ELSE 1 END"};
// For the two texts that read one column through an outer select; its aliases turn the type names
// into DT_TEXT and NT_TEXT.
const std::vector<std::string> kColumnLabels = {"SEQ",    "NAME",  "DT_TEXT",   "NT_TEXT", "LENGTH",
                                                "DSTART", "SCALE", "PRECISION", "NULLS",   "COMMENT"};
// For the texts that select straight from the joined tables, so the columns keep their own names
// and TEXT is repeated.
const std::vector<std::string> kOldColumnLabels = {"SEQ",    "NAME",  "TEXT",    "TEXT",  "LENGTH",
                                                   "DSTART", "SCALE", "PRECISN", "NULLS", "COMMENT"};
// The first NAME is the connector's, the second the character set's.
const std::vector<std::string> kExternalLabels = {"TABLE_ID",        "NAME",   "SEQ",       "TARGET",
                                                  "INTERNAL_TARGET", "FORMAT", "FILE_TYPE", "NAME"};
// Serves the spelled-out lists and the inspectors' "select *", so the connector table must have
// exactly these columns in this order.
const std::vector<std::string> kConnectorLabels = {"ID",     "NAME",   "SOURCE",         "COMMAND",
                                                   "TARGET", "ACTIVE", "EXTERNAL_TABLES"};
// Shared in the same way by the explicit lists and "select *" over the two environment tables.
const std::vector<std::string> kEnvironmentLabels = {"ID",
                                                     "NAME",
                                                     "COMMAND",
                                                     "INPUT",
                                                     "OUTPUT",
                                                     "MAX_THREADS",
                                                     "MAX_LOCAL_THREADS",
                                                     "RAM_REQUIRED",
                                                     "ON_NODES",
                                                     "NOT_ON_NODES",
                                                     "NUM_EXTERNAL_SCRIPTS"};
// The schema loader's labels: 26 of them, 27 with the view image's time.
std::vector<std::string> bulk(bool image_time)
{
    // Sixteen labels for the object, then ten for one of its columns: 26, or 27 with the image
    // time. The loader's answer has a row per column, so the first sixteen values repeat for the
    // columns of a table.
    std::vector<std::string> l = kBulk71Labels;
    // PRECISION is an alias in the statement, whereas the last entry is the text of an expression
    // without one, in capitals.
    for (const char *c : {"SEQ", "C_NAME", "DATATYPE", "NUMTYPE", "LENGTH", "DSTART", "SCALE", "PRECISION", "NULLS",
                          "CASE WHEN I_RSTART<0 THEN 0 ELSE 1 END"})
        l.push_back(c);
    // Comes last because the statement selects vi.CREATE_TIME at the end. It is null for an object
    // without an image, as the expected row of ITEMS shows.
    if (image_time)
        l.push_back("CREATE_TIME");
    return l;
}

// The union of every privilege of a grantee list, as the user view builds it:
// pieces 1 to 13 and the end for a 7.9.2 server, 1 to 10 and the queue end before.
std::string all_privileges(const std::string &grantees, bool v792)
{
    // Pointers spare copying the long strings. The two endings are left out because no grantee
    // list follows them.
    const std::string *pieces[] = {&kPiece1, &kPiece2, &kPiece3,  &kPiece4,  &kPiece5,  &kPiece6, &kPiece7,
                                   &kPiece8, &kPiece9, &kPiece10, &kPiece11, &kPiece12, &kPiece13};
    std::string sql;
    // The tenth piece opens the queue branch, the thirteenth the external scripts. The number and
    // the ending chosen below must agree, as each ending starts with the conditions of the branch
    // left open.
    int last = v792 ? 13 : 10;
    // Each piece stops after "p.user_id", so the grantee text is added once per branch and must
    // begin with a blank and an operator. With " in( 7 )" an older server gets the first piece, "
    // in( 7 )", the second piece, " in( 7 )" and so on up to the tenth, ten times in all.
    for (int i = 0; i < last; ++i)
        sql += *pieces[i] + grantees;
    return sql + (v792 ? kPiece14 : kPiece15);
}

using Case = StatementCase;

// Both tests share one server with the console's fixture, since starting it and loading the
// fixture for each would take longer. A statement that changed rows would be seen by the other
// test, so the cases should stay with reading and explaining.
struct ConsoleStatements : ::testing::Test {
    static ConsoleWorld *world;
    // The second argument is left at its default, so the fixture is loaded. A failed start does
    // not stop the suite here; the message stays in world->error, and the tests check it first.
    static void SetUpTestSuite() { world = new ConsoleWorld({"--user", "bob:pw"}); }
    static void TearDownTestSuite()
    {
        // Deleting the world releases its server and ODBC configuration. The pointer is cleared so
        // that no later use finds a dangling one.
        delete world;
        world = nullptr;
    }
};
// A static member that is not inline needs this definition outside the class, or linking fails.
ConsoleWorld *ConsoleStatements::world = nullptr;

// Gets one number from the first column of the first row. The check does not end the test: a
// failed statement is reported with its text, and the caller goes on with -1 if there is no row.
// An unknown name is no error by itself, so a missing object shows later, in the cases that use
// its id.
long id_of(OdbcSession &s, const std::string &sql)
{
    Result r = s.run(sql);
    EXPECT_TRUE(r.ok) << sql << "\n" << r.error;
    return r.rows.empty() ? -1 : std::atol(r.rows[0][0].c_str());
}

// Joins with the schema because a table's name is unique only within it. The names are pasted
// between quotes and compared exactly, so they are given as the dictionary stores them, in
// capitals, and must not contain a quote.
long table_id(OdbcSession &s, const std::string &schema, const std::string &name)
{
    return id_of(s, "select t.id from sys.oxa_table t, sys.oxa_schema s where s.id = t.schema_id and s.name = '" +
                        schema + "' and t.name = '" + name + "'");
}

// The ids are looked up by name and then used in three ways: bound to markers, pasted into the
// plain texts and expected in the answers. That way the cases do not depend on the numbers the
// server gives out when it loads the fixture. The helper expect_answers gets the whole list at the
// end.
TEST_F(ConsoleStatements, EveryTextRunsAsSentWithItsLabelsAndRows)
{
    // Ends the test with the server's own message. Without it the failure would appear as a
    // refused connection, which says less.
    ASSERT_EQ(world->error, "");
    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok()) << sys.error();
    // Fixes the session, so the lookups below need the schema and the name alone.
    auto table = [&](const char *schema, const char *name) { return table_id(sys, schema, name); };
    const long sales = id_of(sys, "select id from sys.oxa_schema where name = 'SALES'");
    const long stock = id_of(sys, "select id from sys.oxa_schema where name = 'STOCK'");
    // NORTH_CUSTOMERS is a view; it is found by the same lookup because views have rows in
    // OXA_TABLE too, with type V.
    const long customers = table("SALES", "CUSTOMERS"), items = table("STOCK", "ITEMS"),
               orders = table("SALES", "ORDERS"), north = table("SALES", "NORTH_CUSTOMERS"),
               suppliers = table("STOCK", "SUPPLIERS");
    // ANALYSTS is a group, but it has its id in OXA_USER like a person's account, so one query
    // serves for all three.
    const long anna = id_of(sys, "select id from sys.oxa_user where name = 'ANNA'");
    const long dave = id_of(sys, "select id from sys.oxa_user where name = 'DAVE'");
    const long analysts = id_of(sys, "select id from sys.oxa_user where name = 'ANALYSTS'");
    // The ids as text, both for pasting into statements and for the expected rows, where values
    // are compared as strings.
    const std::string S = std::to_string(sales), C = std::to_string(customers), I = std::to_string(items),
                      O = std::to_string(orders), V = std::to_string(north), X = std::to_string(suppliers),
                      A = std::to_string(anna), D = std::to_string(dave), G = std::to_string(analysts);
    // Quoted as the console sends them: schema and table in separate quotes, with the dot outside.
    const std::string qc = "\"SALES\".\"CUSTOMERS\"", qo = "\"SALES\".\"ORDERS\"";
    // The table list, permanent and temporary, prepared and plain.
    const std::string temporary = kTablesList.substr(0, kTablesList.find("SESSIONID=-1")) + "SESSIONID<>-1" +
                                  kTablesList.substr(kTablesList.find("SESSIONID=-1") + 12);
    // Replaces the first marker by a number: "SCHEMA_ID=? AND" with "7" becomes "SCHEMA_ID=7 AND".
    // The text must contain a marker. Without one, find gives npos, and since npos + 1 wraps to 0
    // the whole text would be appended a second time. Further markers would stay, so the helper
    // suits texts with a single one.
    auto plain = [](const std::string &text, const std::string &id) {
        size_t q = text.find('?');
        return text.substr(0, q) + id + text.substr(q + 1);
    };
    // The names come from the outer select, whose small letters are returned as capitals.
    // DISK_FRAG is spelled with K because the derived table renames the column DISC_FRAG.
    const std::vector<std::string> table_labels = {"ID",          "NAME",         "OWNER",      "TYPE",
                                                   "CREATE_TIME", "UNIQUE_COUNT", "DISK_FRAG",  "DISTRIBUTION",
                                                   "CUR_SIZE",    "HIST_SIZE",    "PRIM_GROUP", "VERT_FRAG"};
    // Keeps the list up to and including "on id=table_id", which is 14 characters long, then adds
    // the name and a new ending in place of the old order clause. If the join condition were
    // spelled differently, find would fail and the cut would land in the wrong place.
    const std::string one_table = plain(kTablesList, S).substr(0, plain(kTablesList, S).find("on id=table_id") + 14) +
                                  " and name='CUSTOMERS'\norder by NAME \nat now";
    // A case holds its name, the text, the integers for the markers, the labels and the start of a
    // row to look for. "*" stands for values that change from run to run, such as creation times,
    // and trailing values may be left out. The last list is empty where the case names no row. The
    // script column cases use script 1 without a lookup, so SCORE must keep that id in the
    // fixture, as must the queues, connectors, plugins and sessions whose numbers are written out.
    const std::vector<Case> cases = {
        // The schema tree and its collections.
        {"schemas",
         "select ID, NAME, USER_ID, DEFAULT_CHARSET from SYS.OXA_SCHEMA order by NAME at now",
         {},
         {"ID", "NAME", "USER_ID", "DEFAULT_CHARSET"},
         {S, "SALES", "1", "1"}},
        {"schemas before 7",
         "select ID, NAME, USER_ID from SYS.OXA_SCHEMA order by NAME at now",
         {},
         {"ID", "NAME", "USER_ID"},
         {"*", "STOCK"}},
        {"tables", kTablesList, {sales}, table_labels, {O, "ORDERS", "1", "T", "*", "1", "0", "3", "*", "0", "0", "0"}},
        {"tables plain", plain(kTablesList, S), {}, table_labels, {C, "CUSTOMERS", "1", "T", "*", "1", "0", "0"}},
        {"vertically fragmented",
         plain(kTablesList, std::to_string(stock)),
         {},
         table_labels,
         {I, "ITEMS", "1", "T", "*", "0", "0", "5", "*", "*", "(null)", "1"}},
        {"temporary tables", temporary, {sales}, table_labels, {}},
        {"one table", one_table, {}, table_labels, {C, "CUSTOMERS"}},
        {"fragmenting predicates",
         "select table_id, pred from sys.oxa_fragmenting_preds;",
         {},
         {"TABLE_ID", "PRED"},
         {O, "AMOUNT > 100"}},
        {"fragmenting predicates at now",
         "select table_id, pred from SYS.OXA_FRAGMENTING_PREDS at now",
         {},
         {"TABLE_ID", "PRED"},
         {O, "AMOUNT > 100"}},
        {"views",
         kViewsList,
         {sales},
         {"ID", "NAME", "TYPE", "TABLE_ID", "OWNER", "CREATE_TIME", "DISTRIBUTION"},
         {V, "NORTH_CUSTOMERS", "V", "(null)", "1", "*", "(null)"}},
        {"views with image times",
         kViewsListTime,
         {stock},
         {"ID", "NAME", "TYPE", "TABLE_ID", "OWNER", "CREATE_TIME", "DISTRIBUTION", "CREATE_TIME"},
         {"*", "CHEAP_ITEMS", "V", "*", "1", "*", "2", "*"}},
        {"invalidated view",
         "select ID, NAME, TYPE, vi.TABLE_ID, dt.OWNER, dt.CREATE_TIME, vi.DISTRIBUTION, "
         "vi.CREATE_TIME  from (select t.NAME, t.ID, t.SCHEMA_ID, t.TYPE, t.OWNER, t.CREATE_TIME "
         "from SYS.OXA_TABLE t where (t.TYPE='V' or t.TYPE='I') and SCHEMA_ID=" +
             std::to_string(stock) +
             ") dt left outer join SYS.OXA_VIEW_IMG vi on ID = vi.TABLE_ID order by NAME at now",
         {},
         {"ID", "NAME", "TYPE", "TABLE_ID", "OWNER", "CREATE_TIME", "DISTRIBUTION", "CREATE_TIME"},
         {"*", "LEGACY_X", "I"}},
        {"views plain",
         "select ID, NAME, TYPE, vi.TABLE_ID, dt.OWNER, dt.CREATE_TIME, vi.DISTRIBUTION from (select "
         "t.NAME, t.ID, t.SCHEMA_ID, t.TYPE, t.OWNER, t.CREATE_TIME from SYS.OXA_TABLE t where "
         "(t.TYPE='V' or t.TYPE='I') and SCHEMA_ID=" +
             S + ") dt left outer join SYS.OXA_VIEW_IMG vi on ID = vi.TABLE_ID order by NAME at now",
         {},
         {"ID", "NAME", "TYPE", "TABLE_ID", "OWNER", "CREATE_TIME", "DISTRIBUTION"},
         {"*", "NORTH_NAMES", "V"}},
        {"external scripts", kExtScriptsList, {sales}, kScriptLabels, {"1", "SCORE", S}},
        {"external scripts plain",
         "select ID, NAME, SCHEMA_ID, NUM_INPUTS, OUTPUT_COLUMNS, SCRIPT_ENVIRONMENT_ID, "
         "SCRIPT_ENVIRONMENT_SEQ, PARTITIONMODE, MAX_THREADS, MAX_LOCAL_THREADS, RAM_REQUIRED, "
         "ON_NODES, NOT_ON_NODES, SCRIPT_TEXT, OUTPUT_HANDLE, OUTPUT_ATTRS from "
         "SYS.OXA_EXTERNAL_SCRIPT where  SCHEMA_ID=" +
             S + " order by NAME at now",
         {},
         kScriptLabels,
         {"1", "SCORE", S}},
        {"all external scripts plain",
         "select ID, NAME, SCHEMA_ID, NUM_INPUTS, OUTPUT_COLUMNS, SCRIPT_ENVIRONMENT_ID, "
         "SCRIPT_ENVIRONMENT_SEQ, PARTITIONMODE, MAX_THREADS, MAX_LOCAL_THREADS, "
         "RAM_REQUIRED, ON_NODES, NOT_ON_NODES, SCRIPT_TEXT, OUTPUT_HANDLE, OUTPUT_ATTRS "
         "from SYS.OXA_ALLEXTERNAL_SCRIPT order by NAME at now",
         {},
         kScriptLabels,
         {"1", "SCORE"}},
        {"script columns",
         "select SEQ, sc.NAME, dt.TEXT, nt.TEXT, LENGTH, SCALE, PRECISN as PRECISION, NULLS, '' as "
         "COMMENT, SCRIPT_ID, SOURCE_SEQ, PARTITION_SEQ, ORDER_SEQ, ORDER_DIRECTION \nfrom "
         "SYS.OXA_EXTERNAL_SCRIPT_COLUMN sc, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt \nwhere "
         "sc.SCRIPT_ID=? and dt.DATATYPE=sc.DATATYPE and nt.NUMTYPE=sc.NUMTYPE \norder by seq at now",
         {1},
         kScriptColumnLabels,
         {"1", "SCORE", "Numeric", "Double"}},
        {"all script columns plain",
         "select SEQ, sc.NAME, dt.TEXT, nt.TEXT, LENGTH, SCALE, PRECISN as PRECISION, NULLS, "
         "'' as COMMENT, SCRIPT_ID, SOURCE_SEQ, PARTITION_SEQ, ORDER_SEQ, ORDER_DIRECTION "
         "\nfrom SYS.OXA_ALLEXTERNAL_SCRIPT_COLUMN sc, SYS.OXA_DATATYPE_TEXT dt, "
         "SYS.OXA_NUMTYPE_TEXT nt \nwhere sc.SCRIPT_ID=1 and dt.DATATYPE=sc.DATATYPE and "
         "nt.NUMTYPE=sc.NUMTYPE \norder by seq at now",
         {},
         kScriptColumnLabels,
         {"0", "ID", "Numeric", "Integer"}},
        // The schema loader's one statement for everything, in its three forms.
        {"bulk load",
         "select S_ID, S_NAME, S_USER_ID, 'latin_1', T_ID, T_NAME, T_OWNER, T_TYPE, T_CREATE_TIME, "
         "UNIQUE_COUNT, DISC_FRAG, vc.DISTRIBUTION, CUR_SIZE, HIST_SIZE, PRIM_GROUP, vc.IMAGE_ID, SEQ, "
         "C_NAME, DATATYPE, NUMTYPE, LENGTH, DSTART, SCALE, case when precisn is null then 0 else precisn "
         "end as PRECISION, vc.NULLS, case when I_RSTART<0 then 0 else 1 end, vi.CREATE_TIME from "
         "SYS.OXA_TBL_VIEW_COLUMNS3 vc left outer join sys.oxa_view_img vi on vc.image_id=vi.image_id "
         "order by S_NAME at now",
         {},
         bulk(true),
         {"*",      "STOCK", "1", "latin_1", I,     "ITEMS", "1", "T", "*", "0",  "0", "5", "*",     "*",
          "(null)", I,       "2", "PRICE",   "210", "27",    "8", "*", "0", "15", "1", "0", "(null)"}},
        {"bulk load 7.2",
         "select S_ID, S_NAME, S_USER_ID, 'latin_1', T_ID, T_NAME, T_OWNER, T_TYPE, T_CREATE_TIME, "
         "UNIQUE_COUNT, DISC_FRAG, DISTRIBUTION, CUR_SIZE, HIST_SIZE, PRIM_GROUP, IMAGE_ID, SEQ, C_NAME, "
         "DATATYPE, NUMTYPE, LENGTH, DSTART, SCALE, case when precisn is null then 0 else precisn end "
         "as PRECISION, NULLS, case when I_RSTART<0 then 0 else 1 end from SYS.OXA_TBL_VIEW_COLUMNS3 "
         "order by S_NAME at now",
         {},
         bulk(false),
         {"*", "SALES", "1", "latin_1", C,   "CUSTOMERS", "1", "T",    "*",   "1",
          "0", "0",     "*", "*",       "0", C,           "1", "NAME", "209", "304"}},
        {"bulk load 7.1",
         "select S_ID, S_NAME, S_USER_ID, 'latin_1', T_ID, T_NAME, T_OWNER, T_TYPE, T_CREATE_TIME, "
         "UNIQUE_COUNT, DISC_FRAG, DISTRIBUTION, CUR_SIZE, HIST_SIZE, PRIM_GROUP, IMAGE_ID from "
         "SYS.OXA_TBL_VIEW_COLUMNS3 order by S_NAME at now",
         {},
         kBulk71Labels,
         {"*", "STOCK", "1", "latin_1", "*", "CHEAP_ITEMS", "1", "V", "*", "(null)", "0", "2"}},
        {"comments",
         "select * from sys.oxa_comment at now",
         {},
         {"DOMAIN", "OBJECT_ID", "OBJECT_ID2", "COMMENT"},
         {"4", C, "1", "Full name"}},
        {"plugin functions", kPluginFunctions, {}, {"NAME"}, {"GEO_AREA"}},
        // Columns of a table and of one column.
        {"columns A",
         kTextA,
         {customers},
         kColumnsLabels,
         {"1", "NAME", "Character", "Varchar", "42", "4", "40", "0", "1", "Full name", "(null)", "0", "*", "LATIN1",
          "1"}},
        {"columns B", kTextB, {items, items, items, items}, kColumnsLabels, {"2", "PRICE", "Numeric", "Double"}},
        {"columns C",
         kTextC,
         {items, items, items},
         kColumnsLabels,
         {"1", "NAME", "Character", "Varchar", "*", "*", "*", "*", "*", "", "*", "*", "*", "LATIN1", "1"}},
        {"columns D", kTextD1 + O + kTextD2, {}, kOldColumnLabels, {"2", "AMOUNT", "Numeric", "Decimal"}},
        {"column E",
         kTextE,
         {customers, 1},
         kColumnLabels,
         {"1", "NAME", "Character", "Varchar", "42", "4", "40", "0", "1", "Full name"}},
        {"column F", kTextF1 + C + " and seq=1" + kTextF2, {}, kColumnLabels, {"1", "NAME", "Character", "Varchar"}},
        {"column G", kTextG1 + C + kTextG2 + "2 at now", {}, kOldColumnLabels, {"2", "REGION", "Character", "Char"}},
        {"no columns", "select * from " + qc + " where 0=1 at now", {}, {"ID", "NAME", "REGION"}, {}},
        {"no rows", "select * from " + qc + " where 1 = 0 at now", {}, {"ID", "NAME", "REGION"}, {}},
        // Contents and row counts.
        {"content", "select * from " + qo + " at now", {}, {"ONO", "CUST", "AMOUNT", "ODATE", "NOTE"}, {"10", "1"}},
        {"partial content",
         "select ONO, AMOUNT from " + qo + " where AMOUNT > 100 at now",
         {},
         {"ONO", "AMOUNT"},
         {"12", "300.00"}},
        {"row counts",
         "select count(*) as \"count\", 'total rows' as \"type\"  from " + qo +
             "\nunion\nselect count(*) as \"count\", 'rows in RAM' as \"type\" from " + qo +
             " where AMOUNT > 100\nat now",
         {},
         {"count", "type"},
         {"2", "rows in RAM"}},
        {"row count", "select count(*) from " + qc + " at now", {}, {"COUNT(*)"}, {"3"}},
        {"live row counts", "select nrows-del_rows from sys.oxa_ftable", {}, {"NROWS-DEL_ROWS"}, {"*"}},
        // Create texts, prepared and plain.
        {"view text",
         "select TEXT_SEQ,-1 from SYS.OXA_VIEW where TABLE_ID=?\nunion select TEXT, SEQ from "
         "SYS.OXA_SQL_FRAGMENTS where ID=? and type=4\nat now",
         {north, north},
         {"TEXT_SEQ", "-1"},
         {"CREATE VIEW SALES.NORTH_CUSTOMERS AS SELECT ID, NAME FROM SALES.CUSTOMERS WHERE REGION = 'NO'", "-1"}},
        {"view text 7.2",
         "select TEXT_SEQ,-1 from SYS.OXA_VIEW where TABLE_ID=? at now",
         {north},
         {"TEXT_SEQ", "-1"},
         {"*", "-1"}},
        {"view text plain",
         "select TEXT_SEQ, -1 from SYS.OXA_VIEW where TABLE_ID=" + V +
             "\nunion select TEXT, SEQ from SYS.OXA_SQL_FRAGMENTS where ID=" + V + " and type=4\nat now",
         {},
         {"TEXT_SEQ", "-1"},
         {"*", "-1"}},
        {"view text before 7",
         "select TEXT_SEQ, -1 from SYS.OXA_VIEW where TABLE_ID=" + V + " at now",
         {},
         {"TEXT_SEQ", "-1"},
         {"*", "-1"}},
        // The fixture's comment lines before a statement are not its text.
        {"view text after comments",
         "select TEXT_SEQ, -1 from SYS.OXA_VIEW where TABLE_ID=" + std::to_string(table("STOCK", "V1")) + " at now",
         {},
         {"TEXT_SEQ", "-1"},
         {"CREATE VIEW STOCK.V1 AS SELECT ID, NAME FROM STOCK.ITEMS", "-1"}},
        {"table text",
         "select TEXT, -1 from SYS.OXA_BASE where TABLE_ID=?\nunion select TEXT, SEQ from "
         "SYS.OXA_SQL_FRAGMENTS where ID=? and type=3\nat now",
         {customers, customers},
         {"TEXT", "-1"},
         {"CREATE TABLE SALES.CUSTOMERS (ID INTEGER NOT NULL, NAME VARCHAR(40), REGION CHAR(2), PRIMARY KEY (ID))",
          "-1"}},
        {"table text 7.2",
         "select TEXT, -1 from SYS.OXA_BASE where TABLE_ID=? at now",
         {customers},
         {"TEXT", "-1"},
         {"*", "-1"}},
        {"table text plain",
         "select TEXT, -1 from SYS.OXA_BASE where TABLE_ID=" + C +
             "\nunion select TEXT, SEQ from SYS.OXA_SQL_FRAGMENTS where ID=" + C + " and type=3 at now",
         {},
         {"TEXT", "-1"},
         {"*", "-1"}},
        {"table text before 7",
         "select TEXT, -1 from SYS.OXA_BASE where TABLE_ID=" + C + " at now",
         {},
         {"TEXT", "-1"},
         {"*", "-1"}},
        // Dependencies, external tables and fragmentation.
        {"dependencies 7.2 a-l",
         kDeps_legacy,
         {},
         {"VIEW_ID", "NAME", "DEPENDENT_ID", "NAME"},
         {V, "NORTH_CUSTOMERS", C, "CUSTOMERS"}},
        {"dependencies",
         kDeps_current,
         {},
         {"VIEW_ID", "S_NAME", "T_NAME", "DEPENDENT_ID", "S_NAME", "T_NAME"},
         {V, "SALES", "NORTH_CUSTOMERS", C, "SALES", "CUSTOMERS"}},
        {"dependent views", "explain " + qc + " dependent views", {}, {"PLAN"}, {"      \"SALES\".\"NORTH_NAMES\""}},
        {"external table",
         kExt792,
         {suppliers},
         kExternalLabels,
         {X, "FILES", "0", "/data/in/suppliers.csv", "suppliers", "%d,%[^,],%s", "csv", "LATIN1"}},
        {"all external table", kExtOld, {suppliers}, kExternalLabels, {X, "FILES"}},
        {"external table plain",
         kExtLit791 + X + " and ex.connector_id=ec.id and ex.character_set=cs.id at now;",
         {},
         kExternalLabels,
         {X, "FILES"}},
        {"all external table plain",
         kExtLitOld + X + " and ex.connector_id=ec.id and ex.character_set=cs.id at now;",
         {},
         kExternalLabels,
         {X, "FILES"}},
        {"fragmentation", kFragPrep, {orders}, {"PRED"}, {"AMOUNT > 100"}},
        {"fragmentation plain",
         "select PRED from SYS.OXA_FRAGMENTING_PREDS where TABLE_ID=" + O + " at now",
         {},
         {"PRED"},
         {"AMOUNT > 100"}},
        // Privileges: of a user over every domain, and on one object.
        {"all privileges",
         all_privileges(" in( " + A + ", " + G + " )", true),
         {},
         {"ID", "Name", "Privilege", "Can Grant", "Domain", "Object Name", "Columns"},
         {A, "ANNA", "Drop", "no", "Connector", "FILES", ""}},
        {"all privileges 7.2",
         all_privileges(" in( " + D + " )", false),
         {},
         {"ID", "Name", "Privilege", "Can Grant", "Domain", "Object Name", "Columns"},
         {D, "DAVE", "Use", "no", "Queue", "batch", ""}},
        {"table privileges",
         kPrivsTable,
         {customers, customers},
         {"USERNAME", "PRIVILEGE", "CAN_GRANT", "COLUMNS"},
         {"DAVE", "Update", "no", "  1"}},
        {"system privileges",
         kPrivsSystem,
         {},
         {"USERNAME", "PRIVILEGE", "CAN_GRANT", "SCOPE"},
         {"ANNA", "Create Schema", "yes", "system"}},
        {"schema privileges",
         kPrivsSchema,
         {stock, stock},
         {"USERNAME", "PRIVILEGE", "CAN_GRANT", "SCOPE"},
         {"ANNA", "Select", "yes", "schema wide"}},
        {"user privileges", kPrivsUser, {dave}, {"USERNAME", "PRIVILEGE", "CAN_GRANT"}, {"ANNA", "Password", "no"}},
        {"domain texts", kDomainTexts, {}, {"DOMAIN", "TEXT"}, {"13", "External Script"}},
        {"privilege texts", kPrivTexts, {}, {"DOMAIN", "PRIVNO", "TEXT"}, {"3", "512", "Drop"}},
        // Security classes, sessions, queues, plugins, connectors, script environments, users.
        {"security classes",
         kSecClasses,
         {},
         {"SEC_CLASS", "NAME", "PASSWD_MIN_LENGTH", "PASSWD_STYLE", "PASSWD_REPEAT_PRD", "PASSWD_CHANGE_PRD",
          "LOGIN_FAIL_MAX", "USER_INACTIVE_MAX", "SESS_INACTIVE_MAX"},
         {"2", "STRICT", "12", "3", "10", "30", "3", "60", "00:15"}},
        {"sessions",
         kSessionsPlain,
         {},
         {"SESSION", "USER_ID", "CONNECT_TIME", "COMMAND_RUNNING", "CLIENT_NAME", "NET_ADDRESS", "CLIENT_PORT",
          "LAST_COMMAND"},
         {"9001", "DAVE", "*", "4", "batchhost"}},
        {"sessions extended",
         kConsoleSessions,
         {},
         {"Session", "User", "Connect time", "Command Running", "Status", "Client", "Net Address", "Port", "Duration",
          "Work RAM", "Last Command"},
         {"9001", "DAVE", "*", "4", "Queued (blocked)", "batchhost", "10.0.0.7", "40001", "00:00:12", "(null)",
          "select count(*) from STOCK.ORDERS"}},
        {"query status",
         kStatusQuery,
         {},
         {"Session", "User", "Connect time", "Command Running", "Status", "Client", "Net Address", "Port", "Duration",
          "Work RAM", "Last Command"},
         {"*", "SYS", "*", "1", "Running", "*", "127.0.0.1", "*", "00:00:00", "(null)", "*"}},
        {"queues", kQueues, {}, {"ID", "NAME"}, {"2", "batch"}},
        {"plugins", kPlugins, {}, {"ID", "STATE", "NAME", "FILENAME"}, {"1", "1", "GEO", "libqvgeo.so"}},
        {"all plugins", kAllPlugins, {}, {"ID", "STATE", "NAME", "FILENAME"}, {"2", "0", "TEXTSEARCH"}},
        {"connectors", kConnectors, {}, kConnectorLabels, {"1", "FILES", "/data/in", "cat", "/data/out", "1", "1"}},
        {"all connectors", kAllConnectors, {}, kConnectorLabels, {"2", "ARCHIVE", "*", "*", "*", "0", "0"}},
        {"script environments",
         kScriptEnvs,
         {},
         kEnvironmentLabels,
         {"1", "PYTHON", "*", "csv", "csv", "4", "2", "1073741824", "", "", "1"}},
        {"all script environments", kAllScriptEnvs, {}, kEnvironmentLabels, {"2", "RLANG"}},
        {"users",
         kUsers,
         {},
         {"ID", "NAME", "DFLT_SCNO", "SEC_CLASS", "SCH_CLASS", "STATUS"},
         {G, "ANALYSTS", "1", "0", "0", "8"}},
        {"group members", kMembers, {}, {"GROUP_ID", "USER_ID"}, {G, D}},
        {"queue priority", kQueuePri + A + " at now", {}, {"PVALUE"}, {"50"}},
        {"queues of the users", kUserQueues, {}, {"USER_ID", "PVALUE"}, {A, "3"}},
        {"default queue", kDefaultQueue, {}, {"PVALUE"}, {"1"}},
        {"RAM stores", kRamStores, {}, {"COUNT(*)"}, {"2"}},
        {"password age",
         "select u.NAME, sc.PASSWD_CHANGE_PRD, (current_date - cast(u.PTIME as date)) PASSWORD_AGE "
         "from SYS.OXA_USER u, SYS.OXA_SEC_CLASS sc where u.ID = CURRENT_USER_ID and "
         "u.SEC_CLASS=sc.SEC_CLASS at now",
         {},
         {"NAME", "PASSWD_CHANGE_PRD", "PASSWORD_AGE"},
         {"SYS", "90", "10"}},
        // Storage.
        {"disk distribution", kDiskDist, {}, {"MPID", "PARTITION_ID", "NROWS", "BLOCK_COUNT"}, {"1", "1"}},
        {"schema distribution",
         kSchemaDist1 + S + " group by MPID, PARTITION_ID at now",
         {},
         {"MPID", "PARTITION_ID", "NROWS", "BLOCK_COUNT"},
         {"2", "*"}},
        {"slabs", kSlabsItem, {}, {"SLAB_ID"}, {"3"}},
        {"slab usage", kSlabUsage, {}, {"SCHEMA_ID", "TABLE_ID", "SEQ", "SLAB_ID"}, {"-13", C, "0", "1"}},
        {"character sets", kCharsets, {}, {"NAME"}, {"LATIN1"}},
        // The session's own number and patch level, and the capability probes.
        {"session",
         "select current_session, patch_level from SYS.OXA_SYSTEM at now",
         {},
         {"CURRENT_SESSION", "PATCH_LEVEL"},
         {"*", ""}},
        {"type 305",
         "select * from sys.oxa_numtype_text where numtype=305 at now",
         {},
         {"NUMTYPE", "TEXT"},
         {"305", "Varbinary"}},
        {"probe", "explain select * from sys.oxa_allplugins", {}, {"PLAN"}, {"*"}},
        // The editor's analysis requests.
        {"picture", "picture select NAME from " + qc + " where REGION = 'NO'", {}, {"PLAN"}, {"*"}},
        {"diagnose", "diagnose select count(*) from " + qo, {}, {"PLAN"}, {"*"}},
        {"explain table", "explain " + qc, {}, {"PLAN"}, {"Create image text:-"}},
        {"probe upper case", "explain select * from OXA_SCRIPT_ENVIRONMENT", {}, {"PLAN"}, {"*"}},
        // The problem query analyser's tests and its transactions.
        {"running time",
         "select tno, current_transaction_number, secs_running from sys.oxa_query_queues at now",
         {},
         {"TNO", "CURRENT_TRANSACTION_NUMBER", "SECS_RUNNING"},
         {"900001", "*", "0"}},
        {"temp table RAM",
         "select crtrans, current_transaction_number, sum(ram_used) from sys.oxa_ram_images where "
         "table_id >= 20000000 group by 1,2 at now",
         {},
         {"CRTRANS", "CURRENT_TRANSACTION_NUMBER", "SUM(RAM_USED)"},
         {}},
        {"records inserted",
         "select transaction, current_transaction_number, sum(records_inserted) from "
         "sys.oxa_ram_access group by 1,2 at now",
         {},
         {"TRANSACTION", "CURRENT_TRANSACTION_NUMBER", "SUM(RECORDS_INSERTED)"},
         {"*", "*", "0"}},
        {"streaming likely",
         "select transaction, current_transaction_number, count(distinct request_id) - 1 from "
         "sys.oxa_ram_access group by 1,2 at now",
         {},
         {"TRANSACTION", "CURRENT_TRANSACTION_NUMBER", "COUNT(DISTINCT REQUEST_ID) - 1"},
         {"*", "*", "1"}},
        {"disk scans",
         "select tno, current_transaction_number, count(*) from sys.oxa_disk_access group by 1,2 at now",
         {},
         {"TNO", "CURRENT_TRANSACTION_NUMBER", "COUNT(*)"},
         {"*", "*", "1"}},
        {"threads",
         "select transaction, current_transaction_number, count(*) from sys.oxa_ram_access where state like "
         "'%R%' group by 1,2 at now",
         {},
         {"TRANSACTION", "CURRENT_TRANSACTION_NUMBER", "COUNT(*)"},
         {"*", "*", "2"}},
        {"lock pending",
         "select tno, current_transaction_number, 'Y', count(*) from sys.oxa_locks where "
         "status='PENDING' group by 1,2,3 at now",
         {},
         {"TNO", "CURRENT_TRANSACTION_NUMBER", "'Y'", "COUNT(*)"},
         {"900001", "*", "Y", "1"}},
        {"transactions",
         "select TNO, USER_ID, LAST_COMMAND from SYS.OXA_CURTRANS at now",
         {},
         {"TNO", "USER_ID", "LAST_COMMAND"},
         {"*", "SYS"}},
    };
    // The cases share the one sys session, so rows about the caller describe this connection: the
    // query status case finds SYS as "Running" because the statement reading the status is itself
    // the running one.
    expect_answers(sys, cases);
}

} // namespace

// The inspectors' texts: Info and comments, row counts, keys, RAM and disk,
// compressed maps, plugins, the queue, connector and script environment
// lists, the queue inspector and the external script's text and columns.
const std::string kCountRows = "select sum(nrows - case when del_rows<0 then 0 else del_rows end) from sys.oxa_ftable "
                               "where table_id=";
// Has no where clause yet; the cases add the table and the order. The outer join keeps columns
// without a row in OXA_COMP, such as NAME with four nulls. Both SEQ and TABLE_ID are needed in the
// join, because column numbers start again in each table.
const std::string kCompressed = "select c.NAME, s.STATS_TIME, s.INDEX_TIME MAP_BUILD_TIME, s.BLOCK_PAGES, s.INDEX_SIZE "
                                "MAP_SIZE from SYS.OXA_COLUMN c left outer join SYS.OXA_COMP s on c.SEQ = s.SEQ and "
                                "c.TABLE_ID = s.TABLE_ID";
// Gives the rows of one table as they are stored, without the sums of the disk distribution. The
// cases look for MPID 1 in one form and 2 in the other, so CUSTOMERS has to be present on both.
const std::string kDistributionItem = "select MPID, PARTITION_ID, NROWS, BLOCK_COUNT from SYS.OXA_FTABLE where "
                                      "TABLE_ID=? order by MPID, PARTITION_ID at now";
// An aggregate without group by answers exactly one row, with nulls if the table has nothing in
// RAM. The case therefore checks a value too, 16384 for the free space.
const std::string kRamUsageItem =
    "select sum(RAM_USED), sum(FREE_SPACE) from SYS.OXA_RAM_IMAGES where table_id=? at now";
// Shows types as plain numbers, without the text tables. NAME of PRODUCTS is 209 and 304 with
// length 42 and scale 40, ID is 210 and 46 with length 4.
const std::string kAlignmentItem = "select NAME, SEQ, DATATYPE, NUMTYPE, LENGTH, DSTART, SCALE from SYS.OXA_COLUMN "
                                   "where TABLE_ID=? order by SEQ at now";
// The first half gives a row with 0 for each queue, so one without jobs is still listed; the
// second gives a row with 1 per job. As union removes equal rows, the jobs of a queue melt into a
// single (ID, name, 1) and JOBS is at most 1. With "union all", which one case puts in place of
// the seven characters " union ", the two jobs of batch count as 2.
const std::string kQueuesInfo = "select ID, NAME, SUM(cnt) as JOBS from ( select ID, name, 0 as cnt from "
                                "SYS.OXA_QUEUES q union select ID, name, 1 as cnt from SYS.OXA_QUEUES, "
                                "SYS.OXA_QUERY_QUEUES where QUEUE=ID ) q2 group by ID,NAME at now";
// Ends after "SCRIPT_ID=". The cases add the script and then source_seq, 0 for the columns it
// receives and -1 for those it sends. DEFAULT is quoted because it is a reserved word; it, the
// character set and the comment are constant empty strings that fill the places an ordinary column
// list has.
const std::string kScriptColumns =
    "select  sc.NAME as column_label, nt.TEXT as type_name, SCALE, PRECISN as PRECISION, "
    "NULLS, '' as \"DEFAULT\", '' as charset, '' as COMMENT \nfrom "
    "SYS.OXA_ALLEXTERNAL_SCRIPT_COLUMN sc, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT "
    "nt \nwhere sc.SCRIPT_ID=";

// Works like the test before, on the same server: look up ids by name, build the texts from them,
// hand over the list. Many statements stand here twice, once with a marker and a bound id and once
// with the number written in, and both forms must give the same labels.
TEST_F(ConsoleStatements, InspectorTextsRunAsSentWithTheirLabelsAndRows)
{
    // Repeated here because a test may be run on its own through a filter.
    ASSERT_EQ(world->error, "");
    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok()) << sys.error();
    auto table = [&](const char *schema, const char *name) { return table_id(sys, schema, name); };
    // PRODUCTS and ORDER_LINES are here for the key cases: one has a second unique key, and the
    // other refers to it by a foreign key, which the references case reads from both ends.
    const long customers = table("SALES", "CUSTOMERS"), orders = table("SALES", "ORDERS"),
               products = table("SALES", "PRODUCTS"), lines = table("SALES", "ORDER_LINES"),
               north = table("SALES", "NORTH_CUSTOMERS");
    const long sales = id_of(sys, "select id from sys.oxa_schema where name = 'SALES'");
    // These objects are not in OXA_TABLE, so their ids come from their own tables and may equal a
    // table's id. The domain in the comment statements is what keeps them apart.
    const long score = id_of(sys, "select id from sys.oxa_external_script where name = 'SCORE'");
    const long files = id_of(sys, "select id from sys.oxa_external_connector where name = 'FILES'");
    const long python = id_of(sys, "select id from sys.oxa_script_environment where name = 'PYTHON'");
    // The two queues differ on purpose: interactive has limits and is paused, batch has neither
    // but has jobs waiting.
    const long batch = id_of(sys, "select id from sys.oxa_queues where name = 'batch'");
    const long interactive = id_of(sys, "select id from sys.oxa_queues where name = 'interactive'");
    // X is the script here, while in the test before it is an external table; cases moved between
    // the two need their letters checked.
    const std::string C = std::to_string(customers), O = std::to_string(orders), P = std::to_string(products),
                      L = std::to_string(lines), V = std::to_string(north), X = std::to_string(score),
                      B = std::to_string(batch), Q = std::to_string(interactive);
    // Like the helper of the same name in the test before, except that it takes the number itself.
    // It needs exactly one marker in the text as well.
    auto plain = [](const std::string &text, long id) {
        size_t q = text.find('?');
        return text.substr(0, q) + std::to_string(id) + text.substr(q + 1);
    };
    // Builds the query for a comment on an object as a whole, which has -1 in OBJECT_ID2; comments
    // on columns have domain 4 and the column's number there. The domains used are 3 for a table,
    // 9 for a connector, 10 for a script environment and 13 for an external script, the same
    // numbers the privileges use.
    auto comment = [](int domain, const std::string &id) {
        return "select COMMENT from SYS.OXA_COMMENT where DOMAIN=" + std::to_string(domain) + " and OBJECT_ID=" + id +
               " and OBJECT_ID2=-1 at now";
    };
    // Limits and state of a queue are parameters whose names contain its id: for queue 2 and
    // "maxrun" the name is q2_maxrun. A limit that is not set has no row at all, so the cases for
    // batch expect an empty answer and not a 0.
    auto param = [](const std::string &queue, const char *name) {
        return "select PVALUE from SYS.OXA_CURRENT_PARAM where PNAME='q" + queue + "_" + name + "' at now";
    };
    // The sum has no alias, so its label is the whole expression in capitals. A negative del_rows
    // counts as 0: 3 rows with del_rows -1 give 3 and not 4.
    const std::string count_label = "SUM(NROWS - CASE WHEN DEL_ROWS<0 THEN 0 ELSE DEL_ROWS END)";
    // Column sets used by more than one case or too long to read in place. MAP_BUILD_TIME and
    // MAP_SIZE are aliases for INDEX_TIME and INDEX_SIZE, and DEFAULT keeps its capitals because
    // it is quoted in the statement.
    const std::vector<std::string> compressed_labels = {"NAME", "STATS_TIME", "MAP_BUILD_TIME", "BLOCK_PAGES",
                                                        "MAP_SIZE"},
                                   module_labels = {"APIVER", "LOCK_COUNT",   "FLAGS",       "FILENAME", "VERSION",
                                                    "AUTHOR", "ORGANISATION", "DESCRIPTION", "CONTACTS"},
                                   script_column_labels = {"COLUMN_LABEL", "TYPE_NAME", "SCALE",   "PRECISION",
                                                           "NULLS",        "DEFAULT",   "CHARSET", "COMMENT"},
                                   alignment_labels = {"NAME",   "SEQ",    "DATATYPE", "NUMTYPE",
                                                       "LENGTH", "DSTART", "SCALE"},
                                   distribution_labels = {"MPID", "PARTITION_ID", "NROWS", "BLOCK_COUNT"};
    // The same shape as in the test before. The "there" cases select every column with "select *",
    // so they also fix the order of the columns in those tables. An object's comment and a queue's
    // limit may be missing, and then the case lists no row. The job and distribution probes are
    // sent with "explain", so they ask whether the server accepts a statement rather than for its
    // result; the job probe names job -1, an id that none of the listed jobs has.
    const std::vector<Case> cases = {
        // Info: whether the object is still there under its id, and its comment.
        {"table there",
         "select * from sys.oxa_table where id=" + C,
         {},
         {"ID", "NAME", "SCHEMA_ID", "OWNER", "TYPE", "CREATE_TIME", "SESSIONID"},
         {C, "CUSTOMERS"}},
        {"view there",
         "select * from sys.oxa_view where table_id=" + V,
         {},
         {"TABLE_ID", "CARDINALITY", "TEXT_SEQ"},
         {V, "2"}},
        {"script there", "select * from sys.oxa_allexternal_script where id=" + X, {}, kScriptLabels, {X, "SCORE"}},
        {"table comment",
         "select COMMENT from SYS.OXA_COMMENT where DOMAIN=3 and OBJECT_ID=? and OBJECT_ID2=-1 at now",
         {customers},
         {"COMMENT"},
         {"Customers of the sales region"}},
        {"table comment plain", comment(3, C), {}, {"COMMENT"}, {"Customers of the sales region"}},
        {"script comment",
         "select COMMENT from SYS.OXA_COMMENT where DOMAIN=13 and OBJECT_ID=? and OBJECT_ID2=-1 at now",
         {score},
         {"COMMENT"},
         {"Scores customers"}},
        {"script comment plain", comment(13, X), {}, {"COMMENT"}, {"Scores customers"}},
        {"connector comment",
         "select COMMENT from SYS.OXA_COMMENT where DOMAIN=9 and OBJECT_ID=? and OBJECT_ID2=-1 at now",
         {files},
         {"COMMENT"},
         {}},
        {"connector comment plain", comment(9, std::to_string(files)), {}, {"COMMENT"}, {}},
        {"environment comment",
         "select COMMENT from SYS.OXA_COMMENT where DOMAIN=10 and OBJECT_ID=? and OBJECT_ID2=-1 at now",
         {python},
         {"COMMENT"},
         {}},
        {"environment comment plain", comment(10, std::to_string(python)), {}, {"COMMENT"}, {}},
        // Row counts: live, of a horizontally fragmented table, and the id looked up again.
        {"live count", kCountRows + "? at now", {customers}, {count_label}, {"3"}},
        {"live count plain", kCountRows + C + " at now", {}, {count_label}, {"3"}},
        {"total and RAM rows",
         "select sum(nrows - case when del_rows<0 then 0 else del_rows end) as \"count\", 'total "
         "rows' as \"type\"  from sys.oxa_ftable where table_id=" +
             O +
             "\nunion\nselect count(*) as \"count\", 'rows in RAM' as \"type\" from "
             "\"SALES\".\"ORDERS\" where AMOUNT > 100\nat now",
         {},
         {"count", "type"},
         {"3", "total rows"}},
        {"new id",
         "select id from sys.oxa_table where schema_id=" + std::to_string(sales) + " and name='CUSTOMERS' at now",
         {},
         {"ID"},
         {C}},
        // Keys, read whole.
        {"unique keys",
         "select TABLE_ID, UKEY_GROUP, UCOLUMN, USEQUENCE from SYS.OXA_UQFIELD at now",
         {},
         {"TABLE_ID", "UKEY_GROUP", "UCOLUMN", "USEQUENCE"},
         {P, "1", "2", "0"}},
        {"foreign keys",
         "select TABLE_ID, FKEY_GROUP, FSEQUENCE, FCOLUMN from SYS.OXA_FKFIELD at now",
         {},
         {"TABLE_ID", "FKEY_GROUP", "FSEQUENCE", "FCOLUMN"},
         {L, "0", "0", "2"}},
        {"references",
         "select TABLE_ID, UNIQUE_GROUP, RSEQUENCE, FTABLE_ID, FKEY_GROUP from SYS.OXA_REF at now",
         {},
         {"TABLE_ID", "UNIQUE_GROUP", "RSEQUENCE", "FTABLE_ID", "FKEY_GROUP"},
         {P, "0", "0", L, "0"}},
        {"columns",
         "select TABLE_ID, NAME, SEQ from SYS.OXA_COLUMN at now",
         {},
         {"TABLE_ID", "NAME", "SEQ"},
         {P, "CODE", "1"}},
        {"table names",
         "select t.ID, s.NAME, t.NAME from SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where t.SCHEMA_ID = s.ID at now",
         {},
         {"ID", "NAME", "NAME"},
         {L, "SALES", "ORDER_LINES"}},
        // RAM / Disk: the three items, prepared and plain, and the probe.
        {"distribution", kDistributionItem, {customers}, distribution_labels, {"1", "*", "*", "*"}},
        {"distribution plain", plain(kDistributionItem, customers), {}, distribution_labels, {"2", "*", "*", "*"}},
        {"RAM usage", kRamUsageItem, {customers}, {"SUM(RAM_USED)", "SUM(FREE_SPACE)"}, {"*", "16384"}},
        {"RAM usage plain", plain(kRamUsageItem, customers), {}, {"SUM(RAM_USED)", "SUM(FREE_SPACE)"}, {"*", "16384"}},
        {"alignment", kAlignmentItem, {products}, alignment_labels, {"NAME", "2", "209", "304", "42", "*", "40"}},
        {"alignment plain",
         plain(kAlignmentItem, products),
         {},
         alignment_labels,
         {"ID", "0", "210", "46", "4", "0", "0"}},
        {"distribution probe",
         "explain select MPID, PARTITION_ID, NROWS, BLOCK_COUNT from SYS.OXA_FTABLE where TABLE_ID = " + C +
             " order by MPID, PARTITION_ID",
         {},
         {"PLAN"},
         {"*"}},
        // Compressed maps.
        {"compressed",
         kCompressed + " where c.TABLE_ID = ?  order by c.SEQ at now",
         {customers},
         compressed_labels,
         {"ID", "*", "(null)", "1", "(null)"}},
        {"compressed plain",
         kCompressed + " where c.TABLE_ID = " + C + " order by c.SEQ at now",
         {},
         compressed_labels,
         {"NAME", "(null)", "(null)", "(null)", "(null)"}},
        // A plugin's module.
        {"loaded module",
         "select APIVER, LOCK_COUNT, FLAGS, FILENAME, VERSION, AUTHOR, ORGANISATION, DESCRIPTION, "
         "CONTACTS from SYS.OXA_LOADED_MODULES where NAME='GEO' at now",
         {},
         module_labels,
         {"3", "1", "0", "libqvgeo.so", "1.4.2", "Mapping team", "Test Systems", "Distances and areas on the globe",
          "geo@example.org"}},
        // The lists: queues as sent (union: one job at most) and as the console counts them.
        {"queues", kQueuesInfo, {}, {"ID", "NAME", "JOBS"}, {B, "batch", "1"}},
        {"queues counted",
         kQueuesInfo.substr(0, kQueuesInfo.find(" union ")) + " union all " +
             kQueuesInfo.substr(kQueuesInfo.find(" union ") + 7),
         {},
         {"ID", "NAME", "JOBS"},
         {B, "batch", "2"}},
        {"paused", param(Q, "pause"), {}, {"PVALUE"}, {"1"}},
        {"not paused", param(B, "pause"), {}, {"PVALUE"}, {}},
        {"connectors", "select * from oxa_allexternal_connector at now", {}, kConnectorLabels, {"1", "FILES"}},
        {"environments", "select * from oxa_script_environment at now", {}, kEnvironmentLabels, {"1", "PYTHON"}},
        {"all environments", "select * from oxa_allscript_environment at now", {}, kEnvironmentLabels, {"2", "RLANG"}},
        // The queue inspector: limits (none for "batch"), state and jobs.
        {"max run", param(Q, "maxrun"), {}, {"PVALUE"}, {"60000"}},
        {"max wait", param(Q, "maxwait"), {}, {"PVALUE"}, {"30"}},
        {"no max run", param(B, "maxrun"), {}, {"PVALUE"}, {}},
        {"jobs",
         "select POS, JOB_ID, NAME, SESSION, PRIORITY, RUNNING, BARRIER from SYS.OXA_QUERY_QUEUES q, "
         "SYS.OXA_USER u where q.USER_ID=u.ID and q.QUEUE=" +
             B + " order by POS at now",
         {},
         {"POS", "JOB_ID", "NAME", "SESSION", "PRIORITY", "RUNNING", "BARRIER"},
         {"2", "900002", "DAVE", "9002", "100", "0", "0"}},
        {"job probe",
         "explain update sys.oxa_query_queues set BARRIER=1 where JOB_ID=-1",
         {},
         {"PLAN"},
         {"statement accepted"}},
        {"sessions",
         kConsoleSessions,
         {},
         {"Session", "User", "Connect time", "Command Running", "Status", "Client", "Net Address", "Port", "Duration",
          "Work RAM", "Last Command"},
         {"9002", "DAVE", "*", "4", "Queued", "batchhost", "10.0.0.7", "40002", "00:00:07"}},
        // The external script's text in its pieces, and its columns.
        {"script text",
         "select SCRIPT_TEXT, -1 from SYS.OXA_ALLEXTERNAL_SCRIPT where ID=" + X +
             "\nunion select TEXT, SEQ from SYS.OXA_SQL_FRAGMENTS where ID=" + X + " and type=45\nat now",
         {},
         {"SCRIPT_TEXT", "-1"},
         {"    print(line.strip())", "1"}},
        {"receives",
         kScriptColumns + X +
             " and source_seq=0 and dt.DATATYPE=sc.DATATYPE and nt.NUMTYPE=sc.NUMTYPE \n"
             "order by seq at now",
         {},
         script_column_labels,
         {"ID", "Integer", "0", "9", "0", "", "", ""}},
        {"sends",
         kScriptColumns + X +
             " and source_seq=-1 and dt.DATATYPE=sc.DATATYPE and nt.NUMTYPE=sc.NUMTYPE \n"
             "order by seq at now",
         {},
         script_column_labels,
         {"SCORE", "Double", "0", "15", "1"}},
    };
    // As in the first test, one session answers the whole list, and the ids looked up above stay
    // valid because none of the cases creates or drops an object.
    expect_answers(sys, cases);
}
