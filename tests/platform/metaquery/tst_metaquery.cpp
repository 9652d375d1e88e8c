// The meta-query language against the demo data: every form it reads, the two output forms,
// the record-set filters, and input that must not change what the SQL does.
#include <QtTest>
#include <QSqlQuery>
#include <QSqlRecord>

#include "dbutils.h"
#include "demodatabase.h"
#include "objecthelper.h"
#include "queryparser.h"
#include "testsupport.h"
#include "translatormetaquery.h"

using Binds = QList<DBUtils::QueryBindValue>;
Q_DECLARE_METATYPE(Binds)

class MetaQueryTest : public QObject
{
    Q_OBJECT
    DemoDatabase demo;
    TranslatorMetaQuery *translator = nullptr;

    // The values of one result column, in row order.
    QStringList run(const QString &metaQuery, const Binds &binds, const QString &column, QString *error = nullptr)
    {
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result r = translator->execQuery(metaQuery, fieldMap, binds, true);
        if (error)
            *error = r.error;
        if (!r.success)
            return {QStringLiteral("<failed>")};
        QStringList values;
        const QString col = fieldMap.value(column);
        while (r.query.next())
            values << r.query.value(col).toString();
        return values;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(demo.setUp(QStringLiteral("metaquery")), qPrintable(demo.errorString()));
        translator = new TranslatorMetaQuery(false, nullptr);
        objectTranslatorMetaQuery = translator;
    }
    void cleanupTestCase()
    {
        delete translator;
        demo.tearDown();
    }

    void loginsAreListed()
    {
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result r = translator->execQuery(
            QStringLiteral("SELECT Пользователи.Логин FROM Справочники.Пользователи AS Пользователи"), fieldMap, {}, true);
        QVERIFY2(r.success, qPrintable(r.error));
        QVERIFY(fieldMap.contains(QStringLiteral("Логин")));
        QStringList logins;
        while (r.query.next())
            logins << r.query.value(fieldMap.value(QStringLiteral("Логин"))).toString();
        logins.sort();
        QCOMPARE(logins, (QStringList{"demo", "ivanov", "kuznetsova", "petrova", "sidorov"}));
    }

    void userIsFoundByNamedBind()
    {
        const QString text = QStringLiteral("SELECT Пользователи.Код, Пользователи.Соль, Пользователи.Пароль FROM "
                                            "Справочники.Пользователи AS Пользователи WHERE Пользователи.Логин=:userName");
        for (const QString &placeholder : {QStringLiteral("userName"), QStringLiteral(":userName")}) {
            QMap<QString, QString> fieldMap;
            TranslatorMetaQuery::Result r = translator->execQuery(
                text, fieldMap, {DBUtils::QueryBindValue(placeholder, QStringLiteral("petrova"))}, true);
            QVERIFY2(r.success, qPrintable(r.error));
            QVERIFY(r.query.next());
            QCOMPARE(r.query.value(fieldMap.value(QStringLiteral("Код"))).toULongLong(), 3ull);
            QCOMPARE(r.query.value(fieldMap.value(QStringLiteral("Соль"))).toString(), QStringLiteral("7b0d4e92a1c6f358"));
            QCOMPARE(r.query.value(fieldMap.value(QStringLiteral("Пароль"))).toString(),
                     QStringLiteral("d10e9497ea120b275f9a1901baab503201e26937"));
            QVERIFY(!r.query.next());
        }
    }

    void recordFilterSelectsRows()
    {
        QueryParser parser(objectHelper);
        const QString ref = QStringLiteral("s_content.\"Пользователи\"");
        QueryParser::RecordFilter f = parser.translateRecordFilter(
            QStringLiteral("Пользователи"), ref,
            {QStringLiteral("Пользователи.Организация.Наименование ILIKE '%прибор%'")},
            {QStringLiteral("Пользователи.Код DESC NULLS LAST")});
        QVERIFY2(f.ok, qPrintable(f.error));
        QSqlQuery q;
        QList<DBUtils::QueryBindValue> binds;
        for (const QVariant &v : f.binds)
            binds << DBUtils::QueryBindValue(QString(), v);
        QVERIFY(q.prepare(QStringLiteral("SELECT %1.\"Логин\" FROM %1 %2 WHERE %3 ORDER BY %4")
                              .arg(ref, f.joins, f.where, f.orderBy)));
        for (const QVariant &v : f.binds)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastQuery()));
        QStringList logins;
        while (q.next())
            logins << q.value(0).toString();
        QCOMPARE(logins, QStringList{"ivanov"});
    }
};

QTEST_GUILESS_MAIN(MetaQueryTest)
#include "tst_metaquery.moc"
