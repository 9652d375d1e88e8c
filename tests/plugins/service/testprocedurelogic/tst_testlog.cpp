// The test-log window run through the framework on the demo database: storing the recorded
// script switches the recording off, adds a journal record and removes the script file; closing
// the window touches nothing; a script that could not be stored stays on disk.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "accesstestsupport.h"
#include "systemutils.h"
#include "testsupport.h"

using namespace AccessTest;

namespace {

const QString journal = QStringLiteral("ЖурналТестовСистемный");
const QString option = QStringLiteral("ВестиЗаписьТеста");
const QString script = QStringLiteral("click saveButton\nввод «Наименование» = 'тест'\n");

QString scriptPath()
{
    return systemUtils->getTmpDir() + QStringLiteral("/testFile.txt");
}

void writeScript()
{
    QFile file(scriptPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script.toUtf8());
}

QMainWindow *openViewer()
{
    const QWidgetList before = QApplication::topLevelWidgets();
    runProcedure(QStringLiteral("TestLog"), MetabaseConstants::operationGET, {});
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("TestViewer") && w->isVisible() && !before.contains(w))
            return qobject_cast<QMainWindow *>(w);
    return nullptr;
}

QPushButton *buttonOf(QMainWindow *viewer, const QString &text)
{
    for (QAbstractButton *b : viewer->findChild<QDialogButtonBox *>()->buttons())
        if (b->text() == text)
            return qobject_cast<QPushButton *>(b);
    return nullptr;
}

void flushDeletes()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestLogTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("testlog")), qPrintable(bed.errorString()));
        QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    }
    void cleanupTestCase() { bed.tearDown(); }
    void init()
    {
        objectHelper->setOptionValue(option, true);
        writeScript();
    }
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TestViewer"))
                delete w;
        QFile::remove(scriptPath());
    }

    // Two windows one after the other: two records of the same name, each with its own script.
    void theRecordedTestIsStored()
    {
        const QList<quint64> before = PluginTestBed::ids(journal);
        QPointer<QMainWindow> viewer = openViewer();
        QVERIFY(viewer);
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Лог теста"));
        QVERIFY(viewer->grab().save(QDir::temp().filePath(QStringLiteral("testlog.png"))));
        QPushButton *save = buttonOf(viewer, QStringLiteral("Сохранить тест"));
        QVERIFY(save && save->isDefault());
        save->click();
        flushDeletes();
        QVERIFY(!viewer);
        QCOMPARE(objectHelper->getOptionValue(option).toBool(), false);
        QVERIFY(!QFile::exists(scriptPath()));
        QList<quint64> after = PluginTestBed::ids(journal);
        QCOMPARE(after.size(), before.size() + 1);
        const quint64 first = after.last();
        QCOMPARE(PluginTestBed::field(journal, first, QStringLiteral("ПорядковыйНомерТекста")).toString(), QStringLiteral("0"));
        QCOMPARE(PluginTestBed::field(journal, first, QStringLiteral("НаименованиеТеста")).toString(),
                 QStringLiteral("НаименованиеТеста0"));
        QCOMPARE(PluginTestBed::field(journal, first, QStringLiteral("СкриптТестирования")).toString(), script);

        // A second window without a recorded script still stores its record.
        viewer = openViewer();
        QVERIFY(viewer);
        buttonOf(viewer, QStringLiteral("Сохранить тест"))->click();
        flushDeletes();
        after = PluginTestBed::ids(journal);
        QCOMPARE(after.size(), before.size() + 2);
        QCOMPARE(PluginTestBed::field(journal, after.last(), QStringLiteral("НаименованиеТеста")).toString(),
                 QStringLiteral("НаименованиеТеста0"));
        QCOMPARE(PluginTestBed::field(journal, after.last(), QStringLiteral("СкриптТестирования")).toString(), QString());
    }

    void closingStoresNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Отмена") << false;
        QTest::newRow("Esc") << true;
    }
    void closingStoresNothing()
    {
        QFETCH(bool, escape);
        const QList<quint64> before = PluginTestBed::ids(journal);
        QPointer<QMainWindow> viewer = openViewer();
        QVERIFY(viewer);
        if (escape)
            QTest::keyClick(viewer, Qt::Key_Escape);
        else
            buttonOf(viewer, QStringLiteral("Отмена"))->click();
        flushDeletes();
        QVERIFY(viewer);
        QVERIFY(!viewer->isVisible());
        QCOMPARE(objectHelper->getOptionValue(option).toBool(), true);
        QVERIFY(QFile::exists(scriptPath()));
        QCOMPARE(PluginTestBed::ids(journal), before);
    }

    // A journal that refuses the record keeps the script on disk for another try.
    void aScriptThatWasNotStoredStays()
    {
        QSqlQuery query(dbUtils->getDb());
        QVERIFY(dbUtils->execQuery(QStringLiteral("ALTER TABLE s_content.\"%1\" RENAME TO \"%1_away\"").arg(journal), query));
        QPointer<QMainWindow> viewer = openViewer();
        QVERIFY(viewer);
        buttonOf(viewer, QStringLiteral("Сохранить тест"))->click();
        flushDeletes();
        QVERIFY(dbUtils->execQuery(QStringLiteral("ALTER TABLE s_content.\"%1_away\" RENAME TO \"%1\"").arg(journal), query));
        QVERIFY(!viewer);
        QCOMPARE(objectHelper->getOptionValue(option).toBool(), false);
        QVERIFY(QFile::exists(scriptPath()));
        QFile file(scriptPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), script);
    }
};

QTEST_MAIN(TestLogTest)
#include "tst_testlog.moc"
