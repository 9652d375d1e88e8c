// The reminder dialog run through the framework on the demo database: from an R&D result's card
// and from a row of its part table "Патентование за рубежом", what the dialog offers, the date
// each kind of type gives, what a saved reminder holds, the access row of its author's
// organisation, and the saves that are refused or fail.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTest>

#include "accesstestsupport.h"
#include "baseitemdialog.h"
#include "basetablewindow.h"
#include "modalwidgetcloser.h"
#include "objectinfoproperty.h"
#include "parttableframe.h"
#include "recordcaptionprovider.h"
#include "recordsetmodel.h"
#include "tablewidget.h"
#include "testsupport.h"

using namespace AccessTest;

namespace {

// Tests drive the procedure with the properties a card or a part-table row would pass, built by
// documentRun and rowRun, or by triggering its action on a card. shownDialog then finds the
// visible dialog, and the Dialog wrapper reaches its editors and buttons by object name.
// ModalWidgetCloser answers the boxes a save shows. Stored reminders are read back through
// notificationRows, the newest being the largest Код, and access rows are read from the register.
// Each test starts as the demo login with an empty recorder, and cleanup hides dialogs and closes
// windows.
const QString procedure = QStringLiteral("AddNotification");
const QString results = QStringLiteral("РезультатыНиокр");
const QString abroad = QStringLiteral("ПатентованиеЗаРубежомНИОКР");
const QString notifications = QStringLiteral("Уведомления");
const QString types = QStringLiteral("ТипыУведомлений");
const QString accessRegister = QStringLiteral("ДоступОрганизацийКЗаписям");
// Texts the procedure reports through the message sink; the tests compare them with what the
// recorder caught.
const QString notSaved = QStringLiteral("Текующая запись еще не сохранена");
const QString pastDate = QStringLiteral("Дата не может быть меньше текущей установленной даты");

// Today's date in the dialog's dd.MM.yyyy format, for the cases where the expected date is today.
QString today()
{
    return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
}

// The part table's metadata object, looked up by alias; rowRun uses it as the launched object.
ObjectInfo partTable(const QString &alias)
{
    return objectHelper->getObjectByAlias(alias, ObjectInfo(MetabaseConstants::partTable, 0),
                                          ObjectInfo(MetabaseConstants::partTables, 0));
}

// The reminder dialog on screen, or null.
QDialog *shownDialog()
{
    // Only a visible dialog counts, because closeDialogs hides dialogs rather than deleting them.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("CreateNotificationForm") && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

// Reaches the dialog's widgets by their object names. Every accessor dereferences dialog, so tests
// check that it is not null first.
struct Dialog {
    QDialog *dialog = nullptr;
    QLineEdit *title() const { return dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit")); }
    QTextEdit *comment() const { return dialog->findChild<QTextEdit *>(QStringLiteral("textEdit_2")); }
    // The date is edited through the line edit inside the child named "widget".
    QLineEdit *date() const
    {
        return dialog->findChild<QWidget *>(QStringLiteral("widget"))->findChild<QLineEdit *>();
    }
    QComboBox *recipients() const { return dialog->findChild<QComboBox *>(QStringLiteral("comboBox")); }
    QComboBox *types() const { return dialog->findChild<QComboBox *>(QStringLiteral("comboBox_2")); }
    // The combo box's item texts, in the order the box holds them.
    QStringList items(QComboBox *box) const
    {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    }
    void press(QDialogButtonBox::StandardButton button) const
    {
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(button)->click();
    }
};

// Properties of a launch from a results card: the record as object, the results table as both
// parent and root, and a part item of id 0 as current item, meaning no row. Record 0 stands for a
// card never saved.
QList<ObjectProperty *> documentRun(quint64 record)
{
    return {new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(record)),
            new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(results)),
            new ObjectInfoProperty(MetabaseConstants::rootObjectInfo, PluginTestBed::table(results)),
            new ObjectInfoProperty(MetabaseConstants::currentItemObjectInfo, ObjectInfo(MetabaseConstants::partItem, 0))};
}

// Properties of a launch from a row of the abroad part table: the part table as object, the record
// as parent, the results table as root and the row as current item. Row 0 is a row never saved.
QList<ObjectProperty *> rowRun(quint64 record, quint64 row)
{
    return {new ObjectInfoProperty(MetabaseConstants::objectInfo, partTable(abroad)),
            new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::item(record)),
            new ObjectInfoProperty(MetabaseConstants::rootObjectInfo, PluginTestBed::table(results)),
            new ObjectInfoProperty(MetabaseConstants::currentItemObjectInfo, ObjectInfo(MetabaseConstants::partItem, row))};
}

