#include "basetablewindow.h"

#include <algorithm>
#include <map>

#include <QAction>
#include <QDebug>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyleOptionFrame>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTableView>
#include <QToolBar>

#include "baseitemdialog.h"
#include "fieldconstants.h"
#include "fielddicttextedit.h"
#include "fieldshelper.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectfieldsproperty.h"
#include "objectguihelper.h"
#include "objectinfoproperty.h"
#include "objectqobjectproperty.h"
#include "objectqvariantproperty.h"
#include "objectwidgetnames.h"
#include "objectwidgetproperty.h"
#include "programsettings.h"
#include "recordsetmodel.h"
#include "systemutils.h"
#include "tablechangenotifier.h"
#include "writeunit.h"

namespace {

// Draws a table view's grid cell by cell, as one-pixel rectangles to the right of and below each
// cell, where the view draws its grid lines. The view draws them as lines, which Qt's raster
// engine fills pixel by pixel: on a window's first paint they cost more than all the texts.
// A cell of text alone is drawn without the style measuring its text first: the style lays
// a cell out from the sizes of its parts, and a text beside no icon or check box takes the
// whole cell whatever its size, yet measuring it costs three text layouts a cell.
class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(QTableView *view) : QStyledItemDelegate(view), view(view)
    {
        view->setGridStyle(Qt::NoPen);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QStyleOptionViewItem::ViewItemFeatures besideText =
            QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator;
        const bool textBeside = item.decorationPosition == QStyleOptionViewItem::Left
                                || item.decorationPosition == QStyleOptionViewItem::Right;
        // The text is drawn all the same: the style draws any text the cell holds.
        if (!(item.features & besideText) && textBeside && item.showDecorationSelected)
            item.features &= ~QStyleOptionViewItem::HasDisplay;
        view->style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, view);
        if (!view->showGrid())
            return;
        QStyleOption viewOption;
        viewOption.initFrom(view);
        const QColor color =
            QColor::fromRgba(QRgb(view->style()->styleHint(QStyle::SH_Table_GridLineColor, &viewOption, view)));
        const QRect cell = option.rect;
        painter->fillRect(QRect(cell.left(), cell.bottom() + 1, cell.width() + 1, 1), color);
        painter->fillRect(QRect(cell.right() + 1, cell.top(), 1, cell.height()), color);
    }

private:
    QTableView *view;
};

// The sizes of header sections by the text they show, measured once in the process for each
// font, style, orientation and sort indicator: the headers of every table window show the same
// captions and row counts again. A header looks its sizes up by what it measures with at each
// measure rather than on change events: a font set on a header reaches its viewport, which
// asks the header for its size, before the header itself.
class HeaderSizes
{
public:
    // The sizes measured as the header measures now.
    QHash<QString, QSize> &of(const QHeaderView *header)
    {
        if (!sizes || header->font() != font || header->style() != style
            || header->isSortIndicatorShown() != indicator) {
            font = header->font();
            style = header->style();
            indicator = header->isSortIndicatorShown();
            // A map keeps its values in place as it grows.
            static std::map<QString, QHash<QString, QSize>> measured;
            sizes = &measured[QStringLiteral("%1|%2 %3|%4|%5")
                                  .arg(font.key(), QLatin1String(style->metaObject()->className()))
                                  .arg(quintptr(style))
                                  .arg(int(header->orientation()))
                                  .arg(int(indicator))];
        }
        return *sizes;
    }

private:
    QFont font;
    const QStyle *style = nullptr;
    bool indicator = false;
    QHash<QString, QSize> *sizes = nullptr;
};

// The rows' header, whose labels are the row numbers 1 to count(). Its width is that of the
// widest number it may show: as many digits as the last one has, each the widest digit of the
// font, so that no row's number is cut whatever its digits. QHeaderView measures the first and
// the last hundred labels instead, each by laying its text out, and does so again whenever
// the rows change: on a window's first show that cost a tenth of reading the records.
class RowNumberHeader : public QHeaderView
{
public:
    explicit RowNumberHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
    {
        setSectionsClickable(true);
        setHighlightSections(true);
    }

