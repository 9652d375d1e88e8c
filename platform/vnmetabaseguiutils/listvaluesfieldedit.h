// The editor of a condition that takes a list of values (IN, NOT IN). Values are entered one by
// one in the field's own editor (a number, a date, a record picked from its table …) and added
// to the list, which shows them as the field shows a value; the query form of the whole list is
// "(a,\nb)", each value the literal the field's editor writes.
#ifndef LISTVALUESFIELDEDIT_H
#define LISTVALUESFIELDEDIT_H

#include <QPointer>
#include <QStringList>

#include "fieldedit.h"

class QFrame;
class QListWidget;
class QToolButton;

class ListValuesFieldEdit : public FieldEdit
{
    Q_OBJECT
public:
    // valueEdit: the editor of one value of the field, taken over (a text line when null).
    ListValuesFieldEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr,
                        FieldEdit *valueEdit = nullptr);
    ~ListValuesFieldEdit() override;

    QListWidget *getListWidget() const { return listWidget; }
    FieldEdit *getValueEdit() const { return valueEdit; }
    QToolButton *getAddButton() const { return addButton; }
    QToolButton *getRemoveButton() const { return removeButton; }
    // The literals of the listed values, in their order.
    QStringList getLiterals() const;

public slots:
    QWidget *widget() override;
    QWidget *focusWidget() override;
    void setReadOnly(bool readOnly) override;
    void setRootWidget(ObjectWidget *root) override;
    // The description also goes to the value editor, without a value.
    void setField(const FieldInfo &field) override;
    void setValueForQuery(const QString &text) override;
    // The listed values and the one the value editor still holds.
    QString getValueForQuery() override;
    QString getValueForShow() override;
    // Adds the value the value editor holds and empties it; false when it holds none. A value
    // listed already is not listed twice.
    bool addValue();
    void removeSelectedValues();

protected:
    void showValue() override;
    QVariant readValue() const override;

private:
    // The listed literals and the pending one of the value editor.
    QStringList currentLiterals() const;
    // The literal of the value the value editor holds; empty when it holds none (an empty text
    // line is no value here, though it is the empty text in a condition of its own).
    QString pendingLiteral() const;
    void appendLiteral(const QString &literal);
    // A literal as the field shows its value: a record's text, "dd.MM.yyyy", digit groups …
    QString shownText(const QString &literal) const;

    QPointer<QFrame> frame;
    QPointer<QListWidget> listWidget;
    QPointer<QToolButton> addButton;
    QPointer<QToolButton> removeButton;
    FieldEdit *valueEdit = nullptr;
};

#endif