QList<QVariantMap> notificationRows(const QStringList &conditions = QStringList())
{
    return rows(PluginTestBed::table(notifications), conditions);
}

// The largest Код over all reminders, or 0 when there are none. A value above the one taken before
// a save identifies the new reminder.
quint64 newestNotification()
{
    quint64 id = 0;
    for (const QVariantMap &row : notificationRows())
        id = qMax(id, row.value(QStringLiteral("Код")).toULongLong());
    return id;
}

} // namespace

class AddNotificationTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    // Runs the procedure as a launch place does and gives the dialog it shows.
    static Dialog run(const QList<ObjectProperty *> &properties)
    {
        runProcedure(procedure, MetabaseConstants::operationGET, properties);
        return Dialog{shownDialog()};
    }
    void closeDialogs()
    {
        // Dialogs are hidden first, so shownDialog cannot find them in the next test.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("CreateNotificationForm"))
                w->hide();
        PluginTestBed::closeAllWindows();
        // Several rounds of event processing and deferred deletes let the closed windows go before
        // the next test starts.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static QAction *launchAction(QWidget *where)
    {
        // Returns the first descendant action whose object name is the procedure's alias.
        for (QAction *a : where->findChildren<QAction *>())
            if (a->objectName() == procedure)
                return a;
        return nullptr;
    }
    // Inserts a result with a fixed name plus the given values; it returns 0 when the insert
    // fails.
    static quint64 newResult(const QVariantMap &values)
    {
        QVariantMap v = values;
        v.insert(QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Результат для напоминаний"));
        return PluginTestBed::insert(results, v);
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("addnotification")), qPrintable(bed.errorString()));
        // As the client does: cards and dialogs caption records through the provider.
        RecordCaptionProvider::install();
    }
    void cleanupTestCase()
    {
        RecordCaptionProvider::uninstall();
        bed.tearDown();
    }
    void init()
    {
        // Some tests connect another login, so each test starts again as demo.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        bed.recorder->clear();
    }
    void cleanup() { closeDialogs(); }

    // "Показать напоминания": the user's own reminders about the document, or about the row.
    void theDialogListsTheUsersOwnReminders()
    {
        Dialog d = run(documentRun(1));
        QVERIFY(d.dialog);
        // The button opens the reminders table window, which is then found among the object
        // widgets by its table; the last match wins.
        d.dialog->findChild<QToolButton *>(QStringLiteral("showNotificationsButton"))->click();
        BaseTableWindow *list = nullptr;
        for (ObjectWidget *w : objectGuiHelper->getObjectWidgets())
            if (auto *t = qobject_cast<BaseTableWindow *>(w))
                if (t->getTableInfo() == PluginTestBed::table(notifications))
                    list = t;
        QVERIFY(list);
        QList<quint64> shown;
        for (int row = 0; row < list->getModel()->rowCount(); ++row)
            shown << list->getModel()->recordId(row);
        // The demo's reminders about result 1 written by the demo user: one about the document
        // and one about its row, which carries the document's link too.
        QCOMPARE(shown, (QList<quint64>{2, 3}));
        // The list window is closed before the second run, so the search finds only the new
        // window.
        PluginTestBed::closeWindow(list);
        closeDialogs();

        d = run(rowRun(1, 1));
        QVERIFY(d.dialog);
        d.dialog->findChild<QToolButton *>(QStringLiteral("showNotificationsButton"))->click();
        list = nullptr;
        for (ObjectWidget *w : objectGuiHelper->getObjectWidgets())
            if (auto *t = qobject_cast<BaseTableWindow *>(w))
                if (t->getTableInfo() == PluginTestBed::table(notifications))
                    list = t;
        QVERIFY(list);
        shown.clear();
        for (int row = 0; row < list->getModel()->rowCount(); ++row)
            shown << list->getModel()->recordId(row);
        // Only reminder 2 is about the row, so 3 is the one about the document. The document run
        // lists 2 as well because that row reminder also carries the document's link.
        QCOMPARE(shown, QList<quint64>{2});
    }

    // Another program left two records' UUIDs as texts that are no UUIDs, one within the other or
    // matching it but for a character a pattern would take for any: "Показать напоминания" on
    // the first lists none of the reminders about the second, which lists its own.
    void theDialogListsNoOtherRecordsReminders_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Rows: the first UUID text contained in the second; an underscore, which as a LIKE
        // pattern stands for any one character, against a dash; and a lone per cent sign, which as
        // a LIKE pattern matches any text.
        QTest::newRow("the first within the second") << "Результат Б" << "Результат Б1";
        QTest::newRow("an underscore for a dash") << "Результат_Б" << "Результат-Б";
        QTest::newRow("a per cent sign") << "%" << "Результат Б";
    }
    void theDialogListsNoOtherRecordsReminders()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const quint64 firstRecord = newResult({});
        const quint64 secondRecord = newResult({});
        QVERIFY(firstRecord && secondRecord);
        // Overwrites a record's UUID column directly in the database, taking the schema, table and
        // column names from the metadata. It returns true only when exactly one row changed.
        const auto respell = [](quint64 id, const QString &uuid) {
            const MetaObject *o = objectHelper->metaObjectByAlias(results);
            QSqlQuery query(dbUtils->getDb());
            query.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                              .arg(StoredNames::qualified(o->schema, o->storedName), StoredNames::quoted(o->field(o->uuidField())->storedName),
                                   StoredNames::quoted(o->field(o->keyField())->storedName)));
            query.addBindValue(uuid);
            query.addBindValue(id);
            return query.exec() && query.numRowsAffected() == 1;
        };
        QVERIFY(respell(firstRecord, first));
        QVERIFY(respell(secondRecord, second));
        // A reminder about the second record only, with user 1 as both recipient and author.
        const quint64 reminder = PluginTestBed::insert(notifications, {{QStringLiteral("Наименование"), QStringLiteral("О втором")},
                                                                       {QStringLiteral("СсылкаНаДокумент"), second},
                                                                       {QStringLiteral("ПолучательУведомления"), 1},
                                                                       {QStringLiteral("АвторУведомления"), 1}});
        QVERIFY(reminder);
        // Deletes the reminder when the test returns, including after a failed check.
        const auto removed = qScopeGuard([&] { deleteRow(PluginTestBed::table(notifications), reminder); });
        // Lists the reminder ids shown by a document run for a record and closes each list window.
        // It returns {0} when no dialog appeared, so that case differs from an empty list.
        const auto listed = [this](quint64 record) {
            QList<quint64> shown;
            Dialog d = run(documentRun(record));
            if (!d.dialog)
                return QList<quint64>{0};
            d.dialog->findChild<QToolButton *>(QStringLiteral("showNotificationsButton"))->click();
            for (ObjectWidget *w : objectGuiHelper->getObjectWidgets())
                if (auto *t = qobject_cast<BaseTableWindow *>(w))
                    if (t->getTableInfo() == PluginTestBed::table(notifications)) {
                        for (int row = 0; row < t->getModel()->rowCount(); ++row)
                            shown << t->getModel()->recordId(row);
                        PluginTestBed::closeWindow(t);
                    }
            closeDialogs();
            return shown;
        };
        // The first record lists nothing, while the second lists its reminder, which proves the
        // reminder can be found at all.
        QCOMPARE(listed(firstRecord), QList<quint64>());
        QCOMPARE(listed(secondRecord), QList<quint64>{reminder});
    }

    // From the card's own tool bar, with a row chosen in one of its part tables: the reminder
    // is about the whole card.
    void aReminderAboutACardIsStoredWithTheAuthorsAccessRow()
    {
        // Another login, whose organisation the access row must name.
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        BaseItemDialog *card = PluginTestBed::openCard(results, 1);
        QVERIFY(card);
        auto *holders = qobject_cast<PartTableFrame *>(card->findChildObjectWidget(QStringLiteral("holdersFrame")));
        QVERIFY(holders);
        // The user works in the holders' table: the card's launch names its row.
        QTableWidget *table = holders->getFieldsWidget()->tableWidget();
        // The current cell, the active window, the focus and an explicitly sent FocusIn make the
        // holders frame the card's current part table before the launch, as the two checks below
        // confirm.
        table->setCurrentCell(0, 0);
        QApplication::setActiveWindow(card->getWidget());
        table->setFocus();
        QFocusEvent focus(QEvent::FocusIn);
        QApplication::sendEvent(table, &focus);
        QVERIFY(holders->currentItemId() != 0);
        QCOMPARE(card->getCurrentPartTableFrame(), holders);
        QAction *launch = launchAction(card->getWidget());
        QVERIFY(launch);
        launch->trigger();
        Dialog d{shownDialog()};
        QVERIFY(d.dialog);
        QCOMPARE(d.dialog->windowTitle(), QStringLiteral("Добавление напоминания"));
        // The title starts as the document's name.
        QCOMPARE(d.title()->text(), QStringLiteral("Способ многоканального измерения параметров среды"));
        // The logged-in user first, the others in the dictionary's order.
        QCOMPARE(d.items(d.recipients()),
                 QStringList({"Иванов Иван Петрович", "Демонстрационный пользователь", "Петрова Анна Сергеевна",
                              "Сидоров Олег Викторович", "Кузнецова Мария Игоревна"}));
        QCOMPARE(d.items(d.types()), QStringList({"Истекает срок действия исключительного права",
                                                  "Истекает срок полезного использования"}));
        // 12.04.2042 less 90 days.
        QCOMPARE(d.date()->text(), QStringLiteral("12.01.2042"));

        d.comment()->setPlainText(QStringLiteral("Продлить охрану"));
        d.recipients()->setCurrentText(QStringLiteral("Петрова Анна Сергеевна"));
        d.dialog->show();
        QApplication::processEvents();
        // A picture of the filled dialog is saved to the temporary folder and its path is logged;
        // a failed save fails the test.
        const QString png = QDir::temp().filePath(QStringLiteral("vn_createnotificationform.png"));
        QVERIFY(d.dialog->grab().save(png));
        qInfo().noquote() << "dialog picture:" << png;

        const quint64 before = newestNotification();
        // The closer answers the success box with OK, and exactly one box must have been shown.
        ModalWidgetCloser closer;
        closer.addAnswer(QStringLiteral("OK"));
        d.press(QDialogButtonBox::Ok);
        QCOMPARE(closer.count(), 1);
        QCOMPARE(closer.closed().first().title, QStringLiteral("Напоминание"));
        QCOMPARE(closer.closed().first().text, QStringLiteral("Напоминание успешно создано"));
        QCOMPARE(bed.recorder->count(), 0);

        const quint64 id = newestNotification();
        QVERIFY(id > before);
        const QVariantMap stored = notificationRows({QStringLiteral("Уведомления.Код = %1").arg(id)}).value(0);
        QCOMPARE(stored.value(QStringLiteral("Наименование")).toString(),
                 QStringLiteral("Способ многоканального измерения параметров среды"));
        QCOMPARE(stored.value(QStringLiteral("Комментарий")).toString(), QStringLiteral("Продлить охрану"));
        // The reminder is linked by the document's UUID; the row link stays empty because the
        // launch came from the card's tool bar.
        QCOMPARE(stored.value(QStringLiteral("СсылкаНаДокумент")).toString(),
                 QStringLiteral("1f6e2d3c-4b5a-4968-8776-655443322110"));
        QCOMPARE(stored.value(QStringLiteral("СсылкаНаЗапись")).toString(), QString());
        QCOMPARE(stored.value(QStringLiteral("ТипУведомления")).toULongLong(), 1ULL);
        // Recipient 3 is the user picked by name. Author 2 is the connected login, whose
        // organisation 2 the access row names below.
        QCOMPARE(stored.value(QStringLiteral("ПолучательУведомления")).toULongLong(), 3ULL);
        QCOMPARE(stored.value(QStringLiteral("АвторУведомления")).toULongLong(), 2ULL);
        QCOMPARE(stored.value(QStringLiteral("ДатаУведомления")).toDate(), QDate(2042, 1, 12));
        // Ivanov's organisation, through "WriteToOrganizationAccessToRecords".
        const QList<QVariantMap> access = registerRows(
            accessRegister, {QStringLiteral("ДоступОрганизацийКЗаписям.UuidОбъекта = '%1'")
                                 .arg(stored.value(QStringLiteral("УУИД")).toString())});
        QCOMPARE(access.size(), 1);
        QCOMPARE(access.first().value(QStringLiteral("Организация")).toULongLong(), 2ULL);
        QCOMPARE(access.first().value(QStringLiteral("ИмяОбъекта")).toString(), QStringLiteral("Справочники.Уведомления"));
        // Title and comment are cleared for the next reminder; the choices stay.
        QVERIFY(d.title()->text().isEmpty());
        QVERIFY(d.comment()->toPlainText().isEmpty());
        QCOMPARE(d.recipients()->currentText(), QStringLiteral("Петрова Анна Сергеевна"));
    }

    // From the tool bar of the part table "Патентование за рубежом": the reminder is about the
    // row and carries both the row's and the document's UUID.
    void aReminderAboutAPartTableRowLinksRowAndDocument()
    {
        BaseItemDialog *card = PluginTestBed::openCard(results, 1);
        QVERIFY(card);
        auto *rowsFrame = qobject_cast<PartTableFrame *>(card->findChildObjectWidget(QStringLiteral("abroadFrame")));
        QVERIFY(rowsFrame);
        // The first row is made current, so the launch names it.
        rowsFrame->getFieldsWidget()->tableWidget()->setCurrentCell(0, 0);
        // The action is looked for on the part table frame's own tool bar, not on the card's.
        QAction *launch = launchAction(rowsFrame->getToolBar());
        QVERIFY2(launch, "the part table's tool bar offers the reminder");
        launch->trigger();
        Dialog d{shownDialog()};
        QVERIFY(d.dialog);
        QVERIFY(d.title()->text().isEmpty());
        QCOMPARE(d.items(d.types()), QStringList({"Поддержание патента за рубежом"}));
        // 10.02.2024 less 45 days: a date already past, which the save refuses.
        QCOMPARE(d.date()->text(), QStringLiteral("27.12.2023"));
        d.title()->setText(QStringLiteral("Пошлина"));
        // The first save is refused with a single error, and the dialog keeps the typed title.
        d.press(QDialogButtonBox::Ok);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QCOMPARE(bed.recorder->last().message, pastDate);
        QCOMPARE(d.title()->text(), QStringLiteral("Пошлина"));

        const quint64 before = newestNotification();
        // A second launch shows the dialog again; with a date 20 days ahead, the save is accepted.
        launch->trigger();
        d = Dialog{shownDialog()};
        QVERIFY(d.dialog);
        d.title()->setText(QStringLiteral("Пошлина"));
        d.date()->setText(QDate::currentDate().addDays(20).toString(QStringLiteral("dd.MM.yyyy")));
        ModalWidgetCloser closer;
        closer.addAnswer(QStringLiteral("OK"));
        d.press(QDialogButtonBox::Ok);
        QCOMPARE(closer.count(), 1);
        const quint64 id = newestNotification();
        QVERIFY(id > before);
        const QVariantMap stored = notificationRows({QStringLiteral("Уведомления.Код = %1").arg(id)}).value(0);
        // Both the row's UUID and the document's UUID are stored, together with type 4, the only
        // type offered for this part table.
        QCOMPARE(stored.value(QStringLiteral("СсылкаНаЗапись")).toString(), QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d"));
        QCOMPARE(stored.value(QStringLiteral("СсылкаНаДокумент")).toString(), QStringLiteral("1f6e2d3c-4b5a-4968-8776-655443322110"));
        QCOMPARE(stored.value(QStringLiteral("ТипУведомления")).toULongLong(), 4ULL);
        QCOMPARE(stored.value(QStringLiteral("Наименование")).toString(), QStringLiteral("Пошлина"));
        QCOMPARE(registerRows(accessRegister, {QStringLiteral("ДоступОрганизацийКЗаписям.UuidОбъекта = '%1'")
                                                   .arg(stored.value(QStringLiteral("УУИД")).toString())})
                     .size(),
                 1);
    }

    void theDateFollowsTheType_data()
    {
        // Each row adds a reminder type on a field and a number of days, for the document or for
        // the row, and expects the date the dialog shows. Worked example: 05.03.2024 less 10 days
        // gives 24.02.2024 across the leap day. A creation date of 15.03.2020 plus 5 years is
        // 15.03.2025, and less 30 days that gives 13.02.2025.
        QTest::addColumn<bool>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("days");
        QTest::addColumn<QVariantMap>("values");   // of the document, or of the row
        QTest::addColumn<QString>("expected");     // "today" for today's date
        const QString expiry = QStringLiteral("СрокДействияИсключительныхПрав");
        const QString years = QStringLiteral("СрокПолезногоИспользованияЛет");
        const QString created = QStringLiteral("ДатаСозданияРезультата");
        QTest::newRow("a date field, 10 days before") << false << expiry << 10
                                                      << QVariantMap{{expiry, QDate(2024, 3, 5)}} << "24.02.2024";
        QTest::newRow("an empty date field gives today") << false << expiry << 10 << QVariantMap() << "today";
        QTest::newRow("years of use after the creation date")
            << false << years << 30 << QVariantMap{{years, 5}, {created, QDate(2020, 3, 15)}} << "13.02.2025";
        QTest::newRow("years of use without a creation date give today")
            << false << years << 30 << QVariantMap{{years, 5}} << "today";
        QTest::newRow("no days: the date itself") << false << expiry << 0
                                                  << QVariantMap{{expiry, QDate(2031, 1, 1)}} << "01.01.2031";
        const QString issued = QStringLiteral("ДатаВыдачиОхранногоДокумента");
        // 10.02.2030 less 45 days: 10 days back to 31.01, 31 more to 31.12.2029, and 4 more to
        // 27.12.2029.
        QTest::newRow("a row's date field") << true << issued << 45 << QVariantMap{{issued, QDate(2030, 2, 10)}}
                                            << "27.12.2029";
        // A type on the years-of-use field for the part table falls back to today, even though the
        // row has a date.
        QTest::newRow("a row knows no years of use") << true << years << 30 << QVariantMap{{issued, QDate(2030, 2, 10)}}
                                                     << "today";
    }
    void theDateFollowsTheType()
    {
        QFETCH(bool, row);
        QFETCH(QString, field);
        QFETCH(int, days);
        QFETCH(QVariantMap, values);
        QFETCH(QString, expected);
        // The type is named after the data tag, so findText finds this row's type and no other.
        const QString typeName = QStringLiteral("Тип %1").arg(QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(PluginTestBed::insert(types, {{QStringLiteral("Наименование"), typeName},
                                              {QStringLiteral("ТипДокумента"), row ? abroad : results},
                                              {QStringLiteral("ПолеДокумента"), field},
                                              {QStringLiteral("КоличествоДней"), days}}));
        Dialog d;
        if (row) {
            const quint64 document = newResult({});
            QVERIFY(document);
            QVariantMap rowValues = values;
            // The row is linked to a fresh document through Ссылка and given a country before it
            // is stored.
            rowValues.insert(QStringLiteral("Ссылка"), document);
            rowValues.insert(QStringLiteral("Страна"), QStringLiteral("Казахстан"));
            const quint64 rowId = insertRow(partTable(abroad), rowValues);
            QVERIFY(rowId);
            d = run(rowRun(document, rowId));
        } else {
            const quint64 document = newResult(values);
            QVERIFY(document);
            d = run(documentRun(document));
        }
        QVERIFY(d.dialog);
        const int index = d.types()->findText(typeName);
        QVERIFY(index >= 0);
        // Choosing the type sets the date that the dialog computes for it.
        d.types()->setCurrentIndex(index);
        QCOMPARE(d.date()->text(), expected == QLatin1String("today") ? today() : expected);
    }

    void theReminderDateIsChecked_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("stored");
        // Today is accepted. Yesterday is in the past, and both an empty text and 31.02.2030,
        // which is no date, are refused with the same message and hint.
        QTest::newRow("today") << today() << true;
        QTest::newRow("yesterday") << QDate::currentDate().addDays(-1).toString(QStringLiteral("dd.MM.yyyy")) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not a date") << QStringLiteral("31.02.2030") << false;
    }
    void theReminderDateIsChecked()
    {
        QFETCH(QString, date);
        QFETCH(bool, stored);
        // Result 2 is used, with the title, comment and date set by the test.
        Dialog d = run(documentRun(2));
        QVERIFY(d.dialog);
        d.title()->setText(QStringLiteral("Проверка даты"));
        d.comment()->setPlainText(QStringLiteral("Комментарий"));
        d.date()->setText(date);
        const int before = notificationRows().size();
        ModalWidgetCloser closer;
        closer.addAnswer(QStringLiteral("OK"));
        d.press(QDialogButtonBox::Ok);
        // Exactly one more reminder is stored when the date is accepted and none when it is
        // refused; a refusal keeps the typed texts.
        QCOMPARE(notificationRows().size(), before + (stored ? 1 : 0));
        if (stored) {
            QCOMPARE(bed.recorder->count(), 0);
            QCOMPARE(closer.count(), 1);
        } else {
            QCOMPARE(closer.count(), 0);
            QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
            QCOMPARE(bed.recorder->last().message, pastDate);
            QCOMPARE(bed.recorder->last().hint, QStringLiteral("Сохранение уведомления невозможно,сначала измените дату"));
            QCOMPARE(d.title()->text(), QStringLiteral("Проверка даты"));
            QCOMPARE(d.comment()->toPlainText(), QStringLiteral("Комментарий"));
        }
    }

    // A failed insert is reported as such: no success box, no access row, and the typed
    // texts stay for another try. So is a failed access row: the reminder and its row are stored
    // together, and a reminder without its row would be open to every user.
    void aFailedSaveIsReportedAndWritesNoAccessRow_data()
    {
        QTest::addColumn<bool>("accessRowFails");
        QTest::newRow("the reminder fails") << false;
        QTest::newRow("its access row fails") << true;
    }
    void aFailedSaveIsReportedAndWritesNoAccessRow()
    {
        QFETCH(bool, accessRowFails);
        // ivanov (2) sees the result: its contract is his organisation's.
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        // Inserts into the reminders table, or into the access register, fail where the given
        // column holds 2, the connected login's id or organisation. So either the reminder or its
        // access row cannot be written.
        FailingInserts failing(accessRowFails ? registerTable(accessRegister) : PluginTestBed::table(notifications),
                               accessRowFails ? QStringLiteral("Организация") : QStringLiteral("АвторУведомления"), 2);
        QVERIFY(failing.ok);
        Dialog d = run(documentRun(1));
        QVERIFY(d.dialog);
        d.comment()->setPlainText(QStringLiteral("Не потерять"));
        d.date()->setText(QDate::currentDate().addDays(3).toString(QStringLiteral("dd.MM.yyyy")));
        const int notes = notificationRows().size();
        const int access = registerRows(accessRegister).size();
        ModalWidgetCloser closer;
        closer.addAnswer(QStringLiteral("OK"));
        d.press(QDialogButtonBox::Ok);
        QCOMPARE(closer.count(), 0);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Напоминание не создано"));
        // No transaction is left open after the failure, and neither row count grew.
        QVERIFY(!dbUtils->haveTransaction());
        QCOMPARE(notificationRows().size(), notes);
        QCOMPARE(registerRows(accessRegister).size(), access);
        QCOMPARE(d.comment()->toPlainText(), QStringLiteral("Не потерять"));
        // The title still holds the document's name it started with.
        QCOMPARE(d.title()->text(), QStringLiteral("Способ многоканального измерения параметров среды"));
    }

    void anUnsavedRecordGetsNoDialog_data()
    {
        QTest::addColumn<quint64>("record");
        QTest::addColumn<bool>("row");
        // Record 0 is a card never saved and row 0 is a row never saved; each launch is refused
        // before the dialog is shown.
        QTest::newRow("card never saved") << quint64(0) << false;
        QTest::newRow("new row of a saved card") << quint64(1) << true;
        QTest::newRow("row of a card never saved") << quint64(0) << true;
    }
    void anUnsavedRecordGetsNoDialog()
    {
        QFETCH(quint64, record);
        QFETCH(bool, row);
        Dialog d = run(row ? rowRun(record, 0) : documentRun(record));
        QVERIFY(!d.dialog);
        QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
        QCOMPARE(bed.recorder->last().message, notSaved);
        QCOMPARE(bed.recorder->last().hint, QStringLiteral("Добавление уведомлений невозможно,сначала сохраните запись"));
    }

    void aKindWithoutTypesKeepsTodaysDate()
    {
        // Rights contracts have no notification types in the demo.
        runProcedure(procedure, MetabaseConstants::operationGET,
                     {new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(1)),
                      new ObjectInfoProperty(MetabaseConstants::parentObjectInfo,
                                             PluginTestBed::table(QStringLiteral("ДоговорыОРаспоряженииПравом"))),
                      new ObjectInfoProperty(MetabaseConstants::rootObjectInfo,
                                             PluginTestBed::table(QStringLiteral("ДоговорыОРаспоряженииПравом")))});
        Dialog d{shownDialog()};
        QVERIFY(d.dialog);
        // No type is offered, so the date stays today.
        QCOMPARE(d.types()->count(), 0);
        QCOMPARE(d.date()->text(), today());
    }

    // Two users of one display name, two types of one name for one kind of document: the entry
    // chosen is the one stored and the one the date follows, whichever of the two it is; the
    // author is the logged-in user whoever receives it.
    void theEntryChosenIsStoredWhenTwoShareAName_data()
    {
        QTest::addColumn<int>("chosen");   // which of the two of a name
        QTest::newRow("the first of each name") << 0;
        QTest::newRow("the second of each name") << 1;
    }
    void theEntryChosenIsStoredWhenTwoShareAName()
    {
        QFETCH(int, chosen);
        const QString expiry = QStringLiteral("СрокДействияИсключительныхПрав");
        // The chosen index is part of each name, so the two data rows add users and types under
        // different names and neither row sees the other's twins.
        const QString userName = QStringLiteral("Однофамилец %1").arg(chosen);
        const QString typeName = QStringLiteral("Тип-тёзка %1").arg(chosen);
        QList<quint64> users, kinds;
        // Two users and two types share a name. The types differ in days, 10 and 20, so the date
        // tells which type was chosen.
        for (int twin = 0; twin < 2; ++twin) {
            users << PluginTestBed::insert(QStringLiteral("Пользователи"),
                                           {{QStringLiteral("Логин"), QStringLiteral("twin%1_%2").arg(chosen).arg(twin)},
                                            {QStringLiteral("Наименование"), userName}});
            kinds << PluginTestBed::insert(types, {{QStringLiteral("Наименование"), typeName},
                                                   {QStringLiteral("ТипДокумента"), results},
                                                   {QStringLiteral("ПолеДокумента"), expiry},
                                                   {QStringLiteral("КоличествоДней"), 10 * (twin + 1)}});
            QVERIFY(users.last() && kinds.last());
        }
        const quint64 document = newResult({{expiry, QDate(2040, 3, 5)}});
        QVERIFY(document);
        Dialog d = run(documentRun(document));
        QVERIFY(d.dialog);
        // Selects the chosen-th item with that text, counting from 0; it returns false when there
        // are fewer.
        const auto pick = [chosen](QComboBox *box, const QString &text) {
            int seen = 0;
            for (int i = 0; i < box->count(); ++i)
                if (box->itemText(i) == text && seen++ == chosen) {
                    box->setCurrentIndex(i);
                    return true;
                }
            return false;
        };
        QVERIFY(pick(d.recipients(), userName));
        QVERIFY(pick(d.types(), typeName));
        // For the second of each name, 05.03.2040 less 20 days gives 14.02.2040, 2040 being a leap
        // year.
        const QDate date = QDate(2040, 3, 5).addDays(-10 * (chosen + 1));
        QCOMPARE(d.date()->text(), date.toString(QStringLiteral("dd.MM.yyyy")));
        const quint64 before = newestNotification();
        ModalWidgetCloser closer;
        closer.addAnswer(QStringLiteral("OK"));
        d.press(QDialogButtonBox::Ok);
        QCOMPARE(bed.recorder->count(), 0);
        QVERIFY(newestNotification() > before);
        const QVariantMap stored = notificationRows({QStringLiteral("Уведомления.Код = %1").arg(newestNotification())}).value(0);
        QCOMPARE(stored.value(QStringLiteral("ПолучательУведомления")).toULongLong(), users.at(chosen));
        QCOMPARE(stored.value(QStringLiteral("ТипУведомления")).toULongLong(), kinds.at(chosen));
        QCOMPARE(stored.value(QStringLiteral("ДатаУведомления")).toDate(), date);
        // Author 1 is the demo login connected in init, even though the recipient is a twin.
        QCOMPARE(stored.value(QStringLiteral("АвторУведомления")).toULongLong(), 1ULL);
    }
};

QTEST_MAIN(AddNotificationTest)
#include "tst_addnotification.moc"
