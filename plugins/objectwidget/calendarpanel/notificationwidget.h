// The window "Напоминания": the current user's notifications of one date as a page of colour
// groups, with links that open the linked record, open the notification for editing or delete
// it. The date caption opens the month calendar.
#ifndef NOTIFICATIONWIDGET_H
#define NOTIFICATIONWIDGET_H

#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include "objectdataunit.h"

class CalendarPanel;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class SmallCalendarWidget;
class WebView;

class NotificationWidgetForm
{
public:
    QGridLayout *gridLayout = nullptr;
    QFrame *frame = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *tonightLabel = nullptr;
    QLabel *dateLabel = nullptr;
    QFrame *webViewFrame = nullptr;
    QVBoxLayout *webViewFrameLayout = nullptr;

    void setupUi(QWidget *window);
};

class NotificationWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QDate shownDate READ getShownDate)
    Q_PROPERTY(QWidget *smallCalendarWidget READ getSmallCalendarWindow)
public:
    explicit NotificationWidget(CalendarPanel *panel);
    ~NotificationWidget() override;

    void setDateCaption(QDate date, bool asLink);
    void setDayCaption(QDate date);
    QStringList getDateColors(QList<ObjectDataUnit::DataItem> notifications, QDate date);
    void showNotifications(QDate date, QList<ObjectDataUnit::DataItem> notifications, QStringList colors);
    void showTodayNotifications();
    void removePageFile();

    // The page of the date as showNotifications writes it.
    QString pageText(const QDate &date, const QList<ObjectDataUnit::DataItem> &notifications,
                     const QStringList &colors) const;
    // The file every list window of the process writes its page to.
    static QString pageFilePath();
    // The colour mark of a group: a 17 x 17 PNG.
    static QByteArray colorMark(const QString &color);

    QDate getShownDate() const { return shownDate; }
    WebView *getWebView() const { return webView; }
    NotificationWidgetForm *getForm() const { return ui; }
    SmallCalendarWidget *getSmallCalendarWidget() const { return smallCalendarWidget; }
    QWidget *getSmallCalendarWindow() const;

public slots:
    void webView_linkClicked(QUrl url);
    void showSmallCalendarWidget();

private:
    QString notificationBlock(const ObjectDataUnit::DataItem &notification, const ObjectDataUnit::DataItem &type) const;
    void deleteNotification(quint64 notificationId);
    void editNotification(quint64 notificationId);

    NotificationWidgetForm *ui = nullptr;
    WebView *webView = nullptr;
    QDate shownDate;
    QPointer<CalendarPanel> calendarPanel;
    QPointer<SmallCalendarWidget> smallCalendarWidget;
};

#endif
