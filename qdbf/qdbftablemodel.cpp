/*
 * Presents a DBF table as a flat Qt item model that loads its records lazily. open() resets the
 * model, opens the QDbfTable held by the private part and pulls the first batch. Views then call
 * canFetchMore and fetchMore, which read the file forward from the last loaded record, pass over
 * records marked deleted and append up to 255 rows at a time. data() serves cached copies of the
 * records, and setData() writes an edited record straight back through the table. Header captions
 * that callers set are kept per column until the next open().
 */
#include "qdbftablemodel.h"

#include <QHash>
#include <QVector>

namespace QDbf {

namespace {
// One less than a round 256, as the model has always loaded.
const int batchSize = 255;
}

class QDbfTableModelPrivate
{
public:
    // The table is created here and owned for the model's life; the destructor closes and deletes
    // it.
    explicit QDbfTableModelPrivate(QDbfTableModel *owner, const QString &name = QString())
        : model(owner), fileName(name), table(new QDbfTable)
    {
    }
    ~QDbfTableModelPrivate()
    {
        table->close();
        delete table;
    }

    // A valid index is served only when its row has been fetched; rows beyond the cache give no
    // data and take no edit.
    bool isLoaded(const QModelIndex &index) const
    {
        return index.isValid() && index.row() < rows.size();
    }

    QDbfTableModel *model;
    QString fileName;
    bool readOnly = false;
    QDbfTable *table;
    QDbfRecord headerRecord;
    // Cached copies of the non-deleted records in file order; row i of the model is rows[i].
    QVector<QDbfRecord> rows;
    // Caller-set header values by column, then by role; grown lazily by setHeaderData and emptied
    // by open().
    QVector<QHash<int, QVariant>> headerData;
    // Deleted records passed over so far; together with rows.size() it tells how much of the table
    // size has been read.
    int skippedDeleted = 0;
    // Table position of the last record appended to rows, from which the next fetch reads on; -1
    // before any record is loaded.
    int lastLoaded = -1;
    // The file ended before the count its header gives: nothing more to load.
    bool fileEnded = false;
};

QDbfTableModel::QDbfTableModel(QObject *parent)
    : QAbstractTableModel(parent), d(new QDbfTableModelPrivate(this))
{
}

QDbfTableModel::QDbfTableModel(const QString &dbfFileName, QObject *parent)
    : QAbstractTableModel(parent), d(new QDbfTableModelPrivate(this, dbfFileName))
{
}

QDbfTableModel::~QDbfTableModel()
{
    delete d;
}

bool QDbfTableModel::open(const QString &fileName, bool readOnly)
{
    d->fileName = fileName;
    return open(readOnly);
}

bool QDbfTableModel::open(bool readOnly)
{
    // Views attached before a re-open would otherwise keep rows and columns that are gone.
    beginResetModel();
    // All cached state returns to empty inside the reset, so a failed open leaves an empty model
    // rather than rows of the previous file.
    d->readOnly = readOnly;
    d->headerRecord = QDbfRecord();
    d->rows.clear();
    d->headerData.clear();
    d->skippedDeleted = 0;
    d->lastLoaded = -1;
    d->fileEnded = false;
    const bool opened = d->table->open(d->fileName, readOnly ? QDbfTable::ReadOnly : QDbfTable::ReadWrite);
    // Columns come from the header record, so columnCount is zero when the open fails.
    if (opened)
        d->headerRecord = d->table->record();
    endResetModel();
    if (!opened)
        return false;
    // The first batch is fetched after endResetModel, so its rows arrive as a normal insertion; a
    // table with no records fetches nothing.
    if (canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
    return true;
}

bool QDbfTableModel::readOnly() const { return d->readOnly; }
QDbfTable::TableError QDbfTableModel::error() const { return d->table->error(); }

int QDbfTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: items have no children.
    return parent.isValid() ? 0 : d->rows.size();
}

int QDbfTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d->headerRecord.count();
}

QVariant QDbfTableModel::data(const QModelIndex &index, int role) const
{
    if (!d->isLoaded(index) || index.column() >= d->headerRecord.count())
        return QVariant();
    const QVariant value = d->rows.at(index.row()).value(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Text values are trimmed for both display and editing, so an editor starts from the
        // trimmed text; other types pass through unchanged.
        return value.type() == QVariant::String ? QVariant(value.toString().trimmed()) : value;
    // Only boolean fields report a check state; any other type gives no checkbox.
    case Qt::CheckStateRole:
        if (value.type() == QVariant::Bool)
            return value.toBool() ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    default:
        return QVariant();
    }
}

