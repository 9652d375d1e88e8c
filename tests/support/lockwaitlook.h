// What a person sees while a write waits for what another session holds, looked at from the
// event loop the waiting write keeps going: the notice line of the window (its text as first
// seen), whether the wait cursor is on, a picture of the window taken then, and how often the
// window was painted meanwhile (each look asks for a repaint, as a window uncovered does).
#ifndef LOCKWAITLOOK_H
#define LOCKWAITLOOK_H

#include <atomic>
#include <functional>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

class LockWaitLook : public QObject
{
public:
    // Looks at the top-level window of widget; the picture is saved as picturePath.
    LockWaitLook(QWidget *widget, const QString &picturePath)
        : window(widget ? widget->window() : nullptr), picturePath(picturePath)
    {
        if (window)
            window->installEventFilter(this);
        lookAgain();
    }
    ~LockWaitLook() override { stopped = true; }

    QString text;               // the notice as first seen; empty when none was shown
    std::atomic<bool> shown{false}; // the notice was seen: what another thread may wait for
    bool waitCursor = false;    // the wait cursor was on then
    QString picture;            // the picture's path once saved
    // In a main window, the pixels between the notice and the window's central part (a table)
    // then; -1 in other windows.
    int gapBelowNotice = -1;
    // The paints of the window since the notice was first seen.
    int repaints() const { return paints; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && event->type() == QEvent::UpdateRequest && !text.isEmpty())
            ++paints;
        return false;
    }

private:
    // The looks wait in the event queue of this object, which goes before what they read.
    void lookAgain()
    {
        QMetaObject::invokeMethod(this, [this] { look(); }, Qt::QueuedConnection);
    }
    void look()
    {
        if (stopped || !window)
            return;
        auto *label = window->findChild<QLabel *>(QStringLiteral("lockWaitLabel"));
        if (label && label->isVisible() && text.isEmpty()) {
            text = label->text();
            shown = true;
            waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            picture = window->grab().save(picturePath, "PNG") ? picturePath : QString();
            auto *main = qobject_cast<QMainWindow *>(window.data());
            if (main && main->centralWidget())
                gapBelowNotice = main->centralWidget()->mapTo(window, QPoint()).y()
                                 - label->mapTo(window, QPoint(0, label->height())).y();
        }
        // Uncovered by another window meanwhile: painted anew.
        if (!text.isEmpty())
            window->update();
        lookAgain();
    }

    QPointer<QWidget> window;
    QString picturePath;
    int paints = 0;
    bool stopped = false;
};

#endif
