// The united form as the workbook writer lays it out, read back from the saved file by openpyxl:
// the title and the three header rows of 82 columns, each column filled from its field, the
// rows every list shares with its owner, and the look of header and body cells.
#include <QApplication>
#include <QJsonArray>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "unitedformworkbook.h"
#include "workbookdump.h"

using namespace WorkbookDump;

namespace {

using Item = ObjectDataUnit::DataItem;

// A field whose shown text is its value as text, or a link with its own shown text.
ObjectDataField plain(const QVariant &value) { return ObjectDataField(value, value.toString()); }
ObjectDataField link(quint64 id, const QString &shown) { return ObjectDataField(id, shown); }

// Builds an item of type T with id 1 and the given field map. T defaults to a plain list entry,
// and the form's own structs are built through it as well. Every record therefore has id 1, so no
// test can tell entries apart by id, only by their texts.
template<class T = Item>
T record(const QMap<QString, ObjectDataField> &values)
{
    T item;
    item.id = 1;
    item.values = values;
    return item;
}

// The tests derive the system locale's decimal separator instead of hard-coding it.
// money("1234.5") gives "1234,5" under a comma locale and stays "1234.5" under a dot locale.
// moneyFormat() likewise gives "0,00" or "0.00", the number format expected on every money cell.
QString point() { return QString(QLocale::system().decimalPoint()); }
QString money(const QString &text) { return QString(text).replace(QLatin1Char('.'), point()); }
QString moneyFormat() { return QStringLiteral("0") + point() + QStringLiteral("00"); }

// One contract with one agreement, a used stage report, its own block (one stage, no result) and
// one executor contract with one result whose every list holds one entry: every column of the
// form has a value of its own. Rows 5 (own block) and 6 (the executor contract).
ContractStruct fullContract()
{
    // The contract's own fields fill columns 2-17 of its block. Dates go in as QDate and come out
    // as dd.MM.yyyy (2024-02-01 gives "01.02.2024"). Amounts go in as text with a dot and come out
    // with the locale's separator.
    ContractStruct contract = record<ContractStruct>({
        {"ШифрРаботы", plain("Шифр-1")},
        {"НаименованиеРаботы", plain("Работа один")},
        {"ПатентныеИсследованияОснования", link(3, "Основание ТЗ")},
        {"НомерКонтракта", plain("ГК-7")},
        {"ДатаЗаключенияКонтракта", plain(QDate(2024, 2, 1))},
        {"ДатаНачалаВыполненияРабот", plain(QDate(2024, 2, 2))},
        {"ДатаОкончанияВыполненияРабот", plain(QDate(2024, 12, 3))},
        {"ГосударственныйБюджет", plain(QStringLiteral("1234.5"))},
        {"СобственныеИЗаемныеСредстваГоловногоИсполнителя", plain(QStringLiteral("10.25"))},
        {"ОбязательстваПоПравамНаРидПриВыполненииРаботыЗаказчика", plain("Обяз. заказчика")},
        {"ОбязательстваПоПравамНаРидПриВыполненииРаботыГоловногоИсполнителя", plain("Обяз. головного")},
        {"ОбластьПрименения", plain("Авиация")},
        {"Заказчик", link(4, "Минпром")},
        {"ГоловнойИсполнительСокращенноеНаименование", link(5, "НИИ-1")},
    });
    // The one agreement fills columns 13 and 14 and spans both rows of the block.
    contract.agreementList << record({{"Номер", plain("ДС-1")}, {"Дата", plain(QDate(2024, 5, 6))}});
    // A used stage: each of columns 18-20 gets one line "Этап 1: …;" built from its report number,
    // date or storage place.
    StageStruct used;
    used.number = QStringLiteral("1");
    used.isUseReserchs = true;
    used.reportNumber = QStringLiteral("О-11");
    used.reportDate = QStringLiteral("07.08.2024");
    used.reportStoragePlace = QStringLiteral("Архив");
    // A copy of the used stage with the flag turned off. No expected text holds a line for stage
    // 2, so only stages with isUseReserchs set reach columns 18-20 and 33-35.
    StageStruct unused = used;
    unused.number = QStringLiteral("2");
    unused.isUseReserchs = false;
    contract.researchs << used << unused;

    // The own block takes the first row of the contract's block (row 5). Its one stage name shows
    // in column 21, and since it has no result, the placeholder shows in columns 36 and 39.
    SubcontractStruct own;
    own.isOwnBlock = true;
    own.stages << QStringLiteral("Этап 1");
    own.researchs << used;
    own.rowCount = 1;

    // The executor contract fills columns 22-35 of row 6. Column 30 repeats the short name
    // "Соисп-2" that also stands in column 22.
    SubcontractStruct executor = record<SubcontractStruct>({
        {"ГоловнойИсполнительСокращенноеНаименование", link(6, "Соисп-2")},
        {"НаименованиеРаботы", plain("Часть работы")},
        {"НомерКонтракта", plain("Д-9")},
        {"ДатаЗаключенияКонтракта", plain(QDate(2024, 3, 1))},
        {"ГосударственныйБюджет", plain(QStringLiteral("500.5"))},
        {"СобственныеИЗаемныеСредстваГоловногоИсполнителя", plain(QStringLiteral("7"))},
        {"ДатаНачалаВыполненияРабот", plain(QDate(2024, 3, 2))},
        {"ДатаОкончанияВыполненияРабот", plain(QDate(2024, 11, 3))},
        {"ОбязательстваПоПравамНаРидПриВыполненииРаботыЗаказчика", plain("Обяз. З")},
        {"ОбязательстваПоПравамНаРидПриВыполненииРаботыГоловногоИсполнителя", plain("Обяз. Г")},
        {"ИнформацияПоОтчетуНомер", plain("ОТ-5")},
        {"ИнформацияПоОтчетуДата", plain(QDate(2024, 9, 10))},
        {"ИнформацияПоОтчетуМестоХранения", link(7, "Склад")},
    });
    // With report info set, columns 33-35 open with "В рамках работы: ОТ-5" and the like. The
    // contract row, which sets no report info, shows "Не проводились" and " - " there instead.
    executor.hasReportInfo = true;
    executor.researchs << used;
    executor.rowCount = 1;

    // Most result fields map one-to-one onto columns 36-81. The accounting date has no value, only
    // the ISO shown text "2024-04-05", and still comes out as "05.04.2024" in column 75. The
    // initial cost of 1250000 roubles shows as 1250 in column 76, a column headed in thousands.
    NiokrStruct result = record<NiokrStruct>({
        {"ПолученаНомерФорма1", plain("Ф1-3")},
        {"ПолученаДатаФорма1", plain(QDate(2024, 4, 1))},
        {"МестоХраненияФорма1", link(8, "Отдел 5")},
        {"НаименованиеОбъекта", plain("Способ сварки")},
        {"ТипОбъекта", link(9, "Изобретение")},
        {"ВидОбъекта", plain("Способ")},
        {"ПравоустанавливающийДокумент", link(10, "Патент")},
        {"НомерОхранногоДокумента", plain("RU 123")},
        {"ДатаСозданияРезультата", plain(QDate(2024, 4, 2))},
        {"ДатаСозданияПриоритета", plain(QDate(2024, 4, 3))},
        {"ДатаРегистрации", plain(QDate(2024, 4, 4))},
        {"НаименованиеИзделияДляКоторогоСозданОбъект", plain("Изделие А")},
        {"СрокПолезногоИспользованияЛет", plain(10)},
        {"ДатаПостановкиНаБухгалтерскийУчет", ObjectDataField(QVariant(), QStringLiteral("2024-04-05"))},
        {"ПервоначальнаяСтоимость", plain(QStringLiteral("1250000"))},
    });
    // Each list of the result holds exactly one entry, so in row 6 each list column shows that
    // entry's single field.
    result.rightHolderList << record({{"Правообладатель", link(11, "РФ")}});
    result.paymentList << record({{"НомерПлатежногоПоручения", plain("ПП-1")},
                                  {"ДатаПлатежногоПоручения", plain(QDate(2024, 6, 1))},
                                  {"СуммаОплаты", plain(QStringLiteral("1500.75"))},
                                  {"ПродлениеС", plain(QDate(2024, 6, 2))},
                                  {"ПродлениеДо", plain(QDate(2025, 6, 3))}});
    result.foreignPatentList << record({{"Страна", link(12, "Франция")},
                                        {"НомерОхранногоДокумента", plain("FR 7")},
                                        {"ДатаВыдачиОхранногоДокумента", plain(QDate(2024, 7, 1))}});
    result.productList << record({{"НаименованиеИзделияВКоторомИспользуетсяОбъект", plain("Изделие Б")},
                                  {"НаименованиеПрототипа", plain("Прототип В")},
                                  {"ДецимальныйНомер", plain("АБВГ.1")},
                                  {"КодОкоф", link(13, "330.28")}});
    result.implementationList << record({{"НомерАкта", plain("А-4")},
                                         {"Дата", plain(QDate(2024, 8, 1))},
                                         {"РынокИспользования", link(14, "Внутренний")}});
    // One author with one reward fills columns 65-68. authorRowCount 1 matches the one row of the
    // result.
    AuthorStruct author = record<AuthorStruct>({{"Фио", link(15, "Иванов И. И.")}});
    author.rewardList << record({{"ДатаВознаграждения", plain(QDate(2024, 8, 2))},
                                 {"СуммаВознаграждения", plain(QStringLiteral("300.5"))},
                                 {"ОснованиеДляВознаграждения", link(16, "Приказ")}});
    result.authorList << author;
    result.authorRowCount = 1;
    // The last result of its executor contract: the rights contract reads the shown texts.
    result.disposalContractList << record({{"ТипДоговорногоДокумента", link(17, "Лицензия")},
                                           {"НомерДоговора", ObjectDataField(QVariant(), "ЛД-2")},
                                           {"ДатаЗаключенияКонтракта", ObjectDataField(QVariant(), "2024-09-01")},
                                           {"ДатаНачалаДействияПрав", ObjectDataField(QVariant(), "2024-09-02")},
                                           {"ДатаОкончанияДействияПрав", ObjectDataField(QVariant(), "2029-09-03")},
                                           {"СуммаДоговора", plain(QStringLiteral("77700"))},
                                           {"СуммаЛицензионногоВознагражденияРуб", plain(QStringLiteral("5500"))}});
    // This type list runs in parallel with disposalContractList. "DOG" makes column 74 take the
    // contract's sum, 77700 roubles or 77.7 thousand, rather than the licence fee of 5500.
    result.disposalContractTypeList << QStringLiteral("DOG");
    // Depreciation holds shown texts only. 12345.67 and 1237654.33 are expected as 12.34567 and
    // 1237.65433 in columns 78 and 80, with the dates reformatted into columns 77 and 79.
    result.depreciationList << record({{"Дата", ObjectDataField(QVariant(), "2024-12-31")},
                                       {"Амортизация", ObjectDataField(QVariant(), "12345.67")},
                                       {"ОстаточнаяСтоимость", ObjectDataField(QVariant(), "1237654.33")}});
    result.storagePlaceList << record({{"СокращенноеНаименование", link(18, "Хранилище 1")}});
    result.rowCount = 1;
    executor.niokrs << result;

    // The order fixes the rows: the own block at row 5, then the executor at row 6. rowCount 2
    // equals the two entries of one row each.
    contract.subcontracts << own << executor;
    contract.rowCount = 2;
    return contract;
}

// A result of that many rows with n rights holders and m payments.
NiokrStruct resultOf(int rows, int holders = 0, int payments = 0)
{
    // Only the object name is set, so column 39 (AM) shows "Р" at the result's top row, and each
    // other column shows either the placeholder or nothing. Holders are named П1, П2, … and
    // payments ПП1, ПП2, ….
    NiokrStruct result = record<NiokrStruct>({{"НаименованиеОбъекта", plain("Р")}});
    for (int i = 0; i < holders; ++i)
        result.rightHolderList << record({{"Правообладатель", link(1, QStringLiteral("П%1").arg(i + 1))}});
    for (int i = 0; i < payments; ++i)
        result.paymentList << record({{"НомерПлатежногоПоручения", plain(QStringLiteral("ПП%1").arg(i + 1))}});
    result.rowCount = rows;
    return result;
}

// An author takes one row per reward but never fewer than one. Three rewards give 3 rows, while no
// reward gives 1 row, which then shows the placeholder in the reward columns.
AuthorStruct authorOf(const QString &name, int rewards)
{
    AuthorStruct author = record<AuthorStruct>({{"Фио", link(1, name)}});
    for (int i = 0; i < rewards; ++i)
        author.rewardList << record({{"ОснованиеДляВознаграждения", link(1, QStringLiteral("%1-%2").arg(name).arg(i + 1))}});
    author.rowCount = qMax(1, rewards);
    return author;
}

// An executor entry named "Д" with the given stage names, results and row count. The caller must
// keep rows consistent with the results' row counts.
SubcontractStruct entryOf(int rows, const QStringList &stages = {}, const QList<NiokrStruct> &results = {})
{
    SubcontractStruct entry = record<SubcontractStruct>({{"НаименованиеРаботы", plain("Д")}});
    entry.stages = stages;
    entry.niokrs = results;
    entry.rowCount = rows;
    return entry;
}

// A contract block of the given rows, numbered "К", with agreements ДС1, ДС2, …. A one-row own
// block is always placed before the entries, so the first entry starts one row below the block's
// top. For example, contractOf(4, 0, {entryOf(1), entryOf(1)}) puts the own block at row 5 and the
// entries at rows 6 and 7-8.
ContractStruct contractOf(int rows, int agreements, const QList<SubcontractStruct> &entries)
{
    ContractStruct contract = record<ContractStruct>({{"НомерКонтракта", plain("К")}});
    for (int i = 0; i < agreements; ++i)
        contract.agreementList << record({{"Номер", plain(QStringLiteral("ДС%1").arg(i + 1))}});
    SubcontractStruct own = entryOf(1);
    own.isOwnBlock = true;
    contract.subcontracts << own << entries;
    contract.rowCount = rows;
    return contract;
}

} // namespace

