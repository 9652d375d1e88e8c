/*
 * Lists, read-only, the records of a source table whose link field holds the card's record id, in
 * a single-selection table view fed by a RecordSetModel over a FieldsHelper. The constructor
 * resolves the source table, link field and columns from VirtualPartTableSource and ties a
 * deferred reload to the source table's change notifications. build finds the enclosing card and
 * reloads after each of its saves. initWidget narrows the helper's scope to the card's id and
 * reloads; openCurrentRecord and addRecord open cards through ObjectGuiHelper, and addRecord seeds
 * the new card's link field.
 */
#include "virtualparttableframe.h"

#include <QAction>
#include <QDebug>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "baseitemdialog.h"
#include "fieldshelper.h"
#include "guihelper.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"
#include "objectqvariantproperty.h"
#include "objectwidgetnames.h"
#include "recordsetmodel.h"
#include "systemutils.h"
#include "tablechangenotifier.h"
#include "virtualparttablesource.h"

VirtualPartTableFrame::VirtualPartTableFrame(const ObjectHelper::ObjectInfo &object,
                                             const ObjectHelper::ObjectInfo &parentObject, const QString &name,
                                             const QList<ObjectProperty *> &props, QWidget *parent)
    : ObjectWidget(object, parentObject, ObjectWidgetNames::virtualPartTableFrame, name, props, parent),
      frameWidget(new QFrame(parent))
{
    frameWidget->setObjectName(name);
    // The panel helper creates the caption label and hands it back; its two actions call addRecord
    // and openCurrentRecord.
    toolBar = GuiHelper().initListPanel(
        frameWidget, &captionLabel, QStringLiteral("virtualPartTableToolBar"),
        {{QStringLiteral("Добавить"), QStringLiteral("addItemAction"), [this]() { addRecord(); }},
         {QStringLiteral("Открыть"), QStringLiteral("openItemAction"), [this]() { openCurrentRecord(); }}},
        this);
    view = new QTableView(frameWidget);
    view->setObjectName(QStringLiteral("virtualPartTableView"));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Records are only listed here; they are edited in their own cards.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    // Each row is 8 pixels taller than the font's height.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    view->setMinimumHeight(110);
    frameWidget->layout()->addWidget(view);
    // A double click and an activation both open the current record.
    connect(view, &QTableView::doubleClicked, this, &VirtualPartTableFrame::openCurrentRecord);
    connect(view, &QTableView::activated, this, &VirtualPartTableFrame::openCurrentRecord);

    // Without objectHelper or a known virtual table no source is set, fieldsHelper and model stay
    // null, and initWidget then lists nothing.
    const MetaObject *virtualTable = objectHelper ? objectHelper->metaObject(objectInfo) : nullptr;
    const VirtualPartTableSource described =
        virtualTable ? VirtualPartTableSource::of(virtualTable->alias) : VirtualPartTableSource();
    const MetaObject *source = described.isValid() ? objectHelper->metaObjectByAlias(described.table) : nullptr;
    if (!source) {
        qWarning() << logLinePrefix(1) << "VirtualPartTableFrame" << name << ": no source table for"
                   << (virtualTable ? virtualTable->alias : QString::number(objectInfo.id));
    } else {
        sourceTable = ObjectHelper::ObjectInfo(source->type, source->id);
        sourceLink = described.link;
        captionLabel->setText(virtualTable->caption);
        fieldsHelper = new FieldsHelper(objectHelper->getDataUnit(sourceTable, ObjectHelper::ObjectInfo()), this);
        QList<FieldInfo> columns;
        // Each listed column becomes a field whose alias also serves as its caption; with none
        // listed, setFields is not called and the helper's own fields stay.
        for (const QString &alias : described.columns)
            columns << FieldInfo(alias, QVariant(), alias, QString());
        if (!columns.isEmpty())
            fieldsHelper->setFields(columns);
        model = new RecordSetModel(fieldsHelper, this);
        view->setModel(model);
        // Many writes to the source table within one pass of the event loop cause a single reload:
        // refreshPending blocks further timers until the queued one has run.
        connect(TableChangeNotifier::instance(), &TableChangeNotifier::tableChanged, this, [this](quint64 tableId) {
            if (tableId != sourceTable.id || refreshPending)
                return;
            refreshPending = true;
            // Tied to the list's view: a card closed before the reload leaves nothing to reload.
            QTimer::singleShot(0, view, [this]() {
                refreshPending = false;
                initWidget();
            });
        });
    }
    setWidget(frameWidget, false);
}

VirtualPartTableFrame::~VirtualPartTableFrame() = default;

void VirtualPartTableFrame::setCaption(const QString &caption)
{
    captionLabel->setText(caption);
}

void VirtualPartTableFrame::build(const ObjectWidgetTemplate &t)
{
    ObjectWidget::build(t);
    // Walks up the parent widgets to the nearest BaseItemDialog, stopping at the first one found;
    // nothing is searched when card is already known.
    for (ObjectWidget *w = getParentObjectWidget(); w && !card; w = w->getParentObjectWidget())
        card = qobject_cast<BaseItemDialog *>(w);
    // A new card's record gets its id when saved: the list then has records to show.
    if (card)
        connect(card.data(), &BaseItemDialog::saveCompleted, view, [this]() { initWidget(); });
    // This first reload runs after the card is looked up, so cardRecordId can use the card's own
    // id.
    initWidget();
}

