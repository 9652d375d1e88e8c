// Every window a user opens shows its buttons on a 1280x800 screen: the table window and a card of
// each table the main window lists, and every procedure its window templates offer, run from its
// place, with whatever window or dialog it brings up; as demo (the administrator) and as
// kuznetsova. Nothing is put behind a tool bar's "»", nothing is cut by the window's edge, no
// window is larger than the screen. Each window is rendered into the build's render folder
// ("windowsinsight/") as it opens, to be looked at.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>

#include "basetablewindow.h"
#include "demodatabase.h"
#include "metabaseconstants.h"
#include "metaobject.h"
#include "objectdatahelper.h"
#include "objectdataunit.h"
#include "objectguihelper.h"
#include "objectwidget.h"
#include "objectwidgetnames.h"
#include "plugintestbed.h"
#include "recordcaptionprovider.h"
#include "reportrunnerhandoff.h"
#include "testsupport.h"
#include "windowfit.h"
#include "windowsight.h"
#include "windowtemplate.h"

using ObjectInfo = ObjectHelper::ObjectInfo;

namespace {

const QSize screen(1280, 800);

// The tables of the main window's tree.
QList<const MetaObject *> listedTables()
{
    QList<const MetaObject *> tables;
    for (const QString &type : {MetabaseConstants::dictTable, MetabaseConstants::functionTable, MetabaseConstants::registerTable})
        tables += objectHelper->metaObjects(type);
    return tables;
}

const MetaObject *tableByAlias(const QString &alias)
{
    for (const MetaObject *table : listedTables())
        if (table->alias == alias)
            return table;
    return nullptr;
}

QList<QWidget *> shownWindows()
{
    QList<QWidget *> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            windows << w;
    return windows;
}

QString fileName(const QString &text)
{
    QString name = text;
    name.replace(QRegularExpression(QStringLiteral("[^\\w]+"), QRegularExpression::UseUnicodePropertiesOption),
                 QStringLiteral("_"));
    return name;
}

} // namespace

class WindowsInSightTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;
    QString folder;

    // The faults of a window as it shows now; it is rendered under the step's name.
    QStringList look(QWidget *window, const QString &step)
    {
        QApplication::processEvents();
        const QString title = window->windowTitle().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                              : window->windowTitle();
        window->grab().save(folder + QLatin1Char('/') + fileName(step + QLatin1Char('_') + title) + QStringLiteral(".png"));
        QStringList faults;
        for (const QString &fault : TestSupport::buttonsOutOfSight(window, screen))
            faults << QStringLiteral("%1: %2").arg(title, fault);
        return faults;
    }

    // Runs the step and looks at every window that comes up meanwhile: a modal one while it is
    // up (then it is turned down, as with Escape), the others when the step is done. The windows
    // that stay open are given back.
    QStringList watch(const QString &step, const std::function<void()> &run, QList<QWidget *> *opened = nullptr)
    {
        const QList<QWidget *> before = shownWindows();
        currentStep = step;
        modalFaults.clear();
        run();
        QApplication::processEvents();
        QStringList faults = modalFaults;
        modalFaults.clear();
        for (QWidget *w : shownWindows())
            if (!before.contains(w) && !seenModal.contains(w)) {
                faults += look(w, step);
                if (opened)
                    *opened << w;
            }
        return faults;
    }

    // Looks at a modal window once it is up and turns it down; it watches the whole run, so that
    // a dialog a step leaves for later never waits for an answer that does not come.
    void answerModal()
    {
        QWidget *up = QApplication::activeModalWidget();
        if (!up || !up->isVisible() || seenModal.contains(up))
            return;
        seenModal << up;
        modalFaults += look(up, currentStep);
        QPointer<QWidget> guard(up);
        QTimer::singleShot(0, up, [guard]() {
            if (auto *dialog = qobject_cast<QDialog *>(guard.data()))
                dialog->reject();
            else if (guard)
                guard->close();
        });
    }

    QTimer modalWatch;
    QList<QPointer<QWidget>> seenModal;
    QStringList modalFaults;
    QString currentStep;

    // The first record of the table the current user sees, 0 when she sees none.
    static quint64 firstShownRecord(const MetaObject *table)
    {
        ObjectDataUnit *unit = objectDataHelper->getContentDataUnit(ObjectInfo(table->type, table->id), ObjectInfo(),
                                                                    ObjectInfo(QStringLiteral("SIGHT"), 0));
        quint64 id = 0;
        if (unit && unit->refresh() && unit->getDataItemsCount() > 0)
            id = unit->getObjectDataItem(0, 1).id;
        objectDataHelper->deleteObjectDataUnit(unit);
        return id;
    }

    // The card opened last.
    static ObjectWidget *newestCard()
    {
        const QList<ObjectWidget *> windows = objectGuiHelper->getObjectWidgets();
        for (int i = windows.size() - 1; i >= 0; --i)
            if (windows.at(i)->getObjectWidgetType() == ObjectWidgetNames::baseItemDialog)
                return windows.at(i);
        return nullptr;
    }

    // Opens the table's window as the main window does; null when none opened.
    BaseTableWindow *openTable(const MetaObject *table, QStringList &faults, const QString &step)
    {
        const ObjectInfo info(table->type, table->id);
        const ObjectInfo parent(ObjectHelper::containerOf(table->type), 0);
        faults += watch(step, [&]() {
            objectGuiHelper->executeOperation(info, parent, MetabaseConstants::operationGET, {});
        });
        return qobject_cast<BaseTableWindow *>(objectGuiHelper->findTableWindow(info, parent, nullptr));
    }

    // Opens the card of the first record she sees from its table window (a new record's card for
    // a table she sees nothing of); false when none opened.
    bool openCard(const MetaObject *table, QStringList &faults, const QString &step)
    {
        QStringList tableFaults;
        BaseTableWindow *window = openTable(table, tableFaults, step + QStringLiteral(" (its table)"));
        if (!window)
            return false;
        const quint64 id = firstShownRecord(table);
        QList<QWidget *> opened;
        faults += watch(step, [&]() {
            if (id && window->selectRecord(id))
                window->editRecord();
            else
                window->addRecord();
        }, &opened);
        return !opened.isEmpty();
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        // The print buttons hand a report to the report runner, a program of its own whose window
        // is not this one's: in a data folder of the test's own a stand-in that ends at once takes
        // its place, so that no runner outlives the test.
        const QString realData = qEnvironmentVariable("VN_DATA_DIR");
        QVERIFY(!realData.isEmpty());
        const QString testData = QDir::current().absoluteFilePath(QStringLiteral("datafolder"));
        const QString recordDir = QDir::current().absoluteFilePath(QStringLiteral("runs"));
        QVERIFY(QDir().mkpath(testData + QStringLiteral("/bin")) && QDir().mkpath(recordDir));
        for (const QString &sub : QDir(realData).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (sub != QLatin1String("bin"))
                QVERIFY(QFile::link(realData + QLatin1Char('/') + sub, testData + QLatin1Char('/') + sub));
        QVERIFY(QFile::copy(TestSupport::buildPath(VN_STANDIN_RUNNER), ReportRunnerHandoff::runnerPath(testData)));
        qputenv("VN_DATA_DIR", testData.toUtf8());
        qputenv("VN_STANDIN_RECORD_DIR", recordDir.toUtf8());
        QVERIFY2(bed.setUp(QStringLiteral("windowsinsight")), qPrintable(bed.errorString()));
        RecordCaptionProvider::install();
        // The users' screen, whatever the test platform's is.
        WindowFit::setArea(QRect(QPoint(0, 0), screen));
        folder = TestSupport::buildPath(VN_RENDER_DIR) + QStringLiteral("/windowsinsight");
        QVERIFY(QDir().mkpath(folder));
        connect(&modalWatch, &QTimer::timeout, this, &WindowsInSightTest::answerModal);
        modalWatch.start(10);
    }

    void cleanupTestCase()
    {
        modalWatch.stop();
        WindowFit::setArea(QRect());
        PluginTestBed::closeAllWindows();
        RecordCaptionProvider::uninstall();
        bed.tearDown();
    }

    void cleanup()
    {
        PluginTestBed::closeAllWindows();
    }

    void tableWindowsAndCards_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("card");
        for (const QString &user : {DemoDatabase::demoLogin, QStringLiteral("kuznetsova")})
            for (const MetaObject *table : listedTables()) {
                QTest::newRow(qPrintable(QStringLiteral("%1: table window %2").arg(user, table->alias)))
                    << user << table->alias << false;
                QTest::newRow(qPrintable(QStringLiteral("%1: card of %2").arg(user, table->alias)))
                    << user << table->alias << true;
            }
    }

    void tableWindowsAndCards()
    {
        QFETCH(QString, user);
        QFETCH(QString, table);
        QFETCH(bool, card);
        QVERIFY(bed.demo.connectUser(user));
        const MetaObject *meta = tableByAlias(table);
        QVERIFY(meta);
        const QString step = QString::fromUtf8(QTest::currentDataTag());
        QStringList faults;
        if (card)
            QVERIFY2(openCard(meta, faults, step), "no card opened");
        else
            QVERIFY2(openTable(meta, faults, step), "no table window opened");
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Each procedure a window template offers, and the card's own buttons that run one.
    void procedureWindows_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("table");       // empty for the main menu
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("target");      // the part-table frame or field of the place
        QTest::addColumn<QString>("launcher");    // the object name of the action or button
        for (const QString &user : {DemoDatabase::demoLogin, QStringLiteral("kuznetsova")})
            for (const WindowTemplate &window : objectHelper->windowTemplates()) {
                auto row = [&](const QString &place, const QString &target, const QString &launcher, const QString &caption) {
                    const QString where = window.objectAlias.isEmpty()
                                              ? QStringLiteral("the main menu")
                                              : QStringList{place, target, QStringLiteral("of"), window.objectAlias}.join(QLatin1Char(' ')).simplified();
                    QTest::newRow(qPrintable(QStringLiteral("%1: %2 from %3").arg(user, caption, where)))
                        << user << window.objectAlias << place << target << launcher;
                };
                for (const WindowTemplate::ProcedurePlace &p : window.procedures)
                    row(p.place, p.target, p.procedure, p.caption);
                if (window.widgetType == ObjectWidgetNames::baseItemDialog)
                    for (const WindowTemplate::Action &a : window.actions)
                        if (a.name != ObjectWidgetNames::saveButton)
                            row(ObjectWidgetNames::placeCard, QString(), a.name, a.caption);
            }
    }

    void procedureWindows()
    {
        QFETCH(QString, user);
        QFETCH(QString, table);
        QFETCH(QString, place);
        QFETCH(QString, target);
        QFETCH(QString, launcher);
        QVERIFY(bed.demo.connectUser(user));
        const QString step = QString::fromUtf8(QTest::currentDataTag());
        QStringList faults;
        if (place == ObjectWidgetNames::placeMainMenu) {
            ObjectWidget main(ObjectInfo(), ObjectInfo(), ObjectWidgetNames::mainWindow, ObjectWidgetNames::mainWindow, {});
            faults += watch(step, [&]() { main.launchProcedure(launcher); });
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
            return;
        }
        const MetaObject *meta = tableByAlias(table);
        QVERIFY(meta);
        ObjectWidget *host = nullptr;
        if (place == ObjectWidgetNames::placeTableWindow) {
            host = openTable(meta, faults, step + QStringLiteral(" (its window)"));
        } else {
            QVERIFY2(openCard(meta, faults, step + QStringLiteral(" (its card)")), "no card opened");
            host = newestCard();
            if (host && place == ObjectWidgetNames::placePartTableFrame)
                host = host->findChildObjectWidget(target);
            else if (host && place == ObjectWidgetNames::placeFieldFrame)
                host = host->findChildObjectWidget(ObjectWidgetNames::baseFieldFrame + QStringLiteral(" for ") + target);
        }
        QVERIFY2(host && host->getWidget(), "the place is not there");
        QWidget *where = host->getWidget();
        QAction *action = where->findChild<QAction *>(launcher);
        QAbstractButton *button = action ? nullptr : where->findChild<QAbstractButton *>(launcher);
        const bool offered = action ? action->isVisible() && action->isEnabled()
                                    : button && button->isVisibleTo(where->window()) && button->isEnabled();
        if (!offered)
            QSKIP("not offered here to this user");
        faults += watch(step, [&]() {
            if (action)
                action->trigger();
            else
                button->click();
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(WindowsInSightTest)
#include "tst_windowsinsight.moc"
