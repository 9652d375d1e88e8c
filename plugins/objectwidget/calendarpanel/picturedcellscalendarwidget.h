// The month control of the calendar window: a day that carries one of the user's notifications
// gets a white cell with its number in bold and an envelope in the corner; today is framed red.
#ifndef PICTUREDCELLSCALENDARWIDGET_H
#define PICTUREDCELLSCALENDARWIDGET_H

#include <QBrush>
#include <QCalendarWidget>
#include <QColor>
#include <QPen>
#include <QPointer>

class CalendarPanel;

class PicturedCellsCalendarWidget : public QCalendarWidget
{
    Q_OBJECT
public:
    // The parent is required: its palette and its navigation buttons are styled here.
    explicit PicturedCellsCalendarWidget(QWidget *parent);

    // The panel whose notifications are painted, which keeps the days shown up to date.
    void setCalendarPanel(CalendarPanel *panel);
    CalendarPanel *getCalendarPanel() const { return calendarPanel; }
    void setPenColor(QColor color) { pen.setColor(color); }
    QColor penColor() const { return pen.color(); }

protected:
    void paintCell(QPainter *painter, const QRect &rect, const QDate &date) const override;

private:
    QPointer<CalendarPanel> calendarPanel;
    QPen pen;
    QBrush brush;
};

#endif
