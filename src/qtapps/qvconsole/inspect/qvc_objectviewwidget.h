// ObjectViewWidget: the base of every inspector view, a tab widget with the
// console's tab bar. The database view knows a view only through it: which
// object it shows, and refresh for the periodic metadata update. Its tabs
// show a busy indicator on their tab while their items are re-queried.
#pragma once

#include <QTabWidget>

class DataItem;

class ObjectViewWidget : public QTabWidget
{
public:
    explicit ObjectViewWidget(QWidget *parent = nullptr);

    // Re-reads what the view shows: the current tab only.
    virtual void refresh() = 0;
    // The object the view was opened for; not owned.
    virtual DataItem *displayedItem() = 0;

    // Starts the animation of tab index from movieFile, or stops and hides
    // it for an empty name. A tab whose left button is some other widget
    // keeps it.
    void setTabMovie(int index, const QString &movieFile);
};
