// Function keys 0 to 9: whole commands recalled with "$f" followed by the
// key's digit. The profile's "[submit]" section may preload them line by
// line (f11, f12, ... for key 1; f01, f02, ... for key 0).
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/qvsubmit/submit.h"

// The built-in reports of keys 1 to 9 and 0 (index 0 is key 0).
const char *const builtin_key_texts[SUBMIT_FUNCTION_KEYS] = {
    "select\n  cast(bo.system_id as varchar(12)) as \"System ID\",\n  cast(sy.version as varchar(10)) as \"Ver\",\n  cast(sy.patch_level as varchar(5)) as \"Patch\",\n  cast(to_char((select count(*) from sys.oxa_nodeinfo),'999') as varchar(5)) as \"Nodes\",\n  cast(to_char((select sum(ci.cores) from sys.oxa_cpuinfo ci),'9999') as varchar(5)) as \"Cores\",\n  cast(to_char((select sum((xe.data_stored+xe.free_space)*xe.cu_size) from sys.oxa_xor_element xe)/power(1024,3),'999,990.9') as varchar(10)) as \"Disk GB\",\n  cast(to_char((select sum(pr.ram_size) from sys.oxa_process pr where pr.type='rs')/power(1024,3),'999,990.9') as varchar(10)) as \"RAM GB\",\n  cast(bo.raid as varchar(5)) as \"RAID\",\n  cast(bo.compression as varchar(4)) as \"Comp\",\n  cast(bo.integrity as varchar(4)) as \"Int\",\n  cast(to_char(bo.uptime_days,'9990') || 'd' as varchar(6)) as \"UpTi\"\nfrom sys.oxa_boot bo, sys.oxa_system sy;",
    "select\n  cast(to_char(st.usedgb+st.freegb,'999,990.9') as varchar(9)) as \"Disk GB\",\n  cast(to_char(st.usedgb,'999,990.9') as varchar(9)) as \"Used GB\",\n  cast(to_char(st.freegb,'999,990.9') as varchar(9)) as \"Free GB\",\n  cast(to_char(st.availgb,'999,990.9') as varchar(9)) as \"Avail GB\",\n  cast(to_char((st.usedgb*100)/(st.usedgb+st.freegb),'990.9') || '%' as varchar(6)) as \"% Used\",\n  cast(to_char(((st.freegb-st.availgb)*100)/st.freegb,'990.9') || '%' as varchar(6)) as \"% Unav\"\nfrom\n(select\n    sum(xe.data_stored*xe.cu_size)/power(1024,3) as usedgb,\n    sum(xe.free_space*xe.cu_size)/power(1024,3) as freegb,\n   (min(xe.free_space*xe.cu_size)*count(xe.mpid))/power(1024,3) as availgb\n from sys.oxa_xor_element xe) st(usedgb,freegb,availgb);",
    "select\ncast(to_char(st.usedgb+freegb,'999,990.9') as varchar(9)) as \"RAM GB\",\ncast(to_char(st.usedgb,'999,990.9') as varchar(9)) as \"Used GB\",\ncast(to_char(st.freegb,'999,990.9') as varchar(9)) as \"Free GB\",\ncast(to_char(st.availgb,'999,990.9') as varchar(9)) as \"Avail GB\",\ncast(to_char((st.usedgb*100)/(st.usedgb+st.freegb),'990.9') || '%' as varchar(6)) as \"% Used\",\ncast(to_char(((st.freegb-st.availgb)*100)/st.freegb,'990.9') || '%' as varchar(6)) as \"% UnFr\",\ncast(to_char(st.rssizegb,'999,990.9') as varchar(9)) as \"RS GB\",\ncast(to_char(st.rsno,'9,999') as varchar(5)) as \"RS No\"\nfrom\n(select\n    sum(pr.data_stored)/power(1024,3) as usedgb,\n    sum(pr.ram_free)/power(1024,3) as freegb,\n   (min(pr.ram_free)*count(pr.mpid))/power(1024,3) as availgb,\n    avg(pr.ram_size)/power(1024,3) as rssizegb,\n    count(pr.mpid) as rsno\n from sys.oxa_process pr\nwhere pr.type='rs') st(usedgb,freegb,availgb,rssizegb,rsno);",
    "select\n  cast(to_char(st.mpid,'9999999') as varchar(7)) as \"MPID\",\n  cast(to_char(st.clid,'9999') as varchar(4)) as \"CLID\",\n  cast(case st.status\n         when 0 then 'bad'\n         when 1 then 'good'\n         when 4 then 'recreating data'\n         when 5 then 'reconfigure needed'\n         when 6 then 'reconfiguring'\n         when 7 then 'recreating parity'\n                else 'unknown'\n       end as varchar(18)) as \"Disk Status\",\n  cast(to_char(st.usedgb+st.freegb,'999,990.9') as varchar(9)) as \"MPID GB\",\n  cast(to_char(st.usedgb,'999,990.9') as varchar(9)) as \"Used GB\",\n  cast(to_char(st.freegb,'999,990.9') as varchar(9)) as \"Free GB\",\n  cast(to_char((st.usedgb*100)/(st.usedgb+st.freegb),'990.9') || '%' as varchar(6)) as \"% Used\"\nfrom\n  (select\n     xe.mpid as mpid,\n     xe.xor_cluster_id as clid,\n     xe.status,\n     sum(xe.data_stored*xe.cu_size)/power(1024,3) as usedgb,\n     sum(xe.free_space*xe.cu_size)/power(1024,3) as freegb\n   from sys.oxa_xor_element xe\n   group by xe.mpid,xe.xor_cluster_id,xe.status) st(mpid,clid,status,usedgb,freegb)\norder by st.status,st.clid,st.mpid;",
    "select\n  cast(coalesce(to_char(sl.slab_id,'9999'),'Tot ') as varchar(5)) as \"Slab\",\n  cast(to_char(sl.slabgb,'999,990.9') as varchar(10)) as \"Slab GB\",\n  cast(to_char(sl.usedgb,'999,990.9') as varchar(10)) as \"Used GB\",\n  cast(to_char(sl.inactgb,'999,990.9') as varchar(10)) as \"Inact GB\",\n  cast(to_char(sl.slabgb-sl.usedgb-sl.inactgb,'999,990.9') as varchar(10)) as \"Free GB\",\n  cast(to_char(sl.availgb,'999,990.9') as varchar(10)) as \"Avail GB\",\n  cast(to_char((sl.usedgb*100)/sl.slabgb,'990.9') || '%' as varchar(7)) as \"% Used\",\n  cast(to_char(((sl.slabgb-sl.usedgb-sl.inactgb)*100)/sl.slabgb,'990.9') || '%' as varchar(7)) as \"% Free\",\n  cast(to_char((sl.availgb*100)/sl.slabgb,'990.9') || '%' as varchar(7)) as \"% Avail\"\nfrom\n(select ds.slab_id, ds.slab_size/power(1024,3), ds.used_space/power(1024,3), ds.inactive_space/power(1024,3),\n   (select min(xe.free_space*xe.cu_size)*count(xe.mpid) from sys.oxa_xor_element xe)/power(1024,3)*ds.slab_size/(select sum(d2.slab_size) from sys.oxa_disk_slab d2)\n from sys.oxa_disk_slab ds\n union all\n select null, sum(ds.slab_size)/power(1024,3), sum(ds.used_space)/power(1024,3), sum(ds.inactive_space)/power(1024,3),\n   (select min(xe.free_space*xe.cu_size)*count(xe.mpid) from sys.oxa_xor_element xe)/power(1024,3)\n from sys.oxa_disk_slab ds\n) sl(slab_id,slabgb,usedgb,inactgb,availgb)\norder by sl.slab_id desc nulls last;",
    "select\n  cast(to_char(se.session_id,'9999999') as varchar(8)) as \"Session\",\n  cast(se.user_name as varchar(12)) as \"User\",\n  cast(se.client as varchar(16)) as \"Client\",\n  cast(case when q.running = 0 then 'queued'\n            when se.state = 1 and exists (select 1 from sys.oxa_locks lk where lk.session_id = se.session_id and lk.granted = 0) then 'runlock'\n            when se.state = 1 then 'running'\n            when se.state = 2 then 'penderr'\n            when se.state = 3 then 'stmt rb'\n            when exists (select 1 from sys.oxa_transaction tr where tr.session_id = se.session_id and tr.tr_state = 2) then 'trans rb'\n            when se.state = 5 then 'compile'\n            when se.state = 6 then 'int wait'\n            else 'idle' end as varchar(8)) as \"Status\",\n  cast(coalesce(qq.queue_name,'') as varchar(8)) as \"Queue\",\n  cast(case when se.seconds < 60 then to_char(se.seconds,'99') || 's'\n            when se.seconds < 3600 then to_char(se.seconds/60,'99') || 'm'\n            when se.seconds < 86400 then to_char(se.seconds/3600,'99') || 'h'\n            else '>1d' end as varchar(4)) as \"Dur\",\n  cast(to_char(coalesce((select sum(ti.image_size) from sys.oxa_temp_ram_images ti where ti.session_id = se.session_id),0)/power(1024,3),'990.9') as varchar(6)) as \"Work GB\",\n  cast(case when se.ssl = 1 then 'S' else ' ' end as varchar(1)) as \"S\",\n  cast('==========================================================================' || chr(10) || substr(coalesce(se.last_command,''),1,59) ||\n       case when length(se.last_command) > 59 then chr(10) || substr(se.last_command,60,59) else '' end ||\n       chr(10) || '__________________________________________________________________________' as varchar(400)) as \"Last Command\"\nfrom sys.oxa_mysessions se\n  left join sys.oxa_query_queues q on q.session_id = se.session_id\n  left join sys.oxa_queues qq on qq.queue_id = q.queue_id\nwhere se.session_id <> (select current_session from sys.oxa_system)\norder by 4, 2, 1;",
    "select\n  cast(tb.tname as varchar(40)) as \"Table Name\",\n  cast(to_char(tb.numrows,'999,999,999,990') as varchar(16)) as \"Num Rows\",\n  cast(to_char(tb.sizegb,'999,990.999') as varchar(12)) as \"Size GB\"\nfrom\n(select coalesce(s.name || '.' || t.name, '<dropped #' || cast(ft.table_id as varchar(10)) || '>'),\n        sum(ft.num_rows), sum(ft.disk_space*(select avg(xe.cu_size) from sys.oxa_xor_element xe))/power(1024,3)\n   from sys.oxa_ftable ft left join sys.oxa_table t on t.id = ft.table_id left join sys.oxa_schema s on s.id = t.schema_id\n  where s.name like $1Str or s.name is null\n  group by 1\n union all\n select '_Total', sum(ft.num_rows), sum(ft.disk_space*(select avg(xe.cu_size) from sys.oxa_xor_element xe))/power(1024,3)\n   from sys.oxa_ftable ft left join sys.oxa_table t on t.id = ft.table_id left join sys.oxa_schema s on s.id = t.schema_id\n  where s.name like $1Str or s.name is null\n) tb(tname,numrows,sizegb)\norder by 1;",
    "select\n  cast(s.name || '.' || t.name || '.' || ri.image_name as varchar(60)) as \"Image Name\",\n  cast(to_char(ri.num_rows,'999,999,999,990') as varchar(16)) as \"Num Rows\",\n  cast(to_char(ri.image_size/power(1024,3),'999,990.999') as varchar(12)) as \"Size GB\",\n  cast(case when vi.table_id is not null then 'view image'\n            when b.table_id is not null then 'base image'\n            else 'image' end ||\n       coalesce(' fragmented on ' || (select min(fp.predicate) from sys.oxa_fragmenting_preds fp where fp.table_id = t.id), '') as varchar(60)) as \"Details\"\nfrom sys.oxa_ram_images ri\n  join sys.oxa_table t on t.id = ri.table_id\n  join sys.oxa_schema s on s.id = t.schema_id\n  left join sys.oxa_base b on b.table_id = t.id\n  left join sys.oxa_view_img vi on vi.table_id = t.id\nwhere s.name like $1Str\norder by 1;",
    "select\n  cast(s.name || '.' || t.name as varchar(60)) as \"Table Name\",\n  cast(to_char(count(ds.slab_id),'999,990') as varchar(10)) as \"Used Slabs\",\n  cast(us.kind as varchar(6)) as \"Type\",\n  cast(to_char(sum(ds.slab_size-ds.used_space-ds.inactive_space)/power(1024,3),'999,990.9') as varchar(15)) as \"Available Slabs\"\nfrom\n(select ft.table_id,\n        case when exists (select 1 from sys.oxa_slabs sl where sl.schema_id = -1 and sl.table_id = ft.table_id) then 'table'\n             when exists (select 1 from sys.oxa_slabs sl where sl.schema_id = tt.schema_id and sl.table_id = -1) then 'schema'\n             when exists (select 1 from sys.oxa_slabs sl where sl.schema_id = -1 and sl.table_id = -1) then 'system'\n             else 'all' end\n   from (select distinct fr.table_id from sys.oxa_ftable fr) ft(table_id) join sys.oxa_table tt on tt.id = ft.table_id\n) us(table_id,kind)\n  join sys.oxa_table t on t.id = us.table_id\n  join sys.oxa_schema s on s.id = t.schema_id\n  join sys.oxa_disk_slab ds on\n    case us.kind\n      when 'table' then exists (select 1 from sys.oxa_slabs sl where sl.schema_id = -1 and sl.table_id = t.id and sl.slab_id in (ds.slab_id, -1))\n      else (us.kind = 'all'\n            or exists (select 1 from sys.oxa_slabs sl where sl.schema_id = -10 and sl.table_id = t.id and sl.slab_id = ds.slab_id)\n            or exists (select 1 from sys.oxa_slabs sl where sl.table_id = -1 and sl.slab_id in (ds.slab_id, -1)\n                       and sl.schema_id = case us.kind when 'schema' then t.schema_id else -1 end))\n           and not exists (select 1 from sys.oxa_slabs sl where sl.schema_id = -13 and sl.table_id = t.id and sl.slab_id = ds.slab_id)\n    end\nwhere s.name like $1Str\ngroup by s.name, t.name, us.kind\norder by 1, 3;",
    "",
};

