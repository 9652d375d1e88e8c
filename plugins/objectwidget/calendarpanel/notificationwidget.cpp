/*
 * Builds and runs the reminder list window. The form lays out a caption bar and a frame that holds
 * a web view, and the widget fills that view with an HTML page of one date's notifications grouped
 * by colour. pageText walks the colours and adds one block per matching notification from
 * notificationBlock, which reads the linked record by its UUID and renders a caption link with
 * edit and delete links. Clicks come back through webView_linkClicked, which opens the record or
 * edits or deletes the notification; a delete refreshes the panel and redraws shownDate. The month
 * calendar is a separate window, created here and released in the destructor.
 */
#include "notificationwidget.h"

#include <QBrush>
#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRadialGradient>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebPage>

#include "calendarpanel.h"
#include "connectionstate.h"
#include "datahelper.h"
#include "heldunit.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "notificationrows.h"
#include "objectqvariantproperty.h"
#include "recordaccesspolicy.h"
#include "smallcalendarwidget.h"
#include "systemutils.h"
#include "webview.h"

namespace {

// Alias written as the record part of every link, and used as the object of the record-level
// delete.
const QString dictItem = QStringLiteral("dict_item");
const QString pageFileName = QStringLiteral("notificationsList.html");
const QString lineFeed = QStringLiteral("\n");
// Opens each indented line of a block; every use closes it with "</div>".
const QString indentedDiv = QStringLiteral("<div style ='text-indent: 10px'>");

using namespace NotificationRows;

// Texts from the records go into the page as text, never as markup.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// A local file as the page addresses it: "file:///path", or "file://localhost/path".
QString fileUrl(const QString &path, bool withHost = false)
{
    QUrl url = QUrl::fromLocalFile(path);
    if (withHost)
        url.setHost(QStringLiteral("localhost"));
    // Escaped because the page puts the address inside an attribute, where a bare "&" would be
    // read as markup.
    return escaped(url.toString(QUrl::FullyEncoded));
}

// Whether the text is a UUID as records keep it: the 8-4-4-4-12 lower-case hexadecimal digits.
bool isUuidInOneForm(const QString &text)
{
    // Parsed and printed back without braces; only a text that prints back unchanged passes, so
    // "{...}" or upper-case digits fail.
    return QUuid(text).toString(QUuid::WithoutBraces) == text;
}

// The meta-query literal of a text: quoted, inner quotes doubled.
QString literal(const QString &text)
{
    // Example: O'Brien becomes 'O''Brien', so the quote cannot end the literal early.
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

// Looks the notifications table up by alias among dict_table/dict_tables; callers read an id of 0
// as no table.
ObjectHelper::ObjectInfo notificationsTableInfo()
{
    if (!objectHelper)
        return ObjectHelper::ObjectInfo();
    return objectHelper->getObjectByAlias(notificationsTable, ObjectHelper::ObjectInfo(dictTable, 0),
                                          ObjectHelper::ObjectInfo(dictTables, 0));
}

// Whether the notification table still holds a row of that id.
bool notificationExists(quint64 id)
{
    // A unit that cannot be made or loaded counts as "no such row", so edit and delete do nothing.
    HeldUnit unit(HeldUnit::ofTable(notificationsTable, dictTable, dictTables));
    if (!unit || !unit.load())
        return false;
    // Linear scan over every loaded row, passing the count to each getObjectDataItem call.
    const int count = unit.count();
    for (int i = 0; i < count; ++i)
        if (unit->getObjectDataItem(i, count).id == id)
            return true;
    return false;
}

// Runs an operation with the property "objectId"; frees the property unless a logic took it.
void runWithObjectId(bool child, const ObjectHelper::ObjectInfo &object, const QString &operation, quint64 id)
{
    if (!objectGuiHelper)
        return;
    // A new property for each call; the QPointer tells afterwards whether something deleted it.
    auto *property = new ObjectQVariantProperty(MetabaseConstants::objectIdKey, QVariant::fromValue<quint64>(id), true,
                                                QVariant());
    QPointer<ObjectProperty> guard(property);
    const QList<ObjectProperty *> properties{property};
    if (child)
        objectGuiHelper->executeChildOperation(object, ObjectHelper::ObjectInfo(QString(), 0), operation, properties);
    else
        objectGuiHelper->executeOperation(object, ObjectHelper::ObjectInfo(QString(), 0), operation, properties);
    // Only a property that is still alive and has no parent is freed here, so one adopted or
    // deleted by the operation is not deleted twice.
    if (guard && !guard->parent())
        delete property;
}

// One "alias:id" piece of a link fragment.
struct LinkPart
{
    QString alias;
    quint64 id = 0;
};

// Example: "dict_item:42" gives alias "dict_item" and id 42; a missing or non-numeric id gives 0,
// and an empty text gives an empty alias.
LinkPart linkPart(const QString &text)
{
    const QStringList pieces = text.split(QLatin1Char(':'));
    LinkPart part;
    part.alias = pieces.value(0);
    part.id = pieces.value(1).toULongLong();
    return part;
}

} // namespace

// Fixed width of 407 (the same minimum and maximum), free height: the caption frame takes row 0
// and the web view frame row 1.
void NotificationWidgetForm::setupUi(QWidget *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("NotificationWidget"));
    window->resize(407, 471);
    window->setMinimumSize(407, 0);
    window->setMaximumSize(407, 16777215);
    window->setWindowTitle(QStringLiteral("Напоминания"));
    gridLayout = new QGridLayout(window);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    frame = new QFrame(window);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    horizontalLayout = new QHBoxLayout(frame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    tonightLabel = new QLabel(frame);
    tonightLabel->setObjectName(QStringLiteral("tonightLabel"));
    QFont tonightFont;
    tonightFont.setFamily(QStringLiteral("Aharoni"));
    tonightFont.setPointSize(14);
    tonightFont.setBold(true);
    tonightFont.setWeight(75);
    tonightLabel->setFont(tonightFont);
    tonightLabel->setLayoutDirection(Qt::LeftToRight);
    tonightLabel->setText(
        QStringLiteral("<html><head/><body><p><span style=\" color:#ffffff;\">Сегодня</span></p></body></html>"));
    horizontalLayout->addWidget(tonightLabel);

    dateLabel = new QLabel(frame);
    dateLabel->setObjectName(QStringLiteral("dateLabel"));
    QFont dateFont;
    dateFont.setFamily(QStringLiteral("MS Shell Dlg 2"));
    dateFont.setPointSize(14);
    dateFont.setBold(true);
    dateFont.setWeight(75);
    dateLabel->setFont(dateFont);
    // Placeholder text; the constructor replaces it through setDateCaption.
    dateLabel->setText(
        QStringLiteral("<html><head/><body><p><span style=\" color:#ffffff;\">TextLabel</span></p></body></html>"));
    horizontalLayout->addWidget(dateLabel);
    gridLayout->addWidget(frame, 0, 0, 1, 1);

    webViewFrame = new QFrame(window);
    webViewFrame->setObjectName(QStringLiteral("webViewFrame"));
    webViewFrame->setFrameShape(QFrame::StyledPanel);
    webViewFrame->setFrameShadow(QFrame::Raised);
    webViewFrameLayout = new QVBoxLayout(webViewFrame);
    webViewFrameLayout->setObjectName(QStringLiteral("webViewFrameLayout"));
    // No spacing and no margins, so the web view added later fills the whole frame.
    webViewFrameLayout->setSpacing(0);
    webViewFrameLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(webViewFrame, 1, 0, 1, 1);
}

NotificationWidget::NotificationWidget(CalendarPanel *panel)
    : QWidget(nullptr), calendarPanel(panel)
{
    // A closed list window goes; the panel and the month calendar hold it through guarded pointers.
    setAttribute(Qt::WA_DeleteOnClose);
    ui = new NotificationWidgetForm;
    ui->setupUi(this);

    // The form comes first because the web view goes into its frame.
    webView = new WebView(ui->webViewFrame);
    // DelegateAllLinks makes the view emit linkClicked instead of navigating, so every link on the
    // page reaches webView_linkClicked.
    webView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(webView, &QWebView::linkClicked, this, &NotificationWidget::webView_linkClicked);
    ui->webViewFrameLayout->addWidget(webView);

    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(QStringLiteral("#2a303d")), Qt::SolidPattern));
    setPalette(pal);

    // Today's date as a link: the dateLabel's linkActivated, connected below, opens the month
    // calendar.
    setDateCaption(QDate::currentDate(), true);
    setDayCaption(QDate::currentDate());

    // The month calendar is made now but stays hidden until the date caption is clicked.
    smallCalendarWidget = new SmallCalendarWidget(panel);
    smallCalendarWidget->setWindowTitle(QStringLiteral("Календарь"));

    connect(ui->dateLabel, &QLabel::linkActivated, this, &NotificationWidget::showSmallCalendarWidget);
    showTodayNotifications();
}

