/*
 * Shows the figures computed in qvc_rowestimate as a grid with a usage bar, a column table and a
 * proposed statement. A tab builds its widgets and connects its signals on the first
 * updateContents, then asks its queried items for data; a call with refresh set asks only when the
 * RAM/disk refresh setting is on. Answers arrive through the change slots, which read what the
 * items hold at that moment and rewrite the widgets. The RAM Usage tab also takes used and free
 * bytes from its containing RamDiskTabWidget. The Optimization tab recomputes on the CREATE text,
 * so the column list has to be loaded by then.
 */
#include "qtapps/qvconsole/inspect/qvc_ramusagetab.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "qtapps/qvconsole/inspect/qvc_ramdisktab.h"
#include "qtapps/qvconsole/inspect/qvc_rowestimate.h"
#include "qtapps/qvconsole/meta/qvc_detailitems.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"

namespace ramusage_detail {

// While this setting is off, a refresh returns before any item is asked for new data.
const char *const ramDiskRefresh = "options/generaloptions/metadataupdate@ramdisk";
const QString green = QStringLiteral(":/images/greensquare16.png");
const QString red = QStringLiteral(":/images/redsquare16.png");
const QString blue = QStringLiteral(":/images/bluesquare16.png");

// The first cell of one grid row; a null icon gives a button without a square.
struct LegendLine
{
    const QString *icon;
    const char *text;
};

const LegendLine legend[] = {
    {nullptr, "<b>RAM Usage</b>"},
    {nullptr, "Deleted Row Data (from update RAM statistics)"},
    {nullptr, "Current Data (from update RAM statistics)"},
    {nullptr, "RAM Usage"},
    {nullptr, "RAM Free"},
    {&green, "User Data"},
    {&red, "Table Header"},
    {&red, "Alignment"},
    {&red, "Row Header"},
    {&red, "Nulls"},
    {&red, "Index"},
    {&blue, "Extra"},
};

} // namespace ramusage_detail

using namespace ramusage_detail;

// ---------------------------------------------------------------- MyBar

MyBar::MyBar()
{
    // Equal minimum and maximum fix the size, because paintEvent computes in barWidth and
    // barHeight and does not look at the widget's real size.
    setMinimumSize(barWidth, barHeight);
    setMaximumSize(barWidth, barHeight);
}

void MyBar::setValues(double first, double second, double third, qint64 total)
{
    this->first = first;
    this->second = second;
    this->third = third;
    this->total = total;
    // Only schedules a repaint; the stored values are read later, in paintEvent.
    update();
}

QString MyBar::barText() const
{
    // byteSizeText wraps terabyte figures in bold tags meant for labels, and drawText would paint
    // the tags literally. 2199023255552 bytes thus reads "2 TB total".
    QString text = byteSizeText(total);
    text.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
    return text + QStringLiteral(" total");
}

// The order is that of the layers: segments first, then the frame, then the text, so that neither
// frame nor text is covered by colour.
void MyBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.save();
    // Widths are relative to the sum of the three values, not to the byte total, so the segments
    // fill the bar. With a sum of zero there is nothing to divide by, and just the frame and the
    // text are drawn.
    const double sum = first + second + third;
    if (sum > 0) {
        // Adding 0.5 rounds to the nearest pixel: values 0.5, 0.25 and 0.25 give 150, 75 and 75.
        // Each width is rounded on its own, so the three can add up to 299 or 301.
        const auto segment = [&](double value) { return static_cast<int>(barWidth * value / sum + 0.5); };
        const int firstWidth = segment(first);
        const int secondWidth = segment(second);
        const int thirdWidth = segment(third);
        painter.fillRect(QRect(0, 0, firstWidth, barHeight - 1), Qt::green);
        painter.fillRect(QRect(firstWidth, 0, secondWidth, barHeight - 1), Qt::red);
        painter.fillRect(QRect(firstWidth + secondWidth, 0, thirdWidth, barHeight - 1), QColor(70, 70, 255, 255));
    }
    painter.drawRect(QRect(0, 0, barWidth - 1, barHeight - 1));
    QFont font = painter.font();
    int pointSize = 8;
    // Without a configuration the painter's own font family stays, at 8 points.
    if (Configuration *configuration = appConfiguration()) {
        const QString family = configuration->getString("options/sqloptions/font@family", QString());
        if (!family.isEmpty())
            font.setFamily(family);
        pointSize = configuration->getString("options/sqloptions/font@size", QStringLiteral("8")).toInt();
    }
    // toInt yields 0 for text that is not a number, and a point size must be positive, so such a
    // setting falls back to 8.
    font.setPointSize(pointSize > 0 ? pointSize : 8);
    painter.setFont(font);
    const QString text = barText();
    const QFontMetrics metrics(font);
    // The vertical coordinate is the text's baseline, not its top: an ascent of 10 puts it at (24
    // + 10) / 2 = 17.
    painter.drawText((barWidth - metrics.horizontalAdvance(text)) / 2, (barHeight + metrics.ascent()) / 2, text);
    painter.restore();
}

