/*
 * Provides the process-wide services behind SystemUtils: a log file, message boxes routed to a
 * sink, a shared code page for outside files, a private temporary folder, and the data folders for
 * images and styles. setLogFileName() swaps the LogFileSink under logMutex and installs
 * logFileHandler, which feeds every Qt message to that sink. Boxes and questions go first to the
 * installed MessageSink; without one they become a log line when no widget window can be shown,
 * and a QMessageBox otherwise. The stored code page and the last folder go through
 * ProgramSettings.
 */
#include "systemutils.h"

#include "logfilesink.h"
#include "programsettings.h"

#include <applicationconstants.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>
#include <QTranslator>

#include <clocale>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

// The destructor clears this only when it names the object being destroyed.
SystemUtils *systemUtils = nullptr;
// Compared with each message's level: level-1 notes need a value above 0, and level-3 notes need a
// value above 2.
int logLevel = 1;
QString logFileName;

namespace {

// Without TZ the C library looks at /etc/localtime again on every local-time conversion (a file
// system call per date read or written). Naming that same file keeps the zone read once per
// process; a TZ the user set (an empty one means UTC) stays as it is. Done at load, before any
// thread runs.
const bool localZoneKept = [] {
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    return true;
}();

// Qt's application object sets the process's locale from the environment when it is made; the
// text encoding is set right after, for every program of the system.
void useUtf8AtStart()
{
    SystemUtils::useUtf8Encoding();
}
// Registered to run as each application object is built, whether a QCoreApplication or a
// QApplication.
Q_COREAPP_STARTUP_FUNCTION(useUtf8AtStart)

MessageSink *currentSink = nullptr;

// Guards logSink. It is held across each write, so the sink is never swapped in the middle of a
// line.
QMutex logMutex;
LogFileSink *logSink = nullptr;
QtMessageHandler previousHandler = nullptr;
bool handlerInstalled = false;

// Every type and level is written. Callers put their own time and level in the text with
// logLinePrefix().
void logFileHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(type)
    Q_UNUSED(context)
    // The sink is replaced only under the mutex, so a message never meets a deleted file.
    QMutexLocker lock(&logMutex);
    if (logSink)
        logSink->write(message.toUtf8());
}

// When the application ends, the counts of lines that a flood left out are written, so that
// the log's last word on a flood is not lost.
void writeLogFloodCounts()
{
    // Registered by qAddPostRoutine, so it runs when the application object is destroyed.
    QMutexLocker lock(&logMutex);
    if (logSink)
        logSink->writeFloodCounts();
}

const QString lastDirKey = QStringLiteral("SystemUtils/lastDir");
const QString fileCodecKey = QStringLiteral("SystemUtils/fileCodec");
// Used when the settings name no code page, or name one Qt does not know.
const char defaultFileCodecName[] = "Windows-1251";

// The code page of files for outside programs, read from the settings at first use.
struct FileCodec {
    // Guards the lazy load and any later change, since getFileCodec() may be called from any
    // thread.
    QMutex mutex;
    bool loaded = false;
    QString name;
    QTextCodec *codec = nullptr;
};
FileCodec fileCodec;

// The caller holds fileCodec.mutex. loaded is set first, so a missing or bad setting is read once
// per process, and later edits to the settings file are not seen.
void loadFileCodec()
{
    if (fileCodec.loaded)
        return;
    fileCodec.loaded = true;
    fileCodec.name = QString::fromLatin1(defaultFileCodecName);
    fileCodec.codec = QTextCodec::codecForName(defaultFileCodecName);
    ProgramSettings settings;
    const QString stored = settings.value(fileCodecKey).toString().trimmed();
    if (stored.isEmpty())
        return;
    if (QTextCodec *codec = QTextCodec::codecForName(stored.toLatin1())) {
        fileCodec.name = stored;
        fileCodec.codec = codec;
    } else {
        qWarning().noquote() << logLinePrefix(1) << "SystemUtils::Unknown code page" << stored << "in the setting"
                             << fileCodecKey << "- using" << defaultFileCodecName;
    }
}

