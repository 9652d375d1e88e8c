#include "readlimits.h"

#include <QSettings>

#include <applicationconstants.h>

namespace {

// A positive number of the unit given, or the default.
qint64 setting(const QSettings &settings, const QString &key, double unit, qint64 fallback)
{
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    if (!ok || !(value > 0) || value * unit > 4.0e18)
        return fallback;
    return qMax<qint64>(1, qint64(value * unit));
}

QString number(double value)
{
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

ReadLimits ReadLimits::fromSettings()
{
    ReadLimits limits;
    QSettings settings(ApplicationConstants::organizationName, ApplicationConstants::applicationName);
    settings.beginGroup(QStringLiteral("Database"));
    limits.rawTimeMs = int(qMin<qint64>(setting(settings, QStringLiteral("RawReadTimeLimit"), 1000, limits.rawTimeMs), INT_MAX));
    limits.queryTimeMs = int(qMin<qint64>(setting(settings, QStringLiteral("QueryTimeLimit"), 1000, limits.queryTimeMs), INT_MAX));
    limits.bytes = setting(settings, QStringLiteral("ReadByteLimit"), 1024.0 * 1024.0, limits.bytes);
    return limits;
}

qint64 ReadLimits::sizeOf(const QVariant &value)
{
    switch (value.type()) {
    case QVariant::ByteArray:
        return value.toByteArray().size();
    case QVariant::String:
        return value.toString().size() * qint64(sizeof(QChar));
    default:
        return 8;
    }
}

QString ReadLimits::timeExceeded(int ms)
{
    return QStringLiteral("запрос остановлен: он выполнялся дольше %1 с, предела, заданного в настройках")
        .arg(number(ms / 1000.0));
}

QString ReadLimits::bytesExceeded(qint64 bytes)
{
    // A bound below a megabyte is told in the unit that shows it, not as "0 МБ".
    const QString size = bytes >= 1024 * 1024 ? number(bytes / (1024.0 * 1024.0)) + QStringLiteral(" МБ")
                                              : QString::number(bytes) + QStringLiteral(" байт");
    return QStringLiteral("запрос остановлен: его результат больше %1, предела, заданного в настройках").arg(size);
}
