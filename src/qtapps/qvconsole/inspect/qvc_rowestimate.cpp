/*
 * Estimates how a table's bytes divide among its row components, and rewrites a CREATE statement
 * with its columns regrouped. Rows of a queried item become ColumnRecords, from which the
 * paddings, the row length, the RAM estimate and the new column order are derived.
 * estimateRamUsage does the arithmetic and ramUsageLegend turns its result into display text.
 * proposeColumnOrder cuts the statement with splitCreateText and joins the pieces again. Nothing
 * is kept between calls, but the records must come in the order of their start offsets, since
 * neighbours are compared.
 */
#include "qtapps/qvconsole/inspect/qvc_rowestimate.h"

#include <QMap>

#include <cmath>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

namespace {

// Two decimals, the rest cut off.
double truncatedToCents(double value)
{
    return static_cast<double>(static_cast<qint64>(value * 100)) / 100;
}

QString general(double value)
{
    // Six significant digits without trailing zeros: 1.50 becomes "1.5", and 1023.99, the largest
    // figure of the plain megabyte range, still fits.
    return QString::number(value, 'g', 6);
}

qint64 truncated(double value)
{
    // The cast cuts toward zero, so -2.7 becomes -2.
    return static_cast<qint64>(value);
}

} // namespace

ColumnRecord ColumnRecord::fromRow(DataItem *row)
{
    // The indexes are positions in the column query's result, so they must follow any change to
    // its select list. Position 2 is not read.
    ColumnRecord column;
    column.name = row->valueString(0);
    column.sequence = row->valueInt(1);
    column.typeCode = row->valueInt(3);
    column.length = row->valueInt(4);
    column.start = row->valueInt(5);
    column.scale = row->valueInt(6);
    return column;
}

// A null item gives an empty list, which the functions below accept.
QList<ColumnRecord> columnRecords(DataItem *item)
{
    QList<ColumnRecord> columns;
    for (int i = 0; item && i < item->childCount(); ++i)
        columns << ColumnRecord::fromRow(item->child(i));
    return columns;
}

// Returns one entry per column, the gap between the end of the previous slot and this start. A
// slot of 1 byte at 0 followed by a column at 4 gives 4 - 0 - 1 = 3. The first column gets 0
// whatever its start, and space after the last column is not included.
QList<int> alignmentPaddings(const QList<ColumnRecord> &columns)
{
    QList<int> paddings;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i == 0)
            paddings << 0;
        else
            paddings << columns.at(i).start - columns.at(i - 1).start - columns.at(i - 1).slotLength();
    }
    return paddings;
}

int rowEnd(const QList<ColumnRecord> &columns)
{
    if (columns.isEmpty())
        return 0;
    const int end = columns.last().start + columns.last().slotLength();
    // Rounds up to a multiple of 4: an end of 13 gives 16, and 16 stays 16.
    return (end + 3) / 4 * 4;
}

QString columnTypeName(int typeCode, int length)
{
    switch (typeCode) {
    case 10:
        return QStringLiteral("char");
    case 21:
    case 22:
        return QStringLiteral("decimal");
    case 27:
        return QStringLiteral("double");
    case 33:
        return QStringLiteral("float");
    case 46:
        // The integer types share one code and differ by length, so a length of 8 gives "int8".
        return QStringLiteral("int%1").arg(length);
    case 57:
        return QStringLiteral("numeric");
    case 70:
        return QStringLiteral("real");
    case 120:
        return QStringLiteral("date");
    case 121:
        return QStringLiteral("time");
    case 122:
        return QStringLiteral("timestamp");
    case 127:
        return QStringLiteral("time with timezone");
    case 128:
        return QStringLiteral("timestamp with timezone");
    case 166:
        return QStringLiteral("interval");
    case ColumnRecord::varcharType:
        return QStringLiteral("varchar");
    // An unknown code gives a null string, which shows as an empty cell.
    default:
        return QString();
    }
}

