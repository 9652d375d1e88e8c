// The tree of the metabase's objects and the tree of the objects a query uses, and the drag data
// that carries objects between them and on to the selected fields.
#ifndef OBJECTSTREEWIDGET_H
#define OBJECTSTREEWIDGET_H

#include <QList>
#include <QMetaType>
#include <QString>
#include <QTreeWidget>

#include "datahelper.h"
#include "dbutils.h"
#include "objecthelper.h"

class QMimeData;

// One table object or table part that the query uses.
struct SelectedObject
{
    ObjectHelper::ObjectInfo objectInfo;
    QString objectAlias;   // a table part: the owner's alias followed by the part's, unless the query names it
    // A table part: owner type text, owner alias and part alias. When the query names the object
    // by an alias other than its own, the name is followed by " AS " and that alias (its label,
    // see QueryText), so that one table may be used twice.
    QString fullName;
};
Q_DECLARE_METATYPE(SelectedObject)
Q_DECLARE_METATYPE(QList<SelectedObject>)

namespace ObjectDrag {

// The MIME type of this build of the trees: "mime_objects_of_querymaster" unless the deliverable
// that holds them sets its own before creating any tree.
QString mimeType();
void setMimeType(const QString &type);

struct Record
{
    QString typeAlias;
    qint64 id = 0;
    QString ownerTypeAlias;  // null when the item has no table owner
    qint64 ownerId = 0;
};

// The owner of an item: the item or its nearest parent of a table type; null when none.
QTreeWidgetItem *findOwner(QTreeWidgetItem *item);
QByteArray encode(const QList<QTreeWidgetItem *> &items);
QList<Record> decode(const QByteArray &data);
bool isTableType(const QString &typeAlias);

// Beside the records, the drag data of the selected objects carries, under this type, the alias
// of the object each record hangs under when the query names it by an alias of its own (one
// string per record, empty for an object under its own alias).
QString aliasesMimeType();
QByteArray encodeAliases(const QList<QTreeWidgetItem *> &items);
QStringList decodeAliases(const QMimeData *data, int records);

} // namespace ObjectDrag

class ObjectsTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit ObjectsTreeWidget(QWidget *parent = nullptr);

    QTreeWidgetItem *fillObjects(const QString &typeAlias, DBSerial id, QTreeWidgetItem *parentItem);
    QTreeWidgetItem *findObjectItem(QTreeWidgetItem *item) const;
    // The drag data of the items; the caller owns it.
    QMimeData *mimeData(const QList<QTreeWidgetItem *> items) const override;

signals:
    void addObjectsFromData(const QMimeData *objectsData);

public slots:
    void onAddSelectedObjects();
};

class SelectedObjectsTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit SelectedObjectsTreeWidget(QWidget *parent = nullptr);

    QTreeWidgetItem *addObject(const QString &typeAlias, DBSerial id, QTreeWidgetItem *parentItem);
    // A top-level row of the object under that alias, unless a row of the object already goes
    // by it (an empty alias or the object's own: any row of the object); the new row, or null.
    QTreeWidgetItem *addObjectAs(const QString &typeAlias, DBSerial id, const QString &alias);
    QTreeWidgetItem *findItem(const QString &typeAlias, DBSerial id, QTreeWidgetItem *from) const;
    // The alias the first row of the object goes by; empty when there is none.
    QString firstAlias(const QString &typeAlias, DBSerial id) const;
    QTreeWidgetItem *findObjectItem(QTreeWidgetItem *item) const;
    void collectSelectedObjects(QTreeWidgetItem *item);
    void refreshSelectedObjects();
    QList<SelectedObject> getSelectedObjects() const { return selectedObjects; }
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QList<QTreeWidgetItem *> items) const override;

signals:
    void addObjectsFromData(const QMimeData *objectsData);
    void selectedObjectsChanged(QList<SelectedObject> selectedObjects);

public slots:
    void onAddObjectsFromData(const QMimeData *objectsData);
    void onAddSelectedObjects();
    void onDeleteSelectedObjects();
    // The object of a new field, under the alias the field names it by (empty: its own).
    void onFieldAdded(DataHelper::TaskPurpose purpose, DBSerial objectId, DataHelper::TaskPurpose parentPurpose,
                      DBSerial parentObjectId, const QString &objectAlias = QString());

protected:
    bool dropMimeData(QTreeWidgetItem *parent, int index, const QMimeData *data, Qt::DropAction action) override;
    Qt::DropActions supportedDropActions() const override;

private:
    // A row of the object; queryAlias: the alias the query names it by when not its own.
    QTreeWidgetItem *newRow(const QString &typeAlias, DBSerial id, QTreeWidgetItem *parentItem,
                            const QString &queryAlias);
    // The alias a row goes by.
    QString rowAlias(QTreeWidgetItem *item) const;
    QTreeWidgetItem *findAliasItem(const QString &typeAlias, DBSerial id, const QString &alias,
                                   QTreeWidgetItem *from) const;

    QList<SelectedObject> selectedObjects;
};

#endif
