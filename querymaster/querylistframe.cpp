/*
 * Shows the saved queries as a scrollable flow of fixed-size tiles, one per query read through
 * SavedQueries, followed by a tile that opens a new query and a tile that runs a typed-in query.
 * Each tile records its id and name in dynamic properties, and this frame filters the events of
 * every tile and hover button. A press is routed by those properties: a nonzero id emits
 * viewQuery, a zero id with a name opens the run window, and a zero id without a name opens a new
 * query. Hovering a query tile creates the shared edit and delete buttons, and leaving it removes
 * them.
 */
#include "querylistframe.h"

#include <QDebug>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

#include <limits>

#include "connectionstate.h"
#include "datahelper.h"
#include "dbutils.h"
#include "flowlayout.h"
#include "lockwaitnotice.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objecthelper.h"
#include "objectoperationresult.h"
#include "queryframe.h"
#include "queryunit.h"
#include "queryunitconstants.h"
#include "savedqueries.h"
#include "systemutils.h"

namespace {

// Tile properties. The id is stored as an int and is read back with toInt, both on tiles and on
// the hover buttons.
const char *queryIdProperty = "query_id";
const char *queryNameProperty = "query_name";
// Marks a QFrame as a tile so that isTile can tell tiles apart from the hover buttons this frame
// also filters.
const char *centralItemProperty = "centralItem";
// Whether the record services let the current user change and delete the tile's query: only
// then does it get its edit button and its "X".
const char *mayChangeProperty = "mayChange";

const QString nameField = QStringLiteral("Наименование");

// found is set only when the unit was read. lost is filled only when the read failed, and stays
// empty if no session loss happened during that read.
struct SavedQuery {
    bool found = false;
    QString name;
    // Why it was not read, when its session was lost: a query unread is no query gone.
    QString lost;
};

// Takes the loss count before the read, so lostSince reports only a loss that happened during this
// read. The name comes from row 0, and the unit is released once it has been read.
SavedQuery readSavedQuery(quint64 id)
{
    SavedQuery query;
    const quint64 losses = ConnectionState::instance().losses();
    ObjectDataUnit *unit = SavedQueries::queryDataUnit(id);
    if (!unit) {
        query.lost = ConnectionState::instance().lostSince(losses);
        return query;
    }
    query.found = true;
    query.name = unit->getObjectFieldValue(nameField, 0).toString();
    objectDataHelper->deleteObjectDataUnit(unit);
    return query;
}

// A QFrame without the centralItem property, such as a label inside a tile, is not a tile.
bool isTile(QObject *object)
{
    return qobject_cast<QFrame *>(object) && object->property(centralItemProperty).toBool();
}

} // namespace

// The scroll area resizes its inner widget, and the FlowLayout on that widget wraps the tiles to
// the available width.
QueryListFrame::QueryListFrame(QWidget *parent) : QFrame(parent), ui(new Form)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QueryListFrame"));
    resize(769, 454);
    setWindowTitle(QStringLiteral("Form"));
    ui->mainLayout = new QVBoxLayout(this);
    ui->mainLayout->setObjectName(QStringLiteral("mainLayout"));
    ui->mainLayout->setSpacing(0);
    ui->mainLayout->setContentsMargins(0, 0, 0, 0);
    ui->scrollArea = new QScrollArea(this);
    ui->scrollArea->setObjectName(QStringLiteral("scrollArea"));
    ui->scrollArea->setFrameShape(QFrame::NoFrame);
    ui->scrollArea->setFrameShadow(QFrame::Plain);
    ui->scrollArea->setWidgetResizable(true);
    ui->scrollAreaWidget = new QWidget();
    ui->scrollAreaWidget->setObjectName(QStringLiteral("scrollAreaWidget"));
    ui->scrollAreaWidget->resize(769, 454);
    ui->scrollArea->setWidget(ui->scrollAreaWidget);
    ui->mainLayout->addWidget(ui->scrollArea);
    flowLayout = new FlowLayout(ui->scrollAreaWidget, -1, -1, -1);
    // Without systemUtils the frame keeps its default style.
    if (systemUtils)
        setStyleSheet(systemUtils->getStyleSheet(QStringLiteral("queryMasterListFrame")));
}

QueryListFrame::~QueryListFrame()
{
    delete ui;
}

