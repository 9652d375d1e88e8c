// The plugins' test bed itself: the meta-query translator and the mail utilities it offers the
// plugins, what it leaves behind, and the answering of Qt's file dialogs that plugins open.
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include "mailutils.h"
#include "modalwidgetcloser.h"
#include "plugintestbed.h"
#include "testsupport.h"
#include "translatormetaquery.h"

class PluginTestBedTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    QTemporaryDir files;

    static QString pick(const QString &caption)
    {
        return QFileDialog::getOpenFileName(nullptr, caption);
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("plugintestbed")), qPrintable(bed.errorString()));
        QFile file(files.filePath(QStringLiteral("Таблица СД РИД.xls")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    void cleanupTestCase() { bed.tearDown(); }

    void translatorAndMailUtilitiesServeThePlugins()
    {
        QVERIFY(bed.translator);
        QCOMPARE(objectTranslatorMetaQuery, bed.translator);
        QMap<QString, QString> fieldMap;
        TranslatorMetaQuery::Result r = objectTranslatorMetaQuery->execQuery(
            QStringLiteral("SELECT Пользователи.Логин FROM Справочники.Пользователи AS Пользователи"), fieldMap, {},
            true);
        QVERIFY2(r.success, qPrintable(r.error));
        QVERIFY(r.query.next());

        // Ready for use: the journals are found, so a message is stored and found again.
        QVERIFY(bed.mail);
        QCOMPARE(mailUtils, bed.mail);
        const QMap<QString, QVariant> message{{MailUtils::messageIdField, QStringLiteral("bed-message-1")},
                                              {QStringLiteral("НаименованиеСообщения"), QStringLiteral("Проверка")}};
        QVERIFY(!mailUtils->haveMessageInMailInbox(message));
        QVERIFY(mailUtils->putMessageToMailInbox(message));
        QVERIFY(mailUtils->haveMessageInMailInbox(message));
    }

    void fileDialogIsAnsweredOrCancelled_data()
    {
        QTest::addColumn<QStringList>("answers");   // "@" stands for the existing file
        QTest::addColumn<QString>("chosen");         // "@" as above
        QTest::addColumn<QStringList>("closed");     // class and answer of each window closed
        QTest::newRow("chosen") << QStringList{"@"} << "@" << QStringList{"QFileDialog @"};
        QTest::newRow("cancelled") << QStringList{""} << "" << QStringList{"QFileDialog "};
        QTest::newRow("no answer") << QStringList() << "" << QStringList{"QFileDialog "};
        QTest::newRow("missing file, then the user gives up")
            << QStringList{"/nonexistent/report.xls"} << ""
            << QStringList{"QFileDialog /nonexistent/report.xls", "QMessageBox ", "QFileDialog "};
        QTest::newRow("missing file, then an existing one")
            << QStringList{"/nonexistent/report.xls", "@"} << "@"
            << QStringList{"QFileDialog /nonexistent/report.xls", "QMessageBox ", "QFileDialog @"};
    }
    void fileDialogIsAnsweredOrCancelled()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, chosen);
        QFETCH(QStringList, closed);
        const QString existing = files.filePath(QStringLiteral("Таблица СД РИД.xls"));
        answers.replaceInStrings(QStringLiteral("@"), existing);
        chosen.replace(QStringLiteral("@"), existing);
        closed.replaceInStrings(QStringLiteral("@"), existing);

        ModalWidgetCloser closer;
        for (const QString &answer : qAsConst(answers))
            closer.addFileAnswer(answer);
        QCOMPARE(pick(QStringLiteral("Выберите файл")), chosen);
        QStringList seen;
        for (const ModalWidgetCloser::Closed &c : closer.closed())
            seen << c.className + QLatin1Char(' ') + c.answer;
        QCOMPARE(seen, closed);
        QCOMPARE(closer.closed().first().title, QStringLiteral("Выберите файл"));
    }

    // Boxes and file dialogs keep scripts of their own, whatever order they come up in.
    void boxesAndFileDialogsAreAnsweredFromTheirOwnScripts()
    {
        const QString existing = files.filePath(QStringLiteral("Таблица СД РИД.xls"));
        ModalWidgetCloser closer;
        closer.addFileAnswer(existing);
        closer.addAnswer(QStringLiteral("&No"));
        closer.addFileAnswer(QString());
        QCOMPARE(QMessageBox::question(nullptr, QStringLiteral("Внимание"), QStringLiteral("Заменить путь?"),
                                       QMessageBox::Yes | QMessageBox::No),
                 QMessageBox::No);
        QCOMPARE(pick(QStringLiteral("Выберите файл")), existing);
        QCOMPARE(pick(QStringLiteral("Выберите файл")), QString());
        QCOMPARE(closer.count(), 3);
    }

    // Last, as it takes the bed down. The bed frees what it made and leaves alone what it found:
    // no plugin keeps a pointer to a translator that is gone, and one the test made survives.
    void tearDownFreesOnlyWhatTheBedMade()
    {
        bed.tearDown();
        QVERIFY(!objectTranslatorMetaQuery);
        QVERIFY(!mailUtils);
        QVERIFY(!bed.translator);

        auto *own = new TranslatorMetaQuery(false, nullptr);
        objectTranslatorMetaQuery = own;
        PluginTestBed second;
        QVERIFY2(second.setUp(QStringLiteral("plugintestbed2")), qPrintable(second.errorString()));
        QCOMPARE(second.translator, own);
        second.tearDown();
        QCOMPARE(objectTranslatorMetaQuery, own);
        QVERIFY(!mailUtils);
        delete own;
        QVERIFY(!objectTranslatorMetaQuery);
    }
};

QTEST_MAIN(PluginTestBedTest)
#include "tst_plugintestbed.moc"
