// What of a window a user cannot see on her screen: the window larger than the screen's free
// area, a tool-bar button put behind the tool bar's "»", a button cut by the edge of the window or
// of the part it sits in. For the tests of windows; header only, as the support library has no
// widgets.
#ifndef WINDOWSIGHT_H
#define WINDOWSIGHT_H

#include <QAbstractButton>
#include <QAction>
#include <QRect>
#include <QStringList>
#include <QToolBar>
#include <QWidget>

namespace TestSupport {

// The faults of a shown window on a screen whose free area is that big, one line each; empty when
// every button is in sight. Rows further down a scrolled part come into view by scrolling: a
// button there only has to fit across.
inline QStringList buttonsOutOfSight(QWidget *window, const QSize &screen)
{
    QStringList faults;
    const QSize outer = window->frameGeometry().size();
    if (outer.width() > screen.width() || outer.height() > screen.height())
        faults << QStringLiteral("the window is %1x%2, the screen %3x%4")
                      .arg(outer.width()).arg(outer.height()).arg(screen.width()).arg(screen.height());
    for (QToolBar *bar : window->findChildren<QToolBar *>()) {
        if (bar->window() != window || !bar->isVisibleTo(window))
            continue;
        for (QAction *action : bar->actions()) {
            if (!action->isVisible() || action->isSeparator())
                continue;
            QWidget *button = bar->widgetForAction(action);
            if (!button || !button->isVisibleTo(bar))
                faults << QStringLiteral("«%1» is behind the tool bar's »").arg(action->text());
        }
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->window() != window || !button->isVisibleTo(window))
            continue;
        QRect shown = button->rect();
        for (QWidget *part = button; part != window; part = part->parentWidget()) {
            shown.translate(part->pos());
            const QRect room = part->parentWidget()->rect();
            const bool scrolled = part->parentWidget()->objectName() == QLatin1String("qt_scrollarea_viewport");
            const bool fits = scrolled ? shown.left() >= room.left() && shown.right() <= room.right() : room.contains(shown);
            if (!fits) {
                faults << QStringLiteral("«%1» (%2) is cut by %3")
                              .arg(button->text(), button->objectName(),
                                   QString::fromLatin1(part->parentWidget()->metaObject()->className()) + QLatin1Char(' ')
                                       + part->parentWidget()->objectName());
                break;
            }
            // Past a scrolled part only its own edges count: the button comes into view there.
            if (scrolled)
                shown = QRect(shown.left(), room.top(), shown.width(), qMin(shown.height(), room.height()));
        }
    }
    return faults;
}

} // namespace TestSupport

#endif
