/*
 * Paints the month control. The base class draws each cell first. When a panel is set, a day
 * holding one of the panel's notifications with a known type is repainted white, with its number
 * in bold and an envelope icon in the corner, and today gets a red frame on top. The constructor
 * styles the parent's palette and the navigation buttons, found by Qt's internal object names.
 * setCalendarPanel registers the control with the panel's watchCalendar.
 */
#include "picturedcellscalendarwidget.h"

#include <QDate>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>

#include "calendarpanel.h"
#include "notificationrows.h"
#include "systemutils.h"

namespace {

const QString navigationColor = QStringLiteral("#2a303d");

} // namespace

PicturedCellsCalendarWidget::PicturedCellsCalendarWidget(QWidget *parent)
    : QCalendarWidget(parent)
{
    // The pen colour, changeable through setPenColor, draws the numbers of weekdays; weekend
    // numbers are red.
    pen.setColor(Qt::black);
    brush.setColor(Qt::white);
    // Without a parent, no styling is done.
    if (!parent)
        return;
    QPalette parentPalette = parent->palette();
    parentPalette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(navigationColor), Qt::SolidPattern));
    parent->setPalette(parentPalette);
    // A button or bar that is not found is simply left unstyled.
    if (auto *previous = parent->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth")))
        previous->setIcon(QIcon(systemUtils->getImage(QStringLiteral("calendarButtonLeft"))));
    if (auto *next = parent->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(QIcon(systemUtils->getImage(QStringLiteral("calendarButtonRight"))));
    if (auto *bar = parent->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"))) {
        QPalette barPalette = bar->palette();
        barPalette.setBrush(QPalette::All, bar->backgroundRole(), QBrush(QColor(navigationColor), Qt::SolidPattern));
        bar->setPalette(barPalette);
    }
}

void PicturedCellsCalendarWidget::setCalendarPanel(CalendarPanel *panel)
{
    calendarPanel = panel;
    if (panel)
        panel->watchCalendar(this);
}

void PicturedCellsCalendarWidget::paintCell(QPainter *painter, const QRect &rect, const QDate &date) const
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::HighQualityAntialiasing, true);
    QCalendarWidget::paintCell(painter, rect, date);

    if (calendarPanel) {
        QStringList colors;
        // Read from the panel on each cell paint; isOn keeps only the notifications of this cell's
        // day.
        const QList<ObjectDataUnit::DataItem> notifications = calendarPanel->getDayNotifications();
        const QList<ObjectDataUnit::DataItem> types = calendarPanel->getNotificationTypes();
        for (const ObjectDataUnit::DataItem &notification : notifications) {
            if (!NotificationRows::isOn(notification, date))
                continue;
            const QVariant type = notification.values.value(QStringLiteral("ТипУведомления")).value;
            for (const ObjectDataUnit::DataItem &known : types) {
                // The same rule as NotificationRows::matches: an invalid or null type matches
                // nothing.
                if (!type.isValid() || type.isNull() || type != QVariant(known.id))
                    continue;
                const QString color = known.values.value(QStringLiteral("Цвет")).value.toString();
                // A colour already painted in this cell is skipped; a second colour paints the
                // cell over again.
                if (colors.contains(color))
                    continue;
                colors << color;
                painter->save();
                const bool weekend = date.dayOfWeek() == Qt::Saturday || date.dayOfWeek() == Qt::Sunday;
                painter->setPen(weekend ? QPen(Qt::red) : pen);
                painter->setBrush(brush);
                painter->fillRect(rect, Qt::white);
                // The selected day is filled blue, and its number is drawn with a white pen.
                if (date == selectedDate()) {
                    painter->setPen(Qt::white);
                    painter->fillRect(rect, QColor(QStringLiteral("#1E90FF")));
                }
                QFont font = painter->font();
                font.setBold(true);
                font.setWeight(75);
                painter->setFont(font);
                painter->drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, QString::number(date.day()));
                painter->restore();
                const QPixmap envelope(systemUtils->getImage(QStringLiteral("smallConvert")));
                if (!envelope.isNull()) {
                    // Example: with right 100, bottom 50 and a 10 x 10 icon, the rectangle spans
                    // (86, 36) to (94, 44), so the icon is drawn 9 x 9.
                    const QPoint topLeft(rect.right() - 4 - envelope.width(), rect.bottom() - 4 - envelope.height());
                    const QPoint bottomRight(rect.right() - 6, rect.bottom() - 6);
                    painter->drawPixmap(QRect(topLeft, bottomRight), envelope);
                }
            }
        }
    }
    // Drawn last so the 4-pixel inset red frame of today lies over any repainting.
    if (date == QDate::currentDate()) {
        painter->save();
        painter->setPen(Qt::red);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRect(QPoint(rect.left() + 4, rect.top() + 4), QPoint(rect.right() - 4, rect.bottom() - 4)));
        painter->restore();
    }
}

#include "moc_picturedcellscalendarwidget.cpp"
