// What the query utilities' tests share: the demo database with the record services and the
// window helper over it, a recorder of the framework's message boxes, and ways to reach the
// saved-query table and the condition dialog.
#ifndef QUERYFIXTURE_H
#define QUERYFIXTURE_H

#include <QList>
#include <QString>

#include <functional>

#include "demodatabase.h"
#include "messagerecorder.h"

class QDialog;
class QTimer;

class QueryFixture
{
public:
    bool setUp(const QString &testName);
    void tearDown();
    QString errorString() const { return database.errorString(); }

    // Rows of the saved-query table, and of them those with that name.
    static int savedQueryCount(const QString &name = QString());
    // Runs an SQL statement on the test database; false with a warning when it fails.
    static bool exec(const QString &sql);

    // Once the condition dialog is up (modal), runs action on it, then presses "Ок" when
    // accept is true, else "Отмена". The dialog is looked for until the next call or tearDown.
    void onConditionDialog(const std::function<void(QDialog *)> &action, bool accept);
    // True when the last onConditionDialog found its dialog.
    bool conditionDialogSeen() const { return dialogSeen; }

    DemoDatabase database;
    MessageRecorder *messages = nullptr;

private:
    void stopWatching();

    QTimer *watcher = nullptr;
    bool dialogSeen = false;
};

#endif
