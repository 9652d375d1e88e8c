/*
 * Shows a prepared report one page at a time in a dialog. The constructor builds a tool bar
 * (print, an export menu with one entry for each format, page navigation, a zoom list and close)
 * above a scroll area holding a label. The dialog keeps only a page index and a scale. Every
 * change to either goes through refresh(), which renders that page anew with
 * ReportEngine::renderPage and sets the label text and which buttons are enabled. Printing hands
 * the chosen page range to ReportEngine::printTo. Export writes through ReportEngine::exportTo and
 * keeps the chosen folder in the program settings for the next export.
 */
#include "reportpreview.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <applicationconstants.h>

#include "programsettings.h"

namespace {

// Indexed by the ExportFormat value, so the order must stay that of the enum: Pdf, Html, Csv,
// Text.
const char *const exportSuffixes[] = {"pdf", "html", "csv", "txt"};
// Written once a file has been chosen in exportReport and read by exportFolder, so the dialog
// starts where the last export went.
const QString lastExportDirKey = QStringLiteral("Tablora/lastExportDir");

// Each call reads through a new ProgramSettings object, so nothing is cached between exports.
QVariant remembered(const QString &key)
{
    return ProgramSettings().value(key);
}

void remember(const QString &key, const QVariant &value)
{
    ProgramSettings().setValue(key, value);
}

// A report name as a file name: characters that no file name may hold become "_".
QString fileNameOf(const QString &reportName)
{
    // simplified() trims the name and folds inner runs of white space to one blank; for example
    // "Sales: Q1/2 ." becomes "Sales_ Q1_2 ." and then "Sales_ Q1_2" once the trailing dot and
    // blank are chopped. A name that ends up empty gets a fixed default name.
    QString name;
    for (const QChar c : reportName.simplified())
        name += c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c) ? QLatin1Char('_') : c;
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("Отчет") : name;
}

