// What the mail daemon's tests share: the rows of the two message journals read and written with
// plain SQL on any connection (the oracle the daemon is checked against), the option values of a
// daemon, and an installation's own database made with the demo data.
#ifndef MAILTESTSUPPORT_H
#define MAILTESTSUPPORT_H

#include <QList>
#include <QMap>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

namespace MailTestSupport {

extern const QString outbox;   // "ЖурналИсходящихСообщений"
extern const QString inbox;    // "ЖурналВходящихСообщений"
// The eight message fields, in the order the journals and the message carry them.
extern const QStringList messageFields;
extern const QString optionServerName;
extern const QString optionServerPort;
extern const QString optionClientName;
// What the procedure the tests load appends to an incoming row's "ПримечаниеСистемное".
extern const QString processedMark;

// One outgoing row: the eight message fields by name (a missing one is left NULL), and the two
// flags (an invalid value leaves the flag NULL).
struct OutgoingRow {
    QMap<QString, QVariant> fields;
    QVariant delivered;
    QVariant finished;
};

// A message to the given address with every field filled; data is the message text.
OutgoingRow message(const QString &uuid, const QString &receiverAddress, const QString &data = QString());

bool insertOutgoing(QSqlDatabase db, const OutgoingRow &row, QString *error = nullptr);
// The value of a column of the first row of a journal with that message identifier; invalid
// when there is no such row.
QVariant journalValue(QSqlDatabase db, const QString &journal, const QString &uuid, const QString &column);
// The rows of a journal with that message identifier (-1 when the query fails).
int journalCount(QSqlDatabase db, const QString &journal, const QString &uuid);
// The eight message fields of the first incoming row with that identifier, by name.
QMap<QString, QVariant> incomingFields(QSqlDatabase db, const QString &uuid);
// How often the procedure ran for the incoming row with that identifier.
int processedCount(QSqlDatabase db, const QString &uuid);
// Marks every outgoing row delivered: the demo data's pending message goes to an address
// outside the tests.
bool settleOutbox(QSqlDatabase db);
// Renames a journal's table and back again, so that writes to it fail meanwhile.
bool renameJournal(QSqlDatabase db, const QString &from, const QString &to);

// An installation's own database: an SQLite file (QSQLITE runs) or a new database on the test
// cluster (QPSQL runs), with the schema, the demo data and the given system option values.
// Made through the process-wide helpers, whose connection is closed again afterwards.
struct InstallationDatabase {
    QString driver;
    QString name;       // the SQLite main file, or the PostgreSQL database
    QString host;
    int port = 0;
    QString user;
    QString password;
};
bool makeInstallationDatabase(const QString &baseName, const QString &folder,
                              const QMap<QString, QVariant> &options, InstallationDatabase *database,
                              QString *error);
void dropInstallationDatabase(const InstallationDatabase &database);
// A connection of the test's own to that database under the given name (schemas attached).
QSqlDatabase openInstallation(const InstallationDatabase &database, const QString &connectionName,
                              QString *error = nullptr);
// The command-line arguments that log a daemon in to the database; the password goes to an
// owner-only file in the folder.
QStringList loginArguments(const InstallationDatabase &database, const QString &folder);

// Who an installation is, its own addresses beside this machine's and the installations it knows
// (name, address), in the [MailDaemon] group of the given settings, which is written anew.
void writeIdentity(QSettings &settings, const QString &name, const QList<QPair<QString, QString>> &known,
                   const QStringList &ownAddresses = {});

} // namespace MailTestSupport

#endif
