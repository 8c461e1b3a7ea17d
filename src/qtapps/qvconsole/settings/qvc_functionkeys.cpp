#include "qtapps/qvconsole/settings/qvc_functionkeys.h"

// Totals are added with UNION ALL rather than GROUPING SETS, so that every
// text runs unchanged on each server version the console talks to. Sizes are
// reported in GB (bytes / 1024 cubed).
const char *const functionKeyTexts[FunctionKeyTextCount] = {
    // CTRL-F1
    R"SQL(--
-- Disk Use Overview
--
select
  cast(to_char(st.usedgb+st.freegb,'999,990.9') as varchar(9)) as "Disk GB",
  cast(to_char(st.usedgb,'999,990.9') as varchar(9)) as "Used GB",
  cast(to_char(st.freegb,'999,990.9') as varchar(9)) as "Free GB",
  cast(to_char(st.availgb,'999,990.9') as varchar(9)) as "Avail GB",
  cast(to_char((st.usedgb*100)/(st.usedgb+st.freegb),'990.9') || '%' as varchar(6)) as "% Used",
  cast(to_char(((st.freegb-st.availgb)*100)/st.freegb,'990.9') || '%' as varchar(6)) as "% Unav"
from
 (select
    sum(xe.data_stored*xe.cu_size)/power(1024,3),
    sum(xe.free_space*xe.cu_size)/power(1024,3),
    (min(xe.free_space*xe.cu_size)*count(xe.mpid))/power(1024,3)
  from sys.oxa_xor_element xe) st(usedgb,freegb,availgb)
at now;)SQL",

    // CTRL-F2
    R"SQL(--
-- RAM Use Overview
--
select
  cast(to_char(st.usedgb+st.freegb,'999,990.9') as varchar(9)) as "RAM GB",
  cast(to_char(st.usedgb,'999,990.9') as varchar(9)) as "Used GB",
  cast(to_char(st.freegb,'999,990.9') as varchar(9)) as "Free GB",
  cast(to_char(st.availgb,'999,990.9') as varchar(9)) as "Avail GB",
  cast(to_char((st.usedgb*100)/(st.usedgb+st.freegb),'990.9') || '%' as varchar(6)) as "% Used",
  cast(to_char(((st.freegb-st.availgb)*100)/st.freegb,'990.9') || '%' as varchar(6)) as "% UnFr",
  cast(to_char(st.rssizegb,'999,990.9') as varchar(9)) as "RS GB",
  cast(to_char(st.rsno,'9,999') as varchar(5)) as "RS No"
from
 (select
    sum(pr.data_stored)/power(1024,3),
    sum(pr.ram_free)/power(1024,3),
    (min(pr.ram_free)*count(pr.mpid))/power(1024,3),
    avg(pr.ram_size)/power(1024,3),
    count(pr.mpid)
  from sys.oxa_process pr
  where pr.type = 'rs') st(usedgb,freegb,availgb,rssizegb,rsno)
at now;)SQL",

    // CTRL-F3
    R"SQL(--
-- Node Status
--
select
  cast(to_char(st.mpid,'9999999') as varchar(7)) as "MPID",
  cast(to_char(st.clid,'9999') as varchar(4)) as "CLID",
  cast(case st.status
         when 0 then 'bad'
         when 1 then 'good'
         when 4 then 'recreating data'
         when 5 then 'reconfigure needed'
         when 6 then 'reconfiguring'
         when 7 then 'recreating parity'
         else 'unknown'
       end as varchar(18)) as "Disk Status",
  cast(to_char(st.usedgb+st.freegb,'999,990.9') as varchar(9)) as "MPID GB",
  cast(to_char(st.usedgb,'999,990.9') as varchar(9)) as "Used GB",
  cast(to_char(st.freegb,'999,990.9') as varchar(9)) as "Free GB",
  cast(to_char((st.usedgb*100)/(st.usedgb+st.freegb),'990.9') || '%' as varchar(6)) as "% Used"
from
 (select
    xe.mpid,
    xe.xor_cluster_id,
    xe.status,
    sum(xe.data_stored*xe.cu_size)/power(1024,3),
    sum(xe.free_space*xe.cu_size)/power(1024,3)
  from sys.oxa_xor_element xe
  group by xe.mpid, xe.xor_cluster_id, xe.status) st(mpid,clid,status,usedgb,freegb)
order by st.status, st.clid, st.mpid
at now;)SQL",

    // CTRL-F4 and CTRL-F4Old
    R"SQL(--
