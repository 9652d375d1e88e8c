/*
 * Turns a report template and a list of data sets into a PreparedReport of placed texts and lines,
 * then paints it or writes it as PDF, HTML, CSV or plain text. ReportEngine::prepare runs a
 * Layout: for each report page it reads every band and object once into BandSettings and
 * ObjectSettings, compiling bracketed texts into Expressions and registering aggregates, then lays
 * the bands out in order, repeating a data band for each row and breaking pages above the page
 * footer. Page numbers are written as two private-use characters and swapped for digits once every
 * page exists. The painting and export functions only read the finished items.
 */
#include "reportengine.h"

#include "csvtext.h"
#include "displayformat.h"
#include "reporttemplate.h"
#include "systemutils.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextCodec>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

// Stand-ins for the page number and the page count inside a laid-out text, replaced once the
// page count is known. Values from the data never carry them (they are removed on the way in),
// so a value cannot turn into a page number.
const QChar pageMark(0xE000);
const QChar totalPagesMark(0xE001);

// The template type names of the seven band kinds the layout handles; any other child of a page is
// skipped with a note.
const QString titleType = QStringLiteral("TfrxReportTitle");
const QString pageHeaderType = QStringLiteral("TfrxPageHeader");
const QString headerType = QStringLiteral("TfrxHeader");
const QString masterType = QStringLiteral("TfrxMasterData");
const QString footerType = QStringLiteral("TfrxFooter");
const QString summaryType = QStringLiteral("TfrxReportSummary");
const QString pageFooterType = QStringLiteral("TfrxPageFooter");

// Aggregate flags: the rows of a hidden data band count as well; the total runs on instead of
// starting again on each page or after each data footer.
const int countHiddenRows = 1;
const int runningTotal = 2;

// Every text from the template or from the data passes through here, so that only the layout
// itself ever puts a page or page-count mark into an item's text.
QString withoutMarks(QString text)
{
    text.remove(pageMark);
    text.remove(totalPagesMark);
    return text;
}

// A template's variable holds an expression: a quoted text loses its quotes; any other value is
// taken as it stands.
QString unquote(const QString &value)
{
    // The quotes are looked for on the trimmed text, but an unquoted value is returned untrimmed:
    // "'Total'" gives Total, while " 12 " stays " 12 ".
    const QString text = value.trimmed();
    if (text.size() >= 2 && ((text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
                             || (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))))
        return text.mid(1, text.size() - 2);
    return value;
}

bool isHidden(const TemplateNode &node)
{
    // Only the text "False", in any case, hides; a missing attribute leaves the node shown.
    return node.attribute(QStringLiteral("Visible")).compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
}

