/*
 * Fills an empty database with rows from a JSON demo file whose tables are named by metadata
 * alias. load reads and checks the file and refuses when any named table already holds rows. It
 * then inserts each row with its non-null link fields held back, adding a derived UUID and, for
 * dictionary tables, creation and change stamps. The held links are written by UPDATE before each
 * commit, in one transaction on PostgreSQL or in one per schema elsewhere; on PostgreSQL each
 * table's identity is then moved past the loaded keys. toColumnValue maps each JSON value to a
 * typed value for the driver.
 */
#include "demodataloader.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtDebug>

#include "fieldconstants.h"
#include "metabaseconstants.h"
#include "objecthelper.h"
#include "storednames.h"

namespace {
// Demo UUIDs are derived from the table and the row, so every load gives the same ones.
const QUuid demoNamespace(QStringLiteral("{6f1d6c2a-3e0b-4b7e-9a55-0c8d2f4e7b13}"));
// The stamp given to dictionary rows that state no creation or change time.
const QString createdAt = QStringLiteral("2024-01-15T09:00:00");
}

DemoDataLoader::DemoDataLoader(const ObjectHelper &helper, const QSqlDatabase &db) : m_helper(helper), m_db(db)
{
}

QString DemoDataLoader::defaultFile()
{
    return ObjectHelper::metabaseDir() + QStringLiteral("/demo/demo_data.json");
}

// Keeps the message for error reporting and logs it; always returns false, so callers can return
// its result.
bool DemoDataLoader::fail(const QString &message)
{
    m_error = message;
    qWarning().noquote() << "DemoDataLoader:" << message;
    return false;
}

// A missing or null JSON value still becomes a typed null, so the driver binds a NULL of the
// column's kind, e.g. a long long null for an integer, link or file field.
QVariant DemoDataLoader::toColumnValue(const MetaField &field, const QVariant &json, bool postgres)
{
    const QString &t = field.type;
    if (json.isNull() || !json.isValid()) {
        if (t == FieldConstants::fieldTypeInteger || field.isLink() || t == FieldConstants::fieldTypeFile)
            return QVariant(QVariant::LongLong);
        if (t == FieldConstants::fieldTypeFloat || t == FieldConstants::fieldTypeRub)
            return QVariant(QVariant::Double);
        // Without PostgreSQL, booleans are bound as the integers 1 and 0; on PostgreSQL, as bool.
        if (t == FieldConstants::fieldTypeBool)
            return QVariant(postgres ? QVariant::Bool : QVariant::Int);
        return QVariant(QVariant::String);
    }
    if (t == FieldConstants::fieldTypeInteger || field.isLink() || t == FieldConstants::fieldTypeFile)
        return json.toLongLong();
    if (t == FieldConstants::fieldTypeFloat || t == FieldConstants::fieldTypeRub)
        return json.toDouble();
    if (t == FieldConstants::fieldTypeBool)
        return postgres ? QVariant(json.toBool()) : QVariant(json.toBool() ? 1 : 0);
    if (t == FieldConstants::fieldTypeDate) {
        // Dates and timestamps must be ISO text in the file; PostgreSQL gets a typed value, other
        // drivers the value written back as ISO text.
        const QDate date = QDate::fromString(json.toString(), Qt::ISODate);
        return postgres ? QVariant(date) : QVariant(date.toString(Qt::ISODate));
    }
    if (t == FieldConstants::fieldTypeTimestamp) {
        const QDateTime time = QDateTime::fromString(json.toString(), Qt::ISODate);
        return postgres ? QVariant(time) : QVariant(time.toString(Qt::ISODate));
    }
    return json.toString();
}

