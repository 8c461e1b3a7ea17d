/*
 * Joins the rows of five system tables in memory to draw one table's keys as a tree.
 * updateContents creates the items, connects them once and requests their rows; the request and
 * completion slots keep a shared count of the answers still due. When it falls to zero,
 * rebuildTree has collectRows sort the rows into maps, builds the tree rows from them and empties
 * the maps again. The maps therefore hold data only during a rebuild.
 */
#include "qtapps/qvconsole/inspect/qvc_keystab.h"

#include <QHeaderView>
#include <QLabel>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/inspect/qvc_tableview.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace keystab_detail {

// One entry per queried item. The entries stand in the same order as the fields and slots in
// updateContents, and collectRows reads the selected columns by position, so a change of order
// here must be made there too.
struct KeysQuery
{
    const char *text;
    const char *objectName;
    const char *key;
    const char *sql;
};

// Each reads its system table for every table of the server.
const KeysQuery keysQueries[] = {
    {"UniqueKeys", "keys", "uniqueKeysItem",
     "select TABLE_ID, UKEY_GROUP, UCOLUMN, USEQUENCE from SYS.OXA_UQFIELD at now"},
    {"ForeignKeys", "foreignkeys", "foreignKeysItem",
     "select TABLE_ID, FKEY_GROUP, FSEQUENCE, FCOLUMN from SYS.OXA_FKFIELD at now"},
    {"refs", "refs", "refsItem",
     "select TABLE_ID, UNIQUE_GROUP, RSEQUENCE, FTABLE_ID, FKEY_GROUP from SYS.OXA_REF at now"},
    {"Colums", "cols", "colsItem", "select TABLE_ID, NAME, SEQ from SYS.OXA_COLUMN at now"},
    {"tablenames", "names", "tableNamesItem",
     "select t.ID, s.NAME, t.NAME from SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where t.SCHEMA_ID = s.ID at now"},
};

// Puts the names of key's columns into columns 1, 2, ... of row; returns
// how many it filled.
int fillKey(QTreeWidgetItem *row, const QMap<int, int> *key, const QMap<int, QString> *names)
{
    // A key or table that was not found leaves the row with its title alone.
    if (!key || !names)
        return 0;
    int n = 0;
    // The map runs in ascending key position, while the tree columns are counted without gaps:
    // positions 0 and 2 fill columns 1 and 2. Column 0 keeps the title. A column number without a
    // name gives an empty cell.
    for (auto it = key->cbegin(); it != key->cend(); ++it)
        row->setText(++n, names->value(it.value()));
    return n;
}

} // namespace keystab_detail

using namespace keystab_detail;

// The base class gets no queried item, because this tab works with five of its own.
KeysTabWidget::KeysTabWidget(TableView *view, TableOrView *table, Metadata *metadata)
    : TabWidget(view, nullptr, table), metadata(metadata)
{
}

// The tab owns its items and deletes them here.
KeysTabWidget::~KeysTabWidget()
{
    qDeleteAll(items());
}

// Items not yet created are skipped. Since updateContents creates all five together, the list is
// either empty or complete, and its order matches the slots connected by index.
QList<QueriedItem *> KeysTabWidget::items() const
{
    QList<QueriedItem *> all;
    for (QueriedItem *item : {uniqueKeysItem, foreignKeysItem, refsItem, colsItem, tableNamesItem}) {
        if (item)
            all << item;
    }
    return all;
}

