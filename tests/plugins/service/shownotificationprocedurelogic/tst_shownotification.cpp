// The reminder list run through the framework on the demo database: the condition the
// notification table window gets for an R&D result (with its payment and paperwork records)
// and for other documents, what two users of different organisations see of the reminders
// made with the reminder dialog, and the runs that list nothing.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTest>

#include "accesstestsupport.h"
#include "baseitemdialog.h"
#include "basetablewindow.h"
#include "dbviewermainwindow.h"
#include "fieldshelper.h"
#include "modalwidgetcloser.h"
#include "objectinfoproperty.h"
#include "parttableframe.h"
#include "recordcaptionprovider.h"
#include "recordsetmodel.h"
#include "testsupport.h"

using namespace AccessTest;

namespace {

const QString procedure = QStringLiteral("ShowNotification");
const QString results = QStringLiteral("РезультатыНиокр");
const QString notifications = QStringLiteral("Уведомления");
const QString resultUuid = QStringLiteral("1f6e2d3c-4b5a-4968-8776-655443322110");

QList<ObjectProperty *> documentRun(const QString &table, quint64 record, quint64 row = 0)
{
    return {new ObjectInfoProperty(MetabaseConstants::objectInfo, PluginTestBed::item(record)),
            new ObjectInfoProperty(MetabaseConstants::parentObjectInfo, PluginTestBed::table(table)),
            new ObjectInfoProperty(MetabaseConstants::rootObjectInfo, PluginTestBed::table(table)),
            new ObjectInfoProperty(MetabaseConstants::currentItemObjectInfo, ObjectInfo(MetabaseConstants::partItem, row))};
}

// The open notification table window, or null.
BaseTableWindow *listWindow()
{
    for (ObjectWidget *w : objectGuiHelper->getObjectWidgets())
        if (auto *t = qobject_cast<BaseTableWindow *>(w))
            if (t->getTableInfo() == PluginTestBed::table(notifications))
                return t;
    return nullptr;
}

QList<quint64> shownIds(BaseTableWindow *window)
{
    QList<quint64> ids;
    for (int row = 0; row < window->getModel()->rowCount(); ++row)
        ids << window->getModel()->recordId(row);
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString uuidOf(const QString &table, quint64 id)
{
    return rows(PluginTestBed::table(table), {QStringLiteral("%1.Код = %2").arg(table).arg(id)})
        .value(0)
        .value(QStringLiteral("УУИД"))
        .toString();
}

quint64 newestNotification()
{
    quint64 id = 0;
    for (const QVariantMap &row : rows(PluginTestBed::table(notifications)))
        id = qMax(id, row.value(QStringLiteral("Код")).toULongLong());
    return id;
}

} // namespace

class ShowNotificationTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    static BaseTableWindow *run(const QList<ObjectProperty *> &properties)
    {
        runProcedure(procedure, MetabaseConstants::operationGET, properties);
        return listWindow();
    }
    // A reminder about result 1 made by the logged-in user with the reminder dialog.
    static quint64 remind(const QString &recipient)
    {
        runProcedure(QStringLiteral("AddNotification"), MetabaseConstants::operationGET, documentRun(results, 1));
        QDialog *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("CreateNotificationForm") && w->isVisible())
                dialog = qobject_cast<QDialog *>(w);
        if (!dialog)
            return 0;
        dialog->findChild<QComboBox *>(QStringLiteral("comboBox"))->setCurrentText(recipient);
        dialog->findChild<QWidget *>(QStringLiteral("widget"))->findChild<QLineEdit *>()->setText(
            QDate::currentDate().addDays(7).toString(QStringLiteral("dd.MM.yyyy")));
        const quint64 before = newestNotification();
        ModalWidgetCloser closer;
        closer.addAnswer(QStringLiteral("OK"));
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        const quint64 id = newestNotification();
        return id > before ? id : 0;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("shownotification")), qPrintable(bed.errorString()));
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
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        bed.recorder->clear();
    }
    void cleanup()
    {
        PluginTestBed::closeAllWindows();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The R&D result's own UUID first, then its payment records', then its paperwork's.
    void theConditionCoversTheRelatedRecords()
    {
        const quint64 payment = PluginTestBed::insert(QStringLiteral("СведенияОПлатежахЗаВыдачу"),
                                                      {{QStringLiteral("НаименованиеОбъектаНиокр"), 1},
                                                       {QStringLiteral("НомерПлатежногоПоручения"), QStringLiteral("ПП-9001")}});
        QVERIFY(payment);
        BaseTableWindow *window = run(documentRun(results, 1));
        QVERIFY(window);
        const QString term = QStringLiteral("(Уведомления.СсылкаНаДокумент = '%1')");
        const QString expected =
            QStringLiteral("(((Уведомления.АвторУведомления = '1') OR (Уведомления.ПолучательУведомления = '1')) AND (")
            + QStringList({term.arg(resultUuid), term.arg(uuidOf(QStringLiteral("СведенияОПлатежахЗаВыдачу"), 1)),
                           term.arg(uuidOf(QStringLiteral("СведенияОПлатежахЗаВыдачу"), payment)),
                           term.arg(uuidOf(QStringLiteral("Делопроизводство"), 1))})
                  .join(QStringLiteral(" OR "))
            + QStringLiteral("))");
        QVERIFY(window->getFieldsHelper()->conditionsForSelect().contains(expected));
        PluginTestBed::closeWindow(window);

        window = run(documentRun(QStringLiteral("ДоговорныеДокументы"), 1));
        QVERIFY(window);
        QVERIFY(window->getFieldsHelper()->conditionsForSelect().contains(
            QStringLiteral("(((Уведомления.АвторУведомления = '1') OR (Уведомления.ПолучательУведомления = '1')) AND "
                           "((Уведомления.СсылкаНаДокумент = '7d3a9c1e-5b20-4f6a-9e84-1c2b3d4e5f60')))")));
        // The demo's reminder about that contract went from Ivanov to the demo user.
        QCOMPARE(shownIds(window), QList<quint64>{1});
    }

    // Each user sees the reminders about the document that the user wrote or received.
    void twoUsersOfDifferentOrganisations()
    {
        // The result's contract is hidden from petrova: the record register names her
        // organisation for the result, so she sees it.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        QVERIFY(insertRow(registerTable(QStringLiteral("ДоступОрганизацийКЗаписям")),
                          {{QStringLiteral("Организация"), 3},
                           {QStringLiteral("ИмяОбъекта"), QStringLiteral("Справочники.РезультатыНиокр")},
                           {QStringLiteral("UuidОбъекта"), resultUuid}}));
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        const quint64 ivanovToHimself = remind(QStringLiteral("Иванов Иван Петрович"));
        const quint64 ivanovToPetrova = remind(QStringLiteral("Петрова Анна Сергеевна"));
        QVERIFY(bed.demo.connectUser(QStringLiteral("petrova")));
        const quint64 petrovaToHerself = remind(QStringLiteral("Петрова Анна Сергеевна"));
        QVERIFY(ivanovToHimself && ivanovToPetrova && petrovaToHerself);
        QCOMPARE(bed.recorder->count(), 0);

        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        BaseItemDialog *card = PluginTestBed::openCard(results, 1);
        QVERIFY(card);
        // The card's own launch (the R&D result's card logic keeps its notifications button
        // switched off), with the card's current part-table row in the properties.
        card->launchProcedure(procedure);
        BaseTableWindow *window = listWindow();
        QVERIFY(window);
        QCOMPARE(shownIds(window), (QList<quint64>{ivanovToHimself, ivanovToPetrova}));
        PluginTestBed::closeAllWindows();

        // Petrova gets the demo's reminder about the result's row (written to her), Ivanov's
        // reminder to her (its addressee sees it, whatever organisation its access row names) and
        // her own.
        QVERIFY(bed.demo.connectUser(QStringLiteral("petrova")));
        window = run(documentRun(results, 1));
        QVERIFY(window);
        QCOMPARE(shownIds(window), (QList<quint64>{2, ivanovToPetrova, petrovaToHerself}));
        QCOMPARE(bed.recorder->count(), 0);
    }

    void nothingIsListed_data()
    {
        QTest::addColumn<quint64>("record");
        QTest::addColumn<bool>("fromRow");
        QTest::addColumn<QString>("message");
        QTest::newRow("card never saved") << quint64(0) << false << "Текующая запись еще не сохранена";
        QTest::newRow("record that does not exist") << quint64(999999) << false << "Текующая запись еще не сохранена";
        QTest::newRow("a part table's row") << quint64(1) << true << QString();
    }
    void nothingIsListed()
    {
        QFETCH(quint64, record);
        QFETCH(bool, fromRow);
        QFETCH(QString, message);
        const QList<ObjectProperty *> properties =
            fromRow ? QList<ObjectProperty *>{new ObjectInfoProperty(MetabaseConstants::objectInfo,
                                                                     objectHelper->getObjectByAlias(
                                                                         QStringLiteral("ПатентованиеЗаРубежомНИОКР"),
                                                                         ObjectInfo(MetabaseConstants::partTable, 0),
                                                                         ObjectInfo(MetabaseConstants::partTables, 0))),
                                              new ObjectInfoProperty(MetabaseConstants::parentObjectInfo,
                                                                     PluginTestBed::item(record)),
                                              new ObjectInfoProperty(MetabaseConstants::rootObjectInfo,
                                                                     PluginTestBed::table(results)),
                                              new ObjectInfoProperty(MetabaseConstants::currentItemObjectInfo,
                                                                     ObjectInfo(MetabaseConstants::partItem, 1))}
                    : documentRun(results, record);
        QVERIFY(!run(properties));
        if (message.isEmpty()) {
            QCOMPARE(bed.recorder->count(), 0);
        } else {
            QCOMPARE(bed.recorder->count(MessageSink::Error), 1);
            QCOMPARE(bed.recorder->last().message, message);
            QCOMPARE(bed.recorder->last().hint, QStringLiteral("Отображение уведомлений невозможно,сначала сохраните запись"));
        }
    }

    void fromTheMainWindowTheUsersOwnReminders_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QList<quint64>>("demoReminders");
        // The demo user wrote or received all three reminders of the demo data.
        QTest::newRow("demo") << QStringLiteral("demo") << QList<quint64>{1, 2, 3};
        QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova") << QList<quint64>();
    }
    // "Процедуры → Уведомления" of the main window names no document: the user's own reminders
    // about every document, those the user wrote or received, and no message.
    void fromTheMainWindowTheUsersOwnReminders()
    {
        QFETCH(QString, login);
        QFETCH(QList<quint64>, demoReminders);
        const QVariantMap reminder{{QStringLiteral("Наименование"), QStringLiteral("Продлить договор")},
                                   {QStringLiteral("ТипУведомления"), 2},
                                   {QStringLiteral("СсылкаНаДокумент"), QStringLiteral("7d3a9c1e-5b20-4f6a-9e84-1c2b3d4e5f60")},
                                   {QStringLiteral("ДатаУведомления"), QDate::currentDate().addDays(3)}};
        QVariantMap toKuznetsova = reminder;
        toKuznetsova.insert(QStringLiteral("ПолучательУведомления"), 5);
        toKuznetsova.insert(QStringLiteral("АвторУведомления"), 2);
        QVariantMap byKuznetsova = reminder;
        byKuznetsova.insert(QStringLiteral("ПолучательУведомления"), 3);
        byKuznetsova.insert(QStringLiteral("АвторУведомления"), 5);
        const quint64 received = PluginTestBed::insert(notifications, toKuznetsova);
        const quint64 written = PluginTestBed::insert(notifications, byKuznetsova);
        QVERIFY(received && written);
        QVERIFY(bed.demo.connectUser(login));

        DBViewerMainWindow mainWindow;
        mainWindow.build();
        QAction *menuEntry = mainWindow.menuBar()->findChild<QAction *>(procedure);
        QVERIFY(menuEntry);
        QCOMPARE(menuEntry->text(), QStringLiteral("Уведомления"));
        menuEntry->trigger();
        BaseTableWindow *window = listWindow();
        QVERIFY(window);
        QCOMPARE(bed.recorder->count(), 0);
        QList<quint64> expected = demoReminders;
        if (login == QLatin1String("kuznetsova"))
            expected << received << written;
        QCOMPARE(shownIds(window), expected);
        // The links to documents and rows are UUID texts for the program, not for the user.
        QAbstractItemModel *model = window->getModel();
        QStringList headers;
        for (int column = 0; column < model->columnCount(); ++column)
            headers << model->headerData(column, Qt::Horizontal).toString();
        QVERIFY2(headers.contains(QStringLiteral("Наименование")) && headers.contains(QStringLiteral("Дата уведомления"))
                     && !headers.contains(QStringLiteral("Ссылка на документ"))
                     && !headers.contains(QStringLiteral("Ссылка на запись")),
                 qPrintable(headers.join(QStringLiteral(", "))));
        window->getWidget()->resize(1100, 300);
        QDir().mkpath(TestSupport::buildPath(VN_RENDER_DIR));
        QVERIFY(window->getWidget()->grab().save(
            TestSupport::buildPath(VN_RENDER_DIR) + QStringLiteral("/notifications-%1.png").arg(login)));
        PluginTestBed::closeAllWindows();
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        QSqlQuery query(dbUtils->getDb());
        QVERIFY(query.exec(QStringLiteral("DELETE FROM s_content.\"Уведомления\" WHERE \"Код\" IN (%1, %2)")
                               .arg(received)
                               .arg(written)));
    }

    // A card's launch names its current part-table row too; the list is still the card's.
    void aCardWithAChosenRowStillListsItsReminders()
    {
        BaseTableWindow *window = run(documentRun(results, 1, 1));
        QVERIFY(window);
        QCOMPARE(shownIds(window), (QList<quint64>{2, 3}));
    }

    // Another program respells the result's UUID (in capitals, in braces with blanks): its
    // reminders, whose links keep the one form, are still listed from its card until the next
    // start brings the UUID to that form.
    void aRecordWhoseUuidIsRespeltStillListsItsReminders_data()
    {
        QTest::addColumn<QString>("spelling"); // %1: the UUID in the one form
        QTest::newRow("in capitals") << "CAPITALS";
        QTest::newRow("in braces with blanks") << " {%1} ";
    }
    void aRecordWhoseUuidIsRespeltStillListsItsReminders()
    {
        QFETCH(QString, spelling);
        const QString respelt = spelling == QLatin1String("CAPITALS") ? resultUuid.toUpper() : spelling.arg(resultUuid);
        const auto respell = [](const QString &uuid) {
            QSqlQuery query(dbUtils->getDb());
            query.prepare(QStringLiteral("UPDATE s_content.\"РезультатыНиокр\" SET \"УУИД\" = ? WHERE \"Код\" = 1"));
            query.addBindValue(uuid);
            return query.exec();
        };
        QVERIFY(respell(respelt));
        const auto restored = qScopeGuard([&] { respell(resultUuid); });
        QCOMPARE(uuidOf(results, 1), respelt);
        BaseTableWindow *window = run(documentRun(results, 1));
        QVERIFY(window);
        QCOMPARE(shownIds(window), (QList<quint64>{2, 3}));
    }

    // A record whose UUID is no UUID but a text with a blank after it, and another record whose
    // UUID is that text without the blank, with a reminder of its own: the first record's card
    // lists only the reminders naming its text as it is, never the other record's.
    void aRecordWhoseUuidIsNoUuidListsNoOtherRecordsReminders()
    {
        const auto respell = [](quint64 id, const QString &uuid) {
            QSqlQuery query(dbUtils->getDb());
            query.prepare(QStringLiteral("UPDATE s_content.\"РезультатыНиокр\" SET \"УУИД\" = ? WHERE \"Код\" = ?"));
            query.addBindValue(uuid);
            query.addBindValue(id);
            return query.exec() && query.numRowsAffected() == 1;
        };
        const QString text = QStringLiteral("Результат 5");
        const quint64 other = PluginTestBed::insert(results, {{QStringLiteral("Наименование"), QStringLiteral("Другой результат")}});
        QVERIFY(other);
        const QString otherUuid = uuidOf(results, other);
        QVERIFY(respell(other, text));
        QVERIFY(respell(1, text + QLatin1Char(' ')));
        const auto restored = qScopeGuard([&] {
            respell(1, resultUuid);
            respell(other, otherUuid);
        });
        const quint64 reminder = PluginTestBed::insert(notifications, {{QStringLiteral("Наименование"), QStringLiteral("О другом")},
                                                                       {QStringLiteral("СсылкаНаДокумент"), text},
                                                                       {QStringLiteral("ПолучательУведомления"), 1},
                                                                       {QStringLiteral("АвторУведомления"), 1}});
        QVERIFY(reminder);
        const auto removed = qScopeGuard([&] {
            QSqlQuery query(dbUtils->getDb());
            query.exec(QStringLiteral("DELETE FROM s_content.\"Уведомления\" WHERE \"Код\" = %1").arg(reminder));
        });
        BaseTableWindow *window = run(documentRun(results, other));
        QVERIFY(window);
        QCOMPARE(shownIds(window), QList<quint64>{reminder});
        PluginTestBed::closeWindow(window);
        window = run(documentRun(results, 1));
        QVERIFY(window);
        QVERIFY(!shownIds(window).contains(reminder));
    }
};

QTEST_MAIN(ShowNotificationTest)
#include "tst_shownotification.moc"
