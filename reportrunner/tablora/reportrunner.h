// One run of the report runner: reads the data-set file of its working folder, checks its
// argument, connects to the data source, opens one data set for every "#" block and gives the
// report a variable for every "@" block, loads the template and shows the preview ("0"), opens
// the designer ("1") or shows nothing (any other mode, the mode without windows, which tells its
// errors on the standard error stream instead). What the user sees goes through the runner's
// screen, which tests replace.
//
// Whoever wrote the data-set file, each data set runs as the client's raw read of the account's
// user runs (RawRead, with the check the client makes): it only reads, and only the system's own
// tables (those the data folder's metadata names), the secret columns only for a user the
// database names an administrator; on PostgreSQL decided on the server's own grammar and run in
// a read-only transaction of its own, with the search path it was decided by; on SQLite decided by
// SQLite's own compile of it. Each data set stops at the time limit and byte bound of the
// settings, and a refusal or a stop is told in the client's words (ReadLimits::runWithin).
//
// An SQLite data source is the file, opened only to read through SQLite's own library as the
// client opens it; a PostgreSQL one is named as an ODBC data source, whose server, port, database
// and SSL mode the runner reads from the ODBC driver manager's settings (odbc.ini) and connects
// to with PostgreSQL's own client library, as the client does.
#ifndef REPORTRUNNER_H
#define REPORTRUNNER_H

#include "rawsql.h"
#include "readlimits.h"
#include "datasetfile.h"
#include "reportengine.h"
#include "reportrunnerargument.h"
#include "reporttemplate.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ObjectHelper;

class ReportRunner
{
public:
    class Screen
    {
    public:
        enum Icon { Error, Warning, Information };
        virtual ~Screen() = default;
        virtual void message(Icon icon, const QString &caption, const QString &text) = 0;
        // The splash window is no longer wanted.
        virtual void hideSplash() {}
        // Modal; returns when the user closes the window.
        virtual void preview(const PreparedReport &report) = 0;
        virtual void design(ReportTemplate &report, const std::function<void(ReportTemplate &)> &save) = 0;
    };

    // One data-set block as the run made it.
    struct DataSet {
        QString blockName;       // the name in the block; the template finds the data set by it
        QString componentName;   // the report data set's name ("DataSet" and the position when refused)
        QString queryName;       // the query's: the component name followed by "ds"
        QString sql;
        ReportDataSet data;      // closed and empty when the query failed
    };

    // dataDir: the data folder (its metabase/ names the system's tables); workDir: the folder of
    // the data-set file.
    ReportRunner(Screen *screen, const QString &dataDir, const QString &workDir);
    ~ReportRunner();

    static QString errorCaption() { return QStringLiteral("Ошибка (Tablora)"); }
    static QString warningCaption() { return QStringLiteral("Предупреждение (Tablora)"); }
    static QString savedCaption() { return QStringLiteral("Предупреждение"); }
    static QString paramsCategory() { return QStringLiteral(" Params"); }
    // The environment variable the password comes in when the argument's field is empty.
    static QString passwordVariable();

    // The whole run; arguments as the program got them after its own name. False when it ended
    // on an error or a data set did not open: the preview then shows no report, since an empty
    // one would read as a report of nothing.
    bool run(const QStringList &arguments);
    // Whether the run's mode shows no window: its messages went to the standard error stream.
    bool isWindowless() const { return windowless; }
    // Whether the program's arguments ask for the mode without windows (any mode but "0" and
    // "1" of an argument with all its fields), known before the run and before any window.
    static bool isWindowlessArgument(const QStringList &arguments);

    // What the run left behind.
    ReportRunnerArgument argument() const { return arg; }
    const QList<DataSet> &dataSets() const { return sets; }
    ReportTemplate &report() { return tmpl; }
    bool connected() const;
    QStringList engineLog() const { return log; }
    // The report laid out with the run's data sets.
    PreparedReport prepare();
    // The designer's save: writes the template under the template file name and says so.
    void saveTemplate(ReportTemplate &report);

private:
    bool fatal(const QString &message);
    void tell(Screen::Icon icon, const QString &caption, const QString &text);
    // False with the database's reason in *why.
    bool connect(QString *why);
    bool connectPostgres(QString *why);
    // Adds the designer's warnings to *messages and each data set that did not open, with the
    // reason, to *failures.
    void openDataSets(const QList<DataSetFile::Block> &blocks, QStringList *messages, QStringList *failures);
    // Runs one data set's SQL so that it cannot change the database, and reads its rows;
    // false with the reason (for the log) in why.
    bool runDataSetQuery(QSqlDatabase &db, const QString &sql, ReportDataSet &data, QString *why);
    // The system's tables from the metadata of the data folder, none of their secret columns
    // among them; false with why in tablesError.
    bool loadTables();
    // Once connected: the secret columns too when the account's user is an administrator.
    void decideSecrets();

    Screen *screen;
    QString dataDir;
    QString workDir;
    QString connectionName;
    ReportRunnerArgument arg;
    // SQLite: the user whose password the login was checked with (users of a database of an
    // earlier release may share a login); 0 on PostgreSQL, whose role is the login's.
    quint64 checkedUser = 0;
    // How long each data set may run and how many bytes it may bring back, from the settings.
    ReadLimits limits = ReadLimits::fromSettings();
    // The metadata of the data folder; the only tables a data set may read (and the secret
    // columns it may not), and why there are none when the metadata was not read.
    std::unique_ptr<ObjectHelper> metadata;
    RawSql::Tables tables;
    QString tablesError;
    QList<DataSet> sets;
    ReportTemplate tmpl;
    QStringList log;
    bool windowless = false;
    // PostgreSQL: the server ended the runner's session (or it was lost) during a read.
    bool sessionGone = false;
};

#endif