// A folder of ours: a real folder (not a link), owned by this user, closed to others.
bool makePrivateDir(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    // EEXIST is accepted here; the checks below then decide whether the existing path may be used.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat does not follow links, so a link named like the folder fails the S_ISDIR test. The
    // folder must also belong to the calling user.
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Mode 0755 gives 0755 & 077 = 055, so it is tightened to 0700. A folder already at 0700 is
    // left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0)
        return false;
    return true;
}

// Suffixes are tried in order, and an empty suffix lets a name that carries its own extension
// match. For "logo", getImage() tries logo.png, logo.svg, logo.ico, logo.jpg, then logo.
QString firstExisting(const QString &folder, const QString &name, const QStringList &suffixes)
{
    if (name.isEmpty())
        return QString();
    for (const QString &suffix : suffixes) {
        const QString path = folder + QLatin1Char('/') + name + suffix;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

} // namespace

// Local time to milliseconds, then the level in brackets, as every trace line begins.
QString logLinePrefix(int level)
{
    return QStringLiteral("%1 [%2]")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss.zzz")))
        .arg(level);
}

void setLogLevel(int level) { logLevel = level; }

// The old sink is unhooked under the lock and deleted after it, so its closing flood counts are
// written without holding logMutex; the handler can no longer reach it.
void setLogFileName(const QString &fileName, int files, int bytes)
{
    LogFileSink *old = nullptr;
    bool opened = true;
    {
        QMutexLocker lock(&logMutex);
        old = logSink;
        logSink = nullptr;
        if (!fileName.isEmpty()) {
            // The log's folder is made first, since the sink opens the file at once.
            QDir().mkpath(QFileInfo(fileName).absolutePath());
            logSink = new LogFileSink(fileName, files, bytes);
            // Noted here, so the complaint below goes to stderr rather than to the log that failed
            // to open.
            opened = logSink->isOpen();
        }
        logFileName = fileName;
    }
    delete old;
    // The handler is installed once, keeping the one it replaced so that an empty name can restore
    // it.
    if (!fileName.isEmpty() && !handlerInstalled) {
        previousHandler = qInstallMessageHandler(logFileHandler);
        handlerInstalled = true;
        // A static's initialiser runs once, so the post routine is added once per process even if
        // the handler is removed and installed again.
        static const bool atEnd = (qAddPostRoutine(writeLogFloodCounts), true);
        Q_UNUSED(atEnd)
    } else if (fileName.isEmpty() && handlerInstalled) {
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
        handlerInstalled = false;
    }
    // stderr, because the log file itself is what failed.
    if (!opened)
        fprintf(stderr, "SystemUtils::Can't open the log file %s\n", qPrintable(fileName));
}

SystemUtils::SystemUtils(QObject *parent) : QObject(parent) {}

SystemUtils::~SystemUtils()
{
    if (systemUtils == this)
        systemUtils = nullptr;
}

// Always UTF-8, whatever the file code page is set to.
QTextCodec *SystemUtils::getCodec() const
{
    return QTextCodec::codecForName("UTF-8");
}

QString SystemUtils::getFileCodecName()
{
    QMutexLocker lock(&fileCodec.mutex);
    loadFileCodec();
    return fileCodec.name;
}

QTextCodec *SystemUtils::getFileCodec()
{
    QMutexLocker lock(&fileCodec.mutex);
    loadFileCodec();
    return fileCodec.codec;
}

// The name is checked before the lock is taken. On success it is kept trimmed, in memory and in
// the settings, and loaded is set so that a later load cannot replace it.
bool SystemUtils::setFileCodecName(const QString &name)
{
    const QString trimmed = name.trimmed();
    QTextCodec *codec = trimmed.isEmpty() ? nullptr : QTextCodec::codecForName(trimmed.toLatin1());
    if (!codec) {
        qWarning().noquote() << logLinePrefix(1) << "SystemUtils::Unknown code page" << name << "refused";
        return false;
    }
    QMutexLocker lock(&fileCodec.mutex);
    fileCodec.loaded = true;
    fileCodec.name = trimmed;
    fileCodec.codec = codec;
    ProgramSettings settings;
    settings.setValue(fileCodecKey, trimmed);
    return true;
}

// No lock is taken. The previous sink is returned so the caller can put it back, as
// MessageRecorder does.
MessageSink *SystemUtils::setMessageSink(MessageSink *sink)
{
    MessageSink *old = currentSink;
    currentSink = sink;
    return old;
}

MessageSink *SystemUtils::messageSink() { return currentSink; }

// Boxes need a QApplication and its own thread. A QCoreApplication, a worker thread, or no
// application at all takes the log path.
static bool canShowWindows()
{
    QCoreApplication *app = QCoreApplication::instance();
    return qobject_cast<QApplication *>(app) && QThread::currentThread() == app->thread();
}

void SystemUtils::deliver(MessageSink::Kind kind, const QString &message, const QString &hint,
                          const QString &detail, const QString &caption)
{
    // An installed sink takes every message, even in a GUI process.
    if (currentSink) {
        currentSink->showMessage(kind, message, hint, detail, caption);
        return;
    }
    if (!canShowWindows()) {
        // Without a desktop a box would abort the process or block it for good.
        if (logLevel > 0)
            qDebug() << logLinePrefix(1)
                     << (kind == MessageSink::Error ? "SystemUtils::Error message" : "SystemUtils::Info message")
                     << message << hint << detail << caption;
        return;
    }
    // With no caption, the title follows the kind. The box is parented to the active window, so it
    // stays in front of it.
    QMessageBox box(kind == MessageSink::Error ? QMessageBox::Critical : QMessageBox::Information,
                    caption.isEmpty() ? (kind == MessageSink::Error ? QStringLiteral("Ошибка")
                                                                    : QStringLiteral("Информация"))
                                      : caption,
                    message, QMessageBox::Ok, QApplication::activeWindow());
    if (!hint.isEmpty())
        box.setInformativeText(hint);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}

// flag chooses the kind: true gives an error box, false an info box.
void SystemUtils::showErrorMessage(const QString &message, const QString &hint, const QString &detail,
                                   const QString &caption, bool flag)
{
    // Callers pass false for news told through the same call, such as a deletion that worked.
    deliver(flag ? MessageSink::Error : MessageSink::Info, message, hint, detail, caption);
}

void SystemUtils::showInfoMessage(const QString &message, const QString &hint, const QString &detail,
                                  const QString &caption)
{
    deliver(MessageSink::Info, message, hint, detail, caption);
}

int SystemUtils::showQuestion(const QString &question, const QStringList &answers)
{
    if (currentSink)
        return currentSink->showQuestion(question, answers);
    // Without a desktop every question counts as declined and returns 0.
    if (!canShowWindows()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "SystemUtils::Question declined without a desktop" << question;
        return 0;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Вопрос"), question, QMessageBox::NoButton,
                    QApplication::activeWindow());
    // No is the default button, so Enter declines. Yes returns 1.
    if (answers.isEmpty()) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? 1 : 0;
    }
    // The first answer declines; of three or more the last cancels, and Esc or closing the box
    // chooses it (of fewer, the first). The box places them by these roles as the desktop does.
    QList<QAbstractButton *> buttons;
    // For {"No", "Yes", "Cancel"} the roles are No, Yes and Reject, and the index of the button
    // clicked comes back: 2 for Cancel.
    for (int i = 0; i < answers.size(); ++i) {
        QMessageBox::ButtonRole role = QMessageBox::YesRole;
        if (i == 0)
            role = QMessageBox::NoRole;
        else if (i == answers.size() - 1 && answers.size() > 2)
            role = QMessageBox::RejectRole;
        buttons.append(box.addButton(answers.at(i), role));
    }
    box.exec();
    // If no button of the list was clicked, the answer is 0, as a decline.
    const int index = buttons.indexOf(box.clickedButton());
    return index < 0 ? 0 : index;
}

