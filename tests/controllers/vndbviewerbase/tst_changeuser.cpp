// "Файл → Сменить пользователя…" on the database the run is registered for: a wrong login or
// password brings the login dialog again with the login as typed and says that the login or the
// password is wrong, while the user who was working goes on; the right one changes the user.
// Renders the login dialog after a wrong password to PNG in the build's render folder.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTimer>
#include <QTest>

#include "dbutils.h"
#include "dbviewerbasecontroller.h"
#include "demodatabase.h"
#include "messagerecorder.h"
#include "scriptedlogincontroller.h"
#include "testsupport.h"


class ChangeUserTest : public QObject
{
    Q_OBJECT
private:
    ScriptedLoginController *controller = nullptr;
    MessageRecorder *recorder = nullptr;
    DemoDatabase database;
    QString demoAccount;
    QString demoPassword;

    // The database answers for the user now logged in.
    static bool databaseAnswers()
    {
        QSqlQuery query(dbUtils->getDb());
        return dbUtils->isOpen() && query.exec(QStringLiteral("SELECT COUNT(*) FROM s_content.\"Организации\""))
            && query.next() && query.value(0).toInt() > 0;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The controller makes the process-wide helpers; the demo database takes them.
        controller = new ScriptedLoginController(QStringLiteral("1.1.11.258"), QStringLiteral("1.0.0"),
                                                 QStringLiteral("Zetrov"), QStringLiteral("VESPERA_KRT"),
                                                 QStringLiteral("s_content_meta"));
        recorder = new MessageRecorder();
        QVERIFY2(database.setUp(QStringLiteral("changeuser")), qPrintable(database.errorString()));
        demoAccount = database.isPostgres() ? TestSupport::postgresServer().demoUser : DemoDatabase::demoLogin;
        demoPassword = database.isPostgres() ? TestSupport::postgresServer().demoPassword : DemoDatabase::demoPassword;
        dbUtils->setModeAuthorization(QStringLiteral("db"));
        dbUtils->setDbUserName(demoAccount);
        dbUtils->setDbPassword(demoPassword);
        controller->setCurrentUser(dbUtils->currentUser());
        QCOMPARE(controller->getCurrentUser().userName, QStringLiteral("demo"));
    }

    void cleanupTestCase()
    {
        database.tearDown();
        delete recorder;
        // The helpers the controller made stay with the process, as in the client.
        delete controller;
    }

    void init()
    {
        controller->offered.clear();
        controller->told.clear();
        recorder->clear();
    }

    void wrongPasswordKeepsTheLoginAndTheUserWhoWasWorking()
    {
        const DBUtils::UserInfo demo = controller->getCurrentUser();
        controller->answers = {ScriptedLoginController::login(QStringLiteral("kuznetsova"), QStringLiteral("wrong")),
                               ScriptedLoginController::cancel()};
        QVERIFY(!controller->changeUser());
        // The first dialog offers the working user's login and says nothing; the second keeps
        // what was typed and says what was wrong.
        QCOMPARE(controller->offered, (QStringList{QStringLiteral("demo"), QStringLiteral("kuznetsova")}));
        QCOMPARE(controller->told, (QStringList{QString(), QStringLiteral("Неверное имя пользователя или пароль.")}));
        QCOMPARE(recorder->count(), 0);
        QCOMPARE(controller->getCurrentUser().id, demo.id);
        QCOMPARE(dbUtils->currentUser().id, demo.id);
        QCOMPARE(dbUtils->getDbUserName(), demoAccount);
        QVERIFY(databaseAnswers());
        // The next change starts afresh.
        QVERIFY(controller->getLoginMessage().isEmpty());
    }

    void rightLoginAfterAWrongOneChangesTheUser()
    {
        // PostgreSQL checks the account itself: the demo account is the one the cluster has.
        const QString login = database.isPostgres() ? QStringLiteral("demo") : QStringLiteral("kuznetsova");
        const QString password = database.isPostgres() ? demoPassword : QStringLiteral("Kuznetsova-2024");
        controller->answers = {ScriptedLoginController::login(login, QStringLiteral("wrong")),
                               ScriptedLoginController::login(login, password)};
        QVERIFY(controller->changeUser());
        QCOMPARE(controller->told.size(), 2);
        QCOMPARE(controller->told.last(), QStringLiteral("Неверное имя пользователя или пароль."));
        QCOMPARE(controller->getCurrentUser().userName, login);
        QCOMPARE(dbUtils->currentUser().userName, login);
        QCOMPARE(dbUtils->getDbUserName(), login);
        QVERIFY(databaseAnswers());
        QCOMPARE(recorder->count(), 0);

        controller->answers = {ScriptedLoginController::login(QStringLiteral("demo"), demoPassword)};
        QVERIFY(controller->changeUser());
        QCOMPARE(controller->getCurrentUser().userName, QStringLiteral("demo"));
    }

    // The real dialog: after a wrong password it shows the login typed, an empty password and
    // the reason in words.
    void loginDialogSaysWhatWasWrong()
    {
        int shown = 0;
        QString loginShown;
        QString passwordShown;
        QString messageShown;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, [&]() {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QStringLiteral("loginDialog") || !dialog->isVisible())
                return;
            auto *login = dialog->findChild<QLineEdit *>(QStringLiteral("loginEdit"));
            auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
            auto *message = dialog->findChild<QLabel *>(QStringLiteral("messageLabel"));
            if (!login || !password || !message) {
                dialog->reject();
                return;
            }
            if (++shown == 1) {
                login->setText(QStringLiteral("kuznetsova"));
                password->setText(QStringLiteral("wrong"));
                dialog->accept();
                return;
            }
            loginShown = login->text();
            passwordShown = password->text();
            messageShown = message->isVisible() ? message->text() : QString();
            const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
            QDir().mkpath(folder);
            dialog->grab().save(folder + QStringLiteral("/change-user-wrong-password.png"), "PNG");
            dialog->reject();
        });
        timer.start();
        controller->realDialog = true;
        QVERIFY(!controller->changeUser());
        controller->realDialog = false;
        timer.stop();
        QCOMPARE(shown, 2);
        QCOMPARE(loginShown, QStringLiteral("kuznetsova"));
        QVERIFY(passwordShown.isEmpty());
        QCOMPARE(messageShown, QStringLiteral("Неверное имя пользователя или пароль."));
        QCOMPARE(controller->getCurrentUser().userName, QStringLiteral("demo"));
        QVERIFY(databaseAnswers());
        QCOMPARE(recorder->count(), 0);
    }
};

QTEST_MAIN(ChangeUserTest)
#include "tst_changeuser.moc"
