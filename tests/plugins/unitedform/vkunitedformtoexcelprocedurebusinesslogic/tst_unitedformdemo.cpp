// The united form of the demo card's period, exported from the card under the name the save
// dialog proposes ("edin_form_" + time + ".xlsx"), as openpyxl reads it and as LibreOffice opens
// and saves it again: title, header, merges, fonts, formats and the contract's row.
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include "baseitemdialog.h"
#include "changeschecker.h"
#include "systemutils.h"
#include "unitedformtestsupport.h"
#include "workbookdump.h"

using namespace UnitedFormTest;

class UnitedFormDemoTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    QTemporaryDir files;
    QString m_saved;

    void checkForm(const QJsonObject &sheet)
    {
        using namespace WorkbookDump;
        QCOMPARE(textOf(sheet, QStringLiteral("A1")), QStringLiteral("Единая форма отчетности за 01.01.2024 - 31.12.2024."));
        QCOMPARE(cellOf(sheet, QStringLiteral("A1")).value(QStringLiteral("size")).toDouble(), 32.0);
        // The title's row holds its 32-point letters whole.
        QVERIFY(sheet.value(QStringLiteral("heights")).toObject().value(QStringLiteral("1")).toDouble() >= 32 * 1.3);
        const QStringList merges = mergesOf(sheet);
        for (const QString &merge : {"A1:T1", "A2:A4", "B2:T2", "U2:AI2", "AJ2:CD2", "I3:J3", "O3:O4", "CD3:CD4"})
            QVERIFY2(merges.contains(merge), qPrintable(merge));
        QCOMPARE(textOf(sheet, QStringLiteral("A2")), QStringLiteral("№ п/п"));
        QCOMPARE(textOf(sheet, QStringLiteral("I4")), QStringLiteral("Гос. Бюджет"));
        QCOMPARE(textOf(sheet, QStringLiteral("CD3")), QStringLiteral("Актуализация"));
        const QJsonObject header = cellOf(sheet, QStringLiteral("I4"));
        QVERIFY(header.value(QStringLiteral("bold")).toBool());
        QCOMPARE(header.value(QStringLiteral("size")).toDouble(), 12.0);
        QCOMPARE(header.value(QStringLiteral("format")).toString(), QStringLiteral("@"));
        QCOMPARE(header.value(QStringLiteral("horizontal")).toString(), QStringLiteral("center"));
        QVERIFY(header.value(QStringLiteral("wrap")).toBool());
        // The period's one contract: numbered 1, with its number and name, every column of its
        // first row written with a text or a money format.
        QCOMPARE(textOf(sheet, QStringLiteral("A5")), QStringLiteral("1"));
        QVERIFY(!textOf(sheet, QStringLiteral("C5")).isEmpty());
        QVERIFY(!textOf(sheet, QStringLiteral("E5")).isEmpty());
        const QJsonObject body = cellOf(sheet, QStringLiteral("A5"));
        QVERIFY(!body.value(QStringLiteral("bold")).toBool());
        QCOMPARE(body.value(QStringLiteral("border")).toArray().at(0).toString(), QStringLiteral("thin"));
        for (int column = 1; column <= 81; ++column) {
            const QString format = cellOf(sheet, address(5, column)).value(QStringLiteral("format")).toString();
            QVERIFY2(format == QLatin1String("@") || format.startsWith(QLatin1String("0")),
                     qPrintable(address(5, column) + QLatin1Char(' ') + format));
        }
        QVERIFY(merges.contains(QStringLiteral("A5:") + QStringLiteral("A%1").arg(lastRow(sheet))));
        // The result's creation date reads as the other dates do; its initial cost of
        // 1 250 000 roubles stands in thousands, as its heading counts.
        QCOMPARE(textOf(sheet, QStringLiteral("AR5")), QStringLiteral("30.03.2022"));
        QCOMPARE(textOf(sheet, QStringLiteral("BX5")), QStringLiteral("1250"));
    }

    static int lastRow(const QJsonObject &sheet)
    {
        int last = 0;
        for (const QString &key : sheet.value(QStringLiteral("cells")).toObject().keys())
            last = qMax(last, key.mid(key.indexOf(QRegularExpression(QStringLiteral("\\d")))).toInt());
        return last;
    }

private slots:
    void initTestCase()
    {
        using namespace WorkbookDump;
        if (QProcess::execute(python(), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0) {
            if (TestSupport::isCi())
                QFAIL("openpyxl is missing: the setup installs it");
            QSKIP("openpyxl is not installed");
        }
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("unitedformdemo")), qPrintable(bed.errorString()));
        QVERIFY(files.isValid());

        // The export run from the demo card, the proposed name taken as it stands.
        systemUtils->setLastFileName(files.filePath(QStringLiteral("earlier.xlsx")));
        BaseItemDialog *card = PluginTestBed::openCard(form, 1);
        QVERIFY(card);
        card->getChecker()->setChanged(false);
        QTimer answer;
        answer.setInterval(0);
        connect(&answer, &QTimer::timeout, [] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                static_cast<QDialog *>(dialog)->accept();
        });
        answer.start();
        auto *action = card->getWidget()->findChild<QAction *>(QStringLiteral("UnitedFormCreateToExcel"));
        QVERIFY(action);
        action->trigger();
        answer.stop();
        const QStringList saved = QDir(files.path()).entryList({QStringLiteral("*.xlsx")});
        QCOMPARE(saved.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^edin_form_\\d\\d_\\d\\d_\\d{4}_\\d\\d_\\d\\d\\.xlsx$"))
                     .match(saved.first()).hasMatch(),
                 qPrintable(saved.first()));
        m_saved = files.filePath(saved.first());
    }
    void cleanupTestCase()
    {
        PluginTestBed::closeAllWindows();
        bed.tearDown();
    }

    void openpyxlReadsTheForm()
    {
        const QJsonObject sheet = WorkbookDump::firstSheet(m_saved);
        QVERIFY(!sheet.isEmpty());
        checkForm(sheet);
    }

    // LibreOffice opens the form and saves it again with the same layout and looks.
    void libreOfficeKeepsTheForm()
    {
        if (WorkbookDump::soffice().isEmpty()) {
            if (TestSupport::isCi())
                QFAIL("LibreOffice (soffice) is missing: the setup installs it");
            QSKIP("LibreOffice (soffice) is not installed");
        }
        const QJsonObject original = WorkbookDump::firstSheet(m_saved);
        const QString resaved = WorkbookDump::resavedByLibreOffice(m_saved, files.path());
        QVERIFY(!resaved.isEmpty());
        const QJsonObject sheet = WorkbookDump::firstSheet(resaved);
        QVERIFY(!sheet.isEmpty());
        checkForm(sheet);
        QStringList before = WorkbookDump::mergesOf(original), after = WorkbookDump::mergesOf(sheet);
        before.sort();
        after.sort();
        QCOMPARE(after, before);
        for (int column = 1; column <= 82; ++column)
            QCOMPARE(WorkbookDump::textOf(sheet, WorkbookDump::address(5, column)),
                     WorkbookDump::textOf(original, WorkbookDump::address(5, column)));
    }
};

QTEST_MAIN(UnitedFormDemoTest)
#include "tst_unitedformdemo.moc"
