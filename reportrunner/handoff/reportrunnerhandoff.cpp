/*
 * Handles the hand-off folder's files and lock. The client writes the template and an empty lock
 * file. A runner's FolderLock holds an exclusive flock on that file while it runs, and
 * isFolderInUse and removeOldFolders try the same lock to decide which folders may go. Outside
 * Unix no lock is taken, every folder counts as in use and none is removed.
 */
#include "reportrunnerhandoff.h"

#include "datasetfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtDebug>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The lock file opened and locked without waiting; -1 when there is none or another process
// holds it (*busy tells which).
int lockWithoutWaiting(const QString &folder, bool *busy)
{
    *busy = false;
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + ReportRunnerHandoff::lockFileName());
    // O_NOFOLLOW refuses a lock file that is a symbolic link. A missing lock file gives -1 with
    // busy false, so such a folder counts as free.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    int result;
    // A call interrupted by a signal is retried. LOCK_NB makes a lock held elsewhere fail at once
    // with EWOULDBLOCK, and only that error counts as busy.
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        *busy = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

// When the folder was handed off: its lock file's time, else the folder's own.
QDateTime handedOffAt(const QString &folder)
{
    const QFileInfo lock(folder + QLatin1Char('/') + ReportRunnerHandoff::lockFileName());
    // Without a lock file the folder's own time is used, so that folder still ages.
    return lock.exists() ? lock.lastModified() : QFileInfo(folder).lastModified();
}

} // namespace

QString ReportRunnerHandoff::runnerPath(const QString &dataDir)
{
#ifdef Q_OS_WIN
    return dataDir + QStringLiteral("/bin/tablora.exe");
#else
    return dataDir + QStringLiteral("/bin/tablora");
#endif
}

QString ReportRunnerHandoff::templateFileName(quint64 formId)
{
    return QStringLiteral("MaketReport%1.FR3").arg(formId);
}

bool ReportRunnerHandoff::writeTemplate(const QString &path, const QString &text, QString *error)
{
    QString content = text;
    // CR LF is first folded to LF so that the next replace does not double it: "a\r\nb" becomes
    // "a\nb" and then "a\r\nb", not "a\r\r\nb".
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return writeFile(path, content.toUtf8(), error);
}

bool ReportRunnerHandoff::writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.close();
    // close flushes buffered bytes, so an error that shows up only on the flush is caught here.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString ReportRunnerHandoff::dataSourceOf(const QString &driver, const QString &databaseName)
{
    // Only an SQLite name is a file. It is made absolute and cleaned so that the runner, working
    // in the hand-off folder, opens the same file.
    if (driver == QLatin1String("QSQLITE") && !databaseName.isEmpty())
        return QDir::cleanPath(QFileInfo(databaseName).absoluteFilePath());
    return databaseName;
}

bool ReportRunnerHandoff::isSqliteFile(const QString &dataSource)
{
    return QDir::isAbsolutePath(dataSource) && QFileInfo(dataSource).isFile();
}

QString ReportRunnerHandoff::sqliteReadOnlyUri(const QString &file)
{
    // Every character a URI gives a meaning ("?", "#", "%") and every one beyond ASCII escaped.
    return QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded(QUrl::FullyEncoded))
        + QStringLiteral("?mode=ro");
}

ReportRunnerHandoff::FolderLock::FolderLock(const QString &folder)
{
#ifdef Q_OS_UNIX
    bool busy = false;
    handle = lockWithoutWaiting(folder, &busy);
    if (busy)
        qWarning().noquote() << "tablora: the hand-off folder" << folder << "is held by another runner";
#else
    Q_UNUSED(folder)
#endif
}

ReportRunnerHandoff::FolderLock::~FolderLock()
{
#ifdef Q_OS_UNIX
    if (handle >= 0)
        ::close(handle);
#endif
}

bool ReportRunnerHandoff::isFolderInUse(const QString &folder)
{
#ifdef Q_OS_UNIX
    bool busy = false;
    const int fd = lockWithoutWaiting(folder, &busy);
    if (fd >= 0)
        ::close(fd);
    return busy;
#else
    // Without a way to ask, every folder counts as held and stays.
    Q_UNUSED(folder)
    return true;
#endif
}

bool ReportRunnerHandoff::makeLockFile(const QString &folder, QString *error)
{
    return writeFile(folder + QLatin1Char('/') + lockFileName(), QByteArray(), error);
}

bool ReportRunnerHandoff::removeFolder(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return true;
    // Single removals may fail unnoticed; the final rmdir alone decides the result.
    QStringList ours = dir.entryList({QStringLiteral("MaketReport*.FR3")}, QDir::Files | QDir::Hidden);
    ours << DataSetFile::fileName() << lockFileName();
    for (const QString &name : qAsConst(ours))
        dir.remove(name);
    // rmdir removes only an empty folder: whatever else is there stays with it.
    return QDir().rmdir(folder);
}

int ReportRunnerHandoff::removeOldFolders(const QString &tmpDir, qint64 minimumAgeSeconds)
{
    if (tmpDir.isEmpty())
        return 0;
    const QDateTime now = QDateTime::currentDateTime();
    int removed = 0;
    const QDir dir(tmpDir);
    for (const QString &name : dir.entryList({folderPrefix() + QStringLiteral("-*")},
                                             QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString folder = dir.filePath(name);
        // With the default 300 seconds, a folder handed off 200 seconds ago stays even if no
        // runner has locked it yet.
        if (handedOffAt(folder).secsTo(now) < minimumAgeSeconds)
            continue;
#ifdef Q_OS_UNIX
        // Held while the folder goes, so that no runner takes it meanwhile.
        bool busy = false;
        const int fd = lockWithoutWaiting(folder, &busy);
        // A folder locked by a running runner is skipped. A folder without a lock file gives fd -1
        // and is still removed.
        if (busy)
            continue;
        const bool gone = removeFolder(folder);
        if (fd >= 0)
            ::close(fd);
#else
        const bool gone = false;
#endif
        if (gone)
            ++removed;
    }
    return removed;
}