// Replaces the text of one key. The accepted numbers run from 0 to SUBMIT_FUNCTION_KEYS inclusive,
// because the number just past the last digit is a second name for key 0: with ten keys, 10 and 0
// reach the same slot. The result is 0 once the text is in place, and -1 when the number is out of
// range or the copy can't be allocated; in both failures the old text stays. A null text is stored
// as an empty string.
int set_function_key(int k, const char *text)
{
    // The range test has to come before the modulo below. In C++ -1 % 10 is -1, which would index
    // in front of the array, and 11 % 10 is 1, which would silently overwrite key 1.
    if (k < 0 || k > SUBMIT_FUNCTION_KEYS)
        return -1;
    k %= SUBMIT_FUNCTION_KEYS;
    // The copy is made before the old text is freed. That keeps the old command when memory runs
    // out, and it lets a caller pass the pointer that get_function_key returned for this same key:
    // freeing first would destroy the text before it was read.
    char *copy = strdup(text ? text : "");
    if (!copy)
        return -1;
    // The slot owns a strdup copy, so free is the matching release, and it does nothing on a slot
    // that is still null. A pointer that get_function_key handed out earlier for this key is
    // invalid from here on.
    free(submit.function_keys[k]);
    submit.function_keys[k] = copy;
    return 0;
}

