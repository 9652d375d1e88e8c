// The frame of a virtual part table on a card: the records of another table that link to the
// card's record (the authors of an R&D result, its rights contracts, its paperwork), listed
// read-only; a record opens in its own card, a new one starts linked to the card's record.
// The list follows the source table's writes.
#ifndef VIRTUALPARTTABLEFRAME_H
#define VIRTUALPARTTABLEFRAME_H

#include <QPointer>

#include "objectwidget.h"

class BaseItemDialog;
class FieldsHelper;
class QFrame;
class QLabel;
class QTableView;
class QToolBar;
class RecordSetModel;

class VirtualPartTableFrame : public ObjectWidget
{
    Q_OBJECT
public:
    // objectInfo is the virtual part table ("virtual_part_table", its metabase id); the parent
    // the card's record ("dict_item", id).
    VirtualPartTableFrame(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                          const QString &widgetName, const QList<ObjectProperty *> &properties,
                          QWidget *parentWidget = nullptr);
    ~VirtualPartTableFrame() override;

    QTableView *getTableView() const { return view; }
    RecordSetModel *getModel() const { return model; }
    // The source table ("dict_table", id) and the field that links its records to the card's.
    ObjectHelper::ObjectInfo getSourceTableInfo() const { return sourceTable; }
    QString getSourceLink() const { return sourceLink; }
    void setCaption(const QString &caption);

    void build(const ObjectWidgetTemplate &widgetTemplate) override;

public slots:
    QVariant getValue(const QString &name, const QString &parameter = QString()) override;
    QWidget *getWidget() override;
    // Lists the source's records that link to the card's record (none for an unsaved card).
    void initWidget() override;
    void openCurrentRecord();
    void addRecord();

private:
    quint64 cardRecordId() const;

    QFrame *frameWidget;
    QLabel *captionLabel;
    QToolBar *toolBar;
    QTableView *view;
    FieldsHelper *fieldsHelper = nullptr;
    RecordSetModel *model = nullptr;
    QPointer<BaseItemDialog> card;
    ObjectHelper::ObjectInfo sourceTable;
    QString sourceLink;
    bool refreshPending = false;
};

#endif