// The families laid out in place of the usual Windows ones when those are not installed: their
// letters have the same widths, so texts break where the template's designer saw them break.
QStringList familiesFor(const QString &family)
{
    static const QHash<QString, QString> twins{{QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
                                               {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
                                               {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")}};
    // The family is looked up trimmed and lowercased; "Arial" gives the list Arial, Liberation
    // Sans, which setFamilies() tries in order, and any family without a twin gives a list of
    // itself alone.
    const QString twin = twins.value(family.trimmed().toLower());
    return twin.isEmpty() ? QStringList{family} : QStringList{family, twin};
}

// The arguments of a function call, split at the commas outside quotes and brackets.
QStringList splitArguments(const QString &arguments)
{
    // "<", "(" and "[" deepen the nesting and their closers lessen it; a comma splits only at
    // depth zero outside double quotes, so `<DS."A,B">,MasterData1,3` gives `<DS."A,B">`,
    // `MasterData1` and `3`. An empty text still yields one empty argument.
    QStringList result;
    bool quoted = false;
    int depth = 0;
    int start = 0;
    for (int i = 0; i < arguments.size(); ++i) {
        const QChar c = arguments.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('<') || c == QLatin1Char('(') || c == QLatin1Char('[')))
            ++depth;
        else if (!quoted && (c == QLatin1Char('>') || c == QLatin1Char(')') || c == QLatin1Char(']')))
            --depth;
        else if (!quoted && depth == 0 && c == QLatin1Char(',')) {
            result << arguments.mid(start, i - start).trimmed();
            start = i + 1;
        }
    }
    result << arguments.mid(start).trimmed();
    return result;
}

// Two values read as numbers compare as numbers, so the text "10" comes after "9"; two times
// compare as times, other pairs of dates and times as date-times; anything else compares as text
// with QString::compare, which is case-sensitive.
bool lessThan(const QVariant &a, const QVariant &b)
{
    double x = 0, y = 0;
    if (DisplayFormat::toNumber(a, &x) && DisplayFormat::toNumber(b, &y))
        return x < y;
    const auto isMoment = [](const QVariant &v) {
        return v.type() == QVariant::Date || v.type() == QVariant::DateTime || v.type() == QVariant::Time;
    };
    if (isMoment(a) && isMoment(b)) {
        if (a.type() == QVariant::Time && b.type() == QVariant::Time)
            return a.toTime() < b.toTime();
        return a.toDateTime() < b.toDateTime();
    }
    return a.toString().compare(b.toString()) < 0;
}

// An expression of a text, resolved once per report.
struct Expression {
    // Which fields matter depends on the kind: dataSet and column for a field, the index into
    // Layout's aggregates for an aggregate, and value for a variable or a quoted text.
    enum Kind { PageNumber, TotalPages, LineNumber, Date, Time, Aggregate, Field, Value, Unknown };
    Kind kind = Unknown;
    const ReportDataSet *dataSet = nullptr;
    int column = -1;
    int aggregate = -1;
    QVariant value;   // a variable's value or a quoted text
};

// What the rows of a data band have added up to within one stretch of the report.
struct Totals {
    double sum = 0;
    int rows = 0;
    int numbers = 0;
    QVariant least;
    QVariant greatest;

    // Every value counts in rows, only values read as numbers count in numbers and sum, and nulls
    // and empty texts take no part in the least and greatest; adding 5, "" and "abc" gives rows 3,
    // numbers 1, sum 5, least 5 and greatest "abc" by the text comparison.
    void add(const QVariant &value)
    {
        ++rows;
        double n = 0;
        if (DisplayFormat::toNumber(value, &n)) {
            sum += n;
            ++numbers;
        }
        if (value.isNull() || (value.type() == QVariant::String && value.toString().isEmpty()))
            return;
        if (least.isNull() || lessThan(value, least))
            least = value;
        if (greatest.isNull() || lessThan(greatest, value))
            greatest = value;
    }
};

// SUM, COUNT, AVG, MIN or MAX over the rows of a data band: "SUM(<DataSet."Field">)",
// "SUM(<DataSet."Field">,MasterData1)" or "SUM(<DataSet."Field">,MasterData1,flags)";
// COUNT names the band first: "COUNT(MasterData1)", "COUNT(MasterData1,flags)".
struct Aggregate {
    enum Function { Sum, Count, Average, Least, Greatest };
    Function function = Sum;
    // Built by aggregateOf() from the function, the argument text, the band and the flags; texts
    // asking for the same key share one Aggregate.
    QString key;
    Expression argument;
    QString band;
    int flags = 0;
    Totals report;   // since the report began
    Totals page;     // since the page began
    Totals group;    // since the last data footer that shows it

    // A page footer shows the page's totals and a data footer the group's, unless the runningTotal
    // flag gives both the report's; any other band shows the report's. An average divides by the
    // numeric values only, so 10, 20 and "x" give 15, while COUNT gives the rows, 3.
    QVariant result(const QString &bandType) const
    {
        const bool running = flags & runningTotal;
        const Totals &t = bandType == pageFooterType ? (running ? report : page)
            : bandType == footerType                 ? (running ? report : group)
                                                     : report;
        switch (function) {
        case Sum:
            return t.sum;
        case Count:
            return t.rows;
        case Average:
            return t.numbers ? t.sum / t.numbers : 0.0;
        case Least:
            return t.least;
        case Greatest:
            return t.greatest;
        }
        return QVariant();
    }
};

// One part of an object's text: a text as it stands or an expression in brackets.
struct TextPart {
    QString text;
    bool isExpression = false;
    Expression expression;
};

// A text object or a line as the template sets it, read once per report.
struct ObjectSettings {
    // For a text without expressions, the item's text is set once at compile time and copied as it
    // stands.
    PreparedReport::Item item;     // the place relative to its band
    bool expressions = true;
    QVector<TextPart> parts;
    DisplayFormat format;
};

struct BandSettings {
    const TemplateNode *node = nullptr;
    QString type;
    QString name;
    double height = 0;
    double top = 0;
    bool visible = true;
    QVector<ObjectSettings> objects;
    QVector<int> shownAggregates;   // the aggregates its texts show
    QVector<int> fedAggregates;     // the aggregates its rows add to (a data band)
};

// Lays out one report. Aggregates, data band names and band settings are cleared at the start of
// each template page, while result, currentRow and lineNumber carry on across pages, and
// pageHeader and pageFooter point into `bands`, which must not change while a page is laid out.
class Layout
{
public:
    Layout(const ReportTemplate &report, const QList<const ReportDataSet *> &dataSets, QStringList *log)
        : report(report), dataSets(dataSets), log(log)
    {
        // Variables are keyed by lowercased name and categories are left out; two names differing
        // only in case keep the later value.
        for (const ReportTemplate::Variable &v : report.variables())
            if (!v.isCategory())
                variables.insert(v.name.toLower(), v.value);
    }

    PreparedReport run()
    {
        // Template pages are laid out in their order in the template, each adding as many prepared
        // pages as its bands need.
        for (const TemplateNode &child : report.root().children) {
            if (child.type == QLatin1String("TfrxReportPage"))
                layoutPage(child);
            else if (child.type == QLatin1String("TfrxDialogPage"))
                note(QStringLiteral("a dialog page is skipped"));
        }
        // One pass over the finished pages puts in the page numbers.
        const QString total = QString::number(result.pages.size());
        // The count covers the pages of every template page, so in a report of three pages the
        // second page's marks become "2" and "3".
        for (int p = 0; p < result.pages.size(); ++p)
            for (PreparedReport::Item &item : result.pages[p].items)
                if (item.kind == PreparedReport::Item::Text) {
                    item.text.replace(pageMark, QString::number(p + 1));
                    item.text.replace(totalPagesMark, total);
                }
        return result;
    }

private:
    void note(const QString &line)
    {
        // Each message is logged once however often it comes up, e.g. a missing field used by many
        // texts; with no log nothing is kept.
        if (log && !log->contains(line))
            log->append(line);
    }

    const ReportDataSet *dataSet(const QString &name) const
    {
        // Names are matched first, then component names, both without regard to case, so a data
        // set's name wins over another set's component name.
        for (const ReportDataSet *ds : dataSets)
            if (ds->name.compare(name, Qt::CaseInsensitive) == 0)
                return ds;
        for (const ReportDataSet *ds : dataSets)
            if (ds->componentName.compare(name, Qt::CaseInsensitive) == 0)
                return ds;
        return nullptr;
    }

    // --- reading the settings, once per report

    Expression compileExpression(QString text)
    {
        // The checks run in order: page and line numbers, date and time, aggregate calls, data set
        // fields, variables, single-quoted texts. One pair of angle brackets is stripped first, so
        // "<Page#>" and "Page" both give the page number.
        Expression e;
        text = text.trimmed();
        if (text.startsWith(QLatin1Char('<')) && text.endsWith(QLatin1Char('>')))
            text = text.mid(1, text.size() - 2).trimmed();
        const auto is = [&](const char *a, const char *b) {
            return text.compare(QLatin1String(a), Qt::CaseInsensitive) == 0 || text.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
        };
        if (is("Page#", "Page")) {
            e.kind = Expression::PageNumber;
            return e;
        }
        if (is("TotalPages#", "TotalPages")) {
            e.kind = Expression::TotalPages;
            return e;
        }
        if (is("Line#", "Line")) {
            e.kind = Expression::LineNumber;
            return e;
        }
        if (is("Date", "Date")) {
            e.kind = Expression::Date;
            return e;
        }
        if (is("Time", "Time")) {
            e.kind = Expression::Time;
            return e;
        }
        // Greedy up to the last ")", so "SUM(<DS."A">,MasterData1)" captures SUM and
        // `<DS."A">,MasterData1`.
        static const QRegularExpression function(QStringLiteral("^(SUM|COUNT|AVG|MIN|MAX)\\s*\\((.*)\\)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch functionMatch = function.match(text);
        if (functionMatch.hasMatch()) {
            e.aggregate = aggregateOf(functionMatch.captured(1).toUpper(), functionMatch.captured(2));
            e.kind = e.aggregate < 0 ? Expression::Unknown : Expression::Aggregate;
            return e;
        }
        // Matches `DS."Field name"` or `DS.Field`; a quoted field name may hold dots. When the
        // part before the dot names no data set, the text falls through to the variables and
        // quoted texts.
        static const QRegularExpression field(QStringLiteral("^([^.\"]+)\\.(?:\"(.*)\"|([^.\"]+))$"));
        const QRegularExpressionMatch fieldMatch = field.match(text);
        if (fieldMatch.hasMatch()) {
            const QString dsName = fieldMatch.captured(1).trimmed();
            if (const ReportDataSet *ds = dataSet(dsName)) {
                const QString fieldName = fieldMatch.captured(2).isNull() ? fieldMatch.captured(3).trimmed() : fieldMatch.captured(2);
                e.kind = Expression::Field;
                e.dataSet = ds;
                e.column = ds->fieldIndex(fieldName);
                // A field missing from its data set still yields a Field expression with column
                // -1, which evaluates to null and shows empty.
                if (e.column < 0)
                    note(QStringLiteral("data set \"%1\" has no field \"%2\"").arg(dsName, fieldName));
                return e;
            }
        }
        const auto var = variables.constFind(text.toLower());
        if (var != variables.constEnd()) {
            e.kind = Expression::Value;
            // Variable names match without regard to case; a text value loses one pair of quotes,
            // any other value is kept as it is.
            e.value = var.value().type() == QVariant::String ? QVariant(unquote(var.value().toString())) : var.value();
            return e;
        }
        if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\''))) {
            e.kind = Expression::Value;
            e.value = text.mid(1, text.size() - 2);
            return e;
        }
        // An unknown expression keeps the kind Unknown, which evaluates to null, so its place in
        // the text stays empty.
        note(QStringLiteral("expression \"%1\" is not known; left empty").arg(text));
        return e;
    }

    // The aggregate a text asks for, registered once however many texts show it; -1 when the
    // call names nothing to add up.
    int aggregateOf(const QString &name, const QString &arguments)
    {
        // "COUNT(MasterData1,2)" gives band MasterData1 and flags 2; "SUM(<DS."A">)" gives the
        // argument `<DS."A">` and the page's first data band. A COUNT whose first argument is no
        // data band is read like the other functions, as argument, band, flags.
        const QStringList args = splitArguments(arguments);
        Aggregate a;
        a.function = name == QLatin1String("COUNT") ? Aggregate::Count
            : name == QLatin1String("AVG")          ? Aggregate::Average
            : name == QLatin1String("MIN")          ? Aggregate::Least
            : name == QLatin1String("MAX")          ? Aggregate::Greatest
                                                    : Aggregate::Sum;
        QString expression, flags;
        if (a.function == Aggregate::Count && isDataBand(args.value(0))) {
            a.band = args.value(0);
            flags = args.value(1);
        } else {
            expression = args.value(0);
            a.band = args.value(1);
            flags = args.value(2);
            if (expression.isEmpty()) {
                note(QStringLiteral("%1 without a value to add up is left empty").arg(name));
                return -1;
            }
        }
        if (a.band.isEmpty())
            a.band = firstDataBand;
        // isDataBand() can answer for bands anywhere on the page, even below this text, because
        // layoutPage() collects the data band names before any band is compiled.
        if (!isDataBand(a.band))
            note(QStringLiteral("%1(%2): no data band \"%3\" on the page").arg(name, arguments, a.band));
        if (!flags.isEmpty()) {
            bool ok = false;
            // Flags that are not a number leave flags at 0 after the note.
            a.flags = flags.toInt(&ok);
            if (!ok)
                note(QStringLiteral("%1(%2): the flags \"%3\" are not a number").arg(name, arguments, flags));
        }
        a.key = QStringLiteral("%1\n%2\n%3\n%4").arg(name, expression, a.band.toLower()).arg(a.flags);
        // The argument is compared as written, so two texts asking for the same total with the
        // same spelling share one index.
        for (int i = 0; i < aggregates.size(); ++i)
            if (aggregates.at(i).key == a.key)
                return i;
        // The argument is compiled only for a new aggregate; COUNT has none and addRow() feeds it
        // 1 per row instead.
        if (!expression.isEmpty())
            a.argument = compileExpression(expression);
        aggregates.append(a);
        return aggregates.size() - 1;
    }

    bool isDataBand(const QString &name) const
    {
        for (const QString &band : dataBands)
            if (band.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    // Font.Size in points comes first; otherwise Font.Height in pixels at 96 per inch is used
    // without its sign, so the default -13 gives 9.75 points. The size is clamped to 1..400, and
    // Font.Style bits 1, 2, 4 and 8 give bold, italic, underline and strike-out.
    QFont fontOf(const TemplateNode &object) const
    {
        const QString family = object.attribute(QStringLiteral("Font.Name"), QStringLiteral("Arial"));
        QFont font(family);
        font.setFamilies(familiesFor(family));
        double points = object.number(QStringLiteral("Font.Size"), 0);
        if (points <= 0) {
            const double height = object.number(QStringLiteral("Font.Height"), -13);
            points = std::abs(height) * 72.0 / 96.0;
        }
        font.setPointSizeF(qBound(1.0, points, 400.0));
        const int style = int(object.number(QStringLiteral("Font.Style"), 0));
        font.setBold(style & 1);
        font.setItalic(style & 2);
        font.setUnderline(style & 4);
        font.setStrikeOut(style & 8);
        return font;
    }

    // A missing or unknown HAlign gives left, haBlock justified; a missing or unknown VAlign gives
    // top.
    static int alignmentOf(const TemplateNode &object)
    {
        int a = Qt::AlignLeft;
        const QString h = object.attribute(QStringLiteral("HAlign"));
        if (h == QLatin1String("haRight"))
            a = Qt::AlignRight;
        else if (h == QLatin1String("haCenter"))
            a = Qt::AlignHCenter;
        else if (h == QLatin1String("haBlock"))
            a = Qt::AlignJustify;
        const QString v = object.attribute(QStringLiteral("VAlign"));
        if (v == QLatin1String("vaCenter"))
            a |= Qt::AlignVCenter;
        else if (v == QLatin1String("vaBottom"))
            a |= Qt::AlignBottom;
        else
            a |= Qt::AlignTop;
        return a;
    }

    // The text split into its plain parts and its bracketed expressions.
    QVector<TextPart> compileText(const QString &text, QVector<int> *aggregatesShown)
    {
        // Plain runs next to each other are merged: "Total: [SUM(<DS."A">)] pcs" gives the plain
        // "Total: ", the aggregate and the plain " pcs". A "[" with no matching "]" keeps the rest
        // of the text as plain.
        QVector<TextPart> parts;
        auto plain = [&](const QString &t) {
            if (t.isEmpty())
                return;
            if (!parts.isEmpty() && !parts.last().isExpression)
                parts.last().text += withoutMarks(t);
            else
                parts.append(TextPart{withoutMarks(t), false, Expression()});
        };
        int i = 0;
        while (i < text.size()) {
            const int open = text.indexOf(QLatin1Char('['), i);
            if (open < 0) {
                plain(text.mid(i));
                break;
            }
            plain(text.mid(i, open - i));
            // The matching "]", skipping quoted parts and nested brackets.
            int depth = 0;
            bool quoted = false;
            int end = -1;
            for (int j = open + 1; j < text.size() && end < 0; ++j) {
                const QChar d = text.at(j);
                // Double quotes switch the bracket counting off, so a "]" inside a quoted field
                // name does not end the expression, and inner "[" "]" pairs are skipped.
                if (d == QLatin1Char('"'))
                    quoted = !quoted;
                else if (!quoted && d == QLatin1Char('['))
                    ++depth;
                else if (!quoted && d == QLatin1Char(']'))
                    depth == 0 ? end = j : --depth;
            }
            if (end < 0) {
                plain(text.mid(open));
                break;
            }
            TextPart part;
            part.isExpression = true;
            part.expression = compileExpression(text.mid(open + 1, end - open - 1));
            // Each aggregate is listed once per band; a data footer uses this list to start its
            // totals again after it is shown.
            if (part.expression.kind == Expression::Aggregate && !aggregatesShown->contains(part.expression.aggregate))
                aggregatesShown->append(part.expression.aggregate);
            parts.append(part);
            i = end + 1;
        }
        return parts;
    }

    BandSettings compileBand(const TemplateNode &band)
    {
        // A hidden band is still compiled, since its rows may feed aggregates that count hidden
        // rows; hidden objects are dropped here.
        BandSettings b;
        b.node = &band;
        b.type = band.type;
        b.name = band.name();
        b.height = band.number(QStringLiteral("Height"));
        b.top = band.number(QStringLiteral("Top"));
        b.visible = !isHidden(band);
        for (const TemplateNode &object : band.children) {
            if (isHidden(object))
                continue;
            ObjectSettings o;
            PreparedReport::Item &item = o.item;
            item.rect = QRectF(object.number(QStringLiteral("Left")), object.number(QStringLiteral("Top")),
                               object.number(QStringLiteral("Width")), object.number(QStringLiteral("Height")));
            if (object.type == QLatin1String("TfrxMemoView") || object.type == QLatin1String("TfrxSysMemoView")) {
                item.kind = PreparedReport::Item::Text;
                item.font = fontOf(object);
                item.alignment = alignmentOf(object);
                // Only the four side bits are kept: 1 left, 2 right, 4 top, 8 bottom, as
                // paintPage() and toHtml() read them.
                item.frame = int(object.number(QStringLiteral("Frame.Typ"), 0)) & 15;
                item.frameWidth = object.number(QStringLiteral("Frame.Width"), 1);
                item.wordWrap = object.attribute(QStringLiteral("WordWrap")).compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
                const QString text = object.attribute(QStringLiteral("Text"));
                // With AllowExpressions set to "False", the text stays whole, brackets included,
                // apart from the page marks.
                o.expressions = object.attribute(QStringLiteral("AllowExpressions")).compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
                if (o.expressions)
                    o.parts = compileText(text, &b.shownAggregates);
                else
                    item.text = withoutMarks(text);
                // Missing separators take the defaults given by DisplayFormat.
                o.format = DisplayFormat(object.attribute(QStringLiteral("DisplayFormat.Kind")),
                                         object.attribute(QStringLiteral("DisplayFormat.FormatStr")),
                                         object.attribute(QStringLiteral("DisplayFormat.DecimalSeparator"), DisplayFormat::defaultDecimalSeparator()),
                                         object.attribute(QStringLiteral("DisplayFormat.ThousandSeparator"), DisplayFormat::defaultThousandSeparator()));
            } else if (object.type == QLatin1String("TfrxLineView")) {
                item.kind = PreparedReport::Item::Line;
                item.frameWidth = object.number(QStringLiteral("Frame.Width"), 1);
            } else {
                note(QStringLiteral("object \"%1\" of kind %2 is skipped").arg(object.name(), object.type));
                continue;
            }
            b.objects.append(o);
        }
        return b;
    }

    // --- filling in, once per band printed

    QVariant evaluate(const Expression &e, const QString &bandType) const
    {
        // Date and time come from `now`, taken once when the Layout is made, so every value in a
        // run agrees. A field reads its data set's current row, or row 0 when the set has not been
        // iterated yet, so a title shows the first row and, after iteration, a summary shows the
        // last.
        switch (e.kind) {
        case Expression::PageNumber:
            return QString(pageMark);
        case Expression::TotalPages:
            return QString(totalPagesMark);
        case Expression::LineNumber:
            return lineNumber;
        case Expression::Date:
            return now.date();
        case Expression::Time:
            return now.time();
        case Expression::Aggregate:
            return aggregates.at(e.aggregate).result(bandType);
        case Expression::Field: {
            if (e.column < 0)
                return QVariant();
            const int row = currentRow.value(e.dataSet, 0);
            if (row < 0 || row >= e.dataSet->rows.size())
                return QVariant();
            return e.dataSet->rows.at(row).value(e.column);
        }
        case Expression::Value:
            return e.value;
        case Expression::Unknown:
            break;
        }
        return QVariant();
    }

    // A display format applies only to non-null values; a null falls through to toString() and
    // shows empty. Without a format, dates show as day.month.year and doubles with up to 15
    // significant digits and a decimal comma: 1234.5 gives "1234,5".
    static QString display(const QVariant &value, const ObjectSettings &object)
    {
        if (!object.format.isEmpty() && !value.isNull())
            return object.format.apply(value);
        switch (value.type()) {
        case QVariant::Date:
            return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
        case QVariant::Time:
            return value.toTime().toString(QStringLiteral("HH:mm:ss"));
        case QVariant::DateTime:
            return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        case QVariant::Double: {
            QString text = QString::number(value.toDouble(), 'g', 15);
            return text.replace(QLatin1Char('.'), QLatin1Char(','));
        }
        default:
            return value.toString();
        }
    }

    // The object's text with every bracketed expression replaced, in one pass.
    QString fill(const ObjectSettings &object, const QString &bandType) const
    {
        // Page and count marks go in directly; any other value is shown with its marks removed, so
        // a data value cannot turn into a page number.
        if (!object.expressions)
            return object.item.text;
        QString out;
        for (const TextPart &part : object.parts) {
            if (!part.isExpression) {
                out += part.text;
                continue;
            }
            if (part.expression.kind == Expression::PageNumber)
                out += pageMark;
            else if (part.expression.kind == Expression::TotalPages)
                out += totalPagesMark;
            else
                out += withoutMarks(display(evaluate(part.expression, bandType), object));
        }
        return out;
    }

    // --- laying out

    void placeBand(const BandSettings &band, double y)
    {
        // Texts are filled now, when the band is placed, so they show the current row and the
        // totals as they stand at that moment; each object is shifted by the left margin and the
        // band's y.
        if (!band.visible)
            return;
        PreparedReport::Page &page = result.pages.last();
        for (const ObjectSettings &object : band.objects) {
            PreparedReport::Item item = object.item;
            item.rect.translate(left, y);
            if (item.kind == PreparedReport::Item::Text)
                item.text = fill(object, band.type);
            page.items.append(item);
        }
    }

    double heightOf(const BandSettings *band) const
    {
        // No band, or a hidden one, takes no room.
        return band && band->visible ? band->height : 0;
    }

    void newPage()
    {
        // The page being left gets its footer before the new page starts; page totals then start
        // again.
        if (!result.pages.isEmpty())
            finishPage();
        PreparedReport::Page page;
        page.paperMm = paper;
        result.pages.append(page);
        for (Aggregate &a : aggregates)
            a.page = Totals();
        y = top;
        // On the first page, when a visible title is due, the page header is held back; the title
        // branch in layoutPage() places it just below the title.
        if (pageHeader && !(result.pages.size() == 1 && titlePending)) {
            placeBand(*pageHeader, y);
            y += heightOf(pageHeader);
        }
        pageHasBody = false;
    }

    void finishPage()
    {
        // The footer sits flush on the bottom margin: its top is the bottom minus its height.
        if (pageFooter)
            placeBand(*pageFooter, bottom - heightOf(pageFooter));
    }

    // Starts a new page when the band no longer fits above the page footer.
    void makeRoom(const BandSettings &band)
    {
        // A break happens only once the page already holds a body band, so a band taller than the
        // page is placed anyway instead of breaking again and again. With bottom 1000 and a 50
        // high footer the limit is 950: at y 930, a 24 high band (954) moves to a new page.
        const double limit = bottom - heightOf(pageFooter);
        if (pageHasBody && y + heightOf(&band) > limit)
            newPage();
    }

    void put(const BandSettings &band)
    {
        // A hidden band takes no room and does not mark the page as having a body.
        if (!band.visible)
            return;
        makeRoom(band);
        placeBand(band, y);
        y += band.height;
        pageHasBody = true;
    }

    void addRow(const BandSettings &band)
    {
        // Each row adds to the report, page and group totals at once; COUNT gets 1 per row, any
        // other function its argument evaluated as in a data band. Rows of a hidden band are
        // skipped unless the aggregate's countHiddenRows flag is set.
        for (int index : band.fedAggregates) {
            Aggregate &a = aggregates[index];
            if (!band.visible && !(a.flags & countHiddenRows))
                continue;
            const QVariant value = a.function == Aggregate::Count ? QVariant(1) : evaluate(a.argument, masterType);
            a.report.add(value);
            a.page.add(value);
            a.group.add(value);
        }
    }

    void layoutPage(const TemplateNode &templatePage)
    {
        // The paper is kept in millimetres; the margins turn into pixels, and bottom is the paper
        // height less the bottom margin, e.g. 297 - 10 = 287 mm in pixels.
        paper = ReportEngine::paperSize(templatePage);
        const double ppm = PreparedReport::pixelsPerMm();
        left = templatePage.number(QStringLiteral("LeftMargin"), 10) * ppm;
        top = templatePage.number(QStringLiteral("TopMargin"), 10) * ppm;
        bottom = (paper.height() - templatePage.number(QStringLiteral("BottomMargin"), 10)) * ppm;

        // Every band's settings are read here once; the rows only fill them in.
        aggregates.clear();
        // Data band names are collected before any band is compiled, since aggregateOf() resolves
        // the bands that the texts name.
        dataBands.clear();
        firstDataBand.clear();
        for (const TemplateNode &band : templatePage.children)
            if (band.type == masterType) {
                dataBands << band.name();
                if (firstDataBand.isEmpty())
                    firstDataBand = band.name();
            }
        bands.clear();
        for (const TemplateNode &band : templatePage.children) {
            if (band.type == pageHeaderType || band.type == pageFooterType || band.type == titleType || band.type == headerType
                || band.type == masterType || band.type == footerType || band.type == summaryType)
                bands.append(compileBand(band));
            else
                note(QStringLiteral("band \"%1\" of kind %2 is skipped").arg(band.name(), band.type));
        }
        // Linking runs after every band is compiled, since aggregates are registered by whichever
        // band shows them, often a footer compiled after its data band; names match without regard
        // to case.
        for (BandSettings &band : bands)
            if (band.type == masterType)
                for (int i = 0; i < aggregates.size(); ++i)
                    if (aggregates.at(i).band.compare(band.name, Qt::CaseInsensitive) == 0)
                        band.fedAggregates.append(i);

        pageHeader = pageFooter = nullptr;
        QVector<const BandSettings *> flow;
        for (const BandSettings &band : qAsConst(bands)) {
            if (band.type == pageHeaderType)
                pageHeader = &band;
            else if (band.type == pageFooterType)
                pageFooter = &band;
            else
                flow.append(&band);
        }
        // Bands follow one another as they stand on the page; the title comes first and the
        // summary last.
        auto rank = [](const BandSettings *b) { return b->type == titleType ? 0 : b->type == summaryType ? 2 : 1; };
        // The sort is stable, by rank and then Top: a title first, a summary last, the others top
        // to bottom, e.g. a header at 40, data at 80 and a footer at 120, whatever their order
        // among the page's children.
        std::stable_sort(flow.begin(), flow.end(), [&](const BandSettings *a, const BandSettings *b) {
            if (rank(a) != rank(b))
                return rank(a) < rank(b);
            return a->top < b->top;
        });

        // Set only when a visible title comes first; newPage() reads it to hold the page header
        // back on the first page.
        titlePending = !flow.isEmpty() && flow.first()->type == titleType && flow.first()->visible;
        newPage();
        for (const BandSettings *band : qAsConst(flow)) {
            if (band->type == titleType) {
                put(*band);
                // The header held back on the first page goes just below the title.
                if (titlePending && pageHeader) {
                    placeBand(*pageHeader, y);
                    y += heightOf(pageHeader);
                }
                titlePending = false;
                continue;
            }
            if (band->type != masterType) {
                put(*band);
                // A data footer's totals start again after it, unless they run on.
                if (band->type == footerType && band->visible)
                    for (int index : band->shownAggregates)
                        if (!(aggregates.at(index).flags & runningTotal))
                            aggregates[index].group = Totals();
                continue;
            }
            // The data set is named by DataSetName, or by DataSet when that is empty.
            QString dsName = band->node->attribute(QStringLiteral("DataSetName"));
            if (dsName.isEmpty())
                dsName = band->node->attribute(QStringLiteral("DataSet"));
            if (dsName.isEmpty()) {
                lineNumber = 1;
                put(*band);
                continue;
            }
            const ReportDataSet *ds = dataSet(dsName);
            // A data band naming an unknown data set is left out entirely.
            if (!ds) {
                note(QStringLiteral("band \"%1\": no data set \"%2\"").arg(band->name, dsName));
                continue;
            }
            // The data set's current row stays at its last index after the loop, which later bands
            // read.
            for (int row = 0; row < ds->rows.size(); ++row) {
                currentRow[ds] = row;
                lineNumber = row + 1;
                // The row counts in the sums of the page it is printed on.
                makeRoom(*band);
                addRow(*band);
                put(*band);
            }
        }
        // The last page gets its footer here; newPage() gives one to each earlier page.
        finishPage();
    }

    // Both references must outlive the Layout; prepare() keeps it within one call.
    const ReportTemplate &report;
    const QList<const ReportDataSet *> &dataSets;
    QStringList *log;
    QHash<QString, QVariant> variables;
    QHash<const ReportDataSet *, int> currentRow;
    QVector<Aggregate> aggregates;
    QStringList dataBands;
    QString firstDataBand;
    QVector<BandSettings> bands;
    const QDateTime now = QDateTime::currentDateTime();
    int lineNumber = 0;

    PreparedReport result;
    QSizeF paper;
    // Pixels: the left margin, the top of the body, the bottom margin's edge and the next band's
    // top.
    double left = 0, top = 0, bottom = 0, y = 0;
    const BandSettings *pageHeader = nullptr;
    const BandSettings *pageFooter = nullptr;
    bool pageHasBody = false;
    bool titlePending = false;
};

// Texts of a page in reading order: lines of items sharing a top, each line left to right.
QVector<QVector<const PreparedReport::Item *>> textLines(const PreparedReport::Page &page)
{
    // Items are grouped by their top rounded to a whole pixel, so tops of 99.8 and 100.2 share a
    // line; the stable sort keeps items with equal top and left in page order.
    QVector<const PreparedReport::Item *> items;
    for (const PreparedReport::Item &item : page.items)
        if (item.kind == PreparedReport::Item::Text)
            items.append(&item);
    std::stable_sort(items.begin(), items.end(), [](const PreparedReport::Item *a, const PreparedReport::Item *b) {
        const int ya = qRound(a->rect.top()), yb = qRound(b->rect.top());
        return ya != yb ? ya < yb : a->rect.left() < b->rect.left();
    });
    QVector<QVector<const PreparedReport::Item *>> lines;
    // No rounded top can equal INT_MIN, so the first item always opens a line.
    int lastTop = INT_MIN;
    for (const PreparedReport::Item *item : qAsConst(items)) {
        const int t = qRound(item->rect.top());
        if (lines.isEmpty() || t != lastTop)
            lines.append(QVector<const PreparedReport::Item *>());
        lines.last().append(item);
        lastTop = t;
    }
    return lines;
}

bool writeAll(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an earlier file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QString cssColourFree(const QFont &font)
{
    // Each family is single-quoted after removing quotes and "<", so a name cannot end the quoted
    // family or the style attribute; the two families for Arial give 'Arial','Liberation Sans'.
    // Strike-out is not written.
    QStringList families;
    for (const QString &family : font.families().isEmpty() ? QStringList{font.family()} : font.families())
        families << QLatin1Char('\'') + QString(family).remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char('<')) + QLatin1Char('\'');
    return QStringLiteral("font-family:%1;font-size:%2pt;%3%4%5")
        .arg(families.join(QLatin1Char(',')))
        .arg(font.pointSizeF())
        .arg(font.bold() ? QStringLiteral("font-weight:bold;") : QString())
        .arg(font.italic() ? QStringLiteral("font-style:italic;") : QString())
        .arg(font.underline() ? QStringLiteral("text-decoration:underline;") : QString());
}

} // namespace

bool ReportDataSet::readFrom(QSqlQuery &query, const std::function<bool(const QVector<QVariant> &)> &accept)
{
    // The old fields and rows are dropped first, so a failed read leaves an empty data set.
    fields.clear();
    rows.clear();
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        // Some ODBC drivers give the length of a non-Latin column name in bytes, and the name
        // comes with a zero and stray characters after it.
        QString field = record.fieldName(i);
        const int zero = field.indexOf(QChar(0));
        fields << (zero < 0 ? field : field.left(zero));
    }
    while (query.next()) {
        QVector<QVariant> row(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            row[i] = query.value(i);
        // The callback sees each row before it is stored; false empties the set and ends the read
        // with false.
        if (accept && !accept(row)) {
            rows.clear();
            return false;
        }
        rows.append(row);
    }
    // A driver that hands the rows on as they come ends them early on an error.
    if (query.lastError().isValid()) {
        rows.clear();
        return false;
    }
    return true;
}

int ReportDataSet::fieldIndex(const QString &field) const
{
    // The first field matching without regard to case wins; -1 when none does.
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QSizeF PreparedReport::pixelSize(const Page &page)
{
    return page.paperMm * pixelsPerMm();
}

QSizeF ReportEngine::paperSize(const TemplateNode &page)
{
    // Missing sizes count as 210 by 297 mm, and a non-positive width or height gives A4. A
    // landscape page given upright as 210 by 297 becomes 297 by 210, while 297 by 210 stays.
    QSizeF paper(page.number(QStringLiteral("PaperWidth"), 210), page.number(QStringLiteral("PaperHeight"), 297));
    if (paper.width() <= 0 || paper.height() <= 0)
        paper = QSizeF(210, 297);
    // A landscape page may give its size upright or as it lies.
    if (page.attribute(QStringLiteral("Orientation")) == QLatin1String("poLandscape") && paper.width() < paper.height())
        paper.transpose();
    return paper;
}

PreparedReport ReportEngine::prepare(const ReportTemplate &report, const QList<const ReportDataSet *> &dataSets,
                                     QStringList *log, const QString &formName)
{
    Layout layout(report, dataSets, log);
    PreparedReport prepared = layout.run();
    // The name comes from ReportOptions.Name, else the form's name, else the template's file name
    // without its last suffix.
    prepared.name = report.root().attribute(QStringLiteral("ReportOptions.Name")).trimmed();
    if (prepared.name.isEmpty())
        prepared.name = formName.trimmed();
    if (prepared.name.isEmpty())
        prepared.name = QFileInfo(report.fileName()).completeBaseName();
    return prepared;
}

void ReportEngine::paintPage(QPainter &painter, const PreparedReport::Page &page)
{
    // Fonts are sized in points at the device's resolution; the painter's transform already
    // brings 96 pixels per inch to the device, so the points are taken back to 96 per inch.
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    // At 300 dpi, fontScale is 0.32, undoing the painter's scale of 3.125 for font sizes only; at
    // 96 dpi, or without a device, it is 1.
    const double fontScale = dpi > 0 ? 96.0 / dpi : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const PreparedReport::Item &item : page.items) {
        QPen pen(Qt::black);
        // Every pen is at least half a pixel wide, so a zero frame width still draws.
        pen.setWidthF(qMax(0.5, item.frameWidth));
        painter.setPen(pen);
        if (item.kind == PreparedReport::Item::Line) {
            painter.drawLine(item.rect.topLeft(), item.rect.bottomRight());
            continue;
        }
        const QRectF r = item.rect;
        if (item.frame & 1)
            painter.drawLine(r.topLeft(), r.bottomLeft());
        if (item.frame & 2)
            painter.drawLine(r.topRight(), r.bottomRight());
        if (item.frame & 4)
            painter.drawLine(r.topLeft(), r.topRight());
        if (item.frame & 8)
            painter.drawLine(r.bottomLeft(), r.bottomRight());
        QFont font = item.font;
        font.setPointSizeF(item.font.pointSizeF() * fontScale);
        painter.setFont(font);
        // The text is inset 2 pixels left and right and 1 at the top and bottom, as the HTML
        // export pads its boxes.
        painter.drawText(r.adjusted(2, 1, -2, -1), item.alignment | (item.wordWrap ? Qt::TextWordWrap : 0), item.text);
    }
    painter.restore();
}

QImage ReportEngine::renderPage(const PreparedReport::Page &page, double zoom)
{
    const QSizeF size = PreparedReport::pixelSize(page) * zoom;
    // The image is at least 1 by 1 pixel even for an empty paper size, and is marked as 96 dpi (96
    // / 0.0254 dots per metre), so paintPage() keeps the font sizes.
    QImage image(qMax(1, qRound(size.width())), qMax(1, qRound(size.height())), QImage::Format_RGB32);
    const int dpm = qRound(96 / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(zoom, zoom);
    paintPage(painter, page);
    return image;
}

QPageLayout ReportEngine::pageLayout(const PreparedReport::Page &page)
{
    // A page size is given upright; the orientation turns it. A landscape size given as it
    // lies would be turned back to portrait and lose everything right of the short side.
    const bool landscape = page.paperMm.width() > page.paperMm.height();
    // A paper of 297 by 210 mm becomes a 210 by 297 mm size with landscape orientation.
    QPageLayout layout(QPageSize(landscape ? page.paperMm.transposed() : page.paperMm, QPageSize::Millimeter),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
    // The pages carry their margins: the paper's corner is the origin whatever a printer's
    // least margins.
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

bool ReportEngine::printTo(QPagedPaintDevice &device, const PreparedReport &report, int fromPage, int toPage)
{
    // A negative toPage or one past the end means the last page; a negative fromPage means the
    // first.
    if (toPage < 0 || toPage >= report.pages.size())
        toPage = report.pages.size() - 1;
    QPainter painter;
    for (int p = qMax(0, fromPage); p <= toPage; ++p) {
        const PreparedReport::Page &page = report.pages.at(p);
        // A device that cannot change the paper within a document keeps the first page's.
        device.setPageLayout(pageLayout(page));
        // The painter starts on the first page printed, after that page's layout is set; later
        // pages get their layout before newPage(). When no page falls in the range, nothing is
        // begun and the result is true.
        if (!painter.isActive()) {
            if (!painter.begin(&device))
                return false;
        } else if (!device.newPage()) {
            return false;
        }
        // The device's own resolution to 96 pixels per inch.
        painter.resetTransform();
        // At 300 dpi the scale is 3.125, so the page's 96-per-inch pixels cover the same paper.
        const double scale = device.logicalDpiX() / 96.0;
        painter.scale(scale, scale);
        paintPage(painter, page);
    }
    return !painter.isActive() || painter.end();
}

QByteArray ReportEngine::toHtml(const PreparedReport &report)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tablora</title>\n"
                                  "<style>.page{position:relative;margin:8px auto;border:1px solid #999;background:#fff}"
                                  ".page div{position:absolute;overflow:hidden;white-space:pre-wrap;box-sizing:border-box;padding:1px 2px}"
                                  ".page hr{position:absolute;margin:0;border:0;border-top:1px solid #000}</style></head><body>\n");
    for (const PreparedReport::Page &page : report.pages) {
        const QSizeF size = PreparedReport::pixelSize(page);
        // Each page is a relatively placed box of its pixel size, and its items are placed
        // absolutely inside it in the same pixels.
        html += QStringLiteral("<div class=\"page\" style=\"width:%1px;height:%2px\">\n").arg(qRound(size.width())).arg(qRound(size.height()));
        for (const PreparedReport::Item &item : page.items) {
            const QRectF r = item.rect;
            if (item.kind == PreparedReport::Item::Line) {
                // A line becomes a rule with a 1-pixel top border, at least 1 pixel wide, drawn
                // along the top of its rectangle.
                html += QStringLiteral("<hr style=\"left:%1px;top:%2px;width:%3px\">\n").arg(r.left()).arg(r.top()).arg(qMax(1.0, r.width()));
                continue;
            }
            QString border;
            const char *sides[] = {"left", "right", "top", "bottom"};
            // Bit b of the frame gives the side at index b, so 1 is left, 2 right, 4 top and 8
            // bottom, as paintPage() draws them.
            for (int b = 0; b < 4; ++b)
                if (item.frame & (1 << b))
                    border += QStringLiteral("border-%1:1px solid #000;").arg(QLatin1String(sides[b]));
            // Right is tested before centre and justify, and an item with none of these is left
            // aligned.
            const QString align = item.alignment & Qt::AlignRight ? QStringLiteral("right")
                : item.alignment & Qt::AlignHCenter           ? QStringLiteral("center")
                : item.alignment & Qt::AlignJustify           ? QStringLiteral("justify")
                                                              : QStringLiteral("left");
            html += QStringLiteral("<div style=\"left:%1px;top:%2px;width:%3px;height:%4px;text-align:%5;%6%7\">%8</div>\n")
                        .arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height())
                        .arg(align, border, cssColourFree(item.font), item.text.toHtmlEscaped());
        }
        html += QStringLiteral("</div>\n");
    }
    html += QStringLiteral("</body></html>\n");
    return html.toUtf8();
}

QString ReportEngine::toCsv(const PreparedReport &report)
{
    // Each text line of each page becomes one CSV record ending in CR LF, with pages following one
    // another without a break.
    QString out;
    for (const PreparedReport::Page &page : report.pages)
        for (const auto &line : textLines(page)) {
            QStringList fields;
            for (const PreparedReport::Item *item : line)
                fields << item->text;
            out += CsvText::line(fields) + QStringLiteral("\r\n");
        }
    return out;
}

QString ReportEngine::toText(const PreparedReport &report)
{
    // One character for every 7 pixels keeps the columns where the page has them.
    const double charWidth = 7.0;
    QString out;
    for (int p = 0; p < report.pages.size(); ++p) {
        // Pages are separated by a form feed; line breaks within an item turn into blanks.
        if (p > 0)
            out += QLatin1Char('\f');
        for (const auto &line : textLines(report.pages.at(p))) {
            QString text;
            for (const PreparedReport::Item *item : line) {
                const int column = qMax(0, qRound(item->rect.left() / charWidth));
                if (!text.isEmpty())
                    text += QLatin1Char(' ');
                if (text.size() < column)
                    text += QString(column - text.size(), QLatin1Char(' '));
                text += QString(item->text).replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
            }
            out += text + QStringLiteral("\r\n");
        }
    }
    return out;
}

bool ReportEngine::exportTo(const PreparedReport &report, ExportFormat format, const QString &path, QString *error)
{
    switch (format) {
    case Pdf: {
        {
            // Opening the path first reports an unwritable path with the file's own error text;
            // the probe is closed at the end of its scope, before the writer opens the file.
            QFile probe(path);
            if (!probe.open(QIODevice::WriteOnly)) {
                if (error)
                    *error = probe.errorString();
                return false;
            }
        }
        QPdfWriter writer(path);
        writer.setCreator(QStringLiteral("Tablora"));
        // The report's own name, as the export proposes it for the file; the program is the creator.
        writer.setTitle(report.name.isEmpty() ? QStringLiteral("Tablora") : report.name);
        // At 300 dpi printTo() scales the 96-per-inch pages by 3.125.
        writer.setResolution(300);
        if (report.pages.isEmpty()) {
            QPainter painter(&writer);   // an empty report is one blank page
            return painter.end();
        }
        if (!printTo(writer, report)) {
            if (error)
                *error = QStringLiteral("PDF не записан");
            return false;
        }
        return true;
    }
    case Html:
        return writeAll(path, toHtml(report), error);
    case Csv:
        // CSV and plain text are encoded with the file codec from SystemUtils, while HTML is
        // always UTF-8 to match its meta charset.
        return writeAll(path, SystemUtils::getFileCodec()->fromUnicode(toCsv(report)), error);
    case Text:
        return writeAll(path, SystemUtils::getFileCodec()->fromUnicode(toText(report)), error);
    }
    return false;
}

QString ReportEngine::formatValue(const QVariant &value, const QString &kind, const QString &format,
                                  const QString &decimalSeparator, const QString &thousandSeparator)
{
    // The format is read again on each call; Layout keeps one DisplayFormat per object instead.
    return DisplayFormat(kind, format, decimalSeparator, thousandSeparator).apply(value);
}
