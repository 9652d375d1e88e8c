// Renders a main-window-like container, a table window and a card of the demo data offscreen
// into PNG files of the build folder ("render/"), so the look can be checked by eye.
#include <QHBoxLayout>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidget>
#include <QTest>

#include "baseitemdialog.h"
#include "basetreetablewindow.h"
#include "basetablewindow.h"
#include "metabaseconstants.h"
#include "objectguihelper.h"
#include "objectwidgetnames.h"
#include "recordsetmodel.h"
#include "windowtestfixture.h"
#include "testsupport.h"

class TestWindowRendering : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rendersMainWindowTableWindowAndCard();
    void tableGridLooksAsQtDrawsIt_data();
    void tableGridLooksAsQtDrawsIt();
    void rowNumbersFitTheirHeader_data();
    void rowNumbersFitTheirHeader();
    void columnHeaderMeasuresCaptionsAsQtDoes();
    void tableFrameLooksAsTheStyleDrawsIt();

private:
    QString save(QWidget *widget, const QString &name);
    WindowTestFixture fixture;
    QString folder;
};

void TestWindowRendering::initTestCase()
{
    QVERIFY2(fixture.setUp(QStringLiteral("windowrendering")), qPrintable(fixture.errorString()));
    objectGuiHelper->setLogicRunner(&fixture.runner);
    folder = TestSupport::buildPath(VN_RENDER_DIR);
    QVERIFY(QDir().mkpath(folder));
}

void TestWindowRendering::cleanupTestCase()
{
    fixture.tearDown();
}

QString TestWindowRendering::save(QWidget *widget, const QString &name)
{
    widget->show();
    QApplication::processEvents();
    const QPixmap pixmap = widget->grab();
    const QString path = folder + QLatin1Char('/') + name;
    if (pixmap.isNull() || !pixmap.save(path, "PNG"))
        return QString();
    return path;
}

void TestWindowRendering::rendersMainWindowTableWindowAndCard()
{
    // The container: objects by container in a tree, procedures of the main menu, windows in an MDI area.
    QMainWindow main;
    main.setWindowTitle(objectHelper->getWindowTemplate(QString(), ObjectWidgetNames::mainWindow).caption);
    QMenu *procedures = main.menuBar()->addMenu(QStringLiteral("Процедуры"));
    for (const WindowTemplate::ProcedurePlace &p :
         objectHelper->getWindowTemplate(QString(), ObjectWidgetNames::mainWindow).proceduresAt(ObjectWidgetNames::placeMainMenu))
        procedures->addAction(p.caption);
    main.menuBar()->addMenu(QStringLiteral("Окна"));
    auto *tree = new QTreeWidget(&main);
    tree->setHeaderLabel(QStringLiteral("Справочники"));
    for (const MetaObject *o : objectHelper->metaObjects(MetabaseConstants::dictTable))
        new QTreeWidgetItem(tree, QStringList(o->caption));
    tree->setMaximumWidth(260);
    auto *mdi = new QMdiArea(&main);
    auto *split = new QWidget(&main);
    auto *layout = new QHBoxLayout(split);
    layout->addWidget(tree);
    layout->addWidget(mdi, 1);
    main.setCentralWidget(split);
    main.statusBar()->showMessage(QStringLiteral("Пользователь: demo"));
    main.resize(1280, 800);

    const ObjectHelper::ObjectInfo results = WindowTestFixture::table(QStringLiteral("РезультатыНиокр"));
    auto *table = qobject_cast<BaseTableWindow *>(
        objectGuiHelper->openObjectWidget(results, ObjectHelper::ObjectInfo(), QList<ObjectProperty *>()));
    QVERIFY(table);
    QVERIFY(table->getModel()->rowCount() > 0);
    const QString tablePng = save(table->getWidget(), QStringLiteral("tablewindow.png"));
    QVERIFY(!tablePng.isEmpty());

    const ObjectHelper::ObjectInfo rights = WindowTestFixture::table(QStringLiteral("ДоговорыОРаспоряженииПравом"));
    auto *card = qobject_cast<BaseItemDialog *>(objectGuiHelper->openObjectWidget(
        ObjectHelper::ObjectInfo(MetabaseConstants::dictItem, 2), rights, QList<ObjectProperty *>()));
    QVERIFY(card);
    card->getWidget()->resize(900, 760);
    const QString cardPng = save(card->getWidget(), QStringLiteral("card.png"));
    QVERIFY(!cardPng.isEmpty());

    // The contracts as a tree: a head contract chosen, the table shows it and its branch.
    const ObjectHelper::ObjectInfo contracts = WindowTestFixture::table(QStringLiteral("ДоговорныеДокументы"));
    auto *treeWindow = qobject_cast<BaseTreeTableWindow *>(
        objectGuiHelper->openObjectWidget(contracts, ObjectHelper::ObjectInfo(), QList<ObjectProperty *>()));
    QVERIFY(treeWindow);
    QVERIFY(treeWindow->selectGroup(1));
    QVERIFY(treeWindow->getModel()->rowCount() > 0);
    const QString treePng = save(treeWindow->getWidget(), QStringLiteral("treetablewindow.png"));
    QVERIFY(!treePng.isEmpty());

    // The same windows inside the container.
    QMdiSubWindow *tableSub = mdi->addSubWindow(table->getWidget());
    tableSub->resize(700, 380);
    QMdiSubWindow *cardSub = mdi->addSubWindow(card->getWidget());
    cardSub->resize(600, 420);
    cardSub->move(300, 260);
    const QString mainPng = save(&main, QStringLiteral("mainwindow.png"));
    QVERIFY(!mainPng.isEmpty());
    for (const QString &path : {tablePng, cardPng, treePng, mainPng}) {
        QImage image(path);
        QVERIFY2(image.width() > 400 && image.height() > 300, qPrintable(path));
    }
    mdi->removeSubWindow(table->getWidget());
    mdi->removeSubWindow(card->getWidget());
}

