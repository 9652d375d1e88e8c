/*
 * Edits a link field: the value is the linked record's id, the read-only line shows that record's
 * caption, and two buttons pick or clear the record. Picking runs objectGuiHelper's "GET"
 * operation on the linked table with the line edit handed over as a property. pickRecord takes a
 * chosen id, stores the id and caption before changing the text, then reports a user change.
 * Values set by code through setValue, setValueForQuery or setField store the id, and showValue
 * looks the caption up when none is stored.
 */
#include "changeschecker.h"
#include "fielddicttextedit.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "datahelper.h"
#include "objectguihelper.h"
#include "objectqobjectproperty.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "recordcaptionprovider.h"
#include "systemutils.h"

FieldDictTextEdit::FieldDictTextEdit(const FieldInfo &f, ChangesChecker *checker, QWidget *parent)
    : FieldEdit(f, checker, parent), frame(new QFrame(parent))
{
    frame->setObjectName(getFieldMetaAlias());
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    lineEdit = new QLineEdit(frame);
    lineEdit->setObjectName(getFieldMetaAlias() + QStringLiteral("LineEdit"));
    // The text is the linked record's; a record is picked, not typed.
    lineEdit->setReadOnly(true);
    // Code that holds only the line edit can reach this editor through its "fieldEdit" property.
    lineEdit->setProperty("fieldEdit", QVariant::fromValue<QObject *>(this));
    selectButton = new QToolButton(frame);
    selectButton->setObjectName(QStringLiteral("selectButton"));
    selectButton->setText(QStringLiteral("..."));
    selectButton->setToolTip(QStringLiteral("Выбрать"));
    clearButton = new QToolButton(frame);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    clearButton->setText(QStringLiteral("×"));
    clearButton->setToolTip(QStringLiteral("Очистить"));
    layout->addWidget(lineEdit);
    layout->addWidget(selectButton);
    layout->addWidget(clearButton);
    connect(selectButton, &QToolButton::clicked, this, &FieldDictTextEdit::selectRecord);
    connect(clearButton, &QToolButton::clicked, this, &FieldDictTextEdit::clearRecord);
    showing = true;
    showValue();
    showing = false;
}

FieldDictTextEdit::~FieldDictTextEdit()
{
    // The frame has no Qt parent when no parent widget was given, so the editor deletes it;
    // QPointer is null if a parent already did.
    if (frame && !frame->parent())
        delete frame;
}

ObjectHelper::ObjectInfo FieldDictTextEdit::getLinkTableInfo() const
{
    // Without an object helper, or when the link alias names no meta-object, the default info is
    // returned, and selectRecord treats that as no linked table.
    if (!objectHelper)
        return ObjectHelper::ObjectInfo();
    const MetaObject *table = objectHelper->metaObjectByAlias(field.linkObjectAlias);
    return table ? ObjectHelper::ObjectInfo(table->type, table->id) : ObjectHelper::ObjectInfo();
}

QWidget *FieldDictTextEdit::widget()
{
    return frame;
}

void FieldDictTextEdit::setRootWidget(ObjectWidget *root)
{
    FieldEdit::setRootWidget(root);
    // The picker names the object whose card holds the field.
    if (root && objectHelper)
        lineEdit->setProperty(ObjectWidgetNames::tableMetaAlias.toLatin1().constData(),
                              objectHelper->fillObjectAlias(root->getObjectInfo(), root->getParentObjectInfo()));
}

void FieldDictTextEdit::setField(const FieldInfo &f)
{
    // The description is stored before the text changes: pickers read it in textChanged.
    field = f;
    textShown = false;
    showing = true;
    showValue();
    showing = false;
}

FieldInfo FieldDictTextEdit::getField()
{
    return getFieldInfo();
}

void FieldDictTextEdit::setReadOnly(bool ro)
{
    FieldEdit::setReadOnly(ro);
    selectButton->setEnabled(!ro);
    clearButton->setEnabled(!ro);
}

