/*
 * Builds a frame with one editor for a single value, Add and Remove buttons, and a list of the
 * values already added. Each list item shows the value as the field shows it and keeps the raw
 * literal under Qt::UserRole. setValueForQuery stores the text in field.value, and showValue
 * splits it into list items. readValue and getValueForQuery join the listed literals plus the one
 * still in the editor. The showing flag marks a fill from the field's value, so that addValue and
 * removeSelectedValues do not report it as a user change.
 */
#include "listvaluesfieldedit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "fieldshelper.h"
#include "fieldtextedit.h"
#include "guihelper.h"
#include "recordcaptionprovider.h"

ListValuesFieldEdit::ListValuesFieldEdit(const FieldInfo &f, ChangesChecker *checker, QWidget *parent,
                                         FieldEdit *edit)
    : FieldEdit(f, checker, parent), frame(new QFrame(parent)), valueEdit(edit)
{
    frame->setObjectName(getFieldMetaAlias());
    // The value editor gets the field's description cut down to one line and with no values, so it
    // starts empty and edits one literal at a time; setField passes it the same reduced copy.
    FieldInfo single = f;
    single.multiLine = false;
    single.value = QVariant();
    single.secondValue = QVariant();
    // A fallback text editor gets no checker and is parented to the frame; a given editor is used
    // as it is.
    if (!valueEdit)
        valueEdit = new FieldTextEdit(single, nullptr, frame);

    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *row = new QHBoxLayout();
    row->setSpacing(2);
    if (QWidget *w = valueEdit->widget())
        row->addWidget(w, 1);
    addButton = new QToolButton(frame);
    addButton->setObjectName(QStringLiteral("addValueButton"));
    addButton->setText(QStringLiteral("Добавить"));
    addButton->setToolTip(QStringLiteral("Добавить значение в список"));
    removeButton = new QToolButton(frame);
    removeButton->setObjectName(QStringLiteral("removeValueButton"));
    removeButton->setText(QStringLiteral("Удалить"));
    removeButton->setToolTip(QStringLiteral("Удалить выбранные значения из списка"));
    row->addWidget(addButton);
    row->addWidget(removeButton);
    layout->addLayout(row);
    listWidget = new QListWidget(frame);
    listWidget->setObjectName(QStringLiteral("valuesListWidget"));
    listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listWidget->setMaximumHeight(120);
    layout->addWidget(listWidget);

    connect(addButton, &QToolButton::clicked, this, [this]() { addValue(); });
    connect(removeButton, &QToolButton::clicked, this, &ListValuesFieldEdit::removeSelectedValues);
    // showValue only fills the list, but showing is raised around it in the same way as in
    // setValueForQuery.
    showing = true;
    showValue();
    showing = false;
}

ListValuesFieldEdit::~ListValuesFieldEdit()
{
    // The value editor is owned here whether it was passed in or created. The frame is a QPointer,
    // so if its window has already deleted it, the pointer reads null and nothing is deleted
    // twice.
    delete valueEdit;
    // The frame belongs to the window it was placed in; a parentless one is ours.
    if (frame && !frame->parent())
        delete frame;
}

QStringList ListValuesFieldEdit::getLiterals() const
{
    QStringList literals;
    for (int i = 0; i < listWidget->count(); ++i)
        literals << listWidget->item(i)->data(Qt::UserRole).toString();
    return literals;
}

QWidget *ListValuesFieldEdit::widget()
{
    return frame;
}

QWidget *ListValuesFieldEdit::focusWidget()
{
    return valueEdit->focusWidget();
}

void ListValuesFieldEdit::setReadOnly(bool ro)
{
    FieldEdit::setReadOnly(ro);
    valueEdit->setReadOnly(ro);
    addButton->setEnabled(!ro);
    removeButton->setEnabled(!ro);
}

void ListValuesFieldEdit::setRootWidget(ObjectWidget *root)
{
    FieldEdit::setRootWidget(root);
    valueEdit->setRootWidget(root);
}

void ListValuesFieldEdit::setField(const FieldInfo &f)
{
    FieldInfo single = f;
    single.multiLine = false;
    single.value = QVariant();
    single.secondValue = QVariant();
    valueEdit->setField(single);
    FieldEdit::setField(f);
}

