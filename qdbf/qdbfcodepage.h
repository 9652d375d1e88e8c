// Internal to the library: not installed with its public headers.
#ifndef QDBFCODEPAGE_H
#define QDBFCODEPAGE_H

#include <QByteArray>
#include <QString>
#include <QVector>

QT_BEGIN_NAMESPACE
class QTextCodec;
QT_END_NAMESPACE

namespace QDbf {

// Text conversion for one code page. Single-byte code pages (every code page a DBF file
// names) convert through tables built once, since a codec call per field costs more than
// decoding the whole record; other codecs are used as they are.
class QDbfCodePage
{
public:
    // Shared, never deleted: one per codec for the life of the process.
    static const QDbfCodePage *forCodec(QTextCodec *codec);

    QString toUnicode(const char *bytes, int size) const;
    // The same into text, whose room is reused when no one else holds it and it suffices.
    void toUnicode(const char *bytes, int size, QString *text) const;
    QByteArray fromUnicode(const QString &text) const;
    // The same into bytes kept by the caller, whose room is reused.
    void fromUnicode(const QString &text, QByteArray *bytes) const;
    // The text cut to at most width bytes on a character boundary and padded with spaces.
    QByteArray fromUnicode(const QString &text, int width) const;
    // The same into exactly width bytes at out.
    void fromUnicode(const QString &text, int width, char *out) const;
    QTextCodec *codec() const { return m_codec; }

private:
    explicit QDbfCodePage(QTextCodec *codec);
    int encodeSingleBytes(const QString &text, int room, char *out) const;

    QTextCodec *m_codec;
    bool m_singleByte = false;
    QVector<ushort> m_toUnicode;    // byte -> UTF-16 unit
    QByteArray m_fromUnicode;       // UTF-16 unit -> byte, '\0' where there is none
    QVector<bool> m_mapped;         // UTF-16 unit -> whether m_fromUnicode holds it
};

} // namespace QDbf

#endif
