// The main window's panels: the "calendarPanel" entry of its template becomes the panel its
// type's creator makes, at the right of the menu bar, loaded and shown in that order; a new
// build replaces it; a type nobody makes leaves the place empty with a log line. Renders the
// main window with a probe panel to the build's render folder.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QTest>

#include "dbviewermainwindow.h"
#include "objectguihelper.h"
#include "probepanel.h"
#include "windowtestfixture.h"
#include "testsupport.h"

namespace {
const QString panelType = QStringLiteral("calendarPanel");
}

class TestMainWindowPanels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelSitsAtTheRightOfTheMenuBar();
    void placeWithoutAPanelStaysEmpty_data();
    void placeWithoutAPanelStaysEmpty();

private:
    WindowTestFixture fixture;
};

void TestMainWindowPanels::initTestCase()
{
    QVERIFY2(fixture.setUp(QStringLiteral("mainwindowpanels")), qPrintable(fixture.errorString()));
    objectGuiHelper->setLogicRunner(&fixture.runner);
}

void TestMainWindowPanels::cleanupTestCase()
{
    fixture.tearDown();
}

void TestMainWindowPanels::panelSitsAtTheRightOfTheMenuBar()
{
    ProbePanelCreator creator(panelType);
    objectGuiHelper->registerObjectWidgetCreator(&creator);
    DBViewerMainWindow window;
    window.build();
    QCOMPARE(window.getPanels().size(), 1);
    auto *panel = qobject_cast<ProbePanel *>(window.getPanels().first());
    QVERIFY(panel);
    QCOMPARE(panel->getObjectWidgetType(), panelType);
    QCOMPARE(panel->getObjectWidgetName(), panelType);
    QCOMPARE(panel->calls, QStringList({QStringLiteral("setObjectWidgets"), QStringLiteral("showWidget")}));
    QCOMPARE(window.menuBar()->cornerWidget(Qt::TopRightCorner), window.getPanelsArea());
    QVERIFY(window.getPanelsArea()->isAncestorOf(panel->getWidget()));
    QCOMPARE(window.getObjectWidget()->getObjectWidgets(), QList<ObjectWidget *>({panel}));

    window.resize(1000, 640);
    window.show();
    QApplication::processEvents();
    QVERIFY(panel->getWidget()->isVisible());
    // Right of the menus, within the menu bar's height.
    const QRect placed(panel->getWidget()->mapTo(&window, QPoint()), panel->getWidget()->size());
    const QRect bar = window.menuBar()->geometry();
    QVERIFY2(bar.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y())
                                                   .arg(placed.width()).arg(placed.height())));
    QVERIFY(placed.left() > window.menuBar()->actionGeometry(window.menuBar()->actions().last()).right());
    const QString folder = TestSupport::buildPath(VN_RENDER_DIR);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(window.grab().save(folder + QStringLiteral("/mainwindow-panel.png"), "PNG"));

    // A new build replaces the panel instead of adding a second one.
    QPointer<ProbePanel> first = panel;
    window.build();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QCOMPARE(creator.made.size(), 2);
    QCOMPARE(window.getPanels().size(), 1);
    QCOMPARE(window.getObjectWidget()->getObjectWidgets().size(), 1);
    QCOMPARE(window.getPanelsArea()->findChildren<QWidget *>(QStringLiteral("probePanel")).size(), 1);
}

void TestMainWindowPanels::placeWithoutAPanelStaysEmpty_data()
{
    QTest::addColumn<bool>("creatorRegistered");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("no creator of the type") << false
        << QStringLiteral("no object-widget creator for calendarPanel is registered; the place calendarPanel of "
                          "the main window stays empty");
    QTest::newRow("the creator makes nothing") << true
        << QStringLiteral("the creator of calendarPanel made no panel; the place calendarPanel of the main "
                          "window stays empty");
}

void TestMainWindowPanels::placeWithoutAPanelStaysEmpty()
{
    QFETCH(bool, creatorRegistered);
    QFETCH(QString, logLine);
    ProbePanelCreator broken(panelType, QString(), true);
    if (creatorRegistered)
        objectGuiHelper->registerObjectWidgetCreator(&broken);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(logLine)));
    DBViewerMainWindow window;
    window.build();
    window.show();
    QApplication::processEvents();
    QVERIFY(window.getPanels().isEmpty());
    QVERIFY(!window.getPanelsArea()->isVisible());
    QVERIFY(window.getObjectWidget()->getObjectWidgets().isEmpty());
    // The rest of the window is there.
    QVERIFY(window.getObjectsTree()->topLevelItemCount() > 0);
    QVERIFY(!window.getProceduresMenu()->actions().isEmpty());
}

QTEST_MAIN(TestMainWindowPanels)
#include "tst_mainwindowpanels.moc"
