// A home of a benchmark run's own, made before anything reads a setting: what the client writes
// while it runs (the folder of the last file chosen, a first start's empty register) goes there,
// not into the settings and files of whoever runs the benchmark. It goes when the run ends.
#ifndef BENCH_RUNHOME_H
#define BENCH_RUNHOME_H

#include <functional>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

class RunHome
{
public:
    RunHome()
    {
        if (!dir.isValid())
            return;
        const QList<QPair<const char *, QString>> folders{{"XDG_CONFIG_HOME", QStringLiteral(".config")},
                                                          {"XDG_DATA_HOME", QStringLiteral(".local/share")},
                                                          {"XDG_CACHE_HOME", QStringLiteral(".cache")},
                                                          {"XDG_RUNTIME_DIR", QStringLiteral("run")}};
        for (const auto &folder : folders) {
            QDir(dir.path()).mkpath(folder.second);
            qputenv(folder.first, QFile::encodeName(dir.filePath(folder.second)));
        }
        QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", QFile::encodeName(dir.path()));
    }
    bool isValid() const { return dir.isValid(); }

private:
    QTemporaryDir dir;
};

// Runs the benchmarks of a window program (offscreen unless the environment says otherwise) in a
// home of the run's own; done() lets go of what they made (a demo database) before the home goes.
inline int runBenchmarksInAHomeOfTheirOwn(int argc, char **argv, const char *program, const std::function<void()> &done)
{
    RunHome home;
    if (!home.isValid()) {
        qWarning("%s: no temporary folder for the run's settings", program);
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    done();
    return 0;
}

#endif
