// A stand-in for the report runner: records what it was started with (its program path, its
// arguments, its working folder, the password and the print form's name in its environment and its command line as the
// system shows it to other processes) and what it reads of the hand-off with the runner's own
// reader, in a JSON file of the folder VN_STANDIN_RECORD_DIR names, then ends. Like the runner
// it holds its folder's lock while it runs; when VN_STANDIN_HOLD names a file, it goes on
// running until that file exists.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <unistd.h>

#include "datasetfile.h"
#include "reportrunnerargument.h"
#include "reportrunnerhandoff.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const ReportRunnerHandoff::FolderLock lock(QDir::currentPath());
    QJsonObject record;
    record[QStringLiteral("lockHeld")] = lock.isHeld();
    record[QStringLiteral("program")] = QCoreApplication::applicationFilePath();
    QJsonArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    record[QStringLiteral("arguments")] = arguments;
    record[QStringLiteral("folder")] = QDir::currentPath();
    const QByteArray password = qgetenv(qPrintable(ReportRunnerHandoff::passwordVariable()));
    record[QStringLiteral("passwordSet")] = qEnvironmentVariableIsSet(qPrintable(ReportRunnerHandoff::passwordVariable()));
    record[QStringLiteral("password")] = QString::fromUtf8(password);
    record[QStringLiteral("formName")] = qEnvironmentVariable(qPrintable(ReportRunnerHandoff::formNameVariable()));
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly))
        record[QStringLiteral("cmdline")] = QString::fromLocal8Bit(cmdline.readAll().replace('\0', '\n'));

    const ReportRunnerArgument argument = ReportRunnerArgument::split(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    record[QStringLiteral("fields")] = QJsonArray{argument.templateFile, argument.moduleCode, argument.dataSource,
                                                  argument.user, argument.password, argument.mode};
    QList<DataSetFile::Block> blocks;
    QString message;
    record[QStringLiteral("dataSetFileRead")] =
        DataSetFile::read(QDir::currentPath() + QLatin1Char('/') + DataSetFile::fileName(), &blocks, &message);
    record[QStringLiteral("readerMessage")] = message;
    QJsonArray blockList;
    for (const DataSetFile::Block &b : blocks)
        blockList << QJsonArray{b.alias, b.sqlView};
    record[QStringLiteral("blocks")] = blockList;
    QFile dataSetFile(QDir::currentPath() + QLatin1Char('/') + DataSetFile::fileName());
    if (dataSetFile.open(QIODevice::ReadOnly))
        record[QStringLiteral("dataSetFileBytes")] = QString::fromLatin1(dataSetFile.readAll().toBase64());
    QFile templateFile(argument.templateFile);
    record[QStringLiteral("templateRead")] = templateFile.open(QIODevice::ReadOnly);
    record[QStringLiteral("template")] = QString::fromUtf8(templateFile.readAll());

    const QString dir = qEnvironmentVariable("VN_STANDIN_RECORD_DIR");
    QSaveFile out(QStringLiteral("%1/run-%2.json").arg(dir.isEmpty() ? QDir::currentPath() : dir).arg(::getpid()));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QJsonDocument(record).toJson());
    if (!out.commit())
        return 1;
    const QString hold = qEnvironmentVariable("VN_STANDIN_HOLD");
    for (int i = 0; !hold.isEmpty() && !QFileInfo::exists(hold) && i < 3000; ++i)
        ::usleep(20000);
    return 0;
}