void ListValuesFieldEdit::setValueForQuery(const QString &text)
{
    // Text that is blank after trimming clears the value. The list uses no second value, so that
    // is cleared too.
    field.value = text.trimmed().isEmpty() ? QVariant() : QVariant(text);
    field.secondValue = QVariant();
    showing = true;
    showValue();
    showing = false;
}

QString ListValuesFieldEdit::getValueForQuery()
{
    return FieldsHelper::setFieldsToMultiLine(currentLiterals());
}

QString ListValuesFieldEdit::getValueForShow()
{
    QStringList shown;
    for (int i = 0; i < listWidget->count(); ++i)
        shown << listWidget->item(i)->text();
    return shown.join(QStringLiteral(", "));
}

bool ListValuesFieldEdit::addValue()
{
    const QString literal = pendingLiteral();
    if (literal.isEmpty())
        return false;
    // A literal that is already listed is not added again. The editor is still emptied and true is
    // returned. For example, with the list ["5"] and "5" in the editor, the list stays ["5"] and
    // the editor is cleared.
    if (!getLiterals().contains(literal))
        appendLiteral(literal);
    valueEdit->clean();
    if (!showing)
        userChanged();
    return true;
}

void ListValuesFieldEdit::removeSelectedValues()
{
    const QList<QListWidgetItem *> selected = listWidget->selectedItems();
    if (selected.isEmpty())
        return;
    // Deleting a QListWidgetItem also removes it from its list widget, so this one call takes
    // every selected row out of the list.
    qDeleteAll(selected);
    if (!showing)
        userChanged();
}

void ListValuesFieldEdit::showValue()
{
    // The list is rebuilt from the field's value alone. Empty literals and repeats are skipped, so
    // literals a, b, a give two items, a and b.
    listWidget->clear();
    const QString text = field.value.isValid() ? field.value.toString() : QString();
    for (const QString &literal : FieldsHelper::getFieldsFromMultiLine(text))
        if (!literal.isEmpty() && !getLiterals().contains(literal))
            appendLiteral(literal);
}

QVariant ListValuesFieldEdit::readValue() const
{
    const QStringList literals = currentLiterals();
    // An empty list gives an invalid QVariant, meaning no value, rather than an empty list text.
    return literals.isEmpty() ? QVariant() : QVariant(FieldsHelper::setFieldsToMultiLine(literals));
}

QStringList ListValuesFieldEdit::currentLiterals() const
{
    QStringList literals = getLiterals();
    // A value typed but not added yet counts: the user meant it.
    const QString pending = pendingLiteral();
    // The pending literal goes last unless it is already listed. With [1,2] listed and 3 in the
    // editor the result is [1,2,3]; with 2 in the editor it stays [1,2].
    if (!pending.isEmpty() && !literals.contains(pending))
        literals << pending;
    return literals;
}

QString ListValuesFieldEdit::pendingLiteral() const
{
    // The pending literal is taken from the editor's getValueForQuery, so it has the same form as
    // the listed literals. When the editor holds no valid value, the result is empty.
    return valueEdit->getValue().isValid() ? valueEdit->getValueForQuery() : QString();
}

void ListValuesFieldEdit::appendLiteral(const QString &literal)
{
    auto *item = new QListWidgetItem(shownText(literal), listWidget);
    item->setData(Qt::UserRole, literal);
    item->setToolTip(literal);
}

QString ListValuesFieldEdit::shownText(const QString &literal) const
{
    QString shown;
    const QVariant value = FieldInfo::convertFieldValueFromDb(literal, field.type, field.objectAlias, shown);
    // A literal that cannot be converted for this field type is shown as it is.
    if (!value.isValid())
        return literal;
    // For a link field, the caption of the linked record comes from its table and display field.
    // An empty caption falls back to the text the conversion produced.
    if (field.type.isLink()) {
        const QString caption =
            RecordCaptionProvider::recordCaption(field.linkObjectAlias, value.toULongLong(), field.displayFieldAlias);
        return caption.isEmpty() ? shown : caption;
    }
    return GuiHelper::displayText(field, value, shown);
}

#include "moc_listvaluesfieldedit.cpp"
