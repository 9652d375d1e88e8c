// An exclusive lock on a shared register file, held while a record is appended, so two users
// appending at the same moment cannot write over each other's record. It is an advisory lock
// on the file itself (flock), seen by every client that takes it, also over a network share.
#ifndef REGISTERFILELOCK_H
#define REGISTERFILELOCK_H

#include <QString>

class RegisterFileLock
{
public:
    explicit RegisterFileLock(const QString &path);
    ~RegisterFileLock();
    RegisterFileLock(const RegisterFileLock &) = delete;
    RegisterFileLock &operator=(const RegisterFileLock &) = delete;

    // Takes the lock, waiting at most waitMs while another holder keeps it. False when the
    // file cannot be opened or the lock stays taken; errorString() says which.
    bool lock(int waitMs);
    void unlock();
    bool isLocked() const { return fd >= 0; }
    QString errorString() const { return error; }

private:
    QString path;
    QString error;
    int fd = -1;
};

#endif
