#include "xmlattributecodec.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The text is written in blocks of this many UTF-16 units, with room for the longest form of
// each (six bytes, "&quot;") made before the block, so the loop itself never checks for room.
const int blockUnits = 4096;
const int maxBytesPerUnit = 6;

// A value that decodes to this many units fewer than it has bytes gives its room back.
const int spareUnitsKept = 256;

struct Reference
{
    const char *text;
    int size;
    ushort unit;
};

// The references the writer uses, and so the only ones the quick reader takes.
const Reference references[] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'},
    {"&#9;", 4, '\t'}, {"&#10;", 5, '\n'}, {"&#13;", 5, '\r'},
};

// Writes the escaped form of an ASCII unit; false for a control character XML cannot carry.
inline bool writeAscii(ushort u, char *&d)
{
    const char *text;
    int size;
    switch (u) {
    case '&': text = "&amp;"; size = 5; break;
    case '<': text = "&lt;"; size = 4; break;
    case '>': text = "&gt;"; size = 4; break;
    case '"': text = "&quot;"; size = 6; break;
    case '\t': text = "&#9;"; size = 4; break;
    case '\n': text = "&#10;"; size = 5; break;
    case '\r': text = "&#13;"; size = 5; break;
    default:
        if (u < 0x20)
            return false;
        *d++ = char(u);
        return true;
    }
    std::memcpy(d, text, size_t(size));
    d += size;
    return true;
}

// Writes one character starting at p (two units for a surrogate pair) and moves p past it;
// false when XML cannot carry it.
inline bool writeUnit(const ushort *&p, const ushort *end, char *&d)
{
    const ushort u = *p;
    if (u < 0x80) {
        ++p;
        return writeAscii(u, d);
    }
    if (u < 0x800) {
        d[0] = char(0xC0 | (u >> 6));
        d[1] = char(0x80 | (u & 0x3F));
        d += 2;
        ++p;
        return true;
    }
    if (QChar::isSurrogate(u)) {
        if (!QChar::isHighSurrogate(u) || p + 1 >= end || !QChar::isLowSurrogate(p[1]))
            return false;
        const uint code = QChar::surrogateToUcs4(u, p[1]);
        d[0] = char(0xF0 | (code >> 18));
        d[1] = char(0x80 | ((code >> 12) & 0x3F));
        d[2] = char(0x80 | ((code >> 6) & 0x3F));
        d[3] = char(0x80 | (code & 0x3F));
        d += 4;
        p += 2;
        return true;
    }
    if (u >= 0xFFFE)
        return false;
    d[0] = char(0xE0 | (u >> 12));
    d[1] = char(0x80 | ((u >> 6) & 0x3F));
    d[2] = char(0x80 | (u & 0x3F));
    d += 3;
    ++p;
    return true;
}

#ifdef __SSE2__
// Eight units that are all printable ASCII needing no escape, or all two-byte forms
// (U+0080 to U+07FF), are written at once; false when they are neither.
inline bool writeEightUnits(const ushort *p, char *&d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i outside = _mm_or_si128(_mm_subs_epu16(v, _mm_set1_epi16(0x7E)),
                                         _mm_subs_epu16(_mm_set1_epi16(0x20), v));
    const __m128i escaped = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('&')), _mm_cmpeq_epi16(v, _mm_set1_epi16('<'))),
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('>')), _mm_cmpeq_epi16(v, _mm_set1_epi16('"'))));
    if (_mm_movemask_epi8(_mm_andnot_si128(escaped, _mm_cmpeq_epi16(outside, zero))) == 0xFFFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(v, v));
        d += 8;
        return true;
    }
    const __m128i notTwoBytes = _mm_or_si128(_mm_subs_epu16(v, _mm_set1_epi16(0x7FF)),
                                             _mm_subs_epu16(_mm_set1_epi16(0x80), v));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(notTwoBytes, zero)) != 0xFFFF)
        return false;
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
    const __m128i trail = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(lead, _mm_slli_epi16(trail, 8)));
    d += 16;
    return true;
}

// Sixteen bytes of printable ASCII without "&", "<" or ">" become sixteen units; eight
// two-byte forms starting at p become eight units. False when they are neither.
inline bool readSixteenBytes(const uchar *s, ushort *&d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    // Signed: bytes from 0x80 up count as below 0x20 as well.
    const __m128i refused = _mm_or_si128(
        _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>')))));
    if (_mm_movemask_epi8(refused) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 8), _mm_unpackhi_epi8(v, zero));
        d += 16;
        return true;
    }
    // Each 16-bit lane holds a lead byte 110xxxxx (not C0 or C1, which would be overlong)
    // and a continuation byte 10xxxxxx after it.
    const __m128i shape = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xC0E0))),
                                          _mm_set1_epi16(short(0x80C0)));
    const __m128i overlong = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1E)), zero);
    if (_mm_movemask_epi8(_mm_andnot_si128(overlong, shape)) != 0xFFFF)
        return false;
    const __m128i high = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1F)), 6);
    const __m128i low = _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x3F));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(high, low));
    d += 8;
    return true;
}
#endif

template <typename Unit>
inline int readReference(const Unit *s, const Unit *end, ushort *unit)
{
    for (const Reference &reference : references) {
        if (end - s < reference.size)
            continue;
        int i = 1;
        while (i < reference.size && s[i] == Unit(uchar(reference.text[i])))
            ++i;
        if (i == reference.size) {
            *unit = reference.unit;
            return reference.size;
        }
    }
    return 0;
}

