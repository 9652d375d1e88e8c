// Asks the user for new values of a saved query's selection conditions, and which of them to
// use, then writes them into the query's text.
#ifndef QUERYWHEREDIALOG_H
#define QUERYWHEREDIALOG_H

#include <QDialog>
#include <QList>

class FieldEdit;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;
class QWidget;
class QueryUnit;

class QueryWhereDialog : public QDialog
{
    Q_OBJECT
public:
    struct ConditionRow
    {
        QCheckBox *checkBox = nullptr;
        QLabel *fieldLabel = nullptr;
        QLabel *operationLabel = nullptr;
        // Null for a condition that has no single field (a bracketed OR …): only its switch is
        // offered, its text is kept as it stands.
        FieldEdit *fieldEdit = nullptr;
    };

    // What a row was given: switched on or off, and its value in query form.
    struct Choice
    {
        bool use = true;
        QString value;
    };

    QueryWhereDialog(QueryUnit *unit, QWidget *parent = nullptr);
    ~QueryWhereDialog() override;

    // The text whose conditions are asked after in place of the unit's own, with the choices
    // made for them before (in condition order): a condition switched off, which the unit's text
    // no longer holds, is offered again to be switched on. Call before fillConditions.
    void setSource(const QString &text, const QList<Choice> &choices);
    // Builds one row per condition of the query; false when the text does not parse or has no
    // conditions.
    bool fillConditions();
    // Writes the rows' values and switches into the query's selection, which the unit's text
    // then holds; the rest of the text stays as it is written.
    void applyConditions();
    // The rows' choices, in condition order.
    QList<Choice> choices() const;

public slots:
    void onChangedFieldCheckBox(int state);
    // Takes the values unless a used row's value does not read (a date that is no date): the
    // user is told which, and the dialog stays.
    void accept() override;

private:
    void setupUi();

    // The text of the conditions: the unit's unless setSource gave another.
    QString sourceText() const;
    void enableRow(const ConditionRow &row);

    QueryUnit *unit;
    QList<ConditionRow> conditionRows;
    QString source;
    bool hasSource = false;
    QList<Choice> given;

    QVBoxLayout *verticalLayout = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *fieldsFrame = nullptr;
    QVBoxLayout *fieldsLayout = nullptr;
    QHBoxLayout *buttonsHorizontalLayout = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QPushButton *okPushButton = nullptr;
    QPushButton *cancelPushButton = nullptr;
};

#endif
