// The counting behind the dashboards: the records of a dashboard's table loaded under its
// filters, counted per year or per type, and turned into the dashboard's table and the value
// texts of its chart script.
#include "dashboardwindow.h"
#include "heldunit.h"

#include <algorithm>
#include <functional>

#include <QDate>
#include <QMap>
#include <QSet>
#include <QtDebug>

#include "dashboardconstants.h"
#include "dashboardscript.h"
#include "fieldconstants.h"
#include "fieldshelper.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "waitdialog.h"

using DataItem = ObjectDataUnit::DataItem;
using YearCounter = QMap<int, int>;

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// A field of a loaded row, read alone: the counting needs a few fields of every row.
ObjectDataField fieldOf(const ObjectDataUnit *unit, int row, const char *field)
{
    return unit->getObjectDataField(utf8(field), row);
}

int yearOf(const ObjectDataUnit *unit, int row, const char *field)
{
    const QDate date = fieldOf(unit, row, field).value.toDate();
    return date.isValid() ? date.year() : 0;
}

QString shownText(const ObjectDataUnit *unit, int row, const char *field)
{
    return fieldOf(unit, row, field).secondValue.toString();
}

// Loads the records of a table under the helper's filter (and an extra condition) and hands
// every row to count. A table without a record set is skipped.
void loadRecords(const ObjectHelper::ObjectInfo &table, const FieldsHelper *helper, const QString &progressText,
                 const QString *extraCondition, const std::function<void(ObjectDataUnit *, int)> &count)
{
    if (!objectDataHelper)
        return;
    HeldUnit held(objectDataHelper->getContentDataUnit(table, ObjectHelper::ObjectInfo(), ObjectHelper::ObjectInfo()));
    ObjectDataUnit *unit = held.get();
    if (!unit)
        return;
    QStringList conditions;
    conditions << (helper ? helper->filterForSelect() : QString())
               << (helper ? helper->additionalSelectionForSelect() : QString());
    if (extraCondition)
        conditions << *extraCondition;
    conditions.removeAll(QString());
    // One load under every condition; a failed one is logged and leaves no rows.
    held.load(conditions);
    WaitDialog::setupProgress(progressText, unsigned(unit->getDataItemsCount()));
    // A cancel stops the counting; the refresh then keeps what the dashboard showed.
    for (int i = 0; i < unit->getDataItemsCount() && !WaitDialog::wasCancelled(); ++i) {
        count(unit, i);
        WaitDialog::refreshDialog(unsigned(i));
    }
}

