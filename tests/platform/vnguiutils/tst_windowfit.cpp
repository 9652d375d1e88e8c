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
    void everyButtonOfTheRowsAnswersAClick_data();
    void everyButtonOfTheRowsAnswersAClick();
    void rowsSettleWithoutResizingOnAndOn();
    void windowWidenedWhileOpenStaysOnTheScreen();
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

void TestWindowFit::everyButtonOfTheRowsAnswersAClick_data()
{
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("buttons");
    QTest::newRow("main window, two rows") << true << QSize(800, 600) << 10;
    QTest::newRow("main window, many rows") << true << QSize(640, 480) << 20;
    QTest::newRow("laid-out window, two rows") << false << QSize(800, 600) << 10;
    QTest::newRow("laid-out window, many rows") << false << QSize(640, 480) << 20;
}

// A button laid out in a further row is a button like the others: the mouse finds it where it is
// drawn, and a click there runs its action once.
void TestWindowFit::everyButtonOfTheRowsAnswersAClick()
{
    QFETCH(bool, mainWindow);
    QFETCH(QSize, screen);
    QFETCH(int, buttons);
    WindowFit::setArea(QRect(QPoint(0, 0), screen));
    const Window w = makeWindow(mainWindow, QSize(screen.width() - 100, 400), buttons);
    w.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.widget));
    QApplication::processEvents();
    for (QAction *action : w.bar->actions()) {
        QWidget *button = w.bar->widgetForAction(action);
        QVERIFY(button);
        const QPoint centre = button->mapTo(w.widget, button->rect().center());
        QCOMPARE(w.widget->childAt(centre), button);
        int triggered = 0;
        const QMetaObject::Connection c = connect(action, &QAction::triggered, [&triggered]() { ++triggered; });
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        disconnect(c);
        QVERIFY2(triggered == 1, qPrintable(action->text()));
    }
}

// The rows are laid out once for each change: neither the bar nor the window goes on resizing
// itself after a show, a change of the user's width or a button switched off and on.
void TestWindowFit::rowsSettleWithoutResizingOnAndOn()
{
    struct Counter : QObject {
        int resizes = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
                ++resizes;
            return false;
        }
    };
    WindowFit::setArea(QRect(0, 0, 800, 600));
    const Window w = makeWindow(true, QSize(700, 400), 10);
    Counter counter;
    w.widget->installEventFilter(&counter);
    w.bar->installEventFilter(&counter);
    w.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.widget));
    auto settled = [&]() {
        QTest::qWait(50);
        counter.resizes = 0;
        QTest::qWait(200);
        return counter.resizes;
    };
    QCOMPARE(settled(), 0);
    for (const int width : {500, 650, 780, 300}) {
        w.widget->resize(width, 400);
        QCOMPARE(settled(), 0);
        const QStringList faults = TestSupport::buttonsOutOfSight(w.widget, QSize(800, 600));
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(width) + QLatin1Char(' ') + faults.join(QLatin1Char('\n'))));
    }
    w.bar->actions().at(2)->setVisible(false);
    QCOMPARE(settled(), 0);
    w.bar->actions().at(2)->setVisible(true);
    QCOMPARE(settled(), 0);
    QVERIFY(TestSupport::buttonsOutOfSight(w.widget, QSize(800, 600)).isEmpty());
}

// Where the window system put the window, a button added later widens it: it is then still
// wholly on the screen.
void TestWindowFit::windowWidenedWhileOpenStaysOnTheScreen()
{
    const QRect area(0, 0, 1280, 800);
    WindowFit::setArea(area);
    const Window w = makeWindow(true, QSize(700, 400), 3);
    w.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.widget));
    // Placed by the window system, not by the program.
    w.widget->move(area.right() - w.widget->frameGeometry().width() - 10, 100);
    w.widget->setAttribute(Qt::WA_Moved, false);
    QApplication::processEvents();
    // Still one row on this screen, wider than the room right of the window.
    for (int i = 3; i < 8; ++i)
        w.bar->addAction(captions.at(i));
    QTRY_VERIFY(w.widget->width() > 700);
    QVERIFY2(area.contains(w.widget->frameGeometry()),
             qPrintable(QStringLiteral("%1 %2").arg(w.widget->frameGeometry().x()).arg(w.widget->frameGeometry().width())));
}

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
