// A table model over a record set: one row per loaded record, one column per shown field of a
// fields helper. Texts are read from the set only when a view asks for them, so a large set
// shows its first rows at once.
#ifndef RECORDSETMODEL_H
#define RECORDSETMODEL_H

#include <QAbstractTableModel>
#include <QPointer>

class FieldsHelper;
class ObjectDataUnit;
class FieldInfo;

class RecordSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Role of a row's record id in every cell.
    static const int IdRole = Qt::UserRole + 1;
    // Role of a cell's stored value (a link's id).
    static const int ValueRole = Qt::UserRole + 2;

    explicit RecordSetModel(FieldsHelper *helper, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Sorting reloads the set in the new order through the fields helper.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The text a cell shows (its display role), without a model index.
    QString text(int row, int column) const;
    quint64 recordId(int row) const;
    // The row of a record, -1 when not loaded.
    int rowOfRecord(quint64 id) const;
    FieldsHelper *fieldsHelper() const;

public slots:
    // Refreshes the set through the fields helper and resets the model.
    bool reload();

private:
    static QString displayText(ObjectDataUnit *unit, const FieldInfo &field, int row);

    QPointer<FieldsHelper> helper;
    int rows = 0;
};

#endif
