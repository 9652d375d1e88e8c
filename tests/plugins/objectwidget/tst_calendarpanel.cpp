// The reminders badge, its list window and the month calendar, loaded as the client loads them,
// over the demo database with notifications of today made for three users: what each user's
// badge counts and lists, the refresh timer, the page of the day (rendered offscreen), its links
// (a click opens the notification, a delete removes it), the month calendar's days and the main
// window with the badge in place (rendered to the build's render folder).
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>

#include "baseitemdialog.h"
#include "connectionstate.h"
#include "dbutils.h"
#include "dbviewermainwindow.h"
#include "messagerecorder.h"
#include "metabaseconstants.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "objectwidgetcreator.h"
#include "plugintestbed.h"
#include "recordcaptionprovider.h"
#include "storednames.h"
#include "pluginloader.h"
#include "systemutils.h"
#include "testsupport.h"
#include "webview.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

// The creator name the plugin loader is asked for. initTestCase fails early when no creator is
// registered under it, and makePanel passes it as both the type and the name of every panel it
// builds.
const QString panelType = QStringLiteral("calendarPanel");
const QString notifications = QStringLiteral("Уведомления");
const QString types = QStringLiteral("ТипыУведомлений");
// The option timerFollowsTheOption writes before it builds a panel. cleanup calls
// resetOptionValues, so a period set by one data row does not carry over into the next test.
const QString periodOption = QStringLiteral("ПериодОбновленияНапоминаний");
// The document link of reminders A, D, E, F and G and of the reminders single tests add. Its
// stored form is never rewritten here, unlike contractUuid.
const QString resultUuid = QStringLiteral("1f6e2d3c-4b5a-4968-8776-655443322110");
// B's document link and the one respell rewrites in the stored contract row. The lost-connection
// test also matches it with a LIKE pattern, and the record-caption test looks the contract's id up
// by it.
const QString contractUuid = QStringLiteral("7d3a9c1e-5b20-4f6a-9e84-1c2b3d4e5f60");
// Only G carries it, as its record link (СсылкаНаЗапись). That makes G the one row on today's page
// with a record anchor beside its document anchor.
const QString patentingUuid = QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");

// Users by their "Пользователи" code: demo 1, ivanov 2, petrova 3, kuznetsova 5.
QVariantMap notification(const QString &name, quint64 recipient, quint64 author, const QDate &date, quint64 type,
                         const QString &document, const QString &record = QString(),
                         const QString &comment = QString())
{
    // Builds the field map PluginTestBed::insert takes. The record link and the comment default to
    // empty strings, so only A, C and G set a comment or a record link among the seven rows made
    // in initTestCase.
    return {{QStringLiteral("Наименование"), name},      {QStringLiteral("ПолучательУведомления"), recipient},
            {QStringLiteral("АвторУведомления"), author}, {QStringLiteral("ДатаУведомления"), date},
            {QStringLiteral("ТипУведомления"), type},     {QStringLiteral("СсылкаНаДокумент"), document},
            {QStringLiteral("СсылкаНаЗапись"), record},   {QStringLiteral("Комментарий"), comment}};
}

// Deletes one notification through the data layer, using a content data unit opened on the
// notifications table under the caller name CALENDARTEST. Returns true only when a unit was
// obtained and deleteObject reported success.
bool removeNotification(quint64 id)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(notifications), ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("CALENDARTEST"), 0));
    // The && stops before deleteObject when no unit came back, so a missing unit reads as false
    // rather than as a failed delete of a real row.
    const bool removed = unit && objectDataHelper->deleteObject(unit->getDataPurpose(), id).isSuccess();
    // Reached on both paths, so the unit is handed back whether or not the delete succeeded.
    objectDataHelper->deleteObjectDataUnit(unit);
    return removed;
}

// Rewrites only ДатаУведомления of one notification, opening and releasing its unit the same way
// removeNotification does. The tick test uses it to move B and E between yesterday, today and the
// day 62 days on.
bool moveNotification(quint64 id, const QDate &date)
{
    ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(PluginTestBed::table(notifications), ObjectInfo(),
                                                                ObjectInfo(QStringLiteral("CALENDARTEST"), 0));
    // One FieldInfo carries the new date; its two trailing strings are left empty.
    const bool moved = unit && objectDataHelper->updateObject(unit->getDataPurpose(), id,
                                                              {FieldInfo(QStringLiteral("ДатаУведомления"), date,
                                                                         QString(), QString())}).isSuccess();
    objectDataHelper->deleteObjectDataUnit(unit);
    return moved;
}

// The lists opened from the month calendar are reached this way, because the panel's
// notificationWidget property names only the list its own button opened. Hidden top-level widgets
// are skipped, so a list that was closed but not yet deleted is not counted.
QList<QWidget *> windowsNamed(const QString &name)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            found << w;
    return found;
}

// Made again on every call. mkpath's result is not checked here; a folder that cannot be made
// shows up as a failed save in the caller's QVERIFY.
QString renderFolder()
{
    const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
    QDir().mkpath(folder);
    return folder;
}

// Returns nullptr for a null popup, so pageOf and clickInPage can take the result of a failed
// lookup straight away.
WebView *viewOf(QWidget *popup)
{
    return popup ? popup->findChild<WebView *>() : nullptr;
}

// Waits up to 20 seconds for the list's page to load. It returns an empty string on a missing view
// or a timeout, so callers' contains() checks then fail instead of crashing.
QString pageOf(QWidget *popup)
{
    WebView *view = viewOf(popup);
    if (!view || !view->waitForLoadFinished(20000))
        return QString();
    // The HTML of the loaded frame, as the list window shows it. The tests that need the raw text
    // instead read notificationsList.html from disk.
    return view->page()->mainFrame()->toHtml();
}

// Clicks the element the selector finds in the popup's page, as a user does.
bool clickInPage(QWidget *popup, const QString &selector)
{
    // The page can still be loading when the list has just opened, so nothing is clicked before
    // the load finishes.
    WebView *view = viewOf(popup);
    if (!view || !view->waitForLoadFinished(20000))
        return false;
    // The geometry of a page element, in page coordinates, is used below directly as a point in
    // the view. The edit and delete tests resize the list to 407 by 700 and process events before
    // clicking.
    const QWebElement element = view->page()->mainFrame()->findFirstElement(selector);
    // A null element means the selector matched nothing. An empty geometry means the element takes
    // no space. Either way false is returned, rather than clicking at the view's origin.
    if (element.isNull() || element.geometry().isEmpty())
        return false;
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, element.geometry().center());
    return true;
}