// Lends out the stored text of a key. Null means that the number is out of range, while an empty
// string means a valid key without text, so a caller can tell a bad number from an unused key. The
// pointer belongs to the slot: it holds until the next set_function_key for that key or until
// clear_function_keys, and a caller that needs the text longer must copy it.
const char *get_function_key(int k)
{
    if (k < 0 || k > SUBMIT_FUNCTION_KEYS)
        return nullptr;
    // The number is folded as in set_function_key, so 10 reads slot 0 and 3 reads slot 3. A slot
    // is null before its first text and after clear_function_keys, which is why the next line
    // turns null into an empty string.
    const char *text = submit.function_keys[k % SUBMIT_FUNCTION_KEYS];
    return text ? text : "";
}

// Releases the texts of the keys and leaves the slots null. submit_state_init relies on this
// before it overwrites the whole state record, since the pointers would be lost with the old
// contents.
void clear_function_keys(void)
{
    // The loop variable is a reference to the pointer in the array. With a plain copy, the null
    // below would not reach the slot, and a second call or a later set_function_key would free the
    // same memory twice.
    for (char *&key : submit.function_keys) {
        free(key);
        key = nullptr;
    }
}

namespace {

// Joins the profile lines of key k; false when the profile has none.
bool load_function_key(int k, std::string *text)
{
    // The lines are gathered here and handed to the caller at the end, so *text is untouched when
    // the function returns false.
    std::string joined;
    char name[8];
    bool any = false;
    // The last character of the name counts through the character codes, not through numbers.
    // After f19 comes "f1:" because ':' follows '9' in ASCII, then "f1;" and so on up to "f1~".
    // From '1' (49) to '~' (126) that makes at most 78 lines for a key.
    for (char line = '1';; ++line) {
        // The modulo gives key number 10 the names f01, f02 and so on. It also keeps the number to
        // one digit, so a name is three characters and a terminator and fits the buffer easily.
        snprintf(name, sizeof name, "f%d%c", k % SUBMIT_FUNCTION_KEYS, line);
        char *value = profile_get("submit", name, nullptr, "nrv.ini");
        // The first absent name ends the search, so the lines must be numbered without a gap: with
        // f11, f12 and f14 in the profile, key 1 gets the first two and f14 is not read.
        if (!value)
            break;
        // Nothing is put between the pieces. A line end that the profile value carries stays in
        // the text and separates the lines of the command. The value is a copy owned by this
        // function, so it is freed as soon as it has been appended.
        joined += value;
        free(value);
        // A name that is present counts even when its value is empty. Such an entry gives the key
        // an empty text instead of its built-in report.
        any = true;
        // This is the last printable ASCII character. The test sits after the append so that line
        // '~' itself is still used, and it stops the counter before it runs into control codes and
        // past the range of a signed char.
        if (line == '~')
            break;
    }
    if (!any)
        return false;
    // One line end is dropped from the very end, and those between the lines stay: "select 1\n"
    // followed by "from t;\n" becomes "select 1\nfrom t;". The empty test is needed because back()
    // on an empty string is undefined.
    if (!joined.empty() && joined.back() == '\n')
        joined.pop_back();
    *text = joined;
    return true;
}

}  // namespace

