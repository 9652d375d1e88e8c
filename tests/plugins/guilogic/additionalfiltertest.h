// What the tests of the tables' additional filters share: the user's answers to the filter
// dialog, and what a window lists and applies.
#ifndef ADDITIONALFILTERTEST_H
#define ADDITIONALFILTERTEST_H

#include <QAction>
#include <QApplication>
#include <QList>
#include <QPair>
#include <QTimer>
#include <algorithm>

#include "basetablewindow.h"
#include "fieldshelper.h"
#include "holderofmany.h"
#include "objectdataunit.h"
#include "selectfilterdialog.h"

namespace AdditionalFilterTest {

// One row the user fills in the filter dialog: the field's alias, the operation, the typed value.
struct Row {
    QString field;
    SelectFilterDialog::Operation operation;
    QString value;
};

// Answers the next filter dialog: fills the rows and accepts, or cancels it (accept false).
// Returns whether a dialog came up.
inline void answerFilterDialog(const QList<Row> &rows, bool accept, bool *seen)
{
    QTimer::singleShot(0, [rows, accept, seen]() {
        auto *dialog = qobject_cast<SelectFilterDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *seen = true;
        dialog->clearRows();
        for (const Row &row : rows)
            dialog->setRow(row.field, row.operation, row.value);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
}

// The action of that caption in the list, or null.
inline QAction *actionByText(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *action : actions)
        if (action->text() == text)
            return action;
    return nullptr;
}

// The captions of the visible actions, in order.
inline QStringList visibleCaptions(const QList<QAction *> &actions)
{
    QStringList list;
    for (QAction *action : actions)
        if (action->isVisible() && !action->isSeparator())
            list << action->text();
    return list;
}

// The ids of the records the window lists now, sorted.
inline QList<quint64> listed(BaseTableWindow *window)
{
    QList<quint64> ids;
    ObjectDataUnit *unit = window && window->getFieldsHelper() ? window->getFieldsHelper()->getDataUnit() : nullptr;
    if (!unit)
        return ids;
    for (int row = 0; row < unit->getDataItemsCount(); ++row)
        ids << unit->getObjectDataItem(row, 1).id;
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The custom condition the window applies ("" when none).
inline QString customCondition(BaseTableWindow *window)
{
    FieldsHelper *helper = window ? window->getFieldsHelper() : nullptr;
    if (!helper)
        return QString();
    QStringList conditions = helper->conditionsForSelect();
    const QString stored = helper->filterForSelect();
    conditions.removeAll(stored);
    conditions.removeAll(helper->additionalSelectionForSelect());
    conditions.removeAll(helper->getScopeCondition());
    return conditions.join(QStringLiteral(" | "));
}

using ::HolderOfMany;

} // namespace AdditionalFilterTest

Q_DECLARE_METATYPE(QList<quint64>)

#endif