QList<int> yearsOf(const QList<const YearCounter *> &counters)
{
    QSet<int> years;
    for (const YearCounter *counter : counters)
        for (auto it = counter->cbegin(); it != counter->cend(); ++it)
            if (it.key() > 0)
                years.insert(it.key());
    QList<int> sorted = years.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QString yearCell(int year)
{
    return utf8("%1 год").arg(year);
}

QString yearCategory(int year)
{
    return utf8("'%1 год'").arg(year);
}

// Moves every occurrence of the label to the end, once.
void moveLast(QStringList &list, const QString &label)
{
    if (list.removeAll(label) > 0)
        list << label;
}

// The share of count in total, in whole per cent, cut toward zero.
int share(int count, int total)
{
    return total == 0 ? 0 : int(double(count) / double(total) * 100.0);
}

struct ContractCounts {
    YearCounter concluded, started, finished;
    QMap<QString, QMap<QString, int>> byType;
};

ContractCounts countContracts(const DashFrame &frame)
{
    ContractCounts counts;
    loadRecords(frame.objectInfo, frame.fieldsHelper, utf8("Загрузка контрактов"), nullptr,
                [&counts](ObjectDataUnit *unit, int row) {
                    QString type = shownText(unit, row, "ТипДоговорногоДокумента");
                    QString work = shownText(unit, row, "ВидРаботы");
                    if (type.isEmpty())
                        type = DashBoardConstants::notDefinedText;
                    if (work.isEmpty())
                        work = DashBoardConstants::notDefinedText;
                    ++counts.concluded[yearOf(unit, row, "ДатаЗаключенияКонтракта")];
                    ++counts.started[yearOf(unit, row, "ДатаНачалаВыполненияРабот")];
                    ++counts.finished[yearOf(unit, row, "ДатаОкончанияВыполненияРабот")];
                    const QString total = DashBoardConstants::totalCountText;
                    ++counts.byType[type][work];
                    ++counts.byType[type][total];
                    ++counts.byType[total][work];
                    ++counts.byType[total][total];
                });
    return counts;
}

DashBoardContent contractsByType(const ContractCounts &counts)
{
    QStringList types = counts.byType.keys();
    QStringList works;
    for (auto type = counts.byType.cbegin(); type != counts.byType.cend(); ++type)
        for (auto work = type->cbegin(); work != type->cend(); ++work)
            if (!works.contains(work.key()))
                works << work.key();
    moveLast(types, DashBoardConstants::notDefinedText);
    moveLast(works, DashBoardConstants::notDefinedText);
    moveLast(types, DashBoardConstants::totalCountText);
    moveLast(works, DashBoardConstants::totalCountText);

    DashBoardContent content;
    content.headers << utf8("Тип договорного документа") << works;
    QStringList categories, series;
    for (const QString &work : qAsConst(works))
        categories << QStringLiteral("'%1'").arg(DashBoardScript::escapeText(work));
    for (const QString &type : qAsConst(types)) {
        QStringList cells;
        for (const QString &work : qAsConst(works))
            cells << QString::number(counts.byType.value(type).value(work, 0));
        content.rows << (QStringList() << type << cells);
        series << DashBoardScript::fillTemplate(QStringLiteral("{name: '%1', data: [%2]}"),
                                                {DashBoardScript::escapeText(type), cells.join(QLatin1Char(','))});
    }
    content.scriptValues << categories.join(QLatin1Char(',')) << series.join(QLatin1Char(','));
    return content;
}

DashBoardContent contractsByYear(const ContractCounts &counts)
{
    DashBoardContent content;
    content.headers << utf8("Год") << utf8("Заключено контрактов") << utf8("Начато работ по контрактам")
                    << utf8("Завершено контрактов") << utf8("Контрактов в работе");
    QStringList categories, concluded, started, finished, inWork;
    int running = 0;
    for (int year : yearsOf({&counts.concluded, &counts.started, &counts.finished})) {
        running += counts.started.value(year) - counts.finished.value(year);
        categories << yearCategory(year);
        concluded << QString::number(counts.concluded.value(year));
        started << QString::number(counts.started.value(year));
        finished << QString::number(counts.finished.value(year));
        inWork << QString::number(running);
        content.rows << QStringList{yearCell(year), concluded.last(), started.last(), finished.last(), inWork.last()};
    }
    for (const QStringList *list : {&categories, &concluded, &started, &finished, &inWork})
        content.scriptValues << list->join(QLatin1Char(','));
    return content;
}

DashBoardContent stagesByYear(const DashFrame &frame)
{
    YearCounter started, finished;
    loadRecords(frame.objectInfo, frame.fieldsHelper, utf8("Загрузка этапов"), nullptr,
                [&](ObjectDataUnit *unit, int row) {
                    ++started[yearOf(unit, row, "ДатаНачала")];
                    ++finished[yearOf(unit, row, "ДатаОкончания")];
                });
    DashBoardContent content;
    content.headers << utf8("Год") << utf8("Начатые") << utf8("Завершенные");
    QStringList categories, startedValues, finishedValues;
    for (int year : yearsOf({&started, &finished})) {
        categories << yearCategory(year);
        startedValues << QString::number(started.value(year));
        finishedValues << QString::number(finished.value(year));
        content.rows << QStringList{yearCell(year), startedValues.last(), finishedValues.last()};
    }
    content.scriptValues << categories.join(QLatin1Char(',')) << startedValues.join(QLatin1Char(','))
                         << finishedValues.join(QLatin1Char(','));
    return content;
}

struct ResultCounts {
    YearCounter created, registered, patents;
};

ResultCounts countResults(const DashFrame &frame)
{
    ResultCounts counts;
    // With a filter on the right holders only the results of the holders that pass it count.
    QString holderCondition;
    bool noHolderPasses = false;
    if (frame.additionalFieldsHelper && !frame.additionalFieldsHelper->filterForShow().isEmpty()) {
        QStringList ids;
        loadRecords(frame.additionalObjectInfo, frame.additionalFieldsHelper,
                    utf8("Загрузка правообладателей результатов НИОКР"), nullptr,
                    [&ids](ObjectDataUnit *unit, int row) {
                        ids << QString::number(unit->getObjectFieldValue(utf8("Ссылка"), row).toULongLong());
                    });
        holderCondition = utf8("РезультатыНиокр.Код IN (%1)").arg(ids.join(QLatin1Char(',')));
        noHolderPasses = ids.isEmpty();
    }
    if (noHolderPasses)
        return counts;
    loadRecords(frame.objectInfo, frame.fieldsHelper, utf8("Загрузка результатов НИОКР"), &holderCondition,
                [&counts](ObjectDataUnit *unit, int row) {
                    // The creation date is a date field; a text written by hand ends with its year.
                    const QVariant creationValue = fieldOf(unit, row, "ДатаСозданияРезультата").value;
                    const QString creation = creationValue.toString();
                    const bool isDate = creationValue.type() == QVariant::Date || creationValue.type() == QVariant::DateTime;
                    const int creationYear = isDate ? (creationValue.toDate().isValid() ? creationValue.toDate().year() : 0)
                                                    : yearFromText(creation);
                    const QDate registration = fieldOf(unit, row, "ДатаРегистрации").value.toDate();
                    const int registrationYear = registration.isValid() ? registration.year() : 0;
                    ++counts.created[creationYear];
                    ++counts.registered[registrationYear];
                    const bool patent = shownText(unit, row, "ПравоустанавливающийДокумент") == utf8("Патент")
                                        && !fieldOf(unit, row, "НомерОхранногоДокумента")
                                                .value.toString().simplified().isEmpty()
                                        && registration.isValid();
                    if (patent)
                        ++counts.patents[registrationYear];
                });
    return counts;
}

QString sharePoint(int year, int percent)
{
    return QStringLiteral("{ name: '%1', y: %2 }").arg(year).arg(percent);
}

DashBoardContent resultsByYear(const ResultCounts &counts)
{
    DashBoardContent content;
    content.headers << utf8("Год") << utf8("РИД получено") << utf8("РИД поставлено на баланс");
    QStringList categories, created, registered;
    for (int year : yearsOf({&counts.created, &counts.registered})) {
        categories << yearCategory(year);
        created << QString::number(counts.created.value(year));
        registered << QString::number(counts.registered.value(year));
        content.rows << QStringList{yearCell(year), created.last(), registered.last()};
    }
    content.scriptValues << categories.join(QLatin1Char(',')) << created.join(QLatin1Char(','))
                         << registered.join(QLatin1Char(','));
    return content;
}

DashBoardContent patentsShare(const ResultCounts &counts)
{
    const QList<int> years = yearsOf({&counts.created, &counts.patents});
    int total = 0;
    for (int year : years)
        total += counts.patents.value(year);
    DashBoardContent content;
    content.headers << utf8("Год") << utf8("Получено патентов (в процентах от общего количества)")
                    << utf8("Количество патентов");
    QStringList points;
    for (int year : years) {
        const int percent = share(counts.patents.value(year), total);
        content.rows << QStringList{yearCell(year), QStringLiteral("%1 %").arg(percent),
                                    QString::number(counts.patents.value(year))};
        points << sharePoint(year, percent);
    }
    content.rows << QStringList{DashBoardConstants::totalCountText, QStringLiteral("100%"), QString::number(total)};
    content.scriptValues << points.join(QLatin1Char(','));
    return content;
}

DashBoardContent patentsShareOfCreated(const ResultCounts &counts)
{
    DashBoardContent content;
    content.headers << utf8("Год") << utf8("Получено патентов (в процентах от общего количества за год)")
                    << utf8("Количество патентов") << utf8("Общее количество РИД");
    QStringList points;
    for (int year : yearsOf({&counts.created, &counts.patents})) {
        const int created = counts.created.value(year);
        const int percent = created < 1 ? 0 : share(counts.patents.value(year), created);
        content.rows << QStringList{yearCell(year), QStringLiteral("%1 %").arg(percent),
                                    QString::number(counts.patents.value(year)), QString::number(created)};
        points << sharePoint(year, percent);
    }
    content.scriptValues << points.join(QLatin1Char(','));
    return content;
}

} // namespace

