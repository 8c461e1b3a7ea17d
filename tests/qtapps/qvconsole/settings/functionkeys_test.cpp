// The default function-key reports: each starts with its titled comment
// header and names its column headings and system tables.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "qtapps/qvconsole/settings/qvc_functionkeys.h"

namespace {

// What one report text has to contain. The lists need not be complete, since the test looks only
// for what is named and does not object to further headings or tables.
struct Report {
    const char *name;
    // Serves as the index into functionKeyTexts.
    FunctionKeyText text;
    const char *title;
    // Given without the double quotes that surround a heading in the SQL, as the test adds them.
    QStringList headings;
    // Given without the sys. prefix, which the test puts in front.
    QStringList tables;
};

class FunctionKeyReport : public ::testing::TestWithParam<Report>
{
};

TEST_P(FunctionKeyReport, HasItsTitleHeadingsAndSources)
{
    const Report &r = GetParam();
    const QString text = QString::fromUtf8(functionKeyTexts[r.text]);
    // The title must fill the second comment line exactly: for CtrlF1 the text begins with "--",
    // "-- Disk Use Overview" and "--" on three lines. On failure only the first 120 characters are
    // printed.
    EXPECT_TRUE(text.startsWith(QStringLiteral("--\n-- %1\n--\n").arg(r.title))) << text.left(120).toStdString();
    // The quotes make the match exact, so "Used GB" is not found inside a longer heading, and the
    // one-letter heading S does not match just any S in the text.
    for (const QString &heading : r.headings)
        EXPECT_TRUE(text.contains("\"" + heading + "\"")) << heading.toStdString();
    // The blank after the name stops oxa_table from matching a longer name that begins the same
    // way. It also means that a table followed directly by a line break or a comma is not found.
    for (const QString &table : r.tables)
        EXPECT_TRUE(text.contains("sys." + table + " ")) << table.toStdString();
    // Applies to the whole text in any letter case, so the word may not appear in a comment or an
    // alias either.
    EXPECT_FALSE(text.contains("grouping", Qt::CaseInsensitive));
}

// Shared by the two CtrlF5 entries, whose texts read the same tables. Their lists differ only in
// the heading S, which is asked of the current text alone.
const QStringList sessions{"oxa_mysessions", "oxa_curtrans", "oxa_locks", "oxa_query_queues", "oxa_temp_ram_images"};

// The first field of each entry ends the test name and must be unique, as in
// Settings/FunctionKeyReport.HasItsTitleHeadingsAndSources/CtrlF1. CtrlF9 lists no headings, so
// only its title, its tables and the forbidden word are checked.
INSTANTIATE_TEST_SUITE_P(
    Settings, FunctionKeyReport,
    ::testing::Values(
        Report{"CtrlF1", FunctionKeyCtrlF1, "Disk Use Overview",
               {"Disk GB", "Used GB", "Free GB", "Avail GB", "% Used", "% Unav"}, {"oxa_xor_element"}},
        Report{"CtrlF2", FunctionKeyCtrlF2, "RAM Use Overview",
               {"RAM GB", "Used GB", "Free GB", "Avail GB", "% Used", "% UnFr", "RS GB", "RS No"}, {"oxa_process"}},
        Report{"CtrlF3", FunctionKeyCtrlF3, "Node Status",
               {"MPID", "CLID", "Disk Status", "MPID GB", "Used GB", "Free GB", "% Used"}, {"oxa_xor_element"}},
        Report{"CtrlF4", FunctionKeyCtrlF4, "Slab Overview", {"Slab ID", "Slab GB", "Used GB", "Free GB", "% Used"},
               {"oxa_disk_slab", "oxa_xor_element"}},
        Report{"CtrlF4New", FunctionKeyCtrlF4New, "Slab Overview",
               {"Slab", "Slab GB", "Used GB", "Inact GB", "Free GB", "Avail GB", "% Used", "% Free", "% Avail"},
               {"oxa_disk_slab", "oxa_xor_element", "oxa_ftable"}},
        Report{"CtrlF5", FunctionKeyCtrlF5, "Current Sessions and Query Status",
               {"Session", "User", "Client", "Status", "Dur", "Work GB", "S"}, sessions},
        Report{"CtrlF5Outdated", FunctionKeyCtrlF5Outdated, "Current Sessions and Query Status",
               {"Session", "User", "Client", "Status", "Dur", "Work GB"}, sessions},
        Report{"CtrlF6", FunctionKeyCtrlF6, "Disk Use by table for current schema (can change schema if required)",
               {"Table Name", "Num Rows", "Size GB"}, {"oxa_ftable", "oxa_xor_element", "oxa_schema", "oxa_table"}},
        Report{"CtrlF6New", FunctionKeyCtrlF6New,
               "Disk Use by table for current schema (can change schema if required)",
               {"Table Name", "Num Rows", "Act GB", "Del GB", "TrDr GB"}, {"oxa_ftable", "oxa_table", "oxa_schema"}},
        Report{"CtrlF7", FunctionKeyCtrlF7, "RAM use by table (can add schema if required)",
               {"Image Name", "Num Rows", "Size GB", "Details"},
               {"oxa_ram_images", "oxa_base", "oxa_view_img", "oxa_table", "oxa_schema"}},
        Report{"CtrlF8", FunctionKeyCtrlF8, "Table to slab disk allocation (add a specific schema if required)",
               {"Table Name", "Used Slabs", "Type", "Available Slabs"},
               {"oxa_ftable", "oxa_table", "oxa_schema", "oxa_slabs"}},
        Report{"CtrlF9", FunctionKeyCtrlF9, "Query History", {}, {"oxa_transaction", "oxa_command"}}),
    [](const ::testing::TestParamInfo<Report> &info) { return info.param.name; });

} // namespace