-- Slab Overview
--
select
  cast(coalesce(to_char(sl.slab_id,'9999'),'Total') as varchar(7)) as "Slab ID",
  cast(to_char(sl.slabgb,'999,990.9') as varchar(10)) as "Slab GB",
  cast(to_char(sl.usedgb,'999,990.9') as varchar(10)) as "Used GB",
  cast(to_char(sl.slabgb-sl.usedgb,'999,990.9') as varchar(10)) as "Free GB",
  cast(to_char((sl.usedgb*100)/sl.slabgb,'990.9') || '%' as varchar(7)) as "% Used"
from
 (select ds.slab_id,
         ds.slab_size*(select avg(xe.cu_size) from sys.oxa_xor_element xe)/power(1024,3),
         ds.used_space*(select avg(xe.cu_size) from sys.oxa_xor_element xe)/power(1024,3)
  from sys.oxa_disk_slab ds
  union all
  select null,
         sum(ds.slab_size)*(select avg(xe.cu_size) from sys.oxa_xor_element xe)/power(1024,3),
         sum(ds.used_space)*(select avg(xe.cu_size) from sys.oxa_xor_element xe)/power(1024,3)
  from sys.oxa_disk_slab ds) sl(slab_id,slabgb,usedgb)
order by sl.slab_id desc nulls last
at now;)SQL",

    // CTRL-F4New
    R"SQL(--
-- Slab Overview
--
select
  cast(coalesce(to_char(sl.slab_id,'9999'),'Tot') as varchar(5)) as "Slab",
  cast(to_char(sl.slabgb,'999,990.9') as varchar(10)) as "Slab GB",
  cast(to_char(sl.usedgb,'999,990.9') as varchar(10)) as "Used GB",
  cast(to_char(sl.inactgb,'999,990.9') as varchar(10)) as "Inact GB",
  cast(to_char(sl.slabgb-sl.usedgb-sl.inactgb,'999,990.9') as varchar(10)) as "Free GB",
  cast(to_char(sl.availgb,'999,990.9') as varchar(10)) as "Avail GB",
  cast(to_char((sl.usedgb*100)/sl.slabgb,'990.9') || '%' as varchar(7)) as "% Used",
  cast(to_char(((sl.slabgb-sl.usedgb-sl.inactgb)*100)/sl.slabgb,'990.9') || '%' as varchar(7)) as "% Free",
  cast(to_char((sl.availgb*100)/sl.slabgb,'990.9') || '%' as varchar(7)) as "% Avail"
from
 (select ds.slab_id,
         ds.slab_size/power(1024,3),
         ds.used_space/power(1024,3),
         ds.inactive_space/power(1024,3),
         (select min(xe.free_space*xe.cu_size)*count(xe.mpid) from sys.oxa_xor_element xe)/power(1024,3)
           *ds.slab_size/(select sum(d2.slab_size) from sys.oxa_disk_slab d2)
  from sys.oxa_disk_slab ds
  union all
  select null,
         sum(ds.slab_size)/power(1024,3),
         sum(ds.used_space)/power(1024,3),
         (sum(ds.inactive_space)+(select coalesce(sum(ft.dropped_space),0) from sys.oxa_ftable ft))/power(1024,3),
         (select min(xe.free_space*xe.cu_size)*count(xe.mpid) from sys.oxa_xor_element xe)/power(1024,3)
  from sys.oxa_disk_slab ds) sl(slab_id,slabgb,usedgb,inactgb,availgb)
order by sl.slab_id desc nulls last
at now;)SQL",

    // The CTRL-F5 default of earlier releases, kept only to recognise it.
    R"SQL(--
-- Current Sessions and Query Status
--
select
  cast(to_char(se.session,'9999999') as varchar(8)) as "Session",
  cast(se.user_id as varchar(12)) as "User",
  cast(se.client_name as varchar(16)) as "Client",
  cast(case se.command_running
         when 0 then 'idle'
         when 1 then 'running'
         when 2 then 'stmt rb'
         when 3 then 'trans rb'
         when 4 then 'queued'
         when 5 then 'compile'
         else 'unknown'
       end as varchar(8)) as "Status",
  cast(coalesce(to_char(qq.secs_running,'999999') || 's','') as varchar(8)) as "Dur",
  cast(to_char(coalesce((select sum(ti.ram_used) from sys.oxa_temp_ram_images ti
                         where ti.crtrans in (select ct.tno from sys.oxa_curtrans ct where ct.session = se.session)),0)
               /power(1024,3),'990.9') as varchar(6)) as "Work GB",
  cast(case when exists (select 1 from sys.oxa_locks lk where lk.session_id = se.session and lk.status = 'PENDING')
            then '*' else ' ' end as varchar(1)) as "S",
  cast('========================================================================' || chr(10) ||
       substr(coalesce(se.last_command,''),1,57) || chr(10) ||
       '________________________________________________________________________' as varchar(200)) as "Last Command"
