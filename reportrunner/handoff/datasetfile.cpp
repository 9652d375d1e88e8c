#include "datasetfile.h"
#include "reportrunnerhandoff.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

bool opensBlock(const QString &line)
{
    return line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('@'));
}

// The SQL's lines as the file carries them without changing what the SQL says.
QStringList sqlLines(const QString &sql)
{
    QString text = sql;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        lines << (opensBlock(line) ? QLatin1Char(' ') + line : line);
    }
    return lines;
}

} // namespace

bool DataSetFile::write(const QString &path, const QList<DataSet> &dataSets, QString *error)
{
    QByteArray content;
    for (const DataSet &d : dataSets) {
        content += '#' + d.name.toUtf8() + "\r\n";
        const QStringList lines = sqlLines(d.sql);
        for (const QString &line : lines)
            content += line.toUtf8() + "\r\n";
    }
    return ReportRunnerHandoff::writeFile(path, content, error);
}

bool DataSetFile::read(const QString &path, QList<Block> *blocks, QString *message)
{
    if (blocks)
        blocks->clear();
    if (!QFileInfo::exists(path)) {
        if (message)
            *message = QStringLiteral("Файл с SQL зпросами \r   \"%1\"\rне найден!").arg(path);
        return false;
    }
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        if (message)
            *message = QStringLiteral("Файл с SQL зпросами \r   \"%1\"\rне открылся, возможно он занят другим "
                                      "приложением!")
                           .arg(path);
        return false;
    }
    const QList<Block> read = parse(file.readAll());
    if (blocks)
        *blocks = read;
    if (message)
        message->clear();
    return true;
}

QList<DataSetFile::Block> DataSetFile::parse(const QByteArray &content)
{
    QByteArray bytes = content;
    bytes.replace('\r', QByteArray());
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // A final line end ends the last line; it opens no empty one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    QList<Block> blocks;
    bool inBlock = false;
    for (const QString &line : qAsConst(lines)) {
        if (line.isEmpty()) {
            inBlock = false;
        } else if (opensBlock(line)) {
            blocks.append(Block{line.left(aliasLength), QString()});
            inBlock = true;
        } else if (inBlock) {
            blocks.last().sqlView += QLatin1Char(' ') + line;
        }
    }
    return blocks;
}
