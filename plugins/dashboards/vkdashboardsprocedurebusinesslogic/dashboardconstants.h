// The dashboards' own texts: the three view types of a dashboard and the two labels the data
// builder gives to records without a type and to the totals.
#ifndef DASHBOARDCONSTANTS_H
#define DASHBOARDCONSTANTS_H

#include <QString>

namespace DashBoardConstants {

// View types: the table only, the chart only, the chart above the table.
inline const QString viewTypeTable = QString::fromUtf8("Табличный");
inline const QString viewTypeChart = QString::fromUtf8("Графический");
inline const QString viewTypeCombined = QString::fromUtf8("Совмещенный");

// The label of a record whose type or kind of work is empty, and that of the totals.
inline const QString notDefinedText = QString::fromUtf8("Не определен");
inline const QString totalCountText = QString::fromUtf8("Общее количество");

} // namespace DashBoardConstants

#endif
