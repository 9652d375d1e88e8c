// The ";"-separated text that the exports write for spreadsheets and other programs: how one
// field is written so that a reader takes it back as the same text.
#ifndef CSVTEXT_H
#define CSVTEXT_H

#include <QString>
#include <QStringList>

namespace CsvText {

// The field as written. A text holding the separator, a quote or a line break is quoted, its
// quotes doubled. A text that a spreadsheet would take for a formula (one beginning with "=",
// "+", "-", "@", a tab or a carriage return) is quoted with an apostrophe before it, so that it
// reads as text; a number such as "-1 234,5" stays as it is and reads as a number.
QString field(const QString &text);

// The fields, each as field() writes it, joined with ";".
QString line(const QStringList &fields);

} // namespace CsvText

#endif
