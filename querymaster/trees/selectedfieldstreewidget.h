// The fields the query selects, one row each in the order they were added, with the names the
// query text writes them and their objects under.
#ifndef SELECTEDFIELDSTREEWIDGET_H
#define SELECTEDFIELDSTREEWIDGET_H

#include <QList>
#include <QString>
#include <QTreeWidget>

#include <functional>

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
    // parentObjectId. objectAlias: the alias the query names the field's object by; empty: the
    // alias of the first selected row of that object (see setObjectAliasLookup), else its own.
    QTreeWidgetItem *addField(DataHelper::TaskPurpose purpose, DBSerial objectId, DataHelper::TaskPurpose &parentPurpose,
                              DBSerial parentObjectId, bool proposeJoin, QTreeWidgetItem *parentItem,
                              const QString &objectAlias = QString());
    void addChildFields(const DataHelper::TaskPurpose &purpose, DBSerial objectId,
                        const DataHelper::TaskPurpose &parentPurpose, DBSerial parentObjectId, bool proposeJoin,
                        const QString &objectAlias = QString());
    // Whether a row shows that field; with an alias, that field of the object under that alias.
    bool findItem(const DataHelper::TaskPurpose &purpose, DBSerial objectId, const DataHelper::TaskPurpose &parentPurpose,
                  DBSerial parentObjectId, const QString &objectAlias = QString()) const;
    // Where a field added without an alias finds the alias of its object's first selected row
    // (type alias and id of the object; empty: none).
    using ObjectAliasLookup = std::function<QString(const QString &typeAlias, DBSerial id)>;
    void setObjectAliasLookup(ObjectAliasLookup lookup) { objectAliasLookup = std::move(lookup); }
    void setItemAlias(QTreeWidgetItem *item, const QString &alias);

signals:
    void fieldAdded(DataHelper::TaskPurpose purpose, DBSerial objectId, DataHelper::TaskPurpose parentPurpose,
                    DBSerial parentObjectId, QString objectAlias);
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

    ObjectAliasLookup objectAliasLookup;
};

#endif