quint64 VirtualPartTableFrame::cardRecordId() const
{
    // A new card gets its id only when saved, so the card's current id comes first; without a
    // card, the parent object's id given at construction is used.
    return card ? card->getObjectInfo().id : parentObjectInfo.id;
}

QVariant VirtualPartTableFrame::getValue(const QString &name, const QString &parameter)
{
    if (name == ObjectWidgetNames::itemsCount)
        return model ? model->rowCount() : 0;
    if (name == ObjectWidgetNames::itemValue && model) {
        // The parameter is "row,column", e.g. "2,0" reads row 2, column 0. Any other shape, or an
        // index out of range, gives an invalid value.
        const QStringList parts = parameter.split(QLatin1Char(','));
        if (parts.size() == 2)
            return model->index(parts.at(0).toInt(), parts.at(1).toInt()).data(RecordSetModel::ValueRole);
        return QVariant();
    }
    return ObjectWidget::getValue(name, parameter);
}

QWidget *VirtualPartTableFrame::getWidget()
{
    return frameWidget;
}

void VirtualPartTableFrame::initWidget()
{
    // Nothing to list when the constructor found no source table.
    if (!fieldsHelper || !model)
        return;
    // For id 17 and link field L on table T the scope condition reads "T.L = 17".
    const quint64 id = cardRecordId();
    // An unsaved card has no linked records: the condition matches none.
    fieldsHelper->setScopeCondition(QStringLiteral("%1.%2 = %3")
                                        .arg(fieldsHelper->getTableAlias(), sourceLink)
                                        .arg(id));
    // A failed read is only logged, not shown to the user.
    if (!model->reload())
        qWarning() << logLinePrefix(1) << "VirtualPartTableFrame" << widgetName << ": records not read:"
                   << fieldsHelper->lastError();
    // Every column but the last is sized, since the last stretches. Each width is the content
    // width capped at 320 pixels, but never below the header's hint: content 500 with hint 90
    // gives 320, content 40 with hint 90 gives 90.
    for (int c = 0; c + 1 < model->columnCount(); ++c) {
        view->resizeColumnToContents(c);
        view->setColumnWidth(c, qMax(view->horizontalHeader()->sectionSizeHint(c), qMin(view->columnWidth(c), 320)));
    }
}

void VirtualPartTableFrame::openCurrentRecord()
{
    const QModelIndex index = view->currentIndex();
    // Nothing opens without a current row or without an id for it.
    const quint64 id = index.isValid() ? model->recordId(index.row()) : 0;
    if (!id || !objectGuiHelper)
        return;
    QList<ObjectProperty *> list;
    // The opened card receives this card's record id as its link object and this frame kind as
    // uniqueParentWidget.
    list << new ObjectQVariantProperty(ObjectWidgetConstants::linkObjectId, QVariant::fromValue<qulonglong>(cardRecordId()))
         << new ObjectQVariantProperty(ObjectWidgetNames::uniqueParentWidget, ObjectWidgetNames::virtualPartTableFrame);
    objectGuiHelper->executeOperation(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id), sourceTable,
                                      QStringLiteral("GET"), list);
}

void VirtualPartTableFrame::addRecord()
{
    if (!objectGuiHelper || sourceTable.isEmpty())
        return;
    const quint64 owner = cardRecordId();
    // A card not yet saved has id 0, so new records could not link to it; the user is asked to
    // save first.
    if (!owner) {
        if (systemUtils)
            systemUtils->showInfoMessage(QStringLiteral("Карточка не записана."),
                                         QStringLiteral("Запишите её, чтобы добавлять связанные записи."), QString(),
                                         captionLabel->text());
        return;
    }
    // The new record's card starts linked to this card's record.
    const ObjectHelper::ObjectInfo record(MetabaseConstants::dictItem, 0);
    // Catches the card that the GET operation creates: the first BaseItemDialog for a new record
    // (id 0) of the source table gets the link field set to the owner before it initialises. The
    // lambda holds locals by reference, so it is disconnected right after executeOperation and
    // acts only on widgets created during that call.
    QPointer<BaseItemDialog> created;
    const QMetaObject::Connection catcher = connect(
        objectGuiHelper, &ObjectGuiHelper::objectWidgetCreated, this, [&](ObjectWidget *w) {
            auto *dialog = qobject_cast<BaseItemDialog *>(w);
            if (created || !dialog || dialog->getObjectInfo() != record || dialog->getParentObjectInfo() != sourceTable)
                return;
            created = dialog;
            dialog->setStartValues({{sourceLink, QVariant::fromValue<qulonglong>(owner)}});
            dialog->initWidget();
        });
    QList<ObjectProperty *> list;
    list << new ObjectQVariantProperty(ObjectWidgetConstants::linkObjectId, QVariant::fromValue<qulonglong>(owner))
         << new ObjectQVariantProperty(ObjectWidgetNames::uniqueParentWidget, ObjectWidgetNames::virtualPartTableFrame);
    objectGuiHelper->executeOperation(record, sourceTable, QStringLiteral("GET"), list);
    disconnect(catcher);
}

#include "moc_virtualparttableframe.cpp"
