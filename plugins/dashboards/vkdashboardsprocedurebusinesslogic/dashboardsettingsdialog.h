// The list of the statistics window's dashboards with a check box each: which of them the
// window shows.
#ifndef DASHBOARDSETTINGSDIALOG_H
#define DASHBOARDSETTINGSDIALOG_H

#include <QDialog>
#include <QString>

namespace Ui {
class DashBoardSettingsDialog;
}

class DashBoardSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DashBoardSettingsDialog(QWidget *parent = nullptr);
    ~DashBoardSettingsDialog() override;

    // Appends the row of a dashboard, checked when it is shown.
    void addDashBoard(const QString &dashName, const QString &caption, bool shown);
    // Whether the dashboard's row is checked; false for a dashboard the list lacks.
    bool isDashBoardShown(const QString &dashName) const;

private slots:
    void on_selectAllButton_clicked();

private:
    Ui::DashBoardSettingsDialog *ui;
};

#endif
