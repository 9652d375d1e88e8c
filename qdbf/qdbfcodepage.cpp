#include "qdbfcodepage.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>

namespace QDbf {

namespace {

struct Registry
{
    QMutex mutex;
    QHash<QTextCodec *, QDbfCodePage *> pages;
};

Q_GLOBAL_STATIC(Registry, registry)

} // namespace

const QDbfCodePage *QDbfCodePage::forCodec(QTextCodec *codec)
{
    Registry *r = registry();
    QMutexLocker locker(&r->mutex);
    QDbfCodePage *&page = r->pages[codec];
    if (!page)
        page = new QDbfCodePage(codec);
    return page;
}

QDbfCodePage::QDbfCodePage(QTextCodec *codec)
    : m_codec(codec)
{
    // Single-byte when every byte decodes to one UTF-16 unit and any character, whether the
    // code page has it or not, encodes to one byte.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    QVector<ushort> table(256);
    bool singleByte = codec->fromUnicode(QStringLiteral("\u00E9\u0414\u4E2D\u20AC")).size() == 4;
    for (int i = 0; i < 256 && singleByte; ++i) {
        const QString c = codec->toUnicode(all.constData() + i, 1);
        if (c.size() != 1)
            singleByte = false;
        else
            table[i] = c.at(0).unicode();
    }
    if (singleByte) {
        m_fromUnicode = QByteArray(65536, '\0');
        m_mapped = QVector<bool>(65536, false);
        for (int i = 255; i >= 0; --i) {
            const QByteArray back = codec->fromUnicode(QString(QChar(table[i])));
            if (back.size() == 1 && uchar(back.at(0)) == i) {
                m_fromUnicode[table[i]] = char(i);
                m_mapped[table[i]] = true;
            }
        }
        m_toUnicode = table;
        m_singleByte = true;
    }
}

QString QDbfCodePage::toUnicode(const char *bytes, int size) const
{
    QString text;
    toUnicode(bytes, size, &text);
    return text;
}

void QDbfCodePage::toUnicode(const char *bytes, int size, QString *text) const
{
    if (!m_singleByte) {
        *text = m_codec->toUnicode(bytes, size);
        return;
    }
    if (!text->isDetached())
        *text = QString(size, Qt::Uninitialized);
    else
        text->resize(size);
    ushort *out = reinterpret_cast<ushort *>(text->data());
    const uchar *in = reinterpret_cast<const uchar *>(bytes);
    const ushort *table = m_toUnicode.constData();
    int i = 0;
    for (; i + 4 <= size; i += 4) {
        const ushort a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        out[i] = a;
        out[i + 1] = b;
        out[i + 2] = c;
        out[i + 3] = d;
    }
    for (; i < size; ++i)
        out[i] = table[in[i]];
}

QByteArray QDbfCodePage::fromUnicode(const QString &text) const
{
    if (!m_singleByte)
        return m_codec->fromUnicode(text);
    QByteArray bytes(text.size(), Qt::Uninitialized);
    const QChar *in = text.constData();
    int out = 0;
    for (int i = 0; i < text.size(); ++i) {
        const ushort u = in[i].unicode();
        // Characters the code page lacks become one '?' each, as the codec itself writes them.
        if (in[i].isHighSurrogate() && i + 1 < text.size() && in[i + 1].isLowSurrogate())
            ++i;
        bytes[out++] = m_mapped.at(u) ? m_fromUnicode.at(u) : '?';
    }
    bytes.truncate(out);
    return bytes;
}

QByteArray QDbfCodePage::fromUnicode(const QString &text, int width) const
{
    if (width <= 0)
        return QByteArray();
    if (m_singleByte) {
        QByteArray bytes = fromUnicode(text);
        bytes.truncate(width);
        if (bytes.size() < width)
            bytes.append(QByteArray(width - bytes.size(), ' '));
        return bytes;
    }
    QByteArray bytes = m_codec->fromUnicode(text);
    if (bytes.size() > width) {
        // The longest run of whole characters that fits.
        int low = 0;
        int high = text.size();
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            if (m_codec->fromUnicode(text.left(mid)).size() <= width)
                low = mid;
            else
                high = mid - 1;
        }
        int chars = low;
        if (chars > 0 && text.at(chars - 1).isHighSurrogate())
            --chars;
        bytes = m_codec->fromUnicode(text.left(chars));
    }
    if (bytes.size() < width)
        bytes.append(QByteArray(width - bytes.size(), ' '));
    return bytes;
}

} // namespace QDbf
