// Links whose shown text is a password digest or a salt. A record set shows that text to the
// administrator alone: whether it reads the whole table (a link to another record of the table
// then takes its text from the rows read) or some records (through a join), in privilege mode,
// in a card, and whoever read the table before.
//
// The demo metadata gets two such links for this: a user's "Наставник" (another user, shown by
// his password digest) and an organisation's "Ответственный" (a user, shown by his salt).
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "datahelper.h"
#include "dbutils.h"
#include "demodatabase.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "storednames.h"
#include "systemutils.h"
#include "testsupport.h"

namespace {

const QString users = QStringLiteral("Пользователи");
const QString organisations = QStringLiteral("Организации");
const QString mentor = QStringLiteral("Наставник");
const QString responsible = QStringLiteral("Ответственный");
// The demo user's (record 1) digest and salt.
const QString demoDigest = QStringLiteral("95d00c5c7205e50826d75b74fc073b50ae467e57");
const QString demoSalt = QStringLiteral("5e1c0a7d93b24f68");

ObjectHelper::ObjectInfo table(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectHelper::ObjectInfo(MetabaseConstants::dictTable, 0),
                                          ObjectHelper::ObjectInfo(MetabaseConstants::dictTables, 0));
}

// The demo metadata with a link field added to a table.
bool addLink(QJsonArray &objects, const QString &tableAlias, const QString &alias, const QString &shown)
{
    for (int i = 0; i < objects.size(); ++i) {
        QJsonObject object = objects.at(i).toObject();
        if (object.value(QStringLiteral("alias")).toString() != tableAlias)
            continue;
        QJsonArray fields = object.value(QStringLiteral("fields")).toArray();
        fields.append(QJsonObject{{QStringLiteral("alias"), alias},
                                  {QStringLiteral("caption"), alias},
                                  {QStringLiteral("type"), QStringLiteral("link")},
                                  {QStringLiteral("link"), users},
                                  {QStringLiteral("display"), shown}});
        object.insert(QStringLiteral("fields"), fields);
        objects.replace(i, object);
        return true;
    }
    return false;
}

} // namespace

class SecretLinkTextsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    DemoDatabase demo;
    ObjectDataHelper *helper = nullptr;

    bool setStored(const QString &tableAlias, const QString &field, quint64 id, quint64 linked)
    {
        const MetaObject *meta = objectHelper->metaObjectByAlias(tableAlias);
        QSqlQuery q(dbUtils->getDb());
        return q.exec(QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4 = %5")
                          .arg(StoredNames::qualified(meta->schema, meta->storedName),
                               StoredNames::quoted(meta->field(field)->storedName))
                          .arg(linked)
                          .arg(StoredNames::quoted(meta->field(meta->keyField())->storedName))
                          .arg(id));
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QFile source(TestSupport::sourceDir() + QStringLiteral("/metabase/s_content_meta.json"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(source.readAll()).object();
        QJsonArray objects = root.value(QStringLiteral("objects")).toArray();
        QVERIFY(addLink(objects, users, mentor, QStringLiteral("Пароль")));
        QVERIFY(addLink(objects, organisations, responsible, QStringLiteral("Соль")));
        root.insert(QStringLiteral("objects"), objects);
        const QString path = dir.filePath(QStringLiteral("s_content_meta.json"));
        QFile meta(path);
        QVERIFY(meta.open(QIODevice::WriteOnly));
        meta.write(QJsonDocument(root).toJson());
        meta.close();
        // The helpers the demo database would make, with this metadata.
        systemUtils = new SystemUtils();
        dbUtils = new DBUtils();
        dataHelper = new DataHelper();
        objectHelper = new ObjectHelper(QStringLiteral("s_content_meta"), path);
        QVERIFY2(objectHelper->isLoaded(), qPrintable(objectHelper->errorString()));
        QVERIFY2(demo.setUp(QStringLiteral("secretlinktexts")), qPrintable(demo.errorString()));
        helper = new ObjectDataHelper();
        objectDataHelper = helper;
        // Ivanov's mentor and the first organisation's responsible are the demo user.
        QVERIFY(setStored(users, mentor, 2, 1));
        QVERIFY(setStored(organisations, responsible, 1, 1));
    }
    void cleanupTestCase()
    {
        delete helper;
        helper = nullptr;
        objectDataHelper = nullptr;
        demo.tearDown();
        delete objectHelper;
        objectHelper = nullptr;
        delete dataHelper;
        dataHelper = nullptr;
        delete dbUtils;
        dbUtils = nullptr;
        delete systemUtils;
        systemUtils = nullptr;
    }

    // The administrator reads first, so that a set made for him and kept would show up in the
    // user's reads after.
    void secretsShowAsNoLinkText_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("shown");
        for (const QString &login : {DemoDatabase::demoLogin, QStringLiteral("kuznetsova")}) {
            for (const QString &how : {QStringLiteral("whole table"), QStringLiteral("some records"),
                                       QStringLiteral("whole table in privilege mode"),
                                       QStringLiteral("some records in privilege mode"), QStringLiteral("card")})
                QTest::newRow(qPrintable(login + QStringLiteral(", ") + how)) << login << how
                                                                             << (login == DemoDatabase::demoLogin);
        }
    }
    void secretsShowAsNoLinkText()
    {
        QFETCH(QString, login);
        QFETCH(QString, how);
        QFETCH(bool, shown);
        QVERIFY2(demo.connectUser(login), qPrintable(demo.errorString()));
        // Ivanov's mentor: a link within the users' table; the organisation's responsible: a
        // link to another table.
        const struct {
            QString table;
            QString link;
            quint64 record;
            QString secret;
        } cases[] = {{users, mentor, 2, demoDigest}, {organisations, responsible, 1, demoSalt}};
        for (const auto &c : cases) {
            const bool card = how == QStringLiteral("card");
            ObjectDataUnit *set = helper->getContentDataUnit(
                card ? ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, c.record) : table(c.table),
                card ? table(c.table) : ObjectHelper::ObjectInfo(),
                card ? ObjectHelper::ObjectInfo() : ObjectHelper::ObjectInfo(QStringLiteral("secrets"), 0));
            set->setPrivilegeMode(how.endsWith(QStringLiteral("privilege mode")));
            const QStringList conditions = how.startsWith(QStringLiteral("some records"))
                ? QStringList{QStringLiteral("%1.Код IN (1, 2)").arg(c.table)}
                : QStringList();
            QVERIFY2(set->refresh(conditions), qPrintable(set->lastError()));
            int row = -1;
            for (int r = 0; r < set->getDataItemsCount(); ++r)
                if (set->getItemId(r) == c.record)
                    row = r;
            QVERIFY2(row >= 0, qPrintable(c.table));
            const ObjectDataField link = set->getObjectDataField(c.link, row);
            QCOMPARE(link.value.toULongLong(), 1ULL);
            QCOMPARE(link.secondValue.toString(), shown ? c.secret : QString());
            QCOMPARE(link.text, shown ? c.secret : QString());
            if (c.table == users)
                QCOMPARE(set->getObjectFieldValue(QStringLiteral("Пароль"), row).isNull(), !shown);
            set->setPrivilegeMode(false);
            helper->deleteObjectDataUnit(set);
        }
    }
};

QTEST_GUILESS_MAIN(SecretLinkTextsTest)
#include "tst_secretlinktexts.moc"
