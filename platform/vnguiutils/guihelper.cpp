/*
 * Holds the widget helpers that windows share: panel and frame setup, short texts, date editors,
 * and the reading and showing of typed numbers and dates. Collapsible frames and marked line edits
 * keep their state in dynamic properties on the widgets themselves, so the helper keeps no map of
 * widgets. The one helper object is also the event filter that toggles collapsible headers. It
 * keeps a list of open data dialogs by task, which findTaskDialog prunes as dialogs are destroyed.
 * The static readers (plainNumber, readDate, readDateTime) feed the problem texts and
 * markUnreadable, which the date editor uses when the user leaves it.
 */
#include "guihelper.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "datainputdialog.h"
#include "fieldconstants.h"
#include "iconresources.h"
#include "systemutils.h"
#include "testrecorder.h"
#include "windowfit.h"

GuiHelper *guiHelper = nullptr;

namespace {
// Property names set on header frames (body, visibility flag, label) and on line edits (mark,
// saved tooltip), so the state travels with each widget.
const char *bodyProperty = "vnFrameBody";
const char *visibleProperty = "vnFrameBodyVisible";
const char *labelProperty = "vnFrameLabel";
const char *unreadableProperty = "vnUnreadable";
const char *ownToolTipProperty = "vnOwnToolTip";

// Shows a typed date in its usual form, or marks it when it reads as no date.
void settleDateText(QLineEdit *edit, bool withTime)
{
    // The problem is computed and applied first, so a text that now reads also loses an earlier
    // mark before any rewrite.
    const QString text = edit->text().trimmed();
    const QString problem = GuiHelper::dateProblem(text, withTime);
    GuiHelper::markUnreadable(edit, problem);
    if (text.isEmpty() || !problem.isEmpty())
        return;
    // A text such as "01022026" or "1.2.2026" becomes "01.02.2026"; with a time, "01.02.2026
    // 14:30" becomes "01.02.2026 14:30:00".
    const QString usual = withTime ? GuiHelper::readDateTime(text).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                   : GuiHelper::readDate(text).toString(QStringLiteral("dd.MM.yyyy"));
    // Comparing first avoids a setText, and its textChanged signal, when the text is already in
    // the usual form.
    if (usual != edit->text())
        edit->setText(usual);
}
}

GuiHelper::GuiHelper(QObject *parent) : QObject(parent)
{
    // The icons that windows and plugins name by ":/icons/icons/...".
    IconResources::load();
    // Parented to the helper, so it is deleted together with it.
    testRecorder = new TestRecorder(this);
    // Every program with windows makes one: its windows open with their buttons in sight.
    WindowFit::install();
}

GuiHelper::~GuiHelper()
{
    // Clears the global only when it still points here, so deleting some other helper leaves the
    // current one in place.
    if (guiHelper == this)
        guiHelper = nullptr;
}

void GuiHelper::init()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // A console QCoreApplication has no style sheet to set, and without systemUtils there is no
    // sheet to load.
    if (!app || !systemUtils)
        return;
    const QString style = systemUtils->getStyleSheet(QStringLiteral("vespera"));
    // Setting a style sheet re-polishes every widget, so it is set only when it differs; a second
    // call therefore does nothing.
    if (!style.isEmpty() && app->styleSheet() != style)
        app->setStyleSheet(style);
}

QString GuiHelper::getShortText(const QString &text, const QString &emptyText, int maxLength) const
{
    // Runs of whitespace, newlines included, become single blanks before the length is measured.
    const QString simple = text.simplified();
    if (simple.isEmpty())
        return emptyText;
    // A maxLength of zero or less means no limit.
    if (maxLength <= 0 || simple.size() <= maxLength)
        return simple;
    // With no room for text plus an ellipsis the text is only cut: maxLength 3 gives "abc".
    if (maxLength <= 3)
        return simple.left(maxLength);
    // For "abcdefghij" with maxLength 8: five characters plus "..." give "abcde...", exactly 8.
    return simple.left(maxLength - 3) + QStringLiteral("...");
}

