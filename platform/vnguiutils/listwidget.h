// The list a query's result is shown in: a tree that the fields helper given to it fills with
// the records of a data unit. Gives the data unit of a saved query back when it goes.
#ifndef LISTWIDGET_H
#define LISTWIDGET_H

#include <QWidget>

class FieldsHelper;
class QLabel;
class QTreeWidget;

class ListWidget : public QWidget
{
    Q_OBJECT
public:
    ListWidget(int flags, QWidget *parent = nullptr);
    ~ListWidget() override;

    QTreeWidget *treeWidget() const { return tree; }
    int getFlags() const { return flags; }
    // Why the rows could not be had, shown above the rows; an empty text hides it.
    void setErrorText(const QString &text);

    // Bound to treeWidget(); it belongs to the tree.
    FieldsHelper *fieldsHelper = nullptr;

signals:
    // The user asked for the rows again (F5).
    void refresh();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int flags;
    QLabel *errorLabel;
    QTreeWidget *tree;
};

#endif
