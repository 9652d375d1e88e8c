#include "reportengine.h"

#include "csvtext.h"
#include "reporttemplate.h"
#include "systemutils.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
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

const QString titleType = QStringLiteral("TfrxReportTitle");
const QString pageHeaderType = QStringLiteral("TfrxPageHeader");
const QString headerType = QStringLiteral("TfrxHeader");
const QString masterType = QStringLiteral("TfrxMasterData");
const QString footerType = QStringLiteral("TfrxFooter");
const QString summaryType = QStringLiteral("TfrxReportSummary");
const QString pageFooterType = QStringLiteral("TfrxPageFooter");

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
    const QString text = value.trimmed();
    if (text.size() >= 2 && ((text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
                             || (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))))
        return text.mid(1, text.size() - 2);
    return value;
}

bool toNumber(const QVariant &value, double *number)
{
    bool ok = false;
    switch (value.type()) {
    case QVariant::Int: case QVariant::UInt: case QVariant::LongLong: case QVariant::ULongLong:
    case QVariant::Double:
        *number = value.toDouble(&ok);
        return ok;
    default: {
        QString text = value.toString().trimmed();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        text.remove(QLatin1Char(' '));
        text.remove(QChar(0x00A0));
        *number = text.toDouble(&ok);
        return ok && !text.isEmpty();
    }
    }
}

// A sum over the rows of a band: the value summed and the band.
struct Aggregate {
    QString expression;
    QString band;
    double report = 0;
    double page = 0;
};

class Layout
{
public:
    Layout(const ReportTemplate &report, const QList<const ReportDataSet *> &dataSets, QStringList *log)
        : report(report), dataSets(dataSets), log(log)
    {
        for (const ReportTemplate::Variable &v : report.variables())
            if (!v.isCategory())
                variables.insert(v.name.toLower(), v.value);
    }

    PreparedReport run()
    {
        for (const TemplateNode &child : report.root().children) {
            if (child.type == QLatin1String("TfrxReportPage"))
                layoutPage(child);
            else if (child.type == QLatin1String("TfrxDialogPage"))
                note(QStringLiteral("a dialog page is skipped"));
        }
        // One pass over the finished pages puts in the page numbers.
        const QString total = QString::number(result.pages.size());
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
        if (log && !log->contains(line))
            log->append(line);
    }

    const ReportDataSet *dataSet(const QString &name) const
    {
        for (const ReportDataSet *ds : dataSets)
            if (ds->name.compare(name, Qt::CaseInsensitive) == 0)
                return ds;
        for (const ReportDataSet *ds : dataSets)
            if (ds->componentName.compare(name, Qt::CaseInsensitive) == 0)
                return ds;
        return nullptr;
    }

    // --- expressions

    QVariant fieldValue(const QString &dsName, const QString &field, bool *found)
    {
        const ReportDataSet *ds = dataSet(dsName);
        *found = ds != nullptr;
        if (!ds)
            return QVariant();
        const int column = ds->fieldIndex(field);
        if (column < 0) {
            note(QStringLiteral("data set \"%1\" has no field \"%2\"").arg(dsName, field));
            return QVariant();
        }
        const int row = currentRow.value(ds, 0);
        if (row < 0 || row >= ds->rows.size())
            return QVariant();
        return ds->rows.at(row).value(column);
    }

