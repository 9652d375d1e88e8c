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
class QScrollArea;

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
    // The offered fields with their stored conditions as value (invalid when unfiltered). A kept
    // "пусто" or "не пусто" of a text field made when it meant NULL alone comes as it is made now.
    static QList<FieldInfo> getFilter(const QString &key, const QList<FieldInfo> &offeredFields);
    static void removeFilter(const QString &key, bool removeAll = false);
    // Stores conditions by field alias, as the dialog does on accept.
    static void storeFilter(const QString &key, const QMap<QString, QString> &conditions);
    // The condition template of an operation on a value of the field's type: "(@filterfield@ = 5)",
    // "(@filterfield@ ILIKE '%x''y%')", a link by its record's shown text
    // "(@filterfield@.Наименование = 'x')" …; empty when the value does not fit the type, or
    // when nothing is given to compare with. "пусто" (and "равно" nothing) is NULL, and of a text
    // field also the empty text: "(@filterfield@ IS NULL OR @filterfield@ = '')"; "не пусто"
    // (and "не равно" nothing) is neither.
    static QString makeCondition(const FieldInfo &field, Operation operation, const QVariant &value);
    // Fills "@filterfield@" with the qualified field name.
    static QString applyCondition(const QString &conditionTemplate, const QString &fieldName);
    // Reads a template that makeCondition made back into its operation and value text (a date
    // as "dd.MM.yyyy", a flag as "Да"/"Нет", a link by the text its record is shown by, also
    // from a kept filter that compares the record's id); false for any other text.
    static bool parseCondition(const FieldInfo &field, const QString &conditionTemplate, Operation &operation,
                               QString &valueText);
    // The condition in the user's words: "содержит «Прибор»", "не меньше 01.02.2024",
    // "равно ГК-14.101.21.0007" (a link's record by its caption), "пусто"; never query text.
    static QString describeCondition(const FieldInfo &field, const QString &conditionTemplate);
    // The caption of an operation ("содержит"); empty for NoFilter.
    static QString operationCaption(Operation operation);

    SelectFilterDialog(const QString &key, const QList<FieldInfo> &offeredFields,
                       const QList<FieldInfo> &startFields, QWidget *parent = nullptr);

    // The conditions the dialog holds now, by field alias.
    QMap<QString, QString> conditions() const;
    // Sets a row as the user would.
    void setRow(const QString &fieldAlias, Operation operation, const QString &valueText);
    // Lays the rows out in as many columns as the height allows and sizes the dialog so that
    // every field's operation and value are visible at once (within the given screen area).
    void fitTo(const QSize &available);
    // The scroll area holding the rows (scrolls only on a screen too small for them).
    QScrollArea *getRowsArea() const { return area; }

public slots:
    // Sets every row to no filter: accepting then removes the filter.
    void clearRows();

public slots:
    void accept() override;

private:
    QScrollArea *area = nullptr;
    QWidget *inner = nullptr;
    QList<QWidget *> labels;
    struct Row {
        FieldInfo field;
        QComboBox *operation;
        QLineEdit *value;
    };
    QString key;
    QList<Row> rows;
};

#endif
