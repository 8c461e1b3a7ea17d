// The tree and tab widgets the console's windows share.
//
// ExtendedTreeWidget reports a context-menu request with the model index
// under the pointer instead of showing a menu: the owner builds the menu.
// The object and history trees derive from it.
//
// ExtendedTabBar shows or hides the main window's docks on a double click
// (through ShellServices::toggleDocks); where it elides long titles it
// keeps short ones whole and scrolls instead. ExtendedTabWidget is a tab
// widget with such a bar.
#pragma once

#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

class QContextMenuEvent;
class QModelIndex;

class ExtendedTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ExtendedTreeWidget(QWidget *parent = nullptr);

signals:
    // index: the entry under the pointer (invalid over empty space); it lives
    // only during the emission, so a receiver copies it to keep it.
    void contextMenuEventFired(QContextMenuEvent *event, QTreeWidget *source, QModelIndex *index);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

class ExtendedTabBar : public QTabBar
{
public:
    explicit ExtendedTabBar(QWidget *parent = nullptr);

protected:
    // Toggles the docks; never anything else of QTabBar's.
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Qt would elide every title down to three characters before it
    // scrolls ("Quer..." on each of a dozen query tabs): a title keeps up to
    // about twenty characters, and only longer ones lose their end.
    QSize minimumTabSizeHint(int index) const override;
};

class ExtendedTabWidget : public QTabWidget
{
public:
    explicit ExtendedTabWidget(QWidget *parent = nullptr);
};