from sys.oxa_mysessions se
  left join sys.oxa_query_queues qq on qq.session = se.session
order by 4, 2, 1
at now;)SQL",

    // CTRL-F5
    R"SQL(--
-- Current Sessions and Query Status
--
select
  cast(to_char(se.session,'9999999') as varchar(8)) as "Session",
  cast(se.user_id as varchar(12)) as "User",
  cast(se.client_name as varchar(16)) as "Client",
  cast(case se.command_running
         when 0 then 'idle'
         when 1 then 'running'
         when 2 then 'stmt rb'
         when 3 then 'trans rb'
         when 4 then 'queued'
         when 5 then 'compile'
         when 6 then 'int wait'
         else 'unknown'
       end as varchar(8)) as "Status",
  cast(case when qq.secs_running is null then ''
            when qq.secs_running < 60 then to_char(qq.secs_running,'99') || 's'
            when qq.secs_running < 3600 then to_char(qq.secs_running/60,'99') || 'm'
            when qq.secs_running < 86400 then to_char(qq.secs_running/3600,'99') || 'h'
            else '>1d'
       end as varchar(4)) as "Dur",
  cast(to_char(coalesce((select sum(ti.ram_used) from sys.oxa_temp_ram_images ti
                         where ti.crtrans in (select ct.tno from sys.oxa_curtrans ct where ct.session = se.session)),0)
               /power(1024,3),'990.9') as varchar(6)) as "Work GB",
  cast(case when exists (select 1 from sys.oxa_locks lk where lk.session_id = se.session and lk.status = 'PENDING')
            then '*' else ' ' end || chr(10) ||
       '==========================================================================' || chr(10) ||
       substr(coalesce(se.last_command,''),1,59) ||
       case when length(se.last_command) > 59 then chr(10) || substr(se.last_command,60,59) else '' end ||
       case when length(se.last_command) > 118 then chr(10) || substr(se.last_command,119,59) else '' end ||
       case when length(se.last_command) > 177 then chr(10) || substr(se.last_command,178,59) else '' end ||
       chr(10) || '__________________________________________________________________________' as varchar(402)) as "S"
from sys.oxa_mysessions se
  left join sys.oxa_query_queues qq on qq.session = se.session
order by 4, 2, 1
at now;)SQL",

    // CTRL-F6 and CTRL-F6Old
    R"SQL(--
-- Disk Use by table for current schema (can change schema if required)
--
select
  cast(tb.tname as varchar(60)) as "Table Name",
  cast(to_char(tb.numrows,'999,999,999,990') as varchar(16)) as "Num Rows",
  cast(to_char(tb.sizegb,'999,990.999') as varchar(12)) as "Size GB"
from
 (select s.name || '.' || t.name,
         sum(ft.num_rows),
         sum(ft.disk_space)*(select avg(xe.cu_size) from sys.oxa_xor_element xe)/power(1024,3)
  from sys.oxa_ftable ft
    join sys.oxa_table t on t.id = ft.table_id
    join sys.oxa_schema s on s.id = t.schema_id
  where s.name = current_schema or current_user_id = 0
  group by s.name, t.name
  union all
  select '_Allocated',
         sum(ft.num_rows),
         sum(ft.disk_space)*(select avg(xe.cu_size) from sys.oxa_xor_element xe)/power(1024,3)
  from sys.oxa_ftable ft
  union all
  select '_Dropped',
         0,
         sum(ft.dropped_space)*(select avg(xe.cu_size) from sys.oxa_xor_element xe)/power(1024,3)
  from sys.oxa_ftable ft
  union all
  select '_Total',
         sum(ft.num_rows),
         sum(ft.disk_space+ft.dropped_space)*(select avg(xe.cu_size) from sys.oxa_xor_element xe)/power(1024,3)
  from sys.oxa_ftable ft) tb(tname,numrows,sizegb)
order by 3 desc
at now;)SQL",

    // CTRL-F6New
    R"SQL(--
-- Disk Use by table for current schema (can change schema if required)
--
select
  cast(tb.tname as varchar(60)) as "Table Name",
  cast(to_char(tb.numrows,'999,999,999,990') as varchar(16)) as "Num Rows",
  cast(to_char(tb.actgb,'999,990.999') as varchar(12)) as "Act GB",
  cast(to_char(tb.delgb,'999,990.999') as varchar(12)) as "Del GB",
  cast(to_char(tb.trdrgb,'999,990.999') as varchar(12)) as "TrDr GB"