void GuiHelper::setWidgetProperties(QWidget *widget, bool setFont, bool setMargins, bool setMinimumSize)
{
    if (!widget) {
        qWarning() << logLinePrefix(1) << "GuiHelper::setWidgetProperties: no widget";
        return;
    }
    if (systemUtils) {
        const QString icon = systemUtils->getImage(QStringLiteral("vespera"));
        if (!icon.isEmpty())
            widget->setWindowIcon(QIcon(icon));
    }
    if (setFont) {
        QFont font = widget->font();
        // pointSize() is -1 for a font set in pixels, so such fonts are left as they are; only
        // point sizes under 9 are raised.
        if (font.pointSize() > 0 && font.pointSize() < 9)
            font.setPointSize(9);
        widget->setFont(font);
    }
    if (setMargins && widget->layout())
        widget->layout()->setContentsMargins(6, 6, 6, 6);
    if (setMinimumSize)
        widget->setMinimumSize(qMax(widget->minimumWidth(), 200), qMax(widget->minimumHeight(), 100));
}

void GuiHelper::setTextToLineEdit(QLineEdit *lineEdit, const QString &text)
{
    if (!lineEdit)
        return;
    lineEdit->setText(text);
    // Without this a long text would show its end, where setText leaves the cursor.
    lineEdit->setCursorPosition(0);
}

QLineEdit *GuiHelper::initDateWidget(QWidget *container, bool withTime, bool withCalendar, bool readOnly,
                                     bool allowEmpty)
{
    if (!container) {
        qWarning() << logLinePrefix(1) << "GuiHelper::initDateWidget: no container";
        return nullptr;
    }
    // An existing layout of the container is reused, so callers may place other widgets in it
    // before or after.
    auto *layout = container->layout();
    if (!layout) {
        layout = new QHBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
    }
    auto *edit = new QLineEdit(container);
    // No validator: it would drop a pasted text without a word. What does not read is marked
    // when the user leaves the editor, and the mark goes once the text reads.
    connect(edit, &QLineEdit::editingFinished, edit, [edit, withTime]() { settleDateText(edit, withTime); });
    // While typing, the mark can only come off; it is put on only by settleDateText when editing
    // finishes.
    connect(edit, &QLineEdit::textChanged, edit, [edit, withTime](const QString &text) {
        if (isMarkedUnreadable(edit) && dateProblem(text, withTime).isEmpty())
            markUnreadable(edit, QString());
    });
    edit->setPlaceholderText(withTime ? QStringLiteral("дд.мм.гггг чч:мм:сс") : QStringLiteral("дд.мм.гггг"));
    edit->setReadOnly(readOnly);
    edit->setProperty("vnAllowEmpty", allowEmpty);
    layout->addWidget(edit);
    if (withCalendar) {
        auto *button = new QToolButton(container);
        button->setObjectName(QStringLiteral("calendarButton"));
        button->setText(QStringLiteral("..."));
        button->setEnabled(!readOnly);
        button->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(button);
        auto *calendarAction = new QWidgetAction(menu);
        auto *calendar = new QCalendarWidget(menu);
        calendarAction->setDefaultWidget(calendar);
        menu->addAction(calendarAction);
        button->setMenu(menu);
        connect(menu, &QMenu::aboutToShow, calendar, [edit, calendar]() {
            // Takes the text before the first blank, so an editor with a time still shows its
            // date; an empty or unreadable text opens the calendar on today.
            const QDate d = readDate(edit->text().trimmed().section(QLatin1Char(' '), 0, 0));
            calendar->setSelectedDate(d.isValid() ? d : QDate::currentDate());
        });
        connect(calendar, &QCalendarWidget::clicked, edit, [edit, menu, withTime](const QDate &date) {
            QString text = date.toString(QStringLiteral("dd.MM.yyyy"));
            // Keeps the time that follows the ten date characters: for "01.02.2026 14:30" it keeps
            // " 14:30".
            if (withTime)
                text += edit->text().mid(10);
            edit->setText(text);
            // setText emits only textChanged, so textEdited is emitted too, for listeners that
            // react to edits by the user.
            emit edit->textEdited(text);
            menu->close();
        });
        layout->addWidget(button);
    }
    return edit;
}

