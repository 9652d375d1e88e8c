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
//   file is an SQLite file: the runner opens that file only to read through SQLite's own library
//   (Qt's SQLite driver), as the client reads it, attaches s_content and s_meta from their files
//   beside it (DBUtils::schemaFilePath) and gives its connection the functions the client's has
//   (SQLite has no accounts: the file's permissions guard it, and the user field names whose
//   reads the runner makes).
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
    // An SQLite file as a "file:" URI that opens it only to read and never makes it, whatever
    // characters its path holds (for a connection opened to take URIs, and an ATTACH on it).
    static QString sqliteReadOnlyUri(const QString &file);
};

#endif