// Gives each key either the joined profile lines or its built-in report, never a mixture of the
// two. The profile lookups go through profile_get, so this has to run before profile_close empties
// the sections, as init_session does. It overwrites all the slots, so the changes of
// load_version_keys last only when they are made afterwards.
void load_function_keys(void)
{
    // Keys 1 to 9, then key 0 under the number 10.
    for (int k = 1; k <= SUBMIT_FUNCTION_KEYS; ++k) {
        std::string text;
        // False means that the profile has no first line for this key, and then the built-in text
        // is taken. For number 10 the modulo picks entry 0 of the table, and set_function_key
        // folds the number in the same way. The built-in text of key 9 is empty.
        if (load_function_key(k, &text))
            set_function_key(k, text.c_str());
        else
            set_function_key(k, builtin_key_texts[k % SUBMIT_FUNCTION_KEYS]);
        // The built-in reports of keys 6 to 8 filter with "s.name like $1Str". The default "%"
        // matches any schema name, so they can be recalled without an argument. The default is
        // defined even when the profile supplied the text, so a profile command on these keys that
        // uses the first argument gets it too. A new report with a $1 parameter on another key
        // needs this range widened.
        if (k >= 6 && k <= 8) {
            static const char *const any[] = {"%"};
            define_key_defaults(k, any, 1);
        }
    }
}