NotificationWidget::~NotificationWidget()
{
    // The month calendar may be the window that closed this one, from inside its own slot, and
    // may still be in use: a hidden one goes with the event loop, a shown one when it is closed.
    if (smallCalendarWidget) {
        if (smallCalendarWidget->isVisible())
            smallCalendarWidget->setAttribute(Qt::WA_DeleteOnClose);
        else
            smallCalendarWidget->deleteLater();
    }
    // The form is not a QObject, so it is deleted by hand; the widgets it points to belong to this
    // window.
    delete ui;
}

QWidget *NotificationWidget::getSmallCalendarWindow() const
{
    return smallCalendarWidget.data();
}

void NotificationWidget::setDateCaption(QDate date, bool asLink)
{
    // deleteNotification later reads shownDate to decide which day to refresh and redraw.
    shownDate = date;
    // The program's language (Russian), not the system's locale.
    const QString text = QLocale().toString(date, QStringLiteral("dd MMMM"));
    if (asLink)
        ui->dateLabel->setText(QStringLiteral("<a style=\"color: #FFFFFF\" href=\"1\">%1</a>").arg(text));
    else
        ui->dateLabel->setText(QStringLiteral("<FONT COLOR=#FFFFFF>%1</FONT>").arg(text));
}

void NotificationWidget::setDayCaption(QDate date)
{
    // Today is shown as "Сегодня"; any other date shows its weekday name with the first character
    // upper-cased, and an empty name is left as it is.
    if (date == QDate::currentDate()) {
        ui->tonightLabel->setText(QStringLiteral("<FONT COLOR=#FFFFFF>Сегодня</FONT>"));
        return;
    }
    QString day = QLocale().toString(date, QStringLiteral("dddd"));
    if (!day.isEmpty())
        day[0] = day.at(0).toUpper();
    ui->tonightLabel->setText(QStringLiteral("<FONT COLOR=#FFFFFF>%1</FONT>").arg(day));
}

