#include "lockwaitnotice.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QWidget>

#include "dbutils.h"

const char *const LockWaitNotice::labelName = "lockWaitLabel";

namespace {

struct NoticeState {
    bool installed = false;
    WriteUnit::LockWaitHandler before;
    QPointer<QWidget> target;       // the window named by a ShownIn
    QPointer<QLabel> label;         // the line shown now
    bool cursorSet = false;
};

NoticeState &noticeState()
{
    static NoticeState s;
    return s;
}

// The window the user works in: a modal dialog open over the others, else the active window.
QWidget *noticeWindow()
{
    if (noticeState().target)
        return noticeState().target->window();
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    if (QWidget *focus = QApplication::focusWidget())
        return focus->window();
    return nullptr;
}

// The line of a window, made once: in the window's own column of widgets below its first (a
// card's tool bar), else laid over the top of its central part.
QLabel *noticeLabelOf(QWidget *window)
{
    auto *label = window->findChild<QLabel *>(QLatin1String(LockWaitNotice::labelName), Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new QLabel(window);
        label->setObjectName(QLatin1String(LockWaitNotice::labelName));
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("QLabel { background: #fff4c2; padding: 4px; }"));
        label->hide();
        if (auto *layout = qobject_cast<QVBoxLayout *>(window->layout()))
            layout->insertWidget(qMin(1, layout->count()), label);
    }
    if (!qobject_cast<QVBoxLayout *>(window->layout())) {
        QWidget *area = window;
        if (auto *main = qobject_cast<QMainWindow *>(window))
            if (main->centralWidget())
                area = main->centralWidget();
        const QPoint topLeft = area == window ? QPoint(0, 0) : area->mapTo(window, QPoint(0, 0));
        const int width = area->width() > 0 ? area->width() : window->width();
        label->setGeometry(topLeft.x(), topLeft.y(), width, label->heightForWidth(width));
        label->raise();
    }
    return label;
}

} // namespace

void LockWaitNotice::install()
{
    NoticeState &s = noticeState();
    if (s.installed)
        return;
    s.before = WriteUnit::setLockWaitHandler([](bool waits) { waiting(waits); });
    s.installed = true;
}

void LockWaitNotice::uninstall()
{
    NoticeState &s = noticeState();
    if (!s.installed)
        return;
    if (s.label || s.cursorSet)
        waiting(false);
    WriteUnit::setLockWaitHandler(s.before);
    s.before = nullptr;
    s.installed = false;
}

LockWaitNotice::ShownIn::ShownIn(QWidget *window) : before(noticeState().target)
{
    noticeState().target = window;
}

LockWaitNotice::ShownIn::~ShownIn()
{
    noticeState().target = before;
}

QString LockWaitNotice::text(WriteUnit::Action action, int limitSeconds)
{
    QString what = QStringLiteral("сохранение");
    if (action == WriteUnit::Action::Deletion)
        what = QStringLiteral("удаление");
    else if (action == WriteUnit::Action::Load)
        what = QStringLiteral("загрузка");
    return QStringLiteral("Запись сейчас изменяет другой пользователь: %1 ждёт, пока он закончит (не дольше %2 с).")
        .arg(what)
        .arg(limitSeconds);
}

void LockWaitNotice::waiting(bool waits)
{
    NoticeState &s = noticeState();
    if (waits && !s.label) {
        if (QWidget *window = noticeWindow()) {
            s.label = noticeLabelOf(window);
            s.label->setText(text(WriteUnit::waitingAction(), dbUtils ? dbUtils->getLockTimeLimit() : 0));
            if (!qobject_cast<QVBoxLayout *>(window->layout()))
                noticeLabelOf(window);   // laid out again for the text's height
            s.label->show();
        }
        if (!s.cursorSet) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            s.cursorSet = true;
        }
    } else if (!waits) {
        if (s.label)
            s.label->hide();
        s.label = nullptr;
        if (s.cursorSet) {
            QApplication::restoreOverrideCursor();
            s.cursorSet = false;
        }
    }
    // The windows are painted (uncovered, resized) while the write waits; what the user types,
    // and the program's timers, wait for its end.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers);
}
