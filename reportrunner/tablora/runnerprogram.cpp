/*
 * Sets up the application, runs the report runner from the event loop and turns its outcome into
 * the exit status.
 */
#include "runnerprogram.h"

#include "systemutils.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

int RunnerProgram::exec(QApplication &app, ReportRunner::Screen &screen, const QString &dataDir, QWidget *splash)
{
    app.setApplicationName(QStringLiteral("Tablora"));
    // The loop then ends only through the quit after the run, not when the run's last window
    // closes.
    app.setQuitOnLastWindowClosed(false);
    // Qt's own dialogs (printing, export) and dates in Russian, whatever the system's locale.
    SystemUtils::installRussianLanguage();
    ReportRunner runner(&screen, dataDir, QDir::currentPath());
    if (splash)
        splash->show();
    bool succeeded = false;
    QTimer::singleShot(100, &app, [&] {
        succeeded = runner.run(QApplication::arguments().mid(1));
        QApplication::quit();
    });
    QApplication::exec();
    return succeeded || !runner.isWindowless() ? 0 : 1;
}
