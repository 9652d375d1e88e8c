// "Применить вариант подписей" started from the signature field of an inventory act's card, as
// the user starts it once the field holds a variant: one row per signature in the commission or
// working-group part table, the frame showing them, the field emptied and the result told.
#include <QLineEdit>
#include <QSqlQuery>
#include <QToolButton>
#include <QTest>

#include "baseitemdialog.h"
#include "changeschecker.h"
#include "dbutils.h"
#include "fielddicttextedit.h"
#include "fieldeditcreator.h"
#include "fieldtextedit.h"
#include "messagerecorder.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "parttableframe.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// Drives the signature-variant procedure through an act's card the way a user would. makeVariant
// stores a variant with its signature rows, choose puts the variant into the signature field,
// apply clicks the field frame's applyComission button, and storedRows reads the part table back
// so it can be compared with a snapshot taken before the run. Every test works on the one act
// found in initTestCase. cleanup closes all windows and clears bed.recorder, which collects the
// messages the procedure reports, so each test starts with a new card and message counts from
// zero. The refusal test installs a database trigger around the run and drops it before the checks
// that depend on the run.
const QString act = QStringLiteral("ИнвентаризацияПрав");
// These are the act's two signature fields. partTableOf maps the first to the commission part
// table and any other name to the working-group part table.
const QString commissionField = QStringLiteral("Подписьдлязагрузкисостава");
const QString groupField = QStringLiteral("ПодписьДляЗагрузкиЧленов");
// This is the Фио value the refusal trigger rejects; it is compared with the Фио column of each
// inserted row.
const QString refusedName = QStringLiteral("Отказ");

// A signature field typed as plain text, as a field-editor plugin may make it.
class TextSignatureCreator : public FieldEditCreator
{
public:
    // The key is the link prefix plus the working-group field name. Registering this creator
    // therefore gives that field a FieldTextEdit, so a test can type any text where a picked
    // record would go.
    QString getFieldEditKey() override { return QStringLiteral("link.") + groupField; }
    FieldEdit *create(const FieldInfo &field, ChangesChecker *checker, QWidget *parent) override
    {
        return new FieldTextEdit(field, checker, parent);
    }
};

// One part-table row as the database holds it.
QString rowText(const QString &name, const QString &position, const QString &organisation)
{
    // Parts are joined with '|' so rows read from the database and signature strings passed to
    // makeVariant compare equal. A row with an empty organisation still ends in '|', as in
    // "name|position|".
    return QStringList{name, position, organisation}.join(QLatin1Char('|'));
}

} // namespace

