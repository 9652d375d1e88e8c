// Tells the open windows that records of a table were inserted, changed or deleted through
// the record services, so lists of it show them again.
#ifndef TABLECHANGENOTIFIER_H
#define TABLECHANGENOTIFIER_H

#include <QObject>

class TableChangeNotifier : public QObject
{
    Q_OBJECT
public:
    // The process-wide notifier.
    static TableChangeNotifier *instance();
    void notify(quint64 tableId) { emit tableChanged(tableId); }

signals:
    // The table's metabase id.
    void tableChanged(quint64 tableId);

private:
    TableChangeNotifier() = default;
};

#endif
