// What the client and the report runner agree on for one hand-off, besides the argument and the
// data-set file: where the runner lives, the template file, how the password travels, and what
// the data-source field names.
//
// The folder: every hand-off gets a new folder of its own inside the user's private temporary
// folder; it holds the template file, "Tablora.ini" and the lock file, and is the runner's
// working folder. The runner is started from its place in the data folder's bin/ with an
// argument list (no shell). The runner holds the lock file locked for as long as it runs; the
// client removes the folder when its runner ends, and before the next hand-off it removes the
// folders that no running runner holds (left behind when a client ended before its runner).
//
// The data-source field:
// - PostgreSQL: the client's database name, which the runner takes as the name of an ODBC data
//   source of its machine (odbc.ini), with the user and the password of the argument.
// - SQLite: the absolute path of the client's main database file (what DBUtils gives as the
//   database name, made absolute). A data source that is an absolute path naming an existing
//   file is an SQLite file: the runner connects through the SQLite3 ODBC driver to that file,
//   loads the data folder's bin/vnsqlitelower.so (the Unicode lower-case function that
//   translated meta-queries call), attaches s_content and s_meta from their files beside it
//   (DBUtils::schemaFilePath) and passes no user or password (SQLite has no accounts; the
//   file's permissions guard it).
#ifndef REPORTRUNNERHANDOFF_H
#define REPORTRUNNERHANDOFF_H

#include <QString>

class ReportRunnerHandoff
{
public:
    // The environment variable that carries the database password to the runner; the runner
    // takes it when the argument's password field is empty.
    static QString passwordVariable() { return QStringLiteral("VN_TABLORA_PASSWORD"); }
    // The environment variable that carries the print form's name, which a template without a
    // name of its own takes for the title of its PDF and the file an export proposes.
    static QString formNameVariable() { return QStringLiteral("VN_TABLORA_FORM_NAME"); }
    // The runner's program file in the data folder: <data folder>/bin/tablora.
    static QString runnerPath(const QString &dataDir);
    // The SQLite extension the runner loads on an SQLite data source.
    static QString sqliteExtensionPath(const QString &dataDir);
    // The prefix of the hand-off folders inside the temporary folder.
    static QString folderPrefix() { return QStringLiteral("report"); }
    // "MaketReport<id>.FR3".
    static QString templateFileName(quint64 formId);
    // The lock file of a hand-off folder, made with the folder.
    static QString lockFileName() { return QStringLiteral("tablora.lock"); }

    // Holds the lock of a hand-off folder until it goes or the process ends. A folder without
    // a lock file (a runner started by hand) is not locked and nothing is made there.
    class FolderLock
    {
    public:
        explicit FolderLock(const QString &folder);
        ~FolderLock();
        FolderLock(const FolderLock &) = delete;
        FolderLock &operator=(const FolderLock &) = delete;
        bool isHeld() const { return handle >= 0; }

    private:
        int handle = -1;
    };
    // Whether a running process holds the folder's lock.
    static bool isFolderInUse(const QString &folder);
    // Makes the folder's lock file; false with the reason in *error.
    static bool makeLockFile(const QString &folder, QString *error = nullptr);
    // Removes what a hand-off put into the folder (the data-set file, template files, the lock
    // file), then the folder itself when nothing else is left: a file the user saved there
    // (an export) keeps it. False when the folder is still there.
    static bool removeFolder(const QString &folder);
    // Removes the hand-off folders in the temporary folder that no running runner holds, once
    // they are older than the given seconds (a folder just made waits for its runner to start
    // and lock it). Returns how many went.
    static int removeOldFolders(const QString &tmpDir, qint64 minimumAgeSeconds = 300);

    // Creates or replaces the template file: the text in UTF-8, each line end written as CR LF.
    // False with the reason in *error.
    static bool writeTemplate(const QString &path, const QString &text, QString *error = nullptr);
    // Writes the bytes as the whole file; false with the reason when any of it is not stored.
    static bool writeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

    // The data-source field for the client's connection (driver "QSQLITE" or another).
    static QString dataSourceOf(const QString &driver, const QString &databaseName);
    // Whether a data-source field names an SQLite file.
    static bool isSqliteFile(const QString &dataSource);
    // The database name the runner gives Qt's ODBC driver for a data source, every value quoted
    // so that it cannot end its attribute or add another: a DRIVER connection string for an
    // SQLite file (named by a "file:" URI, its characters beyond ASCII escaped, and loading the
    // extension named as odbcExtensionPath names it), else the data source's name (the driver
    // puts "DSN=" before it).
    static QString odbcDatabaseName(const QString &dataSource, const QString &dataDir);
    // The SQLite extension's file as the SQLite3 ODBC driver can be told it. The driver reads its
    // LoadExt value up to the next ";" or "," and knows no braces, and the driver manager cuts
    // every character beyond ASCII to its low byte on the way: a path of letters, digits and
    // "/._+-" goes as it is; any other (a data folder under a Cyrillic name) as the link
    // /proc/self/fd/<n> of the file, opened by its real name and held open until the process
    // ends. Where that cannot be, the path as it is (the driver then names the fault).
    static QString odbcExtensionPath(const QString &path);
    // One attribute value of an ODBC connection string: in braces, "}" doubled, when it holds
    // ";", "{", "}", "=" or blanks at its ends.
    static QString odbcValue(const QString &value);
};

#endif