// A table window draws its grid and cells itself, quicker than the view does: the pixels must be
// the same, with the rows shaded in turn, a row chosen or a cell holding the keyboard focus.
void TestWindowRendering::tableGridLooksAsQtDrawsIt_data()
{
    QTest::addColumn<bool>("keyboardFocus");
    QTest::newRow("a row chosen") << false;
    QTest::newRow("a cell with the keyboard focus") << true;
}

void TestWindowRendering::tableGridLooksAsQtDrawsIt()
{
    QFETCH(bool, keyboardFocus);
    const ObjectHelper::ObjectInfo contracts = WindowTestFixture::table(QStringLiteral("ДоговорныеДокументы"));
    auto *window = qobject_cast<BaseTableWindow *>(
        objectGuiHelper->openObjectWidget(contracts, ObjectHelper::ObjectInfo(), QList<ObjectProperty *>()));
    QVERIFY(window);
    QTableView *view = window->getTableView();
    QVERIFY(view->showGrid());
    window->getWidget()->resize(900, 560);
    window->getWidget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window->getWidget()));
    if (keyboardFocus) {
        QApplication::setActiveWindow(window->getWidget());
        view->setFocus(Qt::TabFocusReason);
        window->getWidget()->setAttribute(Qt::WA_KeyboardFocusChange);
        view->selectionModel()->setCurrentIndex(window->getModel()->index(2, 1), QItemSelectionModel::Clear);
        QVERIFY(view->hasFocus());
    } else {
        view->selectRow(2);
    }
    QApplication::processEvents();
    const QImage drawn = view->viewport()->grab().toImage();
    auto *own = view->itemDelegate();
    auto *plain = new QStyledItemDelegate(view);
    view->setItemDelegate(plain);
    view->setGridStyle(Qt::SolidLine);
    QApplication::processEvents();
    const QImage byQt = view->viewport()->grab().toImage();
    view->setItemDelegate(own);
    delete plain;
    QVERIFY(drawn.size() == byQt.size() && !drawn.isNull());
    QVERIFY(drawn.convertToFormat(QImage::Format_RGB32) == byQt.convertToFormat(QImage::Format_RGB32));
    // The grid is there: the line below the first row has the grid's colour.
    QStyleOption option;
    option.initFrom(view);
    const QRgb grid = QRgb(view->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, view));
    const QRect first = view->visualRect(window->getModel()->index(0, 0));
    QCOMPARE(drawn.pixel(first.center().x(), first.bottom() + 1) & 0xffffff, grid & 0xffffff);
    window->getWidget()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The rows' header is as wide as the widest row number: at least as wide as Qt's own header,
// which measures the first and the last hundred numbers, and not a digit wider; so with a
// larger font.
void TestWindowRendering::rowNumbersFitTheirHeader_data()
{
    QTest::addColumn<int>("rows");
    for (const int rows : {0, 1, 9, 10, 99, 150, 1000, 123456})
        QTest::newRow(qPrintable(QStringLiteral("%1 rows").arg(rows))) << rows;
}

