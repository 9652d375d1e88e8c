// tablora: the report runner. Started by the report executor in the hand-off folder with one
// argument; fills the template with the data and shows the preview or opens the designer. It
// ends when they close and always exits with 0.
#include "reportrunner.h"
#include "runnerwindow.h"
#include "systemutils.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Tablora"));
    app.setQuitOnLastWindowClosed(false);
    // Qt's own dialogs (printing, export) and dates in Russian, whatever the system's locale.
    SystemUtils::installRussianLanguage();

    RunnerSplash splash;
    RunnerScreen screen(&splash);
    // The runner lives in the data folder's bin/.
    ReportRunner runner(&screen, QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("..")),
                        QDir::currentPath());
    splash.show();
    QTimer::singleShot(100, &app, [&] {
        runner.run(app.arguments().mid(1));
        app.quit();
    });
    app.exec();
    return 0;
}
