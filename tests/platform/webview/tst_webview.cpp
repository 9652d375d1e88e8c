// The web view of the program's pages: local pages with their scripts and style sheets, the
// moment a load ends, script results, offscreen pictures, and no network at all.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QRegularExpression>
#include <QTest>

#include "systemutils.h"
#include "testsupport.h"
#include "webview.h"

// The cases run in declaration order. initTestCase writes the chart page, its style sheet and its
// script into one temporary folder, and the later cases load them from there. Each case makes its
// own WebView, so no load state passes from one case to the next.
class TestWebView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageWithItsScriptRendersOffscreen();
    void scriptResults_data();
    void scriptResults();
    void loadEndedBeforeTheWait();
    void loadStartedThroughQtCounts();
    void missingPageEndsTheWaitAsFailed();
    void pageReachesNoNetwork();
    void localhostFileAddressesLoad();
    void programsStyleAndImagesShowInAPage();

private:
    // Writes the bytes under the temporary folder, making any missing parent folders first. A
    // failing QVERIFY or QCOMPARE here returns from the helper only: the case is marked failed,
    // but the caller goes on.
    void writeFile(const QString &relative, const QByteArray &bytes);
    // Cases use this to build the file URL or absolute path the view should end up with.
    QString dataPath(const QString &relative) const { return data.filePath(relative); }

    // The folder is removed with everything in it when the test object goes away, so the written
    // pages last for the whole run.
    QTemporaryDir data;
    QString programData;   // the build's data folder
};