QStringList NotificationWidget::getDateColors(QList<ObjectDataUnit::DataItem> notifications, QDate date)
{
    // Empty when the panel is gone, because the panel is held by a QPointer.
    return calendarPanel ? calendarPanel->colorsOn(notifications, date) : QStringList();
}

QString NotificationWidget::pageFilePath()
{
    // An empty path means there is no file; showNotifications then sets the page from memory and
    // removePageFile does nothing.
    return systemUtils ? systemUtils->generateTmpPath(pageFileName) : QString();
}

QByteArray NotificationWidget::colorMark(const QString &color)
{
    // Transparent 17 x 17 canvas with a 16 x 16 ellipse at the origin; the gradient centred at (8,
    // 6) with radius 16 fades the colour into black toward the lower edge.
    QPixmap pixmap(17, 17);
    pixmap.fill(QColor(255, 255, 255, 0));
    {
        // The painter is scoped so that it ends before the pixmap is saved.
        QPainter painter(&pixmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::HighQualityAntialiasing, true);
        QColor c;
        c.setNamedColor(color);
        painter.setPen(c);
        QRadialGradient gradient(QPointF(8.0, 6.0), 16.0);
        gradient.setColorAt(0, c);
        gradient.setColorAt(1, QColor(QStringLiteral("#000000")));
        painter.setBrush(gradient);
        painter.drawEllipse(QRect(0, 0, 16, 16));
    }
    // The PNG bytes go into memory; pageText base64-encodes them into a data URL, so the mark
    // needs no file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pixmap.save(&buffer, "PNG");
    return bytes;
}