// Swaps in older reports by server version and must run after load_function_keys. The comparison
// is plain text order, which works while the parts are zero-padded to the same width; "7.2.1"
// would sort above all three limits. The tests are cumulative, so a server below "07.01.0001" gets
// all four replacements. On key 5 the older text sums oxa_ram_images for "Work GB", has no "S"
// column, marks a waiting session "running*" instead of "runlock", and shows state 6 as idle
// unless an earlier case applies.
void load_version_keys(const char *server_version)
{
    // Older servers lack some of the tables the reports read: their keys
    // give up the columns those tables fed.
    if (strcmp(server_version, "07.01.0001") < 0)
        set_function_key(5, "select\n  cast(to_char(se.session_id,'9999999') as varchar(8)) as \"Session\",\n  cast(se.user_name as varchar(12)) as \"User\",\n  cast(se.client as varchar(16)) as \"Client\",\n  cast(case when q.running = 0 then 'queued'\n            when se.state = 1 and exists (select 1 from sys.oxa_locks lk where lk.session_id = se.session_id and lk.granted = 0) then 'running*'\n            when se.state = 1 then 'running'\n            when se.state = 2 then 'penderr'\n            when se.state = 3 then 'stmt rb'\n            when exists (select 1 from sys.oxa_transaction tr where tr.session_id = se.session_id and tr.tr_state = 2) then 'trans rb'\n            when se.state = 5 then 'compile'\n            else 'idle' end as varchar(8)) as \"Status\",\n  cast(coalesce(qq.queue_name,'') as varchar(8)) as \"Queue\",\n  cast(case when se.seconds < 60 then to_char(se.seconds,'99') || 's'\n            when se.seconds < 3600 then to_char(se.seconds/60,'99') || 'm'\n            when se.seconds < 86400 then to_char(se.seconds/3600,'99') || 'h'\n            else '>1d' end as varchar(4)) as \"Dur\",\n  cast(to_char(coalesce((select sum(ti.image_size) from sys.oxa_ram_images ti where ti.session_id = se.session_id),0)/power(1024,3),'990.9') as varchar(6)) as \"Work GB\",\n  cast('========================================================================' || chr(10) || substr(coalesce(se.last_command,''),1,57) ||\n       case when length(se.last_command) > 57 then chr(10) || substr(se.last_command,58,57) else '' end ||\n       chr(10) || '________________________________________________________________________' as varchar(400)) as \"Cmd\"\nfrom sys.oxa_mysessions se\n  left join sys.oxa_query_queues q on q.session_id = se.session_id\n  left join sys.oxa_queues qq on qq.queue_id = q.queue_id\nwhere se.session_id <> (select current_session from sys.oxa_system)\norder by 4, 2, 1;");
    // Server "07.01.0005" is past the first limit but below this one and the next, so it keeps the
    // built-in key 5 and gets older texts for keys 0, 4 and 6. The number 10 in the call means key
    // 0. Its older report counts distinct mpid values in oxa_process for "Nodes", where the
    // built-in one counts the rows of oxa_nodeinfo, and it has no "Cores" column, which needs
    // oxa_cpuinfo.
    if (strcmp(server_version, "07.02.0000") < 0)
        set_function_key(10, "select\n  cast(bo.system_id as varchar(12)) as \"System ID\",\n  cast(sy.version as varchar(10)) as \"Version\",\n  cast(sy.patch_level as varchar(5)) as \"Patch\",\n  cast(to_char((select count(distinct pr.mpid) from sys.oxa_process pr),'999') as varchar(5)) as \"Nodes\",\n  cast(to_char((select sum((xe.data_stored+xe.free_space)*xe.cu_size) from sys.oxa_xor_element xe)/power(1024,3),'999,990.9') as varchar(10)) as \"Disk GB\",\n  cast(to_char((select sum(pr.ram_size) from sys.oxa_process pr where pr.type='rs')/power(1024,3),'999,990.9') as varchar(10)) as \"RAM GB\",\n  cast(bo.raid as varchar(7)) as \"RAID CS\",\n  cast(bo.compression as varchar(4)) as \"Comp\",\n  cast(bo.integrity as varchar(4)) as \"Int\",\n  cast(to_char(bo.uptime_days,'9990') || 'd' as varchar(6)) as \"UpTi\"\nfrom sys.oxa_boot bo, sys.oxa_system sy;");
    // The limit itself is not included. Server "07.02.0000" fails the test above and passes this
    // one, so only keys 4 and 6 change; from "07.02.0001" on, nothing does.
    if (strcmp(server_version, "07.02.0001") < 0) {
        // This text has no "Inact GB" column but still subtracts the inactive space: a slab of 100
        // GB with 60 used and 5 inactive shows 35 free. Available space is the smallest free space
        // of an element times the number of elements, shared out by slab size. With 10, 12 and 20
        // GB free that is 3 * 10 = 30 GB, and a slab holding a quarter of the total size shows
        // 7.5. The totals row has a null slab_id, which prints as "Total" and sorts last.
        set_function_key(4, "select\n  cast(coalesce(to_char(sl.slab_id,'9999'),'Total  ') as varchar(7)) as \"Slab ID\",\n  cast(to_char(sl.slabgb,'999,990.9') as varchar(10)) as \"Slab GB\",\n  cast(to_char(sl.usedgb,'999,990.9') as varchar(10)) as \"Used GB\",\n  cast(to_char(sl.slabgb-sl.usedgb-sl.inactgb,'999,990.9') as varchar(10)) as \"Free GB\",\n  cast(to_char(sl.availgb,'999,990.9') as varchar(10)) as \"Avail GB\",\n  cast(to_char((sl.usedgb*100)/sl.slabgb,'990.9') || '%' as varchar(7)) as \"% Used\",\n  cast(to_char(((sl.slabgb-sl.usedgb-sl.inactgb)*100)/sl.slabgb,'990.9') || '%' as varchar(7)) as \"% Free\",\n  cast(to_char((sl.availgb*100)/sl.slabgb,'990.9') || '%' as varchar(7)) as \"% Avail\"\nfrom\n(select ds.slab_id, ds.slab_size/power(1024,3), ds.used_space/power(1024,3), ds.inactive_space/power(1024,3),\n   (select min(xe.free_space*xe.cu_size)*count(xe.mpid) from sys.oxa_xor_element xe)/power(1024,3)*ds.slab_size/(select sum(d2.slab_size) from sys.oxa_disk_slab d2)\n from sys.oxa_disk_slab ds\n union all\n select null, sum(ds.slab_size)/power(1024,3), sum(ds.used_space)/power(1024,3), sum(ds.inactive_space)/power(1024,3),\n   (select min(xe.free_space*xe.cu_size)*count(xe.mpid) from sys.oxa_xor_element xe)/power(1024,3)\n from sys.oxa_disk_slab ds\n) sl(slab_id,slabgb,usedgb,inactgb,availgb)\norder by sl.slab_id desc nulls last;");
        // The joins here are inner joins, so storage whose table is no longer in oxa_table has no
        // row, where the built-in report lists it as dropped. There is no "_Total" row either. The
        // text still filters on $1Str and so depends on the "%" default that load_function_keys
        // defined for key 6.
        set_function_key(6, "select\n  cast(s.name || '.' || t.name as varchar(40)) as \"Table Name\",\n  cast(to_char(sum(ft.num_rows),'999,999,999,990') as varchar(16)) as \"Num Rows\",\n  cast(to_char(sum(ft.disk_space)/power(1024,3),'999,990.999') as varchar(12)) as \"Act GB\",\n  cast(to_char(sum(ft.deleted_space)/power(1024,3),'999,990.999') as varchar(12)) as \"Del GB\",\n  cast(to_char(sum(ft.dropped_space)/power(1024,3),'999,990.999') as varchar(12)) as \"TrDr GB\"\nfrom sys.oxa_ftable ft join sys.oxa_table t on t.id = ft.table_id join sys.oxa_schema s on s.id = t.schema_id\nwhere s.name like $1Str\ngroup by s.name, t.name\norder by 1;");
    }
}
