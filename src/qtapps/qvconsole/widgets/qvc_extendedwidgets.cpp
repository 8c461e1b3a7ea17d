#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"

#include <QContextMenuEvent>
#include <QModelIndex>

#include "qtapps/qvconsole/exec/qvc_shellservices.h"

ExtendedTreeWidget::ExtendedTreeWidget(QWidget *parent) : QTreeWidget(parent) {}

void ExtendedTreeWidget::contextMenuEvent(QContextMenuEvent *event)
{
    // The scroll area hands the event on in viewport coordinates.
    QModelIndex index = indexAt(event->pos());
    emit contextMenuEventFired(event, this, &index);
}

ExtendedTabBar::ExtendedTabBar(QWidget *parent) : QTabBar(parent) {}

void ExtendedTabBar::mouseDoubleClickEvent(QMouseEvent *)
{
    if (ShellServices *services = shellServices())
        services->toggleDocks(parentWidget());
}

ExtendedTabWidget::ExtendedTabWidget(QWidget *parent) : QTabWidget(parent)
{
    setTabBar(new ExtendedTabBar(this));
}
