// The combo-box delegate of the query master's trees. Before the editor shows its choices it
// sends refreshItems with the edited cell, so a listener can replace them through setItems.
#ifndef TREECOMBODELEGATE_H
#define TREECOMBODELEGATE_H

#include <QComboBox>
#include <QStringList>
#include <QStyledItemDelegate>

class TreeComboDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TreeComboDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

    void setItems(const QStringList &list) { items = list; }
    QStringList getItems() const { return items; }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        emit const_cast<TreeComboDelegate *>(this)->refreshItems(index);
        auto *editor = new QComboBox(parent);
        editor->addItems(items);
        return editor;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        combo->setCurrentIndex(combo->findText(index.data(Qt::DisplayRole).toString()));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        model->setData(index, static_cast<QComboBox *>(editor)->currentText(), Qt::DisplayRole);
    }

signals:
    void refreshItems(QModelIndex index);

private:
    QStringList items;
};

#endif
