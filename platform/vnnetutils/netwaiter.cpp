#include "netwaiter.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

bool NetWaiter::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) {
        qWarning("NetWaiter: no event dispatcher in this thread; cannot wait");
        return false;
    }
    QEventLoop loop;
    bool held = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The dispatcher announces each time it is about to sleep, that is after it has handled
    // everything pending: the moment to look at the condition again.
    const QMetaObject::Connection check =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&]() {
            if (!held && condition()) {
                held = true;
                loop.quit();
            }
        });
    deadline.start(qMax(0, timeoutMs));
    loop.exec();
    QObject::disconnect(check);
    return held || condition();
}
