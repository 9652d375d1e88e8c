/*
 * Writes the united form into a new workbook of the spreadsheet application through COM automation
 * with QAxObject. write starts the application, merges a title over row 1 and has writeHeader lay
 * out rows 2-4. It then calls writeContract once per contract, stacking blocks from row 5 down;
 * writeContract places each executor-contract entry and hands the entry's results to writeResults.
 * Every cell passes through writeCellToExcel, which formats, fills and merges a range and records
 * the first missing sub-object in m_failure; write checks it after the header and after each
 * contract, and on any failure closes the workbook unsaved. write also resets m_widened,
 * m_decimalPoint and m_moneyFormat for each run, before any contract is written.
 */
#include "unitedformworkbook.h"

#include <QAxObject>
#include <QDebug>
#include <QLocale>
#include <QScopedPointer>
#include <QVariant>

#include <functional>

#include "logicplugin.h"
#include "systemutils.h"
#include "waitdialog.h"

namespace {

// The title of row 1 is merged from column 1 up to this column, the last column of the
// contract-details group.
const int titleLastColumn = 20;
// The rightmost column of the table, equal to the end of the last header group and to the size of
// columnTitles; the borders and the no-result filler run up to it.
const int lastColumn = 82;
// Row 1 holds the title and rows 2-4 the header, so the first contract block starts here.
const int firstDataRow = 5;
const int columnWidth = 20;
const int centred = -4108;        // the application's centre alignment
const int continuousLine = 1;     // the application's continuous line style

// The column groups of row 2, the headings of row 3 over several columns, and the title of
// every column (row 4 under a heading, rows 3-4 otherwise).
struct HeaderSpan {
    // first and last are 1-based column numbers, both inclusive.
    int first;
    int last;
    const char *text;
};

// The groups follow each other without gaps from column 2 to lastColumn; column 1 has no group and
// is written on its own by writeHeader.
const HeaderSpan headerGroups[] = {
    {2, 20, "Реквизиты контракта"},
    {21, 35, "Реквизиты договоров с исполнителями/соисполнителями"},
    {36, 82, "Информация о результатах НИОКР"},
};

// writeHeader looks a heading up by its first column and then jumps past its last one, so each
// heading must begin and end inside one group, and no two headings may start on the same column.
const HeaderSpan headerHeadings[] = {
    {9, 10, "Цена работы"},
    {11, 12, "Обязательства по правам РИД при выполнении работы"},
    {13, 14, "Доп. Соглашения"},
    {18, 20, "Патентные исследования"},
    {26, 27, "Цена работы"},
    {31, 32, "Обязательства по правам РИД при выполнении работы"},
    {33, 35, "Патентные исследования"},
    {36, 38, "Форма 1"},
    {48, 52, "Информация об оплате патентных пошлин в РФ"},
    {53, 55, "Патентование за рубежом"},
    {58, 60, "Прототип"},
    {62, 64, "Сведения о внедрении РИД (акт об использовании)"},
    {66, 68, "Авторские вознаграждения"},
    {69, 74, "Договор о распоряжении исключительным правом и об использовании РИД"},
    {75, 76, "Первоначальная стоимость материальных ценностей, РИД , тыс. руб."},
    {77, 78, "Начисленная амортизация, тыс. руб."},
    {79, 80, "Остаточная (возможн. использ.) стоимость мат. ценностей, РИД, тыс. руб."},
};

// Entry i is the title of column i + 1; writeHeader reads it as columnTitles[column - 1].
const char *const columnTitles[lastColumn] = {
    "№ п/п", "Шифр работы", "Наименование НИР, ОКР, НИОКР", "Основание для выполнения НИР, ОКР, НИОКР и пр.",
    "№ Гос. Контракта", "Дата заключения Гос. Контракта", "Дата начала работ", "Дата окончания работ",
    "Гос. Бюджет", "Собственные и заемные средства", "Заказчика", "Головного исполнителя",
    "№ доп. Соглашения", "Дата заключения доп. соглашения", "Область применения", "Заказчик",
    "Головной исполнитель", "Номер отчета", "Дата отчета", "Место хранения",
    "Этап", "Сокращенное наименование", "Наименование работы", "№ Договора", "Дата заключения договора",
    "Гос. Бюджет", "Собственные и заемные средства", "Дата начала работ", "Дата окончания работ",
    "Держатель документации", "Заказчика", "Головного исполнителя", "Номер отчета", "Дата отчета",
    "Место хранения",
    "Номер", "Дата", "Место хранения", "Наименование объекта", "Тип объекта", "Вид объекта",
    "Вид правоустанавливающего документа", "Номер охранного документа", "Дата создания результата",
    "Дата приоритета", "Дата регистрации", "Правообладатель", "Номер платежного поручения",
    "Дата платежного поручения", "Сумма оплаты, руб.", "Продление с, дата", "Продление до, дата", "Страна",
    "Номер охранного документа", "Дата регистрации", "Наименование изделия, для которого создан объект",
    "Наименование изделия, в котором используется объект", "Наименование", "Децимальные номер", "Код ОКОФ",
    "Срок полезного использования", "№ Акта", "Дата", "Рынок использования", "Авторы",
    "Дата выплаты вознаграждения", "Сумма вознаграждения", "Основание для вознаграждения", "Тип договора",
    "Номер договора", "Дата заключения", "Начало срока действия", "Окончание срока действия",
    "Стоимость, тыс. руб", "Дата", "Стоимость", "Дата", "Сумма", "Дата", "Стоимость", "Место хранения",
    "Актуализация",
};

// The text number format: it is set before the value, so the application keeps the value exactly
// as written instead of reading it as a number or a date.
const QString textFormat = QStringLiteral("@");

// The placeholder written where a contract, entry or result has no items of some list.
QString absent() { return LogicPlugin::text("Отсутствуют"); }

// A record's field turned into cell text; a key the record lacks reads as an empty value.
QVariant primaryOf(const ObjectDataUnit::DataItem &item, const char *key)
{
    // value() on the record's values gives a default entry when the key is missing, so its invalid
    // QVariant becomes an empty string when turned into text.
    return item.values.value(LogicPlugin::text(key)).value;
}
QVariant displayOf(const ObjectDataUnit::DataItem &item, const char *key)
{
    // Same lookup as primaryOf, but it takes the entry's secondValue, the field the form shows for
    // references.
    return item.values.value(LogicPlugin::text(key)).secondValue;
}
QString dateText(const QVariant &value)
{
    // A value that does not convert to a valid date, an empty one included, becomes an empty cell
    // rather than a malformed date.
    const QDate date = value.toDate();
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// A value that may be a date or a text: a date as every date of the form, a text as it stands.
QString dateOrText(const QVariant &value)
{
    // Only QDate and QDateTime values are formatted; any other type, a string holding a date
    // included, is written unchanged.
    const int type = value.userType();
    return type == QMetaType::QDate || type == QMetaType::QDateTime ? dateText(value) : value.toString();
}

// An amount of roubles in thousands of roubles, as the headings of the value columns count
// them, as a number text with a point; a value that is no number stays as it is.
QString thousandsOf(const QVariant &roubles)
{
    bool ok = false;
    const double amount = roubles.toString().toDouble(&ok);
    if (!ok)
        return roubles.toString();
    // Five decimals and then trailing zeros trimmed: 1234500 gives "1234.50000", then "1234.5";
    // 2000 gives "2.00000", "2.", then "2".
    QString text = QString::number(amount / 1000.0, 'f', 5);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A tiny negative amount such as -0.0001 rounds to "-0.00000", which trims to "-0" and is
    // written as "0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Rows [first, last] of entry i of n sharing the rows from top to bottom: each takes
// rows div n rows, the last one running to bottom.
void shareRows(int top, int bottom, int rows, int n, int i, int *first, int *last)
{
    // k is at least 1, so a list with more entries than rows still gets one row per entry.
    // Example: top 10, bottom 16, rows 7, n 3 gives k 2, so the entries take rows 10-11, 12-13 and
    // 14-16.
    const int k = qMax(1, rows / n);
    *first = top + k * i;
    *last = i == n - 1 ? bottom : *first + k - 1;
}

// The application and what it was asked for, with the first failure it reported.
class Automation
{
public:
    // The application object belongs to owner; exceptions it raises later are caught by the
    // connection below.
    explicit Automation(QObject *owner)
        : application(new QAxObject(QStringLiteral("Excel.Application"), owner))
    {
        // Only the first description is kept, so the reported failure is the earliest one, not one
        // caused by it.
        QObject::connect(application, &QAxObject::exception,
                         [this](int, const QString &, const QString &description, const QString &) {
                             if (failure.isEmpty())
                                 failure = description;
                         });
    }

    // A sub-object, or null with the failure noted when the application gives none.
    QAxObject *sub(QAxObject *from, const char *name, const QVariant &a = QVariant(), const QVariant &b = QVariant())
    {
        // A null parent yields null without a call, so chains such as sub(sub(...)) need a single
        // null check at the end while the failure still names the first missing link.
        QAxObject *object = from ? from->querySubObject(name, a, b) : nullptr;
        if (!object && failure.isEmpty())
            failure = QStringLiteral("no %1").arg(QString::fromLatin1(name));
        return object;
    }

    // Leaves nothing behind: the unsaved workbook is closed and the hidden application quits.
    void discard(QAxObject *workbook)
    {
        // Closing with false discards the unsaved workbook without a save prompt.
        if (workbook)
            workbook->dynamicCall("Close(bool)", false);
        application->dynamicCall("Quit()");
        // deleteLater because the object may still be used by queued signals; the owner would
        // otherwise keep it until it is destroyed.
        application->deleteLater();
    }

    QAxObject *application;
    QString failure;
};

} // namespace

// Returns true after a successful SaveAs, leaving the application open and visible with the
// workbook; on any failure or cancel it writes the reason into *error when error is not null and
// discards everything.
bool SpreadsheetUnitedFormWorkbook::write(const QList<ContractStruct> &contracts, const QDate &periodBegin,
                                          const QDate &periodEnd, const QString &path, QObject *owner,
                                          QString *error)
{
    // Local to this call: on success the application is not quit, only made visible, and the
    // QAxObject stays with owner.
    Automation excel(owner);
    // The failure note and the set of widened columns are per run, so a second call on the same
    // writer starts clean.
    m_failure.clear();
    m_widened.clear();
    // Every failure path returns through this lambda so the workbook is closed and the application
    // quit before returning false.
    auto fail = [&](QAxObject *workbook, const QString &why) {
        if (error)
            *error = why;
        excel.discard(workbook);
        return false;
    };
    // A null control means the application could not be created at all, so there is no workbook to
    // close.
    if (excel.application->isNull())
        return fail(nullptr, LogicPlugin::text("Не удалось запустить приложение электронных таблиц"));

    // Add() creates the new workbook; any missing link leaves sheet null and is reported by the
    // check below.
    QAxObject *workbook = excel.sub(excel.sub(excel.application, "Workbooks"), "Add()");
    QAxObject *sheet = excel.sub(excel.sub(workbook, "Sheets"), "Item(1)");
    if (!sheet)
        return fail(workbook, excel.failure);
    sheet->dynamicCall("Select()");

    QAxObject *title = excel.sub(sheet, "cells(1, 1)");
    QAxObject *titleFont = excel.sub(title, "Font");
    QAxObject *titleEnd = excel.sub(sheet, "cells(int, int)", 1, titleLastColumn);
    if (!titleFont || !titleEnd)
        return fail(workbook, excel.failure);
    title->dynamicCall("Select()");
    titleFont->setProperty("Size", 32);
    titleFont->setProperty("Bold", true);
    // The title shows both period bounds in day.month.year form, the same form dateText uses for
    // cells.
    title->setProperty("Value", LogicPlugin::text("Единая форма отчетности за %1 - %2.")
                                    .arg(periodBegin.toString(QStringLiteral("dd.MM.yyyy")),
                                         periodEnd.toString(QStringLiteral("dd.MM.yyyy"))));
    // Merging needs a range built from the two cells' addresses, the first and the titleLastColumn
    // cell of row 1.
    QAxObject *titleRange = excel.sub(sheet, "Range(const QVariant&, const QVariant&)",
                                      title->dynamicCall("Address()"), titleEnd->dynamicCall("Address()"));
    if (!titleRange)
        return fail(workbook, excel.failure);
    titleRange->dynamicCall("Select()");
    titleRange->dynamicCall("MergeCells", true);

    WaitDialog::setupProgress(LogicPlugin::text("Загрузка заголовков таблицы"), quint64(-1));
    writeHeader(sheet);
    // Cell failures in writeCellToExcel do not stop the header; they are noticed only here, once
    // the whole header has been attempted.
    if (!m_failure.isEmpty())
        return fail(workbook, m_failure);

    // One step per contract: the position is the contract's index.
    qDebug() << "contractStructList.length()" << contracts.size();
    // The maximum equals the contract count and each refresh passes the index, so the bar reaches
    // the last step only on the last contract.
    WaitDialog::setupProgress(LogicPlugin::text("Загрузка контрактов"), quint64(contracts.size()));
    // The system locale's decimal separator is used both for amount texts and the money number
    // format, e.g. "0,00" with a comma locale.
    const QChar point = QLocale::system().decimalPoint();
    m_decimalPoint = QString(point);
    m_moneyFormat = QStringLiteral("0") + m_decimalPoint + QStringLiteral("00");
    // row advances by the height each block returns, so blocks follow each other with no gap and
    // no overlap.
    int row = firstDataRow;
    for (int index = 0; index < contracts.size(); ++index) {
        WaitDialog::refreshDialog(quint64(index));
        // A cancel stops the loop; the check after it turns the cancel into a failure, so a partly
        // written form is never saved.
        if (WaitDialog::wasCancelled())
            break;
        row += writeContract(sheet, contracts.at(index), index, row);
        if (!m_failure.isEmpty())
            return fail(workbook, m_failure);
    }
    if (WaitDialog::wasCancelled())
        return fail(workbook, LogicPlugin::text("Выгрузка отменена"));

    // The table from the header down gets wrapped text and borders; the title row does not.
    const int lastRow = row - 1;
    QAxObject *tableStart = excel.sub(sheet, "cells(int, int)", 2, 1);
    QAxObject *tableEnd = excel.sub(sheet, "cells(int, int)", lastRow, lastColumn);
    QAxObject *table = tableStart && tableEnd
                           ? excel.sub(sheet, "Range(const QVariant&, const QVariant&)",
                                       tableStart->dynamicCall("Address()"), tableEnd->dynamicCall("Address()"))
                           : nullptr;
    // A null table makes sub return null here too, so one check covers the two cells, the range
    // and its borders.
    QAxObject *borders = excel.sub(table, "Borders");
    if (!borders)
        return fail(workbook, excel.failure);
    table->dynamicCall("WrapText", true);
    borders->setProperty("LineStyle", continuousLine);

    // The application tells whether the file was written; nothing else is taken for it.
    const QVariant saved = workbook->dynamicCall("SaveAs(const QString&)", path);
    // When SaveAs gives no true and the application reported nothing, a generic not-written text
    // is used.
    if (!saved.toBool())
        return fail(workbook, excel.failure.isEmpty() ? LogicPlugin::text("Файл не записан") : excel.failure);
    // The application becomes visible only after the save, so the user never sees it while the
    // form is being built.
    excel.application->dynamicCall("SetVisible(bool)", true);
    return true;
}

// Writes value into the cell (rowLeft, countLeft) and merges it with (rowRight, countRight), so
// each call fills one rectangle; the same corner gives a single cell. On a missing object it
// returns early with m_failure noted, and the caller decides when to stop.
void SpreadsheetUnitedFormWorkbook::writeCellToExcel(QAxObject *sheet, QString value, int rowLeft, int countLeft,
                                                     int rowRight, int countRight, bool bold,
                                                     QString numberFormat)
{
    // The cell's objects are released as soon as it is written: a form of thousands of cells
    // would otherwise keep every one of them until the application object goes.
    auto noted = [this](QAxObject *object, const char *what) {
        if (!object && m_failure.isEmpty())
            m_failure = QStringLiteral("no %1").arg(QString::fromLatin1(what));
        return object;
    };
    // QScopedPointer deletes the wrapper on every return, the early ones included.
    QScopedPointer<QAxObject> first(noted(sheet->querySubObject("cells(int, int)", rowLeft, countLeft), "cell"));
    if (!first)
        return;
    {
        QScopedPointer<QAxObject> font(noted(first->querySubObject("Font"), "font"));
        if (!font)
            return;
        // Data cells are written in size 12, bold only for the header.
        font->setProperty("Size", 12);
        font->setProperty("Bold", bold);
    }
    first->setProperty("HorizontalAlignment", centred);
    first->setProperty("VerticalAlignment", centred);
    // The format is set before the value so that "@" or the money format already applies when the
    // value is read in.
    first->setProperty("NumberFormat", numberFormat);
    first->setProperty("Value", value);
    // A column already widened in this run keeps its width: it is not asked again.
    if (!m_widened.contains(countLeft)) {
        QScopedPointer<QAxObject> column(noted(sheet->querySubObject("Columns(int)", countLeft), "column"));
        if (!column)
            return;
        column->setProperty("ColumnWidth", columnWidth);
        m_widened.insert(countLeft);
    }
    QScopedPointer<QAxObject> far(noted(sheet->querySubObject("cells(int, int)", rowRight, countRight), "cell"));
    if (!far)
        return;
    // The range is built from the two cells' addresses, the same way write builds the title and
    // table ranges.
    QScopedPointer<QAxObject> range(noted(sheet->querySubObject("Range(const QVariant&, const QVariant&)",
                                                                first->dynamicCall("Address()"),
                                                                far->dynamicCall("Address()")),
                                          "range"));
    if (!range)
        return;
    range->dynamicCall("Select()");
    range->dynamicCall("MergeCells", true);
}

// Column 1 spans rows 2-4. Each group title is merged across row 2, then the group's columns are
// walked: a column that starts a heading gets the heading merged across row 3 and its own title in
// row 4, for every column of the heading; any other column gets its title merged over rows 3-4.
void SpreadsheetUnitedFormWorkbook::writeHeader(QAxObject *sheet)
{
    auto title = [](int column) { return LogicPlugin::text(columnTitles[column - 1]); };
    writeCellToExcel(sheet, title(1), 2, 1, 4, 1, true, textFormat);
    for (const HeaderSpan &group : headerGroups) {
        writeCellToExcel(sheet, LogicPlugin::text(group.text), 2, group.first, 2, group.last, true, textFormat);
        // The column is advanced inside the loop: by one for a plain column, or past heading->last
        // after a heading.
        for (int column = group.first; column <= group.last;) {
            const HeaderSpan *heading = nullptr;
            // A linear search of the short heading table per column; since first columns are
            // unique, at most one heading matches.
            for (const HeaderSpan &h : headerHeadings)
                if (h.first == column)
                    heading = &h;
            if (!heading) {
                writeCellToExcel(sheet, title(column), 3, column, 4, column, true, textFormat);
                ++column;
                continue;
            }
            writeCellToExcel(sheet, LogicPlugin::text(heading->text), 3, heading->first, 3, heading->last, true,
                             textFormat);
            // Example: at column 9 the heading spanning columns 9-10 goes into row 3, its two
            // titles into row 4, and the walk resumes at column 11.
            for (; column <= heading->last; ++column)
                writeCellToExcel(sheet, title(column), 4, column, 4, column, true, textFormat);
        }
    }
}

// Writes one contract's block starting at firstRow and returns the block height, the larger of the
// contract's rowCount and its agreement count, at least 1. Contract columns 1-20 span the whole
// block, agreements share it, and the executor entries are stacked inside it with the last one
// stretched to the block's end.
int SpreadsheetUnitedFormWorkbook::writeContract(QAxObject *sheet, const ContractStruct &contract, int index,
                                                 int firstRow)
{
    const QString money = m_moneyFormat;
    // Amounts come as point-separated text; the point is swapped for the locale separator, e.g.
    // "1500.75" becomes "1500,75" under a comma locale.
    auto moneyText = [this](const QVariant &value) {
        return value.toString().replace(QLatin1Char('.'), m_decimalPoint);
    };

    // Columns beyond the table may widen with many contracts, as the form always did.
    {
        // Column index + 5 is widened outside m_widened, and a failure here is not noted in
        // m_failure.
        QScopedPointer<QAxObject> column(sheet->querySubObject("Columns(int)", index + 5));
        if (column)
            column->setProperty("ColumnWidth", columnWidth);
    }
    qDebug() << "@@@i=" << index << "contractStructList[i].rowCount" << contract.rowCount;
    // Example: rowCount 5 with 2 agreements gives height 5, while rowCount 1 with 3 agreements
    // gives 3, so every agreement gets at least a row.
    int height = contract.rowCount;
    if (contract.agreementList.size() > height)
        height = contract.agreementList.size();
    if (height == 0)
        height = 1;
    const int lastRow = firstRow + height - 1;
    // Writes a value merged over every row of the block in one column.
    auto whole = [&](int column, const QString &value, const QString &format) {
        writeCellToExcel(sheet, value, firstRow, column, lastRow, column, false, format);
    };

    // The patent-research texts of a contract or an entry: a first line, then one per stage
    // whose research was used.
    auto researchTexts = [](const QList<StageStruct> &stages, QString number, QString date, QString place) {
        for (const StageStruct &stage : stages) {
            if (!stage.isUseReserchs)
                continue;
            const QString prefix = LogicPlugin::text("Этап ") + stage.number + QStringLiteral(": ");
            number += prefix + stage.reportNumber + QStringLiteral(";\n");
            date += prefix + stage.reportDate + QStringLiteral(";\n");
            place += prefix + stage.reportStoragePlace + QStringLiteral(";\n");
        }
        return QStringList{number, date, place};
    };
    const QString notConducted = LogicPlugin::text("В рамках работы: Не проводились;\n");
    const QString noReport = LogicPlugin::text("В рамках работы: - ;\n");
    qDebug() << "$$$researchs.length" << contract.researchs.size();
    for (const StageStruct &stage : contract.researchs)
        qDebug() << "$$$isUseReserchs" << (stage.isUseReserchs ? "true" : "false");
    // The contract's own research starts from the not-conducted line, so without used stages only
    // that first line appears in column 18.
    const QStringList contractResearch = researchTexts(contract.researchs, notConducted, noReport, noReport);

    // Contracts are numbered from 1 in the order write passes them.
    whole(1, QString::number(index + 1), textFormat);
    whole(2, primaryOf(contract, "ШифрРаботы").toString(), textFormat);
    whole(3, primaryOf(contract, "НаименованиеРаботы").toString(), textFormat);
    whole(4, displayOf(contract, "ПатентныеИсследованияОснования").toString(), textFormat);
    whole(5, primaryOf(contract, "НомерКонтракта").toString(), textFormat);
    whole(6, dateText(primaryOf(contract, "ДатаЗаключенияКонтракта")), textFormat);
    whole(7, dateText(primaryOf(contract, "ДатаНачалаВыполненияРабот")), textFormat);
    whole(8, dateText(primaryOf(contract, "ДатаОкончанияВыполненияРабот")), textFormat);
    whole(9, moneyText(primaryOf(contract, "ГосударственныйБюджет")), money);
    whole(10, moneyText(primaryOf(contract, "СобственныеИЗаемныеСредстваГоловногоИсполнителя")), money);
    whole(11, primaryOf(contract, "ОбязательстваПоПравамНаРидПриВыполненииРаботыЗаказчика").toString(), textFormat);
    whole(12, primaryOf(contract, "ОбязательстваПоПравамНаРидПриВыполненииРаботыГоловногоИсполнителя").toString(),
          textFormat);
    const int agreements = contract.agreementList.size();
    // Without agreements both agreement columns span the whole block, the placeholder in the
    // number column and an empty date.
    if (agreements == 0) {
        whole(13, absent(), textFormat);
        whole(14, QString(), textFormat);
    }
    // Example: height 5 with 2 agreements gives each a share of 2 rows, so rows
    // firstRow..firstRow+1 and firstRow+2..lastRow.
    for (int j = 0; j < agreements; ++j) {
        int top, bottom;
        shareRows(firstRow, lastRow, height, agreements, j, &top, &bottom);
        const ObjectDataUnit::DataItem &agreement = contract.agreementList.at(j);
        writeCellToExcel(sheet, primaryOf(agreement, "Номер").toString(), top, 13, bottom, 13, false, textFormat);
        writeCellToExcel(sheet, dateText(primaryOf(agreement, "Дата")), top, 14, bottom, 14, false, textFormat);
    }
    whole(15, primaryOf(contract, "ОбластьПрименения").toString(), textFormat);
    whole(16, displayOf(contract, "Заказчик").toString(), textFormat);
    whole(17, displayOf(contract, "ГоловнойИсполнительСокращенноеНаименование").toString(), textFormat);
    whole(18, contractResearch.at(0), textFormat);
    whole(19, contractResearch.at(1), textFormat);
    whole(20, contractResearch.at(2), textFormat);

    qDebug() << "@@@i=" << index << "contractStructList[i].subcontracts.length()" << contract.subcontracts.size();
    WaitDialog::refreshDialog(quint64(index));
    // Rows already used by earlier entries; each entry starts right below the previous one.
    int offset = 0;
    for (int j = 0; j < contract.subcontracts.size(); ++j) {
        const SubcontractStruct &entry = contract.subcontracts.at(j);
        const bool lastEntry = j == contract.subcontracts.size() - 1;
        // An entry takes at least one row per stage, even when its rowCount is smaller.
        const int entryHeight = qMax(entry.rowCount, entry.stages.size());
        qDebug() << "@@@subcontractItem i=" << index << "currentRow = " << firstRow << "itemLength=" << offset;
        qDebug() << "@@@ j=" << j << "subcontactRowCount=" << entryHeight;
        QStringList research{QString(), QString(), QString()};
        // Entries marked as own blocks leave the three research columns empty.
        if (!entry.isOwnBlock) {
            // With report info the first lines carry the entry's report number, date and storage
            // place; without it they fall back to the same texts as the contract.
            research = entry.hasReportInfo
                           ? researchTexts(entry.researchs,
                                           LogicPlugin::text("В рамках работы: ")
                                               + primaryOf(entry, "ИнформацияПоОтчетуНомер").toString()
                                               + QStringLiteral(";\n"),
                                           LogicPlugin::text("В рамках работы: ")
                                               + dateText(primaryOf(entry, "ИнформацияПоОтчетуДата"))
                                               + QStringLiteral(";\n"),
                                           LogicPlugin::text("В рамках работы: ")
                                               + displayOf(entry, "ИнформацияПоОтчетуМестоХранения").toString()
                                               + QStringLiteral(";\n"))
                           : researchTexts(entry.researchs, notConducted, noReport, noReport);
        }
        const int top = firstRow + offset;
        // Only the last entry stretches to the block's end. Example: firstRow 5, lastRow 12, entry
        // heights 3 and 2 put the entries on rows 5-7 and 8-12.
        const int bottom = lastEntry ? lastRow : top + entryHeight - 1;
        auto span = [&](int column, const QString &value, const QString &format) {
            writeCellToExcel(sheet, value, top, column, bottom, column, false, format);
        };
        if (entry.stages.isEmpty())
            span(21, absent(), textFormat);
        for (int s = 0; s < entry.stages.size(); ++s) {
            int stageTop, stageBottom;
            // Stages share the entry's rows the same way agreements share the block: 3 rows and 2
            // stages give 1 row, then 2 rows.
            shareRows(top, bottom, entryHeight, entry.stages.size(), s, &stageTop, &stageBottom);
            writeCellToExcel(sheet, entry.stages.at(s), stageTop, 21, stageBottom, 21, false, textFormat);
        }
        span(22, displayOf(entry, "ГоловнойИсполнительСокращенноеНаименование").toString(), textFormat);
        span(23, primaryOf(entry, "НаименованиеРаботы").toString(), textFormat);
        span(24, primaryOf(entry, "НомерКонтракта").toString(), textFormat);
        span(25, dateText(primaryOf(entry, "ДатаЗаключенияКонтракта")), textFormat);
        span(26, moneyText(primaryOf(entry, "ГосударственныйБюджет")), money);
        span(27, moneyText(primaryOf(entry, "СобственныеИЗаемныеСредстваГоловногоИсполнителя")), money);
        span(28, dateText(primaryOf(entry, "ДатаНачалаВыполненияРабот")), textFormat);
        span(29, dateText(primaryOf(entry, "ДатаОкончанияВыполненияРабот")), textFormat);
        span(30, displayOf(entry, "ГоловнойИсполнительСокращенноеНаименование").toString(), textFormat);
        span(31, primaryOf(entry, "ОбязательстваПоПравамНаРидПриВыполненииРаботыЗаказчика").toString(), textFormat);
        span(32, primaryOf(entry, "ОбязательстваПоПравамНаРидПриВыполненииРаботыГоловногоИсполнителя").toString(),
             textFormat);
        span(33, research.at(0), textFormat);
        span(34, research.at(1), textFormat);
        span(35, research.at(2), textFormat);

        // Without results every result column gets a cell over the entry's rows, the placeholder
        // only under the Form 1 number and the object name, and the money format on the amount
        // columns.
        if (entry.niokrs.isEmpty()) {
            for (int column = 36; column <= lastColumn; ++column) {
                const bool moneyColumn = column == 50 || column == 67 || column == 74 || column == 76
                                         || column == 78 || column == 80;
                span(column, column == 36 || column == 39 ? absent() : QString(),
                     moneyColumn ? money : textFormat);
            }
        } else {
            WaitDialog::refreshDialog(quint64(index));
            qDebug() << "QQQnameSubcontract=" << primaryOf(entry, "НаименованиеРаботы").toString()
                     << "subcontactRowCount=" << entry.rowCount;
            qDebug() << "niokrs.length=" << entry.niokrs.size();
            // The entry's own last row and the block's last row are both passed, so the last
            // result of the last entry can stretch to the block's end.
            writeResults(sheet, entry.niokrs, top, top + entryHeight - 1, lastEntry, lastRow);
        }
        offset += entryHeight;
    }
    return height;
}

// Stacks the results of one entry from firstRow down, each taking its rowCount rows, with the last
// result stretched to ownLastRow, or to blockLastRow when the entry is the block's last. Inside a
// result, single fields span all its rows and each list shares them among its items.
void SpreadsheetUnitedFormWorkbook::writeResults(QAxObject *sheet, const QList<NiokrStruct> &niokrs, int firstRow,
                                                 int ownLastRow, bool lastEntry, int blockLastRow)
{
    const QString money = m_moneyFormat;
    auto moneyText = [this](const QVariant &value) {
        return value.toString().replace(QLatin1Char('.'), m_decimalPoint);
    };
    // The amounts stored in roubles that stand under the headings "…, тыс. руб.".
    auto thousandsText = [&moneyText](const QVariant &roubles) { return moneyText(thousandsOf(roubles)); };
    int resultTop = firstRow;
    for (int i = 0; i < niokrs.size(); ++i) {
        const NiokrStruct &result = niokrs.at(i);
        // Each result starts where the previous one's rowCount ends, not where the previous
        // result's merged cells ended.
        if (i > 0)
            resultTop += niokrs.at(i - 1).rowCount;
        const bool lastResult = i == niokrs.size() - 1;
        const int top = resultTop;
        // Example: firstRow 5, rowCounts 2 and 3, own last row 9 and a last entry with block last
        // row 12 give results on rows 5-6 and 7-12.
        const int bottom = !lastResult ? top + result.rowCount - 1 : (lastEntry ? blockLastRow : ownLastRow);
        auto cell = [&](int column, int from, int to, const QString &value, const QString &format) {
            writeCellToExcel(sheet, value, from, column, to, column, false, format);
        };
        auto span = [&](int column, const QString &value, const QString &format) {
            cell(column, top, bottom, value, format);
        };
        // A list's columns: one cell per entry, or the fixed texts over the whole result.
        using Fill = std::function<void(const ObjectDataUnit::DataItem &, int, int, int)>;
        // A non-empty list's items share the result's rows through shareRows; an empty one runs
        // the empty callback, which writes the fixed texts over the whole result.
        auto list = [&](const QList<ObjectDataUnit::DataItem> &entries, const Fill &fill,
                        const std::function<void()> &empty) {
            if (entries.isEmpty()) {
                empty();
                return;
            }
            for (int e = 0; e < entries.size(); ++e) {
                int from, to;
                shareRows(top, bottom, result.rowCount, entries.size(), e, &from, &to);
                fill(entries.at(e), e, from, to);
            }
        };

        span(36, primaryOf(result, "ПолученаНомерФорма1").toString(), textFormat);
        span(37, dateText(primaryOf(result, "ПолученаДатаФорма1")), textFormat);
        span(38, displayOf(result, "МестоХраненияФорма1").toString(), textFormat);
        span(39, primaryOf(result, "НаименованиеОбъекта").toString(), textFormat);
        span(40, displayOf(result, "ТипОбъекта").toString(), textFormat);
        span(41, primaryOf(result, "ВидОбъекта").toString(), textFormat);
        span(42, displayOf(result, "ПравоустанавливающийДокумент").toString(), textFormat);
        span(43, primaryOf(result, "НомерОхранногоДокумента").toString(), textFormat);
        // The creation date may be stored as a text, so it goes through dateOrText rather than
        // dateText.
        span(44, dateOrText(primaryOf(result, "ДатаСозданияРезультата")), textFormat);
        span(45, dateText(primaryOf(result, "ДатаСозданияПриоритета")), textFormat);
        span(46, dateText(primaryOf(result, "ДатаРегистрации")), textFormat);

        // Right holders are shown by their display value, one per share of the result's rows.
        list(result.rightHolderList,
             [&](const ObjectDataUnit::DataItem &e, int, int from, int to) {
                 cell(47, from, to, displayOf(e, "Правообладатель").toString(), textFormat);
             },
             [&] { span(47, absent(), textFormat); });
        // A payment's five columns always get the same rows, so one payment reads across a single
        // band.
        list(result.paymentList,
             [&](const ObjectDataUnit::DataItem &e, int, int from, int to) {
                 cell(48, from, to, primaryOf(e, "НомерПлатежногоПоручения").toString(), textFormat);
                 cell(49, from, to, dateText(primaryOf(e, "ДатаПлатежногоПоручения")), textFormat);
                 cell(50, from, to, moneyText(primaryOf(e, "СуммаОплаты")), money);
                 cell(51, from, to, dateText(primaryOf(e, "ПродлениеС")), textFormat);
                 cell(52, from, to, dateText(primaryOf(e, "ПродлениеДо")), textFormat);
             },
             [&] {
                 span(48, absent(), textFormat);
                 span(49, QString(), textFormat);
                 span(50, QString(), money);
                 span(51, QString(), textFormat);
                 span(52, QString(), textFormat);
             });
        // Foreign patents take columns 53-55, with the placeholder in the country column when
        // there are none.
        list(result.foreignPatentList,
             [&](const ObjectDataUnit::DataItem &e, int, int from, int to) {
                 cell(53, from, to, displayOf(e, "Страна").toString(), textFormat);
                 cell(54, from, to, primaryOf(e, "НомерОхранногоДокумента").toString(), textFormat);
                 cell(55, from, to, dateText(primaryOf(e, "ДатаВыдачиОхранногоДокумента")), textFormat);
             },
             [&] {
                 span(53, absent(), textFormat);
                 span(54, QString(), textFormat);
                 span(55, QString(), textFormat);
             });
        span(56, primaryOf(result, "НаименованиеИзделияДляКоторогоСозданОбъект").toString(), textFormat);
        // Products take columns 57-60 between the fixed product name of column 56 and the
        // useful-life column 61.
        list(result.productList,
             [&](const ObjectDataUnit::DataItem &e, int, int from, int to) {
                 cell(57, from, to, primaryOf(e, "НаименованиеИзделияВКоторомИспользуетсяОбъект").toString(),
                      textFormat);
                 cell(58, from, to, primaryOf(e, "НаименованиеПрототипа").toString(), textFormat);
                 cell(59, from, to, primaryOf(e, "ДецимальныйНомер").toString(), textFormat);
                 cell(60, from, to, displayOf(e, "КодОкоф").toString(), textFormat);
             },
             [&] {
                 span(57, absent(), textFormat);
                 for (int column = 58; column <= 60; ++column)
                     span(column, QString(), textFormat);
             });
        span(61, primaryOf(result, "СрокПолезногоИспользованияЛет").toString(), textFormat);
        list(result.implementationList,
             [&](const ObjectDataUnit::DataItem &e, int, int from, int to) {
                 cell(62, from, to, primaryOf(e, "НомерАкта").toString(), textFormat);
                 cell(63, from, to, dateText(primaryOf(e, "Дата")), textFormat);
                 cell(64, from, to, displayOf(e, "РынокИспользования").toString(), textFormat);
             },
             [&] {
                 span(62, absent(), textFormat);
                 span(63, QString(), textFormat);
                 span(64, QString(), textFormat);
             });

        // Authors and their rewards.
        if (result.authorList.isEmpty()) {
            span(65, absent(), textFormat);
            span(66, lastResult ? QString() : absent(), textFormat);
            span(67, lastResult ? QString() : absent(), money);
            span(68, lastResult ? QString() : absent(), textFormat);
        } else {
            // Rows per author-row unit: rowCount 6 and authorRowCount 3 give 2, so an author
            // counting 1 row takes 2 rows and one counting 2 takes 4; the last author runs to the
            // result's bottom.
            const int share = qMax(1, result.rowCount / qMax(1, result.authorRowCount));
            int before = 0;
            for (int a = 0; a < result.authorList.size(); ++a) {
                const AuthorStruct &author = result.authorList.at(a);
                const bool lastAuthor = a == result.authorList.size() - 1;
                const int authorTop = top + share * before;
                const int authorBottom = lastAuthor ? bottom : authorTop + share * author.rowCount - 1;
                cell(65, authorTop, authorBottom, displayOf(author, "Фио").toString(), textFormat);
                const int rewards = author.rewardList.size();
                if (rewards > 0) {
                    // The last author gets every row left in the result, the others their share
                    // times their rowCount; the rewards then split those rows.
                    const int rows = lastAuthor ? result.rowCount - (authorTop - top) : share * author.rowCount;
                    // Example: authorTop 7, 4 rows and 2 rewards give k 2, so rewards on rows 7-8
                    // and 9 to the author's bottom.
                    const int k = qMax(1, rows / rewards);
                    for (int r = 0; r < rewards; ++r) {
                        const ObjectDataUnit::DataItem &reward = author.rewardList.at(r);
                        const int from = authorTop + k * r;
                        const int to = r == rewards - 1 ? authorBottom : from + k - 1;
                        cell(66, from, to, dateText(primaryOf(reward, "ДатаВознаграждения")), textFormat);
                        cell(67, from, to, moneyText(primaryOf(reward, "СуммаВознаграждения")), money);
                        cell(68, from, to, displayOf(reward, "ОснованиеДляВознаграждения").toString(), textFormat);
                    }
                } else if (!lastAuthor) {
                    cell(66, authorTop, authorBottom, absent(), textFormat);
                } else {
                    cell(66, authorTop, authorBottom, absent(), textFormat);
                    cell(67, authorTop, authorBottom, lastResult ? QString() : absent(), money);
                    cell(68, authorTop, authorBottom, lastResult ? QString() : absent(), textFormat);
                }
                // before counts author rows, not authors, so a tall author pushes the next one
                // further down.
                before += author.rowCount;
            }
        }

        list(result.disposalContractList,
             [&](const ObjectDataUnit::DataItem &e, int j, int from, int to) {
                 // Each disposal contract fills its share of rows across columns 69-74.
                 cell(69, from, to, displayOf(e, "ТипДоговорногоДокумента").toString(), textFormat);
                 if (lastResult) {
                     cell(70, from, to, displayOf(e, "НомерДоговора").toString(), textFormat);
                     cell(71, from, to, dateText(displayOf(e, "ДатаЗаключенияКонтракта")), textFormat);
                     cell(72, from, to, dateText(displayOf(e, "ДатаНачалаДействияПрав")), textFormat);
                     cell(73, from, to, dateText(displayOf(e, "ДатаОкончанияДействияПрав")), textFormat);
                 } else {
                     cell(70, from, to, primaryOf(e, "НомерДоговора").toString(), textFormat);
                     cell(71, from, to, dateText(primaryOf(e, "ДатаЗаключенияКонтракта")), textFormat);
                     cell(72, from, to, dateText(primaryOf(e, "ДатаНачалаДействияПрав")), textFormat);
                     cell(73, from, to, dateText(primaryOf(e, "ДатаОкончанияДействияПрав")), textFormat);
                 }
                 // value(j) gives an empty string when the type list is shorter, which counts as
                 // no agreement, so the licence reward amount is used.
                 const QString type = result.disposalContractTypeList.value(j);
                 // For "AGREE" and "DOG" the contract sum is shown; for every other type, the
                 // licence reward in roubles; both are converted to thousands.
                 const bool agreement = type == QLatin1String("AGREE") || type == QLatin1String("DOG");
                 cell(74, from, to,
                      thousandsText(primaryOf(e, agreement ? "СуммаДоговора" : "СуммаЛицензионногоВознагражденияРуб")),
                      money);
             },
             [&] {
                 span(69, absent(), textFormat);
                 for (int column = 70; column <= 73; ++column)
                     span(column, QString(), textFormat);
                 span(74, QString(), money);
             });
        // Accounting registration date and initial cost are single values of the result and span
        // all its rows.
        span(75, dateText(displayOf(result, "ДатаПостановкиНаБухгалтерскийУчет")), textFormat);
        span(76, thousandsText(primaryOf(result, "ПервоначальнаяСтоимость")), money);
        // Each depreciation item fills the accrued depreciation and the residual value columns,
        // both with the item's date and amounts in thousands.
        list(result.depreciationList,
             [&](const ObjectDataUnit::DataItem &e, int, int from, int to) {
                 cell(77, from, to, dateText(displayOf(e, "Дата")), textFormat);
                 cell(78, from, to, thousandsText(displayOf(e, "Амортизация")), money);
                 cell(79, from, to, dateText(displayOf(e, "Дата")), textFormat);
                 cell(80, from, to, thousandsText(displayOf(e, "ОстаточнаяСтоимость")), money);
             },
             [&] {
                 span(77, absent(), textFormat);
                 span(78, QString(), money);
                 span(79, absent(), textFormat);
                 span(80, QString(), money);
             });
        // Storage places are shown by short name in column 81, one per share of the result's rows.
        list(result.storagePlaceList,
             [&](const ObjectDataUnit::DataItem &e, int, int from, int to) {
                 cell(81, from, to, displayOf(e, "СокращенноеНаименование").toString(), textFormat);
             },
             [&] { span(81, absent(), textFormat); });
    }
}
