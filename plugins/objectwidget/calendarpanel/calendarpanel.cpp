/*
 * Builds a reminders badge (a button and a bold count label in one frame) and keeps the current
 * user's notification data that popups and calendars read. The constructor loads the user and
 * notification-type dictionaries once. showWidget starts the refresh timer and reads every
 * notification of the user, counting today's. Each tick, unless a transaction is open,
 * refreshShown rereads only today and the days of visible watched calendars, then merges the
 * result into the held list. It falls back to a full reread when the user changed or the read
 * fails. The date lists are filled separately by refreshForDate.
 */
#include "calendarpanel.h"

#include <QCalendarWidget>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "dbutils.h"
#include "heldunit.h"
#include "notificationrows.h"
#include "notificationwidget.h"
#include "systemutils.h"

namespace {

using namespace NotificationRows;

// A row is the user's when either of these two columns holds the user's id.
const QString recipientField = QStringLiteral("ПолучательУведомления");
const QString authorField = QStringLiteral("АвторУведомления");
// This option is in seconds; defaultPeriodMs is used when it is missing or not positive.
const QString periodOption = QStringLiteral("ПериодОбновленияНапоминаний");
const int defaultPeriodMs = 10000;

QString dateLiteral(const QDate &date)
{
    // Dates enter the query text in this year.month.day form, with the month and day zero-padded.
    return date.toString(QStringLiteral("yyyy.MM.dd"));
}

// A notification is dated within one of the spans.
bool inSpans(const ObjectDataUnit::DataItem &row, const QList<QPair<QDate, QDate>> &spans)
{
    // A row with no valid date lies in no span; both ends of a span count.
    const QDate date = value(row, dateField).toDate();
    for (const auto &span : spans)
        if (date.isValid() && date >= span.first && date <= span.second)
            return true;
    return false;
}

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
    // Grey at rest, blue under the mouse; showDayCount replaces these with icons chosen by the
    // count.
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
    // The frame is a child of the given parent, not of the panel, so setParentWidget and
    // deleteWidget handle it themselves.
    auto *frame = new QFrame(parent);
    ui = new CalendarPanelForm;
    ui->setupUi(frame);
    setWidget(frame, false);
    dayCount = 0;
    // The refresh timer goes with the panel.
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CalendarPanel::timerTimeout);
    ObjectWidget::setProperties(properties);
    // Loaded once: countOn counts a notification only against the types in notificationTypes.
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
    // ui holds only pointers to widgets the frame owns, so this frees the form object alone.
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
    // For example, an option of 30 gives a period of 30000 ms, and 0, a missing value or a
    // negative one gives 10000 ms. The period is read only on this first start.
    timer->start(period > 0 ? period * 1000 : defaultPeriodMs);
}

void CalendarPanel::deleteWidget()
{
    if (widget)
        widget->deleteLater();
}

void CalendarPanel::timerTimeout()
{
    // No read happens while a transaction is open; the next tick catches up, since it rereads the
    // whole shown range.
    if (dbUtils && dbUtils->haveTransaction())
        return;
    refreshShown();
}

void CalendarPanel::watchCalendar(QCalendarWidget *calendar)
{
    if (!calendar || calendars.contains(calendar))
        return;
    // Destroyed calendars leave null pointers behind; dropping them keeps the list from growing.
    calendars.removeAll(QPointer<QCalendarWidget>());
    calendars << calendar;
    // The guarded pointer, and the panel as the connection's context, keep the lambda from
    // touching a deleted calendar or a deleted panel.
    QPointer<QCalendarWidget> watched = calendar;
    connect(calendar, &QCalendarWidget::currentPageChanged, this, [this, watched]() {
        if (!dbUtils || !dbUtils->haveTransaction())
            refreshShown();
        if (watched)
            watched->update();
    });
}

void CalendarPanel::refreshShown()
{
    const quint64 user = dbUtils ? dbUtils->currentUser().id : 0;
    // Nothing has been loaded yet, or another user is logged in: all of the user's rows are read
    // again.
    if (!dayLoaded || user != dayUser) {
        refreshToday();
        return;
    }
    // Today, and every day an open calendar shows: its month with the days of the weeks
    // before and after it that fill its grid.
    const QDate today = QDate::currentDate();
    QList<DateSpan> spans{{today, today}};
    for (const QPointer<QCalendarWidget> &calendar : qAsConst(calendars)) {
        if (!calendar || !calendar->isVisible())
            continue;
        // Each visible calendar adds 49 days, from a week before its 1st to 41 days after it. That
        // covers a six-week grid that starts up to a week before the 1st.
        const QDate first(calendar->yearShown(), calendar->monthShown(), 1);
        spans << DateSpan(first.addDays(-7), first.addDays(41));
    }
    QList<ObjectDataUnit::DataItem> fresh;
    // A failed partial read falls back to a full reread.
    if (!readNotifications(spans, fresh)) {
        refreshToday();
        return;
    }
    // Fresh rows replace their old copies. Old rows dated inside a span but not read again are
    // dropped, and old rows outside every span are kept. For example, with held ids 3 (today) and
    // 5 (next year) and fresh id 3 only, 5 is kept and 3 comes from fresh.
    QSet<quint64> freshIds;
    for (const ObjectDataUnit::DataItem &row : qAsConst(fresh))
        freshIds.insert(row.id);
    QList<ObjectDataUnit::DataItem> kept;
    for (const ObjectDataUnit::DataItem &row : qAsConst(dayNotifications))
        if (!freshIds.contains(row.id) && !inSpans(row, spans))
            kept << row;
    kept << fresh;
    // Sorting by id puts the merged list back in key order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ObjectDataUnit::DataItem &a, const ObjectDataUnit::DataItem &b) { return a.id < b.id; });
    dayNotifications = kept;
    // Cleared because countOn appends colours.
    dayColors.clear();
    dayCount = countOn(dayNotifications, today, dayColors);
    showDayCount();
}