    QSize sizeHint() const override
    {
        const int rows = count();
        if (rows == hiddenSectionCount())
            return QSize(0, 0);
        if (!model() || model()->headerData(rows - 1, Qt::Vertical).toString() != QString::number(rows))
            return QHeaderView::sizeHint();
        ensurePolished();
        QHash<QString, QSize> &sizes = measures.of(this);
        const QString digits = QString::number(QString::number(rows).size());
        auto known = sizes.constFind(digits);
        if (known == sizes.constEnd())
            known = sizes.insert(digits, numberSize(digits.toInt()));
        return known.value();
    }

private:
    // The size of a section showing a number of so many digits, measured as the header
    // measures a section's contents (in bold, with room for a sort indicator when shown).
    QSize numberSize(int digits) const
    {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.section = count() - 1;
        QFont bold = font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        QChar widest = QLatin1Char('0');
        for (char c = '1'; c <= '9'; ++c)
            if (metrics.horizontalAdvance(QLatin1Char(c)) > metrics.horizontalAdvance(widest))
                widest = QLatin1Char(c);
        option.fontMetrics = metrics;
        option.text = QString(digits, widest);
        if (isSortIndicatorShown())
            option.sortIndicator = QStyleOptionHeader::SortDown;
        return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
    }

    mutable HeaderSizes measures;
};

// The columns' header. A section's size follows from its caption alone (the model gives the
// header no font, icon or size of its own), so each caption is measured once. QHeaderView
// measures every caption again whenever a column's width changes: three times over on a
// window's first show, besides fitting the columns.
class CaptionHeader : public QHeaderView
{
public:
    explicit CaptionHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        setSectionsClickable(true);
        setHighlightSections(true);
    }

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        ensurePolished();
        if (!model())
            return QHeaderView::sectionSizeFromContents(logicalIndex);
        QHash<QString, QSize> &sizes = measures.of(this);
        const QString caption = model()->headerData(logicalIndex, Qt::Horizontal).toString();
        const auto known = sizes.constFind(caption);
        if (known != sizes.constEnd())
            return known.value();
        const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        sizes.insert(caption, size);
        return size;
    }

private:
    mutable HeaderSizes measures;
};

// One side of a table's frame, filled with the frame's colour (see TableView).
class FrameStrip : public QWidget
{
public:
    explicit FrameStrip(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("frameStrip"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }
};

// The table. Where the style draws a scroll area's frame as a line of one colour all round
// (Fusion does), four one-pixel strips of that colour lie on the frame: the style strokes the
// line, which Qt's raster engine draws pixel by pixel (on a window's first paint that took as
// long as a third of the texts), while a strip is one filled rectangle. Covered by the strips,
// the line is left out of the view's own painting, which draws at most the corner between its
// scroll bars. The strips take no mouse events.
class TableView : public QTableView
{
public:
    explicit TableView(QWidget *parent) : QTableView(parent)
    {
        for (FrameStrip *&strip : strips)
            strip = new FrameStrip(this);
    }

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QTableView::event(event);
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
            line = plainFrameLine();
            placeStrips();
            break;
        case QEvent::Resize:
            placeStrips();
            break;
        default:
            break;
        }
        return handled;
    }