// ---------------------------------------------------------------- MyButton

MyButton::MyButton(const QIcon &icon, const QString &text, QWidget *parent) : QWidget(parent), label(new QLabel(text))
{
    auto *button = new QPushButton;
    button->setFlat(true);
    button->setIcon(icon);
    button->setMaximumHeight(24);
    label->setMargin(0);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(button);
    row->addWidget(label);
    row->addStretch(0);
}

void MyButton::setText(const QString &text)
{
    label->setText(text);
}

QString MyButton::text() const
{
    return label->text();
}

// ---------------------------------------------------------------- RamUsageTabWidget

RamUsageTabWidget::RamUsageTabWidget(ObjectViewWidget *view, RamDiskTabWidget *container, Table *table,
                                     QueriedItem *rowCountItem, QueriedItem *columnListItem)
    : TabWidget(view, rowCountItem, table), container(container), columnListItem(columnListItem)
{
}

void RamUsageTabWidget::updateContents(bool refresh)
{
    if (!built()) {
        auto *table = dynamic_cast<TableOrViewOrScript *>(object.data());
        // Fragmentation codes 0 and 6 count as held in RAM. An object that is not of the cast type
        // is given 1 and so gets the banner. updateValues applies the same test to decide whether
        // totals are estimated, so the two must stay in step.
        const int fragmentation = table ? table->fragmentation() : 1;
        const bool inRam = fragmentation == 0 || fragmentation == 6;
        grid = new QGridLayout;
        // Column 0 receives a MyButton, columns 1 and 2 a QLabel. The labels are created even when
        // empty, because setCellText can only write into a cell that already exists.
        for (int row = 0; row < 12; ++row) {
            const LegendLine &line = legend[row];
            grid->addWidget(new MyButton(line.icon ? QIcon(*line.icon) : QIcon(), QString::fromLatin1(line.text), nullptr),
                            row, 0, Qt::AlignLeft);
            const QString header = row == 0 ? QStringLiteral("<b>Bytes/Row</b>") : QString();
            grid->addWidget(new QLabel(header), row, 1, Qt::AlignRight);
            grid->addWidget(new QLabel(row == 0 ? QStringLiteral("<b>Total Bytes</b>") : QString()), row, 2,
                            Qt::AlignRight);
        }
        grid->setHorizontalSpacing(20);
        grid->setVerticalSpacing(0);
        grid->setContentsMargins(10, 0, 10, 0);
        auto *group = new QGroupBox;
        group->setLayout(grid);
        bar = new MyBar;
        shares[0] = new MyButton(QIcon(green), QStringLiteral("%"), nullptr);
        shares[1] = new MyButton(QIcon(red), QStringLiteral("%"), nullptr);
        shares[2] = new MyButton(QIcon(blue), QStringLiteral("%"), nullptr);
        auto *box = new QVBoxLayout;
        if (!inRam) {
            auto *bannerRow = new QHBoxLayout;
            banner = new QLabel(QStringLiteral("<h1><b><span style=\"color:red\">! Table not in RAM</span></b></h1>"));
            bannerRow->addStretch();
            bannerRow->addWidget(banner);
            bannerRow->addStretch();
            box->addLayout(bannerRow);
        }
        auto *legendRow = new QHBoxLayout;
        legendRow->addStretch();
        legendRow->addWidget(group);
        legendRow->addStretch();
        box->addLayout(legendRow);
        auto *barRow = new QHBoxLayout;
        barRow->addStretch();
        barRow->addWidget(bar);
        for (MyButton *share : shares)
            barRow->addWidget(share);
        barRow->addStretch();
        box->addLayout(barRow);
        box->addStretch();
        setLayout(box);
        // Shows at once what the items already hold. It has to follow the creation of bar and
        // shares, since updateValues checks only grid before using them.
        updateValues();
        // The connections belong to the one-time build; made on each call, they would pile up and
        // run the slots several times per change.
        if (container && container->ramUsageItem())
            connect(container->ramUsageItem(), &DataItem::itemChanged, this, &RamUsageTabWidget::ramUsageItemChanged);
        if (queriedItem)
            connect(queriedItem, &DataItem::itemChanged, this, &RamUsageTabWidget::itemChanged);
    }
    if (refresh && !setting(ramDiskRefresh, false))
        return;
    if (container && container->ramUsageItem())
        container->ramUsageItem()->requestUpdate();
    // No slot of this tab listens to the column list; its records are read when the row count or
    // the RAM usage item changes.
    if (columnListItem)
        columnListItem->requestUpdate();
    if (queriedItem)
        queriedItem->requestUpdate();
}

