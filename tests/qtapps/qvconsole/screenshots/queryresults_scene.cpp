// Ad-hoc queries as the history shows them, each state with its summary
// line and icon, above the rows of one of them in a grid sorted by a
// numeric column through the results proxy. No server: the statements are
// driven through the setters their queue thread calls.
#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QSplitter>
#include <QTableView>

#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

DataItem *resultDescription(const QStringList &labels)
{
    auto *description = new DataItem;
    description->setText(QStringLiteral("Metadata"));
    description->setValues({QStringLiteral("COLUMN_LABEL")});
    for (const QString &label : labels) {
        auto *column = new DataItem;
        column->setValues({label});
        description->appendChild(column);
    }
    return description;
}

QWidget *queryResults()
{
    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->setWindowTitle(QStringLiteral("Ad hoc queries"));
    splitter->resize(900, 520);
    auto *history = new QListWidget;
    auto *grid = new QTableView;
    splitter->addWidget(history);
    splitter->addWidget(grid);

    const QStringList labels{QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("PRICE")};
    auto *rows = new SQLStatementResults(labels, nullptr);
    const char *names[] = {"bolt", "washer", "nut", "spring", "(null)", "hinge", "gasket", "rivet", "clamp", "pin"};
    for (int i = 0; i < 10; ++i)
        rows->appendRow({QString::number((i * 7) % 11 + 1), QString::fromLatin1(names[i]),
                         QString::number(0.25 * ((i * 5) % 9 + 1), 'f', 2)});

    auto *complete = new SQLStatement(3);
    complete->setSQL(QStringLiteral("select id, name, price\n  from parts\n order by name"));
    complete->setStartTime();
    complete->setMetadata(resultDescription(labels));
    complete->setResults(rows);
    complete->setComplete();
    auto *deleted = new SQLStatement(4);
    deleted->setSQL(QStringLiteral("delete from parts where price > 2"));
    deleted->setStartTime();
    auto *count = new DataItem;
    count->setText(QStringLiteral("Row Count"));
    count->setValues({QVariant(qint64(12))});
    auto *description = new DataItem;
    description->appendChild(count);
    deleted->setMetadata(description);
    deleted->setComplete();
    auto *errored = new SQLStatement(5);
    errored->setSQL(QStringLiteral("selec 1"));
    errored->setStartTime();
    errored->setErrored({SQLExecutorError(QStringLiteral("syntax error near selec"), QStringLiteral("42000"), 0)});
    auto *fresh = new SQLStatement(6);
    fresh->setSQL(QStringLiteral("select count(*)\n  from parts"));
    fresh->execute();
    QApplication::processEvents();

    // The history node owns the statements, as in the console.
    auto *adHoc = new DataItem;
    QObject::connect(splitter, &QObject::destroyed, [adHoc] { delete adHoc; });
    for (SQLStatement *statement : {fresh, errored, deleted, complete}) {
        adHoc->appendChild(statement);
        history->addItem(new QListWidgetItem(statement->icon(), statement->text()));
    }
    auto *proxy = new SQLStatementResultsProxyModel(grid);
    proxy->setSourceModel(rows);
    proxy->setColumnSortType(0, 1);
    proxy->setColumnSortType(2, 2);
    grid->setModel(proxy);
    grid->setSortingEnabled(true);
    grid->sortByColumn(0, Qt::AscendingOrder);
    grid->horizontalHeader()->setStretchLastSection(true);
    return splitter;
}

qvcshots::Scene scene("query_results", queryResults);

} // namespace
