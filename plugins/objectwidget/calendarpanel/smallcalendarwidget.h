// The month calendar window that the notification list offers behind its date caption: the
// days of the user's notifications are marked, and a day activated opens its own list.
#ifndef SMALLCALENDARWIDGET_H
#define SMALLCALENDARWIDGET_H

#include <QPointer>
#include <QWidget>

class CalendarPanel;
class NotificationWidget;
class PicturedCellsCalendarWidget;
class QGridLayout;

class SmallCalendarWidgetForm
{
public:
    QGridLayout *gridLayout = nullptr;
    PicturedCellsCalendarWidget *calendarWidget = nullptr;

    void setupUi(QWidget *window);
};

class SmallCalendarWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SmallCalendarWidget(CalendarPanel *panel);
    ~SmallCalendarWidget() override;

    PicturedCellsCalendarWidget *getCalendarWidget() const;
    NotificationWidget *getNotificationWidget() const { return notificationWidget; }

public slots:
    void showNotificationsOnDate();

private:
    QPointer<CalendarPanel> calendarPanel;
    QPointer<NotificationWidget> notificationWidget;
    SmallCalendarWidgetForm *ui = nullptr;
};

#endif