void TestWindowRendering::rowNumbersFitTheirHeader()
{
    QFETCH(int, rows);
    const ObjectHelper::ObjectInfo organisations = WindowTestFixture::table(QStringLiteral("Организации"));
    auto *window = qobject_cast<BaseTableWindow *>(
        objectGuiHelper->openObjectWidget(organisations, ObjectHelper::ObjectInfo(), QList<ObjectProperty *>()));
    QVERIFY(window);
    // Numbered rows of a model of our own: its rows' labels are the row numbers, as the window's.
    QStandardItemModel numbered(rows, 1);
    QHeaderView *header = window->getTableView()->verticalHeader();
    window->getTableView()->setModel(&numbered);
    QTableView plain;
    plain.setModel(&numbered);
    plain.verticalHeader()->setFont(header->font());
    for (const int pointSize : {0, 20}) {
        if (pointSize) {
            QFont larger = header->font();
            larger.setPointSize(pointSize);
            header->setFont(larger);
            plain.verticalHeader()->setFont(larger);
        }
        const QSize ours = header->sizeHint();
        const QSize qts = plain.verticalHeader()->sizeHint();
        QCOMPARE(ours.height(), qts.height());
        QVERIFY2(ours.width() >= qts.width(), qPrintable(QStringLiteral("%1 < %2").arg(ours.width()).arg(qts.width())));
        QFont bold = header->font();
        bold.setBold(true);
        QVERIFY(ours.width() < qts.width() + QFontMetrics(bold).horizontalAdvance(QLatin1Char('0')));
    }
    window->getWidget()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The columns' header measures each caption once; the sizes are those Qt's own header measures,
// with the sort indicator's room, and follow a change of font.
void TestWindowRendering::columnHeaderMeasuresCaptionsAsQtDoes()
{
    const ObjectHelper::ObjectInfo contracts = WindowTestFixture::table(QStringLiteral("ДоговорныеДокументы"));
    auto *window = qobject_cast<BaseTableWindow *>(
        objectGuiHelper->openObjectWidget(contracts, ObjectHelper::ObjectInfo(), QList<ObjectProperty *>()));
    QVERIFY(window);
    QHeaderView *header = window->getTableView()->horizontalHeader();
    QTableView plain;
    plain.setModel(window->getModel());
    plain.horizontalHeader()->setSortIndicatorShown(true);
    plain.horizontalHeader()->setFont(header->font());
    QVERIFY(window->getModel()->columnCount() > 3);
    for (const int pointSize : {0, 20}) {
        if (pointSize) {
            QFont larger = header->font();
            larger.setPointSize(pointSize);
            header->setFont(larger);
            plain.horizontalHeader()->setFont(larger);
        }
        for (int c = 0; c < window->getModel()->columnCount(); ++c)
            QCOMPARE(header->sectionSizeHint(c), plain.horizontalHeader()->sectionSizeHint(c));
        QCOMPARE(header->sizeHint(), plain.horizontalHeader()->sizeHint());
    }
    window->getWidget()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The table's frame is drawn quicker than the style draws it, with the same pixels, at any size
// and with the focus in the table; the mouse still reaches the table on its frame.
void TestWindowRendering::tableFrameLooksAsTheStyleDrawsIt()
{
    const ObjectHelper::ObjectInfo contracts = WindowTestFixture::table(QStringLiteral("ДоговорныеДокументы"));
    auto *window = qobject_cast<BaseTableWindow *>(
        objectGuiHelper->openObjectWidget(contracts, ObjectHelper::ObjectInfo(), QList<ObjectProperty *>()));
    QVERIFY(window);
    QTableView *view = window->getTableView();
    window->getWidget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window->getWidget()));
    // Fusion, the style of the tests, draws its frame as a plain line: the quick way is taken.
    if (QApplication::style()->objectName().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
        QCOMPARE(view->findChildren<QWidget *>(QStringLiteral("frameStrip")).size(), 4);
    for (const QSize size : {QSize(900, 560), QSize(420, 300)}) {
        window->getWidget()->resize(size);
        for (const bool focus : {false, true}) {
            if (focus) {
                QApplication::setActiveWindow(window->getWidget());
                view->setFocus(Qt::TabFocusReason);
            }
            QApplication::processEvents();
            const QImage drawn = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QTableView plain;
            plain.resize(view->size());
            const QImage byStyle = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(drawn.size(), byStyle.size());
            const int w = drawn.width(), h = drawn.height();
            for (int x = 0; x < w; ++x)
                QVERIFY2(drawn.pixel(x, 0) == byStyle.pixel(x, 0) && drawn.pixel(x, h - 1) == byStyle.pixel(x, h - 1),
                         qPrintable(QStringLiteral("column %1").arg(x)));
            for (int y = 0; y < h; ++y)
                QVERIFY2(drawn.pixel(0, y) == byStyle.pixel(0, y) && drawn.pixel(w - 1, y) == byStyle.pixel(w - 1, y),
                         qPrintable(QStringLiteral("row %1").arg(y)));
            QCOMPARE(view->childAt(0, h / 2), nullptr);
            QCOMPARE(view->childAt(w / 2, h - 1), nullptr);
        }
    }
    window->getWidget()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestWindowRendering)
#include "tst_windowrendering.moc"
