// The chart script of a dashboard: its template read from the data folder, filled with the
// chart height and the dashboard's value texts, and the escaping of stored names for it.
#ifndef DASHBOARDSCRIPT_H
#define DASHBOARDSCRIPT_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace DashBoardScript {

// The height of the chart inside its view, the first value of every template.
constexpr int chartHeight = 350;

// The template's bytes as UTF-8 text, up to the first NUL byte.
QString decodeTemplate(const QByteArray &bytes);

// Fills the place markers "%1" … "%99" in one pass: the lowest-numbered marker of the template
// takes the first value, the next lowest the second, and so on; every occurrence of a marker
// takes the same value. Text that a value brings in is never scanned again, so a stored name
// holding "%2" stays as it is. Markers left without a value stay too; values left without a
// marker are dropped.
QString fillTemplate(const QString &scriptTemplate, const QStringList &values);

// The text as the content of a single-quoted JavaScript string: backslash, single quote and
// line terminators escaped.
QString escapeText(const QString &text);

} // namespace DashBoardScript

#endif