QString NotificationWidget::notificationBlock(const ObjectDataUnit::DataItem &notification,
                                              const ObjectDataUnit::DataItem &type) const
{
    // A type naming a parent document type links to a record through СсылкаНаЗапись; otherwise the
    // link is read from СсылкаНаДокумент.
    const bool toRecord = !text(type, QStringLiteral("ТипРодительскогоДокумента")).isEmpty();
    // Records keep their UUIDs in one form; a reminder stored before its link was kept so may
    // spell it otherwise.
    const QString link = RecordAccessPolicy::canonicalUuid(
        text(notification, toRecord ? QStringLiteral("СсылкаНаЗапись") : QStringLiteral("СсылкаНаДокумент")));
    const QString missing = indentedDiv + (toRecord ? QStringLiteral("Неверная ссылка на запись")
                                                    : QStringLiteral("Неверная ссылка на документ"));
    // The placeholders give "#alias:tableId#dict_item:rowId", which webView_linkClicked splits on
    // "#"; %5 is the caption.
    QString anchor = QStringLiteral("<a class=\"detailed-search\" href=\"#%1:%2#%3:%4\">%5</a>");
    if (!toRecord)
        anchor += lineFeed;

    // The records are read from the unit named by the type's ТипДокумента; with no unit, the
    // notification gets no block at all.
    HeldUnit records(HeldUnit::ofMetaAlias(text(type, QStringLiteral("ТипДокумента"))));
    if (!records)
        return QString();
    const QString uuidField = records->getDataUnit().uuidFieldName;
    const QString column = QStringLiteral("%1.%2").arg(records.table(), uuidField);
    // Taken before the read so lostSince can tell whether the connection was lost during it.
    const quint64 losses = ConnectionState::instance().losses();
    // First, an exact match of the UUID column against the link as a quoted literal.
    bool read = records.load({QStringLiteral("%1 = %2").arg(column, literal(link))});
    QList<ObjectDataUnit::DataItem> rows;
    for (int i = 0, count = records.count(); read && i < count; ++i)
        rows << records->getObjectDataItem(i, count);
    // A record whose UUID another program spelt otherwise (capitals, braces, blanks around) keeps
    // that spelling until the next start brings it to the one form: the rows holding the link's
    // digits are read, and those whose UUID is the link in another spelling are its document.
    if (read && rows.isEmpty() && isUuidInOneForm(link)) {
        // Example: the link "ab12…" also matches a stored "{AB12…}"; the canonical comparison
        // below drops rows that merely contain the digits.
        read = records.load({QStringLiteral("%1 ILIKE %2").arg(column, literal(QLatin1Char('%') + link + QLatin1Char('%')))});
        for (int i = 0, count = records.count(); read && i < count; ++i) {
            const ObjectDataUnit::DataItem row = records->getObjectDataItem(i, count);
            if (RecordAccessPolicy::canonicalUuid(text(row, uuidField)) == link)
                rows << row;
        }
    }
    QString block;
    const int count = rows.size();
    if (!read || count == 0) {
        // A document not read is not told as a link naming nothing: the reason is shown, the lost
        // connection as such.
        const QString lost = read ? QString() : ConnectionState::instance().lostSince(losses);
        block += (read ? missing
                       : indentedDiv + escaped(QStringLiteral("Документ не прочитан: ")
                                               + (!lost.isEmpty() ? lost : records->lastError())))
                 + QStringLiteral("<br></div>");
        // In both failure cases, the notification's own name follows in parentheses.
        block += indentedDiv + QStringLiteral("(") + escaped(text(notification, QStringLiteral("Наименование")))
                 + QStringLiteral(")") + QStringLiteral("<br>") + QStringLiteral("</div>");
        return block;
    }
    // The table part of every link is built from the set object's alias and id.
    const ObjectHelper::ObjectInfo setObject = records->objectInfo();
    const QString tableAlias = escaped(setObject.alias);
    const QString tableId = QString::number(setObject.id);
    const QString dataUnitName = objectHelper ? objectHelper->getDataUnit(setObject, ObjectHelper::ObjectInfo()) : QString();
    QString author;
    // The author is the first panel user whose id equals АвторУведомления; the text stays empty
    // when none matches or the panel is gone.
    if (calendarPanel)
        for (const ObjectDataUnit::DataItem &user : calendarPanel->getUsers())
            if (matches(value(notification, QStringLiteral("АвторУведомления")), QVariant(user.id))) {
                author = text(user, QStringLiteral("Наименование"));
                break;
            }
    const QString notificationId = QString::number(notification.id);
    const QString comment = text(notification, QStringLiteral("Комментарий"));
    // Each found row gets a caption link, an "От" line with delete and edit icons, a comment line
    // if there is one, and a blank line.
    for (const ObjectDataUnit::DataItem &row : qAsConst(rows)) {
        const QString caption = dataHelper ? dataHelper->fillDataCaption(dataUnitName, row.id, false) : QString();
        const QString rowId = QString::number(row.id);
        block += anchor.arg(tableAlias, tableId, dictItem, rowId, escaped(caption));
        // Example fragment: "#alias:5#dict_item:42#delete#7#" carries table, record, action and
        // notification id as pieces 1 to 4.
        const QString deleteLink =
            QStringLiteral("<a  href=\"#%1:%2#%3:%4#delete#%5#\"> <img src=\"%6\" alt=\"Картинка для удаления\" align=\"right\" /></a>")
                .arg(tableAlias, tableId, dictItem, rowId, notificationId,
                     fileUrl(systemUtils->getImage(QStringLiteral("delete")), true));
        const QString editLink =
            QStringLiteral("     <a  href=\"#%1:%2#%3:%4#edit#%5#\"> <img src=\"%6\" alt=\"Картинка для редактирования\" align=\"right\" /></a>")
                .arg(tableAlias, tableId, dictItem, rowId, notificationId,
                     fileUrl(systemUtils->getImage(QStringLiteral("edit")), true));
        block += indentedDiv + QStringLiteral("От ") + escaped(author) + deleteLink + editLink + QStringLiteral("</div>");
        if (!comment.isEmpty())
            block += indentedDiv + QStringLiteral("Комментарий: ") + escaped(comment) + QStringLiteral("</div>");
        block += QStringLiteral("<br>");
    }
    return block;
}