// Every kind maps to the same folder.
QString SystemUtils::getDataDir(int kind) const
{
    Q_UNUSED(kind)
    return defaultDataDir();
}

// VN_DATA_DIR, when set, wins. Otherwise the share folder is taken beside the program's folder: a
// program in /opt/app/bin gets /opt/app/share/… cleaned of its "..".
QString SystemUtils::defaultDataDir()
{
    const QString env = qEnvironmentVariable("VN_DATA_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vespera"));
}

// Qt's locale codec becomes UTF-8 whatever the C library uses. Only LC_CTYPE is changed
// afterwards, so number and date formats stay as the environment set them.
void SystemUtils::useUtf8Encoding()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    const char *codeset = nl_langinfo(CODESET);
    if (codeset && (qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0))
        return;
    // The candidates are tried in order, and the first locale the system has is kept.
    for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name))
            return;
    qWarning("SystemUtils: the system has no UTF-8 locale; texts beyond ASCII may reach the database "
             "drivers changed");
}

// The work is done once per process: a second call returns the first call's result, even with
// other folders.
QStringList SystemUtils::installRussianLanguage(const QStringList &folders)
{
    static bool done = false;
    static QStringList installed;
    if (done)
        return installed;
    done = true;
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    QStringList places = folders;
    if (places.isEmpty()) {
        places << QLibraryInfo::location(QLibraryInfo::TranslationsPath)
               << QStringLiteral("/usr/share/qt5/translations");
        const QString qtDir = qEnvironmentVariable("QTDIR");
        if (!qtDir.isEmpty())
            places << qtDir + QStringLiteral("/translations");
        places << defaultDataDir() + QStringLiteral("/translations");
    }
    // "qt_ru" names the catalogues of every module; "qtbase_ru" alone covers the widgets'
    // dialogs and buttons when the meta catalogue is missing.
    for (const QString &name : {QStringLiteral("qt"), QStringLiteral("qtbase")}) {
        // The first folder holding a catalogue wins. "qtbase" is tried only when no folder has
        // "qt".
        for (const QString &folder : qAsConst(places)) {
            // The translator is parented to the application object. It is deleted when its load
            // fails, so only installed translators stay alive.
            auto *translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(russian, name, QStringLiteral("_"), folder)) {
                QCoreApplication::installTranslator(translator);
                installed << name + QStringLiteral("_ru");
                break;
            }
            delete translator;
        }
        if (!installed.isEmpty())
            break;
    }
    if (installed.isEmpty())
        qWarning().noquote() << logLinePrefix(1) << "SystemUtils::Qt's Russian translations not found in"
                             << places.join(QStringLiteral(", "))
                             << "(Debian package qttranslations5-l10n); Qt's own dialogs stay in English";
    return installed;
}

