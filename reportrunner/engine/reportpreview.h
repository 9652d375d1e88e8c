// The preview of a prepared report: one page at a time with page navigation and zoom, printing
// and export to PDF, HTML, CSV and plain text (the file chosen in a dialog and opened afterwards).
#ifndef REPORTPREVIEW_H
#define REPORTPREVIEW_H

#include "reportengine.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QScrollArea;
class QToolButton;

class ReportPreview : public QDialog
{
    Q_OBJECT
public:
    explicit ReportPreview(const PreparedReport &report, QWidget *parent = nullptr);

    int currentPage() const { return page; }
    int pageCount() const { return prepared.pages.size(); }
    double zoom() const { return scale; }
    // The zooms the preview offers, 1.0 being 96 pixels per inch.
    static QList<double> zooms();
    // Where the export dialog starts: the folder of the last export while it exists, else the
    // user's documents folder (the home folder when there is none).
    static QString exportFolder();
    // The file the export dialog proposes: the report's name with the format's extension in
    // exportFolder().
    QString proposedExportPath(ReportEngine::ExportFormat format) const;

public slots:
    void showPage(int index);
    void setZoom(double zoom);
    void firstPage() { showPage(0); }
    void previousPage() { showPage(page - 1); }
    void nextPage() { showPage(page + 1); }
    void lastPage() { showPage(pageCount() - 1); }
    void print();
    // Asks for a file and writes the report in the format; the file is opened afterwards.
    void exportReport(ReportEngine::ExportFormat format);

private:
    void refresh();

    PreparedReport prepared;
    int page = 0;
    double scale = 1.0;
    QLabel *picture = nullptr;
    QLabel *pageLabel = nullptr;
    QComboBox *zoomBox = nullptr;
    QScrollArea *scroll = nullptr;
    QToolButton *firstButton = nullptr;
    QToolButton *previousButton = nullptr;
    QToolButton *nextButton = nullptr;
    QToolButton *lastButton = nullptr;
};

#endif
