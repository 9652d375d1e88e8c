// The limits a read that a user or a stored text decides runs under: raw SQL, a report's data
// sets, a translated meta-query. How long its statement may run and how many bytes its rows may
// bring back, from the settings ([Database] of the client's settings file, read by the report
// runner too), and the reasons a stopped read is told with, in Russian.
#ifndef READLIMITS_H
#define READLIMITS_H

#include <QString>
#include <QVariant>

struct ReadLimits
{
    // RawReadTimeLimit, seconds: a raw SQL text and each data set of a print.
    int rawTimeMs = 60000;
    // QueryTimeLimit, seconds: a translated meta-query.
    int queryTimeMs = 300000;
    // ReadByteLimit, megabytes: the values of all the rows one read brings back.
    qint64 bytes = 256LL * 1024 * 1024;

    // The limits the settings give, each at its default where the settings name none or a value
    // that is no positive number.
    static ReadLimits fromSettings();

    // What a value of a row takes: the bytes of a blob or of a text as held (two a character), 8
    // for anything else.
    static qint64 sizeOf(const QVariant &value);

    // Why a read was stopped.
    static QString timeExceeded(int ms);
    static QString bytesExceeded(qint64 bytes);
};

#endif
