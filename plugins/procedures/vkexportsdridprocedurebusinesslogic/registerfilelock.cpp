/*
 * Takes an exclusive advisory flock on a file through a descriptor of its own, retrying without
 * blocking until the lock is free or waitMs has passed. The descriptor is also the held state: fd
 * is -1 while unlocked, and unlock and the destructor release the lock by closing it.
 */
#include "registerfilelock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

RegisterFileLock::RegisterFileLock(const QString &path) : path(path)
{
}

RegisterFileLock::~RegisterFileLock()
{
    unlock();
}

bool RegisterFileLock::lock(int waitMs)
{
    // A lock already held is reported as taken, without opening a second descriptor.
    if (fd >= 0)
        return true;
    error.clear();
    // A descriptor of our own: the lock belongs to it, not to the table's handle, so opening
    // and closing the table does not drop it.
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0) {
            fd = handle;
            return true;
        }
        const int reason = errno;
        // Only a busy lock or an interrupted call is retried. With waitMs 200 there are about five
        // tries, 50 ms apart; with waitMs 0 there is exactly one.
        if ((reason != EWOULDBLOCK && reason != EINTR) || waited.elapsed() >= waitMs) {
            error = reason == EWOULDBLOCK
                ? QStringLiteral("%1 is locked by another writer").arg(path)
                : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(reason)));
            ::close(handle);
            return false;
        }
        QThread::msleep(50);
    }
}

void RegisterFileLock::unlock()
{
    if (fd < 0)
        return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}
