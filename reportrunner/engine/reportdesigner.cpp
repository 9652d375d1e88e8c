/*
 * Lets the user edit a report template in a dialog that holds a tree of the template's nodes, a
 * canvas drawing the chosen page, and a two-column table of the chosen node's attributes. Each
 * tree item stores its node's path of child indices from the root under pathRole, and `current`
 * holds the chosen path; node() walks such a path back to the live TemplateNode. Each edit (new
 * page, band or text, removal, property change) changes report.root() in place, then
 * rebuildTree(), select() or fillProperties() refresh the widgets. The `filling` flag is raised
 * while widgets are refilled, so the tree's and the table's change signals ignore those changes.
 */
#include "reportdesigner.h"

#include "reportengine.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Role under which each tree item keeps its node path as a QVariantList of ints; the root item
// keeps an empty list, which node() reads as the root.
const int pathRole = Qt::UserRole + 1;

// True only for the kinds listed by bandKinds(); other children of a page are neither drawn as
// bands on the canvas nor accepted by pathOfKind(true) as the band for a new text.
bool isBandType(const QString &type)
{
    for (const auto &kind : ReportDesigner::bandKinds())
        if (kind.first == type)
            return true;
    return false;
}

// The tree label: the type alone for a nameless node, otherwise the name with the type in
// brackets, e.g. "MasterData1 (TfrxMasterData)".
QString nodeLabel(const TemplateNode &node)
{
    const QString name = node.name();
    return name.isEmpty() ? node.type : QStringLiteral("%1 (%2)").arg(name, node.type);
}

} // namespace

// The chosen page drawn as the designer shows it: the paper, the bands at their places with
// their names, and the objects with their unfilled texts.
class DesignCanvas : public QWidget
{
public:
    explicit DesignCanvas(QWidget *parent) : QWidget(parent) { setMinimumSize(200, 200); }
    // Both pointers point into the template's child vectors and go stale once those vectors
    // change; each designer edit ends in select() or fillProperties(), which hand fresh pointers
    // to this method.
    void show(const TemplateNode *page, const TemplateNode *chosen)
    {
        shown = page;
        selected = chosen;
        const QSizeF paper = paperOf();
        // The widget takes the paper's size in pixels plus a 20-pixel border on each side, so the
        // scroll area can reach the whole sheet; paintEvent shifts by the same 20 pixels.
        resize(qRound(paper.width() * PreparedReport::pixelsPerMm()) + 40, qRound(paper.height() * PreparedReport::pixelsPerMm()) + 40);
        update();
    }

protected:
    QSizeF paperOf() const
    {
        // When no page is chosen (the root or a non-page top element), the canvas assumes A4
        // portrait, 210 by 297 mm.
        return shown ? ReportEngine::paperSize(*shown) : QSizeF(210, 297);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().dark());
        if (!shown)
            return;
        const double ppm = PreparedReport::pixelsPerMm();
        const QSizeF paper = paperOf() * ppm;
        p.translate(20, 20);
        p.fillRect(QRectF(QPointF(0, 0), paper), Qt::white);
        // Missing margins count as 10 mm; the dashed rectangle drawn below marks the area inside
        // all four margins.
        const double left = shown->number(QStringLiteral("LeftMargin"), 10) * ppm;
        const double top = shown->number(QStringLiteral("TopMargin"), 10) * ppm;
        const double right = paper.width() - shown->number(QStringLiteral("RightMargin"), 10) * ppm;
        p.setPen(QPen(Qt::lightGray, 1, Qt::DashLine));
        p.drawRect(QRectF(left, top, right - left, paper.height() - top - shown->number(QStringLiteral("BottomMargin"), 10) * ppm));
        QFont small(QStringLiteral("Arial"));
        small.setPointSizeF(7);
        for (const TemplateNode &band : shown->children) {
            if (!isBandType(band.type))
                continue;
            // A band spans the width between the margins, and its Top and Height attributes are
            // added as they stand, with Top measured from the top margin.
            const QRectF bandRect(left, top + band.number(QStringLiteral("Top")), right - left, band.number(QStringLiteral("Height")));
            // The chosen band is filled in a warmer colour; comparing addresses works because
            // `selected` points into the same template as the bands iterated here.
            p.fillRect(bandRect, &band == selected ? QColor(255, 236, 179) : QColor(232, 240, 250));
            p.setPen(QColor(120, 140, 170));
            p.drawRect(bandRect);
            p.setFont(small);
            QString caption = band.name();
            if (band.hasAttribute(QStringLiteral("DataSetName")))
                caption += QStringLiteral(": ") + band.attribute(QStringLiteral("DataSetName"));
            p.drawText(bandRect.adjusted(2, 0, -2, 0), Qt::AlignRight | Qt::AlignTop, caption);
            for (const TemplateNode &object : band.children) {
                const QRectF r(bandRect.left() + object.number(QStringLiteral("Left")),
                               bandRect.top() + object.number(QStringLiteral("Top")),
                               object.number(QStringLiteral("Width")), object.number(QStringLiteral("Height")));
                // A line is drawn from corner to corner of its rectangle and gets no frame or
                // text.
                if (object.type == QLatin1String("TfrxLineView")) {
                    p.setPen(Qt::black);
                    p.drawLine(r.topLeft(), r.bottomRight());
                    continue;
                }
                p.setPen(&object == selected ? QPen(QColor(220, 60, 20), 2) : QPen(Qt::gray, 1, Qt::DotLine));
                p.drawRect(r);
                QFont font(object.attribute(QStringLiteral("Font.Name"), QStringLiteral("Arial")));
                // The size is clamped to 1..200 points so that a missing or odd Font.Size cannot
                // give a zero or huge font; only bit 1 of Font.Style, bold, is honoured on the
                // canvas.
                font.setPointSizeF(qBound(1.0, object.number(QStringLiteral("Font.Size"), 10), 200.0));
                font.setBold(int(object.number(QStringLiteral("Font.Style"))) & 1);
                p.setFont(font);
                p.setPen(Qt::black);
                // The raw Text attribute is drawn, so bracketed expressions appear unfilled,
                // wrapped inside the object's rectangle with a small inset.
                p.drawText(r.adjusted(2, 1, -2, -1), Qt::TextWordWrap, object.attribute(QStringLiteral("Text")));
            }
        }
    }

