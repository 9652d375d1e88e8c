#include "lockwaitnotice.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QProxyStyle>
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

// The style of a main window that shows the strip: the strip sits on the window's central part
// with no separator between them, as nothing is resized there. Its children keep their own style.
class FlushStripStyle : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_DockWidgetSeparatorExtent)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The line of a window, made once: in the window's own column of widgets below its first (a
// card's tool bar); in a main window a strip of its own between the tool bars and the central
// part, which moves down for it, so that no row of a table is hidden; else laid over the top.
QLabel *noticeLabelOf(QWidget *window)
{
    const QString name = QLatin1String(LockWaitNotice::labelName);
    auto *main = qobject_cast<QMainWindow *>(window);
    auto *layout = qobject_cast<QVBoxLayout *>(window->layout());
    auto *strip = main ? main->findChild<QDockWidget *>(name, Qt::FindDirectChildrenOnly) : nullptr;
    auto *label = strip ? qobject_cast<QLabel *>(strip->widget())
                        : window->findChild<QLabel *>(name, Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new QLabel(window);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("QLabel { background: #fff4c2; padding: 4px; }"));
        label->hide();
        if (layout) {
            layout->insertWidget(qMin(1, layout->count()), label);
        } else if (main) {
            strip = new QDockWidget(main);
            strip->setObjectName(name);
            strip->setFeatures(QDockWidget::NoDockWidgetFeatures);
            strip->setTitleBarWidget(new QWidget(strip));
            strip->toggleViewAction()->setVisible(false);
            strip->setWidget(label);
            label->show();
            strip->hide();
            // A window given a style of its own keeps it, separator and all.
            if (!main->testAttribute(Qt::WA_SetStyle)) {
                auto *style = new FlushStripStyle;
                style->setParent(main);
                main->setStyle(style);
            }
            main->addDockWidget(Qt::TopDockWidgetArea, strip);
            strip->hide();
        }
    }
    if (!layout && !strip) {
        const int width = window->width();
        label->setGeometry(0, 0, width, label->heightForWidth(width));
        label->raise();
    }
    return label;
}

// Shows or hides the line, with its strip where it has one.
void showNotice(QLabel *label, bool shown)
{
    if (auto *strip = qobject_cast<QDockWidget *>(label->parentWidget()))
        strip->setVisible(shown);
    else
        label->setVisible(shown);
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
            noticeLabelOf(window);   // laid out again for the text's height
            showNotice(s.label, true);
        }
        if (!s.cursorSet) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            s.cursorSet = true;
        }
    } else if (!waits) {
        if (s.label)
            showNotice(s.label, false);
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
