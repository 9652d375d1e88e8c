// The fields the query selects, one row each in the order they were added, with the names the
// query text writes them and their objects under.
#ifndef SELECTEDFIELDSTREEWIDGET_H
#define SELECTEDFIELDSTREEWIDGET_H

#include <QList>
#include <QString>
#include <QTreeWidget>

#include "datahelper.h"

class QMimeData;

class SelectedFieldsTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit SelectedFieldsTreeWidget(QWidget *parent = nullptr);

    QStringList mimeTypes() const override;

    // The new row, or null when this call added no row of its own. A field of a table part given
    // with its part as parent is named through the part's owner, which replaces parentPurpose and
    // parentObjectId.
    QTreeWidgetItem *addField(DataHelper::TaskPurpose purpose, DBSerial objectId, DataHelper::TaskPurpose &parentPurpose,
                              DBSerial parentObjectId, bool proposeJoin, QTreeWidgetItem *parentItem);
    void addChildFields(const DataHelper::TaskPurpose &purpose, DBSerial objectId,
                        const DataHelper::TaskPurpose &parentPurpose, DBSerial parentObjectId, bool proposeJoin);
    bool findItem(const DataHelper::TaskPurpose &purpose, DBSerial objectId, const DataHelper::TaskPurpose &parentPurpose,
                  DBSerial parentObjectId) const;
    void setItemAlias(QTreeWidgetItem *item, const QString &alias);

signals:
    void fieldAdded(DataHelper::TaskPurpose purpose, DBSerial objectId, DataHelper::TaskPurpose parentPurpose,
                    DBSerial parentObjectId);
    void fieldsChanged(QList<QTreeWidgetItem *> fields);
    void addJoin(QString type, QString parentObject, QString parentObjectField, QString operation, QString childObject,
                 QString childObjectField);

public slots:
    void onAddObjectsFromData(const QMimeData *objectsData);
    void onDeleteSelectedFields();
    void onItemChanged(QTreeWidgetItem *objectItem, int column);

protected:
    bool dropMimeData(QTreeWidgetItem *parent, int index, const QMimeData *data, Qt::DropAction action) override;
    Qt::DropActions supportedDropActions() const override;

private:
    QList<QTreeWidgetItem *> rows() const;
};

#endif
