// The reminders badge of a window: a button "Напоминания" with the number of the current user's
// notifications of today beside it, refreshed on a timer. It also holds the data of the whole
// family (notification types, users, the user's notifications and the colours of a date) that
// the notification list and the month calendar read. Only the user's notifications are read; a
// timer tick reads those of the dates shown (today, and the months of the open calendars).
#ifndef CALENDARPANEL_H
#define CALENDARPANEL_H

#include <QDate>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include "objectdataunit.h"
#include "objectwidget.h"

class NotificationWidget;
class QCalendarWidget;
class QFrame;
class QGridLayout;
class QLabel;
class QTimer;
class QToolButton;

class CalendarPanelForm
{
public:
    QGridLayout *gridLayout = nullptr;
    QToolButton *notificationButton = nullptr;
    QLabel *label = nullptr;

    void setupUi(QFrame *frame);
};

class CalendarPanel : public ObjectWidget
{
    Q_OBJECT
    // What the list and the month calendar read, also for scripts and checks by name.
    Q_PROPERTY(int dayCount READ getDayCount)
    Q_PROPERTY(QStringList dayColors READ getDayColors)
    Q_PROPERTY(QStringList dateColors READ getDateColors)
    Q_PROPERTY(QVariantList dayNotificationIds READ getDayNotificationIds)
    Q_PROPERTY(QVariantList dateNotificationIds READ getDateNotificationIds)
    Q_PROPERTY(QWidget *notificationWidget READ getNotificationWindow)
public:
    CalendarPanel(const ObjectHelper::ObjectInfo &objectInfo, const ObjectHelper::ObjectInfo &parentObjectInfo,
                  const QString &widgetType, const QString &widgetName, const QList<ObjectProperty *> &properties,
                  QWidget *parentWidget);
    ~CalendarPanel() override;

    // Today's pass: the user's notifications of every date, and today's count and colours.
    Q_INVOKABLE void refreshToday();
    // Another date's pass: the user's notifications and that date's colours.
    Q_INVOKABLE void refreshForDate(QDate date);

    QStringList getDayColors() const { return dayColors; }
    QList<ObjectDataUnit::DataItem> getDayNotifications() const { return dayNotifications; }
    QStringList getDateColors() const { return dateColors; }
    QList<ObjectDataUnit::DataItem> getDateNotifications() const { return dateNotifications; }
    QList<ObjectDataUnit::DataItem> getNotificationTypes() const { return notificationTypes; }
    QList<ObjectDataUnit::DataItem> getUsers() const { return users; }
    NotificationWidget *getNotificationWidget() const { return notificationWidget; }
    QWidget *getNotificationWindow() const;
    QVariantList getDayNotificationIds() const { return idsOf(dayNotifications); }
    QVariantList getDateNotificationIds() const { return idsOf(dateNotifications); }
    int getDayCount() const { return dayCount; }
    CalendarPanelForm *getForm() const { return ui; }

    // The colours of the types of the notifications dated on the date, each once, in the order
    // they are first met.
    QStringList colorsOn(const QList<ObjectDataUnit::DataItem> &notifications, const QDate &date) const;

    // A month calendar that paints the user's notifications: the timer keeps the days it shows
    // up to date too, and so does turning its page.
    void watchCalendar(QCalendarWidget *calendar);
    // The timer's pass: the user's notifications of the dates shown are read again and take the
    // place of those the panel held for these dates; today's count and colours follow.
    Q_INVOKABLE void refreshShown();

public slots:
    void setProperties(const QList<ObjectProperty *> &properties) override;
    void setObjectWidgets(const QList<ObjectWidget *> &widgets) override;
    void setParentWidget(QWidget *parent) override;
    QWidget *getWidget() override;
    void showWidget() override;
    void initWidget() override;
    void deleteWidget() override;

    void timerTimeout();
    void setDate();
    void showCircle();
    void showNotificationWidget();

private:
    static QVariantList idsOf(const QList<ObjectDataUnit::DataItem> &rows);
    void loadDictionary(const QString &alias, QList<ObjectDataUnit::DataItem> &rows);
    // A span of dates, both ends counted.
    using DateSpan = QPair<QDate, QDate>;
    // The current user's notifications, as recipient or author, in the order of their keys; of
    // the spans' dates only, when spans are given. False when they cannot be read.
    bool readNotifications(const QList<DateSpan> &spans, QList<ObjectDataUnit::DataItem> &rows) const;
    // How many of the notifications fall on the date with a known type, and those types'
    // colours, each once, appended to the colours in the order they are first met.
    int countOn(const QList<ObjectDataUnit::DataItem> &notifications, const QDate &date, QStringList &colors) const;
    // The user's notifications into the list and the date's type colours into the colours;
    // returns how many of them fall on the date with a known type.
    int loadNotifications(const QDate &date, QList<ObjectDataUnit::DataItem> &notifications, QStringList &colors);
    void loadDayNotifications(QDate date);
    void loadDateNotifications(QDate date);
    // The badge: today's count and its icons.
    void showDayCount();

    CalendarPanelForm *ui = nullptr;
    QTimer *timer = nullptr;
    QStringList dayColors;
    QStringList dateColors;
    QList<ObjectDataUnit::DataItem> dayNotifications;
    QList<ObjectDataUnit::DataItem> dateNotifications;
    QList<ObjectDataUnit::DataItem> notificationTypes;
    QList<ObjectDataUnit::DataItem> users;
    QPointer<NotificationWidget> notificationWidget;
    // Every list popup this panel opened and that is still open: they go with the panel.
    QList<QPointer<NotificationWidget>> popups;
    QList<QPointer<QCalendarWidget>> calendars;
    int dayCount = 0;
    // Whose notifications dayNotifications holds; a tick for another user reads them all.
    bool dayLoaded = false;
    quint64 dayUser = 0;
};

#endif
