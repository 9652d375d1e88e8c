/*
 * Builds a dialog with one row per selection condition of a saved query: a switch, the condition's
 * field and comparison, and an editor when the condition compares a field with a value.
 * fillConditions parses the query text (the unit's own, or the one given by setSource), merges in
 * earlier choices by position and builds the rows. accept checks the editors of switched-on rows.
 * applyConditions then parses the same text again, pairs conditions with rows by position and
 * writes the query back into the unit. The choices written there are kept, so a later dialog can
 * be seeded with them through setSource.
 */
#include "querywheredialog.h"

#include <QCheckBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "fieldedit.h"
#include "fieldinfo.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "queryparser.h"
#include "queryunit.h"
#include "systemutils.h"

namespace {

// Failures are written only while logLevel is above zero; otherwise they pass silently and the
// callers just return.
void logWhereError(const QString &text)
{
    if (logLevel > 0)
        qWarning().noquote() << logLinePrefix(1) << text;
}

// Null when objectDataHelper is unset; both fillConditions and applyConditions check for that
// before parsing.
QueryParser *queryParser()
{
    return objectDataHelper ? objectDataHelper->getQueryParser() : nullptr;
}

// "IS NULL" and "IS NOT NULL" compare with no value, so they get no editor.
bool takesValue(const QString &compare)
{
    // Case does not matter and surrounding spaces are dropped: "is not null " gives false, while
    // "=", "<>" or "LIKE" give true.
    return !compare.trimmed().endsWith(QLatin1String("NULL"), Qt::CaseInsensitive);
}

} // namespace

// The unit is only stored here; rows are built later by fillConditions, which is where a null unit
// shows up as a logged failure.
QueryWhereDialog::QueryWhereDialog(QueryUnit *queryUnit, QWidget *parent) : QDialog(parent), unit(queryUnit)
{
    setupUi();
}

// Each row's checkbox and labels are Qt children of its row frame and go with the dialog's
// widgets; only the field editors are deleted here, and a row without one holds null, which delete
// ignores.
QueryWhereDialog::~QueryWhereDialog()
{
    for (const ConditionRow &row : qAsConst(conditionRows))
        delete row.fieldEdit;
}

