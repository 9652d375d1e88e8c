// The memory a server lets all its connections hold of frames that have not fully arrived: a
// connection takes from it what it keeps beyond a small allowance of its own, and gives it back
// when the frame is complete or the connection closes. One thread.
#ifndef NETFRAMEBUDGET_H
#define NETFRAMEBUDGET_H

#include <QtGlobal>

class NetFrameBudget
{
public:
    explicit NetFrameBudget(qint64 limitBytes) : limitBytes(limitBytes) {}

    // False, taking nothing, when the bytes do not fit.
    bool take(qint64 bytes)
    {
        if (bytes > limitBytes - usedBytes)
            return false;
        usedBytes += bytes;
        return true;
    }
    void give(qint64 bytes) { usedBytes = qMax<qint64>(0, usedBytes - bytes); }

    qint64 limit() const { return limitBytes; }
    qint64 used() const { return usedBytes; }

private:
    qint64 limitBytes;
    qint64 usedBytes = 0;
};

#endif