private:
    void placeStrips()
    {
        const QRect r = rect();
        const QRect sides[4] = {QRect(r.left(), r.top(), r.width(), 1), QRect(r.left(), r.bottom(), r.width(), 1),
                                QRect(r.left(), r.top() + 1, 1, r.height() - 2),
                                QRect(r.right(), r.top() + 1, 1, r.height() - 2)};
        for (int i = 0; i < 4; ++i) {
            FrameStrip *strip = strips[i];
            if (!line.isValid()) {
                strip->hide();
                continue;
            }
            if (strip->colour != line) {
                strip->colour = line;
                strip->update();
            }
            strip->setGeometry(sides[i]);
            strip->show();
        }
    }

    // The colour of the frame when the style draws it as a one-pixel line of one opaque colour
    // all round and nothing inside, whether the view has the focus or the mouse or not, as seen
    // on small frames it draws; invalid otherwise. Found once for a style and palette.
    QColor plainFrameLine() const
    {
        if (frameShape() != QFrame::StyledPanel || frameWidth() != 1 || devicePixelRatioF() != 1.0)
            return QColor();
        QStyleOptionFrame option;
        option.initFrom(this);
        option.frameShape = QFrame::StyledPanel;
        option.lineWidth = lineWidth();
        option.midLineWidth = midLineWidth();
        if (frameShadow() == QFrame::Sunken)
            option.state |= QStyle::State_Sunken;
        else if (frameShadow() == QFrame::Raised)
            option.state |= QStyle::State_Raised;
        const QStyle::State varying = QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Active;
        static QHash<QString, QColor> seen;
        const QString key = QStringLiteral("%1 %2 %3 %4 %5")
                                .arg(quintptr(style()))
                                .arg(option.palette.cacheKey())
                                .arg(int(option.state & ~varying))
                                .arg(option.lineWidth)
                                .arg(option.midLineWidth);
        const auto known = seen.constFind(key);
        if (known != seen.constEnd())
            return known.value();
        QColor found;
        const int side = 8;
        option.rect = QRect(0, 0, side, side);
        QRgb line = 0;
        for (const QStyle::State state : {QStyle::State_None, QStyle::State_HasFocus, QStyle::State_MouseOver,
                                          QStyle::State_Active}) {
            QStyleOptionFrame probeOption = option;
            probeOption.state = (option.state & ~varying) | state;
            QImage probe(side, side, QImage::Format_ARGB32_Premultiplied);
            probe.fill(Qt::transparent);
            {
                QPainter painter(&probe);
                style()->drawControl(QStyle::CE_ShapedFrame, &probeOption, &painter, this);
            }
            if (!line)
                line = probe.pixel(0, 0);
            bool plain = qAlpha(line) == 255;
            for (int y = 0; plain && y < side; ++y)
                for (int x = 0; plain && x < side; ++x) {
                    const bool edge = x == 0 || y == 0 || x == side - 1 || y == side - 1;
                    plain = probe.pixel(x, y) == (edge ? line : QRgb(0));
                }
            if (!plain) {
                line = 0;
                break;
            }
        }
        if (line)
            found = QColor::fromRgba(line);
        seen.insert(key, found);
        return found;
    }

    FrameStrip *strips[4];
    QColor line;
};

} // namespace

