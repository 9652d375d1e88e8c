// The report-request maintenance window: lists every stored request with its decoded text,
// writes a corrected text back, and checks the texts (each check marks the rows in the last
// column and, where it counts, reports the count). The requests are shared by every user's
// print, so only an administrator changes them: anyone else gets the window to look and check,
// with the text read-only and saving off, and is told why.
#ifndef REQUESTEDITWIDGET_H
#define REQUESTEDITWIDGET_H

#include <QVariant>
#include <QWidget>

class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QTextEdit;
class QToolButton;

class RequestEditWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RequestEditWidget(QWidget *parent = nullptr);
    // Why a user who is no administrator may not save.
    static QString readOnlyReason();

private slots:
    void on_toolButton_clicked();
    void on_toolButton_2_clicked();
    void on_toolButton_save_clicked();
    void on_listQueries_itemClicked(QTableWidgetItem *item);
    void on_toolButton_3_clicked();
    void on_toolButton_4_clicked();
    void on_checkAndLink_clicked();
    void on_toolButton_5_clicked();

private:
    // Runs a request's text as a print would, its marks bound to a record number that names no
    // record, inside a transaction that is always rolled back, so that a request which writes
    // leaves the data as it was. False with the database's reason in *reason when it fails.
    static bool runsCleanly(const QString &text, QString *reason);
    QString rowText(int row) const;
    // The result column's text, with the reason of a failure as its tooltip.
    void setResult(int row, const QString &text, const QString &reason = QString());
    // Checks a row and marks it; the reason of a failure, empty when the text runs.
    QString checkRow(int row);
    static void tellCount(const char *message, int count);
    // The chosen row shows that stored text, now read.
    void showStoredText(const QVariant &stored);

    QTableWidget *listQueries;
    QTextEdit *textEdit;
    QToolButton *saveButton;
    QLabel *readOnlyNote;
    quint64 chosenId = 0;
    int chosenRow = 0;
    // The chosen request's text as stored when the list read it (or it was last saved), and who
    // stored it last and when.
    QVariant chosenRead;
    QVariant chosenReadAt;
    QVariant chosenReadBy;
};

#endif
