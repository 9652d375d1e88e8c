#include "benchdatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtGlobal>

#include "dbutils.h"
#include "objectdatahelper.h"
#include "storednames.h"

namespace {
DemoDatabase *database = nullptr;
QByteArray name;
}

bool BenchDatabase::setUp(const char *benchmark, DemoDatabase::Driver driver)
{
    if (database)
        return objectDataHelper != nullptr;
    name = benchmark;
    database = new DemoDatabase();
    if (!database->setUpSchema(QString::fromLatin1(benchmark), driver)) {
        qWarning("%s: %s", benchmark, qPrintable(database->errorString()));
        return false;
    }
    objectDataHelper = new ObjectDataHelper();
    return true;
}

void BenchDatabase::tearDown()
{
    if (database)
        database->tearDown();
}

bool BenchDatabase::insertRows(const char *table, const QList<const char *> &fields, int rows,
                               const std::function<QVariantList(int)> &values)
{
    QStringList columns, marks;
    for (const char *alias : fields) {
        columns << StoredNames::quoted(StoredNames::forAlias(QString::fromUtf8(alias)));
        marks << QStringLiteral("?");
    }
    QSqlQuery q(dbUtils->getDb());
    q.prepare(QStringLiteral("INSERT INTO s_content.%1 (%2) VALUES (%3)")
                  .arg(StoredNames::quoted(QString::fromUtf8(table)), columns.join(QStringLiteral(", ")),
                       marks.join(QStringLiteral(", "))));
    for (int i = 1; i <= rows; ++i) {
        for (const QVariant &value : values(i))
            q.addBindValue(value);
        if (!q.exec()) {
            qWarning("%s: %s row %d not stored: %s", name.constData(), table, i, qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}