bool DemoDataLoader::load(const QString &filePath)
{
    // Each load starts with no error and a zero row count; m_rows counts the inserted rows.
    m_error.clear();
    m_rows = 0;
    // The driver name picks the dialect: "QPSQL" means PostgreSQL, and any other driver takes the
    // per-schema path.
    const bool postgres = m_db.driverName() == QLatin1String("QPSQL");
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 not read: %2").arg(filePath, file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("%1 is not valid JSON at offset %2: %3")
                        .arg(filePath).arg(parseError.offset).arg(parseError.errorString()));
    const QJsonObject root = doc.object();
    // The file must carry the expected format tag at its top level.
    if (root.value(QStringLiteral("format")).toString() != QLatin1String("vespera-demo"))
        return fail(QStringLiteral("%1 is not a demo data file").arg(filePath));

    struct Block { const MetaObject *object; QJsonArray rows; };
    QList<Block> blocks;
    const QJsonArray tables = root.value(QStringLiteral("tables")).toArray();
    // Every named object must be a table of the metadata before the database is touched; the
    // blocks keep the file's order, which is the insert order.
    for (const QJsonValue &t : tables) {
        const QJsonObject o = t.toObject();
        const QString alias = o.value(QStringLiteral("object")).toString();
        const MetaObject *object = m_helper.metaObjectByAlias(alias);
        if (!object || !object->isTable())
            return fail(QStringLiteral("%1: \"%2\" is no table of the metadata").arg(filePath, alias));
        blocks << Block{object, o.value(QStringLiteral("rows")).toArray()};
    }

    // Check every table first, so a refused load writes nothing.
    for (const Block &b : qAsConst(blocks)) {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM %1")
                            .arg(StoredNames::qualified(b.object->schema, b.object->storedName))))
            return fail(QStringLiteral("table of \"%1\" not readable: %2").arg(b.object->alias, query.lastError().text()));
        // A single existing row in any named table refuses the whole load.
        if (query.next() && query.value(0).toLongLong() > 0)
            return fail(QStringLiteral("the database already holds rows in \"%1\"; demo data goes only into a new database")
                            .arg(b.object->alias));
    }

    // SQLite commits attached files one by one, so one transaction per schema there.
    QString openSchema;
    // The rows go in first and their links after, so that the database, which keeps every link
    // to a stored record, finds the records they name whatever the order of the file (a user
    // made by a user, an organisation made by a user of it).
    struct Linked {
        const MetaObject *object;
        QVariant key;
        QStringList columns;
        QVariantList values;
    };
    // Link values held back from the inserted rows; link writes them and clears the list before
    // each commit.
    QList<Linked> linked;
    // For each held row, one UPDATE sets its link columns; the link values are bound in column
    // order, then the key for the WHERE.
    auto link = [&]() {
        for (const Linked &row : qAsConst(linked)) {
            QStringList sets;
            for (const QString &column : row.columns)
                sets << column + QStringLiteral(" = ?");
            QSqlQuery query(m_db);
            query.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                              .arg(StoredNames::qualified(row.object->schema, row.object->storedName),
                                   sets.join(QStringLiteral(", ")),
                                   StoredNames::quoted(row.object->field(row.object->keyField())->storedName)));
            for (const QVariant &v : row.values)
                query.addBindValue(v);
            query.addBindValue(row.key);
            if (!query.exec())
                return fail(QStringLiteral("links of \"%1\" row %2 not written: %3")
                                .arg(row.object->alias, row.key.toString(), query.lastError().text()));
        }
        linked.clear();
        return true;
    };
    // Writes the held links and commits the open transaction; with none open it only returns true.
    auto commit = [&]() {
        if (!openSchema.isEmpty() && !link())
            return false;
        if (!openSchema.isEmpty() && !m_db.commit())
            return fail(QStringLiteral("commit failed: %1").arg(m_db.lastError().text()));
        openSchema.clear();
        return true;
    };
    // Returns false so that a caller can return its result directly.
    auto rollback = [&]() {
        if (!openSchema.isEmpty())
            m_db.rollback();
        openSchema.clear();
        return false;
    };
    // Every failure after the first write undoes the open transaction.
    auto abort = [&](const QString &message) {
        rollback();
        return fail(message);
    };
    if (postgres) {
        if (!m_db.transaction())
            return fail(QStringLiteral("no transaction: %1").arg(m_db.lastError().text()));
        // "*" only marks that a transaction is open; on PostgreSQL the per-schema switch below
        // never runs.
        openSchema = QStringLiteral("*");
    }

    for (const Block &b : qAsConst(blocks)) {
        const MetaObject &object = *b.object;
        // Without PostgreSQL, reaching a new schema commits the previous schema's rows and links
        // first. Adjacent blocks of one schema share a transaction, so blocks of schemas A, B, A
        // give three transactions.
        if (!postgres && openSchema != object.schema) {
            if (!commit())
                return rollback();
            if (!m_db.transaction())
                return fail(QStringLiteral("no transaction: %1").arg(m_db.lastError().text()));
            openSchema = object.schema;
        }
        const bool dictionary = object.type == MetabaseConstants::dictTable;
        for (int r = 0; r < b.rows.size(); ++r) {
            QJsonObject row = b.rows.at(r).toObject();
            const QString where = QStringLiteral("\"%1\" row %2").arg(object.alias).arg(r);
            const QString key = object.keyField();
            // Every row must state its key: it names the row for its later link UPDATE and for its
            // UUID.
            if (!row.contains(key))
                return abort(QStringLiteral("%1: no \"%2\"").arg(where, key));
            // A row without a UUID gets a name-based (version 5) UUID from the table alias and the
            // key, e.g. key 7 gives the name "<alias>/7", so reloading the file gives the same
            // UUIDs.
            if (!row.contains(object.uuidField()))
                row.insert(object.uuidField(), QUuid::createUuidV5(demoNamespace, object.alias + QLatin1Char('/')
                                                 + QString::number(row.value(key).toVariant().toLongLong()))
                                                   .toString(QUuid::WithoutBraces));
            // Dictionary rows get the fixed stamp, and user 1 as creator and changer, where the
            // file gives none.
            if (dictionary) {
                for (const char *f : {"ДатаСозданияДокумента", "ДатаИзмененияДокумента"})
                    if (!row.contains(QString::fromUtf8(f)))
                        row.insert(QString::fromUtf8(f), createdAt);
                for (const char *f : {"СозданПользователь", "ИзмененПользователь"})
                    if (!row.contains(QString::fromUtf8(f)))
                        row.insert(QString::fromUtf8(f), 1);
            }
            QStringList columns, marks;
            QVariantList values;
            // The key is read as a number; the later UPDATE finds the row by it.
            Linked links{&object, row.value(key).toVariant().toLongLong(), {}, {}};
            for (auto it = row.begin(); it != row.end(); ++it) {
                const MetaField *field = object.field(it.key());
                // A key of the row that names no field refuses the load and rolls back the open
                // transaction.
                if (!field)
                    return abort(QStringLiteral("%1: \"%2\" is no field of the table").arg(where, it.key()));
                const QVariant value = toColumnValue(*field, it.value().toVariant(), postgres);
                // A non-null link goes to the later UPDATE instead of the INSERT; a null link is
                // inserted as NULL directly.
                if (field->isLink() && !value.isNull()) {
                    links.columns << StoredNames::quoted(field->storedName);
                    links.values << value;
                    continue;
                }
                columns << StoredNames::quoted(field->storedName);
                marks << QStringLiteral("?");
                values << value;
            }
            if (!links.columns.isEmpty())
                linked << links;
            QSqlQuery query(m_db);
            const bool prepared = query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                    .arg(StoredNames::qualified(object.schema, object.storedName),
                                                         columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
            for (const QVariant &v : qAsConst(values))
                query.addBindValue(v);
            // A failed prepare is also reported with the query's error text.
            if (!prepared || !query.exec())
                return abort(QStringLiteral("%1 not inserted: %2").arg(where, query.lastError().text()));
            ++m_rows;
        }
        if (postgres) {
            // Rows came with their ids; the identity must continue after the highest.
            const MetaField *keyField = object.field(object.keyField());
            QString table = StoredNames::qualified(object.schema, object.storedName);
            QString tableText = table;
            // Quotes in the qualified name are doubled because the name goes inside an SQL string
            // literal for pg_get_serial_sequence.
            tableText.replace(QLatin1Char('\''), QStringLiteral("''"));
            QSqlQuery query(m_db);
            // With false as its third argument, setval makes the next id exactly MAX + 1: keys 1
            // to 5 give 6 next, and an empty table gives 1.
            if (!query.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), "
                                           "(SELECT COALESCE(MAX(%3), 0) + 1 FROM %4), false)")
                                .arg(tableText, keyField->storedName, StoredNames::quoted(keyField->storedName), table)))
                return fail(QStringLiteral("identity of \"%1\" not moved on: %2")
                                .arg(object.alias, query.lastError().text()));
        }
    }
    // The last open transaction, with its held links, is committed only after all blocks; if that
    // fails, it is rolled back.
    if (!commit())
        return rollback();
    return true;
}