// Builds per-row figures from the columns, scales them by rows and stores, then reconciles them
// with the measured RAM if there is any. A ramUsed of 0 or less means no measurement, and the
// estimate then rests on the column and statistics figures alone.
RamUsageEstimate estimateRamUsage(const RamUsageInputs &in)
{
    RamUsageEstimate out;
    qint64 fixedData = 0;
    double varcharSum = 0;
    qint64 padding = 0;
    for (const ColumnRecord &column : in.columns) {
        fixedData += column.slotLength();
        if (column.isVarchar())
            varcharSum += column.scale;
    }
    for (int each : alignmentPaddings(in.columns))
        padding += each;
    const qint64 rows = in.rows;
    // At least one store, so that the products below are not wiped out and the later division by
    // stores cannot hit zero.
    const qint64 stores = std::max(in.stores, 1);

    out.ramUsed = in.ramUsed;
    out.ramFree = in.ramFree;
    out.currentPerRow = rows != 0 ? in.currentSize / rows : 0;
    out.userPerRow = rows != 0 ? truncated(static_cast<double>(fixedData) + varcharSum) : 0;
    out.alignmentPerRow = padding;
    // One bit per column, rounded up to whole 4-byte words: 32 columns take 4 bytes, 33 take 8.
    out.nullsPerRow = (static_cast<qint64>(in.columns.size()) + 31) / 32 * 4;
    // Each unit of uniqueCount adds 7.5 bytes to a row, so 2 gives 15. The figure stays a double
    // and is cut to whole bytes only where it enters an integer total.
    out.indexPerRow = in.uniqueCount * 7.5;

    // For a table not in RAM these totals keep the values of a fresh RamUsageEstimate.
    if (in.inRam) {
        out.deletedTotal = in.historySize;
        out.currentTotal = in.currentSize;
        out.tableHeader = stores * 320;
        out.userTotal = rows * out.userPerRow * stores;
        out.alignmentTotal = rows * padding * stores;
        out.rowHeaderTotal = rows * RamUsageEstimate::rowHeaderBytes * stores;
        out.nullsTotal = rows * out.nullsPerRow * stores;
        out.indexTotal = static_cast<double>(rows) * out.indexPerRow * static_cast<double>(stores);
    }
    out.overhead =
        out.tableHeader + out.alignmentTotal + out.rowHeaderTotal + out.nullsTotal + truncated(out.indexTotal);

    // The reference for the shares is the best figure at hand: measured used plus free RAM, else
    // the statistics' current size, else the sum of the estimated parts.
    if (in.ramUsed > 0)
        out.barTotal = in.ramUsed + in.ramFree;
    else if (out.currentTotal != 0)
        out.barTotal = out.currentTotal;
    else
        out.barTotal = out.userTotal + out.overhead;

    if (in.ramUsed <= 0) {
        if (in.inRam && rows != 0 && in.currentSize > 0) {
            const qint64 rest = out.currentPerRow - out.userPerRow - RamUsageEstimate::rowHeaderBytes - padding -
                                out.nullsPerRow;
            out.extraPerRow = truncated(static_cast<double>(rest) - out.indexPerRow);
            out.extraTotal = rows * out.extraPerRow * stores;
        }
        // Without a measurement the reported varchar average is taken as half the summed scales:
        // 100 gives 50.
        varcharSum /= 2.0;
    } else {
        // With varchars the real row width is unknown, so it is worked back from the measurement:
        // what history and overhead leave is spread over rows and stores.
        if (varcharSum != 0) {
            out.userTotal = in.ramUsed - in.historySize - out.overhead;
            if (rows != 0)
                out.userPerRow = (out.userTotal / rows) / stores;
            // The varchar part is held between 0 and the room beyond the fixed slots. With 20
            // fixed bytes and scales summing to 100, a measured 50 bytes per row leaves 30 for
            // varchars; 200 per row leaves 180, but the sum stays at 100; 15 per row gives 0.
            const qint64 gap = out.userPerRow - fixedData;
            if (gap < 0)
                varcharSum = 0;
            else if (varcharSum > static_cast<double>(gap))
                varcharSum = static_cast<double>(gap);
            // User data is recomputed from the limited varchar part, so per-row figure and total
            // agree again.
            out.userPerRow = truncated(static_cast<double>(fixedData) + varcharSum);
            out.userTotal = out.userPerRow * rows * stores;
        }
        const qint64 rest = truncated(static_cast<double>(in.ramUsed - out.userTotal - out.tableHeader -
                                                          out.alignmentTotal - out.rowHeaderTotal - out.nullsTotal) -
                                      out.indexTotal);
        out.extraTotal = in.historySize + in.ramFree + rest;
        // A negative remainder means the components were estimated larger than the measurement
        // allows. The shortfall is taken from the index, no further than 0: an index of 1000 with
        // an extra of -300 becomes 700 and 0. The flag makes the legend mark the index as
        // adjusted.
        if (out.extraTotal < 0) {
            out.indexTotal = std::max(out.indexTotal + static_cast<double>(out.extraTotal), 0.0);
            out.extraTotal = 0;
            out.indexPerRow = rows != 0 ? out.indexTotal / static_cast<double>(rows) : 7.5;
            out.indexAdjusted = true;
        }
        out.extraPerRow = rows != 0 ? out.extraTotal / rows : 0;
    }

    // Guards the division; otherwise the shares keep their initial values.
    if (in.inRam && out.barTotal > 0) {
        const auto bar = static_cast<double>(out.barTotal);
        out.userShare = static_cast<double>(out.userTotal) / bar;
        out.overheadShare = static_cast<double>(out.overhead) / bar;
        out.extraShare = static_cast<double>(out.extraTotal) / bar;
    }
    out.varcharAverage = varcharSum;
    return out;
}

