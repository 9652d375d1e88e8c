/*
 * Shared fixture for the query tests. setUp opens the demo database for the named test and, only
 * if that works, creates the global data and window helpers and the message recorder. tearDown
 * removes them in reverse order and closes the database. The two static helpers run SQL on the
 * connection that dbUtils gives. onConditionDialog arms a polling timer before the modal condition
 * dialog opens, so a test can act on the dialog from inside the dialog's own event loop.
 */
#include "queryfixture.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include "dbutils.h"
#include "objectdatahelper.h"
#include "objectguihelper.h"

bool QueryFixture::setUp(const QString &testName)
{
    if (!database.setUp(testName))
        return false;
    objectDataHelper = new ObjectDataHelper();
    objectGuiHelper = new ObjectGuiHelper();
    messages = new MessageRecorder();
    return true;
}

void QueryFixture::tearDown()
{
    // The timer's lambda captures this, so it is deleted before anything it could reach.
    stopWatching();
    delete objectGuiHelper;
    objectGuiHelper = nullptr;
    // Runs pending deleteLater deletions while objectDataHelper still exists, so objects that the
    // window helper queued for deletion are gone before the data helper is.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete objectDataHelper;
    objectDataHelper = nullptr;
    delete messages;
    messages = nullptr;
    database.tearDown();
}

int QueryFixture::savedQueryCount(const QString &name)
{
    QSqlQuery query(dbUtils->getDb());
    // Only a null name counts every row; an empty but non-null string goes to the filtered branch
    // and is bound as a name.
    if (name.isNull()) {
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM s_meta.t_query"));
    } else {
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM s_meta.t_query WHERE name_full = ?"));
        query.addBindValue(name);
    }
    if (!query.exec() || !query.next()) {
        qWarning() << "saved queries not counted:" << query.lastError().text();
        // -1 can never be a real count, so callers can tell a failed query from an empty table.
        return -1;
    }
    return query.value(0).toInt();
}

bool QueryFixture::exec(const QString &sql)
{
    QSqlQuery query(dbUtils->getDb());
    if (!query.exec(sql)) {
        qWarning() << "statement failed:" << sql << query.lastError().text();
        return false;
    }
    return true;
}

void QueryFixture::onConditionDialog(const std::function<void(QDialog *)> &action, bool accept)
{
    stopWatching();
    dialogSeen = false;
    watcher = new QTimer();
    watcher->setInterval(5);
    QObject::connect(watcher, &QTimer::timeout, [this, action, accept]() {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("QueryWhereDialog") || !dialog->isVisible())
            return;
        // Stopped first so that a tick during action or during the click cannot handle the same
        // dialog twice.
        watcher->stop();
        dialogSeen = true;
        action(dialog);
        auto *button = dialog->findChild<QPushButton *>(accept ? QStringLiteral("okPushButton")
                                                               : QStringLiteral("cancelPushButton"));
        if (button)
            button->click();
        else
            dialog->reject();
    });
    watcher->start();
}

void QueryFixture::stopWatching()
{
    delete watcher;
    watcher = nullptr;
}