// The path is cached and reused while it is still a folder. Otherwise it is rebuilt: a subfolder
// of the runtime folder, or the temporary folder named with the user id. The result is empty when
// no private folder can be made.
QString SystemUtils::getTmpDir() const
{
    static QMutex mutex;
    static QString cached;
    QMutexLocker lock(&mutex);
    if (!cached.isEmpty() && QFileInfo(cached).isDir())
        return cached;
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QString path;
    // The runtime folder itself must pass the same checks before anything is made in it.
    if (!base.isEmpty() && makePrivateDir(base))
        path = base + QStringLiteral("/vespera");
    else
        path = QDir::tempPath() + QStringLiteral("/vespera-%1").arg(::getuid());
    if (!makePrivateDir(path)) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "SystemUtils::Temporary folder is not private, refused" << path;
        return QString();
    }
    cached = path;
    return cached;
}

QString SystemUtils::makeTmpSubDir(const QString &prefix) const
{
    const QString tmp = getTmpDir();
    if (tmp.isEmpty())
        return QString();
    // QTemporaryDir replaces XXXXXX with random characters, so each call makes a new folder. An
    // empty prefix becomes "handoff".
    QTemporaryDir dir(tmp + QLatin1Char('/') + (prefix.isEmpty() ? QStringLiteral("handoff") : prefix)
                      + QStringLiteral("-XXXXXX"));
    if (!dir.isValid()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "SystemUtils::Can't make a temporary folder" << dir.errorString();
        return QString();
    }
    // The folder outlives this object; removing it is the caller's task.
    dir.setAutoRemove(false);
    return dir.path();
}

