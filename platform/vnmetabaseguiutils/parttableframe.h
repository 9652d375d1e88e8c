// The frame of a part table of a card: the rows of the card's record in a grid, a tool bar to
// add and remove rows and to run the procedures offered there. Rows are stored with the card: the
// rows the user added, and of the stored rows only those she changed (only the fields she
// changed) or removed; what others stored meanwhile in the other rows and fields stays.
#ifndef PARTTABLEFRAME_H
#define PARTTABLEFRAME_H

#include <QHash>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVector>

#include "objectwidget.h"
#include "windowtemplate.h"

class FieldDictTextEdit;
class HeldRows;
class ObjectDataUnit;
struct MetaObject;
class TableWidget;
class QFrame;
class QLabel;
class QToolBar;

class PartTableFrame : public ObjectWidget
{
    Q_OBJECT
public:
    // objectInfo is the part table ("part_table", its metabase id); parentObjectInfo the record
    // of the card ("dict_item", id).
    PartTableFrame(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                   const QString &widgetName, const QList<ObjectProperty *> &properties,
                   QWidget *parentWidget = nullptr);
    ~PartTableFrame() override;

    TableWidget *getFieldsWidget() const { return tableWidget; }
    QToolBar *getToolBar() const { return toolBar; }
    QString getPartTableAlias() const { return partTableAlias; }
    // Commits a cell being edited.
    void commitFields();
    // The selected row's record id, 0 when none or new.
    quint64 currentItemId() const;
    // Adds an empty row (the add action) and returns its row.
    int addItem();
    // A stored row the next save changes: the fields the user changed, with their new values (of a
    // row she removed, every field as the card read it), what the card read of them, and the row's
    // number as the card showed it (from 1).
    struct StoredRowChange {
        quint64 id = 0;
        int number = 0;
        bool removed = false;
        QList<FieldInfo> fields;
        QMap<QString, QVariant> read;
    };
    // The stored rows the user changed or removed since the rows were read, in the order of the
    // grid (removed rows last); the next saveItems stores these.
    QList<StoredRowChange> storedRowChanges();
    const MetaObject *partTable() const;
    // The frame's caption, else its part table's.
    QString caption() const;
    // Stores the rows for the owner record, inside the save's unit with the changed stored rows
    // held (rows, from the last storedRowChanges): new rows inserted, of the changed rows the
    // fields she changed, the rows she removed deleted (a row gone meanwhile is left so). False
    // with the reason in error.
    bool saveItems(quint64 ownerId, HeldRows *rows, QString &error);
    // The user keeps her changes over rows that others changed since the card read them (rows,
    // held by a refused save): the fields she changed and the rows she removed count as read from
    // the rows as stored now, so the next save stores them over the others' values; a row she
    // changed that another removed becomes a new row, stored again by the next save.
    void keepChangesOver(const HeldRows &rows);
    // The transaction of the last saveItems was rolled back: the rows are again as before it
    // (rows it inserted new again, rows it deleted still to delete), to be stored by the next.
    void undoSaveItems();
    bool haveChangedItems() const { return itemsDirty; }
    // Why a typed cell does not read as a value of its column ("Строка 2, колонка …: …");
    // empty when every typed cell reads. Such a cell is never stored.
    QString inputProblem();
    // The link editor that picks for the cell being picked (null when none is); it lives
    // until the next pick or the frame's end.
    FieldDictTextEdit *getCellPicker() const;

    // Sets the frame up from the metadata's part-table frame and the procedures offered on
    // its tool bar.
    void setup(const WindowTemplate::PartTableFrame &description,
               const QList<WindowTemplate::ProcedurePlace> &procedures);
    void build(const ObjectWidgetTemplate &widgetTemplate) override;
    QList<ObjectProperty *> createLaunchProperties() const override;

public slots:
    // "itemsCount": the row count; "itemValue" with "<row>,<column>": that cell's value,
    // invalid when empty.
    QVariant getValue(const QString &name, const QString &parameter = QString()) override;
    void setParentObjectInfo(const ObjectHelper::ObjectInfo &info) override;
    void setReadOnly(bool readOnly) override;
    QWidget *getWidget() override;
    // Reads the rows as stored now and keeps beside them what the user changed and has not
    // stored: the rows she added, her values in the rows she changed (a row another removed since
    // stays as she left it), the rows she removed left out. They are stored by the next save, as
    // changes over what she read, so the save tells her where another changed the same since.
    // Rows that cannot be read are left as they are shown, and she is told.
    void initWidget() override;
    // The same, keepInput false: what she changed is dropped and the rows show as stored.
    void reread(bool keepInput);
    void removeCurrentItem();
    // Opens the record picker of the link editor for a link cell; the picked record's id goes
    // to the cell and its caption is shown. False when the cell is no editable link cell.
    bool selectLinkCell(int row, int column);

signals:
    void itemsChanged(PartTableFrame *frame);

private slots:
    void onTableChanged();
    void onCellPicked();

private:
    ObjectDataUnit *dataUnit();
    // Cell values and texts of a row, by field alias.
    using Cells = QMap<QString, QPair<QVariant, QString>>;
    // A stored row the user changed: every cell as shown, which fields she changed (typed values
    // that store otherwise than what the frame read), and its number in the grid (from 1).
    struct ChangedRow {
        Cells cells;
        QStringList fields;
        int number = 0;
    };
    // What the user changed in the rows since they were read; nothing while no row changed.
    struct Input {
        QList<Cells> added;
        QHash<quint64, ChangedRow> changed;
        QList<quint64> changedOrder;
        QSet<quint64> removed;
    };
    Input pendingInput();

    QFrame *frameWidget;
    QLabel *captionLabel;
    QToolBar *toolBar;
    TableWidget *tableWidget;
    QString partTableAlias;
    QString linkField;
    QList<quint64> loadedIds;
    // The stored rows as the frame read them, by id: every field's value, by alias.
    QHash<quint64, QMap<QString, QVariant>> readRows;
    // What the last storedRowChanges found.
    QList<StoredRowChange> pendingChanges;
    // What the last saveItems found, for undoSaveItems.
    bool undoKept = false;
    QVector<quint64> rowIdsBeforeSave;
    QList<quint64> loadedIdsBeforeSave;
    ObjectDataUnit *unit = nullptr;
    bool itemsDirty = false;
    QPointer<FieldDictTextEdit> cellPicker;
    // The cell the picker fills; it follows rows moving and goes invalid when its row goes.
    QPersistentModelIndex pickedCell;
};

#endif
