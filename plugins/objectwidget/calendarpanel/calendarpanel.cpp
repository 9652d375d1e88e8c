#include "calendarpanel.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

#include "dbutils.h"
#include "heldunit.h"
#include "notificationrows.h"
#include "notificationwidget.h"
#include "systemutils.h"

namespace {

using namespace NotificationRows;

const QString recipientField = QStringLiteral("ПолучательУведомления");
const QString authorField = QStringLiteral("АвторУведомления");
const QString periodOption = QStringLiteral("ПериодОбновленияНапоминаний");
const int defaultPeriodMs = 10000;

} // namespace

void CalendarPanelForm::setupUi(QFrame *frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("CalendarPanel"));
    frame->resize(98, 30);
    frame->setWindowTitle(QStringLiteral("Form"));
    gridLayout = new QGridLayout(frame);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);

    notificationButton = new QToolButton(frame);
    notificationButton->setObjectName(QStringLiteral("notificationButton"));
    notificationButton->setMaximumSize(32, 32);
    notificationButton->setAcceptDrops(false);
    notificationButton->setAutoFillBackground(false);
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/icons/Конверт(grey).png"), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QStringLiteral(":/icons/icons/Конверт(blue).png"), QSize(), QIcon::Active, QIcon::Off);
    notificationButton->setIcon(icon);
    notificationButton->setIconSize(QSize(24, 24));
    notificationButton->setCheckable(false);
    notificationButton->setChecked(false);
    notificationButton->setAutoRepeat(false);
    notificationButton->setAutoExclusive(false);
    notificationButton->setPopupMode(QToolButton::DelayedPopup);
    notificationButton->setToolButtonStyle(Qt::ToolButtonFollowStyle);
    notificationButton->setAutoRaise(true);
    notificationButton->setArrowType(Qt::NoArrow);
    notificationButton->setToolTip(QStringLiteral("Напоминания"));
    notificationButton->setText(QStringLiteral("Напоминания"));
    notificationButton->setShortcut(QKeySequence());
    gridLayout->addWidget(notificationButton, 0, 0, 1, 2);

    label = new QLabel(frame);
    label->setObjectName(QStringLiteral("label"));
    QFont font;
    font.setPointSize(10);
    font.setBold(true);
    font.setWeight(75);
    label->setFont(font);
    label->setToolTip(QString());
    label->setText(QString());
    gridLayout->addWidget(label, 0, 2, 1, 1);
}

CalendarPanel::CalendarPanel(const ObjectHelper::ObjectInfo &object, const ObjectHelper::ObjectInfo &parentObject,
                             const QString &type, const QString &name, const QList<ObjectProperty *> &props,
                             QWidget *parent)
    : ObjectWidget(object, parentObject, type, name, props, parent)
{
    auto *frame = new QFrame(parent);
    ui = new CalendarPanelForm;
    ui->setupUi(frame);
    setWidget(frame, false);
    dayCount = 0;
    // The refresh timer goes with the panel.
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CalendarPanel::timerTimeout);
    ObjectWidget::setProperties(properties);
    loadDictionary(usersTable, users);
    loadDictionary(typesTable, notificationTypes);
    connect(ui->notificationButton, &QToolButton::clicked, this, &CalendarPanel::showNotificationWidget);
}

CalendarPanel::~CalendarPanel()
{
    timer->stop();
    // The popups read this panel's lists; they do not outlive it.
    for (const QPointer<NotificationWidget> &popup : qAsConst(popups))
        if (popup)
            popup->close();
    delete ui;
}

void CalendarPanel::setProperties(const QList<ObjectProperty *> &props)
{
    ObjectWidget::setProperties(props);
}

void CalendarPanel::setObjectWidgets(const QList<ObjectWidget *> &widgets)
{
    ObjectWidget::setObjectWidgets(widgets);
}

void CalendarPanel::setParentWidget(QWidget *parent)
{
    ObjectWidget::setParentWidget(parent);
    if (widget)
        widget->setParent(parent);
}

QWidget *CalendarPanel::getWidget()
{
    return widget;
}

void CalendarPanel::showWidget()
{
    initWidget();
    refreshToday();
}

void CalendarPanel::initWidget()
{
    if (timer->isActive())
        return;
    const int period = objectHelper ? objectHelper->getOptionValue(periodOption).toInt() : 0;
    timer->start(period > 0 ? period * 1000 : defaultPeriodMs);
}