BaseTableWindow::BaseTableWindow(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parentObject,
                                 const QString &name, const QList<ObjectProperty *> &props, QWidget *parent,
                                 const QString &type)
    : ObjectWidget(object, parentObject, type, name, props, parent)
{
    window = new QMainWindow(parent, Qt::Window);
    window->setObjectName(type);
    fileMenu = window->menuBar()->addMenu(QStringLiteral("Файл"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    toolBar = window->addToolBar(QStringLiteral("Действия"));
    toolBar->setObjectName(QStringLiteral("mainToolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolBar->setMovable(false);
    view = new TableView(window);
    view->setObjectName(QStringLiteral("tableView"));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalHeader(new RowNumberHeader(view));
    view->setHorizontalHeader(new CaptionHeader(view));
    view->setAlternatingRowColors(true);
    view->setItemDelegate(new GridDelegate(view));
    // No arrow until the rows are read: the header's own first guess (its first column) is no
    // order the rows are in.
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    view->horizontalHeader()->setSortIndicatorShown(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setDefaultSectionSize(170);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    window->setCentralWidget(view);
    QString dataUnitName;
    if (objectHelper)
        dataUnitName = objectHelper->getDataUnit(objectInfo, parentObjectInfo);
    fieldsHelper = new FieldsHelper(dataUnitName, this);
    model = new RecordSetModel(fieldsHelper, this);
    connect(view, &QTableView::activated, this, &BaseTableWindow::onActivated);
    connect(view, &QTableView::doubleClicked, this, &BaseTableWindow::onActivated);
    connect(fieldsHelper, &FieldsHelper::filterChanged, this, [this]() {
        window->statusBar()->showMessage(fieldsHelper->filterForShow());
    });
    connect(view->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { keepColumnWidth(column, width); });
    // The window follows the table: records saved, created or deleted anywhere (a card, a
    // procedure) show here once the work in hand is done; several writes make one reload.
    // The reload goes with the window's widget: a window closed in the meantime reloads nothing.
    connect(TableChangeNotifier::instance(), &TableChangeNotifier::tableChanged, window, [this](quint64 tableId) {
        if (tableId != objectInfo.id || refreshPending)
            return;
        refreshPending = true;
        QTimer::singleShot(0, window, [this]() {
            refreshPending = false;
            initWidget();
        });
    });
    window->resize(900, 560);
    setWidget(window, true);
}

BaseTableWindow::~BaseTableWindow() = default;

QLineEdit *BaseTableWindow::getPickLineEdit() const
{
    return pickLineEdit.data();
}

void BaseTableWindow::setPickLineEdit(QLineEdit *lineEdit)
{
    pickLineEdit = lineEdit;
}

quint64 BaseTableWindow::currentRecordId() const
{
    const QModelIndex index = view->currentIndex();
    return index.isValid() ? model->recordId(index.row()) : 0;
}

bool BaseTableWindow::selectRecord(quint64 id)
{
    const int row = model->rowOfRecord(id);
    if (row < 0)
        return false;
    view->selectRow(row);
    view->setCurrentIndex(model->index(row, 0));
    return true;
}

void BaseTableWindow::build(const ObjectWidgetTemplate &t)
{
    ObjectWidget::build(t);
    const WindowTemplate windowTemplate = t.getWindowTemplate();
    QList<WindowTemplate::Action> actions;
    for (const WindowTemplate::Action &a : windowTemplate.actions)
        if (a.place.isEmpty() || a.place == QStringLiteral("toolBar") || a.place == QStringLiteral("fileMenu"))
            actions << a;
    // A table that decides rights is the administrator's: anybody else reads it, and is offered
    // no action that would write it (picking a record for a link stays).
    recordsReadOnly = !ObjectGuiHelper::mayChangeRecords(objectInfo, parentObjectInfo);
    QAction *editAction = nullptr;
    int unnamed = 0;
    for (const WindowTemplate::Action &a : qAsConst(actions)) {
        auto *action = new QAction(a.caption, window);
        action->setObjectName(a.name);
        const int unnamedIndex = a.name.isEmpty() ? unnamed++ : -1;
        if (recordsReadOnly
            && (a.name == ObjectWidgetNames::addAction || a.name == ObjectWidgetNames::copyAction
                || a.name == ObjectWidgetNames::moveToGroupAction || unnamedIndex == ObjectWidgetNames::DeleteAction))
            action->setVisible(false);
        if (a.name == ObjectWidgetNames::addAction)
            connect(action, &QAction::triggered, this, &BaseTableWindow::addRecord);
        else if (a.name == ObjectWidgetNames::copyAction)
            connect(action, &QAction::triggered, this, &BaseTableWindow::copyRecord);
        else if (a.name == ObjectWidgetNames::setupFilterAction)
            connect(action, &QAction::triggered, this, &BaseTableWindow::setupFilter);
        else if (a.name == ObjectWidgetNames::printAction)
            connect(action, &QAction::triggered, this, &BaseTableWindow::printRecord);
        else if (a.name == ObjectWidgetNames::moveToGroupAction)
            // Moving into a group needs a tree of records; a plain table has none.
            action->setEnabled(widgetType == ObjectWidgetNames::baseTreeTableWindow);
        else if (a.name.isEmpty()) {
            switch (unnamedIndex) {
            case ObjectWidgetNames::EditAction:
                connect(action, &QAction::triggered, this, &BaseTableWindow::editRecord);
                editAction = action;
                break;
            case ObjectWidgetNames::PreviewAction:
                connect(action, &QAction::triggered, this, &BaseTableWindow::printRecord);
                break;
            case ObjectWidgetNames::RefreshAction:
                connect(action, &QAction::triggered, this, &BaseTableWindow::initWidget);
                break;
            case ObjectWidgetNames::DeleteAction:
                connect(action, &QAction::triggered, this, &BaseTableWindow::deleteRecord);
                break;
            default:
                break;
            }
        }
        if (a.place == QStringLiteral("fileMenu"))
            fileMenu->addAction(action);
        else
            toolBar->addAction(action);
        if (a.name == ObjectWidgetNames::setupFilterAction) {
            // Beside the filter: taking it off in one step.
            auto *remove = new QAction(QStringLiteral("Снять отбор"), window);
            remove->setObjectName(QStringLiteral("removeFilterAction"));
            remove->setToolTip(QStringLiteral("Показать все записи: снять отбор и дополнительный отбор"));
            connect(remove, &QAction::triggered, this, &BaseTableWindow::removeFilter);
            if (a.place == QStringLiteral("fileMenu"))
                fileMenu->addAction(remove);
            else
                toolBar->addAction(remove);
        }
    }
    const QList<WindowTemplate::ProcedurePlace> procedures =
        windowTemplate.proceduresAt(ObjectWidgetNames::placeTableWindow);
    for (const WindowTemplate::ProcedurePlace &p : procedures) {
        QAction *action = fileMenu->addAction(p.caption.isEmpty() ? p.procedure : p.caption);
        action->setObjectName(p.procedure);
        const QString alias = p.procedure;
        connect(action, &QAction::triggered, this, [this, alias]() { launchProcedure(alias); });
    }
    if (!fileMenu->isEmpty())
        fileMenu->addSeparator();
    QAction *close = fileMenu->addAction(QStringLiteral("Закрыть"));
    connect(close, &QAction::triggered, window, &QWidget::close);

    const QString caption = !windowTemplate.caption.isEmpty()
                                ? windowTemplate.caption
                                : (objectHelper ? objectHelper->fillObjectCaption(objectInfo) : QString());
    window->setWindowTitle(caption);
    applyFilterProperties();
    // Changing is not offered; picking a record for a link is.
    if (editAction && recordsReadOnly)
        editAction->setVisible(isPickMode());
    view->setModel(model);
    initWidget();
}

void BaseTableWindow::applyFilterProperties()
{
    if (!objectHelper)
        return;
    if (auto *p = qobject_cast<ObjectQObjectProperty *>(objectHelper->findProperty(properties, ObjectWidgetNames::lineEdit)))
        setPickLineEdit(qobject_cast<QLineEdit *>(p->getObject()));
    if (auto *p = qobject_cast<ObjectFieldsProperty *>(
            objectHelper->findProperty(properties, ObjectWidgetNames::additionalFilters))) {
        for (const FieldInfo &f : p->getFields<FieldInfo>()) {
            if (f.name == FieldConstants::customFilterFieldName)
                fieldsHelper->addFilter(f, false);
            else
                fieldsHelper->addFixedFieldCondition(f.name, f.value.toString());
        }
    }
    if (isPickMode())
        window->setWindowTitle(window->windowTitle() + QStringLiteral(" (выбор)"));
}

QList<ObjectProperty *> BaseTableWindow::createLaunchProperties() const
{
    QList<ObjectProperty *> list;
    list << new ObjectInfoProperty(ObjectWidgetNames::objectInfo,
                                   ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, currentRecordId()))
         << new ObjectInfoProperty(ObjectWidgetNames::parentObjectInfo, objectInfo)
         << new ObjectWidgetProperty(ObjectWidgetNames::rootObjectWidget, const_cast<BaseTableWindow *>(this));
    return list;
}

QWidget *BaseTableWindow::getWidget()
{
    return window;
}

void BaseTableWindow::showWidget()
{
    ObjectWidget::showWidget();
}

void BaseTableWindow::initWidget()
{
    const quint64 current = currentRecordId();
    const bool reloaded = model->reload();
    // A reset model forgets its column widths.
    fitColumns();
    showSortOrder();
    if (auto *remove = window->findChild<QAction *>(QStringLiteral("removeFilterAction")))
        remove->setEnabled(fieldsHelper->hasFilter());
    if (!reloaded) {
        const QString reason = fieldsHelper->lastError();
        window->statusBar()->showMessage(QStringLiteral("Записи не загружены: %1").arg(reason));
        if (systemUtils)
            systemUtils->showErrorMessage(QStringLiteral("Записи не загружены."), reason, QString(),
                                          window->windowTitle());
    } else {
        const QString filter = fieldsHelper->filterForShow();
        window->statusBar()->showMessage(filter.isEmpty()
                                             ? QStringLiteral("Записей: %1").arg(model->rowCount())
                                             : QStringLiteral("Записей: %1; отбор: %2")
                                                   .arg(model->rowCount())
                                                   .arg(QString(filter).replace(QLatin1Char('\n'), QStringLiteral("; "))));
    }
    if (!current || !selectRecord(current))
        if (model->rowCount() > 0)
            view->setCurrentIndex(model->index(0, 0));
}

QString BaseTableWindow::columnsSettingsKey() const
{
    QString key = fieldsHelper->getDataUnitName();
    key.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("tableColumns/") + key;
}

void BaseTableWindow::fitColumns()
{
    const int maxFitted = 360;
    // A column fits what the user sees first: the header and the rows a screen holds, of which
    // the few longest texts are measured. Measuring every cell of a large table would cost more
    // than reading it.
    const int sampleRows = qMin(model->rowCount(), 30);
    const int measuredTexts = 3;
    ProgramSettings settings;
    const QVariantMap kept = settings.value(columnsSettingsKey()).toMap();
    QHeaderView *header = view->horizontalHeader();
    const int gridLine = view->showGrid() ? 1 : 0;
    fittingColumns = true;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString alias = fieldsHelper->getField(c).name;
        int width = kept.value(alias).toInt();
        if (width <= 0) {
            // The rows of the longest texts, longest first.
            QVector<QPair<int, int>> longest;
            for (int row = 0; row < sampleRows; ++row) {
                const int length = model->text(row, c).size();
                if (longest.size() == measuredTexts && length <= longest.constLast().first)
                    continue;
                const auto at = std::find_if(longest.begin(), longest.end(),
                                             [length](const QPair<int, int> &l) { return l.first < length; });
                longest.insert(at, qMakePair(length, row));
                if (longest.size() > measuredTexts)
                    longest.removeLast();
            }
            int contents = 0;
            for (const QPair<int, int> &l : qAsConst(longest))
                contents = qMax(contents, view->sizeHintForIndex(model->index(l.second, c)).width() + gridLine);
            width = qMax(header->sectionSizeHint(c), qMin(contents, maxFitted));
        }
        view->setColumnWidth(c, width);
    }
    fittingColumns = false;
}

void BaseTableWindow::showSortOrder()
{
    // The rows are in the order of the field sorted by, else of the key.
    QString field = fieldsHelper->getSortField();
    Qt::SortOrder order = fieldsHelper->getSortOrder();
    if (field.isEmpty()) {
        ObjectDataUnit *unit = fieldsHelper->getDataUnit();
        field = unit ? unit->getDataUnit().keyFieldName : QString();
        order = Qt::AscendingOrder;
    }
    // The arrow stands in that field's column, or nowhere when the column is not shown; set
    // without sorting again, as the rows are in that order already.
    QHeaderView *header = view->horizontalHeader();
    const QSignalBlocker quiet(header);
    header->setSortIndicator(field.isEmpty() ? -1 : fieldsHelper->getFieldColumn(field), order);
}

void BaseTableWindow::keepColumnWidth(int column, int width)
{
    const QString alias = fieldsHelper->getField(column).name;
    // The last column stretches with the window; its width is the window's, not the user's.
    if (fittingColumns || alias.isEmpty() || column == model->columnCount() - 1)
        return;
    ProgramSettings settings;
    QVariantMap kept = settings.value(columnsSettingsKey()).toMap();
    kept.insert(alias, width);
    settings.setValue(columnsSettingsKey(), kept);
}

bool BaseTableWindow::pickRecord(quint64 id)
{
    if (!isPickMode() || !id)
        return false;
    auto *edit = qobject_cast<FieldDictTextEdit *>(pickLineEdit->property("fieldEdit").value<QObject *>());
    emit recordPicked(id);
    if (edit)
        edit->pickRecord(id);
    else
        qWarning() << logLinePrefix(2) << "BaseTableWindow: the line edit to pick for belongs to no link editor";
    window->close();
    return true;
}

QList<ObjectProperty *> BaseTableWindow::newRecordProperties(const QMap<QString, QVariant> &) const
{
    return QList<ObjectProperty *>{new ObjectQVariantProperty(ObjectWidgetNames::uniqueParentWidget, widgetType)};
}

void BaseTableWindow::openCard(quint64 id, const QMap<QString, QVariant> &startValues)
{
    if (!objectGuiHelper)
        return;
    const ObjectHelper::ObjectInfo record(MetabaseConstants::dictItem, id);
    if (id) {
        QList<ObjectProperty *> list;
        list << new ObjectQVariantProperty(ObjectWidgetNames::uniqueParentWidget, widgetType);
        objectGuiHelper->executeOperation(record, objectInfo, QStringLiteral("GET"), list);
        return;
    }
    // A new record opens through the record's logics like any other ("SHOW", then "GET"). The
    // card is caught as it is made: a copy's values go in before the logics see the card, and
    // the table shows the record once it is stored.
    QPointer<BaseItemDialog> card;
    const QMetaObject::Connection catcher = connect(
        objectGuiHelper, &ObjectGuiHelper::objectWidgetCreated, this, [&](ObjectWidget *created) {
            auto *dialog = qobject_cast<BaseItemDialog *>(created);
            if (card || !dialog || dialog->getObjectInfo() != record || dialog->getParentObjectInfo() != objectInfo)
                return;
            card = dialog;
            if (!startValues.isEmpty()) {
                dialog->setStartValues(startValues);
                dialog->initWidget();
            }
            connect(dialog, &BaseItemDialog::saveCompleted, this, &BaseTableWindow::initWidget);
        });
    objectGuiHelper->executeOperation(record, objectInfo, QStringLiteral("GET"), newRecordProperties(startValues));
    disconnect(catcher);
    if (!card)
        qWarning() << logLinePrefix(1) << "BaseTableWindow: no card was opened for a new record of"
                   << objectInfo.alias << objectInfo.id;
}

void BaseTableWindow::addRecord()
{
    if (recordsReadOnly)
        return;
    openCard(0);
}

void BaseTableWindow::editRecord()
{
    const quint64 id = currentRecordId();
    if (!id)
        return;
    if (isPickMode()) {
        pickRecord(id);
        return;
    }
    openCard(id);
}

void BaseTableWindow::copyRecord()
{
    if (recordsReadOnly)
        return;
    const quint64 id = currentRecordId();
    ObjectDataUnit *unit = fieldsHelper->getDataUnit();
    if (!id || !unit)
        return;
    const int row = view->currentIndex().row();
    // The copy is a record of its own: what only one record may hold (its key, its UUID, an
    // identifier the database keeps unique) stays with the original.
    QStringList own;
    if (const MetaObject *table = objectHelper ? objectHelper->metaObject(objectInfo) : nullptr)
        for (const MetaField *f : table->ownValueFields())
            own << f->alias;
    QMap<QString, QVariant> values;
    for (const FieldInfo &f : unit->getObjectFieldsWithValues(row))
        if (!f.isSystem && !f.isKey && !own.contains(f.name))
            values.insert(f.name, f.value);
    openCard(0, values);
}

void BaseTableWindow::deleteRecord()
{
    if (recordsReadOnly)
        return;
    const quint64 id = currentRecordId();
    ObjectDataUnit *unit = fieldsHelper->getDataUnit();
    if (!id || !unit || !objectDataHelper || !systemUtils)
        return;
    if (systemUtils->showQuestion(QStringLiteral("Удалить выбранную запись?")) == 0)
        return;
    // With the logics loaded, the record's business logic deletes it ("DELETE" deletes first, then
    // runs the plugin's own code); what its logics change because of it goes with the deletion in
    // one unit of writes, or nothing does. Without them the window deletes.
    if (objectGuiHelper && objectGuiHelper->getLogicRunner()) {
        WriteUnit deletion;
        if (deletion.isOpen())
            objectGuiHelper->executeOperation(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id), objectInfo,
                                              QStringLiteral("DELETE"), createLaunchProperties());
        if (!deletion.commit()) {
            systemUtils->showErrorMessage(QStringLiteral("Запись не удалена."), deletion.failure(), QString(),
                                          window->windowTitle());
            initWidget();
            return;
        }
    } else {
        const ObjectOperationResult result = objectDataHelper->deleteObject(unit->getDataPurpose(), id);
        if (!result.isSuccess()) {
            // The reason is the message's text; the failed operation stays in the details.
            systemUtils->showErrorMessage(QStringLiteral("Запись не удалена."),
                                          result.further().isEmpty() ? result.message() : result.further(),
                                          result.further().isEmpty() ? QString() : result.message(),
                                          window->windowTitle());
            return;
        }
    }
    initWidget();
}

void BaseTableWindow::setupFilter()
{
    if (fieldsHelper->setupFilters())
        initWidget();
}

void BaseTableWindow::removeFilter()
{
    fieldsHelper->removeFilters(false);
    initWidget();
}

void BaseTableWindow::printRecord()
{
    const quint64 id = currentRecordId();
    if (!id || !objectGuiHelper)
        return;
    objectGuiHelper->showReport(ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, id), objectInfo);
}

void BaseTableWindow::onActivated()
{
    editRecord();
}

#include "moc_basetablewindow.cpp"
