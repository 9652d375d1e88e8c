// The progress window shown during long work. Every member is static, never blocks, and is safe
// to call in any order (hiding a dialog that was never created does nothing).
#ifndef WAITDIALOG_H
#define WAITDIALOG_H

#include <QString>
#include <QStringList>
#include <climits>

class QWidget;

class WaitDialog
{
public:
    // ULLONG_MAX as the maximum means the amount of work is not known.
    static constexpr unsigned long long unknownMaximum = ULLONG_MAX;

    static void createDialog(QWidget *parent = nullptr, const QString &title = QString());
    static void showDialog(bool modal = false);
    static void setupProgress(const QString &text, unsigned long long maximum = unknownMaximum);
    static void refreshDialog(unsigned long long position);
    static void hideDialog();

    // Offers the user an "Отмена" button for the work that follows. While it is offered the
    // dialog is shown modal and the progress calls let the user's input through to it (no other
    // window takes input meanwhile); the work asks wasCancelled() between its steps. Setting it
    // clears an earlier cancel; hideDialog() withdraws the offer.
    static void setCancellable(bool cancellable);
    static bool isCancellable();
    static bool wasCancelled();
    // What the button does.
    static void cancel();

    static bool isShown();
    static QString currentText();
    static unsigned long long currentMaximum();
    static unsigned long long currentPosition();
    // Every progress text set since the process started (tests read it), oldest first.
    static QStringList history();
    static void clearHistory();

private:
    WaitDialog() = delete;
};

#endif