QToolButton *toolButton(QWidget *parent, const QString &text, const QString &tip)
{
    // The parent owns the button, so callers never delete it.
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

QList<double> ReportPreview::zooms()
{
    // The constructor looks up 1.0 in this list to preselect it, so 1.0 must stay one of its
    // values.
    return {0.5, 0.75, 1.0, 1.5, 2.0};
}

QString ReportPreview::exportFolder()
{
    // A remembered folder that has since been deleted or is no longer a folder is passed over.
    const QString last = remembered(lastExportDirKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString ReportPreview::proposedExportPath(ReportEngine::ExportFormat format) const
{
    // For a report named "Sales" and the Csv format this gives "Sales.csv" inside exportFolder().
    return QDir(exportFolder()).filePath(QStringLiteral("%1.%2").arg(fileNameOf(prepared.name),
                                                                     QLatin1String(exportSuffixes[format])));
}

ReportPreview::ReportPreview(const PreparedReport &report, QWidget *parent)
    : QDialog(parent), prepared(report)
{
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    layout->addLayout(bar);

    QToolButton *printButton = toolButton(this, QStringLiteral("Печать"), QStringLiteral("Печать отчета"));
    connect(printButton, &QToolButton::clicked, this, &ReportPreview::print);
    bar->addWidget(printButton);

    QToolButton *exportButton = toolButton(this, QStringLiteral("Экспорт"), QStringLiteral("Экспорт в файл"));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(exportButton);
    const QList<QPair<QString, ReportEngine::ExportFormat>> formats{
        {QStringLiteral("Документ PDF"), ReportEngine::Pdf},
        {QStringLiteral("Страница HTML"), ReportEngine::Html},
        {QStringLiteral("Таблица CSV"), ReportEngine::Csv},
        {QStringLiteral("Простой текст"), ReportEngine::Text}};
    for (const auto &f : formats) {
        const ReportEngine::ExportFormat format = f.second;
        // The format is captured by value, so each menu entry exports in its own format rather
        // than the loop's last one.
        menu->addAction(f.first, this, [this, format] { exportReport(format); });
    }
    exportButton->setMenu(menu);
    bar->addWidget(exportButton);
    bar->addSpacing(16);

    firstButton = toolButton(this, QStringLiteral("|<"), QStringLiteral("Первая страница"));
    previousButton = toolButton(this, QStringLiteral("<"), QStringLiteral("Предыдущая страница"));
    pageLabel = new QLabel(this);
    pageLabel->setMinimumWidth(70);
    pageLabel->setAlignment(Qt::AlignCenter);
    nextButton = toolButton(this, QStringLiteral(">"), QStringLiteral("Следующая страница"));
    lastButton = toolButton(this, QStringLiteral(">|"), QStringLiteral("Последняя страница"));
    connect(firstButton, &QToolButton::clicked, this, &ReportPreview::firstPage);
    connect(previousButton, &QToolButton::clicked, this, &ReportPreview::previousPage);
    connect(nextButton, &QToolButton::clicked, this, &ReportPreview::nextPage);
    connect(lastButton, &QToolButton::clicked, this, &ReportPreview::lastPage);
    bar->addWidget(firstButton);
    bar->addWidget(previousButton);
    bar->addWidget(pageLabel);
    bar->addWidget(nextButton);
    bar->addWidget(lastButton);
    bar->addSpacing(16);

    zoomBox = new QComboBox(this);
    for (double z : zooms())
        zoomBox->addItem(QStringLiteral("%1 %").arg(qRound(z * 100)), z);
    // indexOf compares exactly; 1.0 is the third entry, index 2.
    zoomBox->setCurrentIndex(zooms().indexOf(1.0));
    // activated fires only on a user's choice, so setZoom's own setCurrentIndex call does not set
    // the zoom a second time.
    connect(zoomBox, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { setZoom(zoomBox->itemData(index).toDouble()); });
    bar->addWidget(new QLabel(QStringLiteral("Масштаб:"), this));
    bar->addWidget(zoomBox);
    bar->addStretch();
    QToolButton *closeButton = toolButton(this, QStringLiteral("Закрыть"), QStringLiteral("Закрыть просмотр"));
    connect(closeButton, &QToolButton::clicked, this, &QDialog::accept);
    bar->addWidget(closeButton);

    scroll = new QScrollArea(this);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setBackgroundRole(QPalette::Dark);
    // Created without a parent; setWidget gives it to the scroll area, which then owns it.
    picture = new QLabel;
    picture->setContentsMargins(12, 12, 12, 12);
    scroll->setWidget(picture);
    layout->addWidget(scroll, 1);
    resize(900, 760);
    // Draws page 0, or the empty-report text when there are no pages.
    refresh();
}

void ReportPreview::showPage(int index)
{
    // With no pages the index stays 0 and nothing is redrawn.
    if (prepared.pages.isEmpty())
        return;
    // Out-of-range requests are clamped: previousPage on page 0 asks for -1 and stays on 0, and
    // nextPage on the last page stays there.
    page = qBound(0, index, pageCount() - 1);
    refresh();
}

void ReportPreview::setZoom(double zoom)
{
    // A zoom outside 0.1 to 8.0 is clamped. A value not in the list, such as 3.0, is still used,
    // but findData returns -1 and the list keeps showing its previous entry.
    scale = qBound(0.1, zoom, 8.0);
    const int index = zoomBox->findData(scale);
    if (index >= 0)
        zoomBox->setCurrentIndex(index);
    refresh();
}

void ReportPreview::refresh()
{
    const int count = pageCount();
    pageLabel->setText(count ? QStringLiteral("%1 из %2").arg(page + 1).arg(count) : QStringLiteral("нет страниц"));
    // With page 0 of 3, first and previous are disabled and next and last enabled. With no pages
    // all four are disabled because count is 0.
    firstButton->setEnabled(page > 0);
    previousButton->setEnabled(page > 0);
    nextButton->setEnabled(page + 1 < count);
    lastButton->setEnabled(page + 1 < count);
    if (!count) {
        picture->setPixmap(QPixmap());
        picture->setText(QStringLiteral("Отчет пуст"));
    } else {
        // The page is rendered again on each refresh, so a zoom change draws it at the new scale
        // rather than stretching an old picture.
        picture->setPixmap(QPixmap::fromImage(ReportEngine::renderPage(prepared.pages.at(page), scale)));
    }
    // Resizes the label to the new picture so the scroll area's scroll range follows it.
    picture->adjustSize();
}

void ReportPreview::print()
{
    QPrinter printer(QPrinter::HighResolution);
    // The dialog offers the first page's paper; each page then goes out on its own.
    printer.setFullPage(true);
    if (!prepared.pages.isEmpty())
        printer.setPageLayout(ReportEngine::pageLayout(prepared.pages.first()));
    QPrintDialog dialog(&printer, this);
    // At least 1 as the maximum, so the dialog still accepts its range for an empty report.
    dialog.setMinMax(1, qMax(1, pageCount()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    int from = 0, to = pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange) {
        // The dialog counts pages from 1 and printTo from 0: pages 2 to 3 become from 1, to 2.
        from = printer.fromPage() - 1;
        to = printer.toPage() - 1;
    }
    if (!ReportEngine::printTo(printer, prepared, from, to))
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Отчет не напечатан."));
}

void ReportPreview::exportReport(ReportEngine::ExportFormat format)
{
    // Indexed by format like exportSuffixes, so the same order applies.
    static const char *filters[] = {"PDF (*.pdf)", "HTML (*.html)", "CSV (*.csv)", "Текст (*.txt)"};
    // Not the runner's working folder: that is a hand-off folder, which does not last.
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт отчета"), proposedExportPath(format),
                                                QString::fromUtf8(filters[format]));
    if (path.isEmpty())
        return;
    // The folder is remembered as soon as a file is chosen, before the write is tried.
    remember(lastExportDirKey, QFileInfo(path).absolutePath());
    QString error;
    if (!ReportEngine::exportTo(prepared, format, path, &error)) {
        QMessageBox::warning(this, QStringLiteral("Экспорт отчета"),
                             QStringLiteral("Файл \"%1\" не записан: %2").arg(path, error));
        return;
    }
    // On success the file is opened with the system's default program for its type.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

#include "moc_reportpreview.cpp"
