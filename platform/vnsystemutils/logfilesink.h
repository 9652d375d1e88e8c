// The log file behind setLogFileName: every Qt message becomes one line of a file that
// rotates by size, keeping a fixed number of files (name, name.1, name.2 ...).
#ifndef LOGFILESINK_H
#define LOGFILESINK_H

#include <QFile>
#include <QMutex>
#include <QString>

class LogFileSink
{
public:
    LogFileSink(const QString &fileName, int files, qint64 bytes);
    ~LogFileSink();

    bool isOpen() const;
    QString fileName() const;
    // Appends the line and a line feed, rotating first when the line would not fit.
    void write(const QByteArray &line);

private:
    bool open();
    void rotate();

    QString name;
    int maxFiles;
    qint64 maxBytes;
    QFile file;
    QMutex mutex;
};

#endif