void RamUsageTabWidget::itemChanged(DataItem *)
{
    updateValues();
}

void RamUsageTabWidget::ramUsageItemChanged(DataItem *)
{
    updateValues();
}

// Reaches QLabel cells only, so column 0 stays untouched. Before the grid is built, or for an
// empty position, the call does nothing.
void RamUsageTabWidget::setCellText(const QString &text, int row, int column)
{
    QLayoutItem *cell = grid ? grid->itemAtPosition(row, column) : nullptr;
    if (!cell)
        return;
    if (auto *label = qobject_cast<QLabel *>(cell->widget()))
        label->setText(text);
}

QString RamUsageTabWidget::cellText(int row, int column) const
{
    QLayoutItem *cell = grid ? grid->itemAtPosition(row, column) : nullptr;
    if (!cell)
        return QString();
    if (auto *label = qobject_cast<QLabel *>(cell->widget()))
        return label->text();
    // MyButton has no Q_OBJECT macro, so qobject_cast cannot be used on it.
    if (auto *button = dynamic_cast<MyButton *>(cell->widget()))
        return button->text();
    return QString();
}

// Collects the inputs from the table, the items and the container, runs the estimate and writes
// its texts into grid, bar and share labels. If the table, the grid or either list is missing or
// empty it returns early and the earlier figures stay.
void RamUsageTabWidget::updateValues()
{
    auto *table = qobject_cast<Table *>(object.data());
    QueriedItem *rowCount = queriedItem.data();
    QueriedItem *columnList = columnListItem.data();
    if (!table || !rowCount || !columnList || rowCount->childCount() == 0 || columnList->childCount() == 0 || !grid)
        return;
    RamUsageInputs in;
    in.columns = columnRecords(columnList);
    DataItem *first = rowCount->child(0);
    // The count is the first value of the first result row; a row without columns counts as 0,
    // which estimateRamUsage handles without dividing.
    in.rows = first->columnCount() >= 1 ? first->valueLongLong(0) : 0;
    const int distribution = table->distribution();
    Metadata *root = table->metadata();
    // Only distributions 2 and 4 multiply the data by the number of RAM stores; for the others, or
    // without metadata, one copy is assumed.
    in.stores = (distribution == 2 || distribution == 4) && root ? root->ramStoreCount() : 1;
    const int fragmentation = table->fragmentation();
    in.inRam = fragmentation == 0 || fragmentation == 6;
    in.uniqueCount = table->uniqueCount();
    in.currentSize = table->curSize();
    in.historySize = table->histSize();
    if (container) {
        in.ramUsed = container->ramUsed();
        in.ramFree = container->ramFree();
    }
    const RamUsageEstimate estimate = estimateRamUsage(in);
    // This local hides the file's legend array of the same name for the rest of the method.
    const RamUsageLegend legend = ramUsageLegend(estimate);
    for (int row = 1; row < 12; ++row) {
        // The RAM Usage and RAM Free lines have no figure per row.
        if (row != 3 && row != 4)
            setCellText(legend.perRow[row], row, 1);
        setCellText(legend.total[row], row, 2);
    }
    // Column 0 needs its own lookup because setCellText does not reach MyButton cells.
    const auto legendEntry = [this](int row) {
        QLayoutItem *cell = grid->itemAtPosition(row, 0);
        return cell ? dynamic_cast<MyButton *>(cell->widget()) : nullptr;
    };
    // Each computation says afresh whether these lines carry their note.
    if (MyButton *index = legendEntry(10))
        index->setText(legend.index);
    if (MyButton *user = legendEntry(5))
        user->setText(legend.userData);
    // The shares are fractions of barTotal. The bar scales them again to their own sum, while the
    // labels keep the fraction: shares of 0.4, 0.1 and 0.3 draw a green segment of 300 * 0.4 / 0.8
    // = 150 pixels next to "40%".
    bar->setValues(estimate.userShare, estimate.overheadShare, estimate.extraShare, estimate.barTotal);
    for (int i = 0; i < 3; ++i)
        shares[i]->setText(legend.shares[i]);
}

// ---------------------------------------------------------------- AlignmentTabWidget