// The cell of a date in the month calendar's grid, in the calendar's own coordinates.
QRect cellOf(QCalendarWidget *calendar, const QDate &date)
{
    // Looks the grid up by the object name Qt gives its calendar view. When it is not found the
    // empty rect fails the caller's isValid check.
    auto *view = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    if (!view)
        return QRect();
    QList<QModelIndex> hits;
    // Row 0 is skipped because it holds the weekday names; dayOfTheMonthCalendarOpensItsOwnList
    // reads "пн" and "вс" from it.
    for (int row = 1; row < view->model()->rowCount(); ++row)
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            const QModelIndex index = view->model()->index(row, column);
            // Cells are matched by the day number alone. The six-week grid can show the same
            // number twice, once for a day of the shown month and once for a day of a neighbouring
            // month.
            if (index.data().toString() == QString::number(date.day()))
                hits << index;
        }
    if (hits.isEmpty())
        return QRect();
    // A number shown twice belongs once to the month shown and once to a month beside it.
    const QDate shown(calendar->yearShown(), calendar->monthShown(), 1);
    const QDate first(date.year(), date.month(), 1);
    // A date of an earlier month than the one shown can only appear in the leading rows, and a
    // later one only in the trailing rows. That is why the whole month decides first and the day
    // number decides only within the shown month.
    QModelIndex index = first < shown ? hits.first() : first > shown ? hits.last()
                                                     : date.day() < 15 ? hits.first() : hits.last();
    const QRect rect = view->visualRect(index);
    // visualRect is in viewport coordinates. It is mapped into the calendar's own, because the
    // image the checks read comes from calendar->grab().
    return QRect(view->viewport()->mapTo(calendar, rect.topLeft()), rect.size());
}

// Whether the envelope is drawn in the cell's bottom-right corner.
bool hasEnvelope(const QImage &image, const QRect &cell)
{
    // Scans a 17 by 17 pixel square set 6 to 22 pixels in from the cell's bottom-right corner. It
    // stops at the first strongly blue pixel; for example 30,144,255 passes, since 255 exceeds 30
    // plus 60 and also 150. A cell filled with that blue would pass as well, and the test calls
    // this only on yesterday's and an unmarked cell.
    for (int y = cell.bottom() - 22; y <= cell.bottom() - 6; ++y)
        for (int x = cell.right() - 22; x <= cell.right() - 6; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > c.red() + 60 && c.blue() > 150)
                return true;
        }
    return false;
}

// Whether the red frame runs down the cell four pixels inside its left edge (drawn smoothed).
bool hasTodayFrame(const QImage &image, const QRect &cell)
{
    // Three columns are read at the cell's vertical centre because a smoothed line spreads over
    // neighbouring pixels. Pure red 255,0,0 passes; the blue 30,144,255 fails on red over 120.
    for (int x = cell.left() + 3; x <= cell.left() + 5; ++x) {
        const QColor c = image.pixelColor(x, cell.center().y());
        if (c.red() > 120 && c.red() > c.green() + 60)
            return true;
    }
    return false;
}

} // namespace

// The slots run in declaration order over one database and share ids. The delete test removes B
// and then E, and deleteOfAGoneNotificationReportsNoSuccess counts on B being gone. Tests that
// add, move or respell rows put them back so the seven rows' counts hold for the tests after them.
class TestCalendarPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs after every test. It also logs the demo user back in, so tests that switch users leave
    // the next test starting as demo.
    void cleanup();

    void badgeCountsTheUsersRemindersOfToday_data();
    void badgeCountsTheUsersRemindersOfToday();
    void timerFollowsTheOption_data();
    void timerFollowsTheOption();
    void tickInsideATransactionChangesNothing();
    void tickReadsTheDatesShownAndKeepsTheRest();
    void everyClickOpensItsOwnList();
    void pageOfTheDayGroupsByColourAndEscapesRecordTexts();
    void aDocumentNotReadForALostConnectionSaysSo();
    void aDocumentWhoseUuidIsRespeltIsStillNamed_data();
    void aDocumentWhoseUuidIsRespeltIsStillNamed();
    void aRespeltUuidTellsHerNoMoreThanTheOneForm_data();
    void aRespeltUuidTellsHerNoMoreThanTheOneForm();
    void clickOnTheEditLinkOpensTheNotification();
    void clickOnARecordCaptionOpensTheRecord();
    void dayOfTheMonthCalendarOpensItsOwnList();
    void monthCalendarMarksTheUsersDays();
    void mainWindowShowsTheBadge();
    void deleteLinkRemovesTheNotification_data();
    void deleteLinkRemovesTheNotification();
    void deleteOfAGoneNotificationReportsNoSuccess();

private:
    ObjectWidget *makePanel(QWidget *host);
    QWidget *openList(ObjectWidget *panel);
    // QHash::value gives 0 for a letter that was never inserted, and no notification has id 0.
    quint64 id(const QString &name) const { return ids.value(name); }

    PluginTestBed bed;
    // Keyed by the one-letter data tags A to G used in initTestCase, so the data rows can name
    // reminders without knowing their ids.
    QHash<QString, quint64> ids;
    // Set in initTestCase and reused by the reminder that aRespeltUuidTellsHerNoMoreThanTheOneForm
    // inserts for the user with code 5.
    quint64 blueType = 0;
};

void TestCalendarPanel::initTestCase()
{
    if (TestSupport::isPostgresRun())
        VN_REQUIRE_POSTGRES();
    // Every later step needs the test bed's database, so a failed setUp stops the whole run here
    // with the bed's error text.
    QVERIFY2(bed.setUp(QStringLiteral("calendarpanel")), qPrintable(bed.errorString()));
    QVERIFY(bed.loader->objectWidgetCreator(panelType));
    // The language the programs set at their start; the test itself runs under the C locale.
    SystemUtils::installRussianLanguage();
    // Removed again in cleanupTestCase, after all windows are closed.
    RecordCaptionProvider::install();

    // A second type of the colour of type 1, whose name holds markup.
    blueType = PluginTestBed::insert(types, {{QStringLiteral("Наименование"), QStringLiteral("Тип <b>синий</b>")},
                                             {QStringLiteral("Цвет"), QStringLiteral("#1E90FF")},
                                             {QStringLiteral("ТипДокумента"), QStringLiteral("ДоговорныеДокументы")}});
    QVERIFY(blueType);
    // Read once, so every row below is dated against the same day even if the run crosses midnight
    // during setup.
    const QDate today = QDate::currentDate();
    // Per the user codes above: A goes to user 1 from user 2 with a markup comment; B goes to user
    // 1 with the blue type; C goes to user 3 from user 1 with a document link that names nothing;
    // D is between user 2 and itself; E is yesterday's; F has an unstored type; G has a record
    // link.
    const QList<QPair<QString, QVariantMap>> rows = {
        {QStringLiteral("A"), notification(QStringLiteral("Проверить результат"), 1, 2, today, 1, resultUuid, QString(),
                                           QStringLiteral("<script>alert(1)</script> & co"))},
        {QStringLiteral("B"), notification(QStringLiteral("Продлить контракт"), 1, 1, today, blueType, contractUuid)},
        {QStringLiteral("C"), notification(QStringLiteral("Пропавшая запись"), 3, 1, today, 2,
                                           QStringLiteral("нет-такой-записи'"), QString(), QStringLiteral("x"))},
        {QStringLiteral("D"), notification(QStringLiteral("Чужое"), 2, 2, today, 3, resultUuid)},
        {QStringLiteral("E"), notification(QStringLiteral("Вчерашнее"), 1, 1, today.addDays(-1), 1, resultUuid)},
        {QStringLiteral("F"), notification(QStringLiteral("Неизвестный тип"), 1, 1, today, 999999, resultUuid)},
        {QStringLiteral("G"), notification(QStringLiteral("Пошлина"), 1, 1, today, 4, resultUuid, patentingUuid)},
    };
    // F's type is not stored: a reminder only an earlier release could leave.
    const LinksNotKept strays;
    // strays stays in scope for the whole insert loop, which also writes F with its type that no
    // stored row holds.
    QVERIFY(strays.ok);
    for (const auto &row : rows) {
        const quint64 newId = PluginTestBed::insert(notifications, row.second);
        // The tag letter goes into the failure message, so a failed insert names its row.
        QVERIFY2(newId, qPrintable(row.first));
        ids.insert(row.first, newId);
    }
}

