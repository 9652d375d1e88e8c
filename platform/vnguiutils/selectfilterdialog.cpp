/*
 * Lets the user set one condition per offered field, keeps the conditions per key in program
 * settings, and turns them into condition templates in which filterFieldMarker stands for the
 * field. makeCondition builds a template from an operation and the typed text, and parseCondition
 * reads a template back into an operation and text, so a stored filter reopens in the same rows;
 * applyCondition then puts a real field name in place of the marker. The dialog builds a row per
 * offered field, prefilled from stored conditions or, when none are stored, from the start fields,
 * and lays the rows out in as many columns as the screen's height needs. On accept it checks every
 * row before storing conditions(); a condition it cannot read back is carried through unchanged in
 * a widget property.
 */
#include "selectfilterdialog.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QHash>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "datahelper.h"
#include "fieldconstants.h"
#include "guihelper.h"
#include "programsettings.h"
#include "queryparser.h"
#include "systemutils.h"

namespace {

// All filters share this one group, so removeFilter with removeAll clears every key at once.
const QString settingsGroup = QStringLiteral("filters");

QString settingsKey(const QString &key)
{
    // A slash would split the key into nested settings groups; both slashes become underscores, so
    // a/b is stored as a_b.
    QString k = key;
    k.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return k;
}

QString quoted(const QString &text)
{
    QString t = text;
    // Quotes are doubled as in an SQL literal: O'Neil becomes 'O''Neil'.
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// A field whose value is a text: an empty text is as empty as none there.
bool holdsText(const FieldInfo &field)
{
    // A link is never counted as text, whatever its type's name.
    return !field.type.isLink() && QueryParser::holdsText(field.type.getName());
}

// The templates of "пусто" and "не пусто" made before an empty text counted as empty: read as
// those operations, and made anew for the field where they are applied.
QString formerEmptyCondition(bool empty)
{
    // For empty this gives (marker IS NULL); for not empty, (marker IS NOT NULL).
    return QStringLiteral("(%1 IS %2NULL)").arg(FieldConstants::filterFieldMarker, empty ? QString() : QStringLiteral("NOT "));
}

// The field of the linked record that the user knows it by.
QString shownFieldOf(const FieldInfo &field)
{
    return field.displayFieldAlias.isEmpty() ? QStringLiteral("Наименование") : field.displayFieldAlias;
}

const QList<QPair<SelectFilterDialog::Operation, QString>> &operations()
{
    // The list order is the order of the combo's items; NoFilter's empty caption is shown there as
    // a dash.
    static const QList<QPair<SelectFilterDialog::Operation, QString>> ops = {
        {SelectFilterDialog::NoFilter, QString()},
        {SelectFilterDialog::Equal, QStringLiteral("равно")},
        {SelectFilterDialog::NotEqual, QStringLiteral("не равно")},
        {SelectFilterDialog::Contains, QStringLiteral("содержит")},
        {SelectFilterDialog::Less, QStringLiteral("меньше")},
        {SelectFilterDialog::Greater, QStringLiteral("больше")},
        {SelectFilterDialog::LessOrEqual, QStringLiteral("не больше")},
        {SelectFilterDialog::GreaterOrEqual, QStringLiteral("не меньше")},
        {SelectFilterDialog::IsEmpty, QStringLiteral("пусто")},
        {SelectFilterDialog::IsNotEmpty, QStringLiteral("не пусто")}};
    return ops;
}

} // namespace

bool SelectFilterDialog::setupFilter(const QString &key, const QList<FieldInfo> &offeredFields,
                                     const QList<FieldInfo> &fields)
{
    // The dialog has no parent here, so it sizes itself to the primary screen.
    SelectFilterDialog dialog(key, offeredFields, fields);
    return dialog.exec() == QDialog::Accepted;
}

QList<FieldInfo> SelectFilterDialog::getFilter(const QString &key, const QList<FieldInfo> &offeredFields)
{
    ProgramSettings settings;
    settings.beginGroup(settingsGroup);
    // The stored map holds one condition template per field name.
    const QVariantMap stored = settings.value(settingsKey(key)).toMap();
    settings.endGroup();
    QList<FieldInfo> result;
    // f is a copy, so its value can carry the condition; stored fields that are not offered are
    // dropped.
    for (FieldInfo f : offeredFields) {
        QString condition = stored.value(f.name).toString();
        // Old empty templates are remade for this field, so a text field gets the form that also
        // counts an empty text as empty.
        if (condition == formerEmptyCondition(true))
            condition = makeCondition(f, IsEmpty, QVariant());
        else if (condition == formerEmptyCondition(false))
            condition = makeCondition(f, IsNotEmpty, QVariant());
        // No condition gives an invalid value, which the constructor reads as no stored condition
        // for the field.
        f.value = condition.isEmpty() ? QVariant() : QVariant(condition);
        result << f;
    }
    return result;
}

void SelectFilterDialog::removeFilter(const QString &key, bool removeAll)
{
    ProgramSettings settings;
    settings.beginGroup(settingsGroup);
    // An empty key removes everything within the group.
    if (removeAll)
        settings.remove(QString());
    else
        settings.remove(settingsKey(key));
    settings.endGroup();
}

void SelectFilterDialog::storeFilter(const QString &key, const QMap<QString, QString> &conditions)
{
    QVariantMap map;
    // Empty conditions are dropped; when none remain, the key is removed rather than stored as an
    // empty map.
    for (auto it = conditions.cbegin(); it != conditions.cend(); ++it)
        if (!it.value().isEmpty())
            map.insert(it.key(), it.value());
    ProgramSettings settings;
    settings.beginGroup(settingsGroup);
    if (map.isEmpty())
        settings.remove(settingsKey(key));
    else
        settings.setValue(settingsKey(key), map);
    settings.endGroup();
}

QString SelectFilterDialog::makeCondition(const FieldInfo &field, Operation operation, const QVariant &value)
{
    const QString marker = FieldConstants::filterFieldMarker;
    if (operation == NoFilter)
        return QString();
    // The text is trimmed, so a value of only spaces counts as none.
    const QString text = value.toString().trimmed();
    // "равно" nothing is "пусто", and "не равно" nothing "не пусто".
    if (text.isEmpty() && operation == Equal)
        operation = IsEmpty;
    else if (text.isEmpty() && operation == NotEqual)
        operation = IsNotEmpty;
    // A text field asked for empty gives (marker IS NULL OR marker = ''); a number field gives the
    // plain (marker IS NULL).
    if (operation == IsEmpty || operation == IsNotEmpty) {
        const bool empty = operation == IsEmpty;
        // An empty text is empty as NULL is: the translator takes '' for the empty text, as it
        // does in every condition.
        if (holdsText(field))
            return empty ? QStringLiteral("(%1 IS NULL OR %1 = '')").arg(marker)
                         : QStringLiteral("(%1 IS NOT NULL AND %1 <> '')").arg(marker);
        return formerEmptyCondition(empty);
    }
    // Every other operation needs a value; an empty result here is what accept reports as a
    // missing value.
    if (text.isEmpty())
        return QString();

    QString op;
    // Contains gets no operator and is handled by the ILIKE branches below.
    switch (operation) {
    case Equal: op = QStringLiteral("="); break;
    case NotEqual: op = QStringLiteral("<>"); break;
    case Less: op = QStringLiteral("<"); break;
    case Greater: op = QStringLiteral(">"); break;
    case LessOrEqual: op = QStringLiteral("<="); break;
    case GreaterOrEqual: op = QStringLiteral(">="); break;
    default: break;
    }

    const QString type = field.type.getName();
    if (field.type.isLink()) {
        // A linked record is compared by the text it is shown by, as the user types it.
        const QString shown = shownFieldOf(field);
        // A link shown by Наименование and the text ab gives (marker.Наименование ILIKE '%ab%').
        if (operation == Contains)
            return QStringLiteral("(%1.%2 ILIKE %3)").arg(marker, shown, quoted(QLatin1Char('%') + text + QLatin1Char('%')));
        return op.isEmpty() ? QString() : QStringLiteral("(%1.%2 %3 %4)").arg(marker, shown, op, quoted(text));
    }
    if (field.type.isNumber()) {
        // As the cards read numbers: digit groups and a decimal comma or point.
        bool ok = false;
        const double number = GuiHelper::plainNumber(text).toDouble(&ok);
        // A text that is no number, or Contains on a number, gives no condition.
        if (!ok || op.isEmpty())
            return QString();
        // Up to 15 significant digits are written, with a decimal point: 1234.5 stays 1234.5.
        return QStringLiteral("(%1 %2 %3)").arg(marker, op, QString::number(number, 'g', 15));
    }
    if (type == FieldConstants::fieldTypeDate || type == FieldConstants::fieldTypeTimestamp) {
        // Only the first word is read as a date, so a timestamp typed with its time still filters
        // by day; the stored form yyyy.MM.dd is tried second.
        QDate date = GuiHelper::readDate(text.trimmed().section(QLatin1Char(' '), 0, 0));
        if (!date.isValid())
            date = QDate::fromString(text.left(10), QStringLiteral("yyyy.MM.dd"));
        if (!date.isValid() || op.isEmpty())
            return QString();
        // Dates are always written quoted as yyyy.MM.dd, the form parseCondition reads back.
        return QStringLiteral("(%1 %2 %3)").arg(marker, op, quoted(date.toString(QStringLiteral("yyyy.MM.dd"))));
    }
    if (type == FieldConstants::fieldTypeBool) {
        const QString lower = text.toLower();
        // The text is lowercased first, so Да matches; any other text counts as FALSE, and
        // Contains compares with =.
        const bool yes = lower == QStringLiteral("да") || lower == QStringLiteral("true") || lower == QStringLiteral("1");
        const QString opText = op.isEmpty() ? QStringLiteral("=") : op;
        return QStringLiteral("(%1 %2 %3)").arg(marker, opText, yes ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }
    if (operation == Contains)
        return QStringLiteral("(%1 ILIKE %2)").arg(marker, quoted(QLatin1Char('%') + text + QLatin1Char('%')));
    return op.isEmpty() ? QString() : QStringLiteral("(%1 %2 %3)").arg(marker, op, quoted(text));
}

QString SelectFilterDialog::applyCondition(const QString &conditionTemplate, const QString &fieldName)
{
    QString c = conditionTemplate;
    // Every marker is replaced, so the empty test of a text field names the field twice.
    return c.replace(FieldConstants::filterFieldMarker, fieldName);
}

SelectFilterDialog::SelectFilterDialog(const QString &filterKey, const QList<FieldInfo> &offeredFields,
                                       const QList<FieldInfo> &startFields, QWidget *parent)
    : QDialog(parent), key(filterKey)
{
    setWindowTitle(QStringLiteral("Отбор"));
    setObjectName(QStringLiteral("SelectFilterDialog"));
    auto *layout = new QVBoxLayout(this);
    area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    inner = new QWidget(area);
    new QGridLayout(inner);
    area->setWidget(inner);
    layout->addWidget(area, 1);

    // Reading through getFilter means old empty templates are already remade for each field.
    const QList<FieldInfo> stored = getFilter(key, offeredFields);
    bool anyStored = false;
    // Start values are used only when no field has a stored condition, so stored and start
    // conditions are never mixed.
    for (const FieldInfo &f : stored)
        anyStored = anyStored || f.value.isValid();
    for (const FieldInfo &f : stored) {
        Row row;
        row.field = f;
        auto *label = new QLabel(f.caption.isEmpty() ? f.name : f.caption, inner);
        // A long caption wraps within a fixed width, so every row's height is known at once.
        label->setWordWrap(true);
        label->setFixedWidth(190);
        // Giving the label the height its wrapped caption needs at width 190 lets fitTo measure
        // the rows before the dialog is shown.
        label->setMinimumHeight(label->heightForWidth(190));
        row.operation = new QComboBox(inner);
        for (const auto &op : operations())
            row.operation->addItem(op.first == NoFilter ? QStringLiteral("—") : op.second, int(op.first));
        row.value = new QLineEdit(inner);
        row.value->setMinimumWidth(120);
        row.operation->setObjectName(QStringLiteral("operation_") + f.name);
        row.value->setObjectName(QStringLiteral("value_") + f.name);
        label->setBuddy(row.operation);
        // A stored condition is shown back as its operation and value.
        QString condition = f.value.toString();
        if (!anyStored)
            for (const FieldInfo &s : startFields)
                if (s.name == f.name && s.value.isValid())
                    condition = s.value.toString();
        if (!condition.isEmpty()) {
            Operation op = NoFilter;
            QString valueText;
            // A readable condition is shown as its operation and text; any other is kept in the
            // property and shown only by the placeholder.
            if (parseCondition(f, condition, op, valueText)) {
                row.operation->setCurrentIndex(row.operation->findData(int(op)));
                row.value->setText(valueText);
            } else {
                // A condition made elsewhere is kept as it is while the row stays untouched.
                row.value->setProperty("vnStoredCondition", condition);
                row.value->setPlaceholderText(QStringLiteral("условие задано"));
            }
        }
        labels << label;
        rows << row;
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *clear = buttons->addButton(QStringLiteral("Очистить все условия"), QDialogButtonBox::ResetRole);
    clear->setObjectName(QStringLiteral("clearFilterButton"));
    // Clearing empties the rows but leaves the dialog open; nothing is stored until accept.
    connect(clear, &QPushButton::clicked, this, &SelectFilterDialog::clearRows);
    connect(buttons, &QDialogButtonBox::accepted, this, &SelectFilterDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SelectFilterDialog::reject);
    layout->addWidget(buttons);
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Without a screen a fixed size is assumed.
    fitTo(screen ? screen->availableGeometry().size() : QSize(1280, 1024));
}

void SelectFilterDialog::fitTo(const QSize &available)
{
    auto *grid = static_cast<QGridLayout *>(inner->layout());
    const int count = rows.size();
    const QMargins margins = layout()->contentsMargins();
    int buttonsHeight = 0;
    if (auto *buttons = findChild<QDialogButtonBox *>())
        buttonsHeight = buttons->sizeHint().height();
    // The frames and spacing around the rows, with room to spare for the style.
    const int frame = 2 * area->frameWidth() + 24;
    // Everything around the rows; the scroll bar's width is counted so that a scroll bar does not
    // cover the values.
    const QSize chrome(margins.left() + margins.right() + frame + area->verticalScrollBar()->sizeHint().width(),
                       margins.top() + margins.bottom() + layout()->spacing() + buttonsHeight + frame);
    // As many columns of rows as the height needs (long captions wrap and make their rows taller).
    QSize rowsSize;
    // Each column group spans four grid columns: label, operation, value and a gap. With 10 rows
    // and 3 columns, perColumn is (10 + 2) / 3 = 4, so row 9 goes to grid row 1 in grid column 8.
    for (int columns = 1; columns <= qMax(1, count); ++columns) {
        const int perColumn = qMax(1, (count + columns - 1) / columns);
        // Deleting a taken layout item leaves its widget a child of inner, ready to be added
        // again.
        while (grid->count() > 0)
            delete grid->takeAt(0);
        // Stretches from the attempt before are reset, including the one under its last row.
        for (int r = 0; r <= count; ++r)
            grid->setRowStretch(r, 0);
        for (int i = 0; i < count; ++i) {
            const int r = i % perColumn;
            const int c = (i / perColumn) * 4;
            grid->addWidget(labels.at(i), r, c);
            grid->addWidget(rows.at(i).operation, r, c + 1);
            grid->addWidget(rows.at(i).value, r, c + 2);
        }
        for (int c = 1; c < columns; ++c)
            grid->setColumnMinimumWidth(c * 4 - 1, 18);
        for (int c = 0; c < columns; ++c)
            grid->setColumnStretch(c * 4 + 2, 1);
        // The stretch below the last row keeps the rows at the top.
        grid->setRowStretch(perColumn, 1);
        grid->invalidate();
        rowsSize = grid->totalSizeHint();
        // Stops at the first column count whose height fits, or as soon as the width no longer
        // fits; otherwise one more column is tried.
        if (rowsSize.height() + chrome.height() <= available.height() || rowsSize.width() + chrome.width() > available.width())
            break;
    }
    // The dialog is as big as its rows need, but no bigger than the screen.
    const QSize wanted = (rowsSize + chrome).boundedTo(available).expandedTo(QSize(420, 200));
    resize(wanted);
}

void SelectFilterDialog::clearRows()
{
    for (const Row &row : qAsConst(rows)) {
        row.operation->setCurrentIndex(row.operation->findData(int(NoFilter)));
        row.value->clear();
        // Kept conditions are dropped too, so accepting after clearing stores nothing for them.
        row.value->setProperty("vnStoredCondition", QVariant());
        row.value->setPlaceholderText(QString());
    }
}

QString SelectFilterDialog::operationCaption(Operation operation)
{
    for (const auto &op : operations())
        if (op.first == operation)
            return op.second;
    return QString();
}

bool SelectFilterDialog::parseCondition(const FieldInfo &field, const QString &conditionTemplate,
                                        Operation &operation, QString &valueText)
{
    // Escaped so that the marker is matched literally, whatever characters it holds.
    const QString marker = QRegularExpression::escape(FieldConstants::filterFieldMarker);
    const QString c = conditionTemplate.trimmed();
    valueText.clear();
    // The empty forms are checked first, both as makeCondition makes them for this field and in
    // their older form.
    for (const Operation empty : {IsEmpty, IsNotEmpty})
        if (c == makeCondition(field, empty, QVariant()) || c == formerEmptyCondition(empty == IsEmpty)) {
            operation = empty;
            return true;
        }
    static const QString literal = QStringLiteral("'((?:[^']|'')*)'");
    // Matches an optional .field after the marker and takes the text between the percent signs,
    // with doubled quotes undone.
    const QRegularExpression contains(QStringLiteral("^\\(%1(?:\\.[^ ]+)? ILIKE '%((?:[^']|'')*)%'\\)$").arg(marker));
    QRegularExpressionMatch m = contains.match(c);
    if (m.hasMatch()) {
        operation = Contains;
        valueText = m.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
        return true;
    }
    const QRegularExpression compare(
        QStringLiteral("^\\(%1(\\.[^ ]+)? (=|<>|<=|>=|<|>) (%2|[^ ()']+)\\)$").arg(marker, literal));
    m = compare.match(c);
    if (!m.hasMatch())
        return false;
    static const QHash<QString, Operation> ops = {{QStringLiteral("="), Equal},       {QStringLiteral("<>"), NotEqual},
                                                  {QStringLiteral("<"), Less},        {QStringLiteral(">"), Greater},
                                                  {QStringLiteral("<="), LessOrEqual}, {QStringLiteral(">="), GreaterOrEqual}};
    // An unknown operator gives NoFilter, which makes the parse fail at the end.
    operation = ops.value(m.captured(2), NoFilter);
    QString value = m.captured(3);
    if (value.startsWith(QLatin1Char('\'')))
        value = m.captured(4).replace(QStringLiteral("''"), QStringLiteral("'"));
    const QString type = field.type.getName();
    // A link compared without a .field part holds an id: (marker = 42) is shown as the caption the
    // data helper gives record 42.
    if (field.type.isLink() && m.captured(1).isEmpty()) {
        // A filter kept from when links were compared by the record's id: read back as the
        // record's shown text, which is what the dialog now compares. A record that cannot be
        // named leaves the condition as it was made.
        bool isId = false;
        const qulonglong id = value.toULongLong(&isId);
        const QString shown = isId && dataHelper ? dataHelper->fillDataCaption(field.linkObjectAlias, id) : QString();
        if (shown.isEmpty())
            return false;
        value = shown;
    } else if (type == FieldConstants::fieldTypeDate || type == FieldConstants::fieldTypeTimestamp) {
        // A stored date is shown back as dd.MM.yyyy, the way it is typed.
        const QDate date = QDate::fromString(value, QStringLiteral("yyyy.MM.dd"));
        if (date.isValid())
            value = date.toString(QStringLiteral("dd.MM.yyyy"));
    } else if (type == FieldConstants::fieldTypeBool) {
        // Anything but TRUE is shown as Нет.
        value = value == QStringLiteral("TRUE") ? QStringLiteral("Да") : QStringLiteral("Нет");
    } else if (field.type.isNumber()) {
        // A number is shown with a decimal comma: 1234.5 becomes 1234,5.
        value.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    valueText = value;
    return operation != NoFilter;
}

QString SelectFilterDialog::describeCondition(const FieldInfo &field, const QString &conditionTemplate)
{
    Operation op = NoFilter;
    QString value;
    if (!parseCondition(field, conditionTemplate, op, value))
        return QStringLiteral("особое условие");
    if (op == IsEmpty || op == IsNotEmpty)
        return operationCaption(op);
    // For example: равно «abc».
    return QStringLiteral("%1 «%2»").arg(operationCaption(op), value);
}

QMap<QString, QString> SelectFilterDialog::conditions() const
{
    QMap<QString, QString> result;
    for (const Row &row : rows) {
        const auto op = Operation(row.operation->currentData().toInt());
        QString condition;
        // A row set to no operation keeps its stored condition only while its value box is empty;
        // a typed text with no operation gives nothing.
        if (op != NoFilter)
            condition = makeCondition(row.field, op, row.value->text());
        else if (row.value->text().isEmpty())
            condition = row.value->property("vnStoredCondition").toString();
        if (!condition.isEmpty())
            result.insert(row.field.name, condition);
    }
    return result;
}

void SelectFilterDialog::setRow(const QString &fieldAlias, Operation operation, const QString &valueText)
{
    for (Row &row : rows)
        if (row.field.name == fieldAlias) {
            row.operation->setCurrentIndex(row.operation->findData(int(operation)));
            row.value->setText(valueText);
            // Only NoFilter drops a kept condition; with any other operation the condition is
            // built anew from the row, so the kept one is never read.
            if (operation == NoFilter)
                row.value->setProperty("vnStoredCondition", QVariant());
        }
}

void SelectFilterDialog::accept()
{
    for (const Row &row : rows) {
        const auto op = Operation(row.operation->currentData().toInt());
        // A row passes when it has no operation or builds a condition; a row holding only a kept
        // condition passes too.
        if (op == NoFilter || !makeCondition(row.field, op, row.value->text()).isEmpty())
            continue;
        // "содержит", "меньше" … nothing compare with nothing.
        const QString caption = row.field.caption.isEmpty() ? row.field.name : row.field.caption;
        // Without systemUtils no message is shown, but the focus still moves and the dialog stays
        // open.
        if (systemUtils) {
            if (row.value->text().trimmed().isEmpty())
                systemUtils->showErrorMessage(
                    QStringLiteral("Для поля \"%1\" выбрано условие «%2», но не задано значение.").arg(caption, operationCaption(op)),
                    QStringLiteral("Введите значение, выберите «пусто» или «не пусто» либо снимите отбор по этому полю."),
                    QString(), QStringLiteral("Отбор"));
            else
                systemUtils->showErrorMessage(QStringLiteral("Значение отбора поля \"%1\" не подходит к его типу.").arg(caption),
                                              QStringLiteral("Исправьте значение или снимите отбор по этому полю."), QString(),
                                              QStringLiteral("Отбор"));
        }
        row.value->setFocus();
        return;
    }
    // Conditions are stored only once every row has passed.
    storeFilter(key, conditions());
    QDialog::accept();
}

#include "moc_selectfilterdialog.cpp"
