#ifndef QDBFTABLEMODEL_H
#define QDBFTABLEMODEL_H

#include "qdbftable.h"

#include <QAbstractTableModel>

namespace QDbf {

class QDbfTableModelPrivate;

// Shows one DBF table file in item views: a row for each record not marked deleted, loaded in
// batches as the view asks; an edited cell is written back into the file at once.
class QDBF_EXPORT QDbfTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit QDbfTableModel(QObject *parent = nullptr);
    explicit QDbfTableModel(const QString &dbfFileName, QObject *parent = nullptr);
    ~QDbfTableModel() override;

    bool open(const QString &fileName, bool readOnly = false);
    bool open(bool readOnly = false);
    bool readOnly() const;
    QDbfTable::TableError error() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    void fetchMore(const QModelIndex &parent) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QDbfTableModelPrivate *const d;
};

} // namespace QDbf

#endif
