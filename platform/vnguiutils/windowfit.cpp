#include "windowfit.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionToolBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace {

// A window fitted once keeps the size its user gives it; only a tool bar that grows widens it.
const char *const fittedProperty = "vnWindowFitted";
const char *const checkPendingProperty = "vnWindowFitPending";
// The width each tool bar wanted when its window was last fitted.
const char *const toolBarWidthProperty = "vnFittedToolBarWidth";
// A tool bar's own minimum height, kept while its rows need more.
const char *const ownMinimumHeightProperty = "vnOwnMinimumHeight";
const char *const layOutPendingProperty = "vnToolBarRowsPending";

QRect &fixedArea()
{
    static QRect area;
    return area;
}

// Top-level windows and dialogs; not menus, tool tips, floating tool bars or splash screens.
bool isFittedKind(const QWidget *widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

QList<QToolBar *> toolBarsOf(const QWidget *window)
{
    QList<QToolBar *> bars;
    for (QToolBar *bar : window->findChildren<QToolBar *>())
        if (bar->window() == window && bar->orientation() == Qt::Horizontal && bar->isVisibleTo(window))
            bars << bar;
    return bars;
}

// The room the window system's frame takes around the window: known once the window has been
// framed, else what the style gives a title bar and borders.
QSize decorationOf(const QWidget *window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    if (outer != inner)
        return outer.size() - inner.size();
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return QSize();
    const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return QSize(2 * border, title + 2 * border);
}

// Lays the window's parts out at its new size before they are measured again.
void settle(QWidget *window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout *layout = window->layout())
        layout->activate();
}

void rememberToolBarWidths(const QWidget *window)
{
    for (QToolBar *bar : toolBarsOf(window))
        bar->setProperty(toolBarWidthProperty, bar->sizeHint().width());
}

bool toolBarGrew(const QWidget *window)
{
    for (QToolBar *bar : toolBarsOf(window)) {
        const QVariant fitted = bar->property(toolBarWidthProperty);
        if (!fitted.isValid() || bar->sizeHint().width() > fitted.toInt())
            return true;
    }
    return false;
}

// Does the work on the widget once the work in hand is done; asked again before then, once only.
void once(QWidget *widget, const char *pendingProperty, void (*work)(QWidget *))
{
    if (widget->property(pendingProperty).toBool())
        return;
    widget->setProperty(pendingProperty, true);
    QPointer<QWidget> guard(widget);
    QTimer::singleShot(0, widget, [guard, pendingProperty, work]() {
        if (!guard)
            return;
        guard->setProperty(pendingProperty, false);
        work(guard);
    });
}

// The size a tool-bar item asks for, as a layout gives it.
QSize itemSize(const QWidget *item)
{
    QSize size = item->sizeHint();
    if (!size.isValid())
        size = item->minimumSizeHint();
    return size.expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
}

// Qt's tool bar shows what fits its one row and puts the rest behind its "»". Where its buttons
// do not fit one row, Qt's layout of the bar stands aside and they are laid out here in as many
// rows as they need, the bar asking for the height of those rows; once one row holds them again,
// Qt's layout takes the bar back.
class ToolBarRows : public QObject
{
public:
    explicit ToolBarRows(QObject *parent) : QObject(parent) {}

    static void layOut(QToolBar *bar)
    {
        QLayout *layout = bar->layout();
        if (!layout || bar->orientation() != Qt::Horizontal || bar->isFloating())
            return;
        QStyleOptionToolBar option;
        option.initFrom(bar);
        const bool handle = bar->isMovable() && qobject_cast<QMainWindow *>(bar->parentWidget());
        const int handleExtent = handle ? bar->style()->pixelMetric(QStyle::PM_ToolBarHandleExtent, &option, bar) : 0;
        const QMargins margins = layout->contentsMargins();
        const int spacing = qMax(0, layout->spacing());
        const int left = margins.left() + handleExtent;
        const int room = bar->width() - left - margins.right();

        struct Item {
            QWidget *widget;
            QSize size;
        };
        struct Row {
            QList<Item> items;
            int height = 0;
        };
        QList<Row> rows{Row()};
        QList<QWidget *> unused;
        int x = 0;
        for (QAction *action : bar->actions()) {
            QWidget *widget = bar->widgetForAction(action);
            if (!widget)
                continue;
            if (!action->isVisible()) {
                unused << widget;
                continue;
            }
            const QSize size = itemSize(widget);
            if (x > 0 && x + spacing + size.width() > room) {
                rows << Row();
                x = 0;
            }
            // A separator does not begin a row.
            if (x == 0 && rows.size() > 1 && action->isSeparator()) {
                unused << widget;
                continue;
            }
            x += (x > 0 ? spacing : 0) + size.width();
            rows.last().items << Item{widget, size};
            rows.last().height = qMax(rows.last().height, size.height());
        }
        const bool wrapped = rows.size() > 1;
        const bool wasWrapped = !layout->isEnabled();
        if (!wrapped) {
            if (wasWrapped) {
                bar->setMinimumHeight(bar->property(ownMinimumHeightProperty).toInt());
                layout->setEnabled(true);
                layout->invalidate();
                if (bar->isVisible())
                    layout->activate();
            }
            return;
        }
        if (!wasWrapped) {
            bar->setProperty(ownMinimumHeightProperty, bar->minimumHeight());
            // Shown while Qt's layout works, a button of a later row would make it lay the bar
            // out in one row again at once.
            layout->setEnabled(false);
        }
        for (QWidget *widget : qAsConst(unused))
            widget->hide();
        int y = margins.top();
        for (const Row &row : qAsConst(rows)) {
            int rowX = left;
            for (const Item &item : row.items) {
                item.widget->setGeometry(rowX, y, item.size.width(), row.height);
                if (item.widget->isHidden())
                    item.widget->show();
                rowX += item.size.width() + spacing;
            }
            y += row.height + spacing;
        }
        // Nothing is left behind the "»".
        for (QToolButton *extension : bar->findChildren<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"),
                                                                        Qt::FindDirectChildrenOnly))
            extension->hide();
        const int height = y - spacing + margins.bottom();
        if (bar->minimumHeight() != height)
            bar->setMinimumHeight(height);
    }