// Lets QList<ContractStruct> be a QTest data column in listsShareTheirOwnersRows_data.
Q_DECLARE_METATYPE(QList<ContractStruct>)

class UnitedFormWorkbookTest : public QObject
{
    Q_OBJECT
private:
    // Holds every workbook written during the run. A QTemporaryDir removes itself and its files
    // when destroyed.
    QTemporaryDir m_dir;
    // Passed to each write call as its QObject argument. It lives as long as the test object.
    QObject m_owner;
    QJsonObject m_empty;   // the form without contracts
    QJsonObject m_full;    // the form of fullContract()

    // Whether (row, column) lies in the range of the two corner addresses.
    static bool inRange(const QStringList &corners, int row, int column)
    {
        // Splits an address such as "AJ12" into row 12 and a base-26 column with A=1. "AJ" gives
        // 1*26+10 = 36, and "CD" gives 3*26+4 = 82.
        auto split = [](const QString &a, int *r, int *c) {
            const int digits = a.indexOf(QRegularExpression(QStringLiteral("\\d")));
            *r = a.mid(digits).toInt();
            *c = 0;
            for (const QChar ch : a.left(digits))
                *c = *c * 26 + (ch.unicode() - 'A' + 1);
        };
        int top, left, bottom, right;
        split(corners.first(), &top, &left);
        split(corners.last(), &bottom, &right);
        // Both corners count as inside the range.
        return row >= top && row <= bottom && column >= left && column <= right;
    }