void GuiHelper::initFrame(QFrame *header, QLabel *label, QLayout *headerLayout, QFrame *body, bool collapsible)
{
    if (!header) {
        qWarning() << logLinePrefix(1) << "GuiHelper::initFrame: no header frame";
        return;
    }
    header->setFrameShape(QFrame::StyledPanel);
    if (label) {
        initCaptionLabel(label);
        if (headerLayout && headerLayout->indexOf(label) < 0)
            headerLayout->addWidget(label);
    }
    // Stored as QObject pointers; setFrameChildVisible casts the body back, and a null body only
    // records the flag.
    header->setProperty(bodyProperty, QVariant::fromValue<QObject *>(body));
    header->setProperty(labelProperty, QVariant::fromValue<QObject *>(label));
    if (collapsible) {
        header->setCursor(Qt::PointingHandCursor);
        // Header clicks reach eventFilter, which toggles the body.
        header->installEventFilter(this);
        setFrameChildVisible(header, false);
    } else {
        setFrameChildVisible(header, true);
    }
}

void GuiHelper::setFrameChildVisible(QFrame *header, bool visible)
{
    if (!header)
        return;
    // The flag is recorded even without a body, so isFrameChildVisible still reports the toggled
    // state.
    header->setProperty(visibleProperty, visible);
    if (auto *body = qobject_cast<QWidget *>(header->property(bodyProperty).value<QObject *>()))
        body->setVisible(visible);
}

bool GuiHelper::isFrameChildVisible(QFrame *header) const
{
    return header && header->property(visibleProperty).toBool();
}

void GuiHelper::initTopFrame(QFrame *frame, QLayout *layout)
{
    if (!frame)
        return;
    frame->setFrameShape(QFrame::NoFrame);
    if (layout) {
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(4);
    }
}

void GuiHelper::initCaptionLabel(QLabel *label)
{
    if (!label)
        return;
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
}

QVBoxLayout *GuiHelper::initPanel(QFrame *frame, QLabel *caption)
{
    frame->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(6, 4, 6, 6);
    initCaptionLabel(caption);
    layout->addWidget(caption);
    return layout;
}

QToolBar *GuiHelper::initListPanel(QFrame *frame, QLabel **caption, const QString &toolBarName,
                                   const QList<ToolBarAction> &actions, QObject *receiver)
{
    *caption = new QLabel(frame);
    QVBoxLayout *layout = initPanel(frame, *caption);
    auto *toolBar = new QToolBar(frame);
    toolBar->setObjectName(toolBarName);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ToolBarAction &action : actions) {
        QAction *button = toolBar->addAction(action.text);
        button->setObjectName(action.name);
        // The connection has the receiver as its context, so it is dropped when the receiver is
        // destroyed.
        connect(button, &QAction::triggered, receiver, action.run);
    }
    layout->addWidget(toolBar);
    return toolBar;
}

void GuiHelper::initMainArea(QScrollArea *area, QWidget *widget)
{
    if (!area)
        return;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    if (widget)
        area->setWidget(widget);
}

void GuiHelper::freeFrame(QFrame *frame)
{
    if (!frame)
        return;
    // The list is taken before deleting; deleting a direct child also deletes its own descendants,
    // but never another direct child.
    const auto children = frame->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        delete child;
    // The frame stays and can be given a new layout afterwards.
    delete frame->layout();
}

void GuiHelper::initTableWidget(QTableWidget *table)
{
    if (!table)
        return;
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    // Rows are the font's height plus 8 pixels of room.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->horizontalHeader()->setStretchLastSection(true);
}

DataInputDialog *GuiHelper::findTaskDialog(DBSerial id, DBSerial parentId, const DataHelper::TaskPurpose &purpose)
{
    // Walks backwards so removeAt does not shift entries not yet visited; the newest matching
    // dialog wins.
    for (int i = taskDialogs.size() - 1; i >= 0; --i) {
        // The QPointer is null once its dialog has been destroyed; such entries are dropped here.
        if (!taskDialogs.at(i).dialog) {
            taskDialogs.removeAt(i);
            continue;
        }
        const TaskDialog &t = taskDialogs.at(i);
        // A hidden dialog is skipped but kept in the list.
        if (t.purpose == purpose && t.dialog->isVisible() && t.dialog->isDataInputDialogFor(id, parentId)) {
            t.dialog->raise();
            t.dialog->activateWindow();
            return t.dialog;
        }
    }
    return nullptr;
}

