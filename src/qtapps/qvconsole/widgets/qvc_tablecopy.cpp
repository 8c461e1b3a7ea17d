#include "qtapps/qvconsole/widgets/qvc_tablecopy.h"

#include <QAbstractItemView>
#include <QTableView>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSortFilterProxyModel>

#include <algorithm>

#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_delegates.h"
#include "qtapps/qvconsole/widgets/qvc_eventpump.h"

namespace tablecopy {

QString selectedText(QAbstractItemView *view, bool withHeaders, bool prettyPrint, QString *preview)
{
    QString result;
    QString shortText;
    QList<int> columns;
    int previousRow = -1;
    int rowBreaks = 0;
    int place = 0;
    QAbstractItemModel *model = view->model();
    QModelIndexList indexes = view->selectionModel() ? view->selectionModel()->selectedIndexes() : QModelIndexList();
    // Hidden rows and columns are not copied, as the view's own list leaves
    // them out.
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(),
                                 [view](const QModelIndex &index) {
                                     auto *table = qobject_cast<QTableView *>(view);
                                     return table && (table->isRowHidden(index.row()) ||
                                                      table->isColumnHidden(index.column()));
                                 }),
                  indexes.end());
    std::sort(indexes.begin(), indexes.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    for (const QModelIndex &index : std::as_const(indexes)) {
        const int row = index.row();
        const int column = index.column();
        if (!columns.contains(column))
            columns.append(column);
        if (row == previousRow) {
            result += QLatin1Char('\t');
            ++place;
        } else {
            if (previousRow != -1) {
                result += QLatin1Char('\n');
                ++rowBreaks;
            }
            previousRow = row;
            place = 0;
        }
        const QString text = model->data(index, Qt::DisplayRole).toString();
        auto *pretty = prettyPrint ? qobject_cast<PrettyPrintSQLDelegate *>(view->itemDelegateForColumn(column))
                                   : nullptr;
        result += pretty && !text.contains(QLatin1Char('\n')) ? pretty->prettyPrint(text) : text;
        if (rowBreaks <= 1) {
            if (rowBreaks == 1 && place == 0)
                shortText += QLatin1Char('\n');
            if (place == 0)
                shortText += text;
            else if (place == 1)
                shortText += QLatin1Char('\t') + text;
            else if (place == 2)
                shortText += QStringLiteral("\t...");
        } else if (rowBreaks == 2 && place == 0) {
            shortText += QStringLiteral("\n...");
        }
    }
    if (withHeaders) {
        QStringList headers;
        for (int column : std::as_const(columns))
            headers.append(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        result = headers.join(QLatin1Char('\t')) + QLatin1Char('\n') + result;
    }
    if (preview)
        *preview = shortText;
    return result;
}

QString allText(QAbstractItemModel *model, bool withHeaders)
{
    QString text;
    if (!model)
        return text;
    const int columns = model->columnCount();
    if (withHeaders) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += QLatin1Char('\t');
            text += model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        }
    }
    // The console's result rows are read as they are stored, row by row,
    // without a string for each cell; they are the texts the grid shows.
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(model);
    auto *results = qobject_cast<SQLStatementResults *>(proxy ? proxy->sourceModel() : model);
    if (results && proxy && proxy->columnCount() != results->columnCount())
        results = nullptr;
    const QPointer<QAbstractItemModel> guarded(model);
    EventPump pump;
    const int rows = model->rowCount();
    for (int r = 0; r < rows && guarded && r < model->rowCount(); ++r) {
        // Room for the whole text as the first rows promise it: growing a
        // text of many megabytes step by step copies it again each time.
        if (r == 256 && rows > 512)
            text.reserve(qsizetype(double(text.size()) / r * rows * 1.1));
        if (r > 0 || withHeaders)
            text += QLatin1Char('\n');
        if (results) {
            const int sourceRow = proxy ? proxy->mapToSource(proxy->index(r, 0)).row() : r;
            results->appendRowText(sourceRow, QLatin1Char('\t'), text);
        } else {
            for (int c = 0; c < columns; ++c) {
                if (c > 0)
                    text += QLatin1Char('\t');
                text += model->data(model->index(r, c), Qt::DisplayRole).toString();
            }
        }
        pump();
    }
    return text;
}

void toClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

bool copyKeyPressed(QKeyEvent *event, const std::function<void(bool withHeaders)> &copySelected)
{
    if (event->key() != Qt::Key_C)
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier) {
        copySelected(false);
        event->accept();
    } else if (modifiers == (Qt::ControlModifier | Qt::AltModifier) ||
               modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        copySelected(true);
        event->accept();
    }
    // Any other C goes nowhere: no keyboard search, no editing.
    return true;
}

const char *const copyEntryTexts[6] = {"Resize To Fit",      "Copy Selected",
                                       "Copy Selected (without headers)", "Copy All",
                                       "Copy All (without headers)",      "Results To Excel"};

void addCopyEntries(QMenu *menu, QAction *const entries[6])
{
    menu->addAction(entries[0]);
    menu->addSeparator();
    for (int i = 1; i <= 4; ++i)
        menu->addAction(entries[i]);
    menu->addSeparator();
    menu->addAction(entries[5]);
}

bool runCopyEntry(QObject *action, QAction *const entries[6], const std::function<void(bool)> &copySelected,
                  const std::function<void(bool)> &copyAll)
{
    for (int i = 1; i <= 4; ++i) {
        if (action != entries[i])
            continue;
        // With headers first, then without, for the selection and for all.
        (i <= 2 ? copySelected : copyAll)(i % 2 == 1);
        return true;
    }
    return false;
}

QString exportNullText()
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getString("options/sqloptions/exportnulltext", QString()) : QString();
}

} // namespace tablecopy