    // Runs the Python interpreter on "import openpyxl". A zero exit code means the module loaded,
    // which every sheet check needs.
    bool haveOpenpyxl()
    {
        return QProcess::execute(python(), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) == 0;
    }

    // Writes the contracts for the period 01.01.2024-31.12.2024, which the title row then names,
    // into the temporary directory. On failure it logs the writer's error and returns an empty
    // object, so each caller's isEmpty check fails with that message above it.
    QJsonObject written(const QList<ContractStruct> &contracts, const QString &name)
    {
        const QString path = m_dir.filePath(name + QStringLiteral(".xlsx"));
        SpreadsheetUnitedFormWorkbook writer;
        QString error;
        if (!writer.write(contracts, QDate(2024, 1, 1), QDate(2024, 12, 31), path, &m_owner, &error)) {
            qWarning() << "not written:" << error;
            return {};
        }
        return firstSheet(path);
    }

private slots:
    // The empty and full sheets are written once and shared by the read-only tests. Skipping here
    // skips the whole class, but on CI a missing module fails the run instead.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (!haveOpenpyxl()) {
            if (TestSupport::isCi())
                QFAIL("openpyxl is missing: the setup installs it");
            QSKIP("openpyxl is not installed");
        }
        m_empty = written({}, QStringLiteral("empty"));
        m_full = written({fullContract()}, QStringLiteral("full"));
        QVERIFY(!m_empty.isEmpty());
        QVERIFY(!m_full.isEmpty());
    }

    // Without contracts: the title over columns 1-20 and the header rows 2-4, nothing below;
    // the header is bordered and wrapped, the title is not.
    void anEmptyFormHoldsTitleAndHeaderOnly()
    {
        const QJsonObject title = cellOf(m_empty, QStringLiteral("A1"));
        QCOMPARE(textOf(m_empty, QStringLiteral("A1")), QStringLiteral("Единая форма отчетности за 01.01.2024 - 31.12.2024."));
        QCOMPARE(title.value(QStringLiteral("size")).toDouble(), 32.0);
        QVERIFY(title.value(QStringLiteral("bold")).toBool());
        QVERIFY(!title.value(QStringLiteral("wrap")).toBool());
        QVERIFY(title.value(QStringLiteral("border")).toArray().at(0).isNull());
        QVERIFY(mergesOf(m_empty).contains(QStringLiteral("A1:T1")));
        // Its row is as high as the 32-point font; the header rows are left to fit their text.
        const QJsonObject heights = m_empty.value(QStringLiteral("heights")).toObject();
        // 32 * 1.3 gives 41.6 points, the least height that fits the 32-point title.
        QVERIFY2(heights.value(QStringLiteral("1")).toDouble() >= 32 * 1.3,
                 qPrintable(QString::number(heights.value(QStringLiteral("1")).toDouble())));
        for (const QString &row : {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")})
            QVERIFY2(!heights.contains(row), qPrintable(row));

        const QJsonObject cells = m_empty.value(QStringLiteral("cells")).toObject();
        for (const QString &key : cells.keys()) {
            // Takes the digits after the column letters as the row, so "CD4" gives 4. Any key
            // below row 4 would mean the empty form wrote a body cell.
            const int row = key.mid(key.indexOf(QRegularExpression(QStringLiteral("\\d")))).toInt();
            QVERIFY2(row <= 4, qPrintable(key));
        }
        // Every cell of rows 2-4, columns 1-82, that shows (a single cell or the top-left of a
        // merge; openpyxl tells nothing of the others) wraps its text and has borders all round.
        QSet<QString> hidden;
        // Collects every cell of rows 1-4, columns 1-82, that lies inside a merge but is not its
        // top-left corner. Those are skipped below, since only the corner carries style in the
        // dump.
        for (const QString &merge : mergesOf(m_empty)) {
            const QStringList corners = merge.split(QLatin1Char(':'));
            for (int row = 1; row <= 4; ++row)
                for (int column = 1; column <= 82; ++column)
                    if (inRange(corners, row, column) && address(row, column) != corners.first())
                        hidden.insert(address(row, column));
        }
        for (int row = 2; row <= 4; ++row)
            for (int column = 1; column <= 82; ++column) {
                const QJsonObject cell = cellOf(m_empty, address(row, column));
                if (hidden.contains(address(row, column)))
                    continue;
                QVERIFY2(cell.value(QStringLiteral("wrap")).toBool(), qPrintable(address(row, column)));
                // Each edge of the border list must read "thin", so a missing or thicker edge
                // fails.
                for (const QJsonValue &edge : cell.value(QStringLiteral("border")).toArray())
                    QCOMPARE(edge.toString(), QStringLiteral("thin"));
            }
        // Every one of the 82 columns is 20 characters wide (the file adds the cell padding).
        const QJsonObject widths = m_empty.value(QStringLiteral("widths")).toObject();
        // The column is 20 characters wide plus padding, so any width from 20 up to 21 passes.
        for (int column = 1; column <= 82; ++column) {
            const double width = widths.value(columnName(column)).toDouble();
            QVERIFY2(width >= 20 && width < 21, qPrintable(columnName(column)));
        }
    }

    // Each row names one header cell, its text and the merge it must head. An empty merge means
    // that no merged range may start at that cell.
    void headerCells_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("merged");   // the merge it heads; empty for a single cell
        QTest::newRow("column 1 over rows 2-4") << 2 << 1 << "№ п/п" << "A2:A4";
        QTest::newRow("contract group") << 2 << 2 << "Реквизиты контракта" << "B2:T2";
        QTest::newRow("executor group") << 2 << 21 << "Реквизиты договоров с исполнителями/соисполнителями" << "U2:AI2";
        // The result group spans columns 36-82 (AJ-CD), ending at the last column.
        QTest::newRow("result group") << 2 << 36 << "Информация о результатах НИОКР" << "AJ2:CD2";
        QTest::newRow("title over rows 3-4") << 3 << 15 << "Область применения" << "O3:O4";
        QTest::newRow("heading over 9-10") << 3 << 9 << "Цена работы" << "I3:J3";
        QTest::newRow("title under a heading") << 4 << 9 << "Гос. Бюджет" << "";
        QTest::newRow("second title under it") << 4 << 10 << "Собственные и заемные средства" << "";
        QTest::newRow("heading over 69-74")
            << 3 << 69 << "Договор о распоряжении исключительным правом и об использовании РИД" << "BQ3:BV3";
        QTest::newRow("last title under it") << 4 << 74 << "Стоимость, тыс. руб" << "";
        QTest::newRow("heading with a double blank")
            << 3 << 75 << "Первоначальная стоимость материальных ценностей, РИД , тыс. руб." << "BW3:BX3";
        QTest::newRow("column 81") << 3 << 81 << "Место хранения" << "CC3:CC4";
        QTest::newRow("column 82") << 3 << 82 << "Актуализация" << "CD3:CD4";
    }
    // Every checked header cell is bold, 12-point, centred both ways and text-formatted ("@"),
    // whether it is a group heading or a title.
    void headerCells()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, merged);
        const QString at = address(row, column);
        QCOMPARE(textOf(m_empty, at), text);
        const QJsonObject cell = cellOf(m_empty, at);
        QVERIFY(cell.value(QStringLiteral("bold")).toBool());
        QCOMPARE(cell.value(QStringLiteral("size")).toDouble(), 12.0);
        QCOMPARE(cell.value(QStringLiteral("horizontal")).toString(), QStringLiteral("center"));
        QCOMPARE(cell.value(QStringLiteral("vertical")).toString(), QStringLiteral("center"));
        QCOMPARE(cell.value(QStringLiteral("format")).toString(), QStringLiteral("@"));
        const QStringList merges = mergesOf(m_empty);
        // A single cell must not be the top-left of any range. The check matches "I4:" as a
        // prefix, so a range such as "I40:…" does not match by accident.
        if (merged.isEmpty()) {
            for (const QString &range : merges)
                QVERIFY2(!range.startsWith(at + QLatin1Char(':')), qPrintable(range));
        } else {
            QVERIFY2(merges.contains(merged), qPrintable(merges.join(QLatin1Char(' '))));
        }
    }

    // Which field each column shows: the contract's columns over its block (rows 5-6), the own
    // block in row 5, the executor contract with its result in row 6.
    void columnsShowTheirFields_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isMoney");
        const QString used = QStringLiteral("Этап 1: ");
        // Tags read "row 5 column 9". isMoney selects the expected format: the locale's money
        // format for true and text "@" for false.
        auto add = [](int row, int column, const QString &text, bool isMoney = false) {
            QTest::addRow("row %d column %d", row, column) << row << column << text << isMoney;
        };
        add(5, 1, "1");
        add(5, 2, "Шифр-1");
        add(5, 3, "Работа один");
        add(5, 4, "Основание ТЗ");
        add(5, 5, "ГК-7");
        add(5, 6, "01.02.2024");
        add(5, 7, "02.02.2024");
        add(5, 8, "03.12.2024");
        add(5, 9, money("1234.5"), true);
        add(5, 10, money("10.25"), true);
        add(5, 11, "Обяз. заказчика");
        add(5, 12, "Обяз. головного");
        add(5, 13, "ДС-1");
        add(5, 14, "06.05.2024");
        add(5, 15, "Авиация");
        add(5, 16, "Минпром");
        add(5, 17, "НИИ-1");
        // The first line covers the work as a whole, and each used stage then adds "Этап N: …;"
        // with a newline. Stage 2 is unused and adds nothing.
        add(5, 18, "В рамках работы: Не проводились;\n" + used + "О-11;\n");
        add(5, 19, "В рамках работы: - ;\n" + used + "07.08.2024;\n");
        add(5, 20, "В рамках работы: - ;\n" + used + "Архив;\n");
        // The own block: its stage, nothing of an executor, the placeholder of no result.
        add(5, 21, "Этап 1");
        // The own block leaves the executor columns empty. Columns 26 and 27 still carry the money
        // format although they hold no value.
        for (int column = 22; column <= 35; ++column)
            add(5, column, QString(), column == 26 || column == 27);
        // With no result, only the number and object name columns (36 and 39) show the
        // placeholder. The money columns 50, 67, 74, 76, 78 and 80 keep their format while empty.
        for (int column = 36; column <= 82; ++column) {
            const bool isMoney = QList<int>{50, 67, 74, 76, 78, 80}.contains(column);
            add(5, column, column == 36 || column == 39 ? QStringLiteral("Отсутствуют") : QString(), isMoney);
        }
        // The executor contract.
        add(6, 21, "Отсутствуют");
        add(6, 22, "Соисп-2");
        add(6, 23, "Часть работы");
        add(6, 24, "Д-9");
        add(6, 25, "01.03.2024");
        add(6, 26, money("500.5"), true);
        add(6, 27, "7", true);
        add(6, 28, "02.03.2024");
        add(6, 29, "03.11.2024");
        add(6, 30, "Соисп-2");
        add(6, 31, "Обяз. З");
        add(6, 32, "Обяз. Г");
        add(6, 33, "В рамках работы: ОТ-5;\n" + used + "О-11;\n");
        add(6, 34, "В рамках работы: 10.09.2024;\n" + used + "07.08.2024;\n");
        add(6, 35, "В рамках работы: Склад;\n" + used + "Архив;\n");
        // Its result.
        add(6, 36, "Ф1-3");
        add(6, 37, "01.04.2024");
        add(6, 38, "Отдел 5");
        add(6, 39, "Способ сварки");
        add(6, 40, "Изобретение");
        add(6, 41, "Способ");
        add(6, 42, "Патент");
        add(6, 43, "RU 123");
        add(6, 44, "02.04.2024");   // a date as every other date of the form
        add(6, 45, "03.04.2024");
        add(6, 46, "04.04.2024");
        add(6, 47, "РФ");
        add(6, 48, "ПП-1");
        add(6, 49, "01.06.2024");
        add(6, 50, money("1500.75"), true);
        add(6, 51, "02.06.2024");
        add(6, 52, "03.06.2025");
        add(6, 53, "Франция");
        add(6, 54, "FR 7");
        add(6, 55, "01.07.2024");
        add(6, 56, "Изделие А");
        add(6, 57, "Изделие Б");
        add(6, 58, "Прототип В");
        add(6, 59, "АБВГ.1");
        add(6, 60, "330.28");
        add(6, 61, "10");
        add(6, 62, "А-4");
        add(6, 63, "01.08.2024");
        add(6, 64, "Внутренний");
        add(6, 65, "Иванов И. И.");
        add(6, 66, "02.08.2024");
        add(6, 67, money("300.5"), true);
        add(6, 68, "Приказ");
        add(6, 69, "Лицензия");
        add(6, 70, "ЛД-2");
        add(6, 71, "01.09.2024");
        add(6, 72, "02.09.2024");
        add(6, 73, "03.09.2029");
        // The amounts stored in roubles stand under headings in thousands of roubles.
        add(6, 74, money("77.7"), true);   // "DOG": the contract's sum
        add(6, 75, "05.04.2024");
        // 1250000 / 1000 = 1250. There is no fraction, so no decimal separator appears and money()
        // is not needed.
        add(6, 76, "1250", true);
        add(6, 77, "31.12.2024");
        // 12345.67 / 1000 = 12.34567.
        add(6, 78, money("12.34567"), true);
        add(6, 79, "31.12.2024");
        // 1237654.33 / 1000 = 1237.65433.
        add(6, 80, money("1237.65433"), true);
        // Column 82 of this row is covered by resultRowsLeaveColumn82Unwritten.
        add(6, 81, "Хранилище 1");
    }
    // Every body cell is wrapped, not bold and 12-point, and its format is either the money format
    // or text.
    void columnsShowTheirFields()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(bool, isMoney);
        const QString at = address(row, column);
        QCOMPARE(textOf(m_full, at), text);
        const QJsonObject cell = cellOf(m_full, at);
        QCOMPARE(cell.value(QStringLiteral("format")).toString(), isMoney ? moneyFormat() : QStringLiteral("@"));
        QVERIFY(!cell.value(QStringLiteral("bold")).toBool());
        QCOMPARE(cell.value(QStringLiteral("size")).toDouble(), 12.0);
        QVERIFY(cell.value(QStringLiteral("wrap")).toBool());
        // The contract's columns span its block, except the agreements' own.
        if (row == 5 && column <= 20)
            QVERIFY(mergesOf(m_full).contains(rangeName(5, column, 6, column)));
    }

    // Column 82 of a result's rows is left to the user: bordered, but never written.
    void resultRowsLeaveColumn82Unwritten()
    {
        // Column 82 (CD) of the result row must be empty and bordered. Its format must not be
        // text, which would mean the writer filled it.
        const QJsonObject cell = cellOf(m_full, QStringLiteral("CD6"));
        QCOMPARE(textOf(m_full, QStringLiteral("CD6")), QString());
        QVERIFY(cell.value(QStringLiteral("format")).toString() != QLatin1String("@"));
        QCOMPARE(cell.value(QStringLiteral("border")).toArray().at(0).toString(), QStringLiteral("thin"));
    }

    // How lists share their owner's rows: the merged ranges each layout must show (and, for a
    // text, the top cell that carries it).
    void listsShareTheirOwnersRows_data()
    {
        QTest::addColumn<QList<ContractStruct>>("contracts");
        QTest::addColumn<QStringList>("merges");
        QTest::addColumn<QStringList>("texts");   // "address=text"

        // 7 rows for 3 agreements give 2, 2 and 3 rows. The last agreement takes what is left
        // (rows 9-11), and column A spans the whole block.
        QTest::newRow("3 agreements in 7 rows")
            << QList<ContractStruct>{contractOf(7, 3, {})}
            << QStringList{"M5:M6", "M7:M8", "M9:M11", "A5:A11"} << QStringList{"M5=ДС1", "M7=ДС2", "M9=ДС3"};
        // Five agreements need five rows, so the block grows from 2 to 5 rows (5-9), with one
        // agreement per row and ДС5 at row 9.
        QTest::newRow("5 agreements outgrow 2 rows")
            << QList<ContractStruct>{contractOf(2, 5, {})} << QStringList{"A5:A9", "B5:B9"}
            << QStringList{"M9=ДС5", "A5=1"};
        // Blocks of 2, 3 and 1 rows start at rows 5, 7 and 10 and are numbered 1-3 in column A. A
        // contract without agreements shows the placeholder in column 13.
        QTest::newRow("blocks follow each other")
            << QList<ContractStruct>{contractOf(2, 0, {}), contractOf(3, 0, {}), contractOf(1, 0, {})}
            << QStringList{"A5:A6", "A7:A9"} << QStringList{"A5=1", "A7=2", "A10=3", "M7=Отсутствуют"};
        // Own block of 1 row, then an executor contract of 7 rows with 3 stages.
        QTest::newRow("3 stages in 7 rows")
            << QList<ContractStruct>{contractOf(8, 0, {entryOf(7, {"С1", "С2", "С3"})})}
            << QStringList{"U6:U7", "U8:U9", "U10:U12", "V6:V12", "AJ6:AJ12"}
            << QStringList{"U5=Отсутствуют", "U6=С1", "U8=С2", "U10=С3", "AJ6=Отсутствуют", "AM6=Отсутствуют"};
        // The last entry runs to the block's end (the block has one row more than its entries).
        QTest::newRow("last entry takes the block's rest")
            << QList<ContractStruct>{contractOf(4, 0, {entryOf(1), entryOf(1)})}
            << QStringList{"V7:V8", "A5:A8"} << QStringList{};
        // Results of 2, 1 and 3 rows in an 8-row executor contract that is not the last entry:
        // rows 6-7, 8 and 9-13 (the last result to the executor contract's end).
        QTest::newRow("results in an entry that is not the last")
            << QList<ContractStruct>{contractOf(10, 0, {entryOf(8, {}, {resultOf(2), resultOf(1), resultOf(3)}), entryOf(1)})}
            << QStringList{"AM6:AM7", "AM9:AM13", "V6:V13"} << QStringList{"AM8=Р", "BM6=Отсутствуют", "BN6=Отсутствуют"};
        // The same as the last entry of a 12-row block: the last result runs to row 16.
        QTest::newRow("results in the last entry")
            << QList<ContractStruct>{contractOf(12, 0, {entryOf(8, {}, {resultOf(2), resultOf(1), resultOf(3)})})}
            << QStringList{"AM6:AM7", "AM9:AM16"} << QStringList{"BM6=Отсутствуют", "BN9="};
        // Two holders in 5 rows; three payments in 4 rows.
        QTest::newRow("holders and payments")
            << QList<ContractStruct>{contractOf(10, 0, {entryOf(9, {}, {resultOf(5, 2), resultOf(4, 0, 3)})})}
            << QStringList{"AU6:AU7", "AU8:AU10", "AV13:AV14", "AW13:AW14", "AV6:AV10"}
            << QStringList{"AU6=П1", "AU8=П2", "AV11=ПП1", "AV12=ПП2", "AV13=ПП3", "AV6=Отсутствуют"};
    }
    // Each data row writes its own file, named after its tag, so the layouts do not overwrite each
    // other.
    void listsShareTheirOwnersRows()
    {
        QFETCH(QList<ContractStruct>, contracts);
        QFETCH(QStringList, merges);
        QFETCH(QStringList, texts);
        const QJsonObject sheet = written(contracts, QStringLiteral("layout-%1").arg(QTest::currentDataTag()));
        QVERIFY(!sheet.isEmpty());
        const QStringList found = mergesOf(sheet);
        for (const QString &merge : merges)
            QVERIFY2(found.contains(merge), qPrintable(merge + " not among " + found.join(QLatin1Char(' '))));
        // Entries read "address=text". Only the first '=' splits, and "BN9=" expects an empty
        // cell.
        for (const QString &text : texts) {
            const QString at = text.section(QLatin1Char('='), 0, 0);
            QCOMPARE(textOf(sheet, at), text.section(QLatin1Char('='), 1));
        }
    }

    // Authors and their rewards: A (one reward) and B (none) in a 4-row result, and one author
    // with three rewards in a 3-row result.
    void authorsAndRewards()
    {
        // The results take 4, 3 and 2 rows: rows 6-9, 10-12 and 13-14. In the first, authors A and
        // B get 2 rows each (6-7 and 8-9). B has no reward, so columns BN-BP show the placeholder.
        // Author C takes rows 10-12, one row per reward. The last result has no author, so only
        // column BM shows the placeholder.
        NiokrStruct two = resultOf(4);
        two.authorList << authorOf(QStringLiteral("A"), 1) << authorOf(QStringLiteral("B"), 0);
        two.authorRowCount = 2;
        NiokrStruct three = resultOf(3);
        three.authorList << authorOf(QStringLiteral("C"), 3);
        three.authorRowCount = 3;
        NiokrStruct none = resultOf(2);
        // Results at rows 6-9, 10-12, 13-14; the last one is the executor contract's last.
        const QJsonObject sheet = written({contractOf(10, 0, {entryOf(9, {}, {two, three, none})})},
                                          QStringLiteral("authors"));
        QVERIFY(!sheet.isEmpty());
        const QStringList merges = mergesOf(sheet);
        for (const QString &merge : {"BM6:BM7", "BN6:BN7", "BP6:BP7", "BM8:BM9", "BN8:BN9", "BM10:BM12",
                                     "BM13:BM14", "BN13:BN14"})
            QVERIFY2(merges.contains(merge), qPrintable(merge));
        const QMap<QString, QString> texts{
            {"BM6", "A"}, {"BP6", "A-1"}, {"BM8", "B"}, {"BN8", "Отсутствуют"}, {"BO8", "Отсутствуют"},
            {"BP8", "Отсутствуют"}, {"BM10", "C"}, {"BP10", "C-1"}, {"BP11", "C-2"}, {"BP12", "C-3"},
            // No author in the last result: the reward columns stay empty.
            {"BM13", "Отсутствуют"}, {"BN13", ""}, {"BO13", ""}, {"BP13", ""}};
        for (auto it = texts.begin(); it != texts.end(); ++it)
            QVERIFY2(textOf(sheet, it.key()) == it.value(), qPrintable(it.key() + "=" + textOf(sheet, it.key())));
        // The empty reward sum cell of the author-less result still carries the money format.
        QCOMPARE(cellOf(sheet, QStringLiteral("BO13")).value(QStringLiteral("format")).toString(), moneyFormat());
    }

    // Column 74 takes the contract's sum for the types "AGREE" and "DOG" only, case and all.
    void rightsContractSumByType()
    {
        // Three rights contracts of 1000 roubles, with a licence fee of 2000 each, fill rows 6, 7
        // and 8. "AGREE" and "DOG" give 1 (thousand) in column 74 (BV). Lower-case "agree" falls
        // back to the licence fee and gives 2, while column 69 (BQ) still shows the type as
        // written.
        NiokrStruct result = resultOf(3);
        for (const QString &type : {QStringLiteral("AGREE"), QStringLiteral("DOG"), QStringLiteral("agree")}) {
            result.disposalContractList << record({{"ТипДоговорногоДокумента", link(1, type)},
                                                   {"СуммаДоговора", plain(QStringLiteral("1000"))},
                                                   {"СуммаЛицензионногоВознагражденияРуб", plain(QStringLiteral("2000"))}});
            result.disposalContractTypeList << type;
        }
        const QJsonObject sheet = written({contractOf(4, 0, {entryOf(3, {}, {result})})}, QStringLiteral("rights"));
        QCOMPARE(textOf(sheet, QStringLiteral("BV6")), QStringLiteral("1"));
        QCOMPARE(textOf(sheet, QStringLiteral("BV7")), QStringLiteral("1"));
        QCOMPARE(textOf(sheet, QStringLiteral("BV8")), QStringLiteral("2"));
        QCOMPARE(textOf(sheet, QStringLiteral("BQ8")), QStringLiteral("agree"));
    }
};

// Creates the application object and runs the private slots in declaration order. initTestCase
// runs first, so the shared sheets exist before any test reads them.
QTEST_MAIN(UnitedFormWorkbookTest)
#include "tst_unitedformworkbook.moc"
