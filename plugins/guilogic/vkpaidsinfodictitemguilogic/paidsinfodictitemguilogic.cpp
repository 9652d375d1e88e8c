/*
 * Takes over the print button of the payment-information card. executeOperation builds the card
 * and, only for a card it has just built, drops every receiver of the print button's clicked() and
 * wires the button to printButtonClicked. That slot saves through checkAndSave, calls initWidget,
 * and then reads the "Подписи" editor before asking objectGuiHelper for the report. itemDialog
 * links the two steps, and the slot does nothing once that card is gone.
 */
#include "paidsinfodictitemguilogic.h"

#include "traceline.h"

#include <QAbstractButton>
#include <QDebug>
#include <QMessageBox>

#include "baseitemdialog.h"
#include "fieldedit.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "systemutils.h"

namespace {

// Prefixes every trace line with the class name and takes any number of values after the text.
template<typename... Values>
void paidsTrace(const char *text, const Values &...values)
{
    traceLine("PaidsInfoDictItemGuiLogic:", text, values...);
}

} // namespace

PaidsInfoDictItemGuiLogic::PaidsInfoDictItemGuiLogic(const ObjectHelper::ObjectInfo &objectInfo,
                                                     const ObjectHelper::ObjectInfo &parentObjectInfo)
    : DictItemGuiLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("PaidsInfoDictItemGuiLogic"));
}

ObjectWidgetTemplate PaidsInfoDictItemGuiLogic::getObjectWidgetTemplate(const QList<ObjectProperty *> &properties)
{
    return DictItemGuiLogic::getObjectWidgetTemplate(properties);
}

void PaidsInfoDictItemGuiLogic::executeOperation(const QString &operation, const QList<ObjectProperty *> &properties)
{
    paidsTrace("executeOperation", operation, objectInfo.id);
    if (operation != MetabaseConstants::operationShow || !objectGuiHelper)
        return;
    bool alreadyOpen = false;
    objectWidget = objectGuiHelper->createObjectWidget(objectInfo, parentObjectInfo, getObjectWidgetTemplate(properties),
                                                       properties, alreadyOpen, nullptr, nullptr, true);
    // A card that was already open keeps its existing button wiring and is not shown again from
    // here.
    if (alreadyOpen)
        return;
    itemDialog = qobject_cast<BaseItemDialog *>(objectWidget.data());
    if (itemDialog) {
        if (QAbstractButton *button = itemDialog->getTopFrameButton(ObjectWidgetNames::printButton)) {
            // Dropping every receiver first means that only printButtonClicked reacts to the
            // button.
            QObject::disconnect(button, SIGNAL(clicked()), nullptr, nullptr);
            connect(button, SIGNAL(clicked()), this, SLOT(printButtonClicked()));
        }
    }
    if (objectWidget)
        objectWidget->showWidget();
}

void PaidsInfoDictItemGuiLogic::printButtonClicked()
{
    paidsTrace("print");
    if (!itemDialog)
        return;
    // Nothing is printed unless the save succeeds. The card is then re-initialised before its
    // editors are read.
    if (!itemDialog->checkAndSave())
        return;
    itemDialog->initWidget();
    const QString signaturesField = LogicPlugin::text("Подписи");
    // Each editor whose alias is "Подписи" is handled in turn. If there is none, saving is all
    // that happens.
    for (FieldEdit *edit : itemDialog->getFieldEdits()) {
        if (!edit)
            continue;
        const FieldInfo field = edit->getFieldInfo();
        if (field.alias != signaturesField)
            continue;
        const QString value = field.value.toString();
        paidsTrace("signatures:", value);
        // An editor that holds nothing at all counts as no choice too.
        if (value != QLatin1String("0") && !value.isEmpty()) {
            if (objectGuiHelper)
                objectGuiHelper->showReport(itemDialog->getObjectInfo(), itemDialog->getParentObjectInfo());
        } else {
            QMessageBox box(QMessageBox::Information, LogicPlugin::text("Ошибка печати"),
                            LogicPlugin::text("Необходимо заполнить поле \"Подписи\""), QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
            box.exec();
        }
    }
}

#include "moc_paidsinfodictitemguilogic.cpp"
