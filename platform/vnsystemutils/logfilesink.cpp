#include "logfilesink.h"

#include <QFileInfo>
#include <QMutexLocker>

LogFileSink::LogFileSink(const QString &fileName, int files, qint64 bytes)
    : name(fileName), maxFiles(qMax(1, files)), maxBytes(bytes), file(fileName)
{
    open();
}

LogFileSink::~LogFileSink() { file.close(); }

bool LogFileSink::isOpen() const { return file.isOpen(); }
QString LogFileSink::fileName() const { return name; }

bool LogFileSink::open()
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    // Log lines name users and databases: keep them to the owner.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void LogFileSink::rotate()
{
    file.close();
    if (maxFiles <= 1) {
        QFile::remove(name);
    } else {
        QFile::remove(QStringLiteral("%1.%2").arg(name).arg(maxFiles - 1));
        for (int i = maxFiles - 2; i >= 1; --i) {
            const QString from = QStringLiteral("%1.%2").arg(name).arg(i);
            if (QFile::exists(from))
                QFile::rename(from, QStringLiteral("%1.%2").arg(name).arg(i + 1));
        }
        QFile::rename(name, name + QStringLiteral(".1"));
    }
    open();
}

void LogFileSink::write(const QByteArray &line)
{
    QMutexLocker lock(&mutex);
    if (!file.isOpen() && !open())
        return;
    const qint64 size = file.size();
    if (maxBytes > 0 && size > 0 && size + line.size() + 1 > maxBytes)
        rotate();
    if (!file.isOpen())
        return;
    file.write(line);
    file.write("\n", 1);
    file.flush();
}
