/*
 * Writes each log line to a file that rotates by size, and sums up the lines of a source that
 * floods it. write() first closes every interval that has run out, then keys the line by
 * sourceOf() and lets itemised sources straight through. Any other line is counted against its
 * source: beyond floodLines in one interval it is only counted, and closeInterval() later appends
 * one summary line for it. A sink's own state is guarded by `mutex`, while the process-wide
 * itemised set has a mutex of its own. append() reopens the file when needed and rotates it before
 * a line that would pass maxBytes.
 */
#include "logfilesink.h"

#include "systemutils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>

namespace {

// Sources are places in the code; a line that starts with something else shares one entry.
const int maxSources = 64;

// Both statics serve every sink of the process, so the set has its own lock rather than any sink's
// `mutex`.
QMutex itemisedMutex;
// A function-local static is built on first use, so a call made during static initialisation still
// finds it ready.
QSet<QByteArray> &itemisedSources()
{
    static QSet<QByteArray> sources;
    return sources;
}

QByteArray clockText(qint64 msecsSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).toString(QStringLiteral("hh:mm:ss")).toUtf8();
}

// The head of the sink's own lines, in the form of every trace line.
QByteArray flood()
{
    // The sink writes this head through append(), never write(), so its own lines are never
    // counted against a source.
    return '"' + logLinePrefix(1).toUtf8() + "\" Log flood: ";
}

} // namespace

const int LogFileSink::defaultFloodLines = 50;
const int LogFileSink::defaultFloodIntervalMs = 10 * 1000;

// maxFiles is at least 1, and a bytes value of 0 or less turns rotation off. If open() fails, the
// file stays closed and append() tries again.
LogFileSink::LogFileSink(const QString &fileName, int files, qint64 bytes)
    : name(fileName), maxFiles(qMax(1, files)), maxBytes(bytes), file(fileName),
      floodLines(defaultFloodLines), floodIntervalMs(defaultFloodIntervalMs)
{
    clock.start();
    open();
}

LogFileSink::~LogFileSink()
{
    // The counts are written while the file is still open, since closeInterval() appends them.
    writeFloodCounts();
    file.close();
}

void LogFileSink::writeFloodCounts()
{
    QMutexLocker lock(&mutex);
    const qint64 now = clock.elapsed();
    // force makes each source that has lines left out write its count now and start a fresh
    // interval.
    for (auto it = sources.begin(); it != sources.end(); ++it)
        if (it->leftOut > 0)
            closeInterval(it.key(), *it, now, true);
}

void LogFileSink::keepItemised(const QByteArray &source)
{
    QMutexLocker lock(&itemisedMutex);
    itemisedSources().insert(source);
}

bool LogFileSink::isItemised(const QByteArray &source)
{
    QMutexLocker lock(&itemisedMutex);
    return itemisedSources().contains(source);
}

bool LogFileSink::isOpen() const { return file.isOpen(); }
QString LogFileSink::fileName() const { return name; }

// Both values are clamped to 1. With a limit of 1 line, only the first line of each interval is
// written.
void LogFileSink::setFloodLimit(int lines, int intervalMs)
{
    QMutexLocker lock(&mutex);
    floodLines = qMax(1, lines);
    floodIntervalMs = qMax(1, intervalMs);
}