// The condition rows go into fieldsFrame inside a resizable scroll area, so a long list scrolls
// while the button row stays below it.
void QueryWhereDialog::setupUi()
{
    setObjectName(QStringLiteral("QueryWhereDialog"));
    resize(800, 600);
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Dialog"));

    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setWidgetResizable(true);
    fieldsFrame = new QWidget();
    fieldsFrame->setObjectName(QStringLiteral("fieldsFrame"));
    fieldsFrame->setGeometry(QRect(0, 0, 780, 549));
    fieldsLayout = new QVBoxLayout(fieldsFrame);
    fieldsLayout->setObjectName(QStringLiteral("fieldsLayout"));
    scrollArea->setWidget(fieldsFrame);
    verticalLayout->addWidget(scrollArea);

    buttonsHorizontalLayout = new QHBoxLayout();
    buttonsHorizontalLayout->setObjectName(QStringLiteral("buttonsHorizontalLayout"));
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    buttonsHorizontalLayout->addItem(horizontalSpacer);
    okPushButton = new QPushButton(QStringLiteral("Ок"), this);
    okPushButton->setObjectName(QStringLiteral("okPushButton"));
    okPushButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttonsHorizontalLayout->addWidget(okPushButton);
    cancelPushButton = new QPushButton(QStringLiteral("Отмена"), this);
    cancelPushButton->setObjectName(QStringLiteral("cancelPushButton"));
    cancelPushButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttonsHorizontalLayout->addWidget(cancelPushButton);
    verticalLayout->addLayout(buttonsHorizontalLayout);

    // accept is virtual, so this connection runs QueryWhereDialog::accept, which can keep the
    // dialog open when a value does not read.
    connect(okPushButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Rows already built keep their state. Once this is called, sourceText returns text even when it
// is empty, and the unit's own query is no longer read.
void QueryWhereDialog::setSource(const QString &text, const QList<Choice> &choices)
{
    source = text;
    hasSource = true;
    given = choices;
}

QString QueryWhereDialog::sourceText() const
{
    return hasSource ? source : unit->getQueryStr();
}

// Rows are appended and never cleared, so a second call would add a second set. Returns false
// without building anything when a helper is missing, the parse fails or there are no conditions.
bool QueryWhereDialog::fillConditions()
{
    QueryParser *parser = queryParser();
    if (!unit || !parser || !objectGuiHelper) {
        logWhereError(QStringLiteral("QueryWhereDialog::No query, query parser or window helper; no conditions shown"));
        return false;
    }
    const QueryParser::QueryParsed parsed = parser->parseQuery(sourceText(), unit->getQueryShowAliases());
    if (!parsed.success || parsed.conditions.isEmpty())
        return false;

    for (const QueryParser::QueryParsed::Condition &stated : parsed.conditions) {
        // A condition as it was chosen last: switched off, or given another value.
        QueryParser::QueryParsed::Condition condition = stated;
        // The row count doubles as the condition index: condition i takes choice i when that
        // choice exists, and conditions past the end of the list keep the switch and value the
        // parser gave them.
        const int index = conditionRows.size();
        if (index < given.size()) {
            condition.use = given.at(index).use;
            // A whole condition keeps its own text as its value, since that text is what its label
            // shows and what gets written back.
            if (!condition.objectAlias.isEmpty())
                condition.value = given.at(index).value;
        }
        const FieldInfo &descriptor = condition.fieldInfo;
        // spare only receives the conversion's out-parameter and is not read afterwards.
        QString spare;
        // The condition's value arrives in the query's text form and is turned into a typed value
        // by the field's type and object alias.
        const QVariant value =
            FieldInfo::convertFieldValueFromDb(condition.value, descriptor.type, descriptor.objectAlias, spare);

        auto *rowFrame = new QFrame(fieldsFrame);
        // The index suffix keeps each row frame's object name distinct.
        rowFrame->setObjectName(QStringLiteral("conditionRow%1").arg(conditionRows.size()));
        auto *rowLayout = new QHBoxLayout(rowFrame);

        ConditionRow row;
        row.checkBox = new QCheckBox(rowFrame);
        row.checkBox->setObjectName(QStringLiteral("conditionCheckBox"));
        row.checkBox->setChecked(condition.use);
        // A condition the parser keeps whole (no single field) is shown as its text.
        const bool whole = condition.objectAlias.isEmpty();
        row.fieldLabel = new QLabel(whole ? condition.value
                                          : QStringLiteral("%1.%2").arg(condition.objectAlias, condition.fieldAlias),
                                    rowFrame);
        row.fieldLabel->setObjectName(QStringLiteral("conditionFieldLabel"));
        row.fieldLabel->setMinimumWidth(200);
        row.operationLabel = new QLabel(condition.compare, rowFrame);
        row.operationLabel->setObjectName(QStringLiteral("conditionOperationLabel"));

        if (!whole && takesValue(condition.compare)) {
            const bool multiLine = QueryParser::isMultiLineWhere(condition.compare);
            // createFieldEdit may return null; the row then offers only its switch, like a whole
            // condition, and applyConditions leaves that condition's value as parsed.
            row.fieldEdit = objectGuiHelper->createFieldEdit(descriptor, nullptr, fieldsFrame, multiLine);
            if (row.fieldEdit) {
                // The editor keeps the whole description: its type reads and writes the value,
                // and its owner and column tell the condition's field.
                FieldInfo field = descriptor;
                field.multiLine = multiLine;
                field.value = value;
                // The description, typed value included, is set before the query-form text, so the
                // later call has the field's type to read that text by.
                row.fieldEdit->setField(field);
                row.fieldEdit->setValueForQuery(condition.value);
            }
        }

        rowLayout->addWidget(row.checkBox);
        rowLayout->addWidget(row.fieldLabel);
        rowLayout->addWidget(row.operationLabel);
        if (row.fieldEdit && row.fieldEdit->widget())
            rowLayout->addWidget(row.fieldEdit->widget());
        rowLayout->addStretch();
        fieldsLayout->addWidget(rowFrame);

        conditionRows << row;
        // Called before the signal is connected, so a row whose condition starts switched off is
        // greyed out from the start.
        enableRow(row);
        connect(row.checkBox, &QCheckBox::stateChanged, this, &QueryWhereDialog::onChangedFieldCheckBox);
    }
    // The stretch keeps the rows at the top; adjustSize fits the height to the rows, and the width
    // is then set back to 800.
    fieldsLayout->addStretch();
    adjustSize();
    resize(800, height());
    return true;
}

void QueryWhereDialog::onChangedFieldCheckBox(int)
{
    // The state argument is not used: the slot finds the sending checkbox's row, and enableRow
    // reads the box itself.
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    for (const ConditionRow &row : qAsConst(conditionRows))
        if (row.checkBox == box)
            enableRow(row);
}

// The checkbox itself stays enabled, so a switched-off row can be switched on again.
void QueryWhereDialog::enableRow(const ConditionRow &row)
{
    const bool on = row.checkBox->isChecked();
    row.fieldLabel->setEnabled(on);
    row.operationLabel->setEnabled(on);
    if (row.fieldEdit && row.fieldEdit->widget())
        row.fieldEdit->widget()->setEnabled(on);
}

// Only rows that are switched on and have an editor are checked, in row order. The first row whose
// inputProblem is not empty stops the loop, so one message is shown at a time. If systemUtils is
// null, no message appears, but the focus still moves and the dialog stays open.
void QueryWhereDialog::accept()
{
    for (const ConditionRow &row : qAsConst(conditionRows)) {
        if (!row.fieldEdit || !row.checkBox || !row.checkBox->isChecked())
            continue;
        const QString problem = row.fieldEdit->inputProblem();
        if (problem.isEmpty())
            continue;
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Значение условия \"%1\" заполнено неверно.")
                                              .arg(row.fieldLabel ? row.fieldLabel->text() : QString()),
                                          problem + QStringLiteral(". Исправьте значение или отключите условие."),
                                          QString(), QStringLiteral("Параметры запроса"));
        row.fieldEdit->setFocus();
        return;
    }
    QDialog::accept();
}

