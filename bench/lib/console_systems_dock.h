// Shared by the console's benchmarks of the object tree: the "Systems" dock
// as the database view makes it, a way to open its entries, and the GUI
// thread's own CPU time.
#pragma once

#include <QDockWidget>
#include <QMainWindow>
#include <QString>
#include <QTreeWidgetItem>

#include <time.h>

#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"

namespace consolebench {

// The entry with that text among the entry's children, expanded.
inline QTreeWidgetItem *expandChild(QTreeWidgetItem *parent, const QString &text)
{
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text) {
            parent->child(i)->setExpanded(true);
            return parent->child(i);
        }
    }
    return nullptr;
}

// The GUI thread's own CPU time: on a loaded machine a stall in wall time
// is mostly the wait for a CPU, its CPU time is the work.
inline qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The "Systems" dock as the database view makes it; the tree.
inline DataItemTree *showSystemsDock(QMainWindow &window, Metadata *root)
{
    window.resize(1200, 800);
    auto *dock = new QDockWidget(QStringLiteral("Systems"), &window);
    auto *tree = new DataItemTree(root, true, true);
    tree->addFilter(new ObjectTreeFilter(false));
    tree->setHeaderHidden(true);
    dock->setWidget(tree);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    window.show();
    return tree;
}

} // namespace consolebench
