/*
 * Converts text between a codec's bytes and QString, with one shared converter per codec kept in a
 * process-wide registry behind a mutex. The constructor probes the codec. If every byte decodes to
 * one UTF-16 unit and a sample from several scripts encodes to one byte per character, it builds a
 * byte-to-unit table and a unit-to-byte table with a mapped flag, and the conversions then only
 * index those tables. Otherwise every call goes to the codec. The fixed-width writes cut the text
 * to whole characters that fit and pad it with spaces.
 */
#include "qdbfcodepage.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>

#include <cstring>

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
    // The reference into the hash lets the first call for a codec insert and fill the entry under
    // one lock, so two threads asking for one codec get the same page.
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
    // The probe has four characters from different scripts. A single-byte codec writes one byte or
    // '?' for each, giving 4, while a multibyte codec such as UTF-8 writes more.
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
        // Only a byte the codec encodes back to itself goes into the reverse table, so a unit that
        // two bytes decode to maps to the byte the codec itself writes.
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
    // When text shares its buffer, a fresh uninitialised string of size units replaces it, instead
    // of resizing and copying contents that will be overwritten.
    if (!text->isDetached())
        *text = QString(size, Qt::Uninitialized);
    else
        text->resize(size);
    ushort *out = reinterpret_cast<ushort *>(text->data());
    const uchar *in = reinterpret_cast<const uchar *>(bytes);
    const ushort *table = m_toUnicode.constData();
    int i = 0;
    // Decodes four bytes a pass, and the tail loop takes the 0 to 3 left over. For size 10 that is
    // two passes, then 2 single bytes.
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
    QByteArray bytes;
    fromUnicode(text, &bytes);
    return bytes;
}

void QDbfCodePage::fromUnicode(const QString &text, QByteArray *bytes) const
{
    if (!m_singleByte) {
        *bytes = m_codec->fromUnicode(text);
        return;
    }
    // Single-byte output never exceeds one byte per UTF-16 unit. The second resize trims what
    // surrogate pairs save: "a" plus one pair is 3 units but 2 bytes.
    bytes->resize(text.size());
    bytes->resize(encodeSingleBytes(text, text.size(), bytes->data()));
}

// Characters the code page lacks become one '?' each, as the codec itself writes them; a
// surrogate pair is one character. Writes at most room bytes; returns how many.
int QDbfCodePage::encodeSingleBytes(const QString &text, int room, char *out) const
{
    const char *table = m_fromUnicode.constData();
    const bool *mapped = m_mapped.constData();
    const QChar *in = text.constData();
    const int size = text.size();
    int written = 0;
    for (int i = 0; i < size && written < room; ++i) {
        const ushort u = in[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < size && in[i + 1].isLowSurrogate())
            ++i;
        // A pair is looked up by its high unit, so it becomes whatever that unit maps to, or '?'.
        out[written++] = mapped[u] ? table[u] : '?';
    }
    return written;
}

QByteArray QDbfCodePage::fromUnicode(const QString &text, int width) const
{
    // A width of zero or less yields an empty array, and the pointer overload writes nothing.
    if (width <= 0)
        return QByteArray();
    QByteArray bytes(width, Qt::Uninitialized);
    fromUnicode(text, width, bytes.data());
    return bytes;
}

void QDbfCodePage::fromUnicode(const QString &text, int width, char *out) const
{
    if (width <= 0)
        return;
    if (m_singleByte) {
        const int written = encodeSingleBytes(text, width, out);
        if (written < width)
            memset(out + written, ' ', size_t(width - written));
        return;
    }
    QByteArray bytes = m_codec->fromUnicode(text);
    if (bytes.size() > width) {
        // The longest run of whole characters that fits.
        int low = 0;
        int high = text.size();
        // Binary search for the longest prefix whose encoding fits, with mid rounded up so the
        // loop ends. For 5 characters where 3 fit: mid 3 fits, so low is 3; mid 4 does not, so
        // high is 3; it stops at 3.
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            if (m_codec->fromUnicode(text.left(mid)).size() <= width)
                low = mid;
            else
                high = mid - 1;
        }
        int chars = low;
        // A prefix ending on the high half of a pair would encode a broken character, so the cut
        // steps back one unit.
        if (chars > 0 && text.at(chars - 1).isHighSurrogate())
            --chars;
        bytes = m_codec->fromUnicode(text.left(chars));
    }
    memcpy(out, bytes.constData(), size_t(bytes.size()));
    if (bytes.size() < width)
        memset(out + bytes.size(), ' ', size_t(width - bytes.size()));
}

} // namespace QDbf