QString NotificationWidget::pageText(const QDate &date, const QList<ObjectDataUnit::DataItem> &notifications,
                                     const QStringList &colors) const
{
    const QList<ObjectDataUnit::DataItem> types =
        calendarPanel ? calendarPanel->getNotificationTypes() : QList<ObjectDataUnit::DataItem>();
    QString page = QStringLiteral("<head>") + lineFeed + QStringLiteral("<meta charset=\"utf-8\">") + lineFeed
                   + QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\">")
                         .arg(fileUrl(systemUtils->getStyleSheetPath(QStringLiteral("searchResults"))))
                   + lineFeed + QStringLiteral("<body style=\"background-color:#2a303d\"></head>") + lineFeed;
    // With no colours, the page is a single white box saying there are no reminders.
    if (colors.isEmpty()) {
        page += QStringLiteral("<div style='background:White;width: 350px;-webkit-border-radius:10px;"
                               "-moz-border-radius: 10px;text-indent: 10px'>")
                + QStringLiteral("На эту дату напоминания отсутствуют") + QStringLiteral("</div>");
        return page;
    }
    // For each colour: its mark, the name of every type of that colour, then a white box of
    // blocks.
    for (const QString &color : colors) {
        page += QStringLiteral("<img src=") + QLatin1Char('"') + QStringLiteral("data:image/png;base64,")
                + QString::fromLatin1(colorMark(color).toBase64()) + QLatin1Char('"') + QStringLiteral(">");
        for (const ObjectDataUnit::DataItem &type : types)
            if (text(type, QStringLiteral("Цвет")) == color)
                page += QStringLiteral("<p1 class=\"search-positions\" style=\"color:White;background-color:#2a303d; "
                                       "line-height: 1.5;\" > %1 </p1>")
                            .arg(escaped(text(type, QStringLiteral("Наименование"))))
                        + QStringLiteral("<br>");
        page += QStringLiteral("<br>") + QStringLiteral("<div style='background:White;width: 350px;"
                                                        "-webkit-border-radius:10px;-moz-border-radius: 10px'>");
        // A notification on the date gets one block for each type of this colour whose id it
        // names.
        for (const ObjectDataUnit::DataItem &notification : notifications)
            for (const ObjectDataUnit::DataItem &type : types)
                if (isOn(notification, date) && text(type, QStringLiteral("Цвет")) == color
                    && matches(value(notification, QStringLiteral("ТипУведомления")), QVariant(type.id)))
                    page += notificationBlock(notification, type);
        page += QStringLiteral("</div>") + QStringLiteral("<br>");
    }
    return page;
}

void NotificationWidget::showNotifications(QDate date, QList<ObjectDataUnit::DataItem> notifications,
                                           QStringList colors)
{
    const QString path = pageFilePath();
    const QString page = pageText(date, notifications, colors);
    if (path.isEmpty() || !systemUtils->writeDataToFile(path, page.toUtf8())) {
        // Without a private folder to write to, the page is shown straight from memory.
        webView->setHtml(page, QUrl::fromLocalFile(path.isEmpty() ? systemUtils->getTmpDir() + QLatin1Char('/') : path));
        return;
    }
    webView->load(QUrl::fromLocalFile(path));
}

void NotificationWidget::showTodayNotifications()
{
    if (!calendarPanel)
        return;
    showNotifications(QDate::currentDate(), calendarPanel->getDayNotifications(), calendarPanel->getDayColors());
}

void NotificationWidget::removePageFile()
{
    const QString path = pageFilePath();
    // Only an existing file is removed.
    if (!path.isEmpty() && QFile::exists(path))
        systemUtils->removeFile(path);
}