void KeysTabWidget::updateContents(bool refresh)
{
    // uniqueKeysItem stands for all five. Without metadata none is made, and the tab shows an
    // empty tree and asks for nothing.
    if (!uniqueKeysItem && metadata) {
        QueriedItem **fields[] = {&uniqueKeysItem, &foreignKeysItem, &refsItem, &colsItem, &tableNamesItem};
        for (int i = 0; i < 5; ++i) {
            const KeysQuery &query = keysQueries[i];
            *fields[i] = newIdQueryItem(metadata, object, QString::fromLatin1(query.text),
                                        QString::fromLatin1(query.objectName), QString::fromLatin1(query.sql),
                                        QString::fromLatin1(query.key), {});
        }
        // Every column of the server: kept in the compact row store, not
        // as an item per row, and read once when the cycle ends.
        colsItem->setRowsInBatches(true);
    }
    // The connections are made with the layout, hence once. A second set would count each request
    // and answer twice. They must stand before the first requestUpdate below.
    if (!built()) {
        auto *box = new QVBoxLayout(this);
        box->addWidget(new QLabel(QStringLiteral("Keys:")));
        tree = new QTreeWidget;
        tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        tree->header()->setStretchLastSection(false);
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
        tree->setHeaderLabels({QStringLiteral("Key")});
        box->addWidget(tree);
        using Slot = void (KeysTabWidget::*)(DataItem *);
        const Slot changed[] = {&KeysTabWidget::uniqueKeysItemChanged, &KeysTabWidget::foreignKeysItemChanged,
                                &KeysTabWidget::refsItemChanged, &KeysTabWidget::colsItemChanged,
                                &KeysTabWidget::tableNamesItemChanged};
        const QList<QueriedItem *> all = items();
        for (int i = 0; i < all.size(); ++i) {
            connect(all.at(i), &DataItem::itemChanged, this, changed[i]);
            connect(all.at(i), &QueriedItem::itemUpdateRequested, this, &KeysTabWidget::itemUpdateRequested);
            connect(all.at(i), &QueriedItem::itemUpdateComplete, this, &KeysTabWidget::itemUpdateComplete);
        }
    }
    // A refresh reads the tables again only when the setting is on; a call without refresh does so
    // each time.
    if (refresh && !setting("options/generaloptions/metadataupdate@keys", false))
        return;
    for (QueriedItem *item : items())
        item->requestUpdate();
}

// Only the first request of a cycle is passed to the base class; the others just raise the count,
// to 5 when all are under way.
void KeysTabWidget::itemUpdateRequested(DataItem *item)
{
    if (pendingUpdates == 0)
        TabWidget::itemUpdateRequested(item);
    ++pendingUpdates;
}

// With five requests out, four answers bring the count to 1 and the fifth to 0, which builds the
// tree before the base class is told. An answer that comes with the count already at 0 leaves it
// there and still rebuilds.
void KeysTabWidget::itemUpdateComplete(DataItem *item)
{
    if (pendingUpdates > 0)
        --pendingUpdates;
    if (pendingUpdates == 0) {
        rebuildTree();
        TabWidget::itemUpdateComplete(item);
    }
}

// The rows stay in their items until the cycle ends: the tree is built
// from them then, references first, whatever order the answers came in.
void KeysTabWidget::uniqueKeysItemChanged(DataItem *) {}
void KeysTabWidget::foreignKeysItemChanged(DataItem *) {}
void KeysTabWidget::refsItemChanged(DataItem *) {}
void KeysTabWidget::colsItemChanged(DataItem *) {}
void KeysTabWidget::tableNamesItemChanged(DataItem *) {}