private:
    const TemplateNode *shown = nullptr;
    const TemplateNode *selected = nullptr;
};

// Pairs of template type and menu caption; the list's order is the order of the band menu, and
// isBandType() uses the same list.
QList<QPair<QString, QString>> ReportDesigner::bandKinds()
{
    return {{QStringLiteral("TfrxReportTitle"), QStringLiteral("Заголовок отчета")},
            {QStringLiteral("TfrxPageHeader"), QStringLiteral("Заголовок страницы")},
            {QStringLiteral("TfrxHeader"), QStringLiteral("Заголовок данных")},
            {QStringLiteral("TfrxMasterData"), QStringLiteral("Данные")},
            {QStringLiteral("TfrxFooter"), QStringLiteral("Подвал данных")},
            {QStringLiteral("TfrxReportSummary"), QStringLiteral("Подвал отчета")},
            {QStringLiteral("TfrxPageFooter"), QStringLiteral("Подвал страницы")}};
}

// The designer edits the caller's template through a reference and keeps no copy; the save handler
// later receives that same object.
ReportDesigner::ReportDesigner(ReportTemplate &report, SaveHandler save, QWidget *parent)
    : QDialog(parent), report(report), saveHandler(std::move(save))
{
    setWindowTitle(QStringLiteral("Дизайнер отчета"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    layout->addLayout(bar);
    auto addButton = [&](const QString &text) {
        auto *b = new QToolButton(this);
        b->setText(text);
        bar->addWidget(b);
        return b;
    };
    connect(addButton(QStringLiteral("Сохранить")), &QToolButton::clicked, this, &ReportDesigner::save);
    connect(addButton(QStringLiteral("Новая страница")), &QToolButton::clicked, this, &ReportDesigner::addPage);
    QToolButton *bandButton = addButton(QStringLiteral("Бэнд"));
    bandButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(bandButton);
    for (const auto &kind : bandKinds()) {
        const QString type = kind.first;
        // The type is copied into each lambda so every menu action adds its own band kind.
        menu->addAction(kind.second, this, [this, type] { addBand(type); });
    }
    bandButton->setMenu(menu);
    connect(addButton(QStringLiteral("Текст")), &QToolButton::clicked, this, &ReportDesigner::addText);
    connect(addButton(QStringLiteral("Удалить")), &QToolButton::clicked, this, &ReportDesigner::removeSelected);
    bar->addStretch();
    connect(addButton(QStringLiteral("Закрыть")), &QToolButton::clicked, this, &QDialog::accept);

    auto *splitter = new QSplitter(this);
    tree = new QTreeWidget(splitter);
    tree->setHeaderLabel(QStringLiteral("Отчет"));
    auto *scroll = new QScrollArea(splitter);
    canvas = new DesignCanvas(scroll);
    scroll->setWidget(canvas);
    properties = new QTableWidget(0, 2, splitter);
    properties->setHorizontalHeaderLabels({QStringLiteral("Свойство"), QStringLiteral("Значение")});
    properties->horizontalHeader()->setStretchLastSection(true);
    properties->verticalHeader()->hide();
    // Starting widths of the tree, the canvas's scroll area and the property table.
    splitter->setSizes({220, 600, 280});
    layout->addWidget(splitter, 1);

    // Changes of the current item are ignored while `filling`, so rebuilding the tree or select()
    // setting the current item does not run fillProperties() on a path that is being replaced.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (!item || filling)
            return;
        QVector<int> path;
        for (const QVariant &v : item->data(0, pathRole).toList())
            path << v.toInt();
        current = path;
        fillProperties();
    });
    connect(properties, &QTableWidget::cellChanged, this, &ReportDesigner::propertyEdited);
    resize(1200, 800);
    // A new report starts with one A4 portrait page with 10 mm margins.
    if (report.pages().isEmpty())
        report.root().children.append(ReportTemplate::newPage(QStringLiteral("Page1")));
    rebuildTree();
    // Chooses the first TfrxReportPage among the root's children; its path is its index, e.g. {1}
    // when a dialog page stands at index 0.
    if (!report.pages().isEmpty()) {
        for (int i = 0; i < report.root().children.size(); ++i)
            if (report.root().children.at(i).type == QLatin1String("TfrxReportPage")) {
                select({i});
                break;
            }
    }
}

