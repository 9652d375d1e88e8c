// The web view of the program's own pages (the dashboards' charts, the notification list). It
// loads local files only and never reaches the network; it tells when a page has finished
// loading, runs scripts in the page and draws the page offscreen. It is a QWebView, so the
// page, frame, link and signal calls of QtWebKit stay as they are.
#ifndef WEBVIEW_H
#define WEBVIEW_H

#include <QImage>
#include <QSize>
#include <QUrl>
#include <QVariant>
#include <QWebView>

class WebView : public QWebView
{
    Q_OBJECT
public:
    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    // Loads a local page: an absolute path, or a path relative to the data folder
    // ("charts/highcharts.html"). The page's own scripts and style sheets load beside it.
    void loadLocalPage(const QString &path);

    // The last load has ended (well or not). A load started through load() or setUrl() counts
    // as soon as the page reports its start; loadLocalPage counts at once.
    bool isLoadFinished() const;
    // The last load ended and the page loaded.
    bool isLoadSucceeded() const;
    // Runs the event loop until the last load ends or the time is up; returns at once when the
    // load ended before. True when the page loaded.
    bool waitForLoadFinished(int timeoutMs = 30000);

    // Runs a script in the page's main frame and gives its value (an invalid value for
    // undefined and for a script that throws).
    QVariant runScript(const QString &script);

    // Draws the page into an image of the given size (the view's size when empty), also when
    // the view is not shown.
    QImage renderToImage(const QSize &size = QSize());

    // The data folder that relative pages are taken from.
    static QString dataFolder();

signals:
    // A request of the page that was refused because it is not for a local file.
    void requestBlocked(const QUrl &url);

private:
    void pageLoadStarted();
    void pageLoadFinished(bool ok);

    bool loadFinished = true;
    bool loadSucceeded = false;
};

#endif
