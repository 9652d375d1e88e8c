/*
 * Builds a QtWebKit view that loads only local content. Its network access manager passes file
 * URLs with no host or the host localhost, data and qrc, and turns every other request into a
 * failing reply while reporting the address through requestBlocked. Its page subclass sends script
 * alerts, prompts and console lines to the log. A script run each time a frame's window object is
 * cleared removes the WebSocket and worker constructors. Two flags, set by the view's own load
 * slots and by loadLocalPage, hold the load state that waitForLoadFinished and isLoadSucceeded
 * read.
 */
#include "webview.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include "systemutils.h"

namespace {

// The answer to a refused request: fails at once, as a host that does not exist would.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        // Error and finished state are set inside the constructor, but the signals are queued with
        // a zero timer, so a caller that connects to the reply after createRequest returns still
        // receives them.
        setError(ContentAccessDenied, QStringLiteral("Only local files are loaded"));
        setFinished(true);
        // Opened so that reads are allowed, yet readData gives -1 and bytesAvailable 0, so the
        // reply never yields data.
        open(ReadOnly | Unbuffered);
        QTimer::singleShot(0, this, [this]() {
            emit errorOccurred(ContentAccessDenied);
            emit finished();
        });
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// Lets a page read local files (and data: and qrc: addresses) and nothing else.
class LocalFilesAccessManager : public QNetworkAccessManager
{
public:
    explicit LocalFilesAccessManager(WebView *view) : QNetworkAccessManager(view), view(view) {}

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        QUrl url = request.url();
        const QString scheme = url.scheme().toLower();
        const QString host = url.host().toLower();
        bool allowed = scheme == QLatin1String("data") || scheme == QLatin1String("qrc");
        // A file URL with any other host, such as a network share, falls through and is refused.
        if (scheme == QLatin1String("file") && (host.isEmpty() || host == QLatin1String("localhost"))) {
            allowed = true;
            // "file://localhost/path" is this machine's file "/path".
            if (!host.isEmpty()) {
                url.setHost(QString());
                QNetworkRequest local(request);
                local.setUrl(url);
                return QNetworkAccessManager::createRequest(operation, local, data);
            }
        }
        if (allowed)
            return QNetworkAccessManager::createRequest(operation, request, data);
        if (logLevel > 2)
            qDebug().noquote() << logLinePrefix(3) << "WebView::Refused" << request.url().toString();
        if (view)
            QMetaObject::invokeMethod(view, "requestBlocked", Qt::QueuedConnection, Q_ARG(QUrl, request.url()));
        return new RefusedReply(operation, request, this);
    }

private:
    QPointer<WebView> view;
};

// A page whose script messages go to the log: alert, confirm and prompt open no window (a
// window would stop an offscreen run), and console lines and script errors are traced.
class LocalPage : public QWebPage
{
public:
    explicit LocalPage(QObject *parent) : QWebPage(parent) {}

protected:
    void javaScriptAlert(QWebFrame *, const QString &message) override
    {
        trace(QStringLiteral("alert"), message);
    }
    bool javaScriptConfirm(QWebFrame *, const QString &message) override
    {
        trace(QStringLiteral("confirm"), message);
        // Confirm and prompt answer false, as if the user had cancelled.
        return false;
    }
    bool javaScriptPrompt(QWebFrame *, const QString &message, const QString &, QString *) override
    {
        trace(QStringLiteral("prompt"), message);
        return false;
    }
    void javaScriptConsoleMessage(const QString &message, int line, const QString &source) override
    {
        trace(QStringLiteral("console"), QStringLiteral("%1 (%2:%3)").arg(message, source).arg(line));
    }

private:
    static void trace(const QString &kind, const QString &message)
    {
        if (logLevel > 2)
            qDebug().noquote() << logLinePrefix(3) << "WebView::Script" << kind << message;
    }
};

// Web sockets do not go through the access manager, and workers could open them out of the
// page's reach: every frame loses both before its scripts run.
const char closedDoors[] = "(function(){ ['WebSocket', 'Worker', 'SharedWorker'].forEach(function(name) {"
                           " try { delete window[name]; } catch (e) {} window[name] = undefined; }); })();";

} // namespace