// An empty path gives the root itself; any index outside its parent's children gives nullptr. The
// returned pointer lives in a child vector and is invalidated by an append or removal along the
// path.
TemplateNode *ReportDesigner::node(const QVector<int> &path)
{
    TemplateNode *n = &report.root();
    for (int index : path) {
        if (index < 0 || index >= n->children.size())
            return nullptr;
        n = &n->children[index];
    }
    return n;
}

// The whole tree is rebuilt from the template; each item's path is its parent's path plus its own
// index, e.g. [0, 1] for the second band of the first page.
void ReportDesigner::rebuildTree()
{
    filling = true;
    tree->clear();
    QTreeWidgetItem *rootItem = new QTreeWidgetItem(tree, {QStringLiteral("Отчет")});
    rootItem->setData(0, pathRole, QVariantList());
    // A std::function so that the lambda can call itself for each level of children.
    std::function<void(QTreeWidgetItem *, const TemplateNode &, QVariantList)> add =
        [&](QTreeWidgetItem *parent, const TemplateNode &n, QVariantList path) {
            for (int i = 0; i < n.children.size(); ++i) {
                QVariantList childPath = path;
                childPath << i;
                auto *item = new QTreeWidgetItem(parent, {nodeLabel(n.children.at(i))});
                item->setData(0, pathRole, childPath);
                add(item, n.children.at(i), childPath);
            }
        };
    add(rootItem, report.root(), {});
    tree->expandAll();
    filling = false;
}

