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
    if (made) {
        // Installed first: installing shows the button.
        label = new QLabel(this);
        tabBar()->setTabButton(index, QTabBar::LeftSide, label);
    }
    if (movieFile.isEmpty()) {
        if (label->movie())
            label->movie()->stop();
        label->hide();
    } else {
        if (!label->movie())
            label->setMovie(new QMovie(movieFile, QByteArray(), label));
        label->show();
        label->movie()->start();
    }
}
