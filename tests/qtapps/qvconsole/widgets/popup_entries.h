// Opens a popup and reads it as the user sees it: its entries, "-" for a
// separator, "Name>" for a submenu, " (off)" after a disabled entry. The
// entry named choose (also one inside a submenu) is then triggered, and the
// entries of the submenu named submenuName go to submenu.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace widgettest {

inline QStringList menuEntries(QMenu *menu)
{
    QStringList shown;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            shown << QStringLiteral("-");
        else
            shown << action->text() + (action->menu() ? QStringLiteral(">") : QString()) +
                         (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return shown;
}

// open shows the popup (it runs its own event loop); an empty list when no
// popup opened.
inline QStringList popup(const std::function<void()> &open, const QString &choose = QString(),
                         QStringList *submenu = nullptr, const QString &submenuName = QString())
{
    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        shown = menuEntries(menu);
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator() && action->text() == choose)
                chosen = action;
            if (!action->menu())
                continue;
            if (submenu && action->text() == submenuName)
                *submenu = menuEntries(action->menu());
            for (QAction *inner : action->menu()->actions()) {
                if (inner->text() == choose)
                    chosen = inner;
            }
        }
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    open();
    QApplication::processEvents();
    return shown;
}

} // namespace widgettest
