#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"

#include <QLabel>
#include <QMovie>

#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"

ObjectViewWidget::ObjectViewWidget(QWidget *parent) : QTabWidget(parent)
{
    setTabBar(new ExtendedTabBar(this));
}

void ObjectViewWidget::setTabMovie(int index, const QString &movieFile)
{
    QWidget *button = tabBar()->tabButton(index, QTabBar::LeftSide);
    if (button && !button->inherits("QLabel"))
        return;
    auto *label = static_cast<QLabel *>(button);
    const bool made = label == nullptr;
    if (made)
        label = new QLabel(this);
    const QSize before = label->size();
    if (movieFile.isEmpty()) {
        if (label->movie())
            label->movie()->stop();
        // Nothing to show: the hidden button takes no room beside the title.
        label->resize(0, 0);
    } else {
        if (!label->movie())
            label->setMovie(new QMovie(movieFile, QByteArray(), label));
        if (label->movie()->state() == QMovie::NotRunning)
            label->movie()->jumpToFrame(0);
        label->resize(label->sizeHint());
        label->movie()->start();
    }
    // The tab bar makes room for its button by the size the button has when
    // the tab is laid out: a label of a child widget's first size would
    // squeeze the titles ("Row Coun"), one that grew later would cover them.
    if (made || label->size() != before)
        tabBar()->setTabButton(index, QTabBar::LeftSide, label);
    label->setVisible(!movieFile.isEmpty());
}
