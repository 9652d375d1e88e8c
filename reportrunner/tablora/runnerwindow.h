// The runner's windows: the splash window it shows while it works, and its screen of message
// boxes, the preview and the designer.
#ifndef RUNNERWINDOW_H
#define RUNNERWINDOW_H

#include "reportrunner.h"

#include <QWidget>

class QLabel;

class RunnerSplash : public QWidget
{
    Q_OBJECT
public:
    RunnerSplash();
    QString text() const;

private:
    QLabel *message = nullptr;
};

class RunnerScreen : public ReportRunner::Screen
{
public:
    explicit RunnerScreen(QWidget *splash) : splash(splash) {}
    void message(Icon icon, const QString &caption, const QString &text) override;
    void hideSplash() override;
    void preview(const PreparedReport &report) override;
    void design(ReportTemplate &report, const std::function<void(ReportTemplate &)> &save) override;

    // A text of the runner with its line breaks ("\r") as a window shows them.
    static QString shown(const QString &text);

private:
    QWidget *splash;
};

#endif
