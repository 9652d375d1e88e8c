// Texts of the GUI side.
#ifndef GUICONSTANTS_H
#define GUICONSTANTS_H

#include <QString>
#include <QStringList>

namespace GuiConstants {

const QString headerDontFixHeight = QStringLiteral("headerDontFixHeight");

// Every text of the group, in its fixed order.
const QStringList allTexts = {
    headerDontFixHeight
};

} // namespace GuiConstants

#endif