// The tree item whose stored list equals the path is made current; when no item matches,
// `current`, the table and the canvas still follow the path.
bool ReportDesigner::select(const QVector<int> &path)
{
    if (!node(path))
        return false;
    current = path;
    QVariantList wanted;
    for (int i : path)
        wanted << i;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, pathRole).toList() == wanted) {
            // `filling` keeps the currentItemChanged handler out, since fillProperties() runs
            // below in any case.
            filling = true;
            tree->setCurrentItem(*it);
            filling = false;
            break;
        }
    fillProperties();
    return true;
}

// The table gets one row per attribute in the node's order, names read-only and values editable;
// the cellChanged signals raised by setItem() are ignored while `filling` is set.
void ReportDesigner::fillProperties()
{
    filling = true;
    const TemplateNode *n = node(current);
    properties->setRowCount(0);
    if (n) {
        properties->setRowCount(n->attributes.size());
        for (int i = 0; i < n->attributes.size(); ++i) {
            auto *name = new QTableWidgetItem(n->attributes.at(i).first);
            name->setFlags(name->flags() & ~Qt::ItemIsEditable);
            properties->setItem(i, 0, name);
            properties->setItem(i, 1, new QTableWidgetItem(n->attributes.at(i).second));
        }
    }
    filling = false;
    // The page the element lies on.
    const TemplateNode *page = nullptr;
    // The page drawn is the top-level element of the path, and only when it is a TfrxReportPage;
    // for an object at [0, 2, 1] it is root child 0. For the root or a dialog page the canvas
    // shows only its background.
    if (!current.isEmpty()) {
        const TemplateNode *top = node({current.first()});
        if (top && top->type == QLatin1String("TfrxReportPage"))
            page = top;
    }
    canvas->show(page, n);
}

void ReportDesigner::propertyEdited(int row, int column)
{
    // Only edits in the value column reach the template; the row number maps to the attribute
    // because fillProperties() wrote rows in attribute order.
    if (filling || column != 1)
        return;
    TemplateNode *n = node(current);
    if (!n || row >= n->attributes.size())
        return;
    setProperty(n->attributes.at(row).first, properties->item(row, 1)->text());
}

// A change of Name relabels only the current tree item instead of rebuilding the tree; the table
// is refilled from the node so it shows what the node now holds.
void ReportDesigner::setProperty(const QString &name, const QString &value)
{
    TemplateNode *n = node(current);
    if (!n)
        return;
    n->setAttribute(name, value);
    QTreeWidgetItem *item = tree->currentItem();
    if (item && name == QLatin1String("Name"))
        item->setText(0, nodeLabel(*n));
    fillProperties();
}

// Drops the last index of the chosen path until the node has the wanted kind: for an object at [0,
// 2, 1] a band search gives [0, 2], a page search [0]. An empty result means nothing on the path
// qualifies; the root is never returned.
QVector<int> ReportDesigner::pathOfKind(bool band) const
{
    // The chosen element or the nearest one above it that is a page (or a band).
    QVector<int> path = current;
    // node() is not const; the cast only lets it be called here to read.
    ReportDesigner *self = const_cast<ReportDesigner *>(this);
    while (!path.isEmpty()) {
        const TemplateNode *n = self->node(path);
        if (n && (band ? isBandType(n->type) : n->type == QLatin1String("TfrxReportPage")))
            return path;
        path.removeLast();
    }
    return {};
}

void ReportDesigner::addPage()
{
    // The name numbers the pages already there plus one, so with two pages the new one is "Page3";
    // it is appended as the last root child and chosen.
    int count = 0;
    for (const TemplateNode &child : report.root().children)
        count += child.type == QLatin1String("TfrxReportPage");
    report.root().children.append(ReportTemplate::newPage(QStringLiteral("Page%1").arg(count + 1)));
    rebuildTree();
    select({report.root().children.size() - 1});
}