WebView::WebView(QWidget *parent) : QWebView(parent)
{
    // The page and the access manager both have the view as parent, so they are destroyed with it.
    auto *page = new LocalPage(this);
    page->setNetworkAccessManager(new LocalFilesAccessManager(this));
    QWebSettings *settings = page->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, true);
    // Local pages may read other files but not remote addresses; storage, plugins, Java and DNS
    // prefetch stay off, so a page keeps nothing between loads.
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebSettings::PluginsEnabled, false);
    settings->setAttribute(QWebSettings::JavaEnabled, false);
    settings->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, false);
    settings->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, false);
    settings->setAttribute(QWebSettings::LocalStorageEnabled, false);
    // Child frames are hooked as they are created; the main frame is hooked below because it
    // already exists. Each frame runs the script again every time its window object is cleared,
    // which happens on each new load in it.
    connect(page, &QWebPage::frameCreated, this, [](QWebFrame *frame) {
        connect(frame, &QWebFrame::javaScriptWindowObjectCleared, frame,
                [frame]() { frame->evaluateJavaScript(QString::fromLatin1(closedDoors)); });
    });
    QWebFrame *main = page->mainFrame();
    connect(main, &QWebFrame::javaScriptWindowObjectCleared, main,
            [main]() { main->evaluateJavaScript(QString::fromLatin1(closedDoors)); });
    setPage(page);
    connect(this, &QWebView::loadStarted, this, &WebView::pageLoadStarted);
    connect(this, &QWebView::loadFinished, this, &WebView::pageLoadFinished);
}

WebView::~WebView() = default;

QString WebView::dataFolder()
{
    return systemUtils ? systemUtils->getDataDir(0) : SystemUtils::defaultDataDir();
}

void WebView::loadLocalPage(const QString &path)
{
    // A relative path is joined to the data folder, e.g. charts/highcharts.html becomes <data
    // folder>/charts/highcharts.html. A missing file is logged but still loaded, so the load fails
    // and the flags report it.
    const QString full = QDir::isAbsolutePath(path) ? path : dataFolder() + QLatin1Char('/') + path;
    if (!QFileInfo(full).isFile())
        qWarning().noquote() << logLinePrefix(1) << "WebView::No page" << full;
    if (logLevel > 2)
        qDebug().noquote() << logLinePrefix(3) << "WebView::Load" << full;
    // Reset before load() so that a wait straight after this call cannot return the previous
    // page's result.
    loadFinished = false;
    loadSucceeded = false;
    load(QUrl::fromLocalFile(QDir::cleanPath(full)));
}

bool WebView::isLoadFinished() const
{
    return loadFinished;
}

bool WebView::isLoadSucceeded() const
{
    return loadFinished && loadSucceeded;
}

bool WebView::waitForLoadFinished(int timeoutMs)
{
    // Returns at once when no load is pending. Otherwise a local loop runs until loadFinished or
    // the single-shot timer quits it, with user input held back. The view's own slot was connected
    // in the constructor, ahead of this quit, so the flags are already set when the loop ends.
    if (loadFinished)
        return loadSucceeded;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &QWebView::loadFinished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!loadFinished)
        qWarning().noquote() << logLinePrefix(1) << "WebView::Page not loaded within" << timeoutMs << "ms:"
                             << url().toString();
    return isLoadSucceeded();
}

QVariant WebView::runScript(const QString &script)
{
    return page()->mainFrame()->evaluateJavaScript(script);
}

QImage WebView::renderToImage(const QSize &size)
{
    QWebPage *webPage = page();
    // The size falls back from the one given to the widget's, then to the page contents, and a
    // null image is returned when all are empty. The viewport is resized for drawing and restored
    // afterwards, so the shown view keeps its layout.
    const QSize previous = webPage->viewportSize();
    QSize target = size;
    if (target.isEmpty())
        target = this->size();
    if (target.isEmpty())
        target = webPage->mainFrame()->contentsSize();
    if (target.isEmpty())
        return QImage();
    webPage->setViewportSize(target);
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // A new image's pixels are undefined until filled, and a page without a background paints
    // nothing under its content.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    webPage->mainFrame()->render(&painter);
    painter.end();
    webPage->setViewportSize(previous);
    return image;
}

void WebView::pageLoadStarted()
{
    // Reset here as well, so that loads started by load(), setUrl() or a link followed inside the
    // page are tracked like loadLocalPage's.
    loadFinished = false;
    loadSucceeded = false;
}

void WebView::pageLoadFinished(bool ok)
{
    loadFinished = true;
    loadSucceeded = ok;
}

#include "moc_webview.cpp"