// Windows are closed before the caption provider goes and the bed is torn down, since open lists
// and cards still belong to a live session.
void TestCalendarPanel::cleanupTestCase()
{
    PluginTestBed::closeAllWindows();
    RecordCaptionProvider::uninstall();
    bed.tearDown();
}

void TestCalendarPanel::cleanup()
{
    // The list and calendar windows are top-level, so they are closed by object name. Posted
    // deferred deletes are then run, so widgets queued for deletion are gone before the next test
    // counts windows or watches QPointers.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("NotificationWidget") || w->objectName() == QLatin1String("SmallCalendarWidget"))
            w->close();
    PluginTestBed::closeAllWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bed.recorder->clear();
    objectHelper->resetOptionValues();
    QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
}

// Builds a panel with empty object infos and host as parent. showWidget runs its first pass, so
// dayCount and the day lists are filled when this returns; it returns nullptr when no creator
// exists. Tests declare host before the QScopedPointer, so the panel is destroyed first and leaves
// its parent before the host is.
ObjectWidget *TestCalendarPanel::makePanel(QWidget *host)
{
    ObjectWidgetCreator *creator = bed.loader->objectWidgetCreator(panelType);
    ObjectWidget *panel = creator ? creator->create(ObjectInfo(), ObjectInfo(), panelType, panelType, {}, host) : nullptr;
    if (panel) {
        panel->setObjectWidgets({});
        panel->showWidget();
    }
    return panel;
}

QWidget *TestCalendarPanel::openList(ObjectWidget *panel)
{
    // Each click opens a new list; notificationWidget then names the newest, as
    // everyClickOpensItsOwnList checks.
    auto *button = panel->getWidget()->findChild<QToolButton *>(QStringLiteral("notificationButton"));
    if (!button)
        return nullptr;
    button->click();
    return panel->property("notificationWidget").value<QWidget *>();
}

// For user 1: A, B and G as recipient and C as author make 4. E is yesterday's and F's type is
// unknown, so both are listed but not counted. D is between user 2 and itself. Types 1 and
// blueType share #1E90FF, so three colours remain. User 2 gets A as author and D; user 3 gets C
// alone.
void TestCalendarPanel::badgeCountsTheUsersRemindersOfToday_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("colors");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("notListed");

    // Recipient or author counts; yesterday's and an unknown type's are listed, not counted;
    // two types of one colour give one colour.
    QTest::newRow("demo") << QStringLiteral("demo") << 4
                          << QStringList{QStringLiteral("#1E90FF"), QStringLiteral("#FF8C00"), QStringLiteral("#B22222")}
                          << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("E"),
                                         QStringLiteral("F"), QStringLiteral("G")}
                          << QStringList{QStringLiteral("D")};
    QTest::newRow("petrova") << QStringLiteral("petrova") << 1 << QStringList{QStringLiteral("#FF8C00")}
                             << QStringList{QStringLiteral("C")}
                             << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("D"),
                                            QStringLiteral("E"), QStringLiteral("F"), QStringLiteral("G")};
    QTest::newRow("ivanov") << QStringLiteral("ivanov") << 2
                            << QStringList{QStringLiteral("#1E90FF"), QStringLiteral("#2E8B57")}
                            << QStringList{QStringLiteral("A"), QStringLiteral("D")}
                            << QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("E"), QStringLiteral("G")};
    QTest::newRow("kuznetsova") << QStringLiteral("kuznetsova") << 0 << QStringList() << QStringList()
                                << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                               QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("G")};
}

void TestCalendarPanel::badgeCountsTheUsersRemindersOfToday()
{
    QFETCH(QString, login);
    QFETCH(int, count);
    QFETCH(QStringList, colors);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, notListed);
    // Logged in before the panel is made, because the first pass in makePanel reads the reminders
    // of whoever is connected.
    QVERIFY(bed.demo.connectUser(login));
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);

    auto *label = panel->getWidget()->findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(label);
    QCOMPARE(label->text(), QString::number(count));
    QCOMPARE(panel->property("dayCount").toInt(), count);
    // QCOMPARE on the list also checks the order of the colours, which the page's groups follow.
    QCOMPARE(panel->property("dayColors").toStringList(), colors);
    const QVariantList listedIds = panel->property("dayNotificationIds").toList();
    for (const QString &name : listed)
        QVERIFY2(listedIds.contains(id(name)), qPrintable(name));
    for (const QString &name : notListed)
        QVERIFY2(!listedIds.contains(id(name)), qPrintable(name));

    // Another date's pass keeps to the same user, and showing again doubles nothing.
    QVERIFY(QMetaObject::invokeMethod(panel.data(), "refreshForDate", Q_ARG(QDate, QDate::currentDate())));
    QCOMPARE(panel->property("dateColors").toStringList(), colors);
    QCOMPARE(panel->property("dateNotificationIds").toList(), listedIds);
    // A second showWidget must leave the lists and the count as they were, not append the same ids
    // again.
    panel->showWidget();
    QCOMPARE(panel->property("dayNotificationIds").toList(), listedIds);
    QCOMPARE(panel->property("dayCount").toInt(), count);
}

// A period given as a number or as numeric text is taken as seconds: 30 becomes 30000 ms. Zero and
// text that is not a number both fall back to 10000 ms.
void TestCalendarPanel::timerFollowsTheOption_data()
{
    QTest::addColumn<QVariant>("period");
    QTest::addColumn<int>("interval");
    QTest::newRow("30 seconds") << QVariant(30) << 30000;
    QTest::newRow("30 as text") << QVariant(QStringLiteral("30")) << 30000;
    QTest::newRow("0") << QVariant(0) << 10000;
    QTest::newRow("not a number") << QVariant(QStringLiteral("полминуты")) << 10000;
}

void TestCalendarPanel::timerFollowsTheOption()
{
    QFETCH(QVariant, period);
    QFETCH(int, interval);
    // Written before makePanel, because the panel reads the option when it starts its timer.
    objectHelper->setOptionValue(periodOption, period);
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    auto *timer = panel->findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(timer->interval(), interval);
    // A running timer is not restarted.
    const int running = timer->timerId();
    panel->initWidget();
    QCOMPARE(timer->timerId(), running);
}

