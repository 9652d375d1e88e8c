// Every picture and style sheet that a window, a plugin or the metadata names must be there:
// the shared icon resources (":/icons/icons/...") and the data folder's images/ and styles/.
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "iconresources.h"
#include "systemutils.h"
#include "testsupport.h"

namespace {

// The pictures the windows and plugins name, whether or not their code is built yet.
const char *const windowIcons[] = {
    "filter_add.png", "filter.png", "auto.png", "auto_off.png", "change_user.png",
    "change_user_hover.png", "close.png", "close-selected.png", "exit.png", "exit_hover.png",
    "help.png", "help-disabled.png", "save.png", "save_off.png", "up.png", "down.png",
    "Конверт(grey).png", "Конверт(blue).png"};

// Names given to getImage without an extension; they must resolve under the data folder's images/.
const char *const dataImages[] = {
    "query", "query_new", "query_exec", "convert(orange)", "convert(purple)", "convert(grey)",
    "convert(blue)", "edit", "delete", "calendarButtonLeft", "calendarButtonRight",
    "smallConvert", "vespera"};

// Names given to getStyleSheetPath; they must resolve under the data folder's styles/.
const char *const styleSheets[] = {
    "searchResults", "querymaster", "queryMasterListFrame", "queryMasterViewFrame"};

// Walks the JSON tree and collects every string value under an "image" key at any depth; other
// values are searched further and scalars are ignored. Example: {"a":[{"image":"x.png"}]} yields
// "x.png".
void collectImageNames(const QJsonValue &value, QSet<QString> &names)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == QLatin1String("image") && it.value().isString())
                names.insert(it.value().toString());
            else
                collectImageNames(it.value(), names);
        }
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            collectImageNames(item, names);
    }
}

// Names written as literals in the program's sources (tests left out: they name missing
// pictures on purpose).
struct SourceNames {
    // File names after the ":/icons/icons/" prefix, the other two sets hold the first string
    // arguments of the image and style calls.
    QSet<QString> icons;
    QSet<QString> images;
    QSet<QString> styleSheets;
};

SourceNames scanSources(const QString &root)
{
    // Captures the file name between the prefix and the closing quote, for .png or .svg only:
    // "":/icons/icons/save.png"" yields "save.png".
    static const QRegularExpression icon(QStringLiteral(":/icons/icons/([^\"\\s]+\\.(?:png|svg))\""));
    // Captures the function name and its first string literal, allowing an optional wrapper such
    // as QStringLiteral or a name ending in "text": getImage(QStringLiteral("query")) yields
    // "getImage" and "query".
    static const QRegularExpression call(QStringLiteral(
        "\\b(getImage|getStyleSheet|getStyleSheetPath)\\s*\\(\\s*"
        "(?:QStringLiteral|QLatin1String|QString(?:::fromUtf8)?|[A-Za-z:]*text)?\\s*\\(?\\s*\"([^\"]+)\""));
    SourceNames found;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // Skips any relative path that starts with "build", anything under tests/ and hidden
        // entries.
        if (relative.startsWith(QLatin1String("build")) || relative.startsWith(QLatin1String("tests/"))
            || relative.startsWith(QLatin1Char('.')))
            continue;
        QFile file(path);
        // Files that cannot be opened are skipped without a failure.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = icon.globalMatch(text); m.hasNext();)
            found.icons.insert(m.next().captured(1));
        for (auto m = call.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch match = m.next();
            // The call pattern has only three names, so anything other than getImage is one of the
            // two style sheet calls.
            if (match.captured(1) == QLatin1String("getImage"))
                found.images.insert(match.captured(2));
            else
                found.styleSheets.insert(match.captured(2));
        }
    }
    return found;
}

// Returns false and fills why, which must not be null, when the file is not readable as an image,
// is smaller than 8 pixels in either dimension, or is fully transparent.
bool isPicture(const QString &path, QString *why)
{
    const QImage image(path);
    if (image.isNull()) {
        *why = path + QStringLiteral(" is not a picture");
        return false;
    }
    // A 7x40 image fails here even though it is readable.
    if (image.width() < 8 || image.height() < 8) {
        *why = path + QStringLiteral(" is too small");
        return false;
    }
    // A picture that is transparent all over shows nothing.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    *why = path + QStringLiteral(" is empty");
    return false;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowIconResolves_data();
    void windowIconResolves();
    void dataImageResolves_data();
    void dataImageResolves();
    void styleSheetResolves_data();
    void styleSheetResolves();
    void searchResultsStylesTheListClasses();
    void everyNameInMetadataAndSourcesResolves();
    void iconsOfOneThemeFileDiffer();

private:
    SystemUtils *utils = nullptr;
};

void TestResources::initTestCase()
{
    utils = new SystemUtils();
    // Sets the global that getImage and getStyleSheet are called through below.
    systemUtils = utils;
    IconResources::load();
    // Loaded twice, so the checks run after a repeated load.
    IconResources::load();
}

void TestResources::cleanupTestCase()
{
    delete utils;
}

void TestResources::windowIconResolves_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : windowIcons)
        QTest::newRow(name) << QString::fromUtf8(name);
}

void TestResources::windowIconResolves()
{
    QFETCH(QString, name);
    const QString path = IconResources::prefix() + name;
    // The prefix must be exactly the resource path that the sources use.
    QCOMPARE(path, QStringLiteral(":/icons/icons/") + name);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    QString why;
    QVERIFY2(isPicture(path, &why), qPrintable(why));
    // The icon has to render at the 24x24 size too.
    QVERIFY(!QIcon(path).pixmap(24, 24).isNull());
    // The file also has to be listed among the loaded icon names.
    QVERIFY(IconResources::names().contains(name));
}