    // The value of one expression; *marked when it is a page number mark.
    QVariant evaluate(QString expression, const QString &bandType)
    {
        expression = expression.trimmed();
        if (expression.startsWith(QLatin1Char('<')) && expression.endsWith(QLatin1Char('>')))
            expression = expression.mid(1, expression.size() - 2).trimmed();
        if (expression.compare(QLatin1String("Page#"), Qt::CaseInsensitive) == 0
            || expression.compare(QLatin1String("Page"), Qt::CaseInsensitive) == 0)
            return QString(pageMark);
        if (expression.compare(QLatin1String("TotalPages#"), Qt::CaseInsensitive) == 0
            || expression.compare(QLatin1String("TotalPages"), Qt::CaseInsensitive) == 0)
            return QString(totalPagesMark);
        if (expression.compare(QLatin1String("Line#"), Qt::CaseInsensitive) == 0
            || expression.compare(QLatin1String("Line"), Qt::CaseInsensitive) == 0)
            return lineNumber;
        if (expression.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0)
            return now.date();
        if (expression.compare(QLatin1String("Time"), Qt::CaseInsensitive) == 0)
            return now.time();
        static const QRegularExpression sum(QStringLiteral("^SUM\\s*\\((.*)\\)$"),
                                            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch sumMatch = sum.match(expression);
        if (sumMatch.hasMatch()) {
            const Aggregate *a = aggregate(sumMatch.captured(1));
            if (!a)
                return QVariant();
            return bandType == pageFooterType ? a->page : a->report;
        }
        static const QRegularExpression field(QStringLiteral("^([^.\"]+)\\.(?:\"(.*)\"|([^.\"]+))$"));
        const QRegularExpressionMatch fieldMatch = field.match(expression);
        if (fieldMatch.hasMatch()) {
            bool found = false;
            const QVariant value = fieldValue(fieldMatch.captured(1).trimmed(),
                                              fieldMatch.captured(2).isNull() ? fieldMatch.captured(3).trimmed()
                                                                              : fieldMatch.captured(2),
                                              &found);
            if (found)
                return value;
        }
        const auto var = variables.constFind(expression.toLower());
        if (var != variables.constEnd()) {
            const QVariant value = var.value();
            return value.type() == QVariant::String ? QVariant(unquote(value.toString())) : value;
        }
        if (expression.size() >= 2 && expression.startsWith(QLatin1Char('\'')) && expression.endsWith(QLatin1Char('\'')))
            return expression.mid(1, expression.size() - 2);
        note(QStringLiteral("expression \"%1\" is not known; left empty").arg(expression));
        return QVariant();
    }

    // Splits "expression,Band" at the last comma outside quotes and angle brackets.
    static bool splitAggregate(const QString &arguments, QString *expression, QString *band)
    {
        bool quoted = false;
        int depth = 0;
        int comma = -1;
        for (int i = 0; i < arguments.size(); ++i) {
            const QChar c = arguments.at(i);
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (!quoted && (c == QLatin1Char('<') || c == QLatin1Char('(')))
                ++depth;
            else if (!quoted && (c == QLatin1Char('>') || c == QLatin1Char(')')))
                --depth;
            else if (!quoted && depth == 0 && c == QLatin1Char(','))
                comma = i;
        }
        if (comma < 0) {
            *expression = arguments.trimmed();
            band->clear();
        } else {
            *expression = arguments.left(comma).trimmed();
            *band = arguments.mid(comma + 1).trimmed();
        }
        return !expression->isEmpty();
    }

    const Aggregate *aggregate(const QString &arguments) const
    {
        QString expression, band;
        if (!splitAggregate(arguments, &expression, &band))
            return nullptr;
        for (const Aggregate &a : aggregates)
            if (a.expression == expression && (band.isEmpty() || a.band.compare(band, Qt::CaseInsensitive) == 0))
                return &a;
        return nullptr;
    }

    // Finds every sum the page's texts ask for, so that the rows can add to it as they print.
    void collectAggregates(const TemplateNode &node, const QString &firstMaster)
    {
        static const QRegularExpression sum(QStringLiteral("SUM\\s*\\(([^\\]]*)\\)"), QRegularExpression::CaseInsensitiveOption);
        auto it = sum.globalMatch(node.attribute(QStringLiteral("Text")));
        while (it.hasNext()) {
            Aggregate a;
            if (!splitAggregate(it.next().captured(1), &a.expression, &a.band))
                continue;
            if (a.band.isEmpty())
                a.band = firstMaster;
            bool known = false;
            for (const Aggregate &b : qAsConst(aggregates))
                known = known || (b.expression == a.expression && b.band == a.band);
            if (!known)
                aggregates.append(a);
        }
        for (const TemplateNode &child : node.children)
            collectAggregates(child, firstMaster);
    }

    void addRowToAggregates(const QString &band)
    {
        for (Aggregate &a : aggregates) {
            if (a.band.compare(band, Qt::CaseInsensitive) != 0)
                continue;
            double n = 0;
            if (toNumber(evaluate(a.expression, masterType), &n)) {
                a.report += n;
                a.page += n;
            }
        }
    }

    QString display(const QVariant &value, const TemplateNode &object) const
    {
        const QString kind = object.attribute(QStringLiteral("DisplayFormat.Kind"));
        if (!kind.isEmpty() && !value.isNull())
            return ReportEngine::formatValue(value, kind, object.attribute(QStringLiteral("DisplayFormat.FormatStr")),
                                             object.attribute(QStringLiteral("DisplayFormat.DecimalSeparator"), QStringLiteral(",")),
                                             object.attribute(QStringLiteral("DisplayFormat.ThousandSeparator"), QString(QChar(0x00A0))));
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
    QString fill(const TemplateNode &object, const QString &bandType)
    {
        const QString text = object.attribute(QStringLiteral("Text"));
        if (object.attribute(QStringLiteral("AllowExpressions")).compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return withoutMarks(text);
        QString out;
        int i = 0;
        while (i < text.size()) {
            const QChar c = text.at(i);
            if (c != QLatin1Char('[')) {
                if (c != pageMark && c != totalPagesMark)
                    out += c;
                ++i;
                continue;
            }
            // The matching "]", skipping quoted parts and nested brackets.
            int depth = 0;
            bool quoted = false;
            int end = -1;
            for (int j = i + 1; j < text.size() && end < 0; ++j) {
                const QChar d = text.at(j);
                if (d == QLatin1Char('"'))
                    quoted = !quoted;
                else if (!quoted && d == QLatin1Char('['))
                    ++depth;
                else if (!quoted && d == QLatin1Char(']'))
                    depth == 0 ? end = j : --depth;
            }
            if (end < 0) {
                out += withoutMarks(text.mid(i));
                break;
            }
            const QVariant value = evaluate(text.mid(i + 1, end - i - 1), bandType);
            const QString shown = value.toString();
            if (shown.size() == 1 && (shown.at(0) == pageMark || shown.at(0) == totalPagesMark))
                out += shown;
            else
                out += withoutMarks(display(value, object));
            i = end + 1;
        }
        return out;
    }

    // --- laying out

    QFont fontOf(const TemplateNode &object) const
    {
        QFont font(object.attribute(QStringLiteral("Font.Name"), QStringLiteral("Arial")));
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

    void placeBand(const TemplateNode &band, double y)
    {
        PreparedReport::Page &page = result.pages.last();
        for (const TemplateNode &object : band.children) {
            const QRectF rect(left + object.number(QStringLiteral("Left")), y + object.number(QStringLiteral("Top")),
                              object.number(QStringLiteral("Width")), object.number(QStringLiteral("Height")));
            if (object.attribute(QStringLiteral("Visible")).compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                continue;
            PreparedReport::Item item;
            if (object.type == QLatin1String("TfrxMemoView") || object.type == QLatin1String("TfrxSysMemoView")) {
                item.kind = PreparedReport::Item::Text;
                item.rect = rect;
                item.text = fill(object, band.type);
                item.font = fontOf(object);
                item.alignment = alignmentOf(object);
                item.frame = int(object.number(QStringLiteral("Frame.Typ"), 0)) & 15;
                item.frameWidth = object.number(QStringLiteral("Frame.Width"), 1);
                item.wordWrap = object.attribute(QStringLiteral("WordWrap")).compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
            } else if (object.type == QLatin1String("TfrxLineView")) {
                item.kind = PreparedReport::Item::Line;
                item.rect = rect;
                item.frameWidth = object.number(QStringLiteral("Frame.Width"), 1);
            } else {
                note(QStringLiteral("object \"%1\" of kind %2 is skipped").arg(object.name(), object.type));
                continue;
            }
            page.items.append(item);
        }
    }

    void newPage()
    {
        if (!result.pages.isEmpty())
            finishPage();
        PreparedReport::Page page;
        page.paperMm = paper;
        result.pages.append(page);
        for (Aggregate &a : aggregates)
            a.page = 0;
        y = top;
        if (pageHeader && !(result.pages.size() == 1 && titlePending)) {
            placeBand(*pageHeader, y);
            y += pageHeader->number(QStringLiteral("Height"));
        }
        pageHasBody = false;
    }

    void finishPage()
    {
        if (pageFooter)
            placeBand(*pageFooter, bottom - pageFooter->number(QStringLiteral("Height")));
    }

    // Starts a new page when the band no longer fits above the page footer.
    void makeRoom(const TemplateNode &band)
    {
        const double height = band.number(QStringLiteral("Height"));
        const double limit = bottom - (pageFooter ? pageFooter->number(QStringLiteral("Height")) : 0);
        if (pageHasBody && y + height > limit)
            newPage();
    }

    void put(const TemplateNode &band)
    {
        makeRoom(band);
        placeBand(band, y);
        y += band.number(QStringLiteral("Height"));
        pageHasBody = true;
    }

    void layoutPage(const TemplateNode &templatePage)
    {
        paper = QSizeF(templatePage.number(QStringLiteral("PaperWidth"), 210), templatePage.number(QStringLiteral("PaperHeight"), 297));
        if (paper.width() <= 0 || paper.height() <= 0)
            paper = QSizeF(210, 297);
        if (templatePage.attribute(QStringLiteral("Orientation")) == QLatin1String("poLandscape") && paper.width() < paper.height())
            paper.transpose();
        const double ppm = PreparedReport::pixelsPerMm();
        left = templatePage.number(QStringLiteral("LeftMargin"), 10) * ppm;
        top = templatePage.number(QStringLiteral("TopMargin"), 10) * ppm;
        bottom = (paper.height() - templatePage.number(QStringLiteral("BottomMargin"), 10)) * ppm;

        pageHeader = pageFooter = nullptr;
        QVector<const TemplateNode *> flow;
        QString firstMaster;
        for (const TemplateNode &band : templatePage.children) {
            if (band.type == pageHeaderType)
                pageHeader = &band;
            else if (band.type == pageFooterType)
                pageFooter = &band;
            else if (band.type == titleType || band.type == headerType || band.type == masterType
                     || band.type == footerType || band.type == summaryType)
                flow.append(&band);
            else
                note(QStringLiteral("band \"%1\" of kind %2 is skipped").arg(band.name(), band.type));
            if (band.type == masterType && firstMaster.isEmpty())
                firstMaster = band.name();
        }
        // Bands follow one another as they stand on the page; the title comes first and the
        // summary last.
        auto rank = [](const TemplateNode *b) { return b->type == titleType ? 0 : b->type == summaryType ? 2 : 1; };
        std::stable_sort(flow.begin(), flow.end(), [&](const TemplateNode *a, const TemplateNode *b) {
            if (rank(a) != rank(b))
                return rank(a) < rank(b);
            return a->number(QStringLiteral("Top")) < b->number(QStringLiteral("Top"));
        });
        aggregates.clear();
        collectAggregates(templatePage, firstMaster);

        titlePending = !flow.isEmpty() && flow.first()->type == titleType;
        newPage();
        for (const TemplateNode *band : qAsConst(flow)) {
            if (band->type == titleType) {
                put(*band);
                titlePending = false;
                if (pageHeader) {
                    placeBand(*pageHeader, y);
                    y += pageHeader->number(QStringLiteral("Height"));
                }
                continue;
            }
            if (band->type != masterType) {
                put(*band);
                continue;
            }
            QString dsName = band->attribute(QStringLiteral("DataSetName"));
            if (dsName.isEmpty())
                dsName = band->attribute(QStringLiteral("DataSet"));
            if (dsName.isEmpty()) {
                lineNumber = 1;
                put(*band);
                continue;
            }
            const ReportDataSet *ds = dataSet(dsName);
            if (!ds) {
                note(QStringLiteral("band \"%1\": no data set \"%2\"").arg(band->name(), dsName));
                continue;
            }
            for (int row = 0; row < ds->rows.size(); ++row) {
                currentRow[ds] = row;
                lineNumber = row + 1;
                // The row counts in the sums of the page it is printed on.
                makeRoom(*band);
                addRowToAggregates(band->name());
                put(*band);
            }
        }
        finishPage();
    }

    const ReportTemplate &report;
    const QList<const ReportDataSet *> &dataSets;
    QStringList *log;
    QHash<QString, QVariant> variables;
    QHash<const ReportDataSet *, int> currentRow;
    QVector<Aggregate> aggregates;
    const QDateTime now = QDateTime::currentDateTime();
    int lineNumber = 0;

    PreparedReport result;
    QSizeF paper;
    double left = 0, top = 0, bottom = 0, y = 0;
    const TemplateNode *pageHeader = nullptr;
    const TemplateNode *pageFooter = nullptr;
    bool pageHasBody = false;
    bool titlePending = false;
};

// Texts of a page in reading order: lines of items sharing a top, each line left to right.
QVector<QVector<const PreparedReport::Item *>> textLines(const PreparedReport::Page &page)
{
    QVector<const PreparedReport::Item *> items;
    for (const PreparedReport::Item &item : page.items)
        if (item.kind == PreparedReport::Item::Text)
            items.append(&item);
    std::stable_sort(items.begin(), items.end(), [](const PreparedReport::Item *a, const PreparedReport::Item *b) {
        const int ya = qRound(a->rect.top()), yb = qRound(b->rect.top());
        return ya != yb ? ya < yb : a->rect.left() < b->rect.left();
    });
    QVector<QVector<const PreparedReport::Item *>> lines;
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
    return QStringLiteral("font-family:'%1';font-size:%2pt;%3%4%5")
        .arg(QString(font.family()).remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char('<')))
        .arg(font.pointSizeF())
        .arg(font.bold() ? QStringLiteral("font-weight:bold;") : QString())
        .arg(font.italic() ? QStringLiteral("font-style:italic;") : QString())
        .arg(font.underline() ? QStringLiteral("text-decoration:underline;") : QString());
}

} // namespace

void ReportDataSet::readFrom(QSqlQuery &query)
{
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
        rows.append(row);
    }
}

int ReportDataSet::fieldIndex(const QString &field) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QSizeF PreparedReport::pixelSize(const Page &page)
{
    return page.paperMm * pixelsPerMm();
}

PreparedReport ReportEngine::prepare(const ReportTemplate &report, const QList<const ReportDataSet *> &dataSets,
                                     QStringList *log)
{
    Layout layout(report, dataSets, log);
    return layout.run();
}

void ReportEngine::paintPage(QPainter &painter, const PreparedReport::Page &page)
{
    // Fonts are sized in points at the device's resolution; the painter's transform already
    // brings 96 pixels per inch to the device, so the points are taken back to 96 per inch.
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    const double fontScale = dpi > 0 ? 96.0 / dpi : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const PreparedReport::Item &item : page.items) {
        QPen pen(Qt::black);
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
        painter.drawText(r.adjusted(2, 1, -2, -1), item.alignment | (item.wordWrap ? Qt::TextWordWrap : 0), item.text);
    }
    painter.restore();
}

QImage ReportEngine::renderPage(const PreparedReport::Page &page, double zoom)
{
    const QSizeF size = PreparedReport::pixelSize(page) * zoom;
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

bool ReportEngine::printTo(QPagedPaintDevice &device, const PreparedReport &report, int fromPage, int toPage)
{
    if (toPage < 0 || toPage >= report.pages.size())
        toPage = report.pages.size() - 1;
    QPainter painter;
    for (int p = qMax(0, fromPage); p <= toPage; ++p) {
        const PreparedReport::Page &page = report.pages.at(p);
        const QPageLayout layout(QPageSize(page.paperMm, QPageSize::Millimeter),
                                 page.paperMm.width() > page.paperMm.height() ? QPageLayout::Landscape : QPageLayout::Portrait,
                                 QMarginsF());
        device.setPageLayout(layout);
        if (!painter.isActive()) {
            if (!painter.begin(&device))
                return false;
        } else if (!device.newPage()) {
            return false;
        }
        // The device's own resolution to 96 pixels per inch.
        painter.resetTransform();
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
        html += QStringLiteral("<div class=\"page\" style=\"width:%1px;height:%2px\">\n").arg(qRound(size.width())).arg(qRound(size.height()));
        for (const PreparedReport::Item &item : page.items) {
            const QRectF r = item.rect;
            if (item.kind == PreparedReport::Item::Line) {
                html += QStringLiteral("<hr style=\"left:%1px;top:%2px;width:%3px\">\n").arg(r.left()).arg(r.top()).arg(qMax(1.0, r.width()));
                continue;
            }
            QString border;
            const char *sides[] = {"left", "right", "top", "bottom"};
            for (int b = 0; b < 4; ++b)
                if (item.frame & (1 << b))
                    border += QStringLiteral("border-%1:1px solid #000;").arg(QLatin1String(sides[b]));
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
            QFile probe(path);
            if (!probe.open(QIODevice::WriteOnly)) {
                if (error)
                    *error = probe.errorString();
                return false;
            }
        }
        QPdfWriter writer(path);
        writer.setCreator(QStringLiteral("Tablora"));
        writer.setTitle(QStringLiteral("Tablora"));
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
        return writeAll(path, SystemUtils::getFileCodec()->fromUnicode(toCsv(report)), error);
    case Text:
        return writeAll(path, SystemUtils::getFileCodec()->fromUnicode(toText(report)), error);
    }
    return false;
}

namespace {

QString groupDigits(const QString &digits, const QString &separator)
{
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits.at(i);
    }
    return out;
}

// A date pattern of the template ("dd.mm.yyyy hh:nn:ss") in Qt's letters.
QString qtDatePattern(QString pattern)
{
    pattern.replace(QStringLiteral("mm"), QStringLiteral("MM"));
    pattern.replace(QStringLiteral("nn"), QStringLiteral("mm"));
    pattern.replace(QStringLiteral("hh"), QStringLiteral("HH"));
    return pattern;
}

} // namespace

QString ReportEngine::formatValue(const QVariant &value, const QString &kind, const QString &format,
                                  const QString &decimalSeparator, const QString &thousandSeparator)
{
    if (kind == QLatin1String("fkNumeric")) {
        double number = 0;
        if (!toNumber(value, &number))
            return value.toString();
        static const QRegularExpression spec(QStringLiteral("%(-?\\d*)(?:\\.(\\d+))?([nfgedm])"), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = spec.match(format);
        if (!m.hasMatch())
            return QString::number(number, 'g', 15).replace(QLatin1Char('.'), decimalSeparator);
        const QChar letter = m.captured(3).at(0).toLower();
        int decimals = m.captured(2).isEmpty() ? 2 : qBound(0, m.captured(2).toInt(), 15);
        if (letter == QLatin1Char('d'))
            decimals = 0;
        if (letter == QLatin1Char('g') || letter == QLatin1Char('e'))
            return QString::number(number, letter.toLatin1(), m.captured(2).isEmpty() ? 15 : decimals)
                .replace(QLatin1Char('.'), decimalSeparator);
        const QString plain = QString::number(std::abs(number), 'f', decimals);
        const int point = plain.indexOf(QLatin1Char('.'));
        QString whole = point < 0 ? plain : plain.left(point);
        const QString fraction = point < 0 ? QString() : plain.mid(point + 1);
        if (letter == QLatin1Char('n') || letter == QLatin1Char('m'))
            whole = groupDigits(whole, thousandSeparator);
        QString out = whole;
        if (!fraction.isEmpty())
            out += decimalSeparator + fraction;
        const bool negative = number < 0 && QString(plain).remove(QLatin1Char('0')).remove(QLatin1Char('.')).size() > 0;
        QString result = (negative ? QStringLiteral("-") : QString()) + format.left(m.capturedStart()) + out
            + format.mid(m.capturedEnd());
        if (negative && m.capturedStart() > 0)
            result = format.left(m.capturedStart()) + QLatin1Char('-') + out + format.mid(m.capturedEnd());
        return result;
    }
    if (kind == QLatin1String("fkDateTime")) {
        const QString pattern = qtDatePattern(format.isEmpty() ? QStringLiteral("dd.mm.yyyy") : format);
        if (value.type() == QVariant::Date)
            return value.toDate().toString(pattern);
        if (value.type() == QVariant::Time)
            return value.toTime().toString(pattern);
        QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            dt = QDateTime::fromString(value.toString(), Qt::ISODate);
        return dt.isValid() ? dt.toString(pattern) : value.toString();
    }
    if (kind == QLatin1String("fkBoolean")) {
        const QStringList names = format.split(QLatin1Char(','));
        const bool truth = value.toBool();
        return names.size() == 2 ? names.at(truth ? 1 : 0) : (truth ? QStringLiteral("True") : QStringLiteral("False"));
    }
    return value.toString();
}
