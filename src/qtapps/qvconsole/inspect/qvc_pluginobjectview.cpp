/*
 * Shows one server plugin in two tabs: a read-only form with its details, and its privileges. The
 * constructor builds the form from a table of labels and starts the first read. updatePlugin
 * writes what the metadata object already knows, then submits a query whose answer arrives later
 * in customEvent, which fills in the remaining fields. Form, query and answer meet through the
 * label strings, which are the keys of the fields map.
 */
#include "qtapps/qvconsole/inspect/qvc_pluginobjectview.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"

namespace pluginview_detail {

struct PluginField
{
    const char *label;
    // 0: fills the cell.
    int width;
};

// The order is the row order of the form. A label changed here must also change in queriedFields
// and updatePlugin, where fields.value() would otherwise find no edit to write to.
const PluginField pluginFields[] = {
    {"Name:", 128},        {"State:", 96}, {"Description:", 0}, {"Filename:", 128},
    {"Version:", 96},      {"API Version:", 96}, {"Locks:", 96}, {"Flags:", 96},
    {"Author:", 128},      {"Organisation:", 0}, {"Contacts:", 0},
};

// The fields the query's columns fill, in the order of its select list.
const char *const queriedFields[] = {"API Version:", "Locks:",        "Flags:",       "Filename:", "Version:",
                                     "Author:",      "Organisation:", "Description:", "Contacts:"};

} // namespace pluginview_detail

using namespace pluginview_detail;

// An item without metadata makes the cast give null; the form is then built but stays empty,
// because updatePlugin returns at once.
PluginObjectView::PluginObjectView(DataItem *item) : plugin(dynamic_cast<DataItemWithMetadata *>(item))
{
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    auto *group = new QGroupBox(QStringLiteral("Details"));
    auto *grid = new QGridLayout(group);
    grid->setVerticalSpacing(3);
    grid->setHorizontalSpacing(3);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const PluginField &spec : pluginFields) {
        const QString label = QString::fromLatin1(spec.label);
        grid->addWidget(new QLabel(label), row, 0, Qt::AlignRight);
        auto *edit = new QLineEdit;
        edit->setReadOnly(true);
        if (spec.width > 0) {
            edit->setMaximumWidth(spec.width);
            grid->addWidget(edit, row, 1, Qt::AlignLeft);
        } else {
            grid->addWidget(edit, row, 1);
        }
        fields.insert(label, edit);
        ++row;
    }
    box->addWidget(group);
    box->addStretch();
    addTab(page, QStringLiteral("Plugin"));

    auto *owned = qobject_cast<Plugin *>(plugin.data());
    privilegesTab = new PrivilegesTabWidget(this, nullptr, owned ? owned->privilegesItem() : nullptr);
    addTab(privilegesTab, QStringLiteral("Privileges"));
    // Connected after both tabs are in, since adding the first tab to an empty QTabWidget already
    // emits currentChanged.
    connect(this, &QTabWidget::currentChanged, this, &PluginObjectView::tabChanged);
    updatePlugin();
}

QString PluginObjectView::stateText(const QString &state)
{
    // States count from 1, so "3" reads texts[2], "Active". Text that is no number, 0 and 5 all
    // give "Unknown".
    static const char *const texts[] = {"Inactive", "Safe", "Active", "Being Dropped"};
    bool ok = false;
    const int number = state.toInt(&ok);
    if (!ok || number < 1 || number > 4)
        return QStringLiteral("Unknown");
    return QString::fromLatin1(texts[number - 1]);
}

void PluginObjectView::refresh()
{
    updatePlugin();
}

DataItem *PluginObjectView::displayedItem()
{
    return plugin.data();
}

void PluginObjectView::updateTab(int index, bool force)
{
    setCursor(Qt::WaitCursor);
    currentTabIndex = index;
    // Tab 1 is Privileges, the second one added.
    if (index == 1)
        privilegesTab->updateContents(force);
    unsetCursor();
}

void PluginObjectView::tabChanged(int index)
{
    updateTab(index, false);
}

void PluginObjectView::updatePlugin()
{
    if (!plugin)
        return;
    // Cleared first, so that values of an earlier read do not linger if the query fails or finds
    // no row.
    for (QLineEdit *edit : std::as_const(fields))
        edit->clear();
    fields.value(QStringLiteral("Name:"))->setText(plugin->name());
    fields.value(QStringLiteral("State:"))->setText(stateText(plugin->property(QStringLiteral("state"))));
    fields.value(QStringLiteral("Filename:"))->setText(plugin->property(QStringLiteral("filename")));
    // The name goes in as a literal, so that a quote in it cannot end it.
    const QString literal = QLatin1Char('\'') + QString(plugin->name()).replace(QLatin1Char('\''), QStringLiteral("''")) +
                            QLatin1Char('\'');
    // The select list and queriedFields must keep the same order and length: column 3, FILENAME,
    // goes to queriedFields[3], "Filename:".
    const QString sql = QStringLiteral("select APIVER, LOCK_COUNT, FLAGS, FILENAME, VERSION, AUTHOR, ORGANISATION, "
                                       "DESCRIPTION, CONTACTS from SYS.OXA_LOADED_MODULES where NAME=") +
                        literal + QStringLiteral(" at now");
    setCursor(Qt::WaitCursor);
    // The wait cursor stays until customEvent gets the answer. A refused query brings none, so the
    // cursor is reset here.
    if (!plugin->submitQuery(sql, this, 1, nullptr, -1))
        unsetCursor();
}

void PluginObjectView::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    if (job && job->errored) {
        Metadata *root = plugin ? plugin->metadata() : nullptr;
        if (root && root->callbackInterface())
            root->reportJobError(QStringLiteral("Error obtaining data for plugin"), job);
    } else if (job) {
        // With several rows the last one wins, as each row writes the same nine fields.
        for (int i = 0; i < job->resultRowCount(); ++i) {
            DataItem *row = job->resultRow(i);
            for (int column = 0; column < 9; ++column)
                fields.value(QString::fromLatin1(queriedFields[column]))->setText(row->valueString(column));
        }
    }
    // The job belongs to this handler once delivered, so it is deleted after success and failure
    // alike.
    delete job;
    unsetCursor();
    event->accept();
}
