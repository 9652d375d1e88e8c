// The line-edit delegate of the query master's trees: read-only columns open no editor.
#ifndef TREELINEDELEGATE_H
#define TREELINEDELEGATE_H

#include <QStyledItemDelegate>

class TreeLineDelegate : public QStyledItemDelegate
{
public:
    explicit TreeLineDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

    void setReadOnly(bool on) { readOnly = on; }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return readOnly ? nullptr : QStyledItemDelegate::createEditor(parent, option, index);
    }

private:
    bool readOnly = false;
};

#endif
