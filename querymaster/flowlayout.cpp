/*
 * Arranges its items in rows that wrap at the available width, like words in a line of text.
 * doLayout does the placing both for real, from setGeometry, and as a dry run, from
 * heightForWidth, so the height a width needs and the positions given agree. Spacing given as
 * negative at construction is taken from the parent widget's style or from the parent layout. The
 * layout owns its items and deletes them on destruction.
 */
#include "flowlayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), hSpace(hSpacing), vSpace(vSpacing)
{
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns nullptr once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    itemList.append(item);
}

int FlowLayout::horizontalSpacing() const
{
    // A negative stored spacing defers to smartSpacing, which gives -1 when there is no parent;
    // doLayout then asks the item's widget style.
    return hSpace >= 0 ? hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return vSpace >= 0 ? vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // Empty: the layout never asks to grow beyond its hint in either direction.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

int FlowLayout::count() const
{
    return itemList.size();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // QList::value gives nullptr for an index out of range, as QLayout expects of itemAt.
    return itemList.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < itemList.size() ? itemList.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    // The largest minimum width and height of any single item, not their sum, since a flow can put
    // one item on each row.
    QSize size;
    for (const QLayoutItem *item : itemList)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect area = rect.adjusted(left, top, -right, -bottom);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : itemList) {
        const QWidget *widget = item->widget();
        int spaceX = horizontalSpacing();
        if (spaceX < 0 && widget)
            spaceX = widget->style()->layoutSpacing(QSizePolicy::Frame, QSizePolicy::Frame, Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY < 0 && widget)
            spaceY = widget->style()->layoutSpacing(QSizePolicy::Frame, QSizePolicy::Frame, Qt::Vertical);
        spaceX = qMax(spaceX, 0);
        spaceY = qMax(spaceY, 0);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        // An item wraps only when the row already holds something, so an item wider than the area
        // stays alone on its row. Example: area from x 0 with right edge 99, x at 60, width 50,
        // spacing 6: nextX is 116, and 110 > 100, so it wraps.
        if (nextX - spaceX > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // The height is counted from the top of rect, so it includes the top margin through y and adds
    // the bottom margin.
    return y + lineHeight - rect.y() + bottom;
}

int FlowLayout::smartSpacing(QStyle::PixelMetric pm) const
{
    QObject *parentObject = parent();
    if (!parentObject)
        return -1;
    if (parentObject->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(parentObject);
        return widget->style()->pixelMetric(pm, nullptr, widget);
    }
    // A parent that is not a widget is taken as a layout, and its own spacing is used.
    return static_cast<QLayout *>(parentObject)->spacing();
}