// Nothing is written, and given is left as it was, when the unit or parser is missing or when the
// second parse gives a different number of conditions than there are rows.
void QueryWhereDialog::applyConditions()
{
    QueryParser *parser = queryParser();
    if (!unit || !parser)
        return;
    QueryParser::QueryParsed parsed = parser->parseQuery(sourceText(), unit->getQueryShowAliases());
    if (!parsed.success || parsed.conditions.size() != conditionRows.size()) {
        logWhereError(QStringLiteral("QueryWhereDialog::The query changed while its conditions were asked for; "
                                "nothing written"));
        return;
    }
    // Row i was built from condition i, and a second parse gives the conditions in the same
    // order: pairing by position keeps two conditions on one field apart.
    for (int i = 0; i < conditionRows.size(); ++i) {
        const ConditionRow &row = conditionRows.at(i);
        QueryParser::QueryParsed::Condition &condition = parsed.conditions[i];
        if (row.fieldEdit) {
            const FieldInfo edited = row.fieldEdit->getFieldInfo();
            // A row whose editor names another object alias or column is skipped whole: neither
            // its value nor its switch is written, so the condition stays as parsed.
            if (edited.objectAlias != condition.fieldInfo.objectAlias
                || edited.columnName != condition.fieldInfo.columnName) {
                logWhereError(QStringLiteral("QueryWhereDialog::Row %1 does not edit condition %2.%3; its value is not written")
                             .arg(i)
                             .arg(condition.objectAlias, condition.fieldAlias));
                continue;
            }
            condition.value = row.fieldEdit->getValueForQuery();
        }
        // Rows without an editor only change the switch; their conditions keep the value the parse
        // gave.
        condition.use = row.checkBox->isChecked();
    }
    // The text stays as written but for its selection: its joins, DISTINCT and order keep
    // their meaning, and so does every condition whose value was left as it was.
    unit->setQueryStr(parser->withConditions(parsed));
    // given is rebuilt from the conditions as written, one per condition, so choices() afterwards
    // matches the new text, including the conditions switched off or skipped above.
    given.clear();
    for (const QueryParser::QueryParsed::Condition &condition : qAsConst(parsed.conditions))
        given << Choice{condition.use, condition.value};
}

// Empty until setSource supplied choices or applyConditions wrote the rows; fillConditions does
// not change it.
QList<QueryWhereDialog::Choice> QueryWhereDialog::choices() const
{
    return given;
}

#include "moc_querywheredialog.cpp"