int yearFromText(const QString &text)
{
    QString digits;
    for (int i = text.size() - 1; i >= 0 && digits.size() < 4; --i)
        if (text.at(i).isDigit())
            digits.prepend(QString::number(text.at(i).digitValue()));
    bool ok = false;
    const int year = digits.toInt(&ok, 10);
    return ok ? year : 0;
}

namespace {

// The counts kept while a DashBoardCountSharing lives, by table and filters.
struct SharedCounts {
    int users = 0;
    QMap<QString, ContractCounts> contracts;
    QMap<QString, ResultCounts> results;
};

SharedCounts &sharedCounts()
{
    static SharedCounts counts;
    return counts;
}

// What decides a dashboard's counts: its table and the conditions of both its filters.
QString countsKey(const DashFrame &frame)
{
    QStringList parts{frame.objectInfo.alias, QString::number(frame.objectInfo.id)};
    for (const FieldsHelper *helper : {frame.fieldsHelper, frame.additionalFieldsHelper})
        parts << (helper ? helper->filterForSelect() : QString())
              << (helper ? helper->additionalSelectionForSelect() : QString())
              << (helper ? helper->filterForShow() : QString());
    return parts.join(QChar(0x1e));
}

// The counts of a dashboard, taken from an earlier dashboard of the same table and filters
// while counts are shared. Counts cut short by a cancel are never kept.
template<class Counts>
Counts sharedOrCounted(QMap<QString, Counts> &kept, const DashFrame &frame, Counts (*count)(const DashFrame &))
{
    if (sharedCounts().users == 0)
        return count(frame);
    const QString key = countsKey(frame);
    auto it = kept.constFind(key);
    if (it != kept.constEnd())
        return *it;
    const Counts counts = count(frame);
    if (!WaitDialog::wasCancelled())
        kept.insert(key, counts);
    return counts;
}

} // namespace