// All slots add rows to the same act, so each expectation is built from what is stored just before
// the run, not from fixed counts.
class ApplyComissionTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    // Stays zero until initTestCase finds an act; storedRows filters both part tables by it.
    quint64 actId = 0;

    static QString partTableOf(const QString &field)
    {
        return field == commissionField ? QStringLiteral("СоставИнвентаризационнойКомиссии")
                                        : QStringLiteral("ЧленыРабочейГруппы");
    }

    // The act's rows of a part table, in the order they were stored.
    QStringList storedRows(const QString &partTable) const
    {
        QStringList rows;
        // The condition is built as text from the part table name and actId. The comparisons with
        // before + signatures hold only if new rows come after the existing ones.
        for (quint64 id : PluginTestBed::ids(partTable, QStringLiteral("%1.Ссылка = %2").arg(partTable).arg(actId)))
            rows << rowText(PluginTestBed::field(partTable, id, QStringLiteral("Фио")).toString(),
                            PluginTestBed::field(partTable, id, QStringLiteral("Должность")).toString(),
                            PluginTestBed::field(partTable, id, QStringLiteral("Организация")).toString());
        return rows;
    }

    // A new signature variant with these signatures ("name|position|organisation"; an empty
    // part is left out of the row).
    static quint64 makeVariant(const QStringList &signatures)
    {
        // The counter gives each variant a distinct name within one run; for example, the third
        // call names it "Вариант теста 3".
        static int counter = 0;
        const quint64 variant = PluginTestBed::insert(
            QStringLiteral("ВариантыПодписей"),
            {{QStringLiteral("Наименование"), QStringLiteral("Вариант теста %1").arg(++counter)}});
        // A zero id means the insert failed. Returning 0 makes the caller's QVERIFY(variant) fail.
        if (!variant)
            return 0;
        for (const QString &s : signatures) {
            const QStringList parts = s.split(QLatin1Char('|'));
            // Each signature row links back to the variant through Ссылка. parts.value(i) yields
            // an empty string for a missing part, so the signature "name" sets only Сотрудник.
            QVariantMap values{{QStringLiteral("Ссылка"), QVariant::fromValue<qulonglong>(variant)}};
            const QStringList fields{QStringLiteral("Сотрудник"), QStringLiteral("ДолжностьИменитПадеж"),
                                     QStringLiteral("Организация")};
            for (int i = 0; i < fields.size(); ++i)
                if (!parts.value(i).isEmpty())
                    values.insert(fields.at(i), parts.value(i));
            // Stops at the first signature that is not inserted and returns 0. Rows inserted
            // before it, and the variant itself, remain stored.
            if (!PluginTestBed::insert(QStringLiteral("СписокПодписей"), values))
                return 0;
        }
        return variant;
    }

    static PartTableFrame *frameOf(BaseItemDialog *card, const QString &field)
    {
        // Looks the frame up by part table name, so it is the frame that matches the field. The
        // result is null if there is no such child or it is not a PartTableFrame.
        return qobject_cast<PartTableFrame *>(card->findChildObjectWidget(partTableOf(field)));
    }

    // What the user does: the button of the signature field's frame.
    static bool apply(BaseItemDialog *card, const QString &field)
    {
        // The field's frame is found by the name "baseFieldFrame for " plus the field, then the
        // button by its object name inside it. Returning false lets the caller's QVERIFY show
        // which lookup failed.
        ObjectWidget *fieldFrame = card->findChildObjectWidget(QStringLiteral("baseFieldFrame for ") + field);
        auto *button = fieldFrame ? fieldFrame->getWidget()->findChild<QToolButton *>(QStringLiteral("applyComission"))
                                  : nullptr;
        if (!button)
            return false;
        // The checks right after apply assume the click has run the procedure to completion: rows
        // stored, frame reloaded and message recorded.
        button->click();
        return true;
    }

    // The user's pick of a variant for the field (what the variants window does).
    static bool choose(BaseItemDialog *card, const QString &field, quint64 variant)
    {
        // Only a dictionary-style editor can pick a record. With TextSignatureCreator registered
        // this cast yields null, and choose returns false.
        auto *edit = qobject_cast<FieldDictTextEdit *>(PluginTestBed::editorOf(card, field));
        if (!edit)
            return false;
        edit->pickRecord(variant);
        // Confirms that the pick reached the field's value as the variant id.
        return edit->getValue().toULongLong() == variant;
    }

    static bool runSql(const QString &statement)
    {
        QSqlQuery query;
        // The result set is discarded; only whether the statement ran matters.
        return dbUtils->execQuery(statement, query);
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("applycomission")), qPrintable(bed.errorString()));
        // value(0) yields 0 for an empty list, which the next check catches.
        actId = PluginTestBed::ids(act).value(0);
        QVERIFY(actId);
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        // Closing every window makes the next test open a new card instead of finding one with
        // leftover edits. Clearing the recorder keeps message counts per test.
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
    }

    void variantRowsAreAdded_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("signatures");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("heading");
        const QString groupDone = QStringLiteral("Рабочая группа  успешно загружена");
        const QString groupHeading = QStringLiteral("Загрузка членов рабочей группы");
        QTest::newRow("three members") << groupField
                                       << QStringList{"Орлов П. Р.|Инженер|АО «НИИ Прибор»",
                                                      "Лебедева О. В.|Юрист|ООО «КБ Орион»",
                                                      "Зуев К. М.|Патентовед|АО «Завод Луч»"}
                                       << groupDone << groupHeading;
        QTest::newRow("commission") << commissionField
                                    << QStringList{"Гусев Н. А.|Председатель комиссии|АО «НИИ Прибор»",
                                                   "Фомина Е. Д.|Бухгалтер|АО «НИИ Прибор»"}
                                    << QStringLiteral("Состав успешно загружен") << QStringLiteral("Загрузка состава");
        QTest::newRow("signature without organisation")
            << groupField << QStringList{"Белов С. С.|Эксперт|"} << groupDone << groupHeading;
        // The frame is shown again and the field emptied, but there is nothing to report.
        QTest::newRow("variant without signatures") << groupField << QStringList() << QString() << QString();
    }
    void variantRowsAreAdded()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, signatures);
        QFETCH(QString, message);
        QFETCH(QString, heading);
        const QString partTable = partTableOf(field);
        const quint64 variant = makeVariant(signatures);
        QVERIFY(variant);
        // The act must already have rows, so appending is checked against existing data.
        const QStringList before = storedRows(partTable);
        QVERIFY(!before.isEmpty());
        // The other part table is recorded too, to show that applying one field leaves the other
        // field's rows unchanged.
        const QString otherTable = partTableOf(field == groupField ? commissionField : groupField);
        const QStringList otherBefore = storedRows(otherTable);

        BaseItemDialog *card = PluginTestBed::openCard(act, actId);
        QVERIFY(card);
        PartTableFrame *frame = frameOf(card, field);
        QVERIFY(frame);
        // At first the frame shows exactly the stored rows, so its count after applying can be
        // compared with the stored total.
        QCOMPARE(frame->getValue(ObjectWidgetNames::itemsCount).toInt(), before.size());
        QVERIFY(choose(card, field, variant));
        QVERIFY(apply(card, field));

        // The expected rows are the old ones followed by the variant's signatures in order; for
        // example, 5 stored rows plus 3 signatures must give 8 rows in the table and 8 in the
        // frame.
        QStringList expected = before;
        for (const QString &s : signatures)
            expected << s;
        QCOMPARE(storedRows(partTable), expected);
        QCOMPARE(storedRows(otherTable), otherBefore);
        QCOMPARE(frame->getValue(ObjectWidgetNames::itemsCount).toInt(), expected.size());
        // The frame was reloaded from the database, so it holds no unsaved rows.
        QVERIFY(!frame->haveChangedItems());
        // The field is emptied after the run, which leaves its value invalid.
        QVERIFY(!PluginTestBed::editorOf(card, field)->getValue().isValid());
        // An empty expected message stands for the empty variant, which must report nothing at
        // all.
        if (message.isEmpty()) {
            QCOMPARE(bed.recorder->count(), 0);
        } else {
            QCOMPARE(bed.recorder->count(), 1);
            const MessageRecorder::Message m = bed.recorder->last();
            QCOMPARE(m.kind, MessageSink::Info);
            QCOMPARE(m.message, message);
            // An info message carries only its text and caption, with no hint or detail.
            QVERIFY(m.hint.isEmpty() && m.detail.isEmpty());
            QCOMPARE(m.caption, heading);
        }
    }

    // Nothing checks for rows already there: a second run adds the signatures again.
    void applyingTwiceAddsTheRowsTwice()
    {
        const QStringList signatures{"Ершов Г. Л.|Конструктор|АО «Завод Луч»", "Мишина Т. А.|Инженер|АО «Завод Луч»"};
        const quint64 variant = makeVariant(signatures);
        QVERIFY(variant);
        const QStringList before = storedRows(partTableOf(groupField));
        BaseItemDialog *card = PluginTestBed::openCard(act, actId);
        QVERIFY(card);
        // Each run needs a new pick, because every apply empties the field.
        for (int run = 0; run < 2; ++run) {
            QVERIFY(choose(card, groupField, variant));
            QVERIFY(apply(card, groupField));
        }
        // Two signatures applied twice give four new rows, in the order of the two runs.
        QCOMPARE(storedRows(partTableOf(groupField)), before + signatures + signatures);
        QCOMPARE(bed.recorder->count(MessageSink::Info), 2);
    }

    // No variant chosen: nothing is read or written, the frame keeps the user's unsaved row.
    void emptyFieldDoesNothing()
    {
        const QStringList before = storedRows(partTableOf(groupField));
        BaseItemDialog *card = PluginTestBed::openCard(act, actId);
        QVERIFY(card);
        auto *edit = qobject_cast<FieldDictTextEdit *>(PluginTestBed::editorOf(card, groupField));
        QVERIFY(edit);
        // clearRecord leaves the field without a value, which is the case the procedure must skip.
        edit->clearRecord();
        PartTableFrame *frame = frameOf(card, groupField);
        // The added, unsaved row lets the checks below show the frame was not touched: both its
        // count and its changed state must stay.
        frame->addItem();
        const int shown = frame->getValue(ObjectWidgetNames::itemsCount).toInt();
        QVERIFY(apply(card, groupField));
        QCOMPARE(storedRows(partTableOf(groupField)), before);
        QCOMPARE(frame->getValue(ObjectWidgetNames::itemsCount).toInt(), shown);
        QVERIFY(frame->haveChangedItems());
        QCOMPARE(bed.recorder->count(), 0);
    }

    // The field's text goes into the signatures' condition: only a plain number is taken.
    void onlyAPlainNumberNamesAVariant_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("loads");
        // In each pattern %1 is replaced by the variant id, so only the first row is exactly the
        // id. The others add a list, an SQL condition, a sign, a leading space or words. The last
        // has 23 digits, which is beyond the 64-bit range, and has no %1.
        QTest::newRow("number") << "%1" << true;
        QTest::newRow("list") << "%1,1" << false;
        QTest::newRow("condition") << "%1) OR (1=1" << false;
        QTest::newRow("sign") << "+%1" << false;
        QTest::newRow("blank") << " %1" << false;
        QTest::newRow("words") << "вариант %1" << false;
        QTest::newRow("too big") << "99999999999999999999999" << false;
    }
    void onlyAPlainNumberNamesAVariant()
    {
        QFETCH(QString, text);
        QFETCH(bool, loads);
        const QStringList signatures{"Соколов И. И.|Эксперт|АО «НИИ Прибор»"};
        const quint64 variant = makeVariant(signatures);
        QVERIFY(variant);
        // Text without %1 is typed as it is, because QString::arg would warn about a missing
        // placeholder.
        const QString typed = text.contains(QLatin1String("%1")) ? text.arg(variant) : text;
        const QStringList before = storedRows(partTableOf(groupField));

        TextSignatureCreator creator;
        // The creator is registered before the card opens, so the working-group field gets a text
        // editor.
        objectGuiHelper->registerFieldEditCreator(&creator);
        BaseItemDialog *card = PluginTestBed::openCard(act, actId);
        QVERIFY(card);
        auto *edit = qobject_cast<FieldTextEdit *>(PluginTestBed::editorOf(card, groupField));
        QVERIFY(edit);
        // Setting the line edit's text gives the field the exact text the procedure reads.
        edit->getLineEdit()->setText(typed);
        QVERIFY(apply(card, groupField));

        if (loads) {
            QCOMPARE(storedRows(partTableOf(groupField)), before + signatures);
            QCOMPARE(bed.recorder->count(MessageSink::Info), 1);
        } else {
            QCOMPARE(storedRows(partTableOf(groupField)), before);
            // A rejected text reports nothing, neither an info message nor an error.
            QCOMPARE(bed.recorder->count(), 0);
        }
    }

    // A row the database refuses partway through the variant, or the session lost at it (the
    // server restarted), leaves the act as it was: no row of the variant is stored, the reason
    // is told, and the chosen variant stays for another try.
    void refusedRowStoresNoneOfTheVariant_data()
    {
        // Every run has a row where the trigger raises an exception. Only on Postgres is a second
        // row added, where the trigger ends its own session in the middle of the insert and the
        // reconnect notice is expected in the detail.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reason");
        QTest::newRow("row refused") << "RAISE EXCEPTION 'строка отклонена'"
                                     << "строка отклонена";
        if (TestSupport::isPostgresRun())
            QTest::newRow("session lost at a row") << "PERFORM pg_catalog.pg_terminate_backend(pg_catalog.pg_backend_pid())"
                                                   << "Соединение с базой данных было потеряно и восстановлено";
    }
    void refusedRowStoresNoneOfTheVariant()
    {
        QFETCH(QString, action);
        QFETCH(QString, reason);
        const QString table = partTableOf(groupField);
        const bool pg = TestSupport::isPostgresRun();
        // On Postgres the check is a trigger function that runs the row's action when Фио equals
        // refusedName. On the other backend the trigger raises the abort itself, so action is not
        // used there.
        const QString refuse = pg ? QStringLiteral(
                                        "CREATE FUNCTION s_content.refuse_signature() RETURNS trigger LANGUAGE plpgsql AS "
                                        "$$ BEGIN IF NEW.\"Фио\" = '%1' THEN %2; END IF; "
                                        "RETURN NEW; END $$")
                                        .arg(refusedName, action)
                                  : QStringLiteral("CREATE TRIGGER s_content.refuse_signature BEFORE INSERT ON \"%1\" "
                                                   "WHEN NEW.\"Фио\" = '%2' BEGIN SELECT RAISE(ABORT, 'строка отклонена'); END")
                                        .arg(table, refusedName);
        QVERIFY(runSql(refuse));
        // Postgres needs a separate trigger that calls the function for each inserted row.
        if (pg)
            QVERIFY(runSql(QStringLiteral("CREATE TRIGGER refuse_signature BEFORE INSERT ON s_content.\"%1\" "
                                          "FOR EACH ROW EXECUTE FUNCTION s_content.refuse_signature()")
                               .arg(table)));
        // The refused signature sits between two accepted ones. A partial load would keep the
        // first row, so comparing with before shows that none of the variant's rows was kept.
        const quint64 variant = makeVariant({"Титов А. А.|Инженер|АО «НИИ Прибор»", refusedName + "|Инженер|АО «НИИ Прибор»",
                                             "Яковлев Р. С.|Инженер|АО «НИИ Прибор»"});
        const QStringList before = storedRows(table);
        BaseItemDialog *card = PluginTestBed::openCard(act, actId);
        // The results are held instead of verified here, so the trigger is dropped below even when
        // picking or applying fails.
        const bool chosen = card && choose(card, groupField, variant);
        const bool applied = chosen && apply(card, groupField);
        // The drops are not checked. The trigger must be gone before the second apply below, which
        // has to store every row.
        if (pg) {
            runSql(QStringLiteral("DROP TRIGGER refuse_signature ON s_content.\"%1\"").arg(table));
            runSql(QStringLiteral("DROP FUNCTION s_content.refuse_signature()"));
        } else {
            runSql(QStringLiteral("DROP TRIGGER s_content.refuse_signature"));
        }
        QVERIFY(variant && applied);

        QCOMPARE(storedRows(table), before);
        // No info and exactly one error: a refused load does not report success.
        QCOMPARE(bed.recorder->count(MessageSink::Info), 0);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        const MessageRecorder::Message m = bed.recorder->last();
        QCOMPARE(m.message, QStringLiteral("Подписи не загружены."));
        // The hint begins with the insert-error text, and the detail carries the database's own
        // reason, such as the exception text raised by the trigger.
        QVERIFY2(m.hint.startsWith(QStringLiteral("Ошибка добавления записи")), qPrintable(m.hint));
        QVERIFY2(m.detail.contains(reason), qPrintable(m.detail));
        QCOMPARE(m.caption, QStringLiteral("Загрузка членов рабочей группы"));
        // The frame still shows only the old rows.
        QCOMPARE(frameOf(card, groupField)->getValue(ObjectWidgetNames::itemsCount).toInt(), before.size());
        // The variant stays in the field, so the next apply needs no new pick.
        QCOMPARE(PluginTestBed::editorOf(card, groupField)->getValue().toULongLong(), variant);

        // Once the database takes every row, the same variant loads whole.
        QVERIFY(apply(card, groupField));
        // With the trigger dropped, all three signatures, the formerly refused name included, are
        // appended after the old rows.
        const QStringList whole{"Титов А. А.|Инженер|АО «НИИ Прибор»", refusedName + "|Инженер|АО «НИИ Прибор»",
                                "Яковлев Р. С.|Инженер|АО «НИИ Прибор»"};
        QCOMPARE(storedRows(table), before + whole);
        QCOMPARE(bed.recorder->count(MessageSink::Info), 1);
    }
};

QTEST_MAIN(ApplyComissionTest)
#include "tst_applycomission.moc"
