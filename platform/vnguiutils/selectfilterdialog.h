// The filter dialog of a list: per offered field an operation and a value; the filter is kept
// per key in the user's settings as condition templates in which "@filterfield@" stands for the
// field. Values are written as quoted, escaped literals, never as raw text.
#ifndef SELECTFILTERDIALOG_H
#define SELECTFILTERDIALOG_H

#include <QDialog>
#include <QList>

#include "fieldinfo.h"

class QComboBox;
class QLineEdit;

class SelectFilterDialog : public QDialog
{
    Q_OBJECT
public:
    // The operations offered for a field.
    enum Operation { NoFilter, Equal, NotEqual, Contains, Less, Greater, LessOrEqual, GreaterOrEqual, IsEmpty, IsNotEmpty };

    // Lets the user edit the stored filter of the key; true when accepted and stored.
    // fields gives the filter's starting values when no filter is stored yet.
    static bool setupFilter(const QString &key, const QList<FieldInfo> &offeredFields,
                            const QList<FieldInfo> &fields = QList<FieldInfo>());
    // The offered fields with their stored conditions as value (invalid when unfiltered).
    static QList<FieldInfo> getFilter(const QString &key, const QList<FieldInfo> &offeredFields);
    static void removeFilter(const QString &key, bool removeAll = false);
    // Stores conditions by field alias, as the dialog does on accept.
    static void storeFilter(const QString &key, const QMap<QString, QString> &conditions);
    // The condition template of an operation on a value of the field's type: "(@filterfield@ = 5)",
    // "(@filterfield@ ILIKE '%x''y%')" …; empty when the value does not fit the type.
    static QString makeCondition(const FieldInfo &field, Operation operation, const QVariant &value);
    // Fills "@filterfield@" with the qualified field name.
    static QString applyCondition(const QString &conditionTemplate, const QString &fieldName);

    SelectFilterDialog(const QString &key, const QList<FieldInfo> &offeredFields,
                       const QList<FieldInfo> &startFields, QWidget *parent = nullptr);

    // The conditions the dialog holds now, by field alias.
    QMap<QString, QString> conditions() const;
    // Sets a row as the user would.
    void setRow(const QString &fieldAlias, Operation operation, const QString &valueText);

public slots:
    void accept() override;

private:
    struct Row {
        FieldInfo field;
        QComboBox *operation;
        QLineEdit *value;
    };
    QString key;
    QList<Row> rows;
};

#endif
