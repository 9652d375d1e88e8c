// What the field editors share: reading a record of a dictionary by its id into a set of the
// editor's own (so that no window's set is reloaded under it), the head contract above a
// contract, and field values of a read record.
#ifndef FIELDEDITRECORDS_H
#define FIELDEDITRECORDS_H

#include <QString>
#include <QVariant>

#include "objectdataunit.h"

class FieldEdit;
class FieldInfo;

namespace FieldEditRecords {

using DataItem = ObjectDataUnit::DataItem;

// The set over the dictionary of that alias under a key of the caller's own ("NiokrFieldWidget.contract");
// null when there is no such dictionary. The caller gives it back (HeldUnit or
// ObjectDataHelper::deleteObjectDataUnit).
ObjectDataUnit *openTable(const QString &alias, const QString &key);

// Loads the record of that id into the set with every field view; the record, or the empty
// item (id 0) when the set is null, the id is empty or the user may not see the record.
DataItem read(ObjectDataUnit *unit, const QVariant &id);
// Opens the set, reads the record and gives the set back.
DataItem read(const QString &alias, const QString &key, const QVariant &id);

QVariant value(const DataItem &row, const QString &field);
QVariant shown(const DataItem &row, const QString &field);
// A link's id; 0 for an empty link.
quint64 linkId(const QVariant &value);

// The head contract above a contract of "ДоговорныеДокументы": the contract itself when its
// parent link is empty, else the topmost ancestor. A parent that cannot be read, and a parent
// chain that loops, give the empty item. With privileged, parents are read past the user's
// access rules. False, with head unchanged, when the contracts cannot be opened at all.
bool headContract(const DataItem &contract, bool privileged, const QString &key, DataItem &head);

// A copy of the editor's description with the value and the shown text replaced; with both
// invalid the copy clears the editor and keeps its name, alias and kind.
FieldInfo withValue(FieldEdit *edit, const QVariant &value, const QVariant &shownText);

} // namespace FieldEditRecords

#endif
