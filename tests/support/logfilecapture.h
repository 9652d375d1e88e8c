// The program's log written to a file of its own at level 1 while the object lives, read back by
// finish() (closing the log writes the counts of what a flood left out). For tests that link the
// system utilities.
#ifndef LOGFILECAPTURE_H
#define LOGFILECAPTURE_H

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "systemutils.h"

class LogFileCapture
{
public:
    LogFileCapture() : path(dir.filePath(QStringLiteral("program.log"))), savedLevel(logLevel)
    {
        setLogLevel(1);
        setLogFileName(path, 2, 10 * 1024 * 1024);
    }
    ~LogFileCapture() { finish(); }
    QString finish()
    {
        if (!finished) {
            setLogFileName(QString(), 2, 0);
            setLogLevel(savedLevel);
            finished = true;
        }
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir dir;
    QString path;
    int savedLevel;
    bool finished = false;
};

#endif
