// The three exports of a dashboard: an HTML page with the table and a picture of the chart, a
// ";"-separated CSV text and a workbook of the spreadsheet application.
#include "dashboardwindow.h"

#include <QAxObject>
#include <QBuffer>
#include <QByteArray>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTableWidget>
#include <QTextCodec>
#include <QTextStream>
#include <QWebView>
#include <QtDebug>

#include "csvtext.h"
#include "dashboardconstants.h"
#include "systemutils.h"
#include "waitdialog.h"

namespace {

// This is the HTML start shared by both page forms. %1 is the escaped caption. The body opened
// here is closed by the text each export appends.
const char exportHead[] =
    "<head >\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n<style>\n"
    " table { width: 100%; border: 1px double black; border-collapse: collapse; }\n"
    " th { text-align: left; border: 1px solid black; }\n td { border: 1px solid black; }\n"
    "</style>\n</head>\n<body>\n<h1 style=\"font-size: 150%; font-family: times\">%1</h1>\n";

// Marks the window busy with an export for as long as it lives.
class ExportGuard
{
public:
    // The flag is set on construction and cleared on every return path by the destructor. Copying
    // is deleted, so only one guard resets the flag.
    explicit ExportGuard(bool &running) : m_running(running) { m_running = true; }
    ~ExportGuard() { m_running = false; }
    ExportGuard(const ExportGuard &) = delete;
    ExportGuard &operator=(const ExportGuard &) = delete;

private:
    bool &m_running;
};

// The message is always logged. The dialog appears only when systemUtils exists.
void showExportError(const QString &message, const QString &detail)
{
    qWarning().noquote() << "DashBoardWindow:" << message << detail;
    if (systemUtils)
        systemUtils->showErrorMessage(message, QString(), detail, QString::fromUtf8("Ошибка"));
}

// The chart as drawn, as the picture element of the page; empty when the chart is not seen.
QString chartPicture(QWebView *view)
{
    // A missing or hidden view gives an empty string, so the page's picture placeholder is filled
    // with nothing.
    if (!view || !view->isVisible())
        return QString();
    // The picture has the view's current size in pixels. It is rendered with the background and
    // child widgets.
    QPixmap pixmap(view->width(), view->height());
    view->render(&pixmap, QPoint(0, 0), QRegion(),
                 QWidget::RenderFlags(QWidget::DrawWindowBackground | QWidget::DrawChildren));
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded in memory and embedded as a base64 data URI, so the page needs no
    // separate image file.
    buffer.open(QIODevice::WriteOnly);
    pixmap.toImage().save(&buffer, "PNG");
    return QStringLiteral("<img src=\"data:image/png;base64,%1\">\n").arg(QString::fromLatin1(png.toBase64()));
}

} // namespace

// Returns one text per column. A column without a header item gives an empty text, so the list
// length always equals columnCount.
QStringList tableHeaderTexts(const QTableWidget *table)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem *item = table->horizontalHeaderItem(c);
        texts << (item ? item->data(Qt::DisplayRole).toString() : QString());
    }
    return texts;
}

// Returns one list per row, each with exactly columnCount texts. A missing cell gives an empty
// text.
QList<QStringList> tableRowTexts(const QTableWidget *table)
{
    QList<QStringList> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem *item = table->item(r, c);
            cells << (item ? item->data(Qt::DisplayRole).toString() : QString());
        }
        rows << cells;
    }
    return rows;
}

// Proposes lastDir/dashboard_dd_MM_yyyy_hh_mm.ext. Returns an empty path when the user cancels.
// Only a chosen path is remembered as the last file.
QString DashBoardWindow::chooseExportFile(const QString &extension, const QString &filter) const
{
    const QString lastDir = systemUtils ? systemUtils->getLastDir() : QDir::homePath();
    const QString proposed = QStringLiteral("%1/%2_%3.%4")
                                 .arg(lastDir, QStringLiteral("dashboard"),
                                      QDateTime::currentDateTime().toString(QStringLiteral("dd_MM_yyyy_hh_mm")),
                                      extension);
    const QString path =
        QFileDialog::getSaveFileName(nullptr, QString::fromUtf8("Выберите путь к файлу"), proposed, filter);
    if (!path.isEmpty() && systemUtils)
        systemUtils->setLastFileName(path);
    return path;
}