// Expects the maps to be empty, as rebuildTree leaves them; otherwise keys dropped on the server
// would live on from the last cycle.
void KeysTabWidget::collectRows()
{
    const int own = object ? object->id() : 0;
    for (int i = 0; uniqueKeysItem && i < uniqueKeysItem->childCount(); ++i) {
        DataItem *row = uniqueKeysItem->child(i);
        // Sequence and column change places between the two key queries. Here the row 7, 1, 4, 0
        // says that column 4 is first in group 1 of table 7; the foreign key query gives the same
        // fact as 7, 1, 0, 4.
        uniqueKeys[row->valueInt(0)][row->valueInt(1)][row->valueInt(3)] = row->valueInt(2);
    }
    for (int i = 0; foreignKeysItem && i < foreignKeysItem->childCount(); ++i) {
        DataItem *row = foreignKeysItem->child(i);
        foreignKeys[row->valueInt(0)][row->valueInt(1)][row->valueInt(2)] = row->valueInt(3);
    }
    relatedTables << own;
    // Collects this table and both ends of every reference. The references must be read before the
    // columns, because this set decides which column names are kept.
    QSet<int> related{own};
    for (int i = 0; refsItem && i < refsItem->childCount(); ++i) {
        DataItem *row = refsItem->child(i);
        const int table = row->valueInt(0);
        const int group = row->valueInt(1);
        const int foreignTable = row->valueInt(3);
        const int foreignGroup = row->valueInt(4);
        for (int id : {table, foreignTable}) {
            if (!related.contains(id)) {
                related.insert(id);
                relatedTables << id;
            }
        }
        // Keyed by the foreign side, so a foreign key finds its unique group. The row 3, 1, 0, 9,
        // 2 says that foreign key 2 of table 9 references group 1 of table 3. If table 3 is the
        // one shown, referencedBy[1][0] also becomes {9, 2}.
        references[{foreignTable, foreignGroup}] = {table, group};
        if (table == own)
            referencedBy[group][row->valueInt(2)] = {foreignTable, foreignGroup};
    }
    // The shared pointer keeps the row store alive throughout the loop.
    if (const std::shared_ptr<SQLStatementResults> rows = colsItem ? colsItem->rows() : nullptr) {
        // One buffer for every row: the ids stand first and last, so the
        // name is what lies between, whatever characters it holds.
        const QChar separator(u'\t');
        const int count = rows->storedRowCount();
        QString line;
        for (int r = 0; r < count; ++r) {
            line.resize(0);
            rows->appendRowText(r, separator, line);
            const qsizetype first = line.indexOf(separator);
            const qsizetype last = line.lastIndexOf(separator);
            // Rows without two separators are skipped. If the name itself holds a tab, as in 12,
            // A, B, 3 joined by tabs, the separators used are at 2 and 6, and the three characters
            // between them are the name.
            if (first < 0 || last <= first)
                continue;
            const int table = QStringView(line).left(first).toInt();
            if (related.contains(table))
                columnNames[table][QStringView(line).mid(last + 1).toInt()] = line.mid(first + 1, last - first - 1);
        }
    }
    for (int i = 0; tableNamesItem && i < tableNamesItem->childCount(); ++i) {
        DataItem *row = tableNamesItem->child(i);
        // Schema and table name joined by a dot, as used in the titles of the reference rows.
        tableNames[row->valueInt(0)] = row->valueString(1) + QLatin1Char('.') + row->valueString(2);
    }
}

