// The contracts graph run through the framework on records of the demo database: the levels it
// describes for each table it can start from, the window it opens and its title, the refusal on
// an unsaved contract, and an open view brought up again unchanged.
#include <QDir>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QGraphicsRectItem>
#include <QTest>

#include "graphdialog.h"
#include "graphscene.h"
#include "logicplugin.h"
#include "metabaseconstants.h"
#include "modalwidgetcloser.h"
#include "objectguihelper.h"
#include "objecthelper.h"
#include "plugintestbed.h"
#include "testsupport.h"
#include "recordcaptionprovider.h"

using ObjectInfo = ObjectHelper::ObjectInfo;
using TaskInfo = GraphScene::TaskInfo;

namespace {

// Runs the ContractsGraph procedure through LogicPlugin on demo records and checks the GraphDialog
// it opens: the tree of TaskInfo levels, the window title, the drawn nodes with their parent
// links, and rendered images of the scene. describe flattens one level into a line so that trees
// are compared as strings. outline, checkResultLevel and checkStageLevel walk that tree, and the
// stage check follows nestedChildren down to GraphScene::maxDepth. runGraph starts the procedure
// and then finds the window by record, table and the name "graphDialog", so a repeated run on one
// record returns the same dialog. RecordCaptionProvider stays installed for the whole run, and
// every test ends with all windows closed.
ObjectInfo tableOf(const QString &alias, const QString &type = MetabaseConstants::dictTable,
                   const QString &container = MetabaseConstants::dictTables)
{
    return objectHelper->getObjectByAlias(alias, ObjectInfo(type, 0), ObjectInfo(container, 0));
}

QString aliasOf(const ObjectInfo &table)
{
    // Returns an empty alias when there is no meta object, so describe prints a blank table
    // instead of failing.
    const MetaObject *object = objectHelper->metaObject(table);
    return object ? object->alias : QString();
}

// A level in one line: table, link field, virtual table, flags and number.
QString describe(const TaskInfo &t)
{
    // The line reads alias/linkField, then optional virtual= and nested= parts, then flags and
    // number, as in "Этапы/НомерКонтракта nested=Этапы/РодительскийЭтап flags=0011 n=1".
    QString text = aliasOf(t.tableInfo) + QLatin1Char('/') + t.linkField;
    if (!t.virtualTableInfo.isEmpty())
        text += QStringLiteral(" virtual=") + aliasOf(t.virtualTableInfo);
    if (!t.nestedLinkField.isEmpty())
        text += QStringLiteral(" nested=") + aliasOf(t.nestedTableInfo) + QLatin1Char('/') + t.nestedLinkField;
    // Each flag prints as 0 or 1 and they are concatenated, so four bools become a four-character
    // code.
    text += QStringLiteral(" flags=%1%2%3%4 n=%5").arg(int(t.firstFlag)).arg(int(t.secondFlag))
                .arg(int(t.thirdFlag)).arg(int(t.fourthFlag)).arg(t.number);
    return text;
}

// The tree as indented lines; a level nested in itself is shown once, with the depth of its chain.
void outline(const TaskInfo &t, int depth, QStringList &lines)
{
    // Each depth level indents by two spaces.
    lines << QString(depth * 2, QLatin1Char(' ')) + describe(t);
    for (const TaskInfo &child : t.children)
        outline(child, depth + 1, lines);
    // Nested children are not recursed into; instead the chain of first nested children that
    // describe the same as this level is counted. For example, three identical stage levels below
    // a stage print "nested: the same level again, 3 deep" in one line.
    int chain = 0;
    for (const TaskInfo *n = &t; !n->nestedChildren.isEmpty() && describe(n->nestedChildren.at(0)) == describe(t);
         n = &n->nestedChildren.at(0))
        ++chain;
    if (chain > 0)
        lines << QString((depth + 1) * 2, QLatin1Char(' ')) + QStringLiteral("nested: the same level again, %1 deep").arg(chain);
}

// Returns the aliases of direct children only, in order; nested children are left out.
QStringList childTables(const TaskInfo &t)
{
    QStringList tables;
    for (const TaskInfo &child : t.children)
        tables << aliasOf(child.tableInfo);
    return tables;
}

// These are the nine tables expected directly below a results level, in the order checkResultLevel
// compares them.
const QStringList perResult = {
    QStringLiteral("ДоговорыОРаспоряженииПравом"), QStringLiteral("СведенияОПлатежахЗаВыдачу"),
    QStringLiteral("АвторыНиокр"), QStringLiteral("ПравообладательРезультатыНИОКР"),
    QStringLiteral("ПатентованиеЗаРубежомНИОКР"), QStringLiteral("АмортизацияИОстаточнаяСтоимость"),
    QStringLiteral("Делопроизводство"), QStringLiteral("ИнформацияОбИзделиях"), QStringLiteral("СведенияОВнедренииРид"),
};

// The results level with its nine levels below, in order, tied to the result.
void checkResultLevel(const TaskInfo &results)
{
    QCOMPARE(describe(results), QStringLiteral("РезультатыНиокр/НомерЭтапа flags=0011 n=1"));
    QCOMPARE(childTables(results), perResult);
    const QStringList wanted = {
        QStringLiteral("ДоговорыОРаспоряженииПравом/РезультатНиокр virtual=ВиртуальныеСведенияОЗаключенныхДоговорахОРаспоряженииПравом flags=0011 n=1"),
        QStringLiteral("СведенияОПлатежахЗаВыдачу/НаименованиеОбъектаНиокр flags=0011 n=1"),
        QStringLiteral("АвторыНиокр/РезультатНиокр virtual=АвторыНИОКР flags=0011 n=1"),
        QStringLiteral("ПравообладательРезультатыНИОКР/Ссылка flags=0011 n=1"),
        QStringLiteral("ПатентованиеЗаРубежомНИОКР/Ссылка flags=0011 n=1"),
        QStringLiteral("АмортизацияИОстаточнаяСтоимость/Ссылка flags=0011 n=1"),
        QStringLiteral("Делопроизводство/СсылкаНаРезультатНиокр virtual=ВиртуальнаяДелопроизводство flags=0011 n=1"),
        QStringLiteral("ИнформацияОбИзделиях/Ссылка flags=0011 n=1"),
        QStringLiteral("СведенияОВнедренииРид/Ссылка flags=0011 n=1"),
    };
    // Walks the actual children, so an extra child beyond nine would compare against an empty
    // string and fail. The childTables check above already pins the count.
    for (int i = 0; i < results.children.size(); ++i) {
        QCOMPARE(describe(results.children.at(i)), wanted.value(i));
        // Every level below a result must be a leaf with no children and no nested children.
        QVERIFY(results.children.at(i).children.isEmpty() && results.children.at(i).nestedChildren.isEmpty());
    }
    // The fourth child, the right-holder level, must carry the part-table type instead of the
    // dictionary type that tableOf uses by default.
    QCOMPARE(results.children.at(3).tableInfo.alias, MetabaseConstants::partTable);
}

// The stage level: results below it, and its sub-stages described by itself again, down a
// finite chain as deep as the scene walks.
void checkStageLevel(const TaskInfo &stages)
{
    const QString stageLevel = QStringLiteral("Этапы/НомерКонтракта nested=Этапы/РодительскийЭтап flags=0011 n=1");
    int depth = 0;
    const TaskInfo *level = &stages;
    // At each step the stage level must have exactly one result level and at most one nested
    // level, and that nested level must match it. depth counts the nested steps.
    for (;;) {
        QCOMPARE(describe(*level), stageLevel);
        QCOMPARE(level->children.size(), 1);
        checkResultLevel(level->children.at(0));
        if (level->nestedChildren.isEmpty())
            break;
        QCOMPARE(level->nestedChildren.size(), 1);
        level = &level->nestedChildren.at(0);
        ++depth;
        // Bounds the loop: a chain longer than maxDepth fails here instead of running on.
        QVERIFY2(depth <= GraphScene::maxDepth, "the stage level nests deeper than the scene walks");
    }
    // The chain must end exactly at maxDepth nested levels below the first stage level.
    QCOMPARE(depth, GraphScene::maxDepth);
}

} // namespace