void TestResources::dataImageResolves_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : dataImages)
        QTest::newRow(name) << QString::fromUtf8(name);
    // The object units write their image names with the extension.
    QTest::newRow("with extension") << QStringLiteral("folder.png");
}

void TestResources::dataImageResolves()
{
    QFETCH(QString, name);
    const QString path = systemUtils->getImage(name);
    // An empty path means the image was not found.
    QVERIFY2(!path.isEmpty(), qPrintable(name));
    QVERIFY(path.startsWith(TestSupport::dataDir() + QStringLiteral("/images/")));
    QString why;
    QVERIFY2(isPicture(path, &why), qPrintable(why));
}

void TestResources::styleSheetResolves_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : styleSheets)
        QTest::newRow(name) << QString::fromUtf8(name);
}

void TestResources::styleSheetResolves()
{
    QFETCH(QString, name);
    const QString path = systemUtils->getStyleSheetPath(name);
    QVERIFY2(path.startsWith(TestSupport::dataDir() + QStringLiteral("/styles/")), qPrintable(name));
    // The sheet must exist and contain more than whitespace.
    QVERIFY(!systemUtils->getStyleSheet(name).trimmed().isEmpty());
}

void TestResources::searchResultsStylesTheListClasses()
{
    // A web page links it, so it must be CSS, not a Qt style sheet.
    QVERIFY(systemUtils->getStyleSheetPath(QStringLiteral("searchResults")).endsWith(QLatin1String(".css")));
    const QString sheet = systemUtils->getStyleSheet(QStringLiteral("searchResults"));
    QVERIFY(sheet.contains(QLatin1String(".search-positions")));
    QVERIFY(sheet.contains(QLatin1String(".detailed-search")));
}

void TestResources::everyNameInMetadataAndSourcesResolves()
{
    const QString source = TestSupport::sourceDir();
    QSet<QString> unitImages;
    // Every JSON file under metabase, in any subfolder, must parse; the top level may be an array
    // or an object.
    QDirIterator files(source + QStringLiteral("/metabase"), {QStringLiteral("*.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(file.fileName()));
        collectImageNames(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()),
                          unitImages);
    }
    // The object units of the query tools carry image names; finding none means the scan broke.
    QVERIFY(unitImages.contains(QStringLiteral("folder.png")));

    const SourceNames names = scanSources(source);
    QStringList missing;
    // The union checks each name once, whether it came from the metadata, the sources or both.
    for (const QString &name : unitImages + names.images) {
        QString why;
        const QString path = systemUtils->getImage(name);
        // The reason is dropped; only the kind and name of each missing item is listed.
        if (path.isEmpty() || !isPicture(path, &why))
            missing << QStringLiteral("image ") + name;
    }
    for (const QString &name : names.icons) {
        QString why;
        if (!isPicture(IconResources::prefix() + name, &why))
            missing << QStringLiteral("icon ") + name;
    }
    for (const QString &name : names.styleSheets) {
        // The program-wide sheet is optional: without it the windows keep Qt's own style.
        if (name == QLatin1String("vespera"))
            continue;
        // For style sheets only existence is checked: an empty path counts as missing.
        if (systemUtils->getStyleSheetPath(name).isEmpty())
            missing << QStringLiteral("style sheet ") + name;
    }
    // Sorted, so the failure message comes out the same on every run.
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

void TestResources::iconsOfOneThemeFileDiffer()
{
    // Normal and active (or disabled) looks come from one theme file: each pair must differ,
    // or a button would not change when hovered or switched off.
    const QStringList pairs = {QStringLiteral("save.png"), QStringLiteral("save_off.png"),
                               QStringLiteral("auto.png"), QStringLiteral("auto_off.png"),
                               QStringLiteral("help.png"), QStringLiteral("help-disabled.png"),
                               QStringLiteral("close.png"), QStringLiteral("close-selected.png"),
                               QStringLiteral("exit.png"), QStringLiteral("exit_hover.png"),
                               QStringLiteral("change_user.png"), QStringLiteral("change_user_hover.png"),
                               QStringLiteral("Конверт(grey).png"), QStringLiteral("Конверт(blue).png")};
    // Takes the list two at a time: i = 0 compares save.png with save_off.png, and i = 12 compares
    // the two envelope icons.
    for (int i = 0; i < pairs.size(); i += 2) {
        const QImage a(IconResources::prefix() + pairs.at(i));
        const QImage b(IconResources::prefix() + pairs.at(i + 1));
        // QImage comparison covers size, format and pixels, so the two images must differ in at
        // least one of these.
        QVERIFY2(a != b, qPrintable(pairs.at(i) + QStringLiteral(" and ") + pairs.at(i + 1)));
    }
    const QString colours[] = {QStringLiteral("convert(orange)"), QStringLiteral("convert(purple)"),
                               QStringLiteral("convert(grey)"), QStringLiteral("convert(blue)")};
    QSet<QRgb> seen;
    for (const QString &name : colours) {
        const QImage image(systemUtils->getImage(name));
        // The first solid pixel across the middle: the envelope's outline.
        QRgb solid = 0;
        // Scans the middle row left to right for the first fully opaque pixel; such a pixel is
        // never 0, even when black, so 0 means none was found.
        for (int x = 0; x < image.width() && !solid; ++x) {
            const QRgb p = image.pixel(x, image.height() / 2);
            if (qAlpha(p) == 255)
                solid = p;
        }
        QVERIFY2(solid != 0, qPrintable(name));
        // Only the colour is kept; four distinct values mean that no two envelopes share an
        // outline colour.
        seen.insert(solid & 0xFFFFFF);
    }
    QCOMPARE(seen.size(), 4);
}

// QIcon pixmaps and QImage loading need a GUI application object, which QTEST_MAIN creates here.
QTEST_MAIN(TestResources)
#include "tst_resources.moc"
