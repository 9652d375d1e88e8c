// The process-wide helpers a window test needs over the demo database: record services, the
// window helper, the GUI helper, the record captions and a message recorder.
#ifndef WINDOWTESTFIXTURE_H
#define WINDOWTESTFIXTURE_H

#include <functional>

#include <QList>
#include <QString>
#include <QVariantMap>

#include "demodatabase.h"
#include "messagerecorder.h"
#include "objecthelper.h"
#include "objectlogicrunner.h"

class ObjectWidget;

// A logic runner that records what the windows send and opens windows for "GET" the way the
// logic layer's defaults do.
class RecordingRunner : public ObjectLogicRunner
{
public:
    struct Call {
        ObjectHelper::ObjectInfo object;
        ObjectHelper::ObjectInfo parent;
        QString operation;
        QStringList propertyNames;
        bool child = false;
        QVariantMap values;   // the values of the plain-value properties, by name
    };
    void executeOperation(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parent,
                          const QString &operation, const QList<ObjectProperty *> &properties) override;
    void executeChildOperation(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parent,
                               const QString &operation, const QList<ObjectProperty *> &properties) override;
    QList<Call> calls;
    // Called with each operation sent, after it is recorded (a test acts at that moment).
    std::function<void(const QString &operation)> onOperation;
};

struct MetaObject;

// Another connection, as the demo's own login, that holds one record the way a writer does: on
// PostgreSQL its row, updated in a transaction left open; on SQLite the file's write lock. It lets
// go on release() or when it goes.
class RecordHolder
{
public:
    RecordHolder(const MetaObject *table, const QString &field, quint64 id);
    ~RecordHolder();
    RecordHolder(const RecordHolder &) = delete;
    RecordHolder &operator=(const RecordHolder &) = delete;
    bool isHolding() const { return holding; }
    QString errorString() const { return error; }
    bool release();

private:
    bool holding = false;
    QString error;
};

class WindowTestFixture
{
public:
    bool setUp(const QString &testName);
    void tearDown();
    QString errorString() const { return database.errorString(); }

    // ("dict_table", id) of a table by alias.
    static ObjectHelper::ObjectInfo table(const QString &alias);
    // One field of a record of that table as stored, every rule aside; invalid when there is no
    // such record.
    static QVariant storedValue(const QString &alias, quint64 id, const QString &field);
    // The process's connection opened again as the demo's own login, a write waiting for a lock
    // at most that many seconds (0: the setting's own limit).
    static bool reopenWithLockTimeLimit(int seconds, QString &error);

    DemoDatabase database;
    MessageRecorder *messages = nullptr;
    RecordingRunner runner;
};

#endif
