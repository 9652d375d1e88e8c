// Windows open with their tool-bar buttons in sight: wider where the screen has the room for one
// row, in more rows where it has not, never larger than the screen; a button added to an open
// window is in sight too. On a main window's tool bar and on a tool bar in a window's layout.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include "guihelper.h"
#include "windowfit.h"
#include "windowsight.h"

namespace {

const QStringList captions = {"Добавить",  "Изменить", "Копировать",  "Переместить в группу", "Отбор", "Снять отбор",
                              "Печать",    "Предварительный просмотр", "Обновить", "Удалить"};

// A window of either kind with a tool bar of those buttons, the size it asks to open at.
struct Window {
    QWidget *widget = nullptr;
    QToolBar *bar = nullptr;
};

Window makeWindow(bool mainWindow, const QSize &size, int buttons)
{
    Window w;
    if (mainWindow) {
        auto *window = new QMainWindow;
        w.bar = window->addToolBar(QStringLiteral("Действия"));
        w.bar->setMovable(false);
        window->setCentralWidget(new QWidget(window));
        w.widget = window;
    } else {
        w.widget = new QWidget(nullptr, Qt::Window);
        auto *layout = new QVBoxLayout(w.widget);
        w.bar = new QToolBar(w.widget);
        layout->addWidget(w.bar);
        layout->addStretch(1);
    }
    w.bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (int i = 0; i < buttons; ++i)
        w.bar->addAction(captions.at(i % captions.size()));
    w.widget->setAttribute(Qt::WA_DeleteOnClose);
    w.widget->resize(size);
    return w;
}

int oneRowWidth(const Window &w)
{
    return w.widget->width() + WindowFit::missingToolBarWidth(w.widget);
}

} // namespace

class TestWindowFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        guiHelper = new GuiHelper();
    }
    void cleanupTestCase()
    {
        WindowFit::setArea(QRect());
        delete guiHelper;
        guiHelper = nullptr;
    }
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void buttonsInSightAtOpening_data();
    void buttonsInSightAtOpening();
    void buttonAddedToAnOpenWindowIsInSight();
    void windowTheUserMadeNarrowerStaysSo();
};

void TestWindowFit::buttonsInSightAtOpening_data()
{
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<int>("buttons");
    // "asked": opens as asked; "smaller": within the screen; "wider": one row; "rows": more rows
    QTest::addColumn<QString>("expected");
    for (const bool mainWindow : {true, false}) {
        const QString kind = mainWindow ? QStringLiteral("main window") : QStringLiteral("laid-out window");
        auto row = [&kind](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(kind + QStringLiteral(": ") + QString::fromUtf8(name)));
        };
        row("room enough as asked") << mainWindow << QSize(1280, 800) << QSize(900, 500) << 3 << "asked";
        row("one row fits the screen") << mainWindow << QSize(1920, 1080) << QSize(600, 500) << 10 << "wider";
        row("one row wider than the screen") << mainWindow << QSize(800, 600) << QSize(600, 400) << 10 << "rows";
        row("more buttons than three rows") << mainWindow << QSize(640, 480) << QSize(300, 400) << 20 << "rows";
        row("window larger than the screen") << mainWindow << QSize(800, 600) << QSize(1000, 900) << 3 << "smaller";
    }
}

void TestWindowFit::buttonsInSightAtOpening()
{
    QFETCH(bool, mainWindow);
    QFETCH(QSize, screen);
    QFETCH(QSize, asked);
    QFETCH(int, buttons);
    QFETCH(QString, expected);
    WindowFit::setArea(QRect(QPoint(0, 0), screen));
    const Window w = makeWindow(mainWindow, asked, buttons);
    w.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.widget));
    QApplication::processEvents();
    const QStringList faults = TestSupport::buttonsOutOfSight(w.widget, screen);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    const int rowHeight = w.bar->widgetForAction(w.bar->actions().first())->height();
    const bool oneRow = w.bar->height() < 2 * rowHeight;
    if (expected == QLatin1String("asked")) {
        QCOMPARE(w.widget->size(), asked);
        QVERIFY(oneRow);
    } else if (expected == QLatin1String("smaller")) {
        QVERIFY(w.widget->width() < asked.width() && w.widget->height() < asked.height());
        QVERIFY(oneRow);
    } else if (expected == QLatin1String("wider")) {
        QVERIFY(w.widget->width() > asked.width());
        QCOMPARE(w.widget->width(), oneRowWidth(w));
        QVERIFY(oneRow);
    } else {
        QCOMPARE(w.widget->width(), asked.width());
        QVERIFY(!oneRow);
    }
}

// A plugin adds its button once the window shows: the window widens for it, or the bar takes a
// row more.
void TestWindowFit::buttonAddedToAnOpenWindowIsInSight()
{
    for (const QSize &screen : {QSize(1920, 1080), QSize(800, 600)}) {
        WindowFit::setArea(QRect(QPoint(0, 0), screen));
        const Window w = makeWindow(true, QSize(700, 400), 7);
        w.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.widget));
        QVERIFY(TestSupport::buttonsOutOfSight(w.widget, screen).isEmpty());
        w.bar->insertAction(w.bar->actions().at(4), new QAction(QStringLiteral("Выбор дополнительного фильтра"), w.bar));
        w.bar->addAction(QStringLiteral("Ещё одна кнопка"));
        QTRY_VERIFY2(TestSupport::buttonsOutOfSight(w.widget, screen).isEmpty(),
                     qPrintable(TestSupport::buttonsOutOfSight(w.widget, screen).join(QLatin1Char('\n'))));
        w.widget->close();
    }
}

// The window opens with its buttons in sight; what the user does with it afterwards is hers: made
// narrower, the bar takes more rows and the window stays as she left it; made wide again, the
// buttons stand in one row again.
void TestWindowFit::windowTheUserMadeNarrowerStaysSo()
{
    WindowFit::setArea(QRect(0, 0, 1920, 1080));
    const Window w = makeWindow(true, QSize(600, 400), 10);
    w.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.widget));
    const int oneRow = w.widget->width();
    QVERIFY(oneRow > 600);
    const int rowHeight = w.bar->height();
    w.widget->resize(500, 400);
    w.bar->actions().first()->setEnabled(false);
    QTest::qWait(20);
    QCOMPARE(w.widget->size(), QSize(500, 400));
    QVERIFY(w.bar->height() > rowHeight);
    QVERIFY(TestSupport::buttonsOutOfSight(w.widget, QSize(1920, 1080)).isEmpty());
    w.widget->resize(oneRow + 100, 400);
    QTRY_COMPARE(w.bar->height(), rowHeight);
    QVERIFY(TestSupport::buttonsOutOfSight(w.widget, QSize(1920, 1080)).isEmpty());
}

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