void DashBoardWindow::saveDashBoardToHTML(const QString &dashName)
{
    // An unknown dashboard name, or an export already running, ends the call with no message.
    const DashFrame *frame = dashFrames.value(dashName);
    if (!frame || exportRunning)
        return;
    ExportGuard guard(exportRunning);
    // In chart view the page holds only the caption and the picture. In every other view the table
    // comes first.
    const bool chartOnly = frame->viewTypeBox->currentText() == DashBoardConstants::viewTypeChart;
    QString headers;
    for (const QString &text : tableHeaderTexts(frame->tableWidget))
        headers += QStringLiteral("<th style=\"font-size: 100%; font-family: times\">%1</th>").arg(text.toHtmlEscaped());
    QStringList rows;
    for (const QStringList &cells : tableRowTexts(frame->tableWidget)) {
        QString row;
        for (const QString &text : cells)
            row += QStringLiteral("<td>%1</td>").arg(text.toHtmlEscaped());
        rows << QStringLiteral("<tr>%1</tr>").arg(row);
    }
    // The chart is rendered before the save dialog opens.
    const QString picture = chartPicture(frame->chartView);
    // Filled in one pass each: a text holding "%2" stays as it is.
    const QString caption = frame->caption.toHtmlEscaped();
    const QString page = chartOnly
        ? QString::fromUtf8(exportHead).append(QStringLiteral("%2\n</body>")).arg(caption, picture)
        : QString::fromUtf8(exportHead)
              .append(QStringLiteral("<table>\n%2\n%3\n</table>\n%4\n</body>"))
              .arg(caption, headers, rows.join(QLatin1Char('\n')), picture);

    const QString path = chooseExportFile(QStringLiteral("html"),
                                          QString::fromUtf8("Файлы HTML (*.html);;Все файлы (*.*)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    // An open failure reports the path and the system's reason, and nothing is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        showExportError(QString::fromUtf8("Файл %1 не записан").arg(path), file.errorString());
        return;
    }
    // The page declares UTF-8 and is written in it.
    file.write(page.toUtf8());
    // A failed flush or a file error after the write is reported. The file is still closed.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        showExportError(QString::fromUtf8("Файл %1 не записан").arg(path), file.errorString());
    file.close();
}

void DashBoardWindow::saveDashBoardToCSV(const QString &dashName)
{
    const DashFrame *frame = dashFrames.value(dashName);
    if (!frame || exportRunning)
        return;
    ExportGuard guard(exportRunning);
    const QString path =
        chooseExportFile(QStringLiteral("csv"), QString::fromUtf8("Файл CSV (*.csv);;Все файлы (*.*)"));
    if (path.isEmpty())
        return;
    QString text = CsvText::line({frame->caption.simplified()}) + QLatin1Char('\n');
    text += CsvText::line(QStringList{QString()} + tableHeaderTexts(frame->tableWidget)) + QLatin1Char('\n');
    for (const QStringList &cells : tableRowTexts(frame->tableWidget))
        text += CsvText::line(QStringList{QString()} + cells) + QLatin1Char('\n');

    // The code page of files that outside programs read; a character it lacks becomes "?".
    QTextCodec *codec = SystemUtils::getFileCodec();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        showExportError(QString::fromUtf8("Файл %1 не записан").arg(path), file.errorString());
        return;
    }
    // Without a file codec, the text falls back to the local 8-bit encoding.
    file.write(codec ? codec->fromUnicode(text) : text.toLocal8Bit());
    if (!file.flush() || file.error() != QFileDevice::NoError)
        showExportError(QString::fromUtf8("Файл %1 не записан").arg(path), file.errorString());
    file.close();
}

void DashBoardWindow::saveDashBoardToExcel(const QString &dashName)
{
    const DashFrame *frame = dashFrames.value(dashName);
    if (!frame || exportRunning)
        return;
    ExportGuard guard(exportRunning);
    // A null object means the spreadsheet application could not be created. It is then deleted at
    // once and an error is shown.
    auto *application = new QAxObject(QStringLiteral("Excel.Application"), this);
    if (application->isNull()) {
        delete application;
        showExportError(QString::fromUtf8("Не удалось запустить приложение для работы с электронными таблицами"),
                        QString());
        return;
    }
    // On success the application is not quit: it stays open and visible with the saved workbook,
    // and as a child of the window it is deleted with it. On failure it is told to quit and
    // deleted here.
    if (!fillAndSaveWorkbook(*frame, application)) {
        // Nothing is left behind: the unsaved workbook is closed and the hidden application quits.
        application->dynamicCall("Quit()");
        delete application;
    }
}

