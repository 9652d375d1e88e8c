#include "selectfilterdialog.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include "fieldconstants.h"
#include "systemutils.h"

namespace {

const QString settingsGroup = QStringLiteral("filters");

QString settingsKey(const QString &key)
{
    QString k = key;
    k.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return k;
}

QString quoted(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

const QList<QPair<SelectFilterDialog::Operation, QString>> &operations()
{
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
    SelectFilterDialog dialog(key, offeredFields, fields);
    return dialog.exec() == QDialog::Accepted;
}

QList<FieldInfo> SelectFilterDialog::getFilter(const QString &key, const QList<FieldInfo> &offeredFields)
{
    QSettings settings(QStringLiteral("Zetrov"), QStringLiteral("VESPERA_KRT"));
    settings.beginGroup(settingsGroup);
    const QVariantMap stored = settings.value(settingsKey(key)).toMap();
    settings.endGroup();
    QList<FieldInfo> result;
    for (FieldInfo f : offeredFields) {
        const QString condition = stored.value(f.name).toString();
        f.value = condition.isEmpty() ? QVariant() : QVariant(condition);
        result << f;
    }
    return result;
}

void SelectFilterDialog::removeFilter(const QString &key, bool removeAll)
{
    QSettings settings(QStringLiteral("Zetrov"), QStringLiteral("VESPERA_KRT"));
    settings.beginGroup(settingsGroup);
    if (removeAll)
        settings.remove(QString());
    else
        settings.remove(settingsKey(key));
    settings.endGroup();
}

void SelectFilterDialog::storeFilter(const QString &key, const QMap<QString, QString> &conditions)
{
    QVariantMap map;
    for (auto it = conditions.cbegin(); it != conditions.cend(); ++it)
        if (!it.value().isEmpty())
            map.insert(it.key(), it.value());
    QSettings settings(QStringLiteral("Zetrov"), QStringLiteral("VESPERA_KRT"));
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
    if (operation == IsEmpty)
        return QStringLiteral("(%1 IS NULL)").arg(marker);
    if (operation == IsNotEmpty)
        return QStringLiteral("(%1 IS NOT NULL)").arg(marker);
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return QString();

    QString op;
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
        if (operation == Contains) {
            const QString shown = field.displayFieldAlias.isEmpty() ? QStringLiteral("Наименование") : field.displayFieldAlias;
            return QStringLiteral("(%1.%2 ILIKE %3)").arg(marker, shown, quoted(QLatin1Char('%') + text + QLatin1Char('%')));
        }
        bool ok = false;
        const qulonglong id = text.toULongLong(&ok);
        return ok && !op.isEmpty() ? QStringLiteral("(%1 %2 %3)").arg(marker, op).arg(id) : QString();
    }
    if (field.type.isNumber()) {
        bool ok = false;
        const double number = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok || op.isEmpty())
            return QString();
        return QStringLiteral("(%1 %2 %3)").arg(marker, op, QString::number(number, 'g', 15));
    }
    if (type == FieldConstants::fieldTypeDate || type == FieldConstants::fieldTypeTimestamp) {
        QDate date = QDate::fromString(text.left(10), QStringLiteral("dd.MM.yyyy"));
        if (!date.isValid())
            date = QDate::fromString(text.left(10), QStringLiteral("yyyy.MM.dd"));
        if (!date.isValid() || op.isEmpty())
            return QString();
        return QStringLiteral("(%1 %2 %3)").arg(marker, op, quoted(date.toString(QStringLiteral("yyyy.MM.dd"))));
    }
    if (type == FieldConstants::fieldTypeBool) {
        const QString lower = text.toLower();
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
    return c.replace(FieldConstants::filterFieldMarker, fieldName);
}

SelectFilterDialog::SelectFilterDialog(const QString &filterKey, const QList<FieldInfo> &offeredFields,
                                       const QList<FieldInfo> &startFields, QWidget *parent)
    : QDialog(parent), key(filterKey)
{
    setWindowTitle(QStringLiteral("Отбор"));
    setObjectName(QStringLiteral("SelectFilterDialog"));
    auto *layout = new QVBoxLayout(this);
    auto *area = new QScrollArea(this);
    area->setWidgetResizable(true);
    auto *inner = new QWidget(area);
    auto *grid = new QGridLayout(inner);
    area->setWidget(inner);
    layout->addWidget(area);

    const QList<FieldInfo> stored = getFilter(key, offeredFields);
    bool anyStored = false;
    for (const FieldInfo &f : stored)
        anyStored = anyStored || f.value.isValid();
    int r = 0;
    for (const FieldInfo &f : stored) {
        Row row;
        row.field = f;
        auto *label = new QLabel(f.caption.isEmpty() ? f.name : f.caption, inner);
        row.operation = new QComboBox(inner);
        for (const auto &op : operations())
            row.operation->addItem(op.second, int(op.first));
        row.value = new QLineEdit(inner);
        row.operation->setObjectName(QStringLiteral("operation_") + f.name);
        row.value->setObjectName(QStringLiteral("value_") + f.name);
        grid->addWidget(label, r, 0);
        grid->addWidget(row.operation, r, 1);
        grid->addWidget(row.value, r, 2);
        // A stored condition is shown back as the text of its value.
        QString condition = f.value.toString();
        if (!anyStored)
            for (const FieldInfo &s : startFields)
                if (s.name == f.name && s.value.isValid())
                    condition = s.value.toString();
        if (!condition.isEmpty()) {
            row.value->setProperty("vnStoredCondition", condition);
            row.value->setPlaceholderText(applyCondition(condition, label->text()));
        }
        rows << row;
        ++r;
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SelectFilterDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SelectFilterDialog::reject);
    layout->addWidget(buttons);
    resize(560, 420);
}

QMap<QString, QString> SelectFilterDialog::conditions() const
{
    QMap<QString, QString> result;
    for (const Row &row : rows) {
        const auto op = Operation(row.operation->currentData().toInt());
        QString condition;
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
            if (operation == NoFilter)
                row.value->setProperty("vnStoredCondition", QVariant());
        }
}

void SelectFilterDialog::accept()
{
    for (const Row &row : rows) {
        const auto op = Operation(row.operation->currentData().toInt());
        if (op != NoFilter && op != IsEmpty && op != IsNotEmpty && !row.value->text().trimmed().isEmpty()
            && makeCondition(row.field, op, row.value->text()).isEmpty()) {
            if (systemUtils)
                systemUtils->showErrorMessage(
                    QStringLiteral("Значение отбора поля \"%1\" не подходит к его типу.")
                        .arg(row.field.caption.isEmpty() ? row.field.name : row.field.caption),
                    QStringLiteral("Исправьте значение или снимите отбор по этому полю."), QString(),
                    QStringLiteral("Отбор"));
            return;
        }
    }
    storeFilter(key, conditions());
    QDialog::accept();
}