void TestCalendarPanel::tickInsideATransactionChangesNothing()
{
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    auto *label = panel->getWidget()->findChild<QLabel *>(QStringLiteral("label"));
    const int before = panel->property("dayCount").toInt();
    // Inserted outside the transaction, so it is already stored when the first tick runs inside
    // one.
    const quint64 extra = PluginTestBed::insert(
        notifications, notification(QStringLiteral("Новое"), 1, 1, QDate::currentDate(), 3, resultUuid));
    QVERIFY(extra);

    QVERIFY(dbUtils->beginTransaction());
    // While a transaction is open the tick must leave the label as it was, even though a new
    // reminder of today exists.
    QVERIFY(QMetaObject::invokeMethod(panel.data(), "timerTimeout"));
    QCOMPARE(label->text(), QString::number(before));
    QVERIFY(dbUtils->commitTransaction());
    QVERIFY(QMetaObject::invokeMethod(panel.data(), "timerTimeout"));
    QCOMPARE(label->text(), QString::number(before + 1));
    // The new reminder has type 3; #2E8B57 is the colour the data rows expect for type 3 from D.
    QVERIFY(panel->property("dayColors").toStringList().contains(QStringLiteral("#2E8B57")));

    // Removed so later tests again see only the seven rows of initTestCase.
    QVERIFY(removeNotification(extra));
}

void TestCalendarPanel::tickReadsTheDatesShownAndKeepsTheRest()
{
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    // Both lambdas read the live panel, so every call reflects the latest tick or refresh.
    auto listed = [&panel]() { return panel->property("dayNotificationIds").toList(); };
    auto tick = [&panel]() { return QMetaObject::invokeMethod(panel.data(), "timerTimeout"); };
    const QDate today = QDate::currentDate();
    const int before = panel->property("dayCount").toInt();
    const QVariantList first = listed();
    QVERIFY(first.contains(id(QStringLiteral("E"))));

    // A reminder two months on, made after the panel's first pass: no tick reads it while no
    // calendar shows its month; yesterday's stays listed, today's are counted as before.
    const QDate later = today.addDays(62);
    const quint64 far = PluginTestBed::insert(notifications, notification(QStringLiteral("Позже"), 1, 1, later, 1, resultUuid));
    QVERIFY(far);
    QVERIFY(tick());
    // The tick reads only the dates shown, so the reminder made after the first pass is absent and
    // the list equals the first one.
    QCOMPARE(listed(), first);
    QCOMPARE(panel->property("dayCount").toInt(), before);

    // One of today's moved to that day leaves today's count, and is listed nowhere twice.
    QVERIFY(moveNotification(id(QStringLiteral("B")), later));
    QVERIFY(tick());
    // B leaves today's count and the list, and is not kept under its old date.
    QCOMPARE(panel->property("dayCount").toInt(), before - 1);
    QVERIFY(!listed().contains(id(QStringLiteral("B"))));
    QVERIFY(moveNotification(id(QStringLiteral("B")), today));
    QVERIFY(tick());
    QCOMPARE(panel->property("dayCount").toInt(), before);
    QCOMPARE(listed(), first);
    // Yesterday's moved to today is counted, and listed once.
    QVERIFY(moveNotification(id(QStringLiteral("E")), today));
    QVERIFY(tick());
    QCOMPARE(panel->property("dayCount").toInt(), before + 1);
    QCOMPARE(listed().count(id(QStringLiteral("E"))), 1);
    // A click's pass lists them all again, the one two months on too.
    QVERIFY(moveNotification(id(QStringLiteral("E")), today.addDays(-1)));
    // refreshToday is the pass a click runs. It reads every date, so the far reminder joins the
    // list after the first ones.
    QVERIFY(QMetaObject::invokeMethod(panel.data(), "refreshToday"));
    QCOMPARE(listed(), first + QVariantList{far});
    QVERIFY(removeNotification(far));
    QVERIFY(QMetaObject::invokeMethod(panel.data(), "refreshToday"));
    QCOMPARE(listed(), first);

    // The month calendar turned to that month reads it; a tick keeps it up to date while the
    // calendar shows it.
    QWidget *list = openList(panel.data());
    QVERIFY(list);
    QWidget *calendarWindow = list->property("smallCalendarWidget").value<QWidget *>();
    QVERIFY(calendarWindow);
    calendarWindow->show();
    auto *calendar = calendarWindow->findChild<QCalendarWidget *>(QStringLiteral("calendarWidget"));
    QVERIFY(calendar);
    const quint64 again = PluginTestBed::insert(notifications, notification(QStringLiteral("Позже"), 1, 1, later, 1, resultUuid));
    QVERIFY(again);
    // Turning the calendar's page reads that month at once, which is why again is listed without a
    // tick.
    calendar->setCurrentPage(later.year(), later.month());
    QVERIFY(listed().contains(again));
    QVERIFY(listed().contains(id(QStringLiteral("E"))));
    QVERIFY(removeNotification(again));
    // Once again is removed, a tick drops it while the calendar still shows its month.
    QVERIFY(tick());
    QVERIFY(!listed().contains(again));
    QCOMPARE(panel->property("dayCount").toInt(), before);

    // Another user logged in: the next tick lists hers alone.
    QVERIFY(bed.demo.connectUser(QStringLiteral("petrova")));
    QVERIFY(tick());
    QVERIFY(listed().contains(id(QStringLiteral("C"))));
    QVERIFY(!listed().contains(id(QStringLiteral("E"))));
    QCOMPARE(panel->property("dayCount").toInt(), 1);
}

