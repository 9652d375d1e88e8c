/*
 * Fills the signature field of a commission or working-group part table by opening the
 * signature-variants dictionary for a pick, bound to the line edit of that field's editor.
 * executeOperation finds the part table and the document among the frame's properties and refuses
 * a document that is not saved. It then finds the signature editor among the card dialog's field
 * editors and asks the window helper for a GET window, with the line as its only property. The
 * opened window, not this class, puts the picked variant into the line.
 */
#include "fillcomissionprocedurebusinesslogic.h"

#include <QDebug>
#include <QLineEdit>

#include "baseitemdialog.h"
#include "fieldconstants.h"
#include "fielddicttextedit.h"
#include "fieldedit.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectqobjectproperty.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "objectwidgetproperty.h"
#include "systemutils.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QString signatureVariants = QStringLiteral("ВариантыПодписей");

// The part table the procedure runs for: the first "objectInfo" that names a part table.
QString partTableOf(const QList<ObjectProperty *> &properties)
{
    for (ObjectProperty *p : properties) {
        // Null entries and properties of other names are skipped. An objectInfo that is not a part
        // table, such as the card's own, is passed over while the search goes on.
        if (!p || p->getName() != ObjectWidgetNames::objectInfo)
            continue;
        auto *info = qobject_cast<ObjectInfoProperty *>(p);
        if (info && info->getObjectInfo().alias == MetabaseConstants::partTable)
            return objectHelper->fillObjectAlias(info->getObjectInfo(), ObjectInfo(), false);
    }
    // Empty when no part table is among the properties. signatureFieldOf then gives no field, and
    // the run ends without opening anything.
    return QString();
}

// The property that carries the document. A field frame hands the card's "objectInfo" first;
// a part-table frame's tool bar hands the part table as "objectInfo" and the document as
// "parentObjectInfo", and a part table is never the document.
ObjectInfoProperty *documentProperty(const QList<ObjectProperty *> &properties)
{
    auto *first = qobject_cast<ObjectInfoProperty *>(
        objectHelper->findProperty(properties, ObjectWidgetNames::objectInfo));
    // When objectInfo is the part table, the document comes from parentObjectInfo, which may be
    // absent and give null.
    if (first && first->getObjectInfo().alias == MetabaseConstants::partTable)
        return qobject_cast<ObjectInfoProperty *>(
            objectHelper->findProperty(properties, ObjectWidgetNames::parentObjectInfo));
    // Null when no objectInfo is present. The caller then skips the saved-document check.
    return first;
}

} // namespace

FillComissionProcedureBusinessLogic::FillComissionProcedureBusinessLogic(const ObjectInfo &objectInfo,
                                                                         const ObjectInfo &parentObjectInfo)
    : ProcedureBusinessLogic(objectInfo, parentObjectInfo)
{
    setObjectName(QStringLiteral("FillComissionProcedureBusinessLogic"));
}

QString FillComissionProcedureBusinessLogic::signatureFieldOf(const QString &partTable)
{
    // Only these two part tables have a field; any other name, the empty one included, gives an
    // empty string.
    if (partTable == QStringLiteral("СоставИнвентаризационнойКомиссии"))
        return QStringLiteral("Подписьдлязагрузкисостава");
    if (partTable == QStringLiteral("ЧленыРабочейГруппы"))
        return QStringLiteral("ПодписьДляЗагрузкиЧленов");
    return QString();
}

QLineEdit *FillComissionProcedureBusinessLogic::lineEditOf(FieldEdit *edit)
{
    if (!edit)
        return nullptr;
    // A plain line editor is used as it is; only failing that is the editor tried as a link
    // editor.
    if (auto *line = qobject_cast<QLineEdit *>(edit->widget()))
        return line;
    // A link editor shows its line beside the pick buttons; the variants window puts the
    // picked record through that line.
    if (auto *link = qobject_cast<FieldDictTextEdit *>(edit))
        return link->getLineEdit();
    return nullptr;
}

void FillComissionProcedureBusinessLogic::executeOperation(const QString &,
                                                           const QList<ObjectProperty *> &properties)
{
    // All three helpers are needed. Without any one of them the run only logs and changes nothing.
    if (!objectHelper || !objectDataHelper || !objectGuiHelper) {
        qWarning() << logLinePrefix(1) << "FillComissionProcedureBusinessLogic: the record and window services are not set up";
        return;
    }
    const QString partTable = partTableOf(properties);

    if (ObjectInfoProperty *document = documentProperty(properties)) {
        // Id 0 is a document not yet saved: the user is asked to save first, and no window opens.
        if (document->getObjectInfo().id == 0) {
            if (systemUtils)
                systemUtils->showInfoMessage(
                    QStringLiteral("Невозможно загрузить записи в табличную часть,сначала сохраните документ"),
                    QString(), QString(), QStringLiteral("Внимание"));
            return;
        }
    }

    FieldEdit *signatureEdit = nullptr;
    QLineEdit *lineEdit = nullptr;
    auto *root = qobject_cast<ObjectWidgetProperty *>(
        objectHelper->findProperty(properties, ObjectWidgetNames::rootObjectWidget));
    // Only a BaseItemDialog hands over its field editors. In any other window the editor stays
    // null and the run ends below.
    if (auto *dialog = qobject_cast<BaseItemDialog *>(root ? root->getObjectWidget() : nullptr)) {
        const QString signatureField = signatureFieldOf(partTable);
        if (!signatureField.isEmpty()) {
            // The first editor with the matching field name is taken; any later one of the same
            // name is ignored.
            for (FieldEdit *edit : dialog->getFieldEdits()) {
                if (edit->getFieldInfo().name == signatureField) {
                    signatureEdit = edit;
                    break;
                }
            }
        }
        lineEdit = lineEditOf(signatureEdit);
    }

    const ObjectInfo variantsTable = objectHelper->getObjectByAlias(
        signatureVariants, ObjectInfo(MetabaseConstants::dictTable, 0), ObjectInfo(MetabaseConstants::dictTables, 0));
    ObjectDataUnit *variants = objectDataHelper->getContentDataUnit(variantsTable, ObjectInfo(), ObjectInfo());

    // A missing editor, line or variants set ends the run quietly. It is logged only at log level
    // 3 and above.
    if (!signatureEdit || !lineEdit || !variants) {
        if (logLevel > 2)
            qDebug().noquote() << logLinePrefix(3) << "FillComissionProcedureBusinessLogic: nothing to fill for part table"
                               << partTable << (signatureEdit ? "" : "(no signature editor)")
                               << (variants ? "" : "(no signature variants)");
        return;
    }
    // A failed read is logged, but the pick window is still opened.
    if (!variants->refresh(QStringList(), QStringList(), FieldConstants::fieldViews))
        qWarning() << logLinePrefix(1) << "FillComissionProcedureBusinessLogic: signature variants not read:"
                   << variants->lastError();

    QList<ObjectProperty *> pickProperties;
    pickProperties << new ObjectQObjectProperty(ObjectWidgetNames::lineEdit, lineEdit, true);
    const DataUnitInfo description = variants->getDataUnit();
    // The window is chosen by the object type and id of the variants set.
    objectGuiHelper->executeOperation(ObjectInfo(description.objectType, description.objectId), ObjectInfo(),
                                      MetabaseConstants::operationGET, pickProperties);
    // The window that opened took the property over; one nobody took is ours to free.
    for (ObjectProperty *p : qAsConst(pickProperties))
        if (!p->parent())
            delete p;
}

#include "moc_fillcomissionprocedurebusinesslogic.cpp"