void QueryListFrame::refreshQueries()
{
    // The tile under the mouse may be dispatching the very event that asked for this refresh:
    // the old tiles leave the layout now and are freed once that event is over.
    for (QFrame *tile : qAsConst(items)) {
        flowLayout->removeWidget(tile);
        tile->hide();
        tile->removeEventFilter(this);
        tile->deleteLater();
    }
    // The hover buttons are children of the old tiles and are freed with them. Clearing the
    // pointers lets an Enter on a new tile create a fresh pair.
    items.clear();
    editButton = nullptr;
    deleteButton = nullptr;

    // Tiles store ids as int. For example, an id of 2147483648 is skipped by the check below.
    const quint64 largestId = quint64(std::numeric_limits<int>::max());
    // With no objectHelper the list is empty and only the two fixed tiles appear.
    const QList<ObjectHelper::ObjectInfo> children =
        objectHelper ? objectHelper->findObjectChilds(ObjectHelper::ObjectInfo(QueryUnitConstants::queries, 0),
                                                      ObjectHelper::ObjectInfo(QueryUnitConstants::queryObject, 0))
                     : QList<ObjectHelper::ObjectInfo>();
    for (const ObjectHelper::ObjectInfo &child : children) {
        ObjectDataUnit *unit = SavedQueries::queryDataUnit(child.id);
        if (!unit)
            continue;
        // The id is taken from the unit's item at (0, 1), not from child.id. An id of 0 would
        // match the add tile, so such a query is skipped.
        const quint64 id = unit->getObjectDataItem(0, 1).id;
        const QString name = unit->getObjectFieldValue(nameField, 0).toString();
        objectDataHelper->deleteObjectDataUnit(unit);
        if (id == 0)
            continue;
        if (id > largestId) {
            // A tile carries the id as int: a cut id would open, change or delete another query.
            if (logLevel > 0)
                qWarning().noquote() << logLinePrefix(1) << "QueryListFrame::Saved query" << id << name
                                     << "not listed: its id is above" << largestId;
            continue;
        }
        addItem(name, systemUtils->getImage(QStringLiteral("query")), int(id), name);
        // Rights are read once per refresh. A change in rights shows only after the next
        // refreshQueries.
        items.last()->setProperty(mayChangeProperty,
                                  objectDataHelper->mayChangeRecord(QueryUnitConstants::queryObject, id));
    }
    // Id 0 with an empty name: a press calls editQuery(0).
    addItem(QStringLiteral("Добавить запрос"), systemUtils->getImage(QStringLiteral("query_new")), 0, QString());
    // Id 0 with a nonempty name: a press calls execQuery.
    addItem(QStringLiteral("Выполнить запрос"), systemUtils->getImage(QStringLiteral("query_exec")), 0,
            QStringLiteral("exec"));
}

// Every tile is 160 by 170. The 80-pixel icon placed at x 40 is centred, since 40 + 80 + 40 = 160,
// and the text spans 150 of the width.
void QueryListFrame::addItem(const QString &text, const QString &imagePath, int queryId, const QString &queryName)
{
    auto *tile = new QFrame(ui->scrollAreaWidget);
    tile->setFixedSize(160, 170);
    tile->setMouseTracking(true);
    tile->installEventFilter(this);
    tile->setProperty(queryIdProperty, queryId);
    tile->setProperty(queryNameProperty, queryName);
    tile->setProperty(centralItemProperty, true);

    auto *iconLabel = new QLabel(tile);
    iconLabel->setProperty("iconLabel", true);
    iconLabel->setPixmap(QPixmap(imagePath));
    iconLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    iconLabel->setScaledContents(true);
    iconLabel->setGeometry(40, 10, 80, 80);

    auto *textLabel = new QLabel(tile);
    textLabel->setProperty("textLabel", true);
    textLabel->setText(text);
    textLabel->setWordWrap(true);
    textLabel->setAlignment(Qt::AlignCenter);
    textLabel->setGeometry(5, 100, 150, 50);

    flowLayout->addWidget(tile);
    // Shown at once, also when the list is on screen already.
    tile->show();
    items.append(tile);
}

void QueryListFrame::editQuery(int queryId)
{
    // The slot string uses the encoding of Qt's SLOT macro. The main frame connects the dialog's
    // saveCompleted to it, so a save refreshes this list.
    if (dataHelper)
        dataHelper->showDataInputDialog(DBSerial(qint64(queryId)), 0, 0, QueryUnitConstants::queryPurpose, false,
                                        this, "1refreshQueries()");
}

void QueryListFrame::execQuery()
{
    // A top-level window with no parent, freed when it is closed. The frame is freed with it as
    // the dialog's child.
    auto *dialog = new QDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QHBoxLayout(dialog);
    auto *unit = new QueryUnit();
    auto *frame = new QueryFrame(unit, false, dialog);
    // The unit goes with the frame, after it.
    unit->setParent(frame);
    layout->addWidget(frame);
    dialog->setWindowTitle(QStringLiteral("Выполнение запроса"));
    dialog->resize(800, 600);
    dialog->show();
}

