// System services in a process without a desktop: codec, message sink, folders, files, log file.
#include <logfilesink.h>
#include <messagerecorder.h>
#include <programsettings.h>
#include <systemutils.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTest>

#include <sys/stat.h>

// Works without a QApplication, so message boxes go to a recorder or to the log. All settings and
// files live under scope.
class TestSystemUtils : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir scope;
    // The "logs" folder sits inside scope, and the test never creates it, so setLogFileName must
    // create it.
    QString logFile() const { return scope.path() + QStringLiteral("/logs/client.log"); }

private slots:
    void initTestCase()
    {
        QVERIFY(scope.isValid());
        // Redirects both settings scopes before SystemUtils is constructed, so that neither it nor
        // ProgramSettings touches the real files.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scope.path() + "/user");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, scope.path() + "/system");
        systemUtils = new SystemUtils;
    }

    void cleanupTestCase()
    {
        // Closes the log file before SystemUtils goes away.
        setLogFileName(QString(), 0, 0);
        delete systemUtils;
        // Passes only if deleting the object also resets the global systemUtils pointer.
        QVERIFY(systemUtils == nullptr);
    }

    void codecReadsUtf8Literals()
    {
        // The codec must read the UTF-8 bytes of a source literal as the same text.
        QTextCodec *codec = systemUtils->getCodec();
        QVERIFY(codec);
        QCOMPARE(codec->toUnicode(QByteArray("Пользователи")), QStringLiteral("Пользователи"));
    }

    void recorderKeepsEveryBoxAndScriptsQuestions()
    {
        // A MessageRecorder receives each box while it is alive, so nothing is shown or logged.
        MessageRecorder recorder;
        systemUtils->showErrorMessage("Ошибка соединения с базой данных",
                                      "Проверьте параметры подключения к базе данных, имя и пароль пользователя",
                                      "Имя пользователя не выбрано", "", true);
        systemUtils->showInfoMessage("Не найден пользователь с именем: demo", "", "", "Вход");
        // Queued answers are used in order: the first question gets 1 and the second gets 0.
        recorder.addAnswer(1);
        recorder.addAnswer(0);
        QCOMPARE(systemUtils->showQuestion("Вы действительно хотите удалить запрос?", QStringList()), 1);
        QCOMPARE(systemUtils->showQuestion("Ещё раз?"), 0);
        // The script has run out: the default answer is "declined".
        QCOMPARE(systemUtils->showQuestion("И ещё?"), 0);
        // Once the queue is empty, the default answer is returned, here 2 instead of 0.
        recorder.setDefaultAnswer(2);
        QCOMPARE(systemUtils->showQuestion("Последний?"), 2);

        // Six messages: the error, the info box and four questions.
        QCOMPARE(recorder.count(), 6);
        QCOMPARE(recorder.count(MessageSink::Error), 1);
        const MessageRecorder::Message error = recorder.messages().at(0);
        QCOMPARE(error.message, QStringLiteral("Ошибка соединения с базой данных"));
        QCOMPARE(error.hint, QStringLiteral("Проверьте параметры подключения к базе данных, имя и пароль пользователя"));
        QCOMPARE(error.detail, QStringLiteral("Имя пользователя не выбрано"));
        QVERIFY(error.caption.isEmpty());
        // value(0) gives an empty Message if no info message was recorded, so the comparisons
        // below fail instead of crashing.
        const MessageRecorder::Message info = recorder.messages(MessageSink::Info).value(0);
        QCOMPARE(info.message, QStringLiteral("Не найден пользователь с именем: demo"));
        QCOMPARE(info.caption, QStringLiteral("Вход"));
        QCOMPARE(recorder.messages(MessageSink::Question).at(0).message,
                 QStringLiteral("Вы действительно хотите удалить запрос?"));
        // Both queued answers were used.
        QCOMPARE(recorder.pendingAnswers(), 0);
    }

    void recordersNestAndRestoreTheSink()
    {
        // With no recorder alive there is no sink.
        QVERIFY(SystemUtils::messageSink() == nullptr);
        MessageRecorder outer;
        {
            // The inner recorder takes over from the outer one. Its destruction must hand the sink
            // back to outer rather than clear it.
            MessageRecorder inner;
            systemUtils->showInfoMessage("внутри", "", "", "");
            QCOMPARE(inner.count(), 1);
        }
        QVERIFY(SystemUtils::messageSink() == &outer);
        systemUtils->showInfoMessage("снаружи", "", "", "");
        QCOMPARE(outer.count(), 1);
        QCOMPARE(outer.last().message, QStringLiteral("снаружи"));
    }

    // Without QApplication a box must neither abort nor block: it becomes a log line and a
    // question is declined.
    void headlessBoxesBecomeLogLines()
    {
        // The level and file are set before the box is shown, so the box's log line is written to
        // the file.
        setLogLevel(1);
        setLogFileName(logFile(), 5, 1000000);
        systemUtils->showErrorMessage("Ошибка проверки пользователя", "", "Имя пользователя: demo", "", true);
        QCOMPARE(systemUtils->showQuestion("Удалить?"), 0);
        // An empty name closes the log file, so everything written so far is in the file before it
        // is read.
        setLogFileName(QString(), 0, 0);
        QFile f(logFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The error goes to the log with the "SystemUtils::Error message" category and the quoted
        // text. The declined question shows up only as its quoted text.
        QVERIFY2(text.contains("SystemUtils::Error message \"Ошибка проверки пользователя\""), qPrintable(text));
        QVERIFY(text.contains("\"Удалить?\""));
        QFile::remove(logFile());
    }

    void logLinesHaveTheTimeAndLevelFirst()
    {
        setLogFileName(logFile(), 5, 1000000);
        // qDebug quotes QStrings, so the prefix and "значение" appear in double quotes in the
        // line.
        qDebug() << logLinePrefix(3) << "DBLoginServerService::started" << QStringLiteral("значение");
        setLogFileName(QString(), 0, 0);
        QFile f(logFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString line = QString::fromUtf8(f.readAll()).trimmed();
        // Expects the date and time to the millisecond, then the level in brackets, all inside
        // quotes, and then the rest of the line as given.
        const QRegularExpression format(
            QStringLiteral("^\"\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[3\\]\" "
                           "DBLoginServerService::started \"значение\"$"));
        QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
        // Closing the log also clears the global logFileName.
        QCOMPARE(logFileName, QString());
        // The log names users and databases: only its owner reads it.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(logFile()).constData(), &st), 0);
        // The file is created readable and writable by its owner only (0600).
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QFile::remove(logFile());
    }

    void logFileRotatesKeepingTheGivenNumberOfFiles()
    {
        // Keeps at most three files, the current one and ".1" and ".2", each at most 300 bytes.
        setLogFileName(logFile(), 3, 300);
        QCOMPARE(logFileName, logFile());
        // Each line holds about 45 bytes, so 40 lines (roughly 1.8 KB) are far more than the 900
        // bytes the three files can hold, and the files rotate several times.
        for (int i = 0; i < 40; ++i)
            qDebug() << logLinePrefix(3) << "Test::Line" << QString::number(i);
        setLogFileName(QString(), 0, 0);
        QVERIFY(QFileInfo::exists(logFile()));
        QVERIFY(QFileInfo::exists(logFile() + ".1"));
        QVERIFY(QFileInfo::exists(logFile() + ".2"));
        // The file count includes the current file, so no ".3" may exist.
        QVERIFY(!QFileInfo::exists(logFile() + ".3"));
        for (const QString &name : {logFile(), logFile() + ".1", logFile() + ".2"})
            QVERIFY2(QFileInfo(name).size() <= 300, qPrintable(name));
        QFile last(logFile());
        QVERIFY(last.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(last.readAll()).contains("Test::Line \"39\""));
        // The oldest lines went with the oldest file; the newest older ones are in ".1".
        QFile previous(logFile() + ".1");
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QVERIFY(!QString::fromUtf8(previous.readAll()).contains("Test::Line \"0\"\n"));
    }

    // A flood of one source keeps the log's history: the first lines of an interval, a line that
    // says the rest is counted, and the count when the interval is over; other sources go on.
    void floodOfOneSourceIsSummedUp()
    {
        // A file of its own, written through a LogFileSink created directly, so the flood limit
        // can be set on it.
        const QString path = scope.path() + QStringLiteral("/logs/flood.log");
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Builds a line in the same form qDebug writes: the prefix in quotes, then the source,
        // then the number in quotes.
        auto line = [](const char *source, int number) {
            return ('"' + logLinePrefix(1) + QStringLiteral("\" %1 \"%2\"").arg(QLatin1String(source)).arg(number))
                .toUtf8();
        };
        auto text = [&path]() {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        auto count = [](const QString &log, const QString &part) { return log.count(part); };
        {
            // 20000 bytes is enough for the whole test, so the file never rotates and every line
            // stays readable in one file.
            LogFileSink sink(path, 3, 20000);
            // At most 5 lines per source in each 500 ms interval. Further lines of that source are
            // counted instead of written.
            sink.setFloodLimit(5, 500);
            sink.write(line("Start::Line", 0));
            for (int i = 0; i < 1000; ++i) {
                sink.write(line("Flood::Line", i));
                // Another source writes at i = 0, 300, 600 and 900. All 4 of those lines must be
                // kept during the flood.
                if (i % 300 == 0)
                    sink.write(line("Other::Line", i));
            }
            QString log = text();
            // Only the first 5 of the 1000 flood lines are written.
            QCOMPARE(count(log, QStringLiteral("Flood::Line \"")), 5);
            QCOMPARE(count(log, QStringLiteral("Other::Line \"")), 4);
            QVERIFY2(log.contains(QStringLiteral("Log flood: \"Flood::Line\" wrote 5 lines in 0.5 s; its further lines are counted")),
                     qPrintable(log));
            // Nothing rotated, so the checks can read just the one file.
            QVERIFY(!QFileInfo::exists(path + QStringLiteral(".1")));

            // The interval is over: the count comes before the next line of any source.
            QTest::qWait(600);
            // Before this line, the sink writes the count of the lines it left out: 1000 - 5 =
            // 995.
            sink.write(line("Other::Line", 1000));
            // Still the pace of a flood in the interval before: summed up in this one too.
            for (int i = 0; i < 3; ++i)
                sink.write(line("Flood::Line", 2000 + i));
            log = text();
            // Expects the count of 995 with the start and end times, then Other::Line "1000" after
            // it.
            QVERIFY2(QRegularExpression(QStringLiteral("Log flood: 995 lines of \"Flood::Line\" left out between "
                                                       "\\d\\d:\\d\\d:\\d\\d and \\d\\d:\\d\\d:\\d\\d\n.*Other::Line \"1000\""))
                         .match(log).hasMatch(),
                     qPrintable(log));
            QVERIFY(!log.contains(QStringLiteral("Flood::Line \"2000\"")));

            // A quiet interval ends the flood: the source's lines are written again.
            QTest::qWait(600);
            sink.write(line("Flood::Line", 3000));
            QTest::qWait(600);
            sink.write(line("Flood::Line", 3001));
            log = text();
            QVERIFY2(log.contains(QStringLiteral("Log flood: 3 lines of \"Flood::Line\" left out")), qPrintable(log));
            QVERIFY2(log.contains(QStringLiteral("Flood::Line \"3001\"")), qPrintable(log));

            // Eight lines in one interval: 5 written and 3 counted. The count is only written when
            // the sink is destroyed at the closing brace.
            for (int i = 0; i < 8; ++i)
                sink.write(line("Last::Line", i));
        }
        // What was left out when the log closes is counted too.
        const QString log = text();
        // right(21) takes the "hh:mm:ss and hh:mm:ss" tail (8 + 5 + 8 characters), so the summary
        // must be the very last line.
        QVERIFY2(log.trimmed().endsWith(QStringLiteral("Log flood: 3 lines of \"Last::Line\" left out between ")
                                        + log.trimmed().right(21)),
                 qPrintable(log));
        // The file starts directly with the first line's quote, with nothing written before it.
        QVERIFY(log.startsWith('"'));
        QVERIFY(log.contains(QStringLiteral("Start::Line \"0\"")));
    }

    // A source declared itemised keeps every line through a flood of its own and of others;
    // the others are summed up as before.
    void itemisedSourceIsNeverSummedUp()
    {
        const QString path = scope.path() + QStringLiteral("/logs/itemised.log");
        QDir().mkpath(QFileInfo(path).absolutePath());
        auto line = [](const char *source, int number) {
            return ('"' + logLinePrefix(1) + QStringLiteral("\" %1 \"%2\"").arg(QLatin1String(source)).arg(number))
                .toUtf8();
        };
        // Registered for the whole process. Only the exact name is matched, so "Kept::Other" is
        // still limited.
        LogFileSink::keepItemised("Kept::Line");
        QVERIFY(LogFileSink::isItemised("Kept::Line"));
        QVERIFY(!LogFileSink::isItemised("Kept::Other"));
        {
            LogFileSink sink(path, 3, 1000000);
            // The 60 s interval covers the whole loop, so each limited source gets only its first
            // 5 lines.
            sink.setFloodLimit(5, 60000);
            for (int i = 0; i < 200; ++i) {
                sink.write(line("Flood::Line", i));
                sink.write(line("Kept::Line", i));
                sink.write(line("Kept::Other", i));
            }
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        // The itemised source keeps all 200 lines even though it writes at the pace of a flood.
        QCOMPARE(log.count(QStringLiteral("Kept::Line \"")), 200);
        QVERIFY(log.contains(QStringLiteral("Kept::Line \"199\"")));
        QCOMPARE(log.count(QStringLiteral("Flood::Line \"")), 5);
        QCOMPARE(log.count(QStringLiteral("Kept::Other \"")), 5);
        // 195 = 200 written - 5 kept.
        QVERIFY2(log.contains(QStringLiteral("Log flood: 195 lines of \"Flood::Line\" left out")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("lines of \"Kept::Line\"")));
    }

    void dataDirComesFromTheEnvironmentOrBesideTheProgram()
    {
        // Saved so that the variable's value before the test can be put back at the end.
        const QByteArray saved = qgetenv("VN_DATA_DIR");
        qputenv("VN_DATA_DIR", QFile::encodeName(scope.path() + "/data/"));
        // The trailing slash is dropped from the folder.
        QCOMPARE(systemUtils->getDataDir(0), scope.path() + "/data");
        // While the variable is set, argument 1 gives the same folder as argument 0.
        QCOMPARE(systemUtils->getDataDir(1), systemUtils->getDataDir(0));
        qunsetenv("VN_DATA_DIR");
        // Without the variable, the folder is share/vespera next to the program's own folder, with
        // the ".." resolved by cleanPath.
        QCOMPARE(systemUtils->getDataDir(1),
                 QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/vespera"));
        // An empty saved value leaves the variable unset.
        if (!saved.isEmpty())
            qputenv("VN_DATA_DIR", saved);
    }

    void temporaryFolderIsPrivate()
    {
        // A link planted where the folder goes is refused, not followed.
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir runtime;
        // The runtime folder is made owner-only (0700).
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QTemporaryDir elsewhere;
        // A symbolic link stands where the "vespera" folder would be created.
        QVERIFY(QFile::link(elsewhere.path(), runtime.path() + "/vespera"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // With the link present, getTmpDir returns an empty path, and so does generateTmpPath.
        QVERIFY(systemUtils->getTmpDir().isEmpty());
        QVERIFY(systemUtils->generateTmpPath("notificationsList.html").isEmpty());
        // Once the link is removed, the next call creates a real folder.
        QFile::remove(runtime.path() + "/vespera");

        const QString tmp = systemUtils->getTmpDir();
        QCOMPARE(tmp, runtime.path() + "/vespera");
        struct stat st;
        // lstat looks at the entry itself, so this passes only for a real directory, not a link to
        // one.
        QCOMPARE(::lstat(QFile::encodeName(tmp).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(systemUtils->generateTmpPath("notificationsList.html"), tmp + "/notificationsList.html");
        // A name cannot lead out of the folder.
        QCOMPARE(systemUtils->generateTmpPath("../../x.html"), tmp + "/x.html");
        const QString a = systemUtils->makeTmpSubDir("tablora");
        // Two calls with the same name give two different subfolders.
        const QString b = systemUtils->makeTmpSubDir("tablora");
        QVERIFY(!a.isEmpty() && a != b);
        QVERIFY(a.startsWith(tmp + "/"));
        QVERIFY(QFileInfo(a).isDir());
        // Restores the variable saved at the start.
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }

    void fixPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fixed");
        QTest::newRow("backslashes") << "C:\\Отчёты\\форма.xlsx" << "C:/Отчёты/форма.xlsx";
        // Backslashes become "/", then "//" and "a/.." are resolved: "/home/u\docs//a/../b.txt"
        // becomes "/home/u/docs/b.txt".
        QTest::newRow("mixed and doubled") << "/home/u\\docs//a/../b.txt" << "/home/u/docs/b.txt";
        QTest::newRow("already clean") << "/tmp/a.txt" << "/tmp/a.txt";
        QTest::newRow("empty") << "" << "";
    }

    void fixPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, fixed);
        QCOMPARE(systemUtils->fixPath(path), fixed);
    }

    void filesAreWrittenReadAndRemoved()
    {
        const QString path = scope.path() + "/страница.html";
        QVERIFY(systemUtils->writeDataToFile(path, QByteArray("<p>Уведомления</p>")));
        QCOMPARE(systemUtils->readDataFromFile(path), QByteArray("<p>Уведомления</p>"));
        QVERIFY(systemUtils->removeFile(path));
        QVERIFY(!QFileInfo::exists(path));
        // Reading a file that does not exist gives empty data.
        QVERIFY(systemUtils->readDataFromFile(path).isEmpty());
        // Writing into a folder that does not exist fails.
        QVERIFY(!systemUtils->writeDataToFile(scope.path() + "/нет/такой/папки/x", "x"));
    }

    void lastDirIsKeptInTheUserSettings()
    {
        // With nothing stored yet, the last folder is the home folder.
        QCOMPARE(systemUtils->getLastDir(), QDir::homePath());
        QDir(scope.path()).mkpath("imports");
        // Only the file's folder is kept: ".../imports".
        systemUtils->setLastFileName(scope.path() + "/imports/договоры.xlsx");
        QCOMPARE(systemUtils->getLastDir(), scope.path() + "/imports");
        ProgramSettings settings;
        // The value lands in the user settings redirected in initTestCase.
        QVERIFY(settings.fileName().startsWith(scope.path() + "/user"));
        QCOMPARE(settings.value("SystemUtils/lastDir").toString(), scope.path() + "/imports");
    }

    // A settings file written by hand in UTF-8 (as an editor writes it) reads as it was written,
    // the user's, the system-wide one and a file of its own alike; what a program writes back
    // keeps the hand-written lines readable.
    void settingsReadAsWrittenInUtf8_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::newRow("the user's") << "user";
        QTest::newRow("the system-wide") << "system";
        QTest::newRow("a file of its own") << "own";
    }
    void settingsReadAsWrittenInUtf8()
    {
        QFETCH(QString, scope);
        // The user and system-wide rows use the program's settings file under that scope's folder.
        // The "own" row uses a separate file.
        const QString file = scope == "own" ? this->scope.path() + "/own/peer.conf"
                                            : this->scope.path() + "/" + scope + "/Zetrov/VESPERA_KRT.conf";
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile written(file);
        QVERIFY(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Non-ASCII text, an array written as index\key with a size entry, and a second group, all
        // as plain UTF-8 text.
        written.write(QStringLiteral("[MailDaemon]\ninstallationName=НИИ «Прибор»\n"
                                     "knownInstallations\\1\\name=КБ Орион\n"
                                     "knownInstallations\\1\\address=127.0.0.1:3104\n"
                                     "knownInstallations\\size=1\n"
                                     "[System]\nmailDaemonLogPath=/var/log/веспера/почта.log\n")
                          .toUtf8());
        written.close();
        auto open = [&]() -> QSettings * {
            if (scope == "own")
                return new ProgramSettings(file);
            // Chooses between the user and the system-wide settings by the row's scope.
            return new ProgramSettings(scope == "user" ? QSettings::UserScope : QSettings::SystemScope);
        };
        {
            QScopedPointer<QSettings> settings(open());
            QCOMPARE(settings->value("MailDaemon/installationName").toString(), QStringLiteral("НИИ «Прибор»"));
            QCOMPARE(settings->beginReadArray("MailDaemon/knownInstallations"), 1);
            settings->setArrayIndex(0);
            QCOMPARE(settings->value("name").toString(), QStringLiteral("КБ Орион"));
            settings->endArray();
            QCOMPARE(settings->value("System/mailDaemonLogPath").toString(), QStringLiteral("/var/log/веспера/почта.log"));
            if (scope != "system")
                settings->setValue("SystemUtils/lastDir", QStringLiteral("/home/иванов"));
        }
        // Reopening must read back the new value together with the hand-written one, and the file
        // must still hold both lines as readable UTF-8 text.
        if (scope != "system") {
            QScopedPointer<QSettings> again(open());
            QCOMPARE(again->value("SystemUtils/lastDir").toString(), QStringLiteral("/home/иванов"));
            QCOMPARE(again->value("MailDaemon/installationName").toString(), QStringLiteral("НИИ «Прибор»"));
            QVERIFY(written.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(written.readAll());
            written.close();
            QVERIFY2(text.contains(QStringLiteral("installationName=НИИ «Прибор»"))
                         && text.contains(QStringLiteral("lastDir=/home/иванов")),
                     qPrintable(text));
        }
        // The file is removed so later tests do not find this row's settings.
        QVERIFY(QFile::remove(file));
    }

    void imagesAndStyleSheetsComeFromTheDataFolder()
    {
        const QByteArray saved = qgetenv("VN_DATA_DIR");
        const QString data = scope.path() + "/share";
        // The data folder holds images in "images" and style sheets in "styles".
        QDir().mkpath(data + "/images");
        QDir().mkpath(data + "/styles");
        QFile image(data + "/images/query.png");
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.close();
        QFile style(data + "/styles/querymaster.qss");
        QVERIFY(style.open(QIODevice::WriteOnly));
        style.write("QWidget { color: black; }");
        style.close();
        qputenv("VN_DATA_DIR", QFile::encodeName(data));
        // An image is looked up by its name without the extension, and the full path of the .png
        // is returned. A name with no file gives an empty string.
        QCOMPARE(systemUtils->getImage("query"), data + "/images/query.png");
        QVERIFY(systemUtils->getImage("нет такой").isEmpty());
        // getStyleSheet returns the file's content and getStyleSheetPath returns its path. A
        // missing sheet gives empty content.
        QCOMPARE(systemUtils->getStyleSheet("querymaster"), QStringLiteral("QWidget { color: black; }"));
        QCOMPARE(systemUtils->getStyleSheetPath("querymaster"), data + "/styles/querymaster.qss");
        QVERIFY(systemUtils->getStyleSheet("нет").isEmpty());
        qputenv("VN_DATA_DIR", saved);
    }
};

// No QApplication is created, which is the headless case that headlessBoxesBecomeLogLines relies
// on.
QTEST_GUILESS_MAIN(TestSystemUtils)
#include "tst_systemutils.moc"
