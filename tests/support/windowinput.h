// Input a test gives a window as the user gives it: through the window system, which hands
// nothing to a window that a modal dialog blocks (QTest's events sent to a widget would reach it
// all the same), and to a modal dialog once it is up. For the tests of windows; header only, as
// the support library has no widgets.
#ifndef WINDOWINPUT_H
#define WINDOWINPUT_H

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace TestSupport {

// Runs the action once on the first modal dialog of that class that comes up (looked for every
// interval milliseconds, from inside the dialog's own event loop), as a user answers a dialog
// once it shows. The looking stops when what this returns goes: a dialog that never came leaves
// nothing running into the next test.
template<class Dialog = QDialog, class Action>
std::unique_ptr<QTimer> whenModalShows(Action action, int interval = 5)
{
    auto timer = std::make_unique<QTimer>();
    QTimer *looking = timer.get();
    QObject::connect(looking, &QTimer::timeout, [looking, action]() mutable {
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
            looking->stop();
            action(dialog);
        }
    });
    looking->start(interval);
    return timer;
}

// The record-picking window that is up (a table window titled "… (выбор)"), or null.
inline QMainWindow *pickerWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<QMainWindow *>(w))
            if (window->isVisible() && window->windowTitle().endsWith(QStringLiteral(" (выбор)")))
                return window;
    return nullptr;
}

// Picks the record whose row shows that text in the picking window that is up: a click on the
// row, then Enter. False when there is no such window or row; whether the pick was taken is
// for the caller to see (a blocked window takes neither).
inline bool pickInPickerWindow(const QString &text)
{
    QMainWindow *window = pickerWindow();
    auto *view = window ? window->findChild<QTableView *>(QStringLiteral("tableView")) : nullptr;
    if (!view || !view->model() || !window->windowHandle())
        return false;
    QModelIndex found;
    for (int column = 0; column < view->model()->columnCount() && !found.isValid(); ++column) {
        const QModelIndexList matches = view->model()->match(view->model()->index(0, column), Qt::DisplayRole, text, 1,
                                                             Qt::MatchExactly);
        if (!matches.isEmpty())
            found = matches.first();
    }
    if (!found.isValid())
        return false;
    view->scrollTo(found);
    const QPoint at = view->viewport()->mapTo(window, view->visualRect(found).center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    // The press picks and closes the window: no release follows into it.
    QTest::keyPress(window->windowHandle(), Qt::Key_Return);
    return true;
}

// The windows as they stand on the screen, each later one over those before it, for a picture
// of a window over another (the offscreen platform keeps no screen to grab).
inline QImage windowsPicture(const QList<QWidget *> &windows)
{
    QRect area;
    for (QWidget *w : windows)
        area |= w->geometry();
    QImage picture(area.size(), QImage::Format_ARGB32);
    picture.fill(Qt::darkGray);
    QPainter painter(&picture);
    for (QWidget *w : windows)
        painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
    return picture;
}

// Picks the record shown as that text in the record-picking window the dialog's button ("...")
// opens over it, as the user does; the window is first drawn where it stands over the dialog
// into the picture file, and closed again when the pick left it up. False when no window came or
// the pick was not made.
inline bool pickThroughButton(QWidget *dialog, QAbstractButton *button, const QString &text, const QString &picture)
{
    button->click();
    QMainWindow *picker = pickerWindow();
    if (!picker)
        return false;
    picker->resize(700, 300);
    QCoreApplication::processEvents();
    picker->move(dialog->geometry().topLeft() + QPoint(60, 40));
    windowsPicture({dialog, picker}).save(picture);
    const bool picked = pickInPickerWindow(text);
    QCoreApplication::processEvents();
    if (QMainWindow *left = pickerWindow())
        left->close();
    return picked;
}

} // namespace TestSupport

#endif