from
 (select s.name || '.' || t.name,
         sum(ft.num_rows),
         sum(ft.disk_space)/power(1024,3),
         sum(ft.deleted_space)/power(1024,3),
         sum(ft.dropped_space)/power(1024,3)
  from sys.oxa_ftable ft
    join sys.oxa_table t on t.id = ft.table_id
    join sys.oxa_schema s on s.id = t.schema_id
  where s.name = current_schema or current_user_id = 0
  group by s.name, t.name
  union all
  select '_Total',
         sum(ft.num_rows),
         sum(ft.disk_space)/power(1024,3),
         sum(ft.deleted_space)/power(1024,3),
         sum(ft.dropped_space)/power(1024,3)
  from sys.oxa_ftable ft) tb(tname,numrows,actgb,delgb,trdrgb)
order by 1
at now;)SQL",

    // CTRL-F7
    R"SQL(--
-- RAM use by table (can add schema if required)
--
select
  cast(coalesce(s.name || '.' || t.name, 'work image') || '.' || ri.image_name as varchar(80)) as "Image Name",
  cast(to_char(ri.num_rows,'999,999,999,990') as varchar(16)) as "Num Rows",
  cast(to_char(ri.ram_used/power(1024,3),'999,990.999') as varchar(12)) as "Size GB",
  cast(case when vi.table_id is not null then 'view image'
            when b.table_id is not null then 'table image'
            else 'work image'
       end as varchar(12)) as "Details"
from sys.oxa_ram_images ri
  left join sys.oxa_table t on t.id = ri.table_id
  left join sys.oxa_schema s on s.id = t.schema_id
  left join sys.oxa_base b on b.table_id = ri.table_id
  left join sys.oxa_view_img vi on vi.table_id = ri.table_id
order by 1
at now;)SQL",

    // CTRL-F8
    R"SQL(--
-- Table to slab disk allocation (add a specific schema if required)
--
select
  cast(s.name || '.' || t.name as varchar(60)) as "Table Name",
  cast(coalesce((select cast(count(distinct ft.partition_id) as varchar(10)) from sys.oxa_ftable ft
                 where ft.table_id = t.id),'0') as varchar(10)) as "Used Slabs",
  cast(case t.type when 'T' then 'table' when 'S' then 'system' else 'other' end as varchar(6)) as "Type",
  cast(coalesce(min(case when sl.seq = 1 then to_char(sl.slab_id,'9999') end),'all') ||
       coalesce(',' || min(case when sl.seq = 2 then to_char(sl.slab_id,'9999') end),'') ||
       coalesce(',' || min(case when sl.seq = 3 then to_char(sl.slab_id,'9999') end),'') ||
       coalesce(',' || min(case when sl.seq = 4 then to_char(sl.slab_id,'9999') end),'') ||
       coalesce(',' || min(case when sl.seq = 5 then to_char(sl.slab_id,'9999') end),'') ||
       case when max(sl.seq) > 5 then ',...' else '' end as varchar(40)) as "Available Slabs"
from sys.oxa_table t
  join sys.oxa_schema s on s.id = t.schema_id
  left join sys.oxa_slabs sl on sl.table_id = t.id
group by s.name, t.name, t.id, t.type
order by 1
at now;)SQL",

    // CTRL-F9
    R"SQL(--
-- Query History
--
select
  cast(to_char(st.session,'9999999') as varchar(8)) as "Session",
  cast(st.user_id as varchar(12)) as "User",
  cast(st.tr_time as varchar(19)) as "Start",
  cast(en.tr_time as varchar(19)) as "End",
  cast(case when en.tr_time is null then ''
            else cast(cast(en.tr_time - st.tr_time as interval day to second) as varchar(14))
       end as varchar(14)) as "Duration",
  cast(case when en.tr_time is null then ''
            when en.errorcode = 0 then 'OK'
            else 'Error' end as varchar(5)) as "Outcome",
  cast(substr(cm.command,1,200) as varchar(200)) as "Command"
from sys.oxa_transaction st
  left join sys.oxa_transaction en on en.tno = st.tno and en.record_type = 'E'
  join sys.oxa_command cm on cm.tno = st.tno
where st.record_type = 'S'
  and upper(cm.command) not like '%SYS.OXA%'
order by st.tr_time desc, st.tno desc
at now;)SQL",

    // CTRL-F10, CTRL-F11 and CTRL-F12
    "",
    "",
    "",
};
