// Fills a report template with data sets and variables, lays it out on pages, paints the pages
// and exports them. What a template may hold: pages with paper size, orientation and margins;
// the bands report title, page header, master data (one copy for every row of its data set),
// data footer, report summary and page footer; text objects with position, font, alignment,
// frame, display format and expressions in brackets ("[DataSet.\"Field\"]", a variable,
// "[Page#]", "[TotalPages#]", "[Line#]", "[Date]", "[Time]", and SUM, COUNT, AVG, MIN and MAX
// over a data band such as "[SUM(<DataSet.\"Field\">,MasterData1,2)]"); lines. Any other object
// is skipped with a log line; scripts are never run. Positions are screen pixels at 96 per inch,
// paper sizes and margins millimetres. Each object's settings are read once per report; the
// rows only fill them in.
#ifndef REPORTENGINE_H
#define REPORTENGINE_H

#include <functional>
#include <QFont>
#include <QList>
#include <QLineF>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QImage;
class QPagedPaintDevice;
class QPainter;
class QSqlQuery;
class ReportTemplate;
struct TemplateNode;

// The rows of one data set as the report sees them.
struct ReportDataSet
{
    QString name;            // the name the template uses
    QString componentName;   // the component's own name; the template may use it too
    QStringList fields;
    QVector<QVector<QVariant>> rows;
    bool open = false;

    // Reads every row of an executed query; fields named as the query names its columns. Each
    // row read is offered to accept, when given, and reading stops at a row it does not take.
    // False, with no rows kept, when it stopped so, or when the rows stopped before their end
    // (the query failed or the connection was lost).
    bool readFrom(QSqlQuery &query, const std::function<bool(const QVector<QVariant> &)> &accept = {});
    int fieldIndex(const QString &field) const;
};

// One laid-out report: pages of positioned texts and lines.
struct PreparedReport
{
    struct Item {
        enum Kind { Text, Line };
        Kind kind = Text;
        QRectF rect;                 // pixels on the page, margins included
        QString text;
        QFont font;
        int alignment = 0;           // Qt::Alignment
        int frame = 0;               // 1 left, 2 right, 4 top, 8 bottom
        double frameWidth = 1;
        bool wordWrap = true;
    };
    struct Page {
        QSizeF paperMm;
        QVector<Item> items;
    };
    QVector<Page> pages;
    // The report's name, the title of an exported PDF and the name an export proposes for its
    // file: the template's own report name, else the name its print form bears, else its file's
    // name without the extension.
    QString name;

    static double pixelsPerMm() { return 96.0 / 25.4; }
    static QSizeF pixelSize(const Page &page);
};

class ReportEngine
{
public:
    enum ExportFormat { Pdf, Html, Csv, Text };

    // Lays the template out with the data sets and the report's variables. Objects the engine
    // does not know are skipped; each kind once in *log. formName: the name of the print form
    // the template belongs to, for a template without a name of its own.
    static PreparedReport prepare(const ReportTemplate &report, const QList<const ReportDataSet *> &dataSets,
                                  QStringList *log = nullptr, const QString &formName = QString());

    // A template page's paper in millimetres as it lies: its size turned to its orientation.
    static QSizeF paperSize(const TemplateNode &page);

    // Paints one page at 96 pixels per inch; the painter's transform scales it.
    static void paintPage(QPainter &painter, const PreparedReport::Page &page);
    // The page as a picture, zoom 1.0 being 96 pixels per inch.
    static QImage renderPage(const PreparedReport::Page &page, double zoom);
    // The page's own paper size and orientation, margins left to the page's content.
    static QPageLayout pageLayout(const PreparedReport::Page &page);
    // Prints or writes every page on a paged device (a printer, a PDF writer), each page on
    // its own paper size and orientation.
    static bool printTo(QPagedPaintDevice &device, const PreparedReport &report, int fromPage = 0, int toPage = -1);

    // Writes the report in a format; false with the reason in *error. PDF carries the author
    // "Tablora"; HTML is escaped; CSV (";", quoted where needed) and plain text are in the
    // code page set for files that outside programs read.
    static bool exportTo(const PreparedReport &report, ExportFormat format, const QString &path,
                         QString *error = nullptr);
    static QByteArray toHtml(const PreparedReport &report);
    static QString toCsv(const PreparedReport &report);
    static QString toText(const PreparedReport &report);

    // A value shown with a display format of the template: "fkNumeric" with a picture such as
    // "#,##0.00;-#,##0.00;0" or a form such as "%2.2n", the decimal and thousand separators
    // given; "fkDateTime" with a picture such as "dd.mm.yyyy hh:nn"; "fkBoolean".
    static QString formatValue(const QVariant &value, const QString &kind, const QString &format,
                               const QString &decimalSeparator, const QString &thousandSeparator);
};

#endif
