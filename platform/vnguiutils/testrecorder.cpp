/*
 * Records the user's actions as lines of a test script while the option named by optionKey is
 * true. The recorder installs itself as an application-wide event filter. It turns left mouse
 * releases on buttons, menu entries and item view rows, and command key presses, into lines. It
 * also tracks the editor being typed into, so that the editor's whole text is written once: when
 * typing moves to another editor, focus leaves it, another action is recorded or recording stops.
 * Each line goes through write, which prefixes the time and the window's title and appends it to
 * the file at scriptPath. seenAlready drops the copies of one event that Qt hands on to parent
 * widgets.
 */
#include "testrecorder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "dbutils.h"
#include "objecthelper.h"
#include "systemutils.h"

const QString TestRecorder::optionKey = QStringLiteral("ВестиЗаписьТеста");

namespace {

QString quoted(QString text)
{
    // Line breaks become a literal \n so that each action stays on one script line.
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QStringLiteral("«%1»").arg(text);
}

// The field a key press types into, or null: line edits, text areas, spin boxes and the line
// of an editable combo box.
QWidget *editorOf(QWidget *widget)
{
    if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget))
        return widget;
    // A disabled text area is not tracked; line edits and spin boxes are taken whether enabled or
    // not.
    if (qobject_cast<QTextEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget))
        return widget->isEnabled() ? widget : nullptr;
    // For an editable combo box its embedded line edit is tracked, so that line's text is what
    // gets written.
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->isEditable() ? combo->lineEdit() : nullptr;
    return nullptr;
}

QString editorText(QWidget *editor)
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        return line->echoMode() == QLineEdit::Normal ? line->text() : QStringLiteral("(скрыто)");
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor))
        return spin->text();
    if (auto *text = qobject_cast<QTextEdit *>(editor))
        return text->toPlainText();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
        return plain->toPlainText();
    return QString();
}

// A widget by the name a script can find it again: its object name, else that of the nearest
// named parent inside its window with the widget's class.
QString nameOf(QWidget *widget)
{
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    // The walk stops at the window and skips "qt_" names; an unnamed QLineEdit inside a widget
    // named "filterBox" becomes "filterBox/QLineEdit".
    for (QWidget *parent = widget->parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget())
        if (!parent->objectName().isEmpty() && !parent->objectName().startsWith(QLatin1String("qt_")))
            return parent->objectName() + QLatin1Char('/') + QLatin1String(widget->metaObject()->className());
    return QLatin1String(widget->metaObject()->className());
}

QString buttonText(QAbstractButton *button)
{
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    // Mnemonic ampersands are removed; a button without text falls back to its tooltip, then to
    // its name.
    if (text.isEmpty())
        text = button->toolTip();
    return text.isEmpty() ? nameOf(button) : text;
}

QString menuPath(QMenu *menu, QAction *action)
{
    QStringList path{action->text().remove(QLatin1Char('&'))};
    // Walks up through parent menus, prepending each titled one: the action "Открыть" in the
    // submenu "Файл" gives "Файл → Открыть". The walk ends at the first parent that is not a
    // QMenu.
    for (QWidget *w = menu; auto *m = qobject_cast<QMenu *>(w); w = m->parentWidget())
        if (!m->title().isEmpty())
            path.prepend(m->title().remove(QLatin1Char('&')));
    return path.join(QStringLiteral(" → "));
}

bool isCommandKey(const QKeyEvent *key, QWidget *receiver)
{
    // Shift alone does not make a command, so capital letters stay typing; with Ctrl, Alt or Meta
    // held, any key except a bare modifier counts.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods != Qt::NoModifier)
        return key->key() != Qt::Key_Control && key->key() != Qt::Key_Alt && key->key() != Qt::Key_Meta
               && key->key() != Qt::Key_Shift;
    // F keys and Escape are commands in any receiver.
    if (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35)
        return true;
    if (key->key() == Qt::Key_Escape)
        return true;
    // A line break typed into a text area is text.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        return !qobject_cast<QTextEdit *>(receiver) && !qobject_cast<QPlainTextEdit *>(receiver);
    return false;
}

} // namespace

TestRecorder::TestRecorder(QObject *parent) : QObject(parent)
{
    // Without the object helper there is no option to follow, so the recorder stays idle.
    if (!objectHelper)
        return;
    connect(objectHelper, &ObjectHelper::optionValueChanged, this, &TestRecorder::optionChanged);
    if (objectHelper->getOptionValue(optionKey).toBool())
        start();
}

TestRecorder::~TestRecorder()
{
    stop();
}

QString TestRecorder::scriptPath()
{
    return systemUtils ? systemUtils->getTmpDir() + QStringLiteral("/testFile.txt") : QString();
}

void TestRecorder::optionChanged(const QString &key, const QVariant &value)
{
    if (key != optionKey)
        return;
    if (value.toBool())
        start();
    else
        stop();
}

void TestRecorder::start()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Without a QApplication there are no widget events to filter; the recording flag keeps start
    // from installing the filter twice.
    if (recording || !app)
        return;
    recording = true;
    app->installEventFilter(this);
    const DBUtils::UserInfo who = dbUtils ? dbUtils->currentUser() : DBUtils::UserInfo();
    // The header line names the login, else the user name, else no user.
    const QString user = who.login.isEmpty() ? who.userName : who.login;
    write(nullptr, QStringLiteral("запись начата %1%2")
                       .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy")),
                            user.isEmpty() ? QString() : QStringLiteral(", пользователь %1").arg(user)));
}