DashBoardCountSharing::DashBoardCountSharing()
{
    ++sharedCounts().users;
}

DashBoardCountSharing::~DashBoardCountSharing()
{
    SharedCounts &counts = sharedCounts();
    if (--counts.users == 0) {
        counts.contracts.clear();
        counts.results.clear();
    }
}

DashBoardContent buildDashBoardContent(const DashFrame &frame)
{
    const QString &name = frame.dashName;
    SharedCounts &kept = sharedCounts();
    if (name == QLatin1String("contractsByTypeAndWorkType"))
        return contractsByType(sharedOrCounted(kept.contracts, frame, countContracts));
    if (name == QLatin1String("startedAndFinishedContracts"))
        return contractsByYear(sharedOrCounted(kept.contracts, frame, countContracts));
    if (name == QLatin1String("startedAndFinishedStages"))
        return stagesByYear(frame);
    if (name == QLatin1String("receivedAndOnBalanceRids"))
        return resultsByYear(sharedOrCounted(kept.results, frame, countResults));
    if (name == QLatin1String("patentedRids"))
        return patentsShare(sharedOrCounted(kept.results, frame, countResults));
    if (name == QLatin1String("patentedRidsFromTotal"))
        return patentsShareOfCreated(sharedOrCounted(kept.results, frame, countResults));
    return DashBoardContent();
}