protected:
    // An object filter: it runs after the bar's own layout has handled the event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *bar = qobject_cast<QToolBar *>(watched);
        if (!bar)
            return false;
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::Show:
            layOut(bar);
            break;
        case QEvent::ActionAdded:
        case QEvent::ActionRemoved:
        case QEvent::ActionChanged:
            // The bar makes or drops the action's button after this filter: the rows follow once
            // it has.
            once(bar, layOutPendingProperty, [](QWidget *widget) { layOut(static_cast<QToolBar *>(widget)); });
            break;
        default:
            break;
        }
        return false;
    }
};

class Watcher : public QObject
{
public:
    explicit Watcher(QObject *parent) : QObject(parent), rows(new ToolBarRows(this)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            // Every tool bar, before it first shows.
            if (auto *bar = qobject_cast<QToolBar *>(watched))
                bar->installEventFilter(rows);
            break;
        case QEvent::Show:
            if (watched->isWidgetType()) {
                auto *widget = static_cast<QWidget *>(watched);
                if (isFittedKind(widget) && !widget->property(fittedProperty).toBool()) {
                    widget->setProperty(fittedProperty, true);
                    WindowFit::fit(widget, WindowFit::areaFor(widget));
                }
            }
            break;
        case QEvent::ActionAdded:
        case QEvent::ActionChanged:
            if (auto *bar = qobject_cast<QToolBar *>(watched))
                checkLater(bar->window());
            break;
        default:
            break;
        }
        return false;
    }

private:
    ToolBarRows *rows;

    // A button added to an open window: once the work in hand is done, the window widens if a
    // tool bar now wants more than it did.
    static void checkLater(QWidget *window)
    {
        if (!window || !window->isVisible() || !window->property(fittedProperty).toBool())
            return;
        once(window, checkPendingProperty, [](QWidget *shown) {
            if (shown->isVisible() && toolBarGrew(shown))
                WindowFit::fit(shown, WindowFit::areaFor(shown));
        });
    }
};

} // namespace

void WindowFit::install()
{
    static QPointer<Watcher> watcher;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || watcher)
        return;
    watcher = new Watcher(app);
    app->installEventFilter(watcher);
}

QRect WindowFit::areaFor(const QWidget *window)
{
    if (fixedArea().isValid())
        return fixedArea();
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize WindowFit::roomFor(const QWidget *window)
{
    return window ? areaFor(window).size() - decorationOf(window) : QSize();
}

void WindowFit::setArea(const QRect &area)
{
    fixedArea() = area;
}

int WindowFit::missingToolBarWidth(const QWidget *window)
{
    int missing = 0;
    if (window)
        for (QToolBar *bar : toolBarsOf(window))
            missing = qMax(missing, bar->sizeHint().width() - bar->width());
    return missing;
}

void WindowFit::fit(QWidget *window, const QRect &area)
{
    if (!window || !area.isValid() || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QSize decoration = decorationOf(window);
    const QSize room = (area.size() - decoration).expandedTo(window->minimumSize());
    // Wider, where the screen has the room for the buttons in one row; else the tool bars take
    // more rows at the width the window has. A tool bar takes the window's growth as its own, or
    // part of it where it shares a row: a few rounds settle it.
    const QSize opened = window->size();
    for (int round = 0; round < 4; ++round) {
        const int missing = missingToolBarWidth(window);
        if (missing <= 0)
            break;
        if (window->width() + missing > room.width()) {
            if (window->size() != opened) {
                window->resize(opened);
                settle(window);
            }
            break;
        }
        window->resize(window->width() + missing, window->height());
        settle(window);
    }
    if (window->width() > room.width() || window->height() > room.height()) {
        window->resize(window->size().boundedTo(room));
        settle(window);
    }
    // A window placed by the program stays on the screen; the window system places the others.
    if (window->testAttribute(Qt::WA_Moved)) {
        const QSize outer = window->size() + decoration;
        const int x = qMax(area.left(), qMin(window->x(), area.left() + area.width() - outer.width()));
        const int y = qMax(area.top(), qMin(window->y(), area.top() + area.height() - outer.height()));
        if (QPoint(x, y) != window->pos())
            window->move(x, y);
    }
    rememberToolBarWidths(window);
}
