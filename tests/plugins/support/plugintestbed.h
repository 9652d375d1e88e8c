// The plugins' test bed: a demo database, the process-wide window helpers, the meta-query
// translator and the mail utilities, a message recorder and the plugin loader over the build's
// plugins folder. Cards and procedures then run through the framework exactly as in the client.
// Qt's own modal boxes and file dialogs that a plugin opens are answered with a
// ModalWidgetCloser (addAnswer, addFileAnswer).
#ifndef PLUGINTESTBED_H
#define PLUGINTESTBED_H

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include "demodatabase.h"
#include "objecthelper.h"

class BaseItemDialog;
class FieldEdit;
class MailUtils;
class MessageRecorder;
class ObjectProperty;
class ObjectWidget;
class PluginLoader;
class QProcess;
class TranslatorMetaQuery;

// While it lives, every write of that kind ("INSERT", "UPDATE", "DELETE") to a table of the
// content schema (its stored name) fails with the message; with a condition (SQL over NEW), only
// the rows that meet it. ok tells whether the trigger was made.
class FailingWrites
{
public:
    FailingWrites(const QString &table, const QString &event, const QString &when = QString(),
                  const QString &message = QStringLiteral("refused by the test"));
    ~FailingWrites();
    bool ok = false;

private:
    bool run(const QString &sql);
    QString table;
    bool postgres;
};

// Another client of the same database: a connection of its own that reads the contracts as the
// contracts window of the user current when it was made reads them (her access rule). ok tells
// whether the connection is open.
class ContractsWatcher
{
public:
    ContractsWatcher();
    ~ContractsWatcher();
    // The contracts above that key she sees; with every row, those stored at all.
    QList<quint64> contractsAbove(quint64 key, bool everyRow = false);
    bool hasRule() const { return !rule.isEmpty(); }
    // PostgreSQL: ends the session of that server process and waits until it is gone.
    bool endSession(int pid);
    bool ok = false;

protected:
    QSqlDatabase db;

private:
    QString rule;
    QList<QVariant> binds;
    QString tableSql;
};

// Another user's save at the same moment as this program's: a connection of its own, in a thread
// of its own, runs the statements in a transaction (the rows they write held, on SQLite the
// file's write lock) and commits them a moment later, while this program goes on and meets what
// they hold. ok tells whether the statements ran.
class ConcurrentWrite
{
public:
    explicit ConcurrentWrite(const QStringList &statements, int commitAfterMs = 300);
    // Waits for the commit.
    ~ConcurrentWrite();
    ConcurrentWrite(const ConcurrentWrite &) = delete;
    ConcurrentWrite &operator=(const ConcurrentWrite &) = delete;
    bool ok = false;
    // Waits for the commit; whether it succeeded (the reason in the test's log when not).
    bool committed();

private:
    struct State;
    State *state;
};

// Another program's connection to the test's database (PluginTestBed::secondConnection under the
// name "other_program"), closed and removed when this goes.
struct OtherProgram {
    OtherProgram();
    ~OtherProgram();
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;
    QSqlDatabase db;
};

class PluginTestBed
{
public:
    PluginTestBed() = default;
    ~PluginTestBed();

    // False with the reason in errorString().
    bool setUp(const QString &testName);
    // The same over the demo database another test program set up (DemoDatabase::attach): a
    // second program working on one database beside it.
    bool attach(const QString &databaseName);
    // Starts this test program once more as such a second program: its main() knows it by the
    // environment variable, here set to the value (the database to attach to and whatever else
    // it is told). Its errors go into this program's; what it writes is the test's to read.
    static void startSecondProgram(QProcess &second, const char *variable, const QString &value);
    // The next line the second program says, within a minute; empty when it says none.
    static QString secondProgramSays(QProcess &second);
    void tearDown();
    QString errorString() const { return error; }

    DemoDatabase demo;
    MessageRecorder *recorder = nullptr;
    PluginLoader *loader = nullptr;
    // The process-wide translator (objectTranslatorMetaQuery) and mail utilities (mailUtils,
    // ready for use), as the client and the mail daemon set them up; null while torn down.
    TranslatorMetaQuery *translator = nullptr;
    MailUtils *mail = nullptr;

    // A dictionary table by alias ("dict_table", its id), or an empty descriptor.
    static ObjectHelper::ObjectInfo table(const QString &alias);
    // The record descriptor of a row of that table.
    static ObjectHelper::ObjectInfo item(quint64 id);
    // Ids of the rows of a table that match the filter (the meta-query's record filter), in
    // the order of "Код".
    static QList<quint64> ids(const QString &tableAlias, const QString &filter = QString());
    static QList<quint64> ids(const ObjectHelper::ObjectInfo &table, const QString &filter = QString());
    // One field of one row read from the database; invalid when the row is missing.
    static QVariant field(const QString &tableAlias, quint64 id, const QString &fieldAlias);
    // Inserts a row through the record services; 0 on failure.
    static quint64 insert(const QString &tableAlias, const QVariantMap &values);

    // Opens the card of a record through the framework ("SHOW" then "GET"); null when it did
    // not open. An id of 0 opens a new record's card.
    static BaseItemDialog *openCard(const QString &tableAlias, quint64 id);
    static FieldEdit *editorOf(ObjectWidget *window, const QString &fieldAlias);
    // Closes a window and waits until it is deleted.
    static void closeWindow(ObjectWidget *window);
    static void closeAllWindows();
    // A second connection of that name to the test's database, as another client's would be
    // (the schema files attached on SQLite); not open when it could not be opened. Remove it
    // with QSqlDatabase::removeDatabase once every copy of it is gone.
    static QSqlDatabase secondConnection(const QString &name);

    // PostgreSQL: the next read of the logged-in user's roles ends the session, at its run and
    // at its second try on the session opened anew; her roles are asked of the database again
    // first (another user logs in and out meanwhile). The table cut, for
    // TestSupport::sessionWasCut; empty when it could not be armed.
    QString cutAdministratorRoleRead();

private:
    bool setUpHelpers();

    QString error;
    bool ready = false;
    bool ownsTranslator = false;
    bool ownsMail = false;
};

#endif
