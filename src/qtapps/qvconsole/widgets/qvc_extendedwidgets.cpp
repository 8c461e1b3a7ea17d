/*
 * Small Qt widgets that pass user gestures on to the rest of the program: a tree hands out its
 * context-menu event, and a tab bar turns double clicks into a call and widens Qt's least tab
 * size.
 */
#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"

#include <QContextMenuEvent>
#include <QModelIndex>

#include <algorithm>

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

QSize ExtendedTabBar::minimumTabSizeHint(int index) const
{
    const QSize least = QTabBar::minimumTabSizeHint(index);
    if (elideMode() == Qt::ElideNone)
        return least;
    // The least size holds three characters and the ellipsis.
    constexpr int keptCharacters = 17;
    // With a least width of 40 and characters 7 wide, readable is 40 + 119 = 159: a title needing
    // 100 gets 100, one needing 300 gets 159.
    const int readable = least.width() + fontMetrics().averageCharWidth() * keptCharacters;
    return QSize(std::max(least.width(), std::min(tabSizeHint(index).width(), readable)), least.height());
}

ExtendedTabWidget::ExtendedTabWidget(QWidget *parent) : QTabWidget(parent)
{
    setTabBar(new ExtendedTabBar(this));
}