QString SystemUtils::generateTmpPath(const QString &fileName) const
{
    const QString tmp = getTmpDir();
    if (tmp.isEmpty())
        return QString();
    // Only the file-name part is kept: "a\\b\\c.txt" becomes "c.txt" in the temporary folder. The
    // path is not made unique.
    return tmp + QLatin1Char('/') + QFileInfo(fixPath(fileName)).fileName();
}

QString SystemUtils::getEnv(const QString &name) const
{
    return QProcessEnvironment::systemEnvironment().value(name);
}

// Backslashes become slashes before cleaning: "C:\\data\\..\\x.txt" becomes "C:/x.txt".
QString SystemUtils::fixPath(const QString &path) const
{
    if (path.isEmpty())
        return path;
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(p);
}

bool SystemUtils::writeDataToFile(const QString &path, const QByteArray &data) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // or short write leaves the old file as it was.
    QSaveFile file(fixPath(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "SystemUtils::Can't write file" << path << file.errorString();
        return false;
    }
    return true;
}

QByteArray SystemUtils::readDataFromFile(const QString &path) const
{
    QFile file(fixPath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "SystemUtils::Can't read file" << path << file.errorString();
        return QByteArray();
    }
    // An empty array comes back both for an empty file and for a file that could not be opened.
    return file.readAll();
}

bool SystemUtils::removeFile(const QString &path) const
{
    const QString p = fixPath(path);
    // A missing file counts as removed.
    if (!QFileInfo::exists(p))
        return true;
    if (!QFile::remove(p)) {
        if (logLevel > 0)
            qDebug() << logLinePrefix(1) << "SystemUtils::Can't remove file" << path;
        return false;
    }
    return true;
}

QString SystemUtils::getLastDir() const
{
    ProgramSettings settings;
    const QString dir = settings.value(lastDirKey).toString();
    // The stored folder is used only if it still exists; otherwise the home folder is returned.
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        return dir;
    return QDir::homePath();
}

void SystemUtils::setLastFileName(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    const QFileInfo info(fixPath(fileName));
    // A folder is kept as it is, and a file gives its folder. Relative paths resolve against the
    // current folder.
    const QString dir = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    ProgramSettings settings;
    settings.setValue(lastDirKey, dir);
}

QString SystemUtils::getImage(const QString &name) const
{
    const QString path = firstExisting(getDataDir(0) + QStringLiteral("/images"), name,
                                       {QStringLiteral(".png"), QStringLiteral(".svg"),
                                        QStringLiteral(".ico"), QStringLiteral(".jpg"), QString()});
    // Missing images are noted only at level 3.
    if (path.isEmpty() && logLevel > 2)
        qDebug() << logLinePrefix(3) << "SystemUtils::No image" << name;
    return path;
}

QString SystemUtils::getStyleSheetPath(const QString &name) const
{
    return firstExisting(getDataDir(0) + QStringLiteral("/styles"), name,
                         {QStringLiteral(".qss"), QStringLiteral(".css"), QString()});
}

QString SystemUtils::getStyleSheet(const QString &name) const
{
    const QString path = getStyleSheetPath(name);
    if (path.isEmpty()) {
        if (logLevel > 2)
            qDebug() << logLinePrefix(3) << "SystemUtils::No style sheet" << name;
        return QString();
    }
    // Style sheets are read as UTF-8.
    return QString::fromUtf8(readDataFromFile(path));
}

#include "moc_systemutils.cpp"
