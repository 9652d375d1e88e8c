/*
 * Keeps a tree of groups in flat arrays rather than node objects. setGroups drops duplicate ids
 * and id 0, links each group to its parent and sends groups whose parent chain circles to the top
 * level. It then lists each parent's children in the given order, and numberAsShown renumbers all
 * items in pre-order. Item 0 is the top level, and each index's internal id is its item number.
 * Captions live in one string cut by m_captionEnds, and m_byId lists items sorted by group id for
 * binary search.
 */
#include "grouptreemodel.h"

#include <algorithm>

GroupTreeModel::GroupTreeModel(QObject *parent) : QAbstractItemModel(parent)
{
    // The model starts with only the top item and an empty caption, so the tree is never empty.
    setGroups(QString(), {});
}

void GroupTreeModel::setGroups(const QString &topCaption, const QList<Group> &groups)
{
    // All arrays are rebuilt between beginResetModel and endResetModel, so views drop their old
    // indexes, whose internal ids are item numbers.
    beginResetModel();
    m_ids.clear();
    m_captions.clear();
    m_captionEnds.clear();
    QVector<quint64> parentIds;
    m_ids.reserve(groups.size() + 1);
    parentIds.reserve(groups.size() + 1);
    m_captionEnds.reserve(groups.size() + 1);
    m_ids << 0;
    parentIds << 0;
    m_captions += topCaption;
    // Caption i ends at m_captionEnds[i] and starts at the previous end, or at 0 for item 0;
    // "Top", "A" and "BC" give "TopABC" with ends 3, 4 and 6.
    m_captionEnds << m_captions.size();

    // A group given twice counts once, as first given. The groups mostly come by id, each once.
    const auto byId = [&groups](int a, int b) { return groups.at(a).id < groups.at(b).id; };
    QVector<int> order(groups.size());
    for (int i = 0; i < groups.size(); ++i)
        order[i] = i;
    // Input already in id order skips the sort. stable_sort keeps groups with the same id in their
    // given order, so the first one given leads.
    const bool ascending = std::is_sorted(order.cbegin(), order.cend(), byId);
    if (!ascending)
        std::stable_sort(order.begin(), order.end(), byId);
    QVector<bool> taken(groups.size(), false);
    for (int i = 0; i < order.size(); ++i) {
        const quint64 id = groups.at(order.at(i)).id;
        // For example, ids 5, 3, 5, 0 sort to 0, 3, 5, 5. This takes the 3 and the first 5 only,
        // skipping 0, which is the top level.
        if (id != 0 && (i == 0 || groups.at(order.at(i - 1)).id != id))
            taken[order.at(i)] = true;
    }
    // Taken groups become items 1 onward, in the order they were given.
    for (int i = 0; i < groups.size(); ++i) {
        if (!taken.at(i))
            continue;
        const Group &g = groups.at(i);
        m_ids << g.id;
        parentIds << g.parentId;
        m_captions += g.caption.isEmpty() ? QString::number(g.id) : g.caption;
        m_captionEnds << m_captions.size();
    }
    const int count = m_ids.size();
    // Input in ascending order gives items already in id order; otherwise they are sorted. No
    // duplicate ids remain, so itemOfGroup finds at most one item.
    m_byId.resize(count - 1);
    for (int item = 1; item < count; ++item)
        m_byId[item - 1] = item;
    if (!ascending)
        std::sort(m_byId.begin(), m_byId.end(), [this](int a, int b) { return m_ids.at(a) < m_ids.at(b); });
    QVector<int> parentItems(count, -1);
    for (int item = 1; item < count; ++item)
        parentItems[item] = parentIds.at(item) ? itemOfGroup(parentIds.at(item)) : -1;

    // Under its parent goes a group whose chain of parents ends (at 0 or at a record not given);
    // one whose chain comes round in a circle, or runs into one, goes to the top level.
    enum State : char { unknown, ends, circles, onPath };
    QVector<char> state(count, unknown);
    QVector<int> path;
    m_parents.fill(0, count);
    m_parents[0] = -1;
    for (int item = 1; item < count; ++item) {
        path.clear();
        int at = item;
        char result = ends;
        while (true) {
            if (state.at(at) == onPath) {
                result = circles;
                break;
            }
            if (state.at(at) != unknown) {
                result = state.at(at);
                break;
            }
            state[at] = onPath;
            path << at;
            if (parentItems.at(at) < 0)
                break;
            at = parentItems.at(at);
        }
        for (int p : qAsConst(path))
            state[p] = result;
        // Only an item whose chain ends and whose parent was given stays under that parent; all
        // other items hang from item 0.
        m_parents[item] = state.at(item) == ends && parentItems.at(item) > 0 ? parentItems.at(item) : 0;
    }

    // The children of each item in the groups' order.
    m_childStart.fill(0, count + 1);
    for (int item = 1; item < count; ++item)
        ++m_childStart[m_parents.at(item) + 1];
    for (int item = 0; item < count; ++item)
        m_childStart[item + 1] += m_childStart.at(item);
    m_children.resize(count - 1);
    m_rows.fill(0, count);
    QVector<int> filled(count, 0);
    // Filling in item order keeps children in their given order; m_rows is an item's position
    // among its siblings, which index() and parent() report.
    for (int item = 1; item < count; ++item) {
        const int parent = m_parents.at(item);
        m_rows[item] = filled[parent]++;
        m_children[m_childStart.at(parent) + m_rows.at(item)] = item;
    }
    numberAsShown();
    endResetModel();
}

