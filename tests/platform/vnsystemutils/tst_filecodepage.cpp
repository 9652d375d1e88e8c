// The code page of files that outside programs read: one setting, Windows-1251 by default,
// taken from the user's settings, else the system-wide ones, by every new process.
#include <programsettings.h>
#include <systemutils.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>
#include <cstring>

#include "testsupport.h"

namespace {

// main compares argv[1] with this string to decide whether to run the child's part instead of the
// tests.
const char printMode[] = "--print-file-codec";

// The child's part: what a new process of the program takes for the setting, and the byte
// its codec gives for "Д".
int printFileCodec(int argc, char **argv)
{
    // The child builds its own application object from the arguments it was started with before it
    // reads the setting.
    QCoreApplication app(argc, argv);
    const QByteArray letter = SystemUtils::getFileCodec()->fromUnicode(QStringLiteral("Д"));
    // Prints the name and then the hex byte, for example "Windows-1251 c4", which the parent
    // compares with name + " " + letter.
    std::printf("%s %s\n", qPrintable(SystemUtils::getFileCodecName()), letter.toHex().constData());
    return 0;
}

// Writes the fileCodec key of the [SystemUtils] group into folder/Zetrov/VESPERA_KRT.conf,
// creating the Zetrov folder first. Truncate makes the given value replace any earlier content.
void writeSettings(const QString &folder, const QString &value)
{
    QDir().mkpath(folder + QStringLiteral("/Zetrov"));
    QFile file(folder + QStringLiteral("/Zetrov/VESPERA_KRT.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // If the open fails, QVERIFY returns only from this helper. The calling test then goes on and
    // fails on the child's output.
    file.write("[SystemUtils]\nfileCodec=" + value.toUtf8() + "\n");
}

} // namespace

class TestFileCodePage : public QObject
{
    Q_OBJECT
private:
    // Holds this process's own user and system settings, so that the real ones are neither read
    // nor changed.
    QTemporaryDir scope;

private slots:
    void initTestCase()
    {
        QVERIFY(scope.isValid());
        // Both scopes are pointed into the temporary folder before any settings object is created.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scope.path() + "/user");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, scope.path() + "/system");
    }

    void newProcessReadsTheSetting_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");   // "Д" in that code page, in hex
        // With nothing set, the default Windows-1251 applies and "Д" becomes c4.
        QTest::newRow("unset") << QString() << QString() << "Windows-1251" << "c4";
        QTest::newRow("user's") << "KOI8-R" << QString() << "KOI8-R" << "e4";
        QTest::newRow("system-wide") << QString() << "IBM 866" << "IBM 866" << "84";
        // When both scopes hold a value, the user's wins.
        QTest::newRow("user's before system-wide") << "KOI8-R" << "IBM 866" << "KOI8-R" << "e4";
        QTest::newRow("unknown to Qt") << "CP-9999" << QString() << "Windows-1251" << "c4";
    }
    void newProcessReadsTheSetting()
    {
        QFETCH(QString, user);
        QFETCH(QString, system);
        QFETCH(QString, name);
        QFETCH(QString, letter);
        // A fresh home for each row, so no row sees files left by another.
        QTemporaryDir home;
        QProcessEnvironment environment = TestSupport::userEnvironment(home.path());
        const QString systemFolder = home.path() + QStringLiteral("/etc-xdg");
        QDir().mkpath(systemFolder);
        // Points the child's system-wide settings at systemFolder. Its user settings go under
        // home/.config, where writeSettings puts them.
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), systemFolder);
        if (!user.isEmpty())
            writeSettings(home.path() + QStringLiteral("/.config"), user);
        if (!system.isEmpty())
            writeSettings(systemFolder, system);

        QProcess child;
        child.setProcessEnvironment(environment);
        // The child is this same executable, started with printMode, so it reads the setting the
        // way any new process would.
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(printMode)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        // trimmed() removes the newline that printf wrote.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), name + QLatin1Char(' ') + letter);
        const QString log = QString::fromUtf8(child.readAllStandardError());
        // The warning must appear only in the unknown-name row and never in the others.
        QCOMPARE(log.contains(QLatin1String("Unknown code page")), user == QLatin1String("CP-9999"));
    }

    // Runs in this process with the settings folders set in initTestCase, so it starts with
    // nothing stored.
    void settingIsStoredAndUnknownNamesRefused()
    {
        // Before anything is stored, the name is the default.
        QCOMPARE(SystemUtils::getFileCodecName(), QStringLiteral("Windows-1251"));
        // A name Qt knows is accepted. It changes the codec in use and is stored under
        // SystemUtils/fileCodec.
        QVERIFY(SystemUtils::setFileCodecName(QStringLiteral("IBM 866")));
        QCOMPARE(SystemUtils::getFileCodecName(), QStringLiteral("IBM 866"));
        QCOMPARE(SystemUtils::getFileCodec(), QTextCodec::codecForName("IBM 866"));
        QCOMPARE(ProgramSettings().value("SystemUtils/fileCodec").toString(), QStringLiteral("IBM 866"));

        // ignoreMessage makes the warning expected: the test fails if it is not emitted, and it is
        // not printed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unknown code page"));
        QVERIFY(!SystemUtils::setFileCodecName(QStringLiteral("CP-9999")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unknown code page"));
        // An empty name is refused like an unknown one, and both the stored and the current value
        // stay "IBM 866".
        QVERIFY(!SystemUtils::setFileCodecName(QString()));
        QCOMPARE(SystemUtils::getFileCodecName(), QStringLiteral("IBM 866"));
        QCOMPARE(ProgramSettings().value("SystemUtils/fileCodec").toString(), QStringLiteral("IBM 866"));

        QVERIFY(SystemUtils::setFileCodecName(QStringLiteral("Windows-1251")));
        // Switching back takes effect at once: each letter of "Дом" is encoded as one byte of
        // Windows-1251.
        QCOMPARE(SystemUtils::getFileCodec()->fromUnicode(QStringLiteral("Дом")), QByteArray("\xC4\xEE\xEC"));
    }
};

int main(int argc, char **argv)
{
    // The child mode must be checked before the test application and QTest see the arguments.
    if (argc > 1 && std::strcmp(argv[1], printMode) == 0)
        return printFileCodec(argc, argv);
    // The test run gets its own application object, and QTest::qExec parses the remaining
    // arguments.
    QCoreApplication app(argc, argv);
    TestFileCodePage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filecodepage.moc"
