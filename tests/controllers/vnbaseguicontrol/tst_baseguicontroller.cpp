// The GUI controller base: the login dialog in both modes, the helpers createGui makes, the
// exit question and the way window actions reach execAction.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QTest>

#include "baseguicontroller.h"
#include "guihelper.h"
#include "guilogichelper.h"
#include "logindialog.h"
#include "messagerecorder.h"
#include "objectguihelper.h"
#include "pluginloader.h"

namespace {
// Records the actions execAction receives.
class RecordingController : public BaseGuiController
{
public:
    RecordingController()
        : BaseGuiController(QStringLiteral("1.1.11.258"), QStringLiteral("1.0.0"), QStringLiteral("Zetrov"),
                            QStringLiteral("VESPERA_KRT"), QStringLiteral("s_content_meta"))
    {
    }
    // Records each call as a row of action, param and value.toString(); an int 5 passed as the
    // QVariant becomes "5".
    void execAction(const QString &action, const QString &param, const QVariant &value) override
    {
        actions << QStringList({action, param, value.toString()});
    }
    // One entry per execAction call, in the order the calls arrived.
    QList<QStringList> actions;
};

// Fills the login dialog when it shows and presses the button.
void answerLoginDialog(const QString &login, const QString &password, bool accept)
{
    // The zero-delay timer fires only once the event loop runs, which happens inside the modal
    // dialog that getNewUser opens; it must therefore be armed before that blocking call.
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<LoginDialog *>(QApplication::activeModalWidget());
        // A failing QVERIFY here returns only from the lambda, but QTest still records the
        // failure.
        QVERIFY(dialog);
        dialog->setLogin(login);
        dialog->setPassword(password);
        // Accept or reject decides whether getNewUser returns the filled-in user or an empty one.
        accept ? dialog->accept() : dialog->reject();
    });
}
} // namespace

