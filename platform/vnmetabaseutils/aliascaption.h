// The caption of an object or field whose metadata gives none, made from its alias.
#ifndef ALIASCAPTION_H
#define ALIASCAPTION_H

#include <QString>

namespace AliasCaption {
// The words the capitals mark, split apart ("СведенияОПлатежахЗаВыдачу" is "Сведения о платежах
// за выдачу"): the first kept as it is, the others in lower case except runs of capitals and
// the usual abbreviations ("НИОКР", "РИД", "ИНН" …). A digit stays with its word.
QString fromAlias(const QString &alias);
}

#endif