RamUsageLegend ramUsageLegend(const RamUsageEstimate &e)
{
    RamUsageLegend legend;
    // The row numbers are those of the legend grid in the RAM Usage tab and must stay in step with
    // it.
    const auto line = [&legend](int row, const QString &perRow, qint64 total) {
        legend.perRow[row] = perRow;
        legend.total[row] = byteSizeText(total);
    };
    // Twelve digits keep larger whole numbers readable; with six, 1234567 would turn into
    // 1.23457e+06.
    const auto digits12 = [](qint64 value) { return QString::number(static_cast<double>(value), 'g', 12); };
    line(1, QStringLiteral("0"), e.deletedTotal);
    line(2, digits12(e.currentPerRow), e.currentTotal);
    line(3, QString(), e.ramUsed);
    line(4, QString(), e.ramFree);
    line(5, digits12(e.userPerRow), e.userTotal);
    line(6, QStringLiteral("0"), e.tableHeader);
    line(7, QString::number(e.alignmentPerRow), e.alignmentTotal);
    line(8, QString::number(RamUsageEstimate::rowHeaderBytes), e.rowHeaderTotal);
    line(9, QString::number(e.nullsPerRow), e.nullsTotal);
    line(10, QString::number(e.indexPerRow, 'g', 6), truncated(e.indexTotal));
    line(11, digits12(e.extraPerRow), e.extraTotal);
    // A varchar average of 0, whether from no varchars or from no room for them, drops the note.
    legend.userData = e.varcharAverage != 0 ? QStringLiteral("User Data (estimate ") +
                                                  QString::number(e.varcharAverage, 'g', 6) +
                                                  QStringLiteral(" average varchar data)")
                                            : QStringLiteral("User Data");
    legend.index = e.indexAdjusted ? QStringLiteral("Index (adjusted estimate)") : QStringLiteral("Index");
    const double shares[3] = {e.userShare, e.overheadShare, e.extraShare};
    for (int i = 0; i < 3; ++i)
        legend.shares[i] = QString::number(shares[i] * 100, 'g', 2) + QLatin1Char('%');
    return legend;
}

