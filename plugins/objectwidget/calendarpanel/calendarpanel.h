// The reminders badge of a window: a button "Напоминания" with the number of the current user's
// notifications of today beside it, refreshed on a timer. It also holds the data of the whole
// family (notification types, users, the user's notifications and the colours of a date) that
// the notification list and the month calendar read.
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
    // The user's notifications into the list and the date's type colours into the colours;
    // returns how many of them fall on the date with a known type.
    int loadNotifications(const QDate &date, QList<ObjectDataUnit::DataItem> &notifications, QStringList &colors);
    void loadDayNotifications(QDate date);
    void loadDateNotifications(QDate date);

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
    int dayCount = 0;
};

#endif
