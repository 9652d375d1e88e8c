// The query text of a set of query trees: what the builder reads from them, a read text applied
// to them, and a stored text shown and stored again. The query dialog and the query constructor
// panel each hold one such set.
#ifndef QUERYTREESTEXT_H
#define QUERYTREESTEXT_H

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "objectstreewidget.h"
#include "querytext.h"

class AliasesTreeWidget;
class JoinsTreeWidget;
class QLabel;
class QWidget;
class SelectedFieldsTreeWidget;
class WheresTreeWidget;

struct QueryTreeSet
{
    SelectedObjectsTreeWidget *objects = nullptr;
    SelectedFieldsTreeWidget *fields = nullptr;
    JoinsTreeWidget *joins = nullptr;
    WheresTreeWidget *wheres = nullptr;
    AliasesTreeWidget *aliases = nullptr;
    QString mainTableName;
    QString mainTableAlias;
};

namespace QueryTreesText {

// A stored text as the trees show it, and what a save needs to keep its meaning.
struct Shown
{
    QString text;                              // as stored
    QMap<QString, QString> showAliases;        // as stored
    bool reportMarks = false;
    QueryText::Kept kept;                      // written back beside what the trees build
    // Why the trees cannot show the text; then it is stored again as it stands.
    QStringList unshown;

    bool keptWhole() const { return !unshown.isEmpty(); }
    // What the user is told, in Russian; empty when the trees show the whole text.
    QString notice() const;
};

// The connections between the trees: a new field brings its object, the field rows drive the
// aliases, the selected objects feed the choices of joins and conditions, and the join proposal
// of a table-part field reaches the joins. A field added without naming its object's row goes
// to the first selected row of its object.
void connectTrees(const QueryTreeSet &set);
// The rows the builder reads (top-level rows only) and the selected objects in their order.
QueryText::Trees readTrees(const QueryTreeSet &set);
// Adds the objects (each under the alias the text gives it), fields, editable joins, conditions
// and shown aliases of a read text to the trees (which it does not clear) and takes its main
// object.
void applyRead(QueryTreeSet &set, const QueryText::Read &read);

// Reads a stored text into the trees (applyRead) and checks that what they build means the
// same; where it would not, the text is kept whole and `unshown` says why.
Shown showText(QueryTreeSet &set, const QString &text, const QMap<QString, QString> &showAliases,
               bool reportMarks = false);
// The text and show-alias map to store: built from the trees with the kept parts, the stored
// text where the built one means the same; the stored text and map themselves where the text is
// kept whole.
QueryText::Built buildText(const QueryTreeSet &set, const Shown &shown);
// Whether the user may change the trees: not while a text is kept whole.
void setTreesEditable(const QueryTreeSet &set, bool editable);

// The label above the trees that tells what they do not show of a stored text
// ("queryNoticeLabel"), hidden until it has something to tell.
QLabel *newNoticeLabel(QWidget *parent);
// Tells in the window's notice label what the trees do not show of the stored text, and while the
// text is kept whole locks the trees and the window's controls that change them: the add and
// remove buttons of objects, fields, joins and conditions and the main object's choice, found
// under the window by their names.
void showNotice(QWidget *window, const QueryTreeSet &set, const Shown &shown);

} // namespace QueryTreesText

#endif
