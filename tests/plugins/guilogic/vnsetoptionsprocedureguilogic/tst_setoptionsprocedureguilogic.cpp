// The options dialog, run as the client runs the procedure: the user's own options or the
// system's, one field frame per option holding the stored value (else the default); each save
// stores every field for that scope and makes it current, and a later login reads it back.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include "basefieldframe.h"
#include "connectionstate.h"
#include "baseguilogic.h"
#include "baseguilogiccreator.h"
#include "baseitemdialog.h"
#include "dbutils.h"
#include "fieldedit.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "modalwidgetcloser.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "pluginloader.h"
#include "plugintestbed.h"
#include "testsupport.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QString period = QStringLiteral("ПериодОбновленияНапоминаний");
const QString sdRid = QStringLiteral("ПутьКСдРид");
const QString authServer = QStringLiteral("ИмяСервераАвторизации");

ObjectInfo setOptions()
{
    return objectHelper->getObjectByAlias(QStringLiteral("SetOptions"), ObjectInfo(MetabaseConstants::procedure, 0),
                                          ObjectInfo(MetabaseConstants::procedures, 0));
}

QMap<QString, BaseFieldFrame *> frames(BaseItemDialog *dialog)
{
    QMap<QString, BaseFieldFrame *> map;
    for (ObjectWidget *child : dialog->getObjectWidgets())
        if (auto *frame = qobject_cast<BaseFieldFrame *>(child))
            map.insert(frame->getFieldInfo().alias, frame);
    return map;
}

} // namespace

class SetOptionsProcedureGuiLogicTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    // Runs the procedure answering the scope question; the dialog it opened, or null.
    BaseItemDialog *run(const QString &answer)
    {
        BaseItemDialog *dialog = nullptr;
        const auto connection = QObject::connect(objectGuiHelper, &ObjectGuiHelper::objectWidgetCreated,
                                                 [&dialog](ObjectWidget *widget) {
                                                     if (auto *d = qobject_cast<BaseItemDialog *>(widget))
                                                         if (!dialog)
                                                             dialog = d;
                                                 });
        ModalWidgetCloser boxes;
        boxes.addAnswer(answer);
        objectGuiHelper->executeOperation(setOptions(), ObjectInfo(MetabaseConstants::procedures, 0),
                                          MetabaseConstants::operationGET, {});
        QObject::disconnect(connection);
        if (boxes.count() != 1 || boxes.closed().first().title != QStringLiteral("Внимание")
            || boxes.closed().first().text != QStringLiteral("Выберите тип параметров"))
            return nullptr;
        return dialog;
    }

    quint64 userId() const { return dbUtils->currentUser().id; }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("setoptionsprocedureguilogic")), qPrintable(bed.errorString()));
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::procedure, QStringLiteral("SetOptions"));
        QVERIFY(creator);
        QCOMPARE(QLatin1String(creator->metaObject()->className()), QLatin1String("SetOptionsProcedureGuiLogicCreator"));
        QVERIFY(setOptions().id != 0);
    }
    void cleanupTestCase() { bed.tearDown(); }
    void cleanup()
    {
        objectGuiHelper->clearWindows();
        PluginTestBed::closeAllWindows();
        bed.recorder->clear();
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }

    void dialogShowsTheScopesOptions_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("systemOnlyListed");
        QTest::newRow("user") << "Пользовательские" << "Настройка параметров пользователя" << false;
        QTest::newRow("system") << "Системные" << "Настройка системных параметров" << true;
    }
    void dialogShowsTheScopesOptions()
    {
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(bool, systemOnlyListed);

        BaseItemDialog *dialog = run(answer);
        QVERIFY(dialog);
        QVERIFY(dialog->getWidget()->isVisible());
        QVERIFY2(dialog->getWidget()->windowTitle().contains(title), qPrintable(dialog->getWidget()->windowTitle()));
        const QMap<QString, BaseFieldFrame *> shown = frames(dialog);
        QStringList expected;
        for (const MetaOption &option : objectHelper->getOptions())
            if (systemOnlyListed || !option.systemOnly)
                expected << option.key;
        QStringList keys;
        for (ObjectWidget *child : dialog->getObjectWidgets())
            if (auto *frame = qobject_cast<BaseFieldFrame *>(child))
                keys << frame->getFieldInfo().alias;
        QCOMPARE(keys, expected);
        QCOMPARE(shown.contains(authServer), systemOnlyListed);

        // Frame, label and the file editor of the SD RID path.
        BaseFieldFrame *frame = shown.value(sdRid);
        QVERIFY(frame);
        QCOMPARE(frame->getObjectWidgetName(), QStringLiteral("baseFieldFrame for ПутьКСдРид"));
        QStringList labels;
        for (QLabel *label : frame->getWidget()->findChildren<QLabel *>())
            labels << label->text();
        QVERIFY2(labels.contains(QStringLiteral("Путь к СД РИД:")), qPrintable(labels.join(QLatin1Char('|'))));
        QCOMPARE(QLatin1String(frame->getFieldEdit()->metaObject()->className()), QLatin1String("TextExplorerFieldWidget"));
        // Nothing stored yet: the defaults.
        QCOMPARE(shown.value(period)->getFieldFromFieldEdit().value.toInt(), 60);
        if (!TestSupport::isPostgresRun() && answer == QStringLiteral("Системные")) {
            dialog->getWidget()->resize(900, 760);
            QApplication::processEvents();
            const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(dialog->getWidget()->grab().save(folder + QStringLiteral("/options-dialog.png"), "PNG"));
        }
    }

    // Options another program of the user stored while the dialog was open are stored over by
    // its save: every option is stored, changed or not, as the dialog shows it.
    void optionsStoredMeanwhileAreStoredOver()
    {
        BaseItemDialog *own = run(QStringLiteral("Пользовательские"));
        QVERIFY(own);
        const int shown = frames(own).value(period)->getFieldFromFieldEdit().value.toInt();
        QVERIFY(objectDataHelper->saveOptionsValues(userId(), {{period, shown + 5}}));
        own->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
        QCOMPARE(bed.recorder->count(), 0);
        QCOMPARE(objectDataHelper->loadOptionsValues(userId()).value(period).toInt(), shown);
        QCOMPARE(objectHelper->getOptionValue(period).toInt(), shown);
        // The user's own values go again: the other tests start from none.
        QMap<QString, QVariant> none;
        for (const MetaOption &option : objectHelper->getOptions())
            none.insert(option.key, QVariant());
        QVERIFY(objectDataHelper->saveOptionsValues(userId(), none));
        objectHelper->resetOptionValues();
    }

    void savedOptionsAreCurrentAndReadBackAfterLogin()
    {
        const quint64 demo = userId();
        QVERIFY(demo != 0);

        // System options first: every field is stored, changed or not.
        BaseItemDialog *system = run(QStringLiteral("Системные"));
        QVERIFY(system);
        frames(system).value(period)->getFieldEdit()->setValue(90);
        system->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
        const QMap<QString, QVariant> systemStored = objectDataHelper->loadOptionsValues(0);
        QCOMPARE(systemStored.value(period).toInt(), 90);
        QCOMPARE(systemStored.value(authServer).toString(), QStringLiteral("LoginServer"));
        int withValue = 0;   // an option without a default and left empty has nothing to store
        for (const MetaOption &option : objectHelper->getOptions())
            withValue += option.defaultValue.isValid() ? 1 : 0;
        QCOMPARE(systemStored.size(), withValue);
        QCOMPARE(objectHelper->getOptionValue(period).toInt(), 90);
        PluginTestBed::closeWindow(system);
        objectGuiHelper->clearWindows();

        // Then the user's own: the dialog shows what is stored for the user, else the default.
        BaseItemDialog *own = run(QStringLiteral("Пользовательские"));
        QVERIFY(own);
        QCOMPARE(frames(own).value(period)->getFieldFromFieldEdit().value.toInt(), 60);
        frames(own).value(period)->getFieldEdit()->setValue(15);
        own->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
        const QMap<QString, QVariant> ownStored = objectDataHelper->loadOptionsValues(demo);
        QCOMPARE(ownStored.value(period).toInt(), 15);
        QVERIFY(!ownStored.contains(authServer));
        QCOMPARE(objectHelper->getOptionValue(period).toInt(), 15);
        // A second save of the same dialog stores again.
        frames(own).value(period)->getFieldEdit()->setValue(20);
        own->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
        QCOMPARE(objectDataHelper->loadOptionsValues(demo).value(period).toInt(), 20);

        // A new login reads the values back: another user gets the system value, the demo
        // user his own.
        objectHelper->resetOptionValues();
        QVERIFY(bed.demo.connectUser(QStringLiteral("ivanov")));
        QCOMPARE(objectHelper->getOptionValue(period).toInt(), 90);
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        QCOMPARE(objectHelper->getOptionValue(period).toInt(), 20);
        // Opened again, the user's dialog shows the stored value.
        PluginTestBed::closeWindow(own);
        objectGuiHelper->clearWindows();
        BaseItemDialog *again = run(QStringLiteral("Пользовательские"));
        QVERIFY(again);
        QCOMPARE(frames(again).value(period)->getFieldFromFieldEdit().value.toInt(), 20);
    }

    // Only an administrator stores the system's options: a user is not asked for the scope, her
    // own options open, and a system dialog whose save reaches her is refused.
    void aUserStoresHerOwnOptionsOnly()
    {
        const QMap<QString, QVariant> systemBefore = objectDataHelper->loadOptionsValues(0);
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        const quint64 kuznetsova = userId();
        BaseItemDialog *dialog = nullptr;
        const auto connection = QObject::connect(objectGuiHelper, &ObjectGuiHelper::objectWidgetCreated,
                                                 [&dialog](ObjectWidget *widget) {
                                                     if (!dialog)
                                                         dialog = qobject_cast<BaseItemDialog *>(widget);
                                                 });
        {
            ModalWidgetCloser boxes;
            objectGuiHelper->executeOperation(setOptions(), ObjectInfo(MetabaseConstants::procedures, 0),
                                              MetabaseConstants::operationGET, {});
            QCOMPARE(boxes.count(), 0);
        }
        QObject::disconnect(connection);
        QVERIFY(dialog);
        QVERIFY2(dialog->getWidget()->windowTitle().contains(QStringLiteral("Настройка параметров пользователя")),
                 qPrintable(dialog->getWidget()->windowTitle()));
        QVERIFY(!frames(dialog).contains(authServer));
        QVERIFY(!frames(dialog).contains(QStringLiteral("УУИДРолиАдминистратора")));
        if (!TestSupport::isPostgresRun()) {
            dialog->getWidget()->resize(900, 400);
            QApplication::processEvents();
            const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(dialog->getWidget()->grab().save(folder + QStringLiteral("/options-dialog-user.png"), "PNG"));
        }
        frames(dialog).value(period)->getFieldEdit()->setValue(45);
        dialog->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
        QCOMPARE(objectDataHelper->loadOptionsValues(kuznetsova).value(period).toInt(), 45);
        QCOMPARE(objectHelper->getOptionValue(period).toInt(), 45);
        QCOMPARE(objectDataHelper->loadOptionsValues(0), systemBefore);
        PluginTestBed::closeWindow(dialog);
        objectGuiHelper->clearWindows();

        // The system dialog, opened by the administrator, saved after she logged in.
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
        BaseItemDialog *system = run(QStringLiteral("Системные"));
        QVERIFY(system);
        QVERIFY(bed.demo.connectUser(QStringLiteral("kuznetsova")));
        const QVariant current = objectHelper->getOptionValue(period);
        frames(system).value(period)->getFieldEdit()->setValue(5);
        bed.recorder->clear();
        system->getTopFrameButton(ObjectWidgetNames::saveButton)->click();
        QCOMPARE(objectDataHelper->loadOptionsValues(0), systemBefore);
        QCOMPARE(objectHelper->getOptionValue(period), current);
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Параметры не сохранены."));
        QVERIFY2(bed.recorder->last().hint.contains(QStringLiteral("только администратор")),
                 qPrintable(bed.recorder->last().hint));
    }

    void escapeOnTheScopeQuestionCancels_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("closed") << false;
    }
    // Escape, or closing the question, answers neither scope: the run ends there, with no
    // dialog at all (the system options least of all).
    void escapeOnTheScopeQuestionCancels()
    {
        QFETCH(bool, escape);
        ObjectWidget *opened = nullptr;
        const auto connection = QObject::connect(objectGuiHelper, &ObjectGuiHelper::objectWidgetCreated,
                                                 [&opened](ObjectWidget *widget) { opened = widget; });
        QString question;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            timer.stop();
            question = box->text();
            if (escape) {
                const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
                QDir().mkpath(folder);
                box->grab().save(folder + QStringLiteral("/options-scope-question.png"), "PNG");
                QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
            } else {
                box->close();
            }
        });
        timer.start();
        objectGuiHelper->executeOperation(setOptions(), ObjectInfo(MetabaseConstants::procedures, 0),
                                          MetabaseConstants::operationGET, {});
        QObject::disconnect(connection);
        QCOMPARE(question, QStringLiteral("Выберите тип параметров"));
        QVERIFY(!opened);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(bed.recorder->count(), 0);
    }

    // Stored values that could not be read would show as the defaults, and a save would store
    // the defaults over them: no dialog opens, and the user is told why.
    void optionsThatCannotBeReadOpenNoDialog()
    {
        QSqlQuery query;
        QVERIFY(dbUtils->execQuery(QStringLiteral("ALTER TABLE s_meta.t_options RENAME TO t_options_away"), query));
        const auto back = qScopeGuard([] {
            QSqlQuery again;
            dbUtils->execQuery(QStringLiteral("ALTER TABLE s_meta.t_options_away RENAME TO t_options"), again);
        });
        ObjectWidget *opened = nullptr;
        const auto connection = QObject::connect(objectGuiHelper, &ObjectGuiHelper::objectWidgetCreated,
                                                 [&opened](ObjectWidget *widget) { opened = widget; });
        QVERIFY(!run(QStringLiteral("Системные")));
        QObject::disconnect(connection);
        QVERIFY(!opened);
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Параметры не прочитаны из базы данных."));
        QVERIFY2(bed.recorder->last().detail.contains(QStringLiteral("t_options")), qPrintable(bed.recorder->last().detail));
    }

    // The administrator whose read of her roles ends with the session (at its run and at its
    // second on the session opened anew) is not taken for a user and shown her own options
    // unasked: no dialog opens, she is told the connection was lost, and the next run asks her.
    void anAdministratorWhoseRoleReadEndsTheSessionIsToldSo()
    {
        if (!TestSupport::isPostgresRun())
            QSKIP("Sessions a server ends: PostgreSQL only");
        const QString cut = bed.cutAdministratorRoleRead();
        QVERIFY(!cut.isEmpty());
        ObjectWidget *opened = nullptr;
        const auto connection = QObject::connect(objectGuiHelper, &ObjectGuiHelper::objectWidgetCreated,
                                                 [&opened](ObjectWidget *widget) { opened = widget; });
        {
            ModalWidgetCloser boxes;
            objectGuiHelper->executeOperation(setOptions(), ObjectInfo(MetabaseConstants::procedures, 0),
                                              MetabaseConstants::operationGET, {});
            QCOMPARE(boxes.count(), 0);
        }
        QObject::disconnect(connection);
        QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), cut));
        QVERIFY(!opened);
        QCOMPARE(bed.recorder->count(), 1);
        QCOMPARE(bed.recorder->last().message, QStringLiteral("Параметры не прочитаны из базы данных."));
        QCOMPARE(bed.recorder->last().detail, ConnectionState::lostText(true));
        QVERIFY(run(QStringLiteral("Системные")));
    }

    void otherOperationsAskNothing()
    {
        BaseGuiLogicCreator *creator = bed.loader->guiLogicCreator(MetabaseConstants::procedure, QStringLiteral("SetOptions"));
        QScopedPointer<BaseGuiLogic> logic(creator->create(setOptions(), ObjectInfo(MetabaseConstants::procedures, 0)));
        ModalWidgetCloser boxes;
        logic->executeOperation(MetabaseConstants::operationGET, {});
        QCOMPARE(boxes.count(), 0);
    }
};

QTEST_MAIN(SetOptionsProcedureGuiLogicTest)
#include "tst_setoptionsprocedureguilogic.moc"