// Reads one character below 0x80 at s into d: a reference to one of the escaped characters, or
// a character the writer leaves as it is; false for what the writer never writes.
template <typename Unit>
inline bool readAsciiCharacter(const Unit *&s, const Unit *end, ushort *&d)
{
    const Unit c = *s;
    if (c == '&') {
        const int size = readReference(s, end, d);
        if (size == 0)
            return false;
        ++d;
        s += size;
        return true;
    }
    if (c < 0x20 || c == '<' || c == '>')
        return false;
    *d++ = c;
    ++s;
    return true;
}

inline bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// Reads one character of UTF-8 at s into d; false for what the writer never writes.
inline bool readUtf8Character(const uchar *&s, const uchar *end, ushort *&d)
{
    const uchar c = *s;
    if (c < 0x80)
        return readAsciiCharacter(s, end, d);
    if (c < 0xC2)
        return false;
    if (c < 0xE0) {
        if (end - s < 2 || !isContinuation(s[1]))
            return false;
        *d++ = ushort(((c & 0x1F) << 6) | (s[1] & 0x3F));
        s += 2;
        return true;
    }
    if (c < 0xF0) {
        if (end - s < 3 || !isContinuation(s[1]) || !isContinuation(s[2]))
            return false;
        // Not overlong, and no surrogate code point.
        if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] >= 0xA0))
            return false;
        const ushort u = ushort(((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
        if (u >= 0xFFFE)
            return false;
        *d++ = u;
        s += 3;
        return true;
    }
    if (c > 0xF4 || end - s < 4 || !isContinuation(s[1]) || !isContinuation(s[2]) || !isContinuation(s[3]))
        return false;
    if ((c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] >= 0x90))
        return false;
    const uint code = (uint(c & 0x07) << 18) | (uint(s[1] & 0x3F) << 12) | (uint(s[2] & 0x3F) << 6)
                      | uint(s[3] & 0x3F);
    d[0] = QChar::highSurrogate(code);
    d[1] = QChar::lowSurrogate(code);
    d += 2;
    s += 4;
    return true;
}

inline bool readUtf16Character(const ushort *&s, const ushort *end, ushort *&d)
{
    const ushort u = *s;
    if (u < 0x80)
        return readAsciiCharacter(s, end, d);
    if (QChar::isSurrogate(u)) {
        if (!QChar::isHighSurrogate(u) || end - s < 2 || !QChar::isLowSurrogate(s[1]))
            return false;
        *d++ = u;
        *d++ = s[1];
        s += 2;
        return true;
    }
    if (u >= 0xFFFE)
        return false;
    *d++ = u;
    ++s;
    return true;
}

// The decoded units need no more room than the value has code units of its own.
void finish(QString *value, QString &decoded, const ushort *decodedEnd)
{
    const int size = int(decodedEnd - reinterpret_cast<const ushort *>(decoded.constData()));
    const int spare = decoded.size() - size;
    decoded.resize(size);
    if (spare > spareUnitsKept)
        decoded.squeeze();
    *value = decoded;
}

} // namespace

bool XmlAttributeCodec::appendEscaped(QByteArray &out, const QString &text)
{
    const int oldSize = out.size();
    const ushort *p = text.utf16();
    const ushort *const end = p + text.size();
    int written = oldSize;
    while (p < end) {
        const ushort *const blockEnd = p + qMin<qptrdiff>(end - p, blockUnits);
        // A surrogate pair that straddles the block's end takes four bytes for its two units.
        out.resize(written + int(blockEnd - p) * maxBytesPerUnit);
        char *d = out.data() + written;
        while (p < blockEnd) {
#ifdef __SSE2__
            if (blockEnd - p >= 8 && writeEightUnits(p, d)) {
                p += 8;
                continue;
            }
#endif
            // Unit by unit up to the next group of eight, so mixed text does not test every
            // unit as a group.
            const ushort *const stop = p + qMin<qptrdiff>(blockEnd - p, 8);
            while (p < stop) {
                if (!writeUnit(p, end, d)) {
                    out.resize(oldSize);
                    return false;
                }
            }
        }
        written = int(d - out.constData());
    }
    out.resize(written);
    return true;
}

bool XmlAttributeCodec::readEscaped(const char *begin, const char *end, QString *value)
{
    if (begin >= end)
        return false;
    QString decoded(int(end - begin), Qt::Uninitialized);
    ushort *d = reinterpret_cast<ushort *>(decoded.data());
    const uchar *s = reinterpret_cast<const uchar *>(begin);
    const uchar *const e = reinterpret_cast<const uchar *>(end);
    while (s < e) {
#ifdef __SSE2__
        if (e - s >= 16 && readSixteenBytes(s, d)) {
            s += 16;
            continue;
        }
#endif
        const uchar *const stop = s + qMin<qptrdiff>(e - s, 16);
        while (s < stop) {
            if (!readUtf8Character(s, e, d))
                return false;
        }
    }
    finish(value, decoded, d);
    return true;
}

bool XmlAttributeCodec::readEscaped(const QChar *begin, const QChar *end, QString *value)
{
    if (begin >= end)
        return false;
    QString decoded(int(end - begin), Qt::Uninitialized);
    ushort *d = reinterpret_cast<ushort *>(decoded.data());
    const ushort *s = reinterpret_cast<const ushort *>(begin);
    const ushort *const e = reinterpret_cast<const ushort *>(end);
    while (s < e) {
        if (!readUtf16Character(s, e, d))
            return false;
    }
    finish(value, decoded, d);
    return true;
}