bool LogFileSink::open()
{
    // Append keeps earlier lines across restarts. The permissions are set again after each
    // rotation, because rotation makes a new file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    // Log lines name users and databases: keep them to the owner.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void LogFileSink::rotate()
{
    file.close();
    // With one file the log is simply removed and restarts empty. With maxFiles 3: name.2 is
    // removed, name.1 becomes name.2, name becomes name.1, and a new name is opened. The oldest is
    // removed first because QFile::rename does not overwrite an existing file.
    if (maxFiles <= 1) {
        QFile::remove(name);
    } else {
        QFile::remove(QStringLiteral("%1.%2").arg(name).arg(maxFiles - 1));
        for (int i = maxFiles - 2; i >= 1; --i) {
            const QString from = QStringLiteral("%1.%2").arg(name).arg(i);
            if (QFile::exists(from))
                QFile::rename(from, QStringLiteral("%1.%2").arg(name).arg(i + 1));
        }
        QFile::rename(name, name + QStringLiteral(".1"));
    }
    open();
}

void LogFileSink::append(const QByteArray &line)
{
    if (!file.isOpen() && !open())
        return;
    const qint64 size = file.size();
    // size > 0 lets a line longer than maxBytes go into an empty file instead of rotating over and
    // over. With maxBytes 1000 and size 990, a 9-byte line fits (990+9+1 = 1000), while a 10-byte
    // line rotates first.
    if (maxBytes > 0 && size > 0 && size + line.size() + 1 > maxBytes)
        rotate();
    // The file may have failed to reopen after rotate().
    if (!file.isOpen())
        return;
    file.write(line);
    file.write("\n", 1);
    file.flush();
}

// For `"<time> [1]" NetServer: started` the key is "NetServer:". A line with no opening quote, or
// no closing one, is keyed by its first word. An empty line gets the empty key. Keys are capped at
// 80 bytes.
QByteArray LogFileSink::sourceOf(const QByteArray &line)
{
    // Trace lines begin with their quoted time and level.
    int from = 0;
    if (line.startsWith('"')) {
        const int end = line.indexOf('"', 1);
        if (end > 0)
            from = end + 1;
    }
    while (from < line.size() && line.at(from) == ' ')
        ++from;
    int to = from;
    while (to < line.size() && line.at(to) != ' ')
        ++to;
    return line.mid(from, qMin(to - from, 80));
}

void LogFileSink::closeInterval(const QByteArray &source, Source &state, qint64 now, bool force)
{
    if (!force && now - state.intervalStart < floodIntervalMs)
        return;
    if (state.leftOut > 0) {
        // The end time is the start time plus the time elapsed on the monotonic clock, so a change
        // of the wall clock during the interval does not shift it.
        const qint64 end = state.intervalStartTime + (now - state.intervalStart);
        append(flood() + QByteArray::number(state.leftOut) + " lines of \"" + source + "\" left out between "
               + clockText(state.intervalStartTime) + " and " + clockText(end));
    }
    // Summing up goes on while the source keeps the pace of a flood.
    state.flooding = state.flooding ? state.lines >= floodLines : state.leftOut > 0;
    // The counts are zeroed only after the flooding decision has read them. With floodLines 50: 70
    // lines give 20 left out and start flooding. In the next interval 30 lines are all counted;
    // then 30 < 50 ends the flood.
    state.lines = 0;
    state.leftOut = 0;
    state.intervalStart = now;
    state.intervalStartTime = QDateTime::currentMSecsSinceEpoch();
}

void LogFileSink::write(const QByteArray &line)
{
    QMutexLocker lock(&mutex);
    const qint64 now = clock.elapsed();
    // Counts of intervals that ended meanwhile come before this line.
    for (auto it = sources.begin(); it != sources.end(); ++it)
        if (it->leftOut > 0 || it->flooding)
            closeInterval(it.key(), *it, now, false);

    // Itemised sources are checked before the table, so they never take one of its entries.
    QByteArray key = sourceOf(line);
    if (isItemised(key)) {
        append(line);
        return;
    }
    // Once maxSources distinct keys are held, each new key shares the empty key, so the table
    // holds at most maxSources + 1 entries.
    if (!sources.contains(key) && sources.size() >= maxSources)
        key.clear();
    auto found = sources.find(key);
    if (found == sources.end()) {
        Source fresh;
        fresh.intervalStart = now;
        fresh.intervalStartTime = QDateTime::currentMSecsSinceEpoch();
        found = sources.insert(key, fresh);
    } else {
        // The loop above skips quiet sources, so an ordinary source's interval is closed here,
        // when its next line comes.
        closeInterval(key, *found, now, false);
    }
    Source &source = *found;
    ++source.lines;
    if (!source.flooding && source.lines <= floodLines) {
        append(line);
        return;
    }
    // The announcement comes once per flood, at the first line left out. A source already flooding
    // gets only the summaries. With the default interval the number reads "10".
    if (source.leftOut == 0 && !source.flooding)
        append(flood() + "\"" + key + "\" wrote " + QByteArray::number(floodLines) + " lines in "
               + QByteArray::number(floodIntervalMs / 1000.0) + " s; its further lines are counted");
    ++source.leftOut;
}