void CalendarPanel::setDate()
{
}

void CalendarPanel::showCircle()
{
}

void CalendarPanel::showNotificationWidget()
{
    // The popup reads the panel's lists, so today's data is reread before it opens.
    refreshToday();
    auto *popup = new NotificationWidget(this);
    // notificationWidget points to the newest popup; popups keeps every open one so that the
    // destructor can close them.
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
    // Cleared first because loadNotifications appends; a failed read leaves them empty and the
    // badge at 0.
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
    // A unit that cannot be made or loaded leaves the list unchanged.
    HeldUnit unit(HeldUnit::ofTable(alias, dictTable, dictTables));
    if (!unit || !unit.load())
        return;
    const int count = unit.count();
    for (int i = 0; i < count; ++i)
        rows << unit->getObjectDataItem(i, count);
}

bool CalendarPanel::readNotifications(const QList<DateSpan> &spans, QList<ObjectDataUnit::DataItem> &rows) const
{
    // Without dbUtils there is no user, and this counts as a successful read of no rows.
    if (!dbUtils)
        return true;
    const QString user = QString::number(dbUtils->currentUser().id);
    // For example, for user 17 the first condition asks that the recipient or the author column
    // equal '17'.
    QStringList conditions{QStringLiteral("(%1.%2 = '%4' OR %1.%3 = '%4')")
                               .arg(notificationsTable, recipientField, authorField, user)};
    // Each span gives a from–to test on the date column, both ends included. The tests are joined
    // with OR into one further condition; with no spans, every date is read.
    if (!spans.isEmpty()) {
        QStringList dated;
        for (const DateSpan &span : spans)
            dated << QStringLiteral("(%1.%2 >= '%3' AND %1.%2 <= '%4')")
                         .arg(notificationsTable, dateField, dateLiteral(span.first), dateLiteral(span.second));
        conditions << QLatin1Char('(') + dated.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    HeldUnit unit(HeldUnit::ofTable(notificationsTable, dictTable, dictTables));
    if (!unit || !unit.load(conditions))
        return false;
    const int count = unit.count();
    for (int i = 0; i < count; ++i)
        rows << unit->getObjectDataItem(i, count);
    return true;
}

int CalendarPanel::countOn(const QList<ObjectDataUnit::DataItem> &notifications, const QDate &date,
                           QStringList &colors) const
{
    int counted = 0;
    // A notification counts once for every type entry it matches, so the result counts matches
    // rather than rows.
    for (const ObjectDataUnit::DataItem &row : notifications) {
        if (!isOn(row, date))
            continue;
        for (const ObjectDataUnit::DataItem &type : notificationTypes) {
            if (!hasType(row, type))
                continue;
            ++counted;
            const QString color = value(type, colorField).toString();
            // Colours are appended, never reset, so callers clear the list first when they want
            // one date's colours only.
            if (!colors.contains(color))
                colors << color;
        }
    }
    return counted;
}

int CalendarPanel::loadNotifications(const QDate &date, QList<ObjectDataUnit::DataItem> &notifications,
                                     QStringList &colors)
{
    QList<ObjectDataUnit::DataItem> rows;
    // This reads every date and appends the rows; a failed read adds nothing and counts 0.
    if (!readNotifications({}, rows))
        return 0;
    notifications << rows;
    return countOn(rows, date, colors);
}

QStringList CalendarPanel::colorsOn(const QList<ObjectDataUnit::DataItem> &notifications, const QDate &date) const
{
    QStringList colors;
    countOn(notifications, date, colors);
    return colors;
}

void CalendarPanel::loadDayNotifications(QDate date)
{
    // dayLoaded and dayUser are set even after a failed read, which then shows 0.
    dayCount = loadNotifications(date, dayNotifications, dayColors);
    dayLoaded = true;
    dayUser = dbUtils ? dbUtils->currentUser().id : 0;
    showDayCount();
}

void CalendarPanel::showDayCount()
{
    ui->label->setText(QString::number(dayCount));
    // Orange at rest and purple under the mouse when today has notifications; grey and blue when
    // it has none.
    const QString normal = dayCount != 0 ? QStringLiteral("convert(orange)") : QStringLiteral("convert(grey)");
    const QString active = dayCount != 0 ? QStringLiteral("convert(purple)") : QStringLiteral("convert(blue)");
    QIcon icon;
    icon.addPixmap(QPixmap(systemUtils->getImage(normal)), QIcon::Normal, QIcon::On);
    icon.addPixmap(QPixmap(systemUtils->getImage(active)), QIcon::Active, QIcon::On);
    ui->notificationButton->setIcon(icon);
}

void CalendarPanel::loadDateNotifications(QDate date)
{
    // The count is dropped; only the rows and colours are kept.
    loadNotifications(date, dateNotifications, dateColors);
}

#include "moc_calendarpanel.cpp"
