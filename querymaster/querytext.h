// The meta-query text of the query master: built from what the trees hold and read back into
// rows for them. The builder writes one fixed shape (SELECT list, one FROM object, join lines,
// conditions joined by AND, a closing semicolon); names and values it cannot write safely are
// refused, never pasted into the text. The reader takes a stored text through the language's own
// reader (its syntax tree): what the trees can show becomes rows, what stands on its own beside
// them (DISTINCT, ORDER BY, a condition with OR, NOT, brackets, a link path or a sub-query) is
// kept and written back as it was, and anything else is named, so that the text is kept whole.
//
// Objects are named in the trees by their label: the full name ("Справочники.Организации"), or,
// when the text names the object by an alias other than its own, the full name, " AS " and that
// alias ("Справочники.Организации AS З"). So one table may stand in a query twice.
#ifndef QUERYTEXT_H
#define QUERYTEXT_H

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "objecthelper.h"
#include "queryparser.h"

namespace QueryText {

// The alias an object takes when nothing names another: a table's own alias, a part table's
// owner alias followed by its own.
QString ownAlias(const ObjectHelper::ObjectInfo &object);
// "Справочники.X", or for a part table "Справочники.Owner.Part".
QString fullNameOf(const ObjectHelper::ObjectInfo &object);
// The label of an object of that full name under that alias (see above).
QString objectLabel(const QString &fullName, const QString &alias, const QString &ownAlias);
// The full name a label names.
QString labelName(const QString &label);

// The parts of a text that the trees do not show but that stand on their own: written back as
// they were read, whatever else the user changes.
struct Kept
{
    bool distinct = false;
    QStringList conditions;   // whole conditions, each ANDed with the others
    QStringList orderTerms;   // "Alias.Field DESC NULLS LAST" …
    QStringList aliases;      // the objects they name, by alias
    bool isEmpty() const { return !distinct && conditions.isEmpty() && orderTerms.isEmpty(); }
};

// A selected-fields row.
struct FieldRow
{
    QString objectAlias;
    QString objectFullName;   // the object's label
    QString fieldAlias;       // the name the query returns the field under
    QString expression;       // "ObjectAlias.Field"
};

// A selected-objects row, or an entry of the selected-objects list.
struct ObjectRow
{
    QString objectAlias;
    QString fullName;         // the object's label
};

// A joins row: the display texts of its six columns.
struct JoinRow
{
    QString joinType;
    QString parentObject;     // label
    QString parentField;
    QString compare;
    QString childObject;      // label
    QString childField;
};

// A conditions row: object (full name), field, operation and the value in query form.
struct ConditionRow
{
    QString object;           // label
    QString field;
    QString compare;
    QString value;
};

// An aliases row: the field alias (key) and the alias shown to the user.
struct AliasRow
{
    QString fieldAlias;
    QString shownAlias;
};

// Everything the builder reads.
struct Trees
{
    QList<FieldRow> fields;
    QList<ObjectRow> objectRows;        // top-level rows of the selected-objects tree
    QList<JoinRow> joins;
    QList<ConditionRow> conditions;
    QList<AliasRow> aliases;
    QList<ObjectRow> selectedObjects;   // the selected-objects list, in its order
    QString mainTableName;              // label
    QString mainTableAlias;
    Kept kept;                          // what the stored text holds beside the trees
    // A report query's text: "#Объект.Код", the record the report is printed for, is a value.
    bool reportMarks = false;
};

struct Built
{
    bool ok = false;
    QString error;                      // why nothing was built; empty when there is no field
    QString text;
    QMap<QString, QString> showAliases;
};

// The alias of the object of that label: the last matching field row, overridden by the last
// matching selected-objects row; when neither matches, the first selected object of that label
// (a table part stands as a child row, which the rows do not list); empty when none matches.
QString findObjectAlias(const Trees &trees, const QString &fullName);
// The reverse: the label of the object of that alias.
QString findObjectName(const Trees &trees, const QString &alias);

// Builds the text and the show-alias map. Fails without a selected field, when a name or a value
// would change the shape of the text (a quote, a semicolon, a comment …), when two objects would
// take one alias, and when a kept part names an object the text no longer holds.
Built build(const Trees &trees);

// A name the text can hold as it stands: letters, digits and "_" in parts joined by ".".
bool isSafeName(const QString &name, int parts = 1);
// A value the text can hold as it stands for that operation: empty for IS NULL and IS NOT NULL,
// else one literal (number, quoted string with inner quotes doubled, TRUE, FALSE, NULL, a bind
// ":name") or, for IN and NOT IN, a bracketed list of them, line breaks allowed between items.
// With reportMarks, "#Объект.Код" is such a literal too.
bool isSafeValue(const QString &compare, const QString &value, bool reportMarks = false);

// The mark of a report query's text that stands for the record the report is printed for.
QString reportObjectMark();

// An object the text names.
struct ReadObject
{
    QString fullName;
    QString alias;
    QString label;
    QString typeAlias;
    quint64 id = 0;
};

// What the reader hands to the trees, in the order it hands it.
struct Read
{
    QString mainFullName;
    QString mainAlias;
    QString mainLabel;
    QList<QueryParser::QueryParsed::Field> fields;          // fieldTypeAlias: the field's kind ("table_field" …)
    QList<QueryParser::QueryParsed::Join> joins;             // joins of the kinds the joins tree offers
    QList<QueryParser::QueryParsed::Join> crossJoins;        // objects joined without a condition, in text order
    QList<QueryParser::QueryParsed::Condition> conditions;   // a field compared with a value each
    QList<ReadObject> objects;                               // every object the text names, in text order
    QMap<QString, QString> showAliases;
    Kept kept;
    bool reportMarks = false;
    // Why the trees cannot show the text (in Russian, for the user); empty when they can.
    QStringList unshown;

    QString labelOf(const QString &alias) const;
};

// Reads a stored text (reportMarks: a report query's text, which may hold "#Объект.Код"). An
// empty text gives nothing; a text the language does not read, one naming an unknown object
// and one the trees cannot show say why in `unshown`.
Read read(const QString &text, const QMap<QString, QString> &showAliases, bool reportMarks = false);

// Whether two texts give the same rows in the same columns: equal, or read alike once written
// the same way (names of objects resolved, a comparison's sides in one order, the conditions
// joined by AND taken as a set, an item without AS under its field's name, …). A text that does
// not read is the same only as itself.
bool sameMeaning(const QString &first, const QString &second, bool reportMarks = false);

// The rows the trees hold once a read text has been applied to empty trees: the cross-joined
// objects (in the order that builds their lines as read), the main object, the other joined
// objects, fields with their parsed aliases, the joins, the conditions, an alias row per field,
// the main object and the kept parts.
Trees treesFromRead(const Read &read);

// The join kinds the reader gives back as join rows: those the joins tree offers.
bool isEditableJoin(const QString &joinType);
// Whether the line joins its object without a condition, as the builder writes an object that
// fields or conditions use and no join row names.
bool isCrossJoin(const QString &joinType);

} // namespace QueryText

#endif
