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
    QString objectAlias;   // a table part: the owner's alias followed by the part's
    QString fullName;      // a table part: owner type text, owner alias and part alias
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
    QTreeWidgetItem *findItem(const QString &typeAlias, DBSerial id, QTreeWidgetItem *from) const;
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
    void onFieldAdded(DataHelper::TaskPurpose purpose, DBSerial objectId, DataHelper::TaskPurpose parentPurpose,
                      DBSerial parentObjectId);

protected:
    bool dropMimeData(QTreeWidgetItem *parent, int index, const QMimeData *data, Qt::DropAction action) override;
    Qt::DropActions supportedDropActions() const override;

private:
    QList<SelectedObject> selectedObjects;
};

#endif