void TestCalendarPanel::everyClickOpensItsOwnList()
{
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    QWidget *first = openList(panel.data());
    QWidget *second = openList(panel.data());
    // Two clicks give two different windows, both still shown, so a second click does not reuse or
    // close the first list.
    QVERIFY(first && second && first != second);
    QVERIFY(first->isVisible() && second->isVisible());
    QCOMPARE(panel->property("notificationWidget").value<QWidget *>(), second);
    QCOMPARE(second->windowTitle(), QStringLiteral("Напоминания"));
    QCOMPARE(second->width(), 407);
    QCOMPARE(second->property("shownDate").toDate(), QDate::currentDate());

    // The page goes to the user's private temporary folder.
    const QString page = systemUtils->generateTmpPath(QStringLiteral("notificationsList.html"));
    QVERIFY(QFile::exists(page));
    QVERIFY(page.startsWith(systemUtils->getTmpDir() + QLatin1Char('/')));
    // Neither group nor others may read the temporary folder, since the page holds the user's
    // reminders.
    QCOMPARE(QFile::permissions(systemUtils->getTmpDir()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // The popups do not outlive the panel.
    QPointer<QWidget> watched = second;
    // Destroying the panel and running deferred deletes must take its lists with it; the QPointer
    // becomes null once the widget is deleted.
    panel.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!watched);
}

// Reads the page file the list wrote, so exact markup can be checked; viewOf then renders what a
// person sees.
void TestCalendarPanel::pageOfTheDayGroupsByColourAndEscapesRecordTexts()
{
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    QWidget *list = openList(panel.data());
    QVERIFY(list);
    QFile file(systemUtils->generateTmpPath(QStringLiteral("notificationsList.html")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());

    QVERIFY(page.startsWith(QStringLiteral("<head>\n<meta charset=\"utf-8\">\n<link rel=\"stylesheet\" type=\"text/css\" href=\"file:///")));
    QVERIFY(page.contains(QStringLiteral("searchResults.css\">\n<body style=\"background-color:#2a303d\"></head>\n")));
    // Three colours, three marks; both types of the first colour are named in its heading.
    QCOMPARE(page.count(QStringLiteral("data:image/png;base64,")), 3);
    const int blue = page.indexOf(QStringLiteral("Истекает срок действия исключительного права"));
    const int blueToo = page.indexOf(QStringLiteral("Тип &lt;b&gt;синий&lt;/b&gt;"));
    const int orange = page.indexOf(QStringLiteral("Истекает срок выполнения работ по контракту"));
    // Both type names of the blue group come before the orange group's heading. blueType's markup
    // name appears only escaped.
    QVERIFY(blue > 0 && blueToo > blue && orange > blueToo);
    // Record texts are text, never markup.
    QVERIFY(page.contains(QStringLiteral("Комментарий: &lt;script&gt;alert(1)&lt;/script&gt; &amp; co</div>")));
    QVERIFY(!page.contains(QStringLiteral("<script>")));
    QVERIFY(!page.contains(QStringLiteral("<b>синий")));
    QVERIFY(page.contains(QStringLiteral("От Иванов Иван Петрович<a  href=")));
    // In list order within a group, the groups in colour order; a missing record offers no links.
    const int a = page.indexOf(QStringLiteral("#delete#%1#").arg(id(QStringLiteral("A"))));
    const int b = page.indexOf(QStringLiteral("#delete#%1#").arg(id(QStringLiteral("B"))));
    const int g = page.indexOf(QStringLiteral("#delete#%1#").arg(id(QStringLiteral("G"))));
    QVERIFY(a > 0 && b > a && g > b);
    QCOMPARE(page.count(QStringLiteral("#delete#")), 3);
    QCOMPARE(page.count(QStringLiteral("#edit#")), 3);
    // C's document link names nothing, so instead of links the page prints a bad-link line
    // followed by C's name in brackets.
    QVERIFY(page.contains(QStringLiteral("<div style ='text-indent: 10px'>Неверная ссылка на документ<br></div>"
                                         "<div style ='text-indent: 10px'>(Пропавшая запись)<br></div>")));
    // Only A's comment is printed; C's comment "x" is not shown next to its bad-link line.
    QCOMPARE(page.count(QStringLiteral("Комментарий: ")), 1);
    QVERIFY(!page.contains(QStringLiteral("Чужое")));
    QVERIFY(!page.contains(QStringLiteral("#delete#%1#").arg(id(QStringLiteral("E")))));
    // A document link's anchor ends its line; a record link's does not.
    const QRegularExpression documentAnchor(QStringLiteral("<a class=\"detailed-search\" href=\"#[^\"]*\">[^<]*</a>\n"
                                                           "<div style ='text-indent: 10px'>От "));
    QCOMPARE(page.count(documentAnchor), 2);
    QCOMPARE(page.count(QStringLiteral("</a><div style ='text-indent: 10px'>От ")), 1);

    // What a person sees.
    WebView *view = viewOf(list);
    QVERIFY(view && view->waitForLoadFinished(20000));
    QVERIFY(view->isLoadSucceeded());
    // Renders the page at 390 by 620 and also grabs the whole list window, both into the render
    // folder.
    const QImage picture = view->renderToImage(QSize(390, 620));
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(renderFolder() + QStringLiteral("/notifications-page.png"), "PNG"));
    QVERIFY(list->grab().save(renderFolder() + QStringLiteral("/notifications-window.png"), "PNG"));
}

// The session ends at the read of a reminder's document (and at its second try): the page
// tells the lost connection, never that the reminder's link names no document.
void TestCalendarPanel::aDocumentNotReadForALostConnectionSaysSo()
{
    // Ending a session mid-read is done only on PostgreSQL, so other runs skip this test.
    if (!TestSupport::isPostgresRun())
        QSKIP("a session is ended on PostgreSQL only");
    const MetaObject *contracts = objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
    QVERIFY(contracts);
    const QString table = StoredNames::qualified(contracts->schema, contracts->storedName);
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    // Set up before the list opens, since opening the list is what reads B's contract row.
    QVERIFY(TestSupport::cutSessionAtRead(dbUtils->getDb(), table, false, QStringLiteral("%") + contractUuid + QStringLiteral("%"), 2));
    QWidget *list = openList(panel.data());
    // Confirms the session really was cut, so the page checks below test the lost-connection path
    // and not an ordinary read.
    QVERIFY(TestSupport::sessionWasCut(dbUtils->getDb(), table));
    QVERIFY(list);
    QFile file(systemUtils->generateTmpPath(QStringLiteral("notificationsList.html")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    // B's line carries the lost-connection text, escaped for HTML, followed by B's name. page is
    // printed on failure.
    QVERIFY2(page.contains(QStringLiteral("<div style ='text-indent: 10px'>Документ не прочитан: %1<br></div>"
                                          "<div style ='text-indent: 10px'>(Продлить контракт)<br></div>")
                               .arg(ConnectionState::lostText(true).toHtmlEscaped())),
             qPrintable(page));
    // The reminder whose document is not stored still says so.
    QCOMPARE(page.count(QStringLiteral("Неверная ссылка на документ")), 1);
}

// Another program respells the contract's UUID, which the next start brings back to the one
// form: its reminder still names it and offers its links meanwhile. A UUID that only holds the
// link's digits among other text is another record's.
// Another program's raw write of a contract's UUID in another spelling (or back): whether it
// changed the one row.
static bool respell(const QString &was, const QString &now)
{
    const MetaObject *contracts = objectHelper->metaObjectByAlias(QStringLiteral("ДоговорныеДокументы"));
    if (!contracts)
        return false;
    QSqlQuery query(dbUtils->getDb());
    // Table and field names come from the metadata and both values are bound, so braces, blanks
    // and no-break spaces in a spelling reach the row as they are.
    query.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?")
                      .arg(StoredNames::qualified(contracts->schema, contracts->storedName),
                           StoredNames::quoted(contracts->field(contracts->uuidField())->storedName)));
    query.addBindValue(now);
    query.addBindValue(was);
    return query.exec() && query.numRowsAffected() == 1;
}

void TestCalendarPanel::aDocumentWhoseUuidIsRespeltIsStillNamed_data()
{
    // CAPITALS is a marker that the test turns into the upper-cased UUID; the other spellings put
    // the UUID in place of %1.
    QTest::addColumn<QString>("spelling"); // %1: the contract's UUID in the one form
    QTest::addColumn<bool>("named");
    QTest::newRow("in capitals") << "CAPITALS" << true;
    QTest::newRow("in braces with blanks around") << " {%1}\n" << true;
    QTest::newRow("after a no-break space") << QStringLiteral("\u00A0%1") << true;
    // Extra text after the UUID makes it another record's value, so B's link no longer names it.
    QTest::newRow("with more text after it") << "%1 (копия)" << false;
}

void TestCalendarPanel::aDocumentWhoseUuidIsRespeltIsStillNamed()
{
    QFETCH(QString, spelling);
    QFETCH(bool, named);
    // For example, " {%1}\n" becomes the UUID inside braces with a blank before and a newline
    // after.
    const QString respelt = spelling == QLatin1String("CAPITALS") ? contractUuid.toUpper() : spelling.arg(contractUuid);
    QVERIFY(respell(contractUuid, respelt));
    // The guard writes the one form back even when a QVERIFY below returns early, so later tests
    // read the contract by its usual UUID.
    const auto restored = qScopeGuard([&] { respell(respelt, contractUuid); });
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    QVERIFY(openList(panel.data()));
    QFile file(systemUtils->generateTmpPath(QStringLiteral("notificationsList.html")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    // With B named, its delete link appears and only C prints the bad-link line. Otherwise B
    // prints one too, giving 2.
    QCOMPARE(page.contains(QStringLiteral("#delete#%1#").arg(id(QStringLiteral("B")))), named);
    QCOMPARE(page.count(QStringLiteral("Неверная ссылка на документ")), named ? 1 : 2);
    QVERIFY2(named || page.contains(QStringLiteral("Неверная ссылка на документ<br></div>"
                                                   "<div style ='text-indent: 10px'>(Продлить контракт)")),
             qPrintable(page));
}

// kuznetsova's own reminder about a contract: what her list tells of it is the same whether the
// contract's UUID is kept in the one form or another program respelt it meanwhile.
void TestCalendarPanel::aRespeltUuidTellsHerNoMoreThanTheOneForm_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("spelling"); // %1: the UUID in the one form
    QTest::newRow("contract in capitals") << contractUuid << "CAPITALS";
    QTest::newRow("contract in braces") << contractUuid << "{%1}";
}

void TestCalendarPanel::aRespeltUuidTellsHerNoMoreThanTheOneForm()
{
    QFETCH(QString, uuid);
    QFETCH(QString, spelling);
    // The user with code 5 is both recipient and shown reader. The reminder has blueType and names
    // the UUID of the current data row.
    const quint64 hers = PluginTestBed::insert(
        notifications, notification(QStringLiteral("Её напоминание"), 5, 1, QDate::currentDate(), blueType, uuid));
    QVERIFY(hers);
    // pageAs leaves the connection on the user with code 5, so the guard reconnects as demo before
    // it removes the reminder.
    const auto removed = qScopeGuard([&] { QVERIFY(bed.demo.connectUser(QStringLiteral("demo"))); removeNotification(hers); });
    // Returns the list page as the given login sees it, or an empty string when the login, the
    // panel, the list or the file fails.
    const auto pageAs = [this](const QString &login) {
        if (!bed.demo.connectUser(login))
            return QString();
        QWidget host;
        QScopedPointer<ObjectWidget> panel(makePanel(&host));
        if (!panel || !openList(panel.data()))
            return QString();
        QFile file(systemUtils->generateTmpPath(QStringLiteral("notificationsList.html")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString inOneForm = pageAs(QStringLiteral("kuznetsova"));
    QVERIFY(inOneForm.contains(QStringLiteral("Её напоминание")));
    // Back to demo before the raw rewrite of the UUID.
    QVERIFY(bed.demo.connectUser(QStringLiteral("demo")));
    const QString respelt = spelling == QLatin1String("CAPITALS") ? uuid.toUpper() : spelling.arg(uuid);
    QVERIFY(respell(uuid, respelt));
    const auto restored = qScopeGuard([&] { respell(respelt, uuid); });
    const QString afterRespelling = pageAs(QStringLiteral("kuznetsova"));
    // This narrower check runs first so a difference in the bad-link line gives a plain failure;
    // the full comparison follows.
    QCOMPARE(afterRespelling.contains(QStringLiteral("Неверная ссылка")), inOneForm.contains(QStringLiteral("Неверная ссылка")));
    QCOMPARE(afterRespelling, inOneForm);
}

void TestCalendarPanel::clickOnTheEditLinkOpensTheNotification()
{
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    QWidget *list = openList(panel.data());
    QVERIFY(list);
    // Enlarged and laid out before the click, because clickInPage clicks at the element's page
    // position inside the view.
    list->resize(407, 700);
    QApplication::processEvents();
    QList<QStringList> requests;
    // Records every operation request while the click runs. The connection is removed right after,
    // so requests from later tests do not reach this local list.
    auto connection = connect(objectGuiHelper, &ObjectGuiHelper::operationRequested, this,
                              [&requests](const ObjectInfo &object, const ObjectInfo &, const QString &operation) {
                                  requests << QStringList{object.alias, QString::number(object.id), operation};
                              });
    const QString selector = QStringLiteral("a[href*='#edit#%1#'] img").arg(id(QStringLiteral("B")));
    QVERIFY(clickInPage(list, selector));
    disconnect(connection);
    const ObjectInfo table = PluginTestBed::table(notifications);
    // A GET on the notifications table must be among the requests. The failure message shows how
    // many requests arrived.
    QVERIFY2(requests.contains(QStringList{table.alias, QString::number(table.id), QStringLiteral("GET")}),
             qPrintable(QStringLiteral("%1").arg(requests.size())));
    // The notification's card is open; the page stays as it was.
    QVERIFY(objectGuiHelper->findObjectWidget(PluginTestBed::item(id(QStringLiteral("B"))), table,
                                              QStringLiteral("baseItemDialog")));
    // Opening the card must produce no message at all.
    QCOMPARE(bed.recorder->count(), 0);
}

void TestCalendarPanel::clickOnARecordCaptionOpensTheRecord()
{
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    QWidget *list = openList(panel.data());
    QVERIFY(list);
    QList<QStringList> requests;
    auto connection = connect(objectGuiHelper, &ObjectGuiHelper::operationRequested, this,
                              [&requests](const ObjectInfo &object, const ObjectInfo &parent, const QString &operation) {
                                  requests << QStringList{object.alias, parent.alias, QString::number(parent.id), operation};
                              });
    // The list's link handler is called directly with a link built on the page file's URL, instead
    // of clicking a rendered anchor.
    const QUrl page = QUrl::fromLocalFile(systemUtils->generateTmpPath(QStringLiteral("notificationsList.html")));
    const ObjectInfo contracts = PluginTestBed::table(QStringLiteral("ДоговорныеДокументы"));
    const quint64 contract = PluginTestBed::ids(contracts, QStringLiteral("ДоговорныеДокументы.УУИД = '%1'").arg(contractUuid)).value(0);
    QVERIFY(contract);
    QUrl link(page);
    // The fragment names the contracts table by alias and id and then the contract as a dict_item.
    link.setFragment(QStringLiteral("%1:%2#dict_item:%3").arg(contracts.alias).arg(contracts.id).arg(contract));
    QVERIFY(QMetaObject::invokeMethod(list, "webView_linkClicked", Q_ARG(QUrl, link)));
    disconnect(connection);
    // The first request must be a GET of a dict item whose parent is the contracts table; the card
    // must then be open.
    QCOMPARE(requests.value(0), (QStringList{MetabaseConstants::dictItem, contracts.alias, QString::number(contracts.id),
                                             QStringLiteral("GET")}));
    QVERIFY(objectGuiHelper->findObjectWidget(PluginTestBed::item(contract), contracts, QStringLiteral("baseItemDialog")));
}

void TestCalendarPanel::dayOfTheMonthCalendarOpensItsOwnList()
{
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    QPointer<QWidget> list = openList(panel.data());
    QVERIFY(list);
    QWidget *calendarWindow = list->property("smallCalendarWidget").value<QWidget *>();
    QVERIFY(calendarWindow);
    // The calendar window exists as soon as a list opens, but stays hidden until its date caption
    // is used.
    QVERIFY(!calendarWindow->isVisible());
    // The date caption is the way to the calendar; the month is named in Russian.
    auto *caption = list->findChild<QLabel *>(QStringLiteral("dateLabel"));
    QVERIFY(caption && caption->text().contains(QStringLiteral("href=")));
    const QStringList months{QStringLiteral("января"), QStringLiteral("февраля"), QStringLiteral("марта"),
                             QStringLiteral("апреля"), QStringLiteral("мая"), QStringLiteral("июня"),
                             QStringLiteral("июля"), QStringLiteral("августа"), QStringLiteral("сентября"),
                             QStringLiteral("октября"), QStringLiteral("ноября"), QStringLiteral("декабря")};
    const QDate today = QDate::currentDate();
    // The day as two digits followed by the month in the genitive; dd pads, so the 5th reads 05.
    QVERIFY2(caption->text().contains(QStringLiteral(">%1 %2<").arg(today.toString(QStringLiteral("dd")),
                                                                     months.at(today.month() - 1))),
             qPrintable(caption->text()));
    emit caption->linkActivated(QStringLiteral("1"));
    QVERIFY(calendarWindow->isVisible());
    QCOMPARE(calendarWindow->windowTitle(), QStringLiteral("Календарь"));
    // Shown at a fixed size of 454 by 381, with weeks starting on Monday.
    QCOMPARE(calendarWindow->size(), QSize(454, 381));
    auto *calendar = calendarWindow->findChild<QCalendarWidget *>(QStringLiteral("calendarWidget"));
    QVERIFY(calendar);
    QCOMPARE(calendar->firstDayOfWeek(), Qt::Monday);
    // Days and months in Russian.
    auto *grid = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    QVERIFY(grid);
    QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("пн"));
    QCOMPARE(grid->model()->index(0, 6).data().toString(), QStringLiteral("вс"));
    const QStringList monthNames{QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"),
                                 QStringLiteral("Апрель"), QStringLiteral("Май"), QStringLiteral("Июнь"),
                                 QStringLiteral("Июль"), QStringLiteral("Август"), QStringLiteral("Сентябрь"),
                                 QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};
    auto *monthButton = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(monthButton);
    // Compared in lower case, so only the month named, not its capitalisation, matters.
    QCOMPARE(monthButton->text().toLower(), monthNames.at(calendar->monthShown() - 1).toLower());
    QApplication::processEvents();
    QVERIFY(calendarWindow->grab().save(renderFolder() + QStringLiteral("/month-calendar.png"), "PNG"));

    // A day with the user's reminders, then an empty one: each gets a list of its own; only the
    // panel's list is closed.
    const QDate yesterday = QDate::currentDate().addDays(-1);
    const QDate empty = QDate::currentDate().addDays(-400);
    // Activating a day opens that day's list and closes the panel's own list. After the deferred
    // deletes the QPointer is null.
    calendar->setSelectedDate(yesterday);
    emit calendar->activated(yesterday);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!list);
    calendar->setSelectedDate(empty);
    // A second activated day opens another list. The first calendar list stays open, and so does
    // the calendar.
    emit calendar->activated(empty);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(calendarWindow->isVisible());
    QList<QWidget *> opened = windowsNamed(QStringLiteral("NotificationWidget"));
    QCOMPARE(opened.size(), 2);
    // topLevelWidgets gives no fixed order, so the two lists are told apart by shownDate.
    QWidget *forYesterday = opened.value(0)->property("shownDate").toDate() == yesterday ? opened.value(0) : opened.value(1);
    QWidget *forEmpty = forYesterday == opened.value(0) ? opened.value(1) : opened.value(0);
    QCOMPARE(forYesterday->property("shownDate").toDate(), yesterday);
    QCOMPARE(forEmpty->property("shownDate").toDate(), empty);
    QVERIFY(pageOf(forYesterday).contains(QStringLiteral("#delete#%1#").arg(id(QStringLiteral("E")))));
    // E is yesterday's only reminder, so that page links it. The empty day's page shows the
    // no-reminders text.
    QVERIFY(pageOf(forEmpty).contains(QStringLiteral("На эту дату напоминания отсутствуют")));
    auto *day = forEmpty->findChild<QLabel *>(QStringLiteral("tonightLabel"));
    QVERIFY(day);
    const QStringList weekdays{QStringLiteral("Понедельник"), QStringLiteral("Вторник"), QStringLiteral("Среда"),
                               QStringLiteral("Четверг"), QStringLiteral("Пятница"), QStringLiteral("Суббота"),
                               QStringLiteral("Воскресенье")};
    // dayOfWeek runs 1 for Monday to 7 for Sunday, hence the minus one: a Wednesday gives 3 and
    // "Среда".
    QCOMPARE(day->text(), QStringLiteral("<FONT COLOR=#FFFFFF>%1</FONT>").arg(weekdays.at(empty.dayOfWeek() - 1)));
    // Only the list for today links its date caption to the calendar.
    QVERIFY(!forEmpty->findChild<QLabel *>(QStringLiteral("dateLabel"))->text().contains(QStringLiteral("href=")));
}

void TestCalendarPanel::monthCalendarMarksTheUsersDays()
{
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    QWidget *list = openList(panel.data());
    QVERIFY(list);
    QWidget *calendarWindow = list->property("smallCalendarWidget").value<QWidget *>();
    QVERIFY(calendarWindow);
    auto *calendar = calendarWindow->findChild<QCalendarWidget *>(QStringLiteral("calendarWidget"));
    QVERIFY(calendar);
    calendarWindow->show();
    const QDate today = QDate::currentDate();
    const QDate yesterday = today.addDays(-1);
    // A day of this month with no reminder of the user's.
    QDate unmarked = today.addDays(today.day() < 15 ? 7 : -7);
    const QVariantList listed = panel->property("dayNotificationIds").toList();
    QVERIFY(!listed.isEmpty());
    // Today is selected so its cell shows both the mark colour and the selection frame.
    calendar->setSelectedDate(today);
    QApplication::processEvents();
    // Grabbed from the calendar itself, the coordinate space cellOf returns.
    const QImage image = calendar->grab().toImage();

    const QRect todayCell = cellOf(calendar, today);
    const QRect yesterdayCell = cellOf(calendar, yesterday);
    const QRect unmarkedCell = cellOf(calendar, unmarked);
    QVERIFY(todayCell.isValid() && yesterdayCell.isValid() && unmarkedCell.isValid());
    // Today: marked and selected, so blue with a red frame four pixels in.
    QCOMPARE(image.pixelColor(todayCell.left() + 1, todayCell.top() + 1), QColor(QStringLiteral("#1E90FF")));
    QVERIFY(hasTodayFrame(image, todayCell));
    // Yesterday: white with the envelope; a day without reminders has none and no frame.
    QCOMPARE(image.pixelColor(yesterdayCell.left() + 1, yesterdayCell.top() + 1), QColor(Qt::white));
    QVERIFY(hasEnvelope(image, yesterdayCell));
    QVERIFY(!hasEnvelope(image, unmarkedCell));
    QVERIFY(!hasTodayFrame(image, unmarkedCell));
    QVERIFY(!hasTodayFrame(image, yesterdayCell));
}

void TestCalendarPanel::mainWindowShowsTheBadge()
{
    DBViewerMainWindow window;
    window.build();
    // build must give exactly one panel, and that panel must be a CalendarPanel.
    QCOMPARE(window.getPanels().size(), 1);
    ObjectWidget *panel = window.getPanels().first();
    QCOMPARE(QLatin1String(panel->metaObject()->className()), QLatin1String("CalendarPanel"));
    auto *label = panel->getWidget()->findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(label);
    QCOMPARE(label->text(), panel->property("dayCount").toString());
    // Logged in as demo, who has reminders of today, so the badge counts more than zero.
    QVERIFY(panel->property("dayCount").toInt() > 0);
    window.resize(1000, 640);
    window.show();
    QApplication::processEvents();
    QVERIFY(panel->getWidget()->isVisible());
    // The panel's rectangle, mapped into the window, must lie inside the menu bar's geometry.
    QVERIFY(window.menuBar()->geometry().contains(
        QRect(panel->getWidget()->mapTo(&window, QPoint()), panel->getWidget()->size())));
    QVERIFY(window.grab().save(renderFolder() + QStringLiteral("/mainwindow-calendarpanel.png"), "PNG"));
}

void TestCalendarPanel::deleteLinkRemovesTheNotification_data()
{
    // Rows run in order: B is deleted from today's list, then E from yesterday's. Neither is
    // restored, and the last test relies on B being gone.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fromCalendar");   // the list of yesterday that the month calendar opens
    QTest::newRow("today's list") << QStringLiteral("B") << false;
    QTest::newRow("another date's list") << QStringLiteral("E") << true;
}

void TestCalendarPanel::deleteLinkRemovesTheNotification()
{
    QFETCH(QString, name);
    QFETCH(bool, fromCalendar);
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    const int before = panel->property("dayCount").toInt();
    QWidget *list = openList(panel.data());
    QVERIFY(list);
    const QDate yesterday = QDate::currentDate().addDays(-1);
    // Activating yesterday closes the panel's list, so exactly one visible list, yesterday's,
    // remains.
    if (fromCalendar) {
        auto *calendar = list->property("smallCalendarWidget").value<QWidget *>()->findChild<QCalendarWidget *>();
        QVERIFY(calendar);
        calendar->setSelectedDate(yesterday);
        emit calendar->activated(yesterday);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<QWidget *> opened = windowsNamed(QStringLiteral("NotificationWidget"));
        QCOMPARE(opened.size(), 1);
        list = opened.first();
        QCOMPARE(list->property("shownDate").toDate(), yesterday);
    }
    list->resize(407, 700);
    QApplication::processEvents();
    const quint64 gone = id(name);
    // The click hits the image inside the anchor whose href carries the notification's id. The row
    // must then be gone from the table.
    QVERIFY(clickInPage(list, QStringLiteral("a[href*='#delete#%1#'] img").arg(gone)));
    QVERIFY(!PluginTestBed::ids(notifications).contains(gone));
    QCOMPARE(bed.recorder->count(), 1);
    QCOMPARE(bed.recorder->last().message, QStringLiteral("Уведомление успешно удалено"));
    QCOMPARE(bed.recorder->last().caption, QStringLiteral("Удаление уведомления"));
    // Told as news, not as an error.
    QCOMPARE(bed.recorder->last().kind, MessageSink::Info);
    // The lists of the list's date and its page follow; today's count only for today's list.
    if (fromCalendar) {
        QVERIFY(!panel->property("dateNotificationIds").toList().contains(gone));
        QCOMPARE(panel->property("dayCount").toInt(), before);
        QVERIFY(pageOf(list).contains(QStringLiteral("На эту дату напоминания отсутствуют")));
    } else {
        // A delete from today's list lowers the count by one. The page is rebuilt without B, and A
        // stays on it.
        QCOMPARE(panel->property("dayCount").toInt(), before - 1);
        QVERIFY(!panel->property("dayNotificationIds").toList().contains(gone));
        const QString page = pageOf(list);
        QVERIFY(!page.contains(QStringLiteral("#delete#%1#").arg(gone)));
        QVERIFY(page.contains(QStringLiteral("#delete#%1#").arg(id(QStringLiteral("A")))));
    }
}

void TestCalendarPanel::deleteOfAGoneNotificationReportsNoSuccess()
{
    QWidget host;
    QScopedPointer<ObjectWidget> panel(makePanel(&host));
    QVERIFY(panel);
    QWidget *list = openList(panel.data());
    QVERIFY(list);
    const quint64 gone = id(QStringLiteral("B"));      // deleted by the test before
    QUrl link = QUrl::fromLocalFile(systemUtils->generateTmpPath(QStringLiteral("notificationsList.html")));
    // The #delete#id# part names the notification, as in the page links the delete test clicks.
    link.setFragment(QStringLiteral("dict_table:1#dict_item:1#delete#%1#").arg(gone));
    const int rowsBefore = PluginTestBed::ids(notifications).size();
    QVERIFY(QMetaObject::invokeMethod(list, "webView_linkClicked", Q_ARG(QUrl, link)));
    // No row may be removed. The single message is an error, not the success text.
    QCOMPARE(PluginTestBed::ids(notifications).size(), rowsBefore);
    QCOMPARE(bed.recorder->count(), 1);
    QCOMPARE(bed.recorder->last().message, QStringLiteral("Уведомление не удалено"));
    QCOMPARE(bed.recorder->last().kind, MessageSink::Error);
    // The page was built again all the same.
    QVERIFY(QFile::exists(systemUtils->generateTmpPath(QStringLiteral("notificationsList.html"))));
}

// QTEST_MAIN builds a QApplication, which the widgets, the web views and the grab calls in these
// tests need.
QTEST_MAIN(TestCalendarPanel)
#include "tst_calendarpanel.moc"