void TestWebView::writeFile(const QString &relative, const QByteArray &bytes)
{
    const QString path = data.filePath(relative);
    // QFile does not create folders, so charts/ must exist before a file under it is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

void TestWebView::initTestCase()
{
    // A failure in initTestCase stops the whole run, and every case needs this folder.
    QVERIFY(data.isValid());
    programData = TestSupport::dataDir();
    // Relative pages come from the data folder: here a folder of the test's own.
    qputenv("VN_DATA_DIR", QFile::encodeName(data.path()));
    // dataFolder must report the folder set just above, with the path cleaned, so relative pages
    // resolve into the test's own folder.
    QCOMPARE(WebView::dataFolder(), QDir::cleanPath(data.path()));

    // The meta charset keeps the Cyrillic title readable; draw() returns that title and a case
    // compares it. page.css and chart.js are named relative to the page, so they load only if the
    // view resolves them against charts/.
    writeFile(QStringLiteral("charts/page.html"),
              "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
              "<link rel=\"stylesheet\" href=\"page.css\">"
              "<script src=\"chart.js\"></script></head>"
              "<body><div id=\"title\">Диаграмма</div><canvas id=\"c\" width=\"300\" height=\"150\"></canvas>"
              "</body></html>");
    // A body margin of 0 and a 30 px title put the canvas top at image row 30, so canvas row y is
    // image row y + 30 in the pixel checks.
    writeFile(QStringLiteral("charts/page.css"),
              "body { background: #2a303d; margin: 0; } #title { color: #ffffff; height: 30px; }");
    // The script draws nothing by itself: the caller runs draw() once the page has loaded, as
    // a chart script runs in its page.
    writeFile(QStringLiteral("charts/chart.js"),
              "function draw(width) {\n"
              "  var ctx = document.getElementById('c').getContext('2d');\n"
              "  ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, width, 50);\n"
              "  ctx.fillStyle = '#0000ff'; ctx.fillRect(0, 100, width, 50);\n"
              "  return document.getElementById('title').textContent + ':' + width;\n"
              "}\n");
}

void TestWebView::pageWithItsScriptRendersOffscreen()
{
    WebView view;
    view.loadLocalPage(QStringLiteral("charts/page.html"));
    // Right after loadLocalPage the load must still be running. A load that finished
    // synchronously, or a flag kept from before, would fail here.
    QVERIFY(!view.isLoadFinished());
    QVERIFY(view.waitForLoadFinished());
    QVERIFY(view.isLoadSucceeded());
    // The relative name is resolved against the folder set in initTestCase and reported as a plain
    // file URL.
    QCOMPARE(view.url(), QUrl::fromLocalFile(dataPath(QStringLiteral("charts/page.html"))));

    // draw(200) fills canvas rows 0 to 49 red and rows 100 to 149 blue, each 200 px wide. It
    // returns the title text and the width joined by a colon.
    QCOMPARE(view.runScript(QStringLiteral("draw(200)")).toString(), QStringLiteral("Диаграмма:200"));

    // Traced with the canvas 30 px down: (100, 55) is canvas row 25, which is red, and (100, 155)
    // is canvas row 125, which is blue. (250, 55) lies right of the 200 px bands. (390, 210) is
    // past the 300×150 canvas, so only the body background shows there.
    const QImage image = view.renderToImage(QSize(400, 220));
    QCOMPARE(image.size(), QSize(400, 220));
    QVERIFY(image.save(QStringLiteral("webview-page.png")));
    // The style sheet's background, the script's red and blue bands (below the 30 px title),
    // and the canvas beyond the bands' width left empty.
    QCOMPARE(QColor(image.pixel(390, 210)), QColor(QStringLiteral("#2a303d")));
    QCOMPARE(QColor(image.pixel(100, 55)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(100, 155)), QColor(Qt::blue));
    QVERIFY(QColor(image.pixel(250, 55)) != QColor(Qt::red));

    // The view's own size when none is given, also for a view that was never shown.
    view.resize(320, 200);
    // Without a size, renderToImage falls back to the widget's size, which resize sets even for a
    // view that was never shown.
    QCOMPARE(view.renderToImage().size(), QSize(320, 200));
}

// Each row is the QVariant runScript must hand back. Numbers come as double, hence 42.0 and 1.0,
// and an array comes as a QVariantList. Both undefined and a thrown error come back as an invalid
// QVariant.
void TestWebView::scriptResults_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("number") << "6 * 7" << QVariant(42.0);
    QTest::newRow("text") << "'Выбор' + ' фильтра'" << QVariant(QStringLiteral("Выбор фильтра"));
    QTest::newRow("flag") << "1 < 2" << QVariant(true);
    QTest::newRow("list") << "[1, 'a']" << QVariant(QVariantList{1.0, QStringLiteral("a")});
    QTest::newRow("undefined") << "undefined" << QVariant();
    QTest::newRow("error") << "throw new Error('broken')" << QVariant();
    // The page has exactly one canvas, so a result of 1 shows the script ran inside the loaded
    // page and not in an empty document.
    QTest::newRow("page state") << "document.querySelectorAll('canvas').length" << QVariant(1.0);
}

