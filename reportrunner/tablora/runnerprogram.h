// The report runner as a program: the application's settings, the run 100 ms after the start on
// the screen given, and the exit status. The program and the tests' runners that show their
// reports elsewhere share it.
#ifndef RUNNERPROGRAM_H
#define RUNNERPROGRAM_H

#include "reportrunner.h"

class QApplication;
class QWidget;

class RunnerProgram
{
public:
    // Runs the event loop until the run has ended. The status is 0, but for the mode without
    // windows, whose run that failed ends with 1 (the reasons went to the standard error stream).
    // dataDir: the data folder (its bin/ holds the SQLite extension); splash: the window shown
    // while the run works, or none.
    static int exec(QApplication &app, ReportRunner::Screen &screen, const QString &dataDir, QWidget *splash);
};

#endif
