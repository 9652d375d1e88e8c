/*
 * Builds one field's row for a card from a template. build() reads the field description and the
 * template's caption, description, label width and editor size, then lays out a caption label, the
 * editor that objectGuiHelper makes and a trailing stretch in one horizontal row, with the
 * description below it. The editor joins fieldEdits with the card as its root, so the card reads
 * and fills it like its own editors. Procedures launched from the frame get the card's launch
 * properties followed by the frame's own. addProcedureButton works only after build(), since the
 * row exists only from then on.
 */
#include "basefieldframe.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "baseitemdialog.h"
#include "fieldedit.h"
#include "objectfieldinfoproperty.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectqvariantproperty.h"
#include "objectwidgetnames.h"
#include "objectwidgetproperty.h"
#include "systemutils.h"

namespace {
// Returns an invalid QVariant when the template lacks the property or holds it as another kind, so
// callers get an empty string from toString() and 0 from toInt().
QVariant variantProperty(const ObjectWidgetTemplate &t, const QString &name)
{
    auto *p = qobject_cast<ObjectQVariantProperty *>(t.findObjectProperty(name));
    return p ? p->getValue() : QVariant();
}
}

// The QFrame exists from construction, before build(), and carries the frame's name as its object
// name.
BaseFieldFrame::BaseFieldFrame(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parentObject,
                               const QString &name, const QList<ObjectProperty *> &props, QWidget *parent)
    : ObjectWidget(object, parentObject, ObjectWidgetNames::baseFieldFrame, name, props, parent),
      frameWidget(new QFrame(parent))
{
    frameWidget->setObjectName(name);
    setWidget(frameWidget, false);
}

FieldInfo BaseFieldFrame::getFieldFromFieldEdit() const
{
    // Before build(), or when no editor could be made, this is the template's description without
    // an edited value.
    return edit ? edit->getField() : fieldInfo;
}

QString BaseFieldFrame::getFieldMetaAlias() const
{
    // Example: a field named "Summa" with alias "sum" gives "sum"; with no alias it gives "Summa".
    return fieldInfo.alias.isEmpty() ? fieldInfo.name : fieldInfo.alias;
}

void BaseFieldFrame::build(const ObjectWidgetTemplate &t)
{
    ObjectWidget::build(t);
    // Without the field-info property fieldInfo keeps its default (an empty name); the warning is
    // logged and the frame is still built.
    if (auto *p = qobject_cast<ObjectFieldInfoProperty *>(t.findObjectProperty(ObjectWidgetNames::fieldFrameFieldInfo)))
        fieldInfo = p->getFieldInfo<FieldInfo>();
    else
        qWarning() << logLinePrefix(1) << "BaseFieldFrame" << widgetName << "has no field description";
    QString caption = variantProperty(t, ObjectWidgetNames::fieldFrameCaption).toString();
    // The caption falls back from the template's caption to the field's caption, then to the
    // field's name.
    if (caption.isEmpty())
        caption = fieldInfo.caption.isEmpty() ? fieldInfo.name : fieldInfo.caption;
    const QString description = variantProperty(t, ObjectWidgetNames::fieldFrameDescription).toString();
    // An absent label size reads as 0, which leaves the caption label at its natural width.
    const int labelSize = variantProperty(t, ObjectWidgetNames::fieldFrameLabelSize).toInt();
    const QString editSize = variantProperty(t, ObjectWidgetNames::fieldFrameEditSize).toString();

    auto *layout = new QVBoxLayout(frameWidget);
    layout->setContentsMargins(2, 2, 2, 2);
    row = new QHBoxLayout;
    auto *label = new QLabel(caption, frameWidget);
    label->setObjectName(QStringLiteral("fieldFrameCaptionLabel"));
    label->setWordWrap(true);
    label->setToolTip(caption);
    if (labelSize > 0)
        label->setFixedWidth(labelSize);
    row->addWidget(label);
    // The card is the root widget when there is one, else the parent object widget; its
    // ChangesChecker goes to the editor, and nullptr goes when neither is a BaseItemDialog.
    auto *card = qobject_cast<BaseItemDialog *>(rootWidget ? rootWidget.data() : parentObjectWidget.data());
    if (objectGuiHelper)
        edit = objectGuiHelper->createFieldEdit(fieldInfo, card ? card->getChecker() : nullptr, frameWidget);
    // With no editor the row holds only the caption label.
    if (edit) {
        fieldEdits << edit;
        edit->setRootWidget(rootWidget ? rootWidget.data() : this);
        if (QWidget *w = edit->widget())
            row->addWidget(w, editSize == ObjectWidgetNames::allSpace ? 1 : 0);
    }
    if (editSize != ObjectWidgetNames::allSpace)
        row->addStretch(1);
    layout->addLayout(row);
    if (!description.isEmpty()) {
        auto *text = new QLabel(description, frameWidget);
        text->setObjectName(QStringLiteral("fieldFrameDescriptionLabel"));
        text->setWordWrap(true);
        // A disabled label is drawn greyed, setting the description apart from the caption.
        text->setEnabled(false);
        layout->addWidget(text);
    }
}

QList<ObjectProperty *> BaseFieldFrame::createLaunchProperties() const
{
    // The card's list first, then the frame's own.
    QList<ObjectProperty *> list;
    // A frame that is its own root skips the root's list, since that call would reach this method
    // again without end.
    if (ObjectWidget *root = rootWidget)
        if (root != this)
            list = root->createLaunchProperties();
    // Three properties are added after the card's: the part table the field fills, the field with
    // the editor's current value, and this frame.
    list << new ObjectInfoProperty(ObjectWidgetNames::objectInfo, filledPartTable)
         << new ObjectFieldInfoProperty(ObjectWidgetNames::fieldFrameFieldInfo, getFieldFromFieldEdit())
         << new ObjectWidgetProperty(ObjectWidgetNames::objectWidget, const_cast<BaseFieldFrame *>(this));
    return list;
}

void BaseFieldFrame::addProcedureButton(const QString &procedureAlias, const QString &caption)
{
    // Before build() the row is null and no button is added.
    if (!row)
        return;
    auto *button = new QToolButton(frameWidget);
    button->setObjectName(procedureAlias);
    button->setText(caption.isEmpty() ? procedureAlias : caption);
    // The alias is captured by value, so each button launches its own procedure.
    connect(button, &QToolButton::clicked, this, [this, procedureAlias]() { launchProcedure(procedureAlias); });
    row->addWidget(button);
}

#include "moc_basefieldframe.cpp"
