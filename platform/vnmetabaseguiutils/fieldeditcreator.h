// The creator interface of field-editor plugins: the editor of the field whose "type.alias"
// equals the key.
#ifndef FIELDEDITCREATOR_H
#define FIELDEDITCREATOR_H

#include <QObject>
#include <QString>

#include "fieldinfo.h"

class ChangesChecker;
class FieldEdit;
class QWidget;

class FieldEditCreator : public QObject
{
    Q_OBJECT
public:
    explicit FieldEditCreator(QObject *parent = nullptr) : QObject(parent) {}

public slots:
    // The field type, a point, the field alias ("link.НомерДоговораВычислимый").
    virtual QString getFieldEditKey() = 0;
    // A new editor; the caller owns it.
    virtual FieldEdit *create(const FieldInfo &field, ChangesChecker *checker, QWidget *parent) = 0;
};

#define FieldEditCreator_iid "Zetrov.VN.FieldEditCreator/1.0"
Q_DECLARE_INTERFACE(FieldEditCreator, FieldEditCreator_iid)

#endif