// Does nothing if the tree has not been built or the table's item is gone; the maps are still
// empty then.
void KeysTabWidget::rebuildTree()
{
    auto *table = dynamic_cast<TableOrView *>(object.data());
    if (!tree || !table)
        return;
    collectRows();
    const int own = table->id();
    const int primary = table->primaryGroup();
    // This pointer, like those from the two lookups below, leads into the maps, which must not be
    // cleared until the rows are filled.
    const QMap<int, QString> *ownColumns =
        columnNames.contains(own) ? &columnNames[own] : nullptr;
    // Looks up with find, not with the index operator, which would insert an empty entry for a
    // missing table or group.
    const auto find = [](KeyGroups &groups, int tableId, int group) -> const QMap<int, int> * {
        auto t = groups.find(tableId);
        if (t == groups.end())
            return nullptr;
        auto g = t->find(group);
        return g == t->end() ? nullptr : &g.value();
    };
    const auto namesOf = [this](int tableId) -> const QMap<int, QString> * {
        auto it = columnNames.find(tableId);
        return it == columnNames.end() ? nullptr : &it.value();
    };

    // Grows to the column count of the longest key on any row and later sets the number of tree
    // columns.
    int width = 0;
    const auto fill = [&width](QTreeWidgetItem *row, const QMap<int, int> *key, const QMap<int, QString> *names) {
        width = std::max(width, fillKey(row, key, names));
    };
    QTreeWidgetItem *primaryRow = nullptr;
    QTreeWidgetItem *uniqueRows = nullptr;
    QTreeWidgetItem *foreignRows = nullptr;
    if (uniqueKeys.contains(own)) {
        const QMap<int, KeyColumns> &groups = uniqueKeys[own];
        for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
            QTreeWidgetItem *row;
            // The primary key's columns stand on its top-level row itself. Other groups become
            // children of a shared heading, which is made only when the first of them turns up.
            if (group.key() == primary) {
                if (!primaryRow)
                    primaryRow = new QTreeWidgetItem(QStringList{QStringLiteral("Primary Key")});
                row = primaryRow;
            } else {
                if (!uniqueRows)
                    uniqueRows = new QTreeWidgetItem(QStringList{QStringLiteral("Unique Groups")});
                row = new QTreeWidgetItem(uniqueRows, QStringList{QStringLiteral("Unique Group ")});
            }
            fill(row, &group.value(), ownColumns);
            // A group that nothing references gives an empty map here, hence no child rows.
            const QMap<int, TableGroup> referencing = referencedBy.value(group.key());
            for (const TableGroup &foreign : referencing) {
                auto *child = new QTreeWidgetItem(
                    row, QStringList{QStringLiteral("Referenced by ") + tableNames.value(foreign.first)});
                // Shows the referencing table's own foreign key columns, so their names are looked
                // up under that table.
                fill(child, find(foreignKeys, foreign.first, foreign.second), namesOf(foreign.first));
            }
        }
    }
    if (foreignKeys.contains(own)) {
        const QMap<int, KeyColumns> &groups = foreignKeys[own];
        for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
            if (!foreignRows)
                foreignRows = new QTreeWidgetItem(QStringList{QStringLiteral("Foreign Keys")});
            auto *row = new QTreeWidgetItem(foreignRows, QStringList{QStringLiteral("Foreign Key ")});
            fill(row, &group.value(), ownColumns);
            // A foreign key without a matching reference row is listed without a child.
            auto ref = references.constFind({own, group.key()});
            if (ref != references.cend()) {
                const TableGroup referenced = ref.value();
                auto *child = new QTreeWidgetItem(
                    row, QStringList{QStringLiteral("References ") + tableNames.value(referenced.first)});
                fill(child, find(uniqueKeys, referenced.first, referenced.second), namesOf(referenced.first));
            }
        }
    }
    QStringList header{QStringLiteral("Key")};
    for (int n = 1; n <= width; ++n)
        header << QStringLiteral("Column ") + QString::number(n);
    // The new rows have no tree yet, so the old ones are removed only now that their replacements
    // are complete.
    while (tree->topLevelItemCount() > 0) {
        QTreeWidgetItem *top = tree->takeTopLevelItem(0);
        clearTreeItem(top);
        delete top;
    }
    // One column more than the widest key, for the title: keys of up to two columns give Key,
    // Column 1 and Column 2.
    tree->setColumnCount(width + 1);
    tree->setHeaderLabels(header);
    // Headings that were never needed are null and are left out; the rest keep this order.
    for (QTreeWidgetItem *top : {primaryRow, uniqueRows, foreignRows}) {
        if (top)
            tree->addTopLevelItem(top);
    }
    clearCollections();
}

// Empties each collection that collectRows fills. One added there must be cleared here too, or its
// old entries would mix with the next cycle's.
void KeysTabWidget::clearCollections()
{
    uniqueKeys.clear();
    foreignKeys.clear();
    relatedTables.clear();
    references.clear();
    referencedBy.clear();
    columnNames.clear();
    tableNames.clear();
}
