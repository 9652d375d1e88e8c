/*
 * Shows a field's value as a choice in a combo box. prepare() fills the choices: a blank first
 * entry, then either the field's own list values or the linked table's records, read through a
 * temporary data unit. showValue() selects the entry that matches field.value, and readValue()
 * turns the current entry back into a value. The constructor runs both with the showing flag
 * raised; afterwards only the user's activation of the combo calls userChanged.
 */
#include "changeschecker.h"
#include "fieldlistedit.h"

#include <QComboBox>
#include <QDebug>

#include "fieldconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "systemutils.h"

FieldListEdit::FieldListEdit(const FieldInfo &f, ChangesChecker *checker, QWidget *parent)
    : FieldEdit(f, checker, parent), comboBox(new QComboBox(parent))
{
    comboBox->setObjectName(getFieldMetaAlias());
    // activated is emitted for the user's choices only, not for setCurrentIndex, so showing a
    // value never counts as a change.
    connect(comboBox, QOverload<int>::of(&QComboBox::activated), this, [this]() { userChanged(); });
    prepare();
    showing = true;
    showValue();
    showing = false;
}

FieldListEdit::~FieldListEdit()
{
    // The combo box is deleted only when no window has become its parent.
    if (comboBox && !comboBox->parent())
        delete comboBox;
}

bool FieldListEdit::isLinkList() const
{
    return field.type.isLink();
}

QWidget *FieldListEdit::widget()
{
    return comboBox;
}

void FieldListEdit::setReadOnly(bool ro)
{
    FieldEdit::setReadOnly(ro);
    comboBox->setEnabled(!ro);
}

void FieldListEdit::prepare()
{
    comboBox->clear();
    // The blank first entry stands for no choice: id 0 for a record list, an invalid QVariant for
    // a value list.
    comboBox->addItem(QString(), isLinkList() ? QVariant(qulonglong(0)) : QVariant());
    if (!isLinkList()) {
        for (const QString &v : qAsConst(field.listValues))
            comboBox->addItem(v, v);
        prepared = true;
        return;
    }
    // Without the helpers, and below for an unknown table or a missing data unit, the list keeps
    // only the blank entry and prepared stays false.
    if (!objectHelper || !objectDataHelper)
        return;
    const MetaObject *table = objectHelper->metaObjectByAlias(field.linkObjectAlias);
    if (!table) {
        qWarning() << logLinePrefix(1) << "FieldListEdit: unknown linked table" << field.linkObjectAlias;
        return;
    }
    // Each load uses a data unit key from objectGuiHelper when there is one; otherwise it uses the
    // fixed key ("fieldListEdit", 1).
    const ObjectHelper::ObjectInfo key = objectGuiHelper ? objectGuiHelper->newDataUnitKey(QStringLiteral("fieldListEdit"))
                                                         : ObjectHelper::ObjectInfo(QStringLiteral("fieldListEdit"), 1);
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(ObjectHelper::ObjectInfo(table->type, table->id),
                                                                ObjectHelper::ObjectInfo(), key);
    if (!unit)
        return;
    if (unit->refresh()) {
        // Each entry's text is the record's value in the field's display alias, or in the table's
        // display field when the field names none; the entry's data is the record id.
        const QString shown = field.displayFieldAlias.isEmpty() ? table->displayField : field.displayFieldAlias;
        for (int row = 0; row < unit->getDataItemsCount(); ++row) {
            const ObjectDataUnit::DataItem item = unit->getObjectDataItem(row, 1);
            comboBox->addItem(item.values.value(shown).secondValue.toString(), QVariant::fromValue<qulonglong>(item.id));
        }
    }
    // The unit is deleted whether or not refresh succeeded. A failed refresh still sets prepared,
    // with only the blank entry offered.
    objectDataHelper->deleteObjectDataUnit(unit);
    prepared = true;
}

void FieldListEdit::showValue()
{
    int index = 0;
    if (isLinkList()) {
        // An id not in the list, 0 included, selects the blank entry: findData returns -1 and qMax
        // raises it to 0.
        const qulonglong id = field.value.toULongLong();
        index = qMax(0, comboBox->findData(QVariant::fromValue<qulonglong>(id)));
    } else if (field.value.isValid()) {
        // A stored value that is not among the choices is appended, so it still shows and reads
        // back unchanged. An invalid value keeps index 0.
        index = comboBox->findText(field.value.toString());
        if (index < 0) {
            comboBox->addItem(field.value.toString(), field.value.toString());
            index = comboBox->count() - 1;
        }
    }
    comboBox->setCurrentIndex(index);
}

QVariant FieldListEdit::readValue() const
{
    // No choice in a record list holds 0, so that "0" is its text.
    if (isLinkList())
        return QVariant::fromValue<qulonglong>(comboBox->currentData().toULongLong());
    // For a value list the blank entry's empty text reads as an invalid QVariant, the same value
    // prepare gave that entry.
    const QString text = comboBox->currentText();
    return text.isEmpty() ? QVariant() : QVariant(text);
}

#include "moc_fieldlistedit.cpp"
