// The meta-query text of the query master: built from what the trees hold and read back into
// rows for them. The builder writes one fixed shape (SELECT list, one FROM object, join lines,
// conditions joined by AND, a closing semicolon); names and values it cannot write safely are
// refused, never pasted into the text.
#ifndef QUERYTEXT_H
#define QUERYTEXT_H

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "queryparser.h"

namespace QueryText {

// A selected-fields row.
struct FieldRow
{
    QString objectAlias;
    QString objectFullName;
    QString fieldAlias;       // the name the query returns the field under
    QString expression;       // "ObjectAlias.Field"
};

// A selected-objects row, or an entry of the selected-objects list.
struct ObjectRow
{
    QString objectAlias;
    QString fullName;
};

// A joins row: the display texts of its six columns.
struct JoinRow
{
    QString joinType;
    QString parentObject;     // full name
    QString parentField;
    QString compare;
    QString childObject;      // full name
    QString childField;
};

// A conditions row: object (full name), field, operation and the value in query form.
struct ConditionRow
{
    QString object;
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
    QString mainTableName;
    QString mainTableAlias;
};

struct Built
{
    bool ok = false;
    QString error;                      // why nothing was built; empty when there is no field
    QString text;
    QMap<QString, QString> showAliases;
};

// The alias of the object of that full name: the last matching field row, overridden by the
// last matching selected-objects row; empty when none matches.
QString findObjectAlias(const Trees &trees, const QString &fullName);
// The reverse: the full name of the object of that alias.
QString findObjectName(const Trees &trees, const QString &alias);

// Builds the text and the show-alias map. Fails without a selected field, and when a name or a
// value would change the shape of the text (a quote, a semicolon, a comment …).
Built build(const Trees &trees);

// A name the text can hold as it stands: letters, digits and "_" in parts joined by ".".
bool isSafeName(const QString &name, int parts = 1);
// A value the text can hold as it stands for that operation: empty for IS NULL and IS NOT NULL,
// else one literal (number, quoted string with inner quotes doubled, TRUE, FALSE, NULL, a bind
// ":name") or, for IN and NOT IN, a bracketed list of them, line breaks allowed between items.
bool isSafeValue(const QString &compare, const QString &value);

// What the reader hands to the trees, in the order it hands it.
struct Read
{
    QString mainFullName;
    QString mainAlias;
    QList<QueryParser::QueryParsed::Field> fields;          // fieldTypeAlias: the field's kind ("table_field" …)
    QList<QueryParser::QueryParsed::Join> joins;             // joins of the kinds the joins tree offers
    QList<QueryParser::QueryParsed::Join> crossJoins;        // objects joined without a condition, in text order
    QList<QueryParser::QueryParsed::Condition> conditions;
    QList<QueryParser::QueryParsed::Object> objects;         // every object the text names
    QMap<QString, QString> showAliases;
};

// Reads a stored text. A text the parser cannot read gives whatever the parser's result holds.
Read read(const QueryParser &parser, const QString &text, const QMap<QString, QString> &showAliases);

// The rows the trees hold once a read text has been applied to empty trees: the cross-joined
// objects (in the order that builds their lines as read), fields with their parsed aliases, the
// objects of fields and joins, the joins, the conditions, an alias row per field and the main
// object.
Trees treesFromRead(const Read &read);

// The join kinds the reader gives back as join rows: those the joins tree offers.
bool isEditableJoin(const QString &joinType);
// Whether the line joins its object without a condition, as the builder writes an object that
// fields or conditions use and no join row names.
bool isCrossJoin(const QString &joinType);

} // namespace QueryText

#endif
