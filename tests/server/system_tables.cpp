#include "server/system_tables.h"

namespace qvts {

namespace {

const long long kGiB = 1024LL * 1024 * 1024;

std::string n(long long v) { return std::to_string(v); }

}  // namespace

bool system_tables_fill(const std::function<bool(const char* table, const std::string& sql)>& run,
                        const std::function<bool(const char* table)>& hidden) {
    const bool per_table = !hidden("OXA_BASE") && !hidden("OXA_TABLE");
    const std::string slabs = "DELETE FROM main.OXA_DISK_SLAB; INSERT INTO main.OXA_DISK_SLAB VALUES "
                              "(1, " + n(64 * kGiB) + ", " + n(20 * kGiB) + ", " + n(2 * kGiB) + "), "
                              "(2, " + n(32 * kGiB) + ", " + n(10 * kGiB) + ", " + n(kGiB) + "), "
                              "(3, " + n(24 * kGiB) + ", " + n(4 * kGiB) + ", 0)";
    // One file table per base table, sized by its rows (disk space in
    // allocation units), and one that belongs to a dropped table.
    const std::string ftables =
        "DELETE FROM main.OXA_FTABLE; " +
        std::string(per_table ? "INSERT INTO main.OXA_FTABLE SELECT B.TABLE_ID, B.TABLE_ID, B.CARDINALITY, "
                                "B.CARDINALITY / 1000 + 1, (B.CARDINALITY / 10) * 64, 0, B.TABLE_ID % 3 + 1, "
                                "CASE WHEN B.CARDINALITY > 0 THEN B.TABLE_ID * 4096 ELSE -1 END, "
                                "CASE WHEN B.CARDINALITY > 0 THEN B.TABLE_ID * 4096 + B.CARDINALITY / 1000 ELSE -1 "
                                "END FROM main.OXA_BASE B; "
                              : "") +
        "INSERT INTO main.OXA_FTABLE VALUES (999999, 999999, 0, 3, 0, " + n(3 * 1048576) + ", 1, -1, -1)";
    const std::string table_slabs = hidden("OXA_FTABLE") ? std::string("DELETE FROM main.OXA_SLABS") :
        "DELETE FROM main.OXA_SLABS; INSERT INTO main.OXA_SLABS SELECT F.FTABLE_ID % 3 + 1, F.FTABLE_ID, 0, "
        "536870912, -1, F.TABLE_ID, 0 FROM main.OXA_FTABLE F";
    const std::string images = !per_table ? std::string("DELETE FROM main.OXA_RAM_IMAGES") :
        "DELETE FROM main.OXA_RAM_IMAGES; INSERT INTO main.OXA_RAM_IMAGES SELECT B.TABLE_ID, 'IMG_' || T.NAME, "
        "B.CARDINALITY, B.CARDINALITY * 64 + 65536, NULL FROM main.OXA_BASE B JOIN main.OXA_TABLE T ON T.ID = "
        "B.TABLE_ID";
    const std::string sessions =
        "DELETE FROM main.OXA_MYSESSIONS; INSERT INTO main.OXA_MYSESSIONS VALUES "
        "(9001, 'ANN', 'qvsubmit@host1', 1, 125, 1, 'select c.name, count(*) from sys.oxa_column c join sys.oxa_table "
        "t on t.id = c.table_id group by c.name order by 2 desc'), "
        "(9002, 'BOB', 'isql@host2', 0, 4000, 0, 'commit')";
    return run("OXA_DISK_SLAB", slabs) && run("OXA_FTABLE", ftables) && run("OXA_SLABS", table_slabs) &&
           run("OXA_RAM_IMAGES", images) && run("OXA_VIEW_IMG", "DELETE FROM main.OXA_VIEW_IMG") &&
           run("OXA_FRAGMENTING_PREDS", "DELETE FROM main.OXA_FRAGMENTING_PREDS") &&
           run("OXA_MYSESSIONS", sessions) &&
           run("OXA_LOCKS", "DELETE FROM main.OXA_LOCKS; INSERT INTO main.OXA_LOCKS VALUES (9001, 1, 1)") &&
           run("OXA_QUEUES", "DELETE FROM main.OXA_QUEUES; INSERT INTO main.OXA_QUEUES VALUES (1, 'default')") &&
           run("OXA_QUERY_QUEUES", "DELETE FROM main.OXA_QUERY_QUEUES") &&
           run("OXA_TRANSACTION",
               "DELETE FROM main.OXA_TRANSACTION; INSERT INTO main.OXA_TRANSACTION VALUES (9001, 77, 1)") &&
           run("OXA_TEMP_RAM_IMAGES", "DELETE FROM main.OXA_TEMP_RAM_IMAGES; INSERT INTO main.OXA_TEMP_RAM_IMAGES "
                                      "VALUES (9001, " + n(kGiB / 4) + ")") &&
           run("OXA_BOOT", "DELETE FROM main.OXA_BOOT; INSERT INTO main.OXA_BOOT VALUES ('QVTEST01', 'RAID5', "
                           "'on', 'crc', 12)") &&
           run("OXA_NODEINFO", "DELETE FROM main.OXA_NODEINFO; INSERT INTO main.OXA_NODEINFO VALUES (1, 'node1'), "
                               "(2, 'node2')") &&
           run("OXA_CPUINFO", "DELETE FROM main.OXA_CPUINFO; INSERT INTO main.OXA_CPUINFO VALUES (1, 16), (2, 16)");
}

}  // namespace qvts
