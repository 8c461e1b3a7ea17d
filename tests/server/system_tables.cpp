/*
 * Builds the SQL that fills six system tables and hands it to run, one batch per table. Fragments
 * and RAM images are computed inside the SQL from the rows of OXA_BASE, so that table must be
 * current before the call. Apart from the slabs, each batch empties its table before any insert,
 * so a repeated call leaves no duplicates. Nothing is executed until the final return, where the
 * first batch to report false stops the ones after it.
 */
#include "server/system_tables.h"

namespace qvts {

namespace {

// The LL suffix makes the product 64-bit, which 64 * kGiB needs.
const long long kGiB = 1024LL * 1024 * 1024;

std::string n(long long v)
{
    return std::to_string(v);
}

} // namespace

bool system_tables_fill(const std::function<bool(const char *table, const std::string &sql)> &run,
                        const std::function<bool(const char *table)> &hidden)
{
    // The image query joins both tables, so both must be visible. With either one hidden, the
    // batches still clear old rows, but images get none and the file table gets just the dropped
    // table's.
    const bool per_table = !hidden("OXA_BASE") && !hidden("OXA_TABLE");
    // The slabs are the fixture's to change: the three of a small system
    // go in only while there are none.
    const std::string slabs = "INSERT INTO main.OXA_DISK_SLAB SELECT * FROM (VALUES "
                              "(1, " +
                              n(64 * kGiB) + ", " + n(20 * kGiB) + ", " + n(2 * kGiB) +
                              "), "
                              "(2, " +
                              n(32 * kGiB) + ", " + n(10 * kGiB) + ", " + n(kGiB) +
                              "), "
                              "(3, " +
                              n(24 * kGiB) + ", " + n(4 * kGiB) +
                              ", 0)) WHERE NOT EXISTS (SELECT 1 FROM "
                              "main.OXA_DISK_SLAB)";
    // Two fragments per base table, on the nodes 1 and 2, in one slab (the
    // partition), sized by its rows (disk space in allocation units), and
    // one of a dropped table. An empty table's fragments point nowhere (-1).
    const std::string fragment =
        "SELECT %M, B.TABLE_ID % 3 + 1, B.CARDINALITY / 2 + %R, (B.CARDINALITY / 1000 + 1) / 2 + %R, B.TABLE_ID, 0, "
        "CASE WHEN B.CARDINALITY > 0 THEN B.TABLE_ID * 1024 ELSE -1 END, "
        "CASE WHEN B.CARDINALITY > 0 THEN B.TABLE_ID * 1024 + B.CARDINALITY ELSE -1 END, B.TABLE_ID * 10 + %M, "
        "(B.CARDINALITY / 10) * 32, 0 FROM main.OXA_BASE B";
    // %M becomes the node and %R the remainder term, so the halves add up to the table's rows: 7
    // rows give 7 / 2 + 0 = 3 on node 1 and 7 / 2 + 7 % 2 = 4 on node 2.
    auto on_node = [&](const char *mpid, const char *rest) {
        std::string f = fragment;
        // The loop ends because no replacement text contains the marker itself.
        for (size_t p; (p = f.find("%M")) != std::string::npos;)
            f.replace(p, 2, mpid);
        for (size_t p; (p = f.find("%R")) != std::string::npos;)
            f.replace(p, 2, rest);
        return f;
    };
    // The row for id 999999 is outside the condition and goes in even when per_table is false.
    const std::string ftables = "DELETE FROM main.OXA_FTABLE; " +
                                std::string(per_table ? "INSERT INTO main.OXA_FTABLE " + on_node("1", "0") +
                                                            " UNION ALL " + on_node("2", "B.CARDINALITY % 2") + "; "
                                                      : "") +
                                "INSERT INTO main.OXA_FTABLE VALUES (1, 1, 0, 3, 999999, 0, -1, -1, 9999990, 0, " +
                                n(3 * 1048576) + ")";
    const std::string images =
        !per_table
            ? std::string("DELETE FROM main.OXA_RAM_IMAGES")
            : "DELETE FROM main.OXA_RAM_IMAGES; INSERT INTO main.OXA_RAM_IMAGES SELECT B.TABLE_ID, 'IMG_' || T.NAME, "
              "B.CARDINALITY, B.CARDINALITY * 64 + 65536, NULL, NULL, B.CARDINALITY * 64 + 65536, 16384 FROM "
              "main.OXA_BASE B JOIN main.OXA_TABLE T ON T.ID = B.TABLE_ID";
    return run("OXA_DISK_SLAB", slabs) && run("OXA_FTABLE", ftables) && run("OXA_RAM_IMAGES", images) &&
           run("OXA_BOOT", "DELETE FROM main.OXA_BOOT; INSERT INTO main.OXA_BOOT VALUES ('QVTEST01', 'RAID5', "
                           "'on', 'crc', 12)") &&
           run("OXA_NODEINFO", "DELETE FROM main.OXA_NODEINFO; INSERT INTO main.OXA_NODEINFO VALUES (1, 'node1'), "
                               "(2, 'node2')") &&
           run("OXA_CPUINFO", "DELETE FROM main.OXA_CPUINFO; INSERT INTO main.OXA_CPUINFO VALUES (1, 16), (2, 16)");
}

} // namespace qvts
