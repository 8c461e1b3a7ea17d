/*
 * Keeps a two-column table in step with a script's variables. Each update() walks the given map,
 * finds or makes the row for each name in sorted order, notes new names and new values in changed,
 * then drops the rows whose names were not in the map.
 */
#include "qtapps/qvconsole/script/qvc_scriptvariablesview.h"

#include <QHeaderView>
#include <QSet>

ScriptVariablesView::ScriptVariablesView(QWidget *parent) : QTableWidget(0, 2, parent)
{
    setHorizontalHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Value")});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(16);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void ScriptVariablesView::update(const std::map<std::u16string, std::u16string> &variables,
                                 QMap<QString, QString> &changed)
{
    QSet<QString> names;
    for (const auto &[key, text] : variables) {
        const QString name = QString::fromStdU16String(key);
        const QString value = QString::fromStdU16String(text);
        names.insert(name);
        int row = 0;
        const int rows = rowCount();
        // Stops at the first row whose name is not less than this one: either the variable's own
        // row or the place where a new row keeps the order.
        while (row < rows && QString::compare(item(row, 0)->text(), name) < 0)
            ++row;
        if (row < rows && item(row, 0)->text() == name) {
            // A value that became empty is written to the cell below but is not reported in
            // changed.
            if (item(row, 1)->text() != value && !value.isEmpty())
                changed.insert(name, value);
            item(row, 1)->setText(value);
            // Shown and hidden again: the table lays itself out anew for
            // the new value.
            verticalHeader()->show();
            verticalHeader()->hide();
            continue;
        }
        insertRow(row);
        setItem(row, 0, new QTableWidgetItem(name));
        setItem(row, 1, new QTableWidgetItem(value));
        if (!name.isEmpty())
            changed.insert(name, value);
    }
    // Runs from the bottom up, so that removing a row does not shift the ones still to be checked.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (!names.contains(item(row, 0)->text()))
            removeRow(row);
    }
}