void NotificationWidget::showSmallCalendarWidget()
{
    // After the calendar window has been deleted the pointer is null, and a new one is made, but
    // only while the panel lives.
    if (!smallCalendarWidget) {
        if (!calendarPanel)
            return;
        smallCalendarWidget = new SmallCalendarWidget(calendarPanel);
        smallCalendarWidget->setWindowTitle(QStringLiteral("Календарь"));
    }
    // raise brings an already shown calendar to the front.
    smallCalendarWidget->show();
    smallCalendarWidget->raise();
}

void NotificationWidget::webView_linkClicked(QUrl url)
{
    // The page address, then the fragment as written in the page: its "#" separate the parts.
    QString text = url.toString(QUrl::RemoveFragment);
    if (url.hasFragment())
        text += QLatin1Char('#') + url.fragment(QUrl::FullyDecoded);
    const QStringList pieces = text.split(QLatin1Char('#'));
    const LinkPart table = linkPart(pieces.value(1));
    const LinkPart record = linkPart(pieces.value(2));
    const QString action = pieces.value(3);
    const quint64 notificationId = pieces.value(4).toULongLong();
    if (!objectGuiHelper)
        return;
    // A link with no record part opens the table itself.
    if (record.alias.isEmpty()) {
        objectGuiHelper->executeOperation(ObjectHelper::ObjectInfo(table.alias, table.id),
                                          ObjectHelper::ObjectInfo(QString(), 0), MetabaseConstants::operationGET,
                                          QList<ObjectProperty *>());
        return;
    }
    // Delete and edit links are checked before the plain record link, which carries the same first
    // parts.
    if (action == QLatin1String("delete")) {
        deleteNotification(notificationId);
        return;
    }
    if (action == QLatin1String("edit")) {
        editNotification(notificationId);
        return;
    }
    // Any other link opens the record inside its table.
    objectGuiHelper->executeOperation(ObjectHelper::ObjectInfo(record.alias, record.id),
                                      ObjectHelper::ObjectInfo(table.alias, table.id), MetabaseConstants::operationGET,
                                      QList<ObjectProperty *>());
}

void NotificationWidget::editNotification(quint64 notificationId)
{
    const ObjectHelper::ObjectInfo table = notificationsTableInfo();
    // Nothing happens when there is no table, the id is 0, or the row is already gone.
    if (table.id == 0 || notificationId == 0 || !notificationExists(notificationId))
        return;
    // Runs the table's GET as a child operation with objectId set to the notification.
    runWithObjectId(true, table, MetabaseConstants::operationGET, notificationId);
}

void NotificationWidget::deleteNotification(quint64 notificationId)
{
    const ObjectHelper::ObjectInfo table = notificationsTableInfo();
    bool deleted = false;
    if (table.id != 0 && notificationId != 0 && notificationExists(notificationId)) {
        runWithObjectId(true, table, MetabaseConstants::operationDELETE, notificationId);
        // A table with no logic of its own leaves the row; the record's own delete removes it.
        if (notificationExists(notificationId))
            objectGuiHelper->executeOperation(ObjectHelper::ObjectInfo(dictItem, notificationId), table,
                                              MetabaseConstants::operationDELETE, QList<ObjectProperty *>());
        // Success is judged only by reading the table again, not by what the operations return.
        deleted = !notificationExists(notificationId);
    }
    // The page file is removed before the redraw writes it again.
    removePageFile();
    if (calendarPanel) {
        // The date being shown decides whether that date or today is refreshed and redrawn.
        if (shownDate != QDate::currentDate()) {
            calendarPanel->refreshForDate(shownDate);
            showNotifications(shownDate, calendarPanel->getDateNotifications(), calendarPanel->getDateColors());
        } else {
            calendarPanel->refreshToday();
            showNotifications(QDate::currentDate(), calendarPanel->getDayNotifications(), calendarPanel->getDayColors());
        }
    }
    if (!systemUtils)
        return;
    // The same call reports both outcomes; the last argument is false for the success message and
    // true for the failure with its advice.
    if (deleted)
        systemUtils->showErrorMessage(QStringLiteral("Уведомление успешно удалено"), QString(), QString(),
                                      QStringLiteral("Удаление уведомления"), false);
    else
        systemUtils->showErrorMessage(QStringLiteral("Уведомление не удалено"),
                                      QStringLiteral("Обновите список напоминаний и повторите удаление."), QString(),
                                      QStringLiteral("Удаление уведомления"), true);
}

#include "moc_notificationwidget.cpp"
