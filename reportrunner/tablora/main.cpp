// tablora: the report runner. Started by the report executor in the hand-off folder with one
// argument; fills the template with the data and shows the preview or opens the designer. It
// ends when they close and exits with 0, but for a failed run in the mode without windows.
#include "runnerprogram.h"
#include "runnerwindow.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    // The mode without windows checks a print form from a script, also where there is no
    // display: unless the environment names a platform, it draws on none.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    const bool windowless = ReportRunner::isWindowlessArgument(arguments);
    if (windowless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RunnerSplash splash;
    RunnerScreen screen(&splash);
    // The runner lives in the data folder's bin/.
    return RunnerProgram::exec(app, screen,
                               QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("..")),
                               windowless ? nullptr : &splash);
}
