// The log file behind setLogFileName: every Qt message becomes one line of a file that
// rotates by size, keeping a fixed number of files (name, name.1, name.2 ...).
//
// A flood of lines from one source (a line's first word after its time and level, such as
// "LoginServer::Login" or "NetServer") does not rotate the history away: once a source has
// written floodLines lines within one interval, its further lines are counted instead, and
// one line says how many were left out when the interval ends. A source that flooded stays
// summed up until an interval passes in which it wrote fewer than floodLines lines. A source
// declared itemised is never summed up: its lines are few by their nature (the failed logins of
// real users, which the login server itself slows down) and each one matters.
#ifndef LOGFILESINK_H
#define LOGFILESINK_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QString>

class LogFileSink
{
public:
    static const int defaultFloodLines;        // 50
    static const int defaultFloodIntervalMs;   // 10 s

    LogFileSink(const QString &fileName, int files, qint64 bytes);
    // Writes the counts of the lines left out so far.
    ~LogFileSink();

    bool isOpen() const;
    QString fileName() const;
    // Appends the line and a line feed, rotating first when the line would not fit; a line of
    // a flooding source is only counted.
    void write(const QByteArray &line);
    void setFloodLimit(int lines, int intervalMs);
    // For every sink of the process, now and later: the source's lines are always written.
    static void keepItemised(const QByteArray &source);
    static bool isItemised(const QByteArray &source);
    // Writes the counts of the lines left out so far, without waiting for their intervals.
    void writeFloodCounts();

private:
    struct Source {
        qint64 intervalStart = 0;      // on `clock`
        qint64 intervalStartTime = 0;  // milliseconds since the epoch, for the summary
        int lines = 0;                 // in this interval, written or not
        int leftOut = 0;
        bool flooding = false;
    };

    bool open();
    void rotate();
    void append(const QByteArray &line);
    static QByteArray sourceOf(const QByteArray &line);
    // Ends the source's interval when it is over (or `force`), writing its count.
    void closeInterval(const QByteArray &name, Source &source, qint64 now, bool force);

    QString name;
    int maxFiles;
    qint64 maxBytes;
    QFile file;
    QMutex mutex;
    int floodLines;
    int floodIntervalMs;
    QElapsedTimer clock;
    QHash<QByteArray, Source> sources;
};

#endif