void QueryListFrame::deleteQuery(int queryId)
{
    // Checks run in this order: a lost session, then the user's rights, then the user's
    // confirmation, then the delete. A query that simply was not found still reaches the question,
    // with an empty name.
    if (!systemUtils || !objectDataHelper)
        return;
    // What would be refused is not asked about.
    const SavedQuery query = readSavedQuery(quint64(qint64(queryId)));
    if (!query.lost.isEmpty()) {
        systemUtils->showErrorMessage(QStringLiteral("Запрос не удален."), query.lost, QString(),
                                      QStringLiteral("Удаление запроса"), true);
        return;
    }
    if (query.found && !objectDataHelper->mayChangeRecord(QueryUnitConstants::queryObject, quint64(qint64(queryId)))) {
        // Her rights not read because the session was lost are no refusal of hers.
        const QString lost = objectDataHelper->rightsReadLost();
        systemUtils->showErrorMessage(QStringLiteral("Запрос \"%1\" не удален.").arg(query.name),
                                      !lost.isEmpty() ? lost
                                                      : QStringLiteral("Сохраненный запрос может удалить только его автор "
                                                                       "или администратор"),
                                      QString(), QStringLiteral("Удаление запроса"), true);
        return;
    }
    // An answer of 0 leaves the query in place.
    if (systemUtils->showQuestion(QStringLiteral("Вы действительно хотите удалить запрос?"), QStringList()) == 0)
        return;
    // While the deletion waits for another user's save of the query, the window says so.
    const LockWaitNotice::ShownIn waitShown(window());
    const ObjectOperationResult result =
        objectDataHelper->deleteObject(QueryUnitConstants::queryObject, quint64(qint64(queryId)));
    // Only a first value of SUCCESS counts as deleted. This call comes from a press on a tile's
    // button, which is why refreshQueries defers freeing the tiles.
    if (result.value(0) == QLatin1String("SUCCESS")) {
        refreshQueries();
        return;
    }
    // The tiles stay; the user learns why, in the message itself.
    systemUtils->showErrorMessage(query.name.isEmpty() ? QStringLiteral("Запрос не удален.")
                                                       : QStringLiteral("Запрос \"%1\" не удален.").arg(query.name),
                                  result.further().isEmpty() ? result.message() : result.further(),
                                  result.further().isEmpty() ? QString() : result.message(),
                                  QStringLiteral("Удаление запроса"), true);
}

// Presses are handled on MouseButtonPress, not on a click. Returning true keeps the press from
// reaching the tile or button.
bool QueryListFrame::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        if (isTile(watched)) {
            const int id = watched->property(queryIdProperty).toInt();
            const QString name = watched->property(queryNameProperty).toString();
            if (id != 0)
                emit viewQuery(id, name);
            else if (!name.isEmpty())
                execQuery();
            else
                editQuery(0);
            return true;
        }
        // The only buttons filtered here are the hover buttons. A press on one that is already
        // being freed matches neither pointer and is simply consumed.
        if (auto *button = qobject_cast<QToolButton *>(watched)) {
            if (button == editButton)
                editQuery(button->property(queryIdProperty).toInt());
            else if (button == deleteButton)
                deleteQuery(button->property(queryIdProperty).toInt());
            return true;
        }
        break;
    }
    case QEvent::Enter: {
        // Only query tiles get buttons. The add and run tiles have id 0.
        if (isTile(watched) && watched->property(queryIdProperty).toInt() != 0) {
            auto *tile = static_cast<QFrame *>(watched);
            const quint64 id = quint64(qint64(tile->property(queryIdProperty).toInt()));
            auto makeButton = [this, tile, id](const QString &text, const QRect &geometry) {
                auto *button = new QToolButton(tile);
                button->setProperty(queryIdProperty, id);
                button->installEventFilter(this);
                button->setText(text);
                button->setGeometry(geometry);
                // The button has a fixed size: a smaller font lets the whole text show.
                QFont font = button->font();
                // Shrinks the font in 0.5-point steps until the text fits within the width minus
                // 8, but not below 6 points. For example, the edit text must fit in 92 pixels and
                // "X" in 12.
                while (font.pointSizeF() > 6
                       && QFontMetrics(font).horizontalAdvance(text) > geometry.width() - 8)
                    font.setPointSizeF(font.pointSizeF() - 0.5);
                button->setFont(font);
                button->show();
                return button;
            };
            const bool mayChange = tile->property(mayChangeProperty).toBool();
            // At most one pair exists. While the buttons of a tile are still alive, a new Enter
            // creates none.
            if (!editButton && mayChange)
                editButton = makeButton(QStringLiteral("Редактировать"), QRect(30, 145, 100, 20));
            if (!deleteButton && mayChange)
                deleteButton = makeButton(QStringLiteral("X"), QRect(135, 10, 20, 20));
            return true;
        }
        break;
    }
    case QEvent::Leave: {
        if (isTile(watched) && watched->property(queryIdProperty).toInt() != 0) {
            if (editButton)
                editButton->deleteLater();
            editButton = nullptr;
            if (deleteButton)
                deleteButton->deleteLater();
            deleteButton = nullptr;
            return true;
        }
        break;
    }
    default:
        break;
    }
    // All other events, including those of widgets that are not tiles, go to the base class.
    return QFrame::eventFilter(watched, event);
}

#include "moc_querylistframe.cpp"