namespace {

// A name not yet used by an element of the report: the base followed by the first free number.
QString freeName(const TemplateNode &root, const QString &base)
{
    // Names are compared without regard to case and gathered from the whole tree, so the number is
    // free across all pages; with Memo1 and memo2 taken, base "Memo" gives "Memo3".
    QSet<QString> used;
    std::function<void(const TemplateNode &)> collect = [&](const TemplateNode &n) {
        used.insert(n.name().toLower());
        for (const TemplateNode &c : n.children)
            collect(c);
    };
    collect(root);
    for (int i = 1;; ++i)
        if (!used.contains((base + QString::number(i)).toLower()))
            return base + QString::number(i);
}

} // namespace

void ReportDesigner::addBand(const QString &type)
{
    // With no page on the chosen path, addPage() appends one and makes it current, so `current` is
    // then the new page's path.
    QVector<int> pagePath = pathOfKind(false);
    if (pagePath.isEmpty()) {
        addPage();
        pagePath = current;
    }
    TemplateNode *page = node(pagePath);
    // The new band goes 20 units below the lowest bottom among the page's children: bands at Top 0
    // and 44, each 24 high, give a bottom of 68 and a new Top of 88.
    double bottom = 0;
    for (const TemplateNode &band : page->children)
        bottom = qMax(bottom, band.number(QStringLiteral("Top")) + band.number(QStringLiteral("Height")));
    TemplateNode band;
    band.type = type;
    // The name is the type without "Tfrx" plus a free number, e.g. "MasterData1".
    band.attributes = {{QStringLiteral("Name"), freeName(report.root(), QString(type).remove(QStringLiteral("Tfrx")))},
                       {QStringLiteral("Top"), QString::number(bottom + 20)},
                       {QStringLiteral("Height"), QStringLiteral("24")}};
    // An empty DataSetName is set on a data band so that the attribute has a row in the table
    // ready to be filled.
    if (type == QLatin1String("TfrxMasterData"))
        band.setAttribute(QStringLiteral("DataSetName"), QString());
    page->children.append(band);
    QVector<int> path = pagePath;
    path << page->children.size() - 1;
    rebuildTree();
    select(path);
}

void ReportDesigner::addText()
{
    // Needs a band on the chosen path; when a page or the root is chosen, nothing is added.
    const QVector<int> bandPath = pathOfKind(true);
    TemplateNode *band = node(bandPath);
    if (bandPath.isEmpty() || !band)
        return;
    TemplateNode memo;
    memo.type = QStringLiteral("TfrxMemoView");
    // A new text sits at its band's top-left corner, 200 by 20, in Arial 10, with an empty text
    // and a free "Memo" name.
    memo.attributes = {{QStringLiteral("Name"), freeName(report.root(), QStringLiteral("Memo"))},
                       {QStringLiteral("Left"), QStringLiteral("0")},
                       {QStringLiteral("Top"), QStringLiteral("0")},
                       {QStringLiteral("Width"), QStringLiteral("200")},
                       {QStringLiteral("Height"), QStringLiteral("20")},
                       {QStringLiteral("Font.Name"), QStringLiteral("Arial")},
                       {QStringLiteral("Font.Size"), QStringLiteral("10")},
                       {QStringLiteral("Text"), QString()}};
    band->children.append(memo);
    QVector<int> path = bandPath;
    path << band->children.size() - 1;
    rebuildTree();
    select(path);
}

void ReportDesigner::removeSelected()
{
    // The root cannot be removed; a chosen element goes with all its children, and its parent
    // becomes chosen, so removing a page leaves the root chosen.
    if (current.isEmpty())
        return;
    QVector<int> parentPath = current;
    const int index = parentPath.takeLast();
    TemplateNode *parent = node(parentPath);
    if (!parent || index >= parent->children.size())
        return;
    parent->children.remove(index);
    rebuildTree();
    select(parentPath);
}

// Without a handler, saving does nothing.
void ReportDesigner::save()
{
    if (saveHandler)
        saveHandler(report);
}

#include "moc_reportdesigner.cpp"
