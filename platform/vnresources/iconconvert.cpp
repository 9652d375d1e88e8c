// Build tool: turns one picture of the icon theme into one PNG of the program's resources.
//   iconconvert <source .svg|.png> <output .png> <size>[/<drawn size>] [<#rrggbb>|gray]
// The picture is drawn at the drawn size (the whole size unless given) in the middle of a
// transparent square of the size. A colour tints the picture (every pixel takes the colour and keeps its own opacity), the way
// desktop themes colour their one-colour icons; "gray" gives the disabled look. The picture is
// scaled to size x size when it has another size.
#include <QCoreApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "iconconvert: %s\n", qPrintable(message));
    return 1;
}

QImage loadPicture(const QString &source, int size)
{
    // size x size, whatever the source's own size.
    if (source.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(source);
        if (!renderer.isValid())
            return QImage();
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter);
        painter.end();
        return image;
    }
    QImage image(source);
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.width() != size || image.height() != size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void tint(QImage &image, const QColor &colour)
{
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
}

// Grey levels at reduced opacity, as a disabled tool button shows its icon.
void grey(QImage &image)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int level = qGray(p);
            line[x] = qRgba(level, level, level, qAlpha(p) * 3 / 5);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3 || args.size() > 4)
        return fail(QStringLiteral("usage: iconconvert <source> <output.png> <size>[/<drawn size>] [#rrggbb|gray]"));
    const QString source = args.at(0);
    const QString output = args.at(1);
    const QStringList sizes = args.at(2).split(QLatin1Char('/'));
    bool sized = sizes.size() <= 2;
    const int size = sizes.value(0).toInt(&sized);
    bool drawnSized = true;
    const int drawn = sizes.size() == 2 ? sizes.at(1).toInt(&drawnSized) : size;
    if (!sized || !drawnSized || size < 1 || size > 1024 || drawn < 1 || drawn > size)
        return fail(QStringLiteral("bad size %1").arg(args.at(2)));
    if (!QFileInfo(source).isFile())
        return fail(QStringLiteral("%1 is missing: is the icon theme installed (scripts/setup.sh)?").arg(source));

    QImage image = loadPicture(source, drawn);
    if (image.isNull())
        return fail(QStringLiteral("%1 is not a picture").arg(source));
    if (drawn < size) {
        QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.drawImage((size - drawn) / 2, (size - drawn) / 2, image);
        painter.end();
        image = square;
    }
    if (args.size() == 4) {
        const QString how = args.at(3);
        if (how == QLatin1String("gray")) {
            grey(image);
        } else {
            const QColor colour(how);
            if (!colour.isValid())
                return fail(QStringLiteral("bad colour %1").arg(how));
            tint(image, colour);
        }
    }
    QDir().mkpath(QFileInfo(output).absolutePath());
    if (!image.save(output, "PNG"))
        return fail(QStringLiteral("%1 not written").arg(output));
    return 0;
}
