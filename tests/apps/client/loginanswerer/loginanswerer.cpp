// Stands in for the user of a client program under test: a Qt generic plugin that the program
// loads through QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=loginanswerer. Each time the login
// dialog comes it answers with the next "login:password" of VN_ANSWER_LOGINS (separated by
// ";") and cancels once they run out; it closes message boxes; and it writes every dialog
// (with the login it came up with), message and main-window title (the client's or the query
// master's) it meets, one line each, to the file VN_ANSWER_LOG, and with the first window the
// program's language: its default locale and Qt's own text of a cancel button.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

namespace {

class LoginAnswerer : public QObject
{
public:
    LoginAnswerer()
        : attempts(qEnvironmentVariable("VN_ANSWER_LOGINS").split(QLatin1Char(';'), Qt::SkipEmptyParts)),
          log(qEnvironmentVariable("VN_ANSWER_LOG"))
    {
        timer.setInterval(50);
        connect(&timer, &QTimer::timeout, this, &LoginAnswerer::look);
        timer.start();
    }

private:
    void write(const QString &line)
    {
        if (!log.isOpen() && !log.open(QIODevice::Append | QIODevice::Text))
            return;
        log.write(line.toUtf8() + '\n');
        log.flush();
    }

    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            write(QStringLiteral("message: %1 | %2").arg(box->text(), box->informativeText()));
            box->accept();
            return;
        }
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (dialog && dialog->objectName() == QLatin1String("loginDialog")) {
            answer(dialog);
            return;
        }
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<QMainWindow *>(widget);
            if (window && (window->inherits("DBViewerMainWindow") || window->inherits("MainWindow")) && window->isVisible()
                && window->windowTitle() != title) {
                if (title.isEmpty())
                    write(QStringLiteral("language: %1, %2")
                              .arg(QLocale().name(), QCoreApplication::translate("QPlatformTheme", "Cancel")));
                title = window->windowTitle();
                write(QStringLiteral("window: %1").arg(title));
            }
        }
    }

    void answer(QDialog *dialog)
    {
        auto *logins = dialog->findChild<QComboBox *>(QStringLiteral("loginBox"));
        QStringList offered;
        for (int i = 0; logins && i < logins->count(); ++i)
            offered << logins->itemText(i);
        write(QStringLiteral("login dialog: %1").arg(offered.join(QLatin1Char(','))));
        if (logins)
            write(QStringLiteral("login dialog shows: %1").arg(logins->currentText()));
        if (attempts.isEmpty()) {
            write(QStringLiteral("login dialog: cancelled"));
            dialog->reject();
            return;
        }
        const QString attempt = attempts.takeFirst();
        const int colon = attempt.indexOf(QLatin1Char(':'));
        if (logins)
            logins->setCurrentText(attempt.left(colon));
        if (auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit")))
            password->setText(attempt.mid(colon + 1));
        write(QStringLiteral("login dialog: answered %1").arg(attempt.left(colon)));
        dialog->accept();
    }

    QStringList attempts;
    QFile log;
    QTimer timer;
    QString title;
};

} // namespace

class LoginAnswererPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "loginanswerer.json")
public:
    QObject *create(const QString &key, const QString &parameters) override
    {
        Q_UNUSED(parameters)
        return key.compare(QLatin1String("loginanswerer"), Qt::CaseInsensitive) == 0 ? new LoginAnswerer() : nullptr;
    }
};

#include "loginanswerer.moc"