void TestRecorder::stop()
{
    if (!recording)
        return;
    // What was typed last belongs to the script that is now read.
    writeTyped();
    recording = false;
    // stop also runs from the destructor, when the application instance may already be gone.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void TestRecorder::write(QWidget *where, const QString &action)
{
    const QString path = scriptPath();
    // Without the system utilities nothing is written at all.
    if (path.isEmpty())
        return;
    QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ');
    // Only an action tied to a widget gets the window prefix; start's header line passes null.
    if (QWidget *window = where ? where->window() : nullptr)
        line += QStringLiteral("окно %1: ").arg(quoted(window->windowTitle().isEmpty() ? nameOf(window)
                                                                                       : window->windowTitle()));
    line += action + QLatin1Char('\n');
    QFile file(path);
    // The file is opened in append mode for each line, so lines accumulate across recordings and
    // nothing stays buffered between actions.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qWarning().noquote() << logLinePrefix(1) << "TestRecorder: the script cannot be written to" << path
                             << file.errorString();
        return;
    }
    file.write(line.toUtf8());
}

void TestRecorder::writeTyped()
{
    QWidget *editor = typedIn.data();
    // typedIn is cleared first, so each run of typing is written once; QPointer turns a destroyed
    // editor into null, and then nothing is written.
    typedIn = nullptr;
    if (editor)
        write(editor, QStringLiteral("ввод в %1: %2").arg(quoted(nameOf(editor)), quoted(editorText(editor))));
}

bool TestRecorder::seenAlready(QEvent *event, QObject *receiver)
{
    // Qt hands an unaccepted input event on to the parent chain as the same event object. The same
    // pointer and timestamp, with a receiver that is an ancestor of the first receiver, therefore
    // marks such a copy.
    const ulong time = static_cast<QInputEvent *>(event)->timestamp();
    bool seen = false;
    if (event == lastEvent && time == lastTime && lastReceiver) {
        // Handed on to a parent of the widget that got it first.
        for (QObject *o = lastReceiver->parent(); o; o = o->parent())
            if (o == receiver)
                seen = true;
    }
    // Only a new event replaces the remembered one, so a copy reaching a grandparent is still
    // matched against the first receiver.
    if (!seen) {
        lastEvent = event;
        lastTime = time;
        lastReceiver = receiver;
    }
    return seen;
}

bool TestRecorder::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only watches: it returns false on every path, so no event is ever consumed.
    if (!recording || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || seenAlready(event, watched) || !widget->isEnabled())
            break;
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            // A release outside the button's rect does not click it, so nothing is recorded.
            if (!button->rect().contains(mouse->pos()))
                break;
            writeTyped();
            write(button, QStringLiteral("нажатие %1").arg(quoted(buttonText(button))));
        } else if (auto *menu = qobject_cast<QMenu *>(widget)) {
            QAction *action = menu->actionAt(mouse->pos());
            // Submenu openers, separators and disabled entries trigger no action.
            if (!action || action->menu() || action->isSeparator() || !action->isEnabled())
                break;
            writeTyped();
            // The window the menu belongs to, not the menu's own popup.
            QWidget *owner = menu;
            // Climbs through nested menus to the first parent that is not a menu, whose window
            // then titles the line; a popup without a parent widget stays its own owner.
            while (auto *m = qobject_cast<QMenu *>(owner)) {
                QWidget *up = m->parentWidget();
                if (!up)
                    break;
                owner = up;
            }
            write(owner, QStringLiteral("меню %1").arg(quoted(menuPath(menu, action))));
        } else if (auto *view = qobject_cast<QAbstractItemView *>(widget->parentWidget())) {
            if (widget != view->viewport())
                break;
            const QModelIndex index = view->indexAt(mouse->pos());
            if (!index.isValid())
                break;
            writeTyped();
            // The row is recorded by the display text of the clicked cell.
            write(view, QStringLiteral("выбор в %1: %2").arg(quoted(nameOf(view)), quoted(index.data().toString())));
        }
        break;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (seenAlready(event, watched))
            break;
        // A command key writes pending typing first, so the script keeps the order: after typing
        // then Ctrl+S, the field's text line comes before the line for the keys.
        if (isCommandKey(key, widget)) {
            writeTyped();
            // Shift is added back here for the shown key sequence, although Shift alone never
            // makes a key a command.
            const int modifiers = int(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier
                                                          | Qt::ShiftModifier));
            write(widget, QStringLiteral("клавиши %1")
                              .arg(quoted(QKeySequence(modifiers | key->key()).toString(QKeySequence::NativeText))));
            break;
        }
        QWidget *editor = editorOf(widget);
        // Keys that produce text, and Backspace and Delete, count as typing; keys with empty text,
        // such as arrows, do not start tracking.
        const bool typing = !key->text().isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
        // Switching to another editor writes the previous editor's text; further typing in the
        // same editor writes nothing until it is left.
        if (editor && typing && editor != typedIn) {
            writeTyped();
            typedIn = editor;
        }
        break;
    }
    case QEvent::FocusOut:
        // Leaving the field ends its run of typing, so its final text is written once.
        if (widget == typedIn)
            writeTyped();
        break;
    default:
        break;
    }
    return false;
}

#include "moc_testrecorder.cpp"
