// A home of a benchmark run's own, made before anything reads a setting: what the client writes
// while it runs (the folder of the last file chosen, a first start's empty register) goes there,
// not into the settings and files of whoever runs the benchmark. It goes when the run ends.
#ifndef BENCH_RUNHOME_H
#define BENCH_RUNHOME_H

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

#endif