// Chooses the form by size: plain digits, digits with a thousands comma, MB with up to two
// decimals, MB with a comma, then TB in bold tags. MB here means 1048576 bytes. Callers that do
// not render markup have to strip the tags, as MyBar::barText does.
QString byteSizeText(qint64 bytes)
{
    constexpr qint64 mebibyte = 1048576;
    constexpr qint64 gibibyte = 1073741824;
    constexpr qint64 tebibyte = 1099511627776;
    if (bytes < 1024)
        return QString::number(bytes);
    if (bytes < mebibyte) {
        const qint64 thousands = bytes / 1000;
        // The remainder is padded to three digits, so 2048 becomes "2,048" and not "2,48".
        return QString::number(thousands) + QLatin1Char(',') +
               QStringLiteral("%1").arg(bytes - 1000 * thousands, 3, 10, QLatin1Char('0'));
    }
    if (bytes < gibibyte)
        return general(truncatedToCents(static_cast<double>(bytes) / mebibyte)) + QStringLiteral(" MB");
    if (bytes < tebibyte) {
        // Splits the megabytes at the thousand, so 1073741824 bytes, or 1024 MB, gives 1 and a
        // rest of 24.
        const qint64 thousands = bytes / (1000 * mebibyte);
        const double rest =
            truncatedToCents(static_cast<double>(bytes) / mebibyte - 1000 * static_cast<double>(thousands));
        QString restText = general(rest);
        const qsizetype dot = restText.indexOf(QLatin1Char('.'));
        const qsizetype digits = dot < 0 ? restText.size() : dot;
        // Only the digits before the decimal point count for the padding: 24 becomes "024" and
        // 24.5 becomes "024.5", giving "1,024 MB" and "1,024.5 MB".
        if (digits < 3)
            restText.prepend(QString(3 - digits, QLatin1Char('0')));
        return QString::number(thousands) + QLatin1Char(',') + restText + QStringLiteral(" MB");
    }
    return QStringLiteral("<b>") + general(truncatedToCents(static_cast<double>(bytes) / tebibyte)) +
           QStringLiteral(" TB</b>");
}