void CalendarPanel::deleteWidget()
{
    if (widget)
        widget->deleteLater();
}

void CalendarPanel::timerTimeout()
{
    if (dbUtils && dbUtils->haveTransaction())
        return;
    refreshToday();
}

void CalendarPanel::setDate()
{
}

void CalendarPanel::showCircle()
{
}

void CalendarPanel::showNotificationWidget()
{
    refreshToday();
    auto *popup = new NotificationWidget(this);
    notificationWidget = popup;
    popups.removeAll(QPointer<NotificationWidget>());
    popups << popup;
    QPalette palette = popup->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(QStringLiteral("#2a303d")), Qt::SolidPattern));
    popup->setPalette(palette);
    popup->show();
    popup->raise();
}

QWidget *CalendarPanel::getNotificationWindow() const
{
    return notificationWidget.data();
}

QVariantList CalendarPanel::idsOf(const QList<ObjectDataUnit::DataItem> &rows)
{
    QVariantList ids;
    for (const ObjectDataUnit::DataItem &row : rows)
        ids << row.id;
    return ids;
}

void CalendarPanel::refreshToday()
{
    dayNotifications.clear();
    dayColors.clear();
    dayCount = 0;
    loadDayNotifications(QDate::currentDate());
}

void CalendarPanel::refreshForDate(QDate date)
{
    dateNotifications.clear();
    dateColors.clear();
    loadDateNotifications(date);
}

void CalendarPanel::loadDictionary(const QString &alias, QList<ObjectDataUnit::DataItem> &rows)
{
    HeldUnit unit(HeldUnit::ofTable(alias, dictTable, dictTables));
    if (!unit || !unit.load())
        return;
    const int count = unit.count();
    for (int i = 0; i < count; ++i)
        rows << unit->getObjectDataItem(i, count);
}

int CalendarPanel::loadNotifications(const QDate &date, QList<ObjectDataUnit::DataItem> &notifications,
                                     QStringList &colors)
{
    HeldUnit unit(HeldUnit::ofTable(notificationsTable, dictTable, dictTables));
    if (!unit || !unit.load())
        return 0;
    int counted = 0;
    const int count = unit.count();
    for (int i = 0; i < count; ++i) {
        const ObjectDataUnit::DataItem row = unit->getObjectDataItem(i, count);
        const QVariant user = dbUtils ? QVariant(dbUtils->currentUser().id) : QVariant();
        if (!matches(value(row, recipientField), user) && !matches(value(row, authorField), user))
            continue;
        notifications << row;
        if (!isOn(row, date))
            continue;
        for (const ObjectDataUnit::DataItem &type : qAsConst(notificationTypes)) {
            if (!hasType(row, type))
                continue;
            ++counted;
            const QString color = value(type, colorField).toString();
            if (!colors.contains(color))
                colors << color;
        }
    }
    return counted;
}

QStringList CalendarPanel::colorsOn(const QList<ObjectDataUnit::DataItem> &notifications, const QDate &date) const
{
    QStringList colors;
    for (const ObjectDataUnit::DataItem &row : notifications) {
        if (!isOn(row, date))
            continue;
        for (const ObjectDataUnit::DataItem &type : notificationTypes) {
            if (!hasType(row, type))
                continue;
            const QString color = value(type, colorField).toString();
            if (!colors.contains(color))
                colors << color;
        }
    }
    return colors;
}

void CalendarPanel::loadDayNotifications(QDate date)
{
    dayCount = loadNotifications(date, dayNotifications, dayColors);
    ui->label->setText(QString::number(dayCount));
    const QString normal = dayCount != 0 ? QStringLiteral("convert(orange)") : QStringLiteral("convert(grey)");
    const QString active = dayCount != 0 ? QStringLiteral("convert(purple)") : QStringLiteral("convert(blue)");
    QIcon icon;
    icon.addPixmap(QPixmap(systemUtils->getImage(normal)), QIcon::Normal, QIcon::On);
    icon.addPixmap(QPixmap(systemUtils->getImage(active)), QIcon::Active, QIcon::On);
    ui->notificationButton->setIcon(icon);
}

void CalendarPanel::loadDateNotifications(QDate date)
{
    loadNotifications(date, dateNotifications, dateColors);
}

#include "moc_calendarpanel.cpp"
