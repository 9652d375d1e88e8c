/*
 * Builds a fixed-size window around a PicturedCellsCalendarWidget and links it to a CalendarPanel.
 * The constructor hands the panel to the calendar, starts weeks on Monday, hides week numbers and
 * paints the window role black. When a date is activated, showNotificationsOnDate closes the
 * panel's open notification window. It then opens a new NotificationWidget that lists only the
 * panel's day notifications falling on that date.
 */
#include "smallcalendarwidget.h"

#include <QBrush>
#include <QFont>
#include <QGridLayout>
#include <QPalette>

#include "calendarpanel.h"
#include "notificationrows.h"
#include "notificationwidget.h"
#include "picturedcellscalendarwidget.h"

void SmallCalendarWidgetForm::setupUi(QWidget *window)
{
    // A name the caller set before setupUi is kept; only an unnamed window gets the default.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("SmallCalendarWidget"));
    window->setEnabled(true);
    window->resize(454, 381);
    // Equal minimum and maximum sizes pin the window at 454 by 381, so the user cannot resize it.
    window->setMinimumSize(454, 381);
    window->setMaximumSize(454, 381);
    QFont windowFont;
    windowFont.setFamily(QStringLiteral("Narkisim"));
    windowFont.setPointSize(12);
    windowFont.setBold(true);
    windowFont.setWeight(75);
    window->setFont(windowFont);
    gridLayout = new QGridLayout(window);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    calendarWidget = new PicturedCellsCalendarWidget(window);
    calendarWidget->setObjectName(QStringLiteral("calendarWidget"));
    calendarWidget->setEnabled(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Keeps the calendar's own height-for-width flag and replaces only the stretch behaviour with
    // Preferred.
    policy.setHeightForWidth(calendarWidget->sizePolicy().hasHeightForWidth());
    calendarWidget->setSizePolicy(policy);
    QFont calendarFont;
    calendarFont.setFamily(QStringLiteral("Arial Rounded MT Bold"));
    calendarFont.setPointSize(12);
    calendarFont.setBold(true);
    calendarFont.setWeight(75);
    calendarFont.setKerning(false);
    calendarFont.setStyleStrategy(QFont::PreferAntialias);
    calendarWidget->setFont(calendarFont);
    calendarWidget->setLayoutDirection(Qt::LeftToRight);
    calendarWidget->setAutoFillBackground(false);
    calendarWidget->setGridVisible(false);
    calendarWidget->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendarWidget->setNavigationBarVisible(true);
    calendarWidget->setDateEditEnabled(true);
    gridLayout->addWidget(calendarWidget, 0, 0, 1, 1);
    window->setWindowTitle(QStringLiteral("Form"));
}

SmallCalendarWidget::SmallCalendarWidget(CalendarPanel *panel)
    : QWidget(nullptr), calendarPanel(panel)
{
    // The form is a plain object, not a QObject child, so the destructor deletes it.
    ui = new SmallCalendarWidgetForm;
    ui->setupUi(this);
    ui->calendarWidget->setCalendarPanel(panel);
    ui->calendarWidget->setFirstDayOfWeek(Qt::Monday);
    ui->calendarWidget->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    QPalette pal = ui->calendarWidget->palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::black, Qt::SolidPattern));
    ui->calendarWidget->setPalette(pal);
    // QCalendarWidget emits activated on a double-click or on Return/Enter over a date, not on a
    // plain click.
    connect(ui->calendarWidget, &QCalendarWidget::activated, this, &SmallCalendarWidget::showNotificationsOnDate);
}

SmallCalendarWidget::~SmallCalendarWidget()
{
    delete ui;
}

PicturedCellsCalendarWidget *SmallCalendarWidget::getCalendarWidget() const
{
    return ui->calendarWidget;
}

void SmallCalendarWidget::showNotificationsOnDate()
{
    // calendarPanel is a QPointer, so it reads null once the panel is destroyed, and nothing
    // opens.
    if (!calendarPanel)
        return;
    // Only one notification window stays open: the one the panel currently reports is closed
    // first.
    if (NotificationWidget *current = calendarPanel->getNotificationWidget())
        current->close();
    notificationWidget = new NotificationWidget(calendarPanel);
    const QDate date = ui->calendarWidget->selectedDate();
    QList<ObjectDataUnit::DataItem> onDate;
    // Of the panel's notifications, keeps only those NotificationRows::isOn matches to the
    // selected date; an empty result still opens the window.
    for (const ObjectDataUnit::DataItem &row : calendarPanel->getDayNotifications())
        if (NotificationRows::isOn(row, date))
            onDate << row;
    notificationWidget->setDateCaption(date, false);
    // The colours are computed from the filtered rows alone, so they match the list shown.
    const QStringList colors = notificationWidget->getDateColors(onDate, date);
    notificationWidget->showNotifications(date, onDate, colors);
    notificationWidget->setDayCaption(date);
    notificationWidget->show();
}

#include "moc_smallcalendarwidget.cpp"