void FieldDictTextEdit::setValue(const QVariant &value)
{
    // The record linked already, set again by a logic, changes nothing.
    const bool differs = field.value.toULongLong() != value.toULongLong();
    // An id of 0, or a value that does not convert to a number, clears the link; the caption is
    // dropped so that showValue looks it up again for the new id.
    field.value = value.toULongLong() ? QVariant::fromValue<qulonglong>(value.toULongLong()) : QVariant();
    field.secondValue = QVariant();
    textShown = false;
    showing = true;
    showValue();
    showing = false;
    // Only the checker is marked; valueChanged is not emitted, unlike after a user's pick.
    if (checker && differs)
        checker->setChanged(true);
}

void FieldDictTextEdit::setValueForQuery(const QString &text)
{
    QString code;
    // The code text is converted to the record id, and the converted text is dropped so the line
    // shows the record's caption; the window is not marked changed.
    const quint64 id = FieldInfo::convertFieldValueFromDb(text, field.type, field.objectAlias, code).toULongLong();
    field.value = id ? QVariant::fromValue<qulonglong>(id) : QVariant();
    field.secondValue = QVariant();
    textShown = false;
    showing = true;
    showValue();
    showing = false;
}

void FieldDictTextEdit::selectRecord()
{
    const ObjectHelper::ObjectInfo table = getLinkTableInfo();
    // An id of 0 means the field names no linked table that the helper could resolve.
    if (table.id == 0) {
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Для поля \"%1\" не задан справочник выбора.").arg(getCaption()),
                                          QString(), QString(), QStringLiteral("Выбор записи"));
        return;
    }
    if (!objectGuiHelper) {
        qWarning() << logLinePrefix(1) << "FieldDictTextEdit: no window helper to pick from" << field.linkObjectAlias;
        return;
    }
    QList<ObjectProperty *> properties;
    // The line edit is the only property passed to the operation, and the parent object info is
    // left empty.
    properties << new ObjectQObjectProperty(ObjectWidgetNames::lineEdit, lineEdit);
    objectGuiHelper->executeOperation(table, ObjectHelper::ObjectInfo(), QStringLiteral("GET"), properties);
}

void FieldDictTextEdit::pickRecord(quint64 id)
{
    field.value = id ? QVariant::fromValue<qulonglong>(id) : QVariant();
    // Clearing (id 0) empties both the value and the caption, so the line becomes empty.
    field.secondValue = id ? QVariant(recordText(id)) : QVariant();
    textShown = true;
    // The field is stored; now the text changes, with the user's change reported.
    lineEdit->setText(field.secondValue.toString());
    lineEdit->setCursorPosition(0);
    // Marks the checker and emits valueChanged unless a show is in progress.
    userChanged();
}

void FieldDictTextEdit::clearRecord()
{
    // An already empty link is left alone, so clearing it again reports no change.
    if (!field.value.isValid() && lineEdit->text().isEmpty())
        return;
    pickRecord(0);
}

void FieldDictTextEdit::showValue()
{
    const quint64 id = field.value.toULongLong();
    QString text;
    // The stored caption is used when there is one, otherwise the caption is looked up for the id;
    // with no id the line is empty.
    if (id) {
        text = field.secondValue.toString();
        if (text.isEmpty() || !textShown)
            text = field.secondValue.toString().isEmpty() ? recordText(id) : field.secondValue.toString();
    }
    textShown = true;
    // setText is skipped for the same text, so textChanged, which pickers follow, does not fire
    // again.
    if (lineEdit->text() != text)
        lineEdit->setText(text);
    // Keeps the start of a long caption in view.
    lineEdit->setCursorPosition(0);
}

QVariant FieldDictTextEdit::readValue() const
{
    const quint64 id = field.value.toULongLong();
    // An id of 0 reads as invalid, the empty link.
    return id ? QVariant::fromValue<qulonglong>(id) : QVariant();
}

QString FieldDictTextEdit::recordText(quint64 id) const
{
    // The caption comes from the linked table's record, shown through the field's display field
    // alias.
    return RecordCaptionProvider::recordCaption(field.linkObjectAlias, id, field.displayFieldAlias);
}

#include "moc_fielddicttextedit.cpp"
