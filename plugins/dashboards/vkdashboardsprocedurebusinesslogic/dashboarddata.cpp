// The counting behind the dashboards: the records of a dashboard's table loaded under its
// filters, counted per year or per type, and turned into the dashboard's table and the value
// texts of its chart script.
#include "dashboardwindow.h"

#include <algorithm>
#include <functional>

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>
#include <QtDebug>

#include "dashboardconstants.h"
#include "dashboardscript.h"
#include "fieldconstants.h"
#include "fieldshelper.h"
#include "logicplugin.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "preparedstatements.h"
#include "queryparser.h"
#include "recordaccesspolicy.h"
#include "storednames.h"
#include "waitdialog.h"

using YearCounter = QMap<int, int>;

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// The rows of a dashboard's table with only the fields its counting reads. The rows, values
// and shown texts are those the table's record set loads under the same conditions and the
// current user's access rules; the other fields, and the joins that fetch their shown texts,
// are left out, which keeps a count of many rows close to the cost of the query.
class CountedRows
{
public:
    // fields: the aliases read, in the order value() and shown() number them.
    CountedRows(const ObjectHelper::ObjectInfo &table, const QList<const char *> &fields)
        : m_table(objectDataHelper ? objectDataHelper->getObjectHelper()->metaObject(table) : nullptr), m_fields(fields)
    {
        if (m_table && !m_table->isTable())
            m_table = nullptr;
    }

    // Whether the table is known: an unknown one has no rows to load.
    bool isKnown() const { return m_table != nullptr; }

    // Loads the rows meeting every condition; false (logged, no rows) when the table is
    // unknown, a condition cannot be translated or the query fails.
    bool load(const QStringList &conditions);

    int count() const { return m_width == 0 ? 0 : m_cells.size() / m_width; }
    // Why the last load failed.
    const QString &error() const { return m_error; }
    // The field's typed value: a link's record id, a date's QDate, a null as an invalid QVariant.
    QVariant value(int row, int field) const
    {
        const Column &c = m_columns.at(field);
        return c.valueIndex < 0 ? QVariant() : ObjectDataUnit::typedValue(m_cells.at(row * m_width + c.valueIndex), c.kind);
    }
    // The field's shown text: a link's display text (none for a linked record the user may not
    // see), else the value as text.
    QString shown(int row, int field) const
    {
        const Column &c = m_columns.at(field);
        if (c.displayIndex >= 0)
            return ObjectDataUnit::typedValue(m_cells.at(row * m_width + c.displayIndex), c.displayKind).toString();
        return value(row, field).toString();
    }

private:
    struct Column {
        int kind = ObjectDataUnit::valueKind(QString());
        int valueIndex = -1;    // -1: the table has no such field
        int displayIndex = -1;  // -1: the value's own text is shown
        int displayKind = ObjectDataUnit::valueKind(QString());
    };
    bool fail(const QString &message)
    {
        m_cells.clear();
        m_error = message;
        qWarning().noquote() << "dashboards: the records of" << (m_table ? m_table->alias : QString())
                             << "not loaded:" << message;
        return false;
    }

    const MetaObject *m_table;
    QList<const char *> m_fields;
    QVector<Column> m_columns;
    int m_width = 0;
    QVector<QVariant> m_cells;
    QString m_error;
};

