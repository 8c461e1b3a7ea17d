// How a table's rows lie in RAM, worked out from its column list: where
// each column's slot lies and what padding stands before it, the estimate
// of the RAM a table uses by component, the column order that wastes no
// alignment, and byte counts as the RAM / Disk tab writes them. No widgets
// and no items here: the tabs gather the inputs and show the results.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class DataItem;

// One column of the column list (NAME, SEQ, DATATYPE, NUMTYPE, LENGTH,
// DSTART, SCALE at 0 to 6).
struct ColumnRecord
{
    QString name;
    int sequence = 0;
    int typeCode = 0;
    int length = 0;
    int start = 0;
    int scale = 0;

    static ColumnRecord fromRow(DataItem *row);
    bool isVarchar() const { return typeCode == varcharType; }
    // A varchar keeps its value elsewhere and an 8-byte slot in the row.
    int slotLength() const { return isVarchar() ? 8 : length; }

    static constexpr int varcharType = 304;
};

// The rows of a column-list item as records, in order.
QList<ColumnRecord> columnRecords(DataItem *item);

// The padding before each column: its start minus the end of the slot
// before it; 0 for the first.
QList<int> alignmentPaddings(const QList<ColumnRecord> &columns);
// The last column's slot end rounded up to a multiple of 4; 0 without columns.
int rowEnd(const QList<ColumnRecord> &columns);
// The name of a server type code; int1 to int8 by length; "" when unnamed.
QString columnTypeName(int typeCode, int length);

struct RamUsageInputs
{
    QList<ColumnRecord> columns;
    qint64 rows = 0;
    // Copies of each row held in RAM: the RAM stores of a replicated image.
    int stores = 1;
    bool inRam = false;
    int uniqueCount = 0;
    qint64 currentSize = 0;
    qint64 historySize = 0;
    // Sums over the table's RAM images; 0 or less when not known.
    qint64 ramUsed = 0;
    qint64 ramFree = 0;
};

struct RamUsageEstimate
{
    qint64 deletedTotal = 0;
    qint64 currentPerRow = 0;
    qint64 currentTotal = 0;
    qint64 ramUsed = 0;
    qint64 ramFree = 0;
    qint64 userPerRow = 0;
    qint64 userTotal = 0;
    qint64 tableHeader = 0;
    qint64 alignmentPerRow = 0;
    qint64 alignmentTotal = 0;
    qint64 rowHeaderTotal = 0;
    qint64 nullsPerRow = 0;
    qint64 nullsTotal = 0;
    double indexPerRow = 0;
    double indexTotal = 0;
    qint64 extraPerRow = 0;
    qint64 extraTotal = 0;
    // Table header, alignment, row headers, null flags and index as first
    // counted, also when the index is cut down later.
    qint64 overhead = 0;
    double userShare = 0;
    double overheadShare = 0;
    double extraShare = 0;
    qint64 barTotal = 0;
    double varcharAverage = 0;
    // The index total was lowered so that the parts add up to the RAM used.
    bool indexAdjusted = false;

    static constexpr int rowHeaderBytes = 24;
};

RamUsageEstimate estimateRamUsage(const RamUsageInputs &inputs);

// What the RAM usage legend shows of an estimate: per line (1 to 11) the
// bytes per row and the total, the texts of the User Data and Index lines,
// and the three shares as percentages.
struct RamUsageLegend
{
    QString perRow[12];
    QString total[12];
    QString userData;
    QString index;
    QString shares[3];
};
RamUsageLegend ramUsageLegend(const RamUsageEstimate &estimate);

// A byte count for display: bytes with one thousands comma below 1 MiB,
// megabytes (with one thousands comma from 1000 on) below 1 TiB, then
// terabytes in bold markup.
QString byteSizeText(qint64 bytes);

// Whether the columns of a create statement should be reordered so that
// rows carry less alignment, and the statement with them reordered: 4-byte,
// 8-byte and varchar columns first, then wider ones, then 1-byte ones, then
// the other elements (constraints).
struct ColumnOrderProposal
{
    bool changeNeeded = false;
    QString statement;
};

// The parts of a create statement: up to and including the parenthesis
// that opens its element list, the elements trimmed, and the rest from the
// closing parenthesis. Quoted names and literals are never split.
struct CreateTextParts
{
    QString head;
    QStringList elements;
    QString tail;
};
CreateTextParts splitCreateText(const QString &createText);

ColumnOrderProposal proposeColumnOrder(const QString &createText, const QList<ColumnRecord> &columns);
