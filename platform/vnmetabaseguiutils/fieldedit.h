// The editor of one field in a window. It holds the field's description with the value; the
// kinds show the value in their widgets and read it back. An empty editor's value is invalid.
#ifndef FIELDEDIT_H
#define FIELDEDIT_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "fieldinfo.h"

class ChangesChecker;
class ObjectProperty;
class ObjectWidget;
class QWidget;

class FieldEdit : public QObject
{
    Q_OBJECT
public:
    FieldEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~FieldEdit() override;

    // The description with the current value.
    FieldInfo getFieldInfo();
    ChangesChecker *getChecker() const;
    ObjectWidget *getRootWidget() const;
    QWidget *getParentWidget() const;
    // The caption shown beside the editor.
    QString getCaption() const { return field.caption.isEmpty() ? field.name : field.caption; }
    // A meta-query literal of a value of the field's type ('text' with doubled quotes, numbers,
    // TRUE/FALSE, 'yyyy.MM.dd', a link's id); empty for an invalid value.
    static QString valueToQueryText(const QVariant &value, const FieldType &type);
    // A number as the meta-query reads it: plain decimal digits with a point, never an exponent
    // ("100000000000000000000", "0.000001"), up to 15 significant digits; empty when not finite.
    static QString plainNumberText(double number);
    // Why the text the user typed does not read as a value of the field, in the user's words;
    // empty when it reads (or the editor takes any text). The value of such an editor is
    // invalid, and a window does not store it without telling the user.
    virtual QString inputProblem();

public slots:
    virtual QWidget *widget();
    virtual QWidget *focusWidget();
    virtual void connectSignals();
    virtual void addProperty(ObjectProperty *property);
    virtual void setFocus();
    virtual void setValueForQuery(const QString &text);
    virtual QString getValueForQuery();
    // Stores the description first, then shows its value.
    virtual void setField(const FieldInfo &field);
    virtual FieldInfo getField();
    virtual void prepare();
    virtual void clean();
    virtual void setRootWidget(ObjectWidget *root);
    virtual void linkWithParentFieldEdit(FieldEdit *parentEdit);
    virtual void linkWithChildFieldEdit(FieldEdit *childEdit);
    virtual void fillChildFieldEdits();
    virtual void setReadOnly(bool readOnly);
    virtual bool getReadOnly();
    virtual void setAlwaysValid(bool alwaysValid);
    virtual QString getFieldMetaAlias();
    virtual QVariant getValue();
    virtual QString getValueForShow();
    virtual QVariant getValue(const QString &name, const QString &purpose);
    virtual void setValue(const QVariant &value);
    virtual void setValue(const QString &name, const QString &purpose, const QVariant &value);

signals:
    // The user changed the value.
    void valueChanged(FieldEdit *edit);

protected:
    // Shows field.value (and field.secondValue) in the widgets; the kinds implement it.
    virtual void showValue() = 0;
    // The value the widgets hold now; invalid when empty.
    virtual QVariant readValue() const = 0;
    // Kinds call this when the user edits: marks the window changed and signals.
    void userChanged();

    FieldInfo field;
    QPointer<ChangesChecker> checker;
    QPointer<ObjectWidget> rootWidget;
    QPointer<QWidget> parentWidget;
    QList<ObjectProperty *> fieldProperties;
    QPointer<FieldEdit> parentEdit;
    QList<QPointer<FieldEdit>> childEdits;
    bool readOnly = false;
    bool alwaysValid = false;
    bool showing = false;   // set while showValue() runs, so programmatic changes are not user edits
};

Q_DECLARE_METATYPE(FieldEdit *)

#endif