AlignmentTabWidget::AlignmentTabWidget(ObjectViewWidget *view, Table *table, QueriedItem *columnListItem)
    : TabWidget(view, columnListItem, table)
{
}

void AlignmentTabWidget::updateContents(bool refresh)
{
    if (!built()) {
        auto *layout = new QGridLayout;
        grid = new CopyEnabledTableWidget(0, 6);
        grid->verticalHeader()->setDefaultSectionSize(20);
        grid->verticalHeader()->hide();
        grid->setHorizontalHeaderLabels({QStringLiteral("Sequence"), QStringLiteral("Name"), QStringLiteral("Type"),
                                         QStringLiteral("Location"), QStringLiteral("Length"),
                                         QStringLiteral("Alignment")});
        grid->setSortingEnabled(true);
        // Section -1 means no sort column, so the rows keep the order of the column list until the
        // user picks a header.
        grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        layout->addWidget(grid);
        setLayout(layout);
        if (queriedItem) {
            connect(queriedItem, &DataItem::itemChanged, this, &AlignmentTabWidget::itemChanged);
            // Fills the grid with what the item already holds, without waiting for an answer.
            itemChanged(queriedItem);
        }
    }
    if (refresh && !setting(ramDiskRefresh, false))
        return;
    if (queriedItem)
        queriedItem->requestUpdate();
}

void AlignmentTabWidget::itemChanged(DataItem *item)
{
    if (!grid)
        return;
    // Rows go in unsorted so that each lands where it was put.
    const bool sorting = grid->isSortingEnabled();
    grid->setSortingEnabled(false);
    grid->setRowCount(0);
    const QList<ColumnRecord> columns = columnRecords(item);
    const QList<int> paddings = alignmentPaddings(columns);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ColumnRecord &column = columns.at(i);
        const int row = grid->rowCount();
        grid->insertRow(row);
        // For a varchar the second figure is half its scale in integer division: a scale of 25
        // shows "8 + avg 12".
        const QString length = column.isVarchar() ? QStringLiteral("8 + avg %1").arg(column.scale / 2)
                                                  : QString::number(column.length);
        const QString cells[] = {QStringLiteral("%1").arg(column.sequence), column.name,
                                 columnTypeName(column.typeCode, column.length), QString::number(column.start),
                                 length, QString::number(paddings.at(i))};
        for (int c = 0; c < 6; ++c)
            grid->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
    // Turning sorting back on sorts the finished rows once by the header's current column, so a
    // user's choice survives the refill.
    grid->setSortingEnabled(sorting);
}

// ---------------------------------------------------------------- OptimizationTabWidget

OptimizationTabWidget::OptimizationTabWidget(ObjectViewWidget *view, Table *table, CreateTextItem *item,
                                             QueriedItem *columnListItem)
    : TabWidget(view, item, table), columnListItem(columnListItem)
{
}

void OptimizationTabWidget::updateContents(bool refresh)
{
    if (!built()) {
        auto *box = new QVBoxLayout;
        headlineLabel = new QLabel;
        proposalEdit = new QTextEdit;
        proposalEdit->setReadOnly(true);
        // Stays hidden until itemChanged has a statement to show.
        proposalEdit->hide();
        box->addWidget(headlineLabel);
        box->addWidget(proposalEdit);
        box->addStretch();
        setLayout(box);
        if (queriedItem)
            connect(queriedItem, &DataItem::itemChanged, this, &OptimizationTabWidget::itemChanged);
    }
    if (refresh && !setting(ramDiskRefresh, false))
        return;
    // Asked for ahead of the CREATE text, because the text's arrival triggers the computation and
    // that needs the columns.
    if (columnListItem)
        columnListItem->requestUpdate();
    if (queriedItem)
        queriedItem->requestUpdate();
}

void OptimizationTabWidget::itemChanged(DataItem *item)
{
    // Without column rows, or when the sender is not a CREATE text item, the tab keeps what it
    // shows.
    auto *createText = qobject_cast<CreateTextItem *>(item);
    if (!columnListItem || columnListItem->childCount() == 0 || !createText || !headlineLabel)
        return;
    const ColumnOrderProposal proposal = proposeColumnOrder(createText->createText(), columnRecords(columnListItem));
    if (!proposal.changeNeeded) {
        headlineLabel->setText(QStringLiteral("<b>No column order change needed</b>"));
        // An earlier proposal no longer holds.
        proposalEdit->hide();
        return;
    }
    headlineLabel->setText(QStringLiteral("<h1><b>Change column order to reduce RAM usage</b></h>"));
    // The statement is for reading and copying: none of it is markup.
    proposalEdit->setPlainText(proposal.statement);
    proposalEdit->show();
}