namespace {

// The end of the quoted text that starts at from (a quote character): just
// past its closing quote, a doubled quote staying inside.
qsizetype pastQuoted(const QString &text, qsizetype from)
{
    const QChar quote = text.at(from);
    qsizetype i = from + 1;
    while (i < text.size()) {
        if (text.at(i) == quote) {
            // A doubled quote is an escaped one, so both characters are skipped together;
            // otherwise the text in 'it''s' would end after "it".
            if (i + 1 < text.size() && text.at(i + 1) == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    // Without a closing quote the quoted text runs to the end, and the callers' loops stop there.
    return i;
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"');
}

// The name a column element starts with: a quoted name without its quotes
// (doubled quotes made single), else the text up to the first blank.
QString elementName(const QString &element)
{
    if (element.startsWith(QLatin1Char('"'))) {
        const qsizetype end = pastQuoted(element, 0);
        // The length test keeps a lone opening quote from being taken for its own closing one. An
        // unclosed name loses just its first character.
        const bool closed = end >= 2 && element.at(end - 1) == QLatin1Char('"');
        QString name = closed ? element.mid(1, end - 2) : element.mid(1);
        return name.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    const qsizetype blank = element.indexOf(QLatin1Char(' '));
    return blank < 0 ? element : element.left(blank);
}

} // namespace

// Cuts the text into the head up to and including the first bracket outside quotes, the
// comma-separated elements, and the tail from the matching bracket on. "CREATE TABLE t (a
// decimal(10,2), b int4) x" gives the elements "a decimal(10,2)" and "b int4" and the tail ") x".
CreateTextParts splitCreateText(const QString &createText)
{
    CreateTextParts parts;
    qsizetype open = -1;
    for (qsizetype i = 0; i < createText.size();) {
        const QChar c = createText.at(i);
        if (isQuote(c)) {
            i = pastQuoted(createText, i);
            continue;
        }
        if (c == QLatin1Char('(')) {
            open = i;
            break;
        }
        ++i;
    }
    // If no bracket was found, open is -1, so the head is empty and the whole text is searched for
    // elements.
    parts.head = createText.left(open + 1);
    const QString rest = createText.mid(open + 1);
    qsizetype start = 0;
    int depth = 0;
    qsizetype i = 0;
    while (i < rest.size()) {
        const QChar c = rest.at(i);
        if (isQuote(c)) {
            i = pastQuoted(rest, i);
            continue;
        }
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // Depth starts at 0 inside the list, so the first bracket that takes it below 0 closes
            // the list itself.
            if (--depth < 0) {
                parts.elements << rest.mid(start, i - start).trimmed();
                parts.tail = rest.mid(i);
                return parts;
            }
        } else if (c == QLatin1Char(',') && depth == 0) {
            // Commas inside nested brackets, as in decimal(10,2), do not separate elements.
            parts.elements << rest.mid(start, i - start).trimmed();
            start = i + 1;
        }
        ++i;
    }
    // Reached when the list is never closed: the remaining text becomes the last element and the
    // tail stays empty.
    parts.elements << rest.mid(start).trimmed();
    return parts;
}

// Sorts the columns into three groups, keeping their order within each: varchars and lengths 4 and
// 8 first, then other lengths above 1, then length 1. Lengths 1, 8, 2 come out as 8, 2, 1. The
// first group is written while checking whether a change is needed; the other two follow only if
// it is.
ColumnOrderProposal proposeColumnOrder(const QString &createText, const QList<ColumnRecord> &columns)
{
    ColumnOrderProposal result;
    if (columns.isEmpty())
        return result;
    const CreateTextParts parts = splitCreateText(createText);
    QStringList names;
    for (const ColumnRecord &column : columns)
        names << column.name;
    QMap<QString, QString> byName;
    QStringList others;
    for (const QString &element : parts.elements) {
        const QString name = elementName(element);
        // An element that starts with a quoted name is taken for a column, an unquoted one only if
        // its first word is a known column name. The remaining elements, such as constraints, are
        // kept for the end of the list.
        if (element.startsWith(QLatin1Char('"')) || names.contains(name))
            byName.insert(name, element);
        else
            others << element;
    }

    const auto line = [](const QString &element) { return QStringLiteral("\n    ") + element + QLatin1Char(','); };
    const auto firstGroup = [](const ColumnRecord &c) { return c.isVarchar() || c.length == 4 || c.length == 8; };
    QString proposal = parts.head;
    bool sawSecond = false;
    bool sawThird = false;
    bool change = false;
    for (const ColumnRecord &column : columns) {
        if (firstGroup(column)) {
            proposal += line(byName.value(column.name));
            // A column of this group after one of a later group means the present order differs
            // from the proposed one.
            change = change || sawSecond || sawThird;
        } else if (column.length > 1) {
            change = change || sawThird;
            sawSecond = true;
        } else if (column.length == 1) {
            sawThird = true;
        }
    }
    const ColumnRecord &last = columns.last();
    // Even a wrong order is left alone when the last slot plus 4 exceeds the rounded row length: a
    // slot of 8 in a row of 8 gives 12 > 8 and no proposal, while in a row of 16 the proposal
    // stands.
    if (!change || last.slotLength() + 4 > rowEnd(columns))
        return result;
    // A varchar stands in the first group only, whatever length it reports.
    for (const ColumnRecord &column : columns) {
        if (!firstGroup(column) && column.length > 1)
            proposal += line(byName.value(column.name));
    }
    for (const ColumnRecord &column : columns) {
        if (!column.isVarchar() && column.length == 1)
            proposal += line(byName.value(column.name));
    }
    for (const QString &element : others)
        proposal += line(element);
    // Removes the comma after the last element. There is one to remove, since a needed change
    // implies at least one written column; the tail then supplies the closing bracket.
    proposal.chop(1);
    result.changeNeeded = true;
    result.statement = proposal + parts.tail;
    return result;
}
