// Picking an R&D result in a row of an inventory act's result list fills the row's right
// holders and authors from the result.
#include <QFormLayout>
#include <QTest>

#include "fielddicttextedit.h"
#include "fieldedittest.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "testsupport.h"

using FieldEditTest::id;
using FieldEditTest::valueText;

namespace {

// The row form builds its editors in the order of these three aliases, so the picker comes first
// and the two text fields follow it.
const QString pickerField = QStringLiteral("НаименованиеРидАктаИнвентаризаци");
const QString holdersField = QStringLiteral("ПравообладательАктаИнвентаризации");
const QString authorsField = QStringLiteral("АвторАвторыОрганизацииРазработчики");
// The id of a result the tests expect to find nowhere; picking it must leave the row's texts as
// they were.
const quint64 missing = 987654;

// One row of an act's list as a form of the framework's field editors, the picker first.
class RowForm : public ObjectWidget
{
public:
    // One editor is made per alias from the part table's content unit. An alias for which the
    // factory makes no editor is skipped. Each editor is rooted at this form and laid out on the
    // host under its field's caption.
    RowForm(const QString &partTable, QWidget *host)
        : ObjectWidget(ObjectHelper::ObjectInfo(), ObjectHelper::ObjectInfo(), QStringLiteral("rowForm"), partTable,
                       {}, host)
    {
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnitOnMetaAlias(partTable);
        auto *layout = new QFormLayout(host);
        layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        for (const QString &alias : {pickerField, holdersField, authorsField}) {
            // Without a content unit, a default FieldInfo goes to the factory instead of a real
            // field.
            const FieldInfo field = unit ? unit->getObjectField(alias) : FieldInfo();
            if (FieldEdit *edit = objectGuiHelper->createFieldEdit(field, nullptr, host)) {
                fieldEdits << edit;
                edit->setRootWidget(this);
                layout->addRow(field.caption, edit->widget());
            }
        }
        // The unit is deleted only after the loop, once every field has been copied into a local
        // FieldInfo.
        objectDataHelper->deleteObjectDataUnit(unit);
    }
    // This is a linear search by meta alias. It returns null when no editor was built for the
    // alias, so callers that dereference the result rely on the form having made that editor.
    FieldEdit *edit(const QString &alias) const
    {
        for (FieldEdit *e : fieldEdits)
            if (e->getFieldMetaAlias() == alias)
                return e;
        return nullptr;
    }
    // The result is null when the picker's editor is not a FieldDictTextEdit; the first test
    // checks this before it calls the picker.
    FieldDictTextEdit *picker() const { return qobject_cast<FieldDictTextEdit *>(edit(pickerField)); }
};

} // namespace

class InventoryActPickerTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    int numbers = 0;

    // The text is written into both value slots of the editor's own field. The field is then
    // handed back through setField, so its other properties stay as they were.
    static void setText(FieldEdit *edit, const QString &text)
    {
        FieldInfo field = edit->getFieldInfo();
        field.value = text;
        field.secondValue = text;
        edit->setField(field);
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // A failed setup stops the whole test case and reports the bed's error.
        QVERIFY2(bed.setUp(QStringLiteral("inventoryactpicker")), qPrintable(bed.errorString()));
    }
    void cleanupTestCase() { bed.tearDown(); }

    // Each row gives the list's part table, the result id to pick, and the holders and authors
    // texts expected afterwards. A result of 0 means that a fresh result is inserted with only a
    // name, so both texts are expected to be empty.
    void pickedResultFillsHoldersAndAuthors_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<quint64>("result");
        QTest::addColumn<QString>("holders");
        QTest::addColumn<QString>("authors");
        QTest::newRow("act 1, two holders and two authors")
            << "ПереченьРидДляАкта1" << quint64(1) << "Минобрнауки России, АО «НИИ Прибор»."
            << "Смирнов Алексей Николаевич, Орлова Екатерина Павловна.";
        QTest::newRow("act 2, one holder and one author")
            << "ПереченьРидДляАкта2" << quint64(2) << "ООО «КБ Орион»." << "Волков Дмитрий Андреевич.";
        // "new" stands for a result without holders and authors.
        QTest::newRow("no holders, no authors") << "ПереченьРидДляАкта1" << quint64(0) << "" << "";
    }
    void pickedResultFillsHoldersAndAuthors()
    {
        QFETCH(QString, list);
        QFETCH(quint64, result);
        QFETCH(QString, holders);
        QFETCH(QString, authors);
        // The id returned by the insert replaces 0, so the new result is the one that gets picked.
        if (result == 0)
            result = PluginTestBed::insert(QStringLiteral("РезультатыНиокр"),
                                           {{QStringLiteral("НаименованиеОбъекта"), QStringLiteral("Без авторов")}});
        QWidget host;
        RowForm row(list, &host);
        QVERIFY(row.picker());
        QCOMPARE(row.picker()->objectName(), QStringLiteral("NiokrFieldWidget"));
        // What the row held before is replaced as a whole.
        setText(row.edit(holdersField), QStringLiteral("прежние правообладатели"));
        setText(row.edit(authorsField), QStringLiteral("прежние авторы"));
        row.picker()->pickRecord(result);
        QCOMPARE(valueText(row.edit(holdersField)), holders);
        QCOMPARE(valueText(row.edit(authorsField)), authors);
        // Only the first row renders a picture. The render returns the file's path, and an empty
        // path fails the test.
        if (QTest::currentDataTag() == QLatin1String("act 1, two holders and two authors")) {
            host.resize(900, host.sizeHint().height());
            const QString picture = FieldEditTest::render(&host, QStringLiteral("inventoryactpicker.png"));
            QVERIFY(!picture.isEmpty());
            qInfo().noquote() << "picture:" << picture;
        }
    }

    // A cleared picker, or a result the user cannot read, leaves the row's texts alone.
    void noReadableResultLeavesTheTexts_data()
    {
        // "then" is the step taken after result 2 has been picked: 0 clears the picker, and any
        // other id is picked.
        QTest::addColumn<quint64>("then");
        QTest::newRow("cleared") << quint64(0);
        QTest::newRow("result that does not exist") << missing;
    }
    void noReadableResultLeavesTheTexts()
    {
        QFETCH(quint64, then);
        QWidget host;
        RowForm row(QStringLiteral("ПереченьРидДляАкта1"), &host);
        // Picking result 2 first fills the row with one holder and one author, so the later step
        // has texts it must keep.
        row.picker()->pickRecord(2);
        QCOMPARE(valueText(row.edit(authorsField)), QStringLiteral("Волков Дмитрий Андреевич."));
        if (then)
            row.picker()->pickRecord(then);
        else
            row.picker()->clearRecord();
        // Both texts still hold result 2's values after the clear or the failed pick.
        QCOMPARE(valueText(row.edit(holdersField)), QStringLiteral("ООО «КБ Орион»."));
        QCOMPARE(valueText(row.edit(authorsField)), QStringLiteral("Волков Дмитрий Андреевич."));
    }
};

QTEST_MAIN(InventoryActPickerTest)
#include "tst_inventoryactpicker.moc"