void GroupTreeModel::numberAsShown()
{
    const int count = m_ids.size();
    // The items top to bottom as the expanded tree shows them.
    QVector<int> shown;
    shown.reserve(count);
    QVector<int> pending{0};
    while (!pending.isEmpty()) {
        const int item = pending.takeLast();
        shown << item;
        // Children are pushed in reverse, so the first child pops first and the order is
        // pre-order.
        for (int c = m_childStart.at(item + 1) - 1; c >= m_childStart.at(item); --c)
            pending << m_children.at(c);
    }
    QVector<int> number(count);
    // number maps an old item to its new number. Item 0 stays 0, and each item's descendants
    // follow it.
    for (int i = 0; i < count; ++i)
        number[shown.at(i)] = i;
    QVector<quint64> ids(count);
    QVector<int> parents(count), rows(count), childStart(count + 1), children(count - 1), captionEnds(count);
    QString captions;
    captions.reserve(m_captions.size());
    int child = 0;
    for (int i = 0; i < count; ++i) {
        const int item = shown.at(i);
        ids[i] = m_ids.at(item);
        parents[i] = item == 0 ? -1 : number.at(m_parents.at(item));
        rows[i] = m_rows.at(item);
        childStart[i] = child;
        for (int c = m_childStart.at(item); c < m_childStart.at(item + 1); ++c)
            children[child++] = number.at(m_children.at(c));
        const int start = item == 0 ? 0 : m_captionEnds.at(item - 1);
        // Captions are copied in the new order so that the ends stay ascending.
        captions += QStringRef(&m_captions, start, m_captionEnds.at(item) - start);
        captionEnds[i] = captions.size();
    }
    childStart[count] = child;
    // m_byId keeps its id order and only takes the new item numbers.
    for (int &item : m_byId)
        item = number.at(item);
    m_ids = ids;
    m_parents = parents;
    m_rows = rows;
    m_childStart = childStart;
    m_children = children;
    m_captions = captions;
    m_captionEnds = captionEnds;
}

int GroupTreeModel::itemOfGroup(quint64 id) const
{
    // This relies on m_byId being sorted by id. An id that was not given, or was dropped, gives
    // -1.
    const auto found = std::lower_bound(m_byId.cbegin(), m_byId.cend(), id,
                                        [this](int item, quint64 value) { return m_ids.at(item) < value; });
    return found != m_byId.cend() && m_ids.at(*found) == id ? *found : -1;
}

QModelIndex GroupTreeModel::indexOfGroup(quint64 id) const
{
    // Id 0 means the top item.
    const int item = id ? itemOfGroup(id) : 0;
    return item < 0 ? QModelIndex() : createIndex(m_rows.at(item), 0, quintptr(item));
}

QList<quint64> GroupTreeModel::groupWithDescendants(quint64 id) const
{
    QList<quint64> ids;
    // An unknown id gives an empty list. Id 0 gives every group id, leaving out the top item's 0.
    const int start = id ? itemOfGroup(id) : 0;
    if (start < 0)
        return ids;
    QVector<int> pending{start};
    // Breadth-first: the group comes first, then its descendants level by level.
    for (int next = 0; next < pending.size(); ++next) {
        const int item = pending.at(next);
        if (m_ids.at(item))
            ids << m_ids.at(item);
        for (int c = m_childStart.at(item); c < m_childStart.at(item + 1); ++c)
            pending << m_children.at(c);
    }
    return ids;
}

QModelIndex GroupTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    // The only root row is the top item, 0.
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, quintptr(0)) : QModelIndex();
    const int item = int(parent.internalId());
    if (row >= childCount(item))
        return QModelIndex();
    return createIndex(row, 0, quintptr(m_children.at(m_childStart.at(item) + row)));
}

QModelIndex GroupTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    // The top item's parent of -1 gives the invalid index, which stands for the model's root.
    const int up = m_parents.at(int(child.internalId()));
    return up < 0 ? QModelIndex() : createIndex(m_rows.at(up), 0, quintptr(up));
}

int GroupTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return 1;
    return parent.column() == 0 ? childCount(int(parent.internalId())) : 0;
}

int GroupTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant GroupTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int item = int(index.internalId());
    if (role == Qt::DisplayRole) {
        // The caption is the slice of m_captions between the previous end and this item's end.
        const int start = item == 0 ? 0 : m_captionEnds.at(item - 1);
        return m_captions.mid(start, m_captionEnds.at(item) - start);
    }
    // UserRole gives the group id, or 0 for the top item.
    if (role == Qt::UserRole)
        return QVariant::fromValue<qulonglong>(m_ids.at(item));
    return QVariant();
}

#include "moc_grouptreemodel.cpp"