// Returns true only when the workbook was filled and saved. On every false return the workbook has
// been closed unsaved, and errors other than a cancel have been shown. The caller then shuts down
// the application.
bool DashBoardWindow::fillAndSaveWorkbook(const DashFrame &frame, QAxObject *application)
{
    QString failure;
    // The sub lambda wraps querySubObject. A null parent yields null, so calls can be chained.
    // Only the first failing step's name is kept in failure, and later failures leave it
    // unchanged.
    auto sub = [&failure](QAxObject *from, const char *name, const QVariant &a = QVariant(),
                          const QVariant &b = QVariant()) -> QAxObject * {
        QAxObject *object = from ? from->querySubObject(name, a, b) : nullptr;
        if (!object && failure.isEmpty())
            failure = QString::fromLatin1(name);
        return object;
    };
    // Setting a property on a missing object does nothing, so one failure does not stop the rest
    // of the calls. The failure text decides the outcome.
    auto set = [](QAxObject *object, const char *name, const QVariant &value) {
        if (object)
            object->setProperty(name, value);
    };
    // The new workbook and its first sheet. If any link fails, sheet is null and failure names the
    // first step that failed.
    QAxObject *workbook = sub(sub(application, "Workbooks"), "Add()");
    QAxObject *sheet = sub(sub(workbook, "Sheets"), "Item(1)");
    // Closes the workbook without saving. It is used on every failure path after the workbook
    // exists.
    auto closeWorkbook = [&workbook] {
        if (workbook)
            workbook->dynamicCall("Close(bool)", false);
    };
    if (!sheet) {
        closeWorkbook();
        showExportError(QString::fromUtf8("Книга не создана"), failure);
        return false;
    }
    sheet->dynamicCall("Select()");
    set(sub(sheet, "Columns(int)", 1), "ColumnWidth", 30);
    // Cell (1, 1) gets the caption in a larger bold font.
    QAxObject *title = sub(sheet, "cells(1, 1)");
    if (title) {
        title->dynamicCall("Select()");
        QAxObject *font = sub(title, "Font");
        set(font, "Size", 16);
        set(font, "Bold", true);
        set(title, "Value", frame.caption);
    }

    const QStringList headers = tableHeaderTexts(frame.tableWidget);
    const QList<QStringList> rows = tableRowTexts(frame.tableWidget);
    // The column count comes from the headers. Every row list has the same length, because
    // tableRowTexts fills it to columnCount.
    const int columns = headers.size();
    WaitDialog::createDialog(nullptr, QString());
    WaitDialog::setCancellable(true);
    WaitDialog::showDialog(false);
    // There is one progress step per column. qMax keeps the range at least 1 when the table has no
    // columns.
    WaitDialog::setupProgress(QString::fromUtf8("Выгрузка %1").arg(frame.caption), qMax(columns, 1));
    bool cancelled = false;
    // Sheet column c holds table column c - 1. The loop stops at the first COM failure or when the
    // user cancels.
    for (int c = 1; c <= columns && failure.isEmpty() && !cancelled; ++c) {
        const QString header = headers.at(c - 1);
        // Headers go in row 2. A column with an empty header gets neither a header nor data, but
        // the next column still gets its width.
        if (!header.isEmpty()) {
            QAxObject *cell = sub(sheet, "cells(int, int)", 2, c);
            QAxObject *font = sub(cell, "Font");
            set(font, "Size", 12);
            set(font, "Bold", true);
            set(cell, "VerticalAlignment", -4108);
            set(cell, "Value", header);
        }
        set(sub(sheet, "Columns(int)", c + 1), "ColumnWidth", 30);
        if (!header.isEmpty()) {
            for (int r = 0; r < rows.size() && failure.isEmpty(); ++r) {
                // Data starts at row 3. For example, row 0 of table column 1 goes to cells(3, 2).
                // The "@" number format stores each value as text, so the spreadsheet does not
                // convert it.
                QAxObject *cell = sub(sheet, "cells(int, int)", r + 3, c);
                set(cell, "NumberFormat", QStringLiteral("@"));
                set(cell, "Value", rows.at(r).at(c - 1));
                delete cell;
            }
        }
        // Progress and the cancel check run once per finished column, so a cancel takes effect
        // between columns.
        WaitDialog::refreshDialog(c);
        cancelled = WaitDialog::wasCancelled();
    }
    WaitDialog::setCancellable(false);
    WaitDialog::hideDialog();
    // Borders cover the header row and all data rows. For example, 3 columns and 4 rows give
    // cells(2, 1) through cells(6, 3).
    if (columns > 0 && failure.isEmpty() && !cancelled) {
        QAxObject *first = sub(sheet, "cells(int, int)", 2, 1);
        QAxObject *last = sub(sheet, "cells(int, int)", rows.size() + 2, columns);
        if (first && last) {
            const QVariant from = first->dynamicCall("Address()");
            const QVariant to = last->dynamicCall("Address()");
            set(sub(sub(sheet, "Range(const QVariant&, const QVariant&)", from, to), "Borders"), "LineStyle", 1);
        }
    }
    // A cancel closes the workbook without showing any message.
    if (cancelled) {
        closeWorkbook();
        return false;
    }
    if (!failure.isEmpty()) {
        closeWorkbook();
        showExportError(QString::fromUtf8("Книга не заполнена"), failure);
        return false;
    }

    // The file is chosen only after the sheet is filled. Cancelling the dialog discards the filled
    // workbook.
    const QString path =
        chooseExportFile(QStringLiteral("xlsx"), QString::fromUtf8("Лист Excel (*.xlsx);;Все файлы (*.*)"));
    if (path.isEmpty()) {
        closeWorkbook();
        return false;
    }
    // The path is passed with backslash separators. For example, C:/out/a.xlsx becomes
    // C:\out\a.xlsx, converted to local 8-bit bytes.
    const QByteArray nativePath = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toLocal8Bit();
    // A false result from SaveAs is shown as a write error. No further detail is given.
    if (!workbook->dynamicCall("SaveAs(const QString&)", nativePath).toBool()) {
        closeWorkbook();
        showExportError(QString::fromUtf8("Файл %1 не записан").arg(path), QString());
        return false;
    }
    // Making the application visible hands the saved workbook over to the user.
    application->dynamicCall("SetVisible(bool)", true);
    return true;
}