void TestWebView::scriptResults()
{
    QFETCH(QString, script);
    QFETCH(QVariant, expected);
    WebView view;
    view.loadLocalPage(QStringLiteral("charts/page.html"));
    QVERIFY(view.waitForLoadFinished());
    const QVariant result = view.runScript(script);
    // Validity is compared first: the undefined and error rows have no value to compare, and for
    // them only an invalid result is required.
    QCOMPARE(result.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(result, expected);
}

void TestWebView::loadEndedBeforeTheWait()
{
    WebView view;
    // The spy is made before the load starts, so the single loadFinished of this load cannot be
    // missed.
    QSignalSpy finished(&view, &QWebView::loadFinished);
    view.loadLocalPage(QStringLiteral("charts/page.html"));
    // Someone else's event loop sees the end of the load first.
    QVERIFY(finished.wait(30000));
    QVERIFY(view.isLoadFinished());
    // The wait does not miss it: it returns the outcome without waiting for another load.
    QVERIFY(view.waitForLoadFinished(120000));
    // Only one signal was emitted, so the wait neither started another load nor waited through
    // one. Had it missed the finished load, it would sit out the 120 s and return false.
    QCOMPARE(finished.count(), 1);
}

void TestWebView::loadStartedThroughQtCounts()
{
    // The chart window loads with QWebView::load, as any QtWebKit code does.
    WebView view;
    view.loadLocalPage(QStringLiteral("charts/page.html"));
    QVERIFY(view.waitForLoadFinished());
    // This reload goes through the inherited QWebView::load rather than loadLocalPage. The
    // finished flag must fall back to false, so the view follows loads however they are started.
    view.load(QUrl::fromLocalFile(dataPath(QStringLiteral("charts/page.html"))));
    QVERIFY(!view.isLoadFinished());
    QVERIFY(view.waitForLoadFinished());
    // "function" shows the reload brought chart.js in again, not just the page markup.
    QCOMPARE(view.runScript(QStringLiteral("typeof draw")).toString(), QStringLiteral("function"));
}

void TestWebView::missingPageEndsTheWaitAsFailed()
{
    WebView view;
    // ignoreMessage keeps the view's warning about the missing page out of the log, and it fails
    // the case if no matching warning comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("WebView::No page")));
    view.loadLocalPage(QStringLiteral("charts/missing.html"));
    // A missing file must still end the wait. The wait returns false while finished is true and
    // succeeded is false, so a finished load and a good load are separate states.
    QVERIFY(!view.waitForLoadFinished());
    QVERIFY(view.isLoadFinished());
    QVERIFY(!view.isLoadSucceeded());
}

void TestWebView::pageReachesNoNetwork()
{
    QTcpServer server;
    // A real listener on a free loopback port: anything the page let out would show up here as a
    // connection.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QSignalSpy connections(&server, &QTcpServer::newConnection);
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    const QByteArray socket = "ws://127.0.0.1:" + QByteArray::number(server.serverPort());
    // The page tries every kind of outside fetch: script, style sheet, image, frame, a synchronous
    // XMLHttpRequest and a WebSocket. The inline script keeps how the last two ended in globals
    // that are read back after the load.
    writeFile(QStringLiteral("remote.html"),
              "<html><head><script src=\"" + base + "/lib.js\"></script>"
              "<link rel=\"stylesheet\" href=\"" + base + "/style.css\"></head><body>"
              "<img id=\"picture\" src=\"" + base + "/picture.png\">"
              "<iframe src=\"" + base + "/frame.html\"></iframe>"
              "<script>\n"
              "var xhrStatus = 'none';\n"
              "try { var r = new XMLHttpRequest(); r.open('GET', '" + base + "/data', false); r.send();"
              " xhrStatus = r.status; } catch (e) { xhrStatus = 'refused'; }\n"
              "var socketState = 'none';\n"
              "try { var s = new WebSocket('" + socket + "'); socketState = 'made'; }"
              " catch (e) { socketState = 'refused'; }\n"
              "</script></body></html>");

    WebView view;
    // Collects each request the view refuses, with the refused URL as the first argument.
    QSignalSpy blocked(&view, &WebView::requestBlocked);
    view.loadLocalPage(QStringLiteral("remote.html"));
    QVERIFY(view.waitForLoadFinished());
    // Late requests (the socket, anything queued) would reach the server by now.
    QTest::qWait(300);

    QCOMPARE(connections.count(), 0);
    QVERIFY(!server.hasPendingConnections());
    // Only a 200 status is ruled out. A refused request may throw ("refused") or end with some
    // other status, and both are accepted.
    QVERIFY(view.runScript(QStringLiteral("xhrStatus")).toString() != QLatin1String("200"));
    // Unlike the XMLHttpRequest, the socket must be refused when it is constructed, by an
    // exception.
    QCOMPARE(view.runScript(QStringLiteral("socketState")).toString(), QStringLiteral("refused"));
    QCOMPARE(view.runScript(QStringLiteral("typeof Worker")).toString(), QStringLiteral("undefined"));
    QCOMPARE(view.runScript(QStringLiteral("document.getElementById('picture').naturalWidth")).toInt(), 0);
    QStringList refused;
    // Only the path is kept, since the port changes from run to run. The style sheet and the frame
    // are not required among the refused paths.
    for (const QList<QVariant> &arguments : blocked)
        refused << arguments.at(0).toUrl().path();
    QVERIFY2(refused.contains(QStringLiteral("/lib.js")), qPrintable(refused.join(' ')));
    QVERIFY2(refused.contains(QStringLiteral("/picture.png")), qPrintable(refused.join(' ')));
    QVERIFY2(refused.contains(QStringLiteral("/data")), qPrintable(refused.join(' ')));
}

void TestWebView::localhostFileAddressesLoad()
{
    // The notification list links its pictures as "file://localhost/<path>".
    QImage picture(16, 12, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    QVERIFY(QDir().mkpath(dataPath(QStringLiteral("images"))));
    QVERIFY(picture.save(dataPath(QStringLiteral("images/edit.png"))));
    // The picture address carries the host "localhost" and the absolute path in the file-system
    // encoding.
    writeFile(QStringLiteral("list.html"),
              "<html><body><img id=\"edit\" src=\"file://localhost/"
              + QFile::encodeName(dataPath(QStringLiteral("images/edit.png"))) + "\"></body></html>");
    WebView view;
    view.loadLocalPage(dataPath(QStringLiteral("list.html")));
    QVERIFY(view.waitForLoadFinished());
    // The width is 16 only if the picture loaded through the localhost address; a refused or
    // missing picture gives 0.
    QCOMPARE(view.runScript(QStringLiteral("document.getElementById('edit').naturalWidth")).toInt(), 16);
}

void TestWebView::programsStyleAndImagesShowInAPage()
{
    // A page made the way the notification list makes its own: the program's style sheet
    // linked as "file:///<path>", its pictures as "file://localhost/<path>".
    const QByteArray style = QFile::encodeName(programData + QStringLiteral("/styles/searchResults.css"));
    const QByteArray edit = QFile::encodeName(programData + QStringLiteral("/images/edit.png"));
    const QByteArray remove = QFile::encodeName(programData + QStringLiteral("/images/delete.png"));
    // The markup keeps the list's own shape, including the body tag inside head and the p1
    // element, so the page is parsed as the list's is.
    writeFile(QStringLiteral("notifications.html"),
              "<head>\n<meta charset=\"utf-8\">\n<link rel=\"stylesheet\" type=\"text/css\" href=\"file:///"
              + style + "\">\n<body style=\"background-color:#2a303d\"></head>\n"
              "<p1 class=\"search-positions\" style=\"color:White;background-color:#2a303d; line-height: 1.5;\" >"
              " Продление договора </p1><br><br>"
              "<div style='background:White;width: 350px;-webkit-border-radius:10px'>"
              "<a class=\"detailed-search\" href=\"#Договоры:1#dict_item:7\">Договор № 7</a>"
              "<div style ='text-indent: 10px'>От Иванов"
              "<a  href=\"#x\"> <img id=\"delete\" src=\"file://localhost/" + remove + "\" align=\"right\" /></a>"
              "     <a  href=\"#y\"> <img id=\"edit\" src=\"file://localhost/" + edit + "\" align=\"right\" /></a>"
              "</div><br></div><br>");
    WebView view;
    view.loadLocalPage(dataPath(QStringLiteral("notifications.html")));
    QVERIFY(view.waitForLoadFinished());
    // Both program pictures must arrive, and each is expected to be 16 px wide.
    QCOMPARE(view.runScript(QStringLiteral("document.getElementById('edit').naturalWidth")).toInt(), 16);
    QCOMPARE(view.runScript(QStringLiteral("document.getElementById('delete').naturalWidth")).toInt(), 16);
    // The style sheet reached the page: the record link takes its colour from it.
    QCOMPARE(view.runScript(QStringLiteral(
                 "getComputedStyle(document.querySelector('a.detailed-search')).color")).toString(),
             QStringLiteral("rgb(26, 95, 180)"));
    // Saved for a look by eye; only the success of the save is checked.
    QVERIFY(view.renderToImage(QSize(407, 160)).save(QStringLiteral("webview-notifications.png")));
}

QTEST_MAIN(TestWebView)
#include "tst_webview.moc"