class ContractsGraphTest : public QObject
{
    Q_OBJECT
private:
    PluginTestBed bed;

    static GraphDialog *runGraph(const QString &table, quint64 id)
    {
        // The procedure returns no window. The dialog is looked up afterwards, and null means none
        // is registered for this record and table.
        LogicPlugin::runProcedure(QStringLiteral("ContractsGraph"), PluginTestBed::item(id), tableOf(table));
        return qobject_cast<GraphDialog *>(objectGuiHelper->findObjectWidget(
            PluginTestBed::item(id), tableOf(table), QStringLiteral("graphDialog")));
    }

    static int graphWindows()
    {
        int count = 0;
        // Counts graph dialogs across all records, not just one.
        for (ObjectWidget *w : objectGuiHelper->getObjectWidgets())
            if (qobject_cast<GraphDialog *>(w))
                ++count;
        return count;
    }

private slots:
    void initTestCase()
    {
        if (TestSupport::isPostgresRun())
            VN_REQUIRE_POSTGRES();
        QVERIFY2(bed.setUp(QStringLiteral("contractsgraph")), qPrintable(bed.errorString()));
        // Record captions come from the window layer's provider, as in the client.
        RecordCaptionProvider::install();
    }
    void cleanupTestCase()
    {
        RecordCaptionProvider::uninstall();
        bed.tearDown();
    }
    void cleanup() { PluginTestBed::closeAllWindows(); }

