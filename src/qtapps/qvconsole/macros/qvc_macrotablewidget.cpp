/*
 * Shows a query's rows, a given item or another model in one grid. Data arrives through the
 * update() overloads, and each of those that takes data ends in show(), which builds a TableModel
 * over a DataItem tree and swaps it in. The tree must outlive its model: m_resultItem holds the
 * last accepted result, m_shownItem a tree made just for display, and both are replaced after the
 * old model is gone.
 */
#include "qtapps/qvconsole/macros/qvc_macrotablewidget.h"

#include <QAction>
#include <QBoxLayout>
#include <QHeaderView>
#include <QMenu>

#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

MacroTableWidget::MacroTableWidget(QDomElement element, MacroReportView *report)
    : MacroQWidget(element, report, nullptr), m_resultItem(new DataItem)
{
    auto *layout = new QVBoxLayout;
    initFromElement(this, element, report);
    const bool periodic = readUpdateElement(xmlElement(element, "update", false), true);
    dataElement = xmlElement(element, "sql", false);

    // No owners: a report's grid has no column descriptions to save a table
    // with, and no result window to chart it from.
    m_grid = new CopyEnabledTableView(nullptr, nullptr, nullptr);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->verticalHeader()->hide();
    // The entries are found by their visible text, so one renamed in the grid's menu would stay
    // enabled here.
    for (QAction *action : m_grid->cellMenu()->actions()) {
        if (action->text() == QLatin1String("Save Table") || action->text() == QLatin1String("Quick Viz"))
            action->setEnabled(false);
    }
    layout->addWidget(m_grid, 0);
    setLayout(layout);

    if (periodic)
        makeRefreshTimer(SLOT(refreshTable()));
    update();
}

MacroTableWidget::~MacroTableWidget()
{
    // The grid is destroyed later, with the base class, so it lets go of the model first; the
    // model in turn goes before the trees it reads.
    m_grid->setModel(nullptr);
    delete m_model;
    delete m_shownItem;
    delete m_resultItem;
}

void MacroTableWidget::update()
{
    // Always a query: the sql element has no data source of another kind.
    submitDataQuery(this);
}

void MacroTableWidget::customEvent(QEvent *event)
{
    MacroWidget::customEvent(event);
}

void MacroTableWidget::takeResults(SQLProcessorJob *job)
{
    // Clearing job->results moves the rows from the job to this widget. The previous tree is
    // deleted last, once update() has replaced the model reading it.
    DataItem *previous = m_resultItem;
    m_resultItem = job->results;
    job->results = nullptr;
    update(m_resultItem);
    delete previous;
}

void MacroTableWidget::update(SQLProcessorJob *job)
{
    if (!job)
        return;
    if (job->results && !job->errored && job->hasResultRows()) {
        takeResults(job);
    } else if (job->errored) {
        showJobError(job, QStringLiteral("update table failed"));
        // The root's values are the column labels and its one child is the row. m_resultItem is
        // left alone, so a null item passed to update() brings the last result back.
        auto *errors = new DataItem;
        errors->setValues({QStringLiteral("error"), QStringLiteral("sql")});
        auto *row = new DataItem;
        row->setValues({job->errorMessage, job->sql});
        errors->appendChild(row);
        show(errors, errors);
    } else if (job->results) {
        takeResults(job);
    }
}

void MacroTableWidget::update(DataItem *item)
{
    show(item ? item : m_resultItem, nullptr);
}

void MacroTableWidget::update(QAbstractItemModel *m)
{
    // Cells are copied as text, so the grid no longer depends on the source model. A model of 2
    // columns and 3 rows gives a root with 2 labels and 3 children; a null model gives an empty
    // root.
    auto *copy = new DataItem;
    if (m) {
        QList<QVariant> labels;
        for (int column = 0; column < m->columnCount(); ++column)
            labels << m->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        copy->setValues(labels);
        for (int r = 0; r < m->rowCount(); ++r) {
            QList<QVariant> cells;
            for (int column = 0; column < m->columnCount(); ++column)
                cells << m->data(m->index(r, column), Qt::DisplayRole).toString();
            auto *row = new DataItem;
            row->setValues(cells);
            copy->appendChild(row);
        }
    }
    show(copy, copy);
}

void MacroTableWidget::show(DataItem *item, DataItem *owned)
{
    // The old model and tree stay alive until the grid has its new model. A tree shown twice in a
    // row is kept, not deleted under its model.
    TableModel *previousModel = m_model;
    DataItem *previousItem = m_shownItem;
    m_model = new TableModel(item, nullptr);
    m_shownItem = owned;
    m_grid->setModel(m_model);
    m_grid->resizeColumnsToContents();
    delete previousModel;
    if (previousItem != owned)
        delete previousItem;
}

void MacroTableWidget::refreshTable()
{
    stopRefreshTimer();
    update();
}

bool MacroTableWidget::setPropertyFromValue(const char *name, QString value)
{
    return setProperty(name, QVariant(value));
}

bool MacroTableWidget::setProperty(const char *name, const QVariant &value)
{
    return QObject::setProperty(name, value);
}

const char *MacroTableWidget::signalSignature(QString name)
{
    return MacroQWidget::signalSignature(name);
}

const char *MacroTableWidget::slotSignature(QString name)
{
    if (slotTable.isEmpty()) {
        initSlotSignatures();
        slotTable.insert(QStringLiteral("refreshTable"), "1refreshTable()");
        slotTable.insert(QStringLiteral("updateTable(SQLProcessorJob*)"), "1update(SQLProcessorJob*)");
    }
    return slotTable.value(name, nullptr);
}
