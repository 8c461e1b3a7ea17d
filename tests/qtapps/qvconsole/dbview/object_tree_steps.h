// Steps of the end-to-end tests that drive a connected main window: waiting
// with the event loop running, opening an entry of the object tree, and
// running a statement on a connection of its own (as another user of the
// server would).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDropEvent>

#include <memory>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/app/connected_window.h"
#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/dbview/tree_waits.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/job_sink.h"
#include "qtapps/qvconsole/widgets/qvc_dataitemsmimedata.h"

namespace treesteps {

using dbviewtest::expandEntry;
using dbviewtest::waitFor;
using shelltest::closeWindow;

// Runs sql as sys on a connection of its own, to the end.
inline void runElsewhere(const QString &dataSource, const QString &sql)
{
    Database *other = QvApplication::current()->addDatabase();
    ASSERT_TRUE(SQL_SUCCEEDED(other->connectToDSN(dataSource, "sys", "sys")));
    JobSink sink;
    ASSERT_NE(other->runQuery(sql, &sink, 1, nullptr, -1), nullptr);
    ASSERT_TRUE(waitFor([&] { return sink.done; }));
    EXPECT_EQ(sink.error, "") << sql.toStdString();
    other->disconnect();
    QvApplication::current()->removeDatabase(other);
}

// The entry at path ("Users/DAVE") below the connection's entry, each
// step expanded; null when one does not come.
inline QTreeWidgetItem *entryAt(DataItemTree *tree, const QString &path)
{
    QTreeWidgetItem *at = tree->topLevelItem(0);
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        at = at ? expandEntry(at, part) : nullptr;
    return at;
}

inline DataItem *itemAt(DataItemTree *tree, const QString &path)
{
    QTreeWidgetItem *found = entryAt(tree, path);
    return found ? static_cast<DataItemTreeItem *>(found)->dataItem() : nullptr;
}

// Drags the tree's entries at paths onto a list or tree widget; true when
// the drop was taken.
inline bool dragOnto(DataItemTree *tree, const QStringList &paths, QAbstractScrollArea *target,
                     Qt::DropAction action)
{
    tree->clearSelection();
    for (const QString &path : paths) {
        QTreeWidgetItem *found = entryAt(tree, path);
        EXPECT_NE(found, nullptr) << path.toStdString();
        if (found)
            found->setSelected(true);
    }
    QString picture;
    std::unique_ptr<DataItemsMimeData> data(tree->makeDragData(&picture));
    QWidget *port = target->viewport();
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(4, 4), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(action);
    QApplication::sendEvent(port, &drop);
    return drop.isAccepted();
}

} // namespace treesteps
