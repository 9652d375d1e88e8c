// Date and time formats in QDateTime::toString notation, and the empty-date masks.
#ifndef DATEFORMATCONSTANTS_H
#define DATEFORMATCONSTANTS_H

#include <QString>
#include <QStringList>

namespace DateFormatConstants {

const QString dateTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");
const QString dateFormat = QStringLiteral("yyyy.MM.dd");
const QString isoDateFormat = QStringLiteral("yyyy-MM-dd");
const QString fileNameDateTimeFormat = QStringLiteral("dd_MM_yyyy_hh_mm");
const QString russianDateTimeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");
const QString russianDateFormat = QStringLiteral("dd.MM.yyyy");
const QString emptyDateMask = QStringLiteral("00.00.0000");
const QString emptyDateTimeMask = QStringLiteral("00.00.0000 00:00:00");
const QString timeFormat = QStringLiteral("hh:mm:ss");

// Every text of the group, in its fixed order.
const QStringList allTexts = {
    dateTimeFormat, dateFormat, isoDateFormat, fileNameDateTimeFormat,
    russianDateTimeFormat, russianDateFormat, emptyDateMask, emptyDateTimeMask,
    timeFormat
};

} // namespace DateFormatConstants

#endif
