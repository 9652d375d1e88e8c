// What the windows show while a write waits for what another session holds (a record another
// user is changing; on SQLite another program's write of the file): a line at the top of the
// window the write was started from, «Запись сейчас изменяет другой пользователь: сохранение
// ждёт, пока он закончит (не дольше 10 с).» (or «удаление ждёт», «загрузка ждёт»), under a wait
// cursor. Meanwhile every window of the program is painted, and what the user types waits for the
// write's end. It is the lock-wait handler of every unit of writes (WriteUnit) in a window
// program: the window helper installs it for the program's life.
#ifndef LOCKWAITNOTICE_H
#define LOCKWAITNOTICE_H

#include <QPointer>
#include <QString>

#include "writeunit.h"

class QWidget;

class LockWaitNotice
{
public:
    // Makes it the handler of every unit's wait; uninstall() puts back the one before.
    static void install();
    static void uninstall();

    // The notice goes to this window while the scope lives (a card names itself); without one
    // it goes to the window the user works in (the active one).
    class ShownIn
    {
    public:
        explicit ShownIn(QWidget *window);
        ~ShownIn();
        ShownIn(const ShownIn &) = delete;
        ShownIn &operator=(const ShownIn &) = delete;

    private:
        QPointer<QWidget> before;
    };

    // The notice's text for what waits, at most that many seconds.
    static QString text(WriteUnit::Action action, int limitSeconds);
    // The object name of the notice's line in its window.
    static const char *const labelName;

private:
    LockWaitNotice() = delete;
    static void waiting(bool waits);
};

#endif
