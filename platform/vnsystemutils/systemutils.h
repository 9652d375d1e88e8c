// Process-wide system services: the text codec, message boxes through one sink, the data and
// temporary folders, small file helpers and the log settings.
#ifndef SYSTEMUTILS_H
#define SYSTEMUTILS_H

#include "messagesink.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QTextCodec;

class SystemUtils : public QObject
{
    Q_OBJECT
public:
    explicit SystemUtils(QObject *parent = nullptr);
    ~SystemUtils() override;

    // UTF-8: the sources and the stored texts are UTF-8.
    QTextCodec *getCodec() const;

    // The 8-bit code page of files that outside programs read (DBF tables and their memo
    // files, text and CSV exports): the setting "SystemUtils/fileCodec" (the user's, else the
    // system-wide one), "Windows-1251" when unset or unknown to Qt. Read once per process.
    // Static, so the DBF library and exports use it without an instance.
    static QString getFileCodecName();
    static QTextCodec *getFileCodec();
    // Stores the name in the user's settings and uses it from now on; a name Qt has no codec
    // for is refused (false, with a log line) and changes nothing.
    static bool setFileCodecName(const QString &name);

    // Message boxes. Texts left empty are not shown. showErrorMessage with the flag false tells
    // news rather than an error: an information box. Every box is modal.
    void showErrorMessage(const QString &message, const QString &hint, const QString &detail,
                          const QString &caption, bool flag = true);
    void showInfoMessage(const QString &message, const QString &hint, const QString &detail,
                         const QString &caption);
    // 0 = declined, anything else = agreed (see MessageSink::showQuestion).
    int showQuestion(const QString &question, const QStringList &answers = QStringList());

    // The sink every box goes through; null restores the built-in choice (window in a GUI
    // process, log line otherwise). Returns the previous sink. Process-wide.
    static MessageSink *setMessageSink(MessageSink *sink);
    static MessageSink *messageSink();

    // Every program reads and writes its arguments, file names, environment, hand-off files and
    // the texts its database drivers pass on as UTF-8, whatever the locale (C, or a locale that
    // is not installed, reads as ASCII): Qt's local 8-bit codec and the C library's character
    // type (which ODBC converts by) become UTF-8; the other parts of the locale stay. Runs by
    // itself when a process that links this library makes its application object (the locale is
    // set there); calling it again changes nothing.
    static void useUtf8Encoding();

    // The program's data folder (plugins/, metabase/, charts/, bin/, images/, styles/,
    // translations/): VN_DATA_DIR when set, else <executable folder>/../share/vespera.
    // Both kinds give it.
    QString getDataDir(int kind = 0) const;
    // The data folder without an instance: env VN_DATA_DIR, else <exe dir>/../share/vespera.
    static QString defaultDataDir();

    // The programs speak Russian whatever the system's locale: Russian becomes the default
    // locale (month and day names, the calendars), and Qt's Russian catalogues translate its
    // own dialogs and buttons. The catalogues are looked for in the folders given, else in
    // Qt's translations folder, $QTDIR/translations and the data folder's translations/. Done
    // once per process, in the GUI thread; gives the names of the catalogues installed (none,
    // with a log line, when they are missing).
    static QStringList installRussianLanguage(const QStringList &folders = QStringList());
    // A folder private to the user (0700), empty with a log line when it cannot be made safe.
    QString getTmpDir() const;
    // A new sub-folder of the temporary folder for one hand-off, empty on failure.
    QString makeTmpSubDir(const QString &prefix) const;
    // The path of that file name inside the temporary folder.
    QString generateTmpPath(const QString &fileName) const;

    QString getEnv(const QString &name) const;
    // Forward slashes (a backslash is a separator too) and a clean path.
    QString fixPath(const QString &path) const;

    bool writeDataToFile(const QString &path, const QByteArray &data) const;
    // Empty when the file is missing or unreadable (with a log line).
    QByteArray readDataFromFile(const QString &path) const;
    bool removeFile(const QString &path) const;

    // The folder of the last file the user chose, shared by every module and kept in the
    // user's settings; the home folder at first.
    QString getLastDir() const;
    void setLastFileName(const QString &fileName);

    // Files of the data folder's images/ and styles/ by name; empty when missing.
    QString getImage(const QString &name) const;
    QString getStyleSheet(const QString &name) const;
    QString getStyleSheetPath(const QString &name) const;

private:
    void deliver(MessageSink::Kind kind, const QString &message, const QString &hint,
                 const QString &detail, const QString &caption);
};

extern SystemUtils *systemUtils;

// A line of level N is written only when logLevel is at least N (1 errors, 3 information,
// 7 traces).
extern int logLevel;
// The current log file; empty when Qt messages go wherever the program's handler sends them.
extern QString logFileName;
void setLogLevel(int level);
// Sends every Qt message to the file, keeping `files` files of at most `bytes` bytes each
// (e.g. 5 and 1000000). An empty name closes the file and restores the previous handler.
void setLogFileName(const QString &fileName, int files, int bytes);
// The first item of a trace line: "dd.MM.yy hh:mm:ss.zzz [level]" in local time, e.g.
//   if (logLevel > 2) qDebug() << logLinePrefix(3) << "DBUtils::Opened" << name;
QString logLinePrefix(int level);

#endif
