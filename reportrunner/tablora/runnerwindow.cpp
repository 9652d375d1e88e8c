/*
 * Builds the splash window and the screen that shows the runner's messages, preview and designer,
 * each as a modal window that returns once it is closed.
 */
#include "runnerwindow.h"

#include "reportdesigner.h"
#include "reportpreview.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

// A frameless window of fixed size 271 by 101 holding one raised panel with the centred, wrapped
// waiting message.
RunnerSplash::RunnerSplash()
    : QWidget(nullptr, Qt::FramelessWindowHint)
{
    setFixedSize(271, 101);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    layout->addWidget(panel);
    auto *inner = new QVBoxLayout(panel);
    message = new QLabel(RunnerScreen::shown(QStringLiteral("Идет обращение к базе данных.\rПодождите минуточку...")), panel);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    inner->addWidget(message);
    // Centres the window on the primary screen's free area; with no primary screen the window is
    // left unmoved.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString RunnerSplash::text() const
{
    return message->text();
}

QString RunnerScreen::shown(const QString &text)
{
    // Works on a copy, so the caller's text keeps its "\r": "a\rb" comes back as "a\nb".
    return QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

void RunnerScreen::message(Icon icon, const QString &caption, const QString &text)
{
    // Error maps to Critical, Warning to Warning, and any other icon to Information.
    const QMessageBox::Icon boxIcon = icon == Error ? QMessageBox::Critical
        : icon == Warning                          ? QMessageBox::Warning
                                                   : QMessageBox::Information;
    QMessageBox box(boxIcon, caption, shown(text), QMessageBox::Ok);
    box.exec();
}

void RunnerScreen::hideSplash()
{
    // A screen made with no splash has nothing to hide.
    if (splash)
        splash->hide();
}

void RunnerScreen::preview(const PreparedReport &report)
{
    ReportPreview window(report);
    window.exec();
}

void RunnerScreen::design(ReportTemplate &report, const std::function<void(ReportTemplate &)> &save)
{
    ReportDesigner window(report, save);
    window.exec();
}

#include "moc_runnerwindow.cpp"