bool QDbfTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!d->table->isOpen() || !d->isLoaded(index) || role != Qt::EditRole)
        return false;
    // The cached record is edited in place before the write, since updateRecordInTable takes the
    // whole record.
    QDbfRecord &record = d->rows[index.row()];
    const QVariant oldValue = record.value(index.column());
    record.setValue(index.column(), value);
    // On a failed write the old value goes back, so the cache keeps matching the file.
    if (!d->table->updateRecordInTable(record)) {
        record.setValue(index.column(), oldValue);
        return false;
    }
    emit dataChanged(index, index, QVector<int>());
    return true;
}

QVariant QDbfTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Rows are numbered from one: section 0 shows 1.
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();

    const QHash<int, QVariant> stored = section >= 0 && section < d->headerData.size()
        ? d->headerData.at(section)
        : QHash<int, QVariant>();
    const QVariant value = stored.value(role);
    if (value.isValid())
        return value;
    // For the display role the lookup falls back in turn to a stored edit value, the field name
    // from the header record and finally the one-based section number; other roles stop here.
    if (role != Qt::DisplayRole)
        return QVariant();
    const QVariant editValue = stored.value(Qt::EditRole);
    if (editValue.isValid())
        return editValue;
    if (section >= 0 && section < d->headerRecord.count())
        return d->headerRecord.fieldName(section);
    return section + 1;
}

bool QDbfTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= d->headerRecord.count())
        return false;
    // Example: with headerData empty, setting section 3 resizes it to 4 empty hashes and fills
    // index 3.
    if (d->headerData.size() <= section)
        d->headerData.resize(section + 1);
    d->headerData[section].insert(role, value);
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool QDbfTableModel::canFetchMore(const QModelIndex &parent) const
{
    if (parent.isValid() || !d->table->isOpen() || d->fileEnded)
        return false;
    // Example: a table of size 600 with 255 rows loaded and 10 deleted records passed over can
    // still fetch, since 265 < 600.
    return d->rows.size() + d->skippedDeleted < d->table->size();
}

void QDbfTableModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid())
        return;
    // Each batch seeks back to the last loaded record and reads on with next() from there.
    d->table->seek(d->lastLoaded);
    // At most 255 records and no more than the table's remaining count; continuing the example,
    // min(255, 600 - 255 - 10) is 255.
    const int wanted = qMin(batchSize, d->table->size() - d->rows.size() - d->skippedDeleted);
    QVector<QDbfRecord> batch;
    int lastLoaded = d->lastLoaded;
    while (batch.size() < wanted) {
        // next() failing before the count is reached means the file holds fewer records than its
        // size says; fileEnded stops any further fetch.
        if (!d->table->next()) {
            d->fileEnded = true;
            break;
        }
        const QDbfRecord record = d->table->record();
        // Deleted records are counted but do not fill the batch, so one batch can read more
        // records than wanted.
        if (record.isDeleted()) {
            ++d->skippedDeleted;
            continue;
        }
        batch.append(record);
        lastLoaded = d->table->at();
    }
    // A read that finds only deleted records, or none, inserts nothing and leaves lastLoaded as it
    // was.
    if (batch.isEmpty())
        return;
    const int first = d->rows.size();
    beginInsertRows(QModelIndex(), first, first + batch.size() - 1);
    d->rows += batch;
    // lastLoaded moves only inside the insertion, together with the rows it belongs to.
    d->lastLoaded = lastLoaded;
    endInsertRows();
}

Qt::ItemFlags QDbfTableModel::flags(const QModelIndex &index) const
{
    // The root is no item: Qt's item views and model checks expect no flags for it.
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // An index whose row is not fetched yet stays selectable but is never editable.
    if (!d->isLoaded(index))
        return result;
    if (!d->readOnly)
        result |= Qt::ItemIsEditable;
    // Boolean fields get the tristate flag to go with the check state that data() gives them.
    if (d->rows.at(index.row()).value(index.column()).type() == QVariant::Bool)
        result |= Qt::ItemIsTristate;
    return result;
}

} // namespace QDbf

#include "moc_qdbftablemodel.cpp"
