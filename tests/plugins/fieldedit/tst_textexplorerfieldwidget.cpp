// The editor of the option "ПутьКСдРид": the option's line with a button beside it that lets the
// user choose the SD RID register file.
#include <QFile>
#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTest>

#include "changeschecker.h"
#include "fieldedittest.h"
#include "fieldinfo.h"
#include "fieldtype.h"
#include "metaoption.h"
#include "modalwidgetcloser.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "testsupport.h"

namespace {

const QString optionKey = QStringLiteral("ПутьКСдРид");

} // namespace

class TextExplorerFieldWidgetTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    QTemporaryDir files;
    QString existing;

    // The option's editor as the options dialog makes it: a field named after the option,
    // of the option's type, holding its value, placed in a host window.
    static FieldEdit *optionEditor(QWidget *host, const QVariant &value, ChangesChecker *checker = nullptr)
    {
        const MetaOption option = objectHelper->getOption(optionKey);
        FieldInfo field(option.key, value, option.key, option.caption);
        field.type = FieldType(option.type);
        FieldEdit *edit = objectGuiHelper->createFieldEdit(field, checker, host);
        if (edit) {
            auto *layout = new QVBoxLayout(host);
            layout->addWidget(edit->widget());
            edit->setParent(host);
        }
        return edit;
    }
    static QLineEdit *lineOf(FieldEdit *edit) { return edit->widget()->findChild<QLineEdit *>(); }
    static QToolButton *buttonOf(FieldEdit *edit) { return edit->widget()->findChild<QToolButton *>(); }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("textexplorerfieldwidget")), qPrintable(bed.errorString()));
        existing = files.filePath(QStringLiteral("Реестр СД РИД.DBF"));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    void cleanupTestCase() { bed.tearDown(); }

    // The frame with the line followed by the button, no margin around them, goes where a text
    // editor's line would; other text fields keep the stock line.
    void optionGetsTheLineWithAFileButton()
    {
        QVERIFY(objectHelper->getOption(optionKey).isValid());
        QWidget host;
        FieldEdit *edit = optionEditor(&host, objectHelper->getOptionValue(optionKey));
        QVERIFY(edit);
        QCOMPARE(edit->objectName(), QStringLiteral("TextExplorerFieldWidget"));
        auto *frame = qobject_cast<QFrame *>(edit->widget());
        QVERIFY(frame);
        QVERIFY(!frame->isWindow());
        QLayout *layout = frame->layout();
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(layout->count(), 2);
        auto *line = qobject_cast<QLineEdit *>(layout->itemAt(0)->widget());
        auto *button = qobject_cast<QToolButton *>(layout->itemAt(1)->widget());
        QVERIFY(line && button);
        QCOMPARE(button->text(), QStringLiteral("..."));
        QCOMPARE(line->text(), objectHelper->getOptionValue(optionKey).toString());
        QCOMPARE(edit->getField().value, objectHelper->getOptionValue(optionKey));

        FieldInfo other(QStringLiteral("ПутьКФайлу"), QStringLiteral("x"), QStringLiteral("ПутьКФайлу"), QString());
        other.type = FieldType(QStringLiteral("string"));
        QWidget elsewhere;
        QScopedPointer<FieldEdit> stock(objectGuiHelper->createFieldEdit(other, nullptr, &elsewhere));
        QVERIFY(qobject_cast<QLineEdit *>(stock->widget()));

        host.resize(560, host.sizeHint().height());
        const QString picture = FieldEditTest::render(&host, QStringLiteral("textexplorerfieldwidget.png"));
        QVERIFY(!picture.isEmpty());
        qInfo().noquote() << "picture:" << picture;
    }

    void chosenFileBecomesTheValue_data()
    {
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QString>("answer");    // "@" stands for an existing file, "" cancels
        QTest::addColumn<QString>("expected");  // "@" as above
        QTest::newRow("chosen over the default") << objectHelper->getOptionValue(optionKey) << "@" << "@";
        QTest::newRow("chosen into an empty field") << QVariant() << "@" << "@";
        QTest::newRow("cancelled keeps the path") << QVariant(QStringLiteral("D:/Реестры/SDRID.DBF")) << ""
                                                  << "D:/Реестры/SDRID.DBF";
        QTest::newRow("cancelled keeps an empty field") << QVariant() << "" << "";
    }
    void chosenFileBecomesTheValue()
    {
        QFETCH(QVariant, before);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        if (answer == QLatin1String("@"))
            answer = existing;
        if (expected == QLatin1String("@"))
            expected = existing;
        QWidget host;
        ChangesChecker checker;
        FieldEdit *edit = optionEditor(&host, before, &checker);
        QVERIFY(edit);
        host.show();
        ModalWidgetCloser closer;
        closer.addFileAnswer(answer);
        buttonOf(edit)->click();

        QCOMPARE(closer.count(), 1);
        QCOMPARE(closer.closed().first().className, QStringLiteral("QFileDialog"));
        QCOMPARE(closer.closed().first().title, QStringLiteral("Выберите файл"));
        QCOMPARE(lineOf(edit)->text(), expected);
        QCOMPARE(edit->getField().value.toString(), expected);
        // A chosen file is an edit of the user's, which the window has to save.
        QCOMPARE(checker.haveChanged(), !answer.isEmpty());
    }
};

QTEST_MAIN(TextExplorerFieldWidgetTest)
#include "tst_textexplorerfieldwidget.moc"
