// The demo data agrees with the cards' rules: every record of every dictionary opens, through
// the card logics the client loads, into a card that nothing has changed, so a user who only
// looks saves nothing (the record stays as stored, nobody is stamped its last editor) and is
// asked nothing on closing.
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include "baseitemdialog.h"
#include "changeschecker.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "plugintestbed.h"
#include "recordcaptionprovider.h"
#include "storednames.h"
#include "testsupport.h"

class DemoCardsTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    // The stored row of a record, every column, as one text.
    static QString storedRow(const MetaObject *table, quint64 id)
    {
        QSqlQuery q(dbUtils->getDb());
        if (!q.exec(QStringLiteral("SELECT * FROM %1 WHERE %2 = %3")
                        .arg(StoredNames::qualified(table->schema, table->storedName),
                             StoredNames::quoted(table->field(table->keyField())->storedName))
                        .arg(id))
            || !q.next())
            return QStringLiteral("<not read>");
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << q.record().fieldName(i) + QLatin1Char('=') + (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
        return values.join(QLatin1Char('|'));
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("democards")), qPrintable(bed.errorString()));
        RecordCaptionProvider::install();
    }
    void cleanupTestCase()
    {
        RecordCaptionProvider::uninstall();
        bed.tearDown();
    }

    void everyDemoCardOpensUnchanged()
    {
        QStringList changed;
        int opened = 0;
        for (const MetaObject *table : objectHelper->metaObjects(MetabaseConstants::dictTable)) {
            for (quint64 id : PluginTestBed::ids(table->alias)) {
                const QString before = storedRow(table, id);
                BaseItemDialog *card = PluginTestBed::openCard(table->alias, id);
                if (!card) {
                    changed << QStringLiteral("%1 #%2: the card did not open").arg(table->alias).arg(id);
                    continue;
                }
                ++opened;
                if (card->getChecker()->haveChanged()) {
                    // Which editors hold something else than the record: the rule to look at.
                    QStringList fields;
                    for (FieldEdit *edit : card->getFieldEdits()) {
                        const QVariant stored = PluginTestBed::field(table->alias, id, edit->getFieldMetaAlias());
                        const QVariant shown = edit->getValue();
                        if ((stored.isValid() && !stored.isNull()) != (shown.isValid() && !shown.isNull())
                            || (shown.isValid() && stored.toString() != shown.toString()))
                            fields << QStringLiteral("%1: %2 -> %3").arg(edit->getFieldMetaAlias(), stored.toString(),
                                                                        shown.toString());
                    }
                    changed << QStringLiteral("%1 #%2 (%3)").arg(table->alias).arg(id).arg(fields.join(QStringLiteral("; ")));
                    card->getChecker()->setChanged(false);
                }
                PluginTestBed::closeWindow(card);
                const QString after = storedRow(table, id);
                if (after != before)
                    changed << QStringLiteral("%1 #%2 written by opening its card:\n  %3\n  %4")
                                   .arg(table->alias).arg(id).arg(before, after);
            }
        }
        qInfo().noquote() << "Demo cards opened:" << opened;
        QVERIFY(opened > 50);
        QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("Cards changed by opening them:\n") + changed.join(QLatin1Char('\n'))));
        QCOMPARE(bed.recorder->count(MessageSink::Question), 0);
    }
};

QTEST_MAIN(DemoCardsTest)
#include "tst_democards.moc"