void GuiHelper::addTaskDialog(DataInputDialog *dialog, const DataHelper::TaskPurpose &purpose)
{
    if (!dialog)
        return;
    taskDialogs.append({QPointer<DataInputDialog>(dialog), purpose});
}

bool GuiHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *header = qobject_cast<QFrame *>(watched);
        // Only a left-button release toggles; returning true keeps the click from the header's own
        // handling.
        if (header && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            setFrameChildVisible(header, !isFrameChildVisible(header));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QString GuiHelper::displayText(const FieldInfo &field, const QVariant &value, const QVariant &shownText)
{
    // A missing or null value shows the text given with it.
    if (!value.isValid() || value.isNull())
        return shownText.toString();
    const QString type = field.type.getName();
    // A boolean variant, or any value of a boolean field, shows as "Да" or "Нет".
    if (value.type() == QVariant::Bool || type == FieldConstants::fieldTypeBool)
        return value.toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
    if (value.type() == QVariant::Date)
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (value.type() == QVariant::DateTime)
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    // A date field whose value does not convert keeps the given text.
    if (type == FieldConstants::fieldTypeDate) {
        const QDate date = value.toDate();
        return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : shownText.toString();
    }
    bool ok = false;
    // Made once: a table of many rows shows every cell through here.
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    if (type == FieldConstants::fieldTypeRub) {
        const double money = value.toDouble(&ok);
        // Two decimals with Russian grouping and a decimal comma; a value that does not convert
        // keeps the given text.
        return ok ? russian.toString(money, 'f', 2) : shownText.toString();
    }
    // Integer and link fields fall through to the given text; other numbers use up to 15
    // significant digits, so trailing zeros disappear.
    if (field.type.isNumber() && !field.type.isLink() && type != FieldConstants::fieldTypeInteger) {
        const double number = value.toDouble(&ok);
        return ok ? russian.toString(number, 'g', 15) : shownText.toString();
    }
    return shownText.toString();
}

QString GuiHelper::plainNumber(const QString &text)
{
    // Groups of three digits apart by a blank, a no-break space, a narrow no-break space or a
    // thin space, as people type sums and as spreadsheets and lists show them.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:\\d{1,3}(?:[ \\x{00A0}\\x{202F}\\x{2009}]\\d{3})+|\\d+)(?:[.,]\\d+)?$"));
    static const QRegularExpression blanks(QStringLiteral("[ \\x{00A0}\\x{202F}\\x{2009}]"));
    QString plain = text.trimmed();
    // The grouped form needs at least one separated group whose first group has one to three
    // digits: "1 250 000,50" reads, "1250 000" does not.
    if (!number.match(plain).hasMatch())
        return QString();
    plain.remove(blanks);
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    if (plain.startsWith(QLatin1Char('+')))
        plain.remove(0, 1);
    return plain;
}

QString GuiHelper::groupedNumber(const QString &plain)
{
    // The input is taken to be in plainNumber's form; a leading minus is copied and kept out of
    // the grouping.
    const int start = plain.startsWith(QLatin1Char('-')) ? 1 : 0;
    int point = plain.indexOf(QLatin1Char('.'));
    if (point < 0)
        point = plain.size();
    QString shown = plain.left(start);
    const int digits = point - start;
    for (int i = 0; i < digits; ++i) {
        // A separator goes before every digit whose distance from the point is a multiple of
        // three: for "-1250000.5" digits is 7, so blanks go before places 1 and 4, giving "-1 250
        // 000,5".
        if (i > 0 && (digits - i) % 3 == 0)
            shown += QChar(0x00A0);
        shown += plain.at(start + i);
    }
    if (point < plain.size())
        shown += QLatin1Char(',') + plain.mid(point + 1);
    return shown;
}

QDate GuiHelper::readDate(const QString &text)
{
    static const QRegularExpression withPoints(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"));
    static const QRegularExpression digitsOnly(QStringLiteral("^(\\d{2})(\\d{2})(\\d{4})$"));
    const QString trimmed = text.trimmed();
    // The form with points is tried first; otherwise the eight-digit form is tried, where day and
    // month take two digits each.
    QRegularExpressionMatch m = withPoints.match(trimmed);
    if (!m.hasMatch())
        m = digitsOnly.match(trimmed);
    if (!m.hasMatch())
        return QDate();
    // QDate refuses a day or month that does not exist (31.02).
    return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
}

QDateTime GuiHelper::readDateTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Only the first blank splits date from time; the time may itself be padded.
    const int blank = trimmed.indexOf(QLatin1Char(' '));
    const QDate day = readDate(blank < 0 ? trimmed : trimmed.left(blank));
    if (!day.isValid())
        return QDateTime();
    // A date alone stands for midnight of that day.
    if (blank < 0)
        return QDateTime(day, QTime(0, 0));
    const QString clock = trimmed.mid(blank + 1).trimmed();
    QTime time = QTime::fromString(clock, QStringLiteral("h:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(clock, QStringLiteral("h:mm"));
    // A time that reads in neither form makes the whole result invalid instead of being dropped.
    return time.isValid() ? QDateTime(day, time) : QDateTime();
}

void GuiHelper::markUnreadable(QLineEdit *lineEdit, const QString &problem)
{
    if (!lineEdit)
        return;
    const bool marked = isMarkedUnreadable(lineEdit);
    if (problem.isEmpty()) {
        if (!marked)
            return;
        lineEdit->setProperty(unreadableProperty, false);
        lineEdit->setToolTip(lineEdit->property(ownToolTipProperty).toString());
        // Clears every style sheet set on the edit itself, not only the tint.
        lineEdit->setStyleSheet(QString());
        return;
    }
    // The own tooltip is saved only on the first marking, so a second problem does not overwrite
    // it with the first one.
    if (!marked) {
        lineEdit->setProperty(ownToolTipProperty, lineEdit->toolTip());
        lineEdit->setProperty(unreadableProperty, true);
        lineEdit->setStyleSheet(QStringLiteral("QLineEdit { background-color: #ffe1e1; }"));
    }
    lineEdit->setToolTip(problem);
}

bool GuiHelper::isMarkedUnreadable(const QLineEdit *lineEdit)
{
    return lineEdit && lineEdit->property(unreadableProperty).toBool();
}

QString GuiHelper::numberProblem(const QString &text, bool integer)
{
    const QString trimmed = text.trimmed();
    // An empty text counts as readable; whether empty is allowed is decided elsewhere.
    if (trimmed.isEmpty())
        return QString();
    const QString plain = plainNumber(trimmed);
    if (plain.isEmpty())
        return QStringLiteral("\"%1\" не читается как число. Число пишут цифрами; группы по три цифры можно "
                              "разделять пробелами, дробную часть отделяют запятой или точкой: 1 250 000,50")
            .arg(trimmed);
    if (integer) {
        bool whole = false;
        // The plain form must parse as a whole 64-bit number: "12" passes, "12.5" does not, and
        // neither does a number past its range.
        plain.toLongLong(&whole);
        if (!whole)
            return QStringLiteral("\"%1\" не читается как целое число: здесь нужно целое число без дробной части")
                .arg(trimmed);
    }
    return QString();
}

QString GuiHelper::dateProblem(const QString &text, bool withTime)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString();
    if (withTime ? readDateTime(trimmed).isValid() : readDate(trimmed).isValid())
        return QString();
    return withTime ? QStringLiteral("\"%1\" не читается как дата и время. Их пишут так: 01.02.2026 14:30 "
                                     "(дату можно и без точек: 01022026)")
                          .arg(trimmed)
                    : QStringLiteral("\"%1\" не читается как дата. Дату пишут как дд.мм.гггг, с точками или "
                                     "без: 01.02.2026 или 01022026")
                          .arg(trimmed);
}

#include "moc_guihelper.cpp"
