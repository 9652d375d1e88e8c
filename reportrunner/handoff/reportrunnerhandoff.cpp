#include "reportrunnerhandoff.h"

#include "datasetfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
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
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    int result;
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

QString ReportRunnerHandoff::sqliteExtensionPath(const QString &dataDir)
{
    return dataDir + QStringLiteral("/bin/vnsqlitelower.so");
}

QString ReportRunnerHandoff::templateFileName(quint64 formId)
{
    return QStringLiteral("MaketReport%1.FR3").arg(formId);
}

bool ReportRunnerHandoff::writeTemplate(const QString &path, const QString &text, QString *error)
{
    QString content = text;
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
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString ReportRunnerHandoff::dataSourceOf(const QString &driver, const QString &databaseName)
{
    if (driver == QLatin1String("QSQLITE") && !databaseName.isEmpty())
        return QDir::cleanPath(QFileInfo(databaseName).absoluteFilePath());
    return databaseName;
}

bool ReportRunnerHandoff::isSqliteFile(const QString &dataSource)
{
    return QDir::isAbsolutePath(dataSource) && QFileInfo(dataSource).isFile();
}

QString ReportRunnerHandoff::odbcValue(const QString &value)
{
    const bool quote = value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{'))
        || value.contains(QLatin1Char('}')) || value.contains(QLatin1Char('='))
        || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!quote)
        return value;
    QString inner = value;
    inner.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}

QString ReportRunnerHandoff::odbcDatabaseName(const QString &dataSource, const QString &dataDir)
{
    // The file as an SQLite URI with every byte beyond plain ASCII escaped: the ODBC driver
    // manager passes a connection string's text beyond ASCII to the SQLite driver changed.
    if (isSqliteFile(dataSource))
        return QStringLiteral("DRIVER={SQLite3};Database=%1;LoadExt=%2")
            .arg(odbcValue(QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(dataSource, "/"))),
                 odbcValue(odbcExtensionPath(sqliteExtensionPath(dataDir))));
    return odbcValue(dataSource);
}

QString ReportRunnerHandoff::odbcExtensionPath(const QString &path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (plain.match(path).hasMatch())
        return path;
#ifdef Q_OS_LINUX
    // One descriptor per file for the life of the process: a connection may load the
    // extension again whenever it is opened.
    static QMutex mutex;
    static QHash<QString, QString> links;
    QMutexLocker lock(&mutex);
    const auto known = links.constFind(path);
    if (known != links.constEnd())
        return *known;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return path;
    const QString link = QStringLiteral("/proc/self/fd/%1").arg(fd);
    if (!QFileInfo(link).exists()) {
        ::close(fd);
        return path;
    }
    links.insert(path, link);
    return link;
#else
    return path;
#endif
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
        if (handedOffAt(folder).secsTo(now) < minimumAgeSeconds)
            continue;
#ifdef Q_OS_UNIX
        // Held while the folder goes, so that no runner takes it meanwhile.
        bool busy = false;
        const int fd = lockWithoutWaiting(folder, &busy);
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