bool CountedRows::load(const QStringList &givenConditions)
{
    m_columns.clear();
    m_cells.clear();
    m_width = 0;
    if (!objectDataHelper || !m_table)
        return fail(QStringLiteral("no such table"));
    ObjectHelper *meta = objectDataHelper->getObjectHelper();
    const QString ref = QStringLiteral("vn_t");
    RecordAccessPolicy *policy = objectDataHelper->getAccessPolicy();
    const bool privileged = !policy || policy->isAdministrator();

    QStringList select;
    QString displayJoins;
    QList<QVariant> displayBinds;
    int joinNo = 0;
    for (const char *alias : qAsConst(m_fields)) {
        Column c;
        const MetaField *f = m_table->field(utf8(alias));
        if (f) {
            c.kind = ObjectDataUnit::valueKind(f->type);
            c.valueIndex = select.size();
            select << ref + QLatin1Char('.') + StoredNames::quoted(f->storedName);
        }
        ObjectDataUnit::LinkText shown;
        if (f && ObjectDataUnit::isLinkKind(c.kind)
            && ObjectDataUnit::linkTextJoin(meta, *f, ref, QStringLiteral("vn_d%1").arg(joinNo + 1), policy, privileged,
                                            displayJoins, displayBinds, &shown)) {
            ++joinNo;
            c.displayIndex = select.size();
            c.displayKind = shown.kind;
            select << shown.column;
        }
        m_columns << c;
    }
    if (select.isEmpty())
        select << QStringLiteral("NULL");

    QStringList conditions = givenConditions;
    conditions.removeAll(QString());
    QString joins, where, orderBy, with, error;
    QList<QVariant> binds, withBinds;
    if ((!conditions.isEmpty() || !privileged)
        && !objectDataHelper->translateFilter(m_table, ref, privileged, conditions, QStringList(), joins, where,
                                              orderBy, binds, with, withBinds, error))
        return fail(error);
    QString sql = QStringLiteral("SELECT %1 FROM %2 %3%4%5")
                      .arg(select.join(QStringLiteral(", ")), StoredNames::qualified(m_table->schema, m_table->storedName),
                           ref, displayJoins, joins.isEmpty() ? QString() : QLatin1Char(' ') + joins);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE (") + where + QLatin1Char(')');
    // The rows the filter's sub-queries read lead the statement; the display joins stand before
    // the filter's joins and conditions.
    if (!with.isEmpty())
        sql.prepend(QStringLiteral("WITH ") + with + QLatin1Char(' '));
    binds = withBinds + displayBinds + binds;

    QSqlQuery query(objectDataHelper->getDbUtils()->getDb());
    query.setForwardOnly(true);
    // PostgreSQL analyses the statement as it is prepared: its refusals are told as a run's are.
    if (!query.prepare(sql))
        return fail(PreparedStatements::failureText(query.lastError().text(), query.lastError().nativeErrorCode()));
    for (const QVariant &bind : qAsConst(binds))
        query.addBindValue(bind);
    if (!query.exec())
        return fail(PreparedStatements::failureText(query.lastError().text(), query.lastError().nativeErrorCode()));
    const int width = select.size();
    QVector<QVariant> cells;
    const bool read = PreparedStatements::readAll(
        query,
        [&] {
            for (int i = 0; i < width; ++i)
                cells << query.value(i);
            return true;
        },
        &error);
    // Rows that stop before their end count nothing.
    if (!read)
        return fail(error);
    m_width = width;
    m_cells = cells;
    return true;
}

int yearOf(const QVariant &value)
{
    const QDate date = value.toDate();
    return date.isValid() ? date.year() : 0;
}

// Why a table of the dashboard being built could not be read; empty when every one was.
QString &loadFailure()
{
    static QString failure;
    return failure;
}

// Loads the given fields of the records of a table under the helper's filter (and an extra
// condition) and hands every row to count. A table that cannot be read counts nothing, and
// loadFailure says why.
void loadRecords(const ObjectHelper::ObjectInfo &table, const FieldsHelper *helper, const QString &progressText,
                 const QString *extraCondition, const QList<const char *> &fields,
                 const std::function<void(const CountedRows &, int)> &count)
{
    if (!objectDataHelper)
        return;
    QStringList conditions;
    conditions << (helper ? helper->filterForSelect() : QString())
               << (helper ? helper->additionalSelectionForSelect() : QString());
    if (extraCondition)
        conditions << *extraCondition;
    conditions.removeAll(QString());
    CountedRows rows(table, fields);
    if (!rows.isKnown()) {
        qWarning().noquote() << "dashboards: no table" << table.alias << table.id << "to count";
        return;
    }
    // One load under every condition; a failed one is logged and leaves no rows.
    if (!rows.load(conditions)) {
        loadFailure() = rows.error();
        return;
    }
    const int total = rows.count();
    WaitDialog::setupProgress(progressText, unsigned(total));
    // A cancel stops the counting; the refresh then keeps what the dashboard showed. The
    // dialog is brought up to date every so many rows: each update lets the events through.
    constexpr int progressStep = 512;
    for (int i = 0; i < total && !WaitDialog::wasCancelled(); ++i) {
        count(rows, i);
        if (i % progressStep == progressStep - 1 || i == total - 1)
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
                {"ТипДоговорногоДокумента", "ВидРаботы", "ДатаЗаключенияКонтракта", "ДатаНачалаВыполненияРабот",
                 "ДатаОкончанияВыполненияРабот"},
                [&counts](const CountedRows &rows, int row) {
                    QString type = rows.shown(row, 0);
                    QString work = rows.shown(row, 1);
                    if (type.isEmpty())
                        type = DashBoardConstants::notDefinedText;
                    if (work.isEmpty())
                        work = DashBoardConstants::notDefinedText;
                    ++counts.concluded[yearOf(rows.value(row, 2))];
                    ++counts.started[yearOf(rows.value(row, 3))];
                    ++counts.finished[yearOf(rows.value(row, 4))];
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
    loadRecords(frame.objectInfo, frame.fieldsHelper, utf8("Загрузка этапов"), nullptr, {"ДатаНачала", "ДатаОкончания"},
                [&](const CountedRows &rows, int row) {
                    ++started[yearOf(rows.value(row, 0))];
                    ++finished[yearOf(rows.value(row, 1))];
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
    // With a filter on the right holders only the results of the holders that pass it count,
    // found as the tables find them, however many.
    QString holderCondition;
    bool noHolderPasses = false;
    const FieldsHelper *holders = frame.additionalFieldsHelper;
    if (holders && !holders->filterForShow().isEmpty()) {
        QList<quint64> codes;
        loadRecords(frame.additionalObjectInfo, holders, utf8("Загрузка правообладателей результатов НИОКР"), nullptr,
                    {"Ссылка"}, [&codes](const CountedRows &rows, int row) {
                        codes << rows.value(row, 0).toULongLong();
                    });
        QStringList conditions{holders->filterForSelect(), holders->additionalSelectionForSelect()};
        conditions.removeAll(QString());
        holderCondition = LogicPlugin::resultsOfHolders(codes, holders->getTableAlias(),
                                                        conditions.join(QStringLiteral(" AND ")));
        noHolderPasses = codes.isEmpty();
    }
    if (noHolderPasses)
        return counts;
    loadRecords(frame.objectInfo, frame.fieldsHelper, utf8("Загрузка результатов НИОКР"), &holderCondition,
                {"ДатаСозданияРезультата", "ДатаРегистрации", "ПравоустанавливающийДокумент", "НомерОхранногоДокумента"},
                [&counts](const CountedRows &rows, int row) {
                    // The creation date is a date field; a text written by hand ends with its year.
                    const QVariant creationValue = rows.value(row, 0);
                    const bool isDate = creationValue.type() == QVariant::Date || creationValue.type() == QVariant::DateTime;
                    const int creationYear = isDate ? (creationValue.toDate().isValid() ? creationValue.toDate().year() : 0)
                                                    : yearFromText(creationValue.toString());
                    const QDate registration = rows.value(row, 1).toDate();
                    const int registrationYear = registration.isValid() ? registration.year() : 0;
                    ++counts.created[creationYear];
                    ++counts.registered[registrationYear];
                    const bool patent = rows.shown(row, 2) == utf8("Патент")
                                        && !rows.value(row, 3).toString().simplified().isEmpty()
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
    if (!WaitDialog::wasCancelled() && loadFailure().isEmpty())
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

namespace {

DashBoardContent countedContent(const DashFrame &frame)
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

} // namespace

DashBoardContent buildDashBoardContent(const DashFrame &frame)
{
    loadFailure().clear();
    DashBoardContent content = countedContent(frame);
    // Counts of a table read in part are no counts.
    if (!loadFailure().isEmpty()) {
        content = DashBoardContent();
        content.error = loadFailure();
    }
    return content;
}