class BaseGuiControllerTest : public QObject
{
    Q_OBJECT
private slots:
    void loginDialogGivesWhatTheUserFilledIn()
    {
        RecordingController controller;
        answerLoginDialog(QStringLiteral("ivanov"), QStringLiteral("secret"), true);
        // In database mode the typed login fills both userName and login.
        DBUtils::UserInfo user = controller.getNewUser(true, {});
        QCOMPARE(user.userName, QStringLiteral("ivanov"));
        QCOMPARE(user.login, QStringLiteral("ivanov"));
        QCOMPARE(user.password, QStringLiteral("secret"));

        // Application mode: the login is one of the offered.
        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<LoginDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // In application mode a combo box named loginBox replaces the loginEdit line edit;
            // with two logins offered, index 1 selects the second.
            QVERIFY(!dialog->findChild<QLineEdit *>(QStringLiteral("loginEdit")));
            auto *box = dialog->findChild<QComboBox *>(QStringLiteral("loginBox"));
            QVERIFY(box);
            QCOMPARE(box->count(), 2);
            box->setCurrentIndex(1);
            dialog->setPassword(QStringLiteral("x"));
            dialog->accept();
        });
        user = controller.getNewUser(false, {QStringLiteral("demo"), QStringLiteral("petrova")});
        QCOMPARE(user.userName, QStringLiteral("petrova"));

        // Cancelled: an empty user name.
        answerLoginDialog(QStringLiteral("ivanov"), QStringLiteral("secret"), false);
        user = controller.getNewUser(true, {});
        // A rejected dialog leaves both the user name and the password empty.
        QVERIFY(user.userName.isEmpty());
        QVERIFY(user.password.isEmpty());
    }

    void theLoginIsTheOneChosen_data()
    {
        QTest::addColumn<bool>("dbMode");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("given");   // typed, or in application mode the offered one picked
        QTest::addColumn<QString>("expected");
        // The dictionary holds two logins told apart only by a blank: each picked logs in as itself,
        // not both as the one without it.
        QTest::newRow("offered login with a blank after it")
            << false << QStringList{QStringLiteral("petrova"), QStringLiteral("petrova ")} << QStringLiteral("petrova ")
            << QStringLiteral("petrova ");
        QTest::newRow("offered login without it")
            << false << QStringList{QStringLiteral("petrova"), QStringLiteral("petrova ")} << QStringLiteral("petrova")
            << QStringLiteral("petrova");
        // What the user types herself keeps no stray blanks around it.
        QTest::newRow("typed login with blanks around it")
            << true << QStringList() << QStringLiteral(" ivanov ") << QStringLiteral("ivanov");
    }

    void theLoginIsTheOneChosen()
    {
        QFETCH(bool, dbMode);
        QFETCH(QStringList, offered);
        QFETCH(QString, given);
        QFETCH(QString, expected);
        RecordingController controller;
        QTimer::singleShot(0, [=] {
            auto *dialog = qobject_cast<LoginDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // Chooses the input by whichever widget the dialog built; findText returns -1 when the
            // text is not offered, which leaves the combo box with no selection.
            if (auto *box = dialog->findChild<QComboBox *>(QStringLiteral("loginBox")))
                box->setCurrentIndex(box->findText(given));
            else
                dialog->findChild<QLineEdit *>(QStringLiteral("loginEdit"))->setText(given);
            dialog->setPassword(QStringLiteral("x"));
            dialog->accept();
        });
        const DBUtils::UserInfo user = controller.getNewUser(dbMode, offered);
        QCOMPARE(user.userName, expected);
        QCOMPARE(user.login, expected);
    }

    void createGuiMakesTheWindowHelpers()
    {
        RecordingController controller;
        // An empty temporary plugin directory gives the plugin loader nothing to load; the
        // directory is removed when the test ends.
        QTemporaryDir emptyPlugins;
        controller.setPluginDir(emptyPlugins.path());
        QVERIFY(controller.createGui());
        // objectGuiHelper, guiHelper and guiLogicHelper are globals that createGui sets.
        QVERIFY(objectGuiHelper);
        QVERIFY(guiHelper);
        QVERIFY(guiLogicHelper);
        QVERIFY(controller.getPluginLoader());
        // The object GUI helper's logic runner is the plugin loader object itself, compared as the
        // same pointer.
        QCOMPARE(objectGuiHelper->getLogicRunner(), static_cast<ObjectLogicRunner *>(controller.getPluginLoader()));
        QVERIFY(controller.selectProject());
        // Selecting the project still leaves no main window widget in this setup.
        QVERIFY(!controller.getMainWindowWidget());
    }

    void windowActionsReachExecAction()
    {
        RecordingController controller;
        // The slot passes its arguments on to execAction unchanged, so exactly one recorded row
        // results.
        controller.execActionSlot(QStringLiteral("ShowMenu"), QStringLiteral("purpose"), 5);
        QCOMPARE(controller.actions.size(), 1);
        QCOMPARE(controller.actions.first(),
                 QStringList({QStringLiteral("ShowMenu"), QStringLiteral("purpose"), QStringLiteral("5")}));
    }

    void exitAsksFirst()
    {
        RecordingController controller;
        MessageRecorder recorder;
        // Answers are queued before the question is asked: answer 0 makes showExitDialog return
        // false, and answer 1 makes it return true.
        recorder.addAnswer(0);
        // Even with an empty text, the exit dialog still asks one question.
        QVERIFY(!controller.showExitDialog(QString()));
        QCOMPARE(recorder.count(MessageSink::Question), 1);
        recorder.addAnswer(1);
        QVERIFY(controller.showExitDialog(QStringLiteral("Выйти?")));
        QCOMPARE(recorder.last().message, QStringLiteral("Выйти?"));
        controller.about();
        // about() produces an information message, not a question.
        QCOMPARE(recorder.count(MessageSink::Info), 1);
    }
};

// QTEST_MAIN creates a QApplication here, which the login dialog and the window helpers need.
QTEST_MAIN(BaseGuiControllerTest)
#include "tst_baseguicontroller.moc"