    // The head contract ГК-14.101.21.0007: its stages, the sub-contract's stages below them and
    // the results of both, drawn from the levels the procedure describes.
    void contractWithStagesAndSubContracts()
    {
        // Record 1 of the contract table is the head contract named in the comment above.
        GraphDialog *graph = runGraph(QStringLiteral("ДоговорныеДокументы"), 1);
        QVERIFY(graph);
        QVERIFY(graph->getWidget()->isVisible());
        QCOMPARE(graph->getWidget()->windowTitle(), QStringLiteral("Договорной документ: ГК-14.101.21.0007"));

        // The root tree describes the levels; getCurrentTaskInfo below identifies the record the
        // view was started for.
        const TaskInfo root = graph->getRootTaskInfo();
        QCOMPARE(root.name, QStringLiteral("ДоговорныеДокументы"));
        QCOMPARE(describe(root), QStringLiteral("ДоговорныеДокументы/ИдентификаторРодительскойЗаписи flags=1001 n=1"));
        QCOMPARE(root.tableInfo, tableOf(QStringLiteral("ДоговорныеДокументы")));
        QVERIFY(root.nestedChildren.isEmpty());
        QCOMPARE(root.children.size(), 2);
        // The additional-agreement level has no levels below it; the second child is the stage
        // chain.
        QCOMPARE(describe(root.children.at(0)), QStringLiteral("ДополнительныеСоглашения/НомерКонтракта flags=0011 n=3"));
        QVERIFY(root.children.at(0).children.isEmpty());
        checkStageLevel(root.children.at(1));

        const TaskInfo current = graph->getCurrentTaskInfo();
        QCOMPARE(current.recordInfo, PluginTestBed::item(1));
        QCOMPARE(current.tableInfo, tableOf(QStringLiteral("ДоговорныеДокументы")));
        // The current info carries only the record and table, with no name and no children.
        QVERIFY(current.name.isEmpty() && current.children.isEmpty());

        QStringList lines;
        outline(root, 0, lines);
        // The outline is printed for inspection only; no check depends on it.
        qInfo().noquote() << "The graph's levels:\n" + lines.join(QLatin1Char('\n'));

        // What the window draws from them: sub-stages 3 and 4 of the sub-contract hang below
        // stages 1 and 2, the result of sub-stage 3 below it.
        QStringList drawn;
        const QList<GraphScene::Node> nodes = graph->getScene()->nodes();
        for (const GraphScene::Node &n : nodes)
            drawn << QStringLiteral("%1%2 %3#%4 <- %5").arg(QString(n.depth * 2, QLatin1Char(' ')))
                         .arg(n.depth).arg(aliasOf(n.tableInfo)).arg(n.id)
                         .arg(n.parentNode >= 0 ? QStringLiteral("%1#%2").arg(aliasOf(nodes.at(n.parentNode).tableInfo))
                                                      .arg(nodes.at(n.parentNode).id)
                                                : QStringLiteral("-"));
        qInfo().noquote() << "The graph's records:\n" + drawn.join(QLatin1Char('\n'));
        // Each edge is searched as a substring of the whole listing, so it holds regardless of
        // order or indentation.
        for (const char *edge : {"Этапы#1 <- ДоговорныеДокументы#1", "Этапы#2 <- ДоговорныеДокументы#1",
                                 "Этапы#3 <- Этапы#1", "Этапы#4 <- Этапы#2", "РезультатыНиокр#1 <- Этапы#1",
                                 "РезультатыНиокр#2 <- Этапы#3", "ДополнительныеСоглашения#1 <- ДоговорныеДокументы#1"})
            QVERIFY2(drawn.join(QLatin1Char('\n')).contains(QString::fromUtf8(edge)), edge);

        QWidget *window = graph->getWidget();
        // The window is resized before grabbing, so the saved image is 1200 by 700.
        window->resize(1200, 700);
        const QString png = QDir::current().absoluteFilePath(QStringLiteral("contractsgraph.png"));
        QVERIFY(window->grab().save(png));
        // The whole tree, beyond what the window shows at once.
        GraphScene *scene = graph->getScene();
        // The image is the scene's bounding rect plus 20 pixels on every side, so the whole tree
        // is drawn even where the view would scroll.
        QImage image(scene->itemsBoundingRect().size().toSize() + QSize(40, 40), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene->render(&painter, QRectF(20, 20, image.width() - 40, image.height() - 40), scene->itemsBoundingRect());
        painter.end();
        const QString whole = QDir::current().absoluteFilePath(QStringLiteral("contractsgraph-scene.png"));
        QVERIFY(image.save(whole));
        qInfo().noquote() << "Rendered to" << png << "and" << whole;
    }

    // Every record's text stays inside its box, however long; a right holder is named, not
    // numbered.
    void nodesAreNamedAndTheirTextsFitTheirBoxes()
    {
        // The name joins several phrases with one long word that has no spaces, so both wrapping
        // and a word wider than a box are exercised.
        const QString longName = QStringLiteral("Результат с очень длинным наименованием, которое не помещается в одну "
                                                "строку рамки графа и должно быть перенесено или сокращено, "
                                                "Сверхдлинноесловобезпробеловкотороеширерамкиграфадоговоров");
        // Stage number 1 belongs to contract 1, so this result appears in the graph run below.
        QVERIFY(PluginTestBed::insert(QStringLiteral("РезультатыНиокр"),
                                      {{QStringLiteral("НаименованиеОбъекта"), longName},
                                       {QStringLiteral("НомерЭтапа"), 1}}) != 0);
        GraphDialog *graph = runGraph(QStringLiteral("ДоговорныеДокументы"), 1);
        QVERIFY(graph);
        GraphScene *scene = graph->getScene();
        int boxes = 0;
        // Each rectangle item is taken as a node box. All its child items must lie inside its
        // scene bounds, and the box's tooltip names the failure.
        for (QGraphicsItem *item : scene->items()) {
            auto *box = qgraphicsitem_cast<QGraphicsRectItem *>(item);
            if (!box)
                continue;
            ++boxes;
            for (QGraphicsItem *child : box->childItems())
                QVERIFY2(box->sceneBoundingRect().contains(child->sceneBoundingRect()),
                         qPrintable(box->toolTip()));
        }
        // There is one box per node, so no node lacks a box and no extra rectangles are drawn.
        QCOMPARE(boxes, scene->nodes().size());
        QStringList holders;
        for (const GraphScene::Node &n : scene->nodes())
            if (aliasOf(n.tableInfo) == QStringLiteral("ПравообладательРезультатыНИОКР"))
                holders << n.text;
        QVERIFY(!holders.isEmpty());
        // Each right-holder text must contain one of the organisation names from the demo data,
        // showing the holder is named and not shown as an id.
        for (const QString &text : qAsConst(holders))
            QVERIFY2(text.contains(QStringLiteral("Минобрнауки России")) || text.contains(QStringLiteral("НИИ Прибор"))
                         || text.contains(QStringLiteral("КБ Орион")),
                     qPrintable(text));
        QImage image(scene->itemsBoundingRect().size().toSize() + QSize(40, 40), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene->render(&painter, QRectF(20, 20, image.width() - 40, image.height() - 40), scene->itemsBoundingRect());
        painter.end();
        // The render directory is created under the build path before saving into it.
        QVERIFY(QDir().mkpath(TestSupport::buildPath(VN_RENDER_DIR)));
        QVERIFY(image.save(TestSupport::buildPath(VN_RENDER_DIR "/contractsgraph-scene.png")));
    }

    void treeStartsAtTheOpenedTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<quint64>("id");
        QTest::addColumn<QString>("title");
        // The expected titles are the stage's number, the result's object name read from the
        // database, and the agreement's number.
        QTest::newRow("stage") << QStringLiteral("Этапы") << quint64(1) << QStringLiteral("1");
        QTest::newRow("result") << QStringLiteral("РезультатыНиокр") << quint64(1)
                                << PluginTestBed::field(QStringLiteral("РезультатыНиокр"), 1, QStringLiteral("НаименованиеОбъекта")).toString();
        QTest::newRow("additional agreement") << QStringLiteral("ДополнительныеСоглашения") << quint64(1) << QStringLiteral("ДС-1");
    }
    void treeStartsAtTheOpenedTable()
    {
        QFETCH(QString, table);
        QFETCH(quint64, id);
        QFETCH(QString, title);
        GraphDialog *graph = runGraph(table, id);
        QVERIFY(graph);
        QCOMPARE(graph->getWidget()->windowTitle(), QStringLiteral("Договорной документ: ") + title);
        const TaskInfo root = graph->getRootTaskInfo();
        QCOMPARE(root.name, table);
        if (table == QStringLiteral("Этапы")) {
            checkStageLevel(root);
        } else if (table == QStringLiteral("РезультатыНиокр")) {
            checkResultLevel(root);
        } else {
            // Any other table: a default root that names the table and has no levels.
            TaskInfo plain;
            // A default TaskInfo with only its name set must describe the same as the root, so
            // every level field of the root keeps its empty default.
            plain.name = table;
            QCOMPARE(describe(root), describe(plain));
            QVERIFY(root.tableInfo.isEmpty() && root.children.isEmpty() && root.nestedChildren.isEmpty());
        }
        QCOMPARE(graph->getCurrentTaskInfo().recordInfo, PluginTestBed::item(id));
    }

    void unsavedContractOpensNothing()
    {
        // The closer dismisses modal dialogs as they open and records them, so the warning does
        // not block the test.
        ModalWidgetCloser closer;
        LogicPlugin::runProcedure(QStringLiteral("ContractsGraph"), PluginTestBed::item(0),
                                  tableOf(QStringLiteral("ДоговорныеДокументы")));
        // Exactly one message box appears, and no graph window opens after it.
        QCOMPARE(closer.count(), 1);
        QCOMPARE(closer.closed().at(0).className, QStringLiteral("QMessageBox"));
        QCOMPARE(closer.closed().at(0).title, QStringLiteral("Внимание"));
        QCOMPARE(closer.closed().at(0).text,
                 QStringLiteral("Договорной документ не сохранен! Невозможно отобразить графический просмотр!"));
        QCOMPARE(graphWindows(), 0);
    }

    // Running it again on the same record brings the open view up as it is; another record
    // gets a view of its own.
    void openViewIsShownAgainUnchanged()
    {
        GraphDialog *first = runGraph(QStringLiteral("ДоговорныеДокументы"), 1);
        QVERIFY(first);
        // Marking the title and hiding the window let the second run show that the same dialog was
        // brought up unchanged: the mark survives and the window is visible again.
        first->setDefaultWindowTitle(QStringLiteral("marked"));
        first->getWidget()->hide();
        QCOMPARE(runGraph(QStringLiteral("ДоговорныеДокументы"), 1), first);
        QCOMPARE(first->getWidget()->windowTitle(), QStringLiteral("marked"));
        QVERIFY(first->getWidget()->isVisible());
        QCOMPARE(graphWindows(), 1);

        // A different record gets its own dialog, so two are open.
        GraphDialog *other = runGraph(QStringLiteral("ДоговорныеДокументы"), 4);
        QVERIFY(other && other != first);
        QCOMPARE(other->getWidget()->windowTitle(), QStringLiteral("Договорной документ: ГК-02.512.22.0031"));
        QCOMPARE(graphWindows(), 2);
    }

    void longCaptionIsShortened()
    {
        // "Д-" plus 150 sevens makes 152 characters. The expected title keeps the first 97 and
        // adds "...", giving 100 characters after the prefix.
        const QString number = QStringLiteral("Д-%1").arg(QString(150, QLatin1Char('7')));
        const quint64 id = PluginTestBed::insert(QStringLiteral("ДоговорныеДокументы"),
                                                 {{QStringLiteral("НомерКонтракта"), number}});
        QVERIFY(id != 0);
        GraphDialog *graph = runGraph(QStringLiteral("ДоговорныеДокументы"), id);
        QVERIFY(graph);
        QCOMPARE(graph->getWidget()->windowTitle(),
                 QStringLiteral("Договорной документ: ") + number.left(97) + QStringLiteral("..."));
    }
};

QTEST_MAIN(ContractsGraphTest)
#include "tst_contractsgraph.moc"
