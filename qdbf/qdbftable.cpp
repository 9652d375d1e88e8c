#include "qdbftable.h"

#include "qdbfcodepage.h"
#include "qdbfrecord_p.h"
#include "systemutils.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QVector>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace QDbf {

namespace {

// The code page of files for outside programs: one setting for the whole program.
const QDbfCodePage *local8BitCodePage()
{
    return QDbfCodePage::forCodec(SystemUtils::getFileCodec());
}

const int tableHeaderSize = 32;
const int descriptorSize = 32;
const int backlinkSize = 263;
const char deletedFlag = '*';
const char liveFlag = ' ';
const char endOfFile = 0x1A;
const char descriptorTerminator = 0x0D;
// A header length is 16 bits: no header holds more descriptors than this.
const int largestDescriptorCount = (0xFFFF - tableHeaderSize - 1) / descriptorSize;
// The FoxPro memo header keeps its block size in two bytes: anything larger is damage.
const quint32 largestMemoBlockSize = 0xFFFF;
// A memo field of a Visual FoxPro table this wide holds its block number as a binary integer.
const int binaryMemoWidth = 4;
// The most room kept from one memo read for the next.
const int memoRoomKept = 1 << 20;

quint32 readLittle32(const char *p)
{
    const uchar *u = reinterpret_cast<const uchar *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint16 readLittle16(const char *p)
{
    const uchar *u = reinterpret_cast<const uchar *>(p);
    return quint16(u[0] | u[1] << 8);
}

quint32 readBig32(const char *p)
{
    const uchar *u = reinterpret_cast<const uchar *>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

QByteArray little32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// Bytes at a position of an unbuffered file, in one system call where the platform allows;
// fewer when the file ends earlier. A length read from a damaged file can be anything, so a
// long read is first cut to what the file holds: memory goes only to bytes that exist.
QByteArray readAt(QFile *file, qint64 position, qint64 length)
{
    const qint64 trustedLength = 64 * 1024;
    if (length > trustedLength)
        length = qMin(length, file->size() - position);
    length = qMin<qint64>(length, std::numeric_limits<int>::max() - 64);
    if (length <= 0 || position < 0)
        return QByteArray();
#ifdef Q_OS_UNIX
    QByteArray bytes(int(length), Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(file->handle(), bytes.data() + done, size_t(length - done), off_t(position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(int(done));
    return bytes;
#else
    if (!file->seek(position))
        return QByteArray();
    return file->read(length);
#endif
}

// Writes all bytes at a position of an unbuffered file; false when any of them did not go.
bool writeAt(QFile *file, qint64 position, const char *bytes, qint64 length)
{
#ifdef Q_OS_UNIX
    qint64 done = 0;
    while (done < length) {
        const ssize_t put = ::pwrite(file->handle(), bytes + done, size_t(length - done), off_t(position + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
#else
    return file->seek(position) && file->write(bytes, length) == length;
#endif
}

bool writeAt(QFile *file, qint64 position, const QByteArray &bytes)
{
    return writeAt(file, position, bytes.constData(), bytes.size());
}

#ifdef Q_OS_UNIX
// Read-only views of whole files through the system's page cache. A view shows every byte
// any writer has put into the file, at once, as a read would, without a system call for each
// record. A file cut shorter by another program behind a view would end the process with a
// bus error when the view is read past the new end; a handler of our own puts zero pages over
// the lost part of the view instead and marks it, and the reader goes back to the file.
struct ViewSlot
{
    std::atomic<bool> used{false};
    std::atomic<quintptr> begin{0};
    std::atomic<quintptr> end{0};
    std::atomic<int> faulted{0};
};

const int viewSlotCount = 256;
ViewSlot viewSlots[viewSlotCount];
struct sigaction previousBusErrorAction;
std::once_flag busErrorHandlerInstalled;

void onBusError(int signal, siginfo_t *info, void *context)
{
    const quintptr address = quintptr(info->si_addr);
    const quintptr pageMask = ~quintptr(sysconf(_SC_PAGESIZE) - 1);
    for (ViewSlot &slot : viewSlots) {
        const quintptr begin = slot.begin.load();
        const quintptr end = slot.end.load();
        if (begin == 0 || address < begin || address >= end)
            continue;
        const quintptr page = address & pageMask;
        if (mmap(reinterpret_cast<void *>(page), size_t(end - page), PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot.faulted.store(1);
            return;
        }
        break;
    }
    // Not one of our views: whatever was there before us.
    if (previousBusErrorAction.sa_flags & SA_SIGINFO) {
        if (previousBusErrorAction.sa_sigaction) {
            previousBusErrorAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previousBusErrorAction.sa_handler != SIG_DFL && previousBusErrorAction.sa_handler != SIG_IGN) {
        previousBusErrorAction.sa_handler(signal);
        return;
    }
    // The default action: the faulting access runs again and ends the process as it would have.
    ::signal(SIGBUS, SIG_DFL);
}

void installBusErrorHandler()
{
    std::call_once(busErrorHandlerInstalled, [] {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousBusErrorAction);
    });
}
#endif

void putBig32(char *out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out[3 - i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray big32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[3 - i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// The text of a field without the spaces around it.
void trimSpaces(const char *&begin, const char *&end)
{
    while (begin < end && (*begin == ' ' || *begin == '\0'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\0'))
        --end;
}

// A whole number written in a field; blank or anything that is not a number gives 0.
quint64 numberOrZero(const char *begin, const char *end, quint64 limit)
{
    trimSpaces(begin, end);
    if (begin < end && *begin == '+')
        ++begin;
    if (begin == end)
        return 0;
    quint64 value = 0;
    for (const char *p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + quint64(*p - '0');
        if (value > limit)
            return 0;
    }
    return value;
}

// A decimal number in the C locale whatever the process locale is; anything else gives 0.
double doubleOrZero(const char *begin, const char *end)
{
    trimSpaces(begin, end);
    if (begin < end && *begin == '+')
        ++begin;
    // The usual field, a few digits around a point, is the quotient of two exact numbers, which
    // division rounds as the full parse would.
    static const double powersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char *p = begin;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    quint64 digits = 0;
    int count = 0;
    int decimals = -1;
    for (; p < end && count <= 15; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits = digits * 10 + quint64(*p - '0');
            ++count;
            if (decimals >= 0)
                ++decimals;
        } else if (*p == '.' && decimals < 0) {
            decimals = 0;
        } else {
            break;
        }
    }
    if (p == end && count > 0 && count <= 15) {
        const double magnitude = double(digits) / powersOfTen[qMax(decimals, 0)];
        return negative ? -magnitude : magnitude;
    }
    double value = 0;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end ? value : 0.0;
}

// Days since the start of the Julian period of a date of the Gregorian calendar from year 1 on.
qint64 julianDay(int year, int month, int day)
{
    const int a = month < 3 ? 1 : 0;
    const qint64 y = qint64(year) + 4800 - a;
    const int m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 - 32045 + 365 * y + y / 4 - y / 100 + y / 400;
}

bool isLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// A date field: year, month and day as decimal numbers (blank or other text counting 0); a
// combination that is no date gives an invalid date.
QDate decodeDate(const char *bytes, int size)
{
    if (size == 8) {
        // The usual field, eight digits: checked and counted here.
        int digits[8];
        bool plain = true;
        for (int i = 0; i < 8 && plain; ++i) {
            digits[i] = bytes[i] - '0';
            plain = digits[i] >= 0 && digits[i] <= 9;
        }
        if (plain) {
            static const int monthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
            const int month = digits[4] * 10 + digits[5];
            const int day = digits[6] * 10 + digits[7];
            if (year < 1 || month < 1 || month > 12 || day < 1)
                return QDate();
            if (day > monthLengths[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0))
                return QDate();
            return QDate::fromJulianDay(julianDay(year, month, day));
        }
    }
    const auto part = [bytes, size](int from, int width) {
        return int(numberOrZero(bytes + qMin(from, size), bytes + qMin(from + width, size), 99999));
    };
    const QDate date(part(0, 4), part(4, 2), part(6, 2));
    return date.isValid() ? date : QDate();
}

// A logical field: true for T or Y in either case, up to the first zero byte.
bool decodeLogical(const char *bytes, int size)
{
    const char *zero = static_cast<const char *>(memchr(bytes, '\0', size_t(size)));
    const int length = zero ? int(zero - bytes) : size;
    const char c = length == 1 ? bytes[0] : '\0';
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// Text at the left of width bytes, spaces after it, cut to the width.
void putLeftJustified(char *out, int width, const char *text, int length)
{
    if (width <= 0)
        return;
    const int kept = qMin(width, length);
    memcpy(out, text, size_t(kept));
    if (kept < width)
        memset(out + kept, ' ', size_t(width - kept));
}

// A number in fixed-point notation with the given decimals, as QByteArray::number writes it
// with 'f' (C locale, halves rounded away from zero, no sign for zero); -1 when the standard
// formatting would not give the same text: a half to round, zero, a huge number, many decimals.
int fixedPoint(double value, int decimals, char *out, int room)
{
    if (value == 0 || !std::isfinite(value) || std::fabs(value) >= 1e15 || decimals > 17)
        return -1;
    // value is m * 2^e with m odd: its decimal expansion has exactly -e decimals when e < 0,
    // the last of them a 5, so it is a half to round when it has one decimal more than wanted.
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(value), &exponent);
    const quint64 bits = quint64(std::ldexp(mantissa, 53));
    if (exponent - 53 + int(qCountTrailingZeroBits(bits)) == -(decimals + 1))
        return -1;
    const std::to_chars_result end = std::to_chars(out, out + room, value, std::chars_format::fixed, decimals);
    return end.ec == std::errc() ? int(end.ptr - out) : -1;
}

QVariant::Type valueTypeOf(char letter)
{
    switch (letter) {
    case 'C': return QVariant::String;
    case 'D': return QVariant::Date;
    case 'F': return QVariant::Double;
    case 'L': return QVariant::Bool;
    case 'M': return QVariant::UInt;
    case 'N': return QVariant::Double;
    default: return QVariant::Invalid;
    }
}

QDbfField::QDbfType kindOf(char letter)
{
    switch (letter) {
    case 'C': return QDbfField::Character;
    case 'D': return QDbfField::Date;
    case 'F': return QDbfField::FloatingPoint;
    case 'L': return QDbfField::Logical;
    case 'M': return QDbfField::Memo;
    case 'N': return QDbfField::Number;
    default: return QDbfField::UndefinedType;
    }
}

} // namespace

// The bytes of a file at a position, through a view of the whole file where the platform has
// them (remade when a read reaches past it and the file has grown), else read from the file.
class FileView
{
public:
    FileView() = default;
    FileView(const FileView &) = delete;
    FileView &operator=(const FileView &) = delete;
    ~FileView() { release(); }

    // Hands the bytes at a position to use(bytes, size), straight from the view where it holds
    // them; else, or when the file was cut shorter while use read them, from a read of the
    // file (fewer bytes, or none, where the file ends earlier). use may so run twice: what its
    // last run made must be all it leaves.
    template <typename Use>
    void visit(QFile *file, qint64 at, qint64 length, Use &&use)
    {
#ifdef Q_OS_UNIX
        if (length > 0 && at >= 0 && length <= std::numeric_limits<int>::max() - 64) {
            if (at + length <= size && visitView(at, length, use))
                return;
            if (remap(file) && at + length <= size && visitView(at, length, use))
                return;
        }
#endif
        const QByteArray bytes = readAt(file, at, length);
        use(bytes.constData(), bytes.size());
    }

    void release()
    {
#ifdef Q_OS_UNIX
        if (!data)
            return;
        ViewSlot &s = viewSlots[slot];
        s.begin.store(0);
        s.end.store(0);
        munmap(const_cast<char *>(data), size_t(size));
        s.used.store(false);
        data = nullptr;
        size = 0;
        slot = -1;
#endif
    }

private:
#ifdef Q_OS_UNIX
    template <typename Use>
    bool visitView(qint64 at, qint64 length, Use &use)
    {
        ViewSlot &s = viewSlots[slot];
        // The handler runs on this thread, between these fences: no stronger order is needed.
        s.faulted.store(0, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        use(data + at, int(length));
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (s.faulted.load(std::memory_order_relaxed) == 0)
            return true;
        // Cut shorter behind our back: read the file as it is now.
        release();
        return false;
    }

    bool remap(QFile *file)
    {
        struct stat status;
        if (fstat(file->handle(), &status) != 0)
            return false;
        const qint64 now = qint64(status.st_size);
        if (data && now == size)
            return false;
        release();
        const qint64 largest = sizeof(void *) >= 8 ? std::numeric_limits<qint64>::max() : qint64(256) << 20;
        if (now <= 0 || now > largest)
            return false;
        int free = -1;
        for (int i = 0; i < viewSlotCount && free < 0; ++i) {
            bool expected = false;
            if (viewSlots[i].used.compare_exchange_strong(expected, true))
                free = i;
        }
        if (free < 0)
            return false;
        installBusErrorHandler();
        void *mapped = mmap(nullptr, size_t(now), PROT_READ, MAP_SHARED, file->handle(), 0);
        if (mapped == MAP_FAILED) {
            viewSlots[free].used.store(false);
            return false;
        }
        data = static_cast<const char *>(mapped);
        size = now;
        slot = free;
        viewSlots[free].end.store(quintptr(data) + quintptr(size));
        viewSlots[free].begin.store(quintptr(data));
        return true;
    }

    const char *data = nullptr;
    qint64 size = 0;
    int slot = -1;
#endif
};

// The table's layout as read from the descriptors, kept beside the field template so records
// are decoded and encoded without copying fields.
struct FieldLayout
{
    QString name;
    QVariant::Type type;
    QDbfField::QDbfType kind;
    int offset;
    int length;
    int precision;
    // A Visual FoxPro memo field of four bytes: the block number is binary, not text.
    bool binaryMemo;
};

// A memo field's block number: decimal text, or four binary bytes in a Visual FoxPro table.
static uint decodeMemoBlock(const FieldLayout &field, const char *bytes, int size)
{
    if (field.binaryMemo)
        return size == binaryMemoWidth ? uint(readLittle32(bytes)) : 0u;
    return uint(numberOrZero(bytes, bytes + size, 0xFFFFFFFFu));
}

class QDbfTablePrivate : public QSharedData
{
public:
    explicit QDbfTablePrivate(const QString &name = QString()) : fileName(name) {}
    ~QDbfTablePrivate()
    {
        closeFile();
        closeMemo();
    }

    void closeFile()
    {
        view.release();
        if (file.isOpen())
            file.close();
    }

    bool open(QDbfTable::OpenMode mode);
    void selectCodec();
    // Memo texts are in the table's own code page when its header names one, so an outside
    // reader finds fields and memos alike; else in the program's setting at the time of the call.
    const QDbfCodePage *memoCodePage() const
    {
        return codepage == QDbfTable::IBM866 || codepage == QDbfTable::Windows1251 ? codec
                                                                                   : local8BitCodePage();
    }
    qint64 position(int index) const { return qint64(headerLength) + qint64(recordLength) * index; }
    bool isReadyForWriting(const char *operation) const;
    // The table file is unbuffered, so every write reaches the file at once and its result
    // is the real one, and every read sees what any writer has put there: nothing of the
    // file is kept in memory but the record at the cursor.
    bool writeTable(qint64 at, const QByteArray &bytes);
    // Whether the file holds the record: at least its flag and one byte more, so the
    // end-of-file marker alone is no record. A header may count records the file never got.
    bool isOnFile(int index);
    int lastOnFile();
    qint64 fileSize();

    QDbfRecord record();
    // The current record's data, held by it alone, to be filled with the record at the cursor.
    QDbfRecordPrivate *ownCurrentRecord();
    void decodeRecord(QDbfRecordPrivate *target, const char *bytes, int size) const;
    bool fits(const QDbfRecord &record) const;
    // A field's bytes, exactly its width of them, at out.
    void encode(const FieldLayout &field, const QVariant &value, char *out) const;
    // A record's bytes, exactly the record length of them, at bytes.
    void encodeRecord(const QDbfRecord &record, char *bytes) const;
    bool addRecord(const QDbfRecord &record);
    bool updateRecordInTable(const QDbfRecord &record);
    bool removeRecord(int index);
    bool setCodepage(QDbfTable::Codepage codepage);

    void moveTo(int index)
    {
        if (index != currentIndex) {
            currentIndex = index;
            currentLoaded = false;
        }
    }

    // How many descriptors stand before the terminator; -1 when the file holds none.
    int descriptorCountOnFile();
    QFile *openMemo(bool forWriting);
    void doneWithMemo();
    void closeMemo();
    // Hands the memo's bytes to use(bytes, size), as FileView::visit does; not at all when
    // there are none.
    template <typename Use>
    void readMemo(const QVariant &block, Use &&use);
    QVariant writeMemo(const QByteArray &data);
    QVariant appendMemo(QFile *memo, const QByteArray &data);

    QString fileName;
    QDbfTable::TableError error = QDbfTable::NoError;
    QFile file;
    QDbfTable::OpenMode openMode = QDbfTable::ReadOnly;
    const QDbfCodePage *codec = local8BitCodePage();
    int tableKind = 0;
    QDbfTable::Codepage codepage = QDbfTable::CodepageNotSet;
    quint16 headerLength = 0xFFFF;
    quint16 recordLength = 0xFFFF;
    quint16 fieldCount = 0xFFFF;
    int recordCount = -1;
    int currentIndex = -1;
    bool currentLoaded = false;
    QDbfRecord currentRecord;
    QDbfRecord fieldTemplate;
    QVector<FieldLayout> layout;
    // Whether the last open read the whole header: a file that failed to open stays open but
    // is never written, so a bad header cannot make a write land on top of it.
    bool headerRead = false;
    // The table file's size when last asked; asked again only when a record seems past it.
    qint64 knownFileSize = -1;
    FileView view;

    QString memoName;
    QFile memoFile;
    FileView memoView;
    // The text of the memo read last as text, filled again once its reader has let it go.
    QString memoText;
    // The bytes of the record and of the memo appended last, their room kept for the next.
    QByteArray appendBytes;
    QByteArray memoData;
    QByteArray memoBlockBytes;
    quint32 memoBlockSize = 0;
    bool memoWritable = false;
    QDbfTable::TableError memoError = QDbfTable::NoError;
    bool memoSizeWarned = false;
};

bool QDbfTablePrivate::open(QDbfTable::OpenMode mode)
{
    error = QDbfTable::NoError;
    headerLength = recordLength = fieldCount = 0xFFFF;
    recordCount = -1;
    currentIndex = -1;
    currentLoaded = false;
    openMode = mode;
    fieldTemplate = QDbfRecord();
    currentRecord = QDbfRecord();
    layout.clear();
    headerRead = false;
    knownFileSize = -1;
    memoSizeWarned = false;
    memoError = QDbfTable::NoError;

    closeFile();
    closeMemo();
    file.setFileName(fileName);
    // ExistingOnly: this library never creates a table file.
    const QIODevice::OpenMode ioMode = (mode == QDbfTable::ReadWrite
        ? QIODevice::ReadWrite | QIODevice::ExistingOnly
        : QIODevice::ReadOnly) | QIODevice::Unbuffered;
    if (!file.open(ioMode)) {
        qWarning().noquote() << "QDbfTable: cannot open" << fileName << ':' << file.errorString();
        error = QDbfTable::OpenError;
        return false;
    }

    const QByteArray header = readAt(&file, 0, tableHeaderSize);
    if (header.size() < tableHeaderSize) {
        error = QDbfTable::HeaderError;
        return false;
    }

    const uchar version = uchar(header.at(0));
    switch (version) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x07: case 0xF5:
        tableKind = 0;
        break;
    case 0x30: case 0x31:
        tableKind = 1;
        break;
    default:
        error = QDbfTable::UnsupportedFormat;
        return false;
    }

    const quint32 count = readLittle32(header.constData() + 4);
    recordCount = count > quint32(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                   : int(count);
    headerLength = readLittle16(header.constData() + 8);
    recordLength = readLittle16(header.constData() + 10);
    const int areaLength = qMax(0, int(headerLength) - tableHeaderSize - 1 - (tableKind == 1 ? backlinkSize : 0));
    fieldCount = quint16(areaLength / descriptorSize);

    switch (uchar(header.at(29))) {
    case 0x00: codepage = QDbfTable::CodepageNotSet; break;
    case 0x26: case 0x65: codepage = QDbfTable::IBM866; break;
    case 0xC9: codepage = QDbfTable::Windows1251; break;
    default: codepage = QDbfTable::UnsupportedCodepage; break;
    }
    selectCodec();

    const QByteArray area = readAt(&file, tableHeaderSize, areaLength);
    if (area.size() < areaLength) {
        error = QDbfTable::HeaderError;
        return false;
    }
    // Records start at the header length: one that leaves out the fixed part or descriptors
    // the file holds before its terminator would put records, and every append, on top of
    // the header.
    const int smallestHeader = tableHeaderSize + 1 + (tableKind == 1 ? backlinkSize : 0);
    const int descriptorsOnFile = descriptorCountOnFile();
    if (headerLength < smallestHeader || descriptorsOnFile > fieldCount) {
        qWarning().noquote() << "QDbfTable:" << fileName << "declares a header of" << headerLength
                             << "bytes, shorter than its" << qMax(descriptorsOnFile, 0)
                             << "field descriptors take; refused";
        error = QDbfTable::HeaderError;
        return false;
    }

    int offset = 1;
    for (int i = 0; i < fieldCount; ++i) {
        const char *descriptor = area.constData() + i * descriptorSize;
        QString name;
        for (int c = 0; c < 11; ++c) {
            if (descriptor[c] != 0)
                name += codec->toUnicode(descriptor + c, 1);
        }
        const char letter = descriptor[11];
        const int length = uchar(descriptor[16]);
        const int precision = uchar(descriptor[17]);
        QDbfField field(name, valueTypeOf(letter));
        field.setQDbfType(kindOf(letter));
        field.setLength(length);
        field.setPrecision(precision);
        field.setOffset(offset);
        fieldTemplate.append(field);
        const bool binaryMemo = tableKind == 1 && kindOf(letter) == QDbfField::Memo && length == binaryMemoWidth;
        layout.append({name, valueTypeOf(letter), kindOf(letter), offset, length, precision, binaryMemo});
        offset += length;
    }
    if (offset != recordLength) {
        qWarning().noquote() << "QDbfTable:" << fileName << "declares records of" << recordLength
                             << "bytes but its fields take" << offset;
    }
    currentRecord = fieldTemplate;
    headerRead = true;
    return true;
}

void QDbfTablePrivate::selectCodec()
{
    QTextCodec *chosen = nullptr;
    if (codepage == QDbfTable::IBM866)
        chosen = QTextCodec::codecForName("IBM 866");
    else if (codepage == QDbfTable::Windows1251)
        chosen = QTextCodec::codecForName("Windows-1251");
    codec = chosen ? QDbfCodePage::forCodec(chosen) : local8BitCodePage();
}

bool QDbfTablePrivate::isReadyForWriting(const char *operation) const
{
    if (headerRead)
        return true;
    qWarning().noquote() << "QDbfTable::" << operation << ": refused, the header of" << fileName
                         << "was not read";
    return false;
}

QDbfRecord QDbfTablePrivate::record()
{
    if (currentLoaded)
        return currentRecord;
    // Marked loaded before reading: a failed read is not repeated until the cursor moves.
    currentLoaded = true;
    // Until a read succeeds the current record is the template (sharing its data).
    if (currentIndex < 0 || !file.isOpen() || !file.isReadable()) {
        currentRecord = fieldTemplate;
        if (currentIndex < 0)
            return currentRecord;
        if (!file.isOpen())
            qWarning("QDbfTablePrivate::record(): IODevice is not open");
        else
            error = QDbfTable::PositionError;
        return currentRecord;
    }
    // The index goes to the template as well, which every record of the table starts from.
    fieldTemplate.setRecordIndex(currentIndex);
    QDbfRecordPrivate *target = nullptr;
    int got = 0;
    view.visit(&file, position(currentIndex), recordLength, [this, &target, &got](const char *bytes, int size) {
        got = size;
        if (size == 0)
            return;
        if (!target)
            target = ownCurrentRecord();
        decodeRecord(target, bytes, size);
    });
    if (got == 0) {
        currentRecord = fieldTemplate;
        // The file may have been cut shorter: the cursor learns where it now ends.
        fileSize();
        error = QDbfTable::RecordError;
        return currentRecord;
    }
    error = QDbfTable::NoError;
    return currentRecord;
}

QDbfRecordPrivate *QDbfTablePrivate::ownCurrentRecord()
{
    // The record read last when no copy of it is held any more, else a new copy of the template.
    const QDbfRecordPrivate *loaded = currentRecord.d.constData();
    if (loaded == fieldTemplate.d.constData() || loaded->ref.loadRelaxed() != 1 || loaded->fields.size() != layout.size())
        currentRecord = fieldTemplate;
    QDbfRecordPrivate *target = currentRecord.d.data();
    target->index = currentIndex;
    return target;
}

void QDbfTablePrivate::decodeRecord(QDbfRecordPrivate *target, const char *bytes, int size) const
{
    target->deleted = bytes[0] == deletedFlag;
    // The record's fields keep the template's descriptions, which are never read-only, and its
    // values are its own: each takes the new value in place of the old.
    QDbfField *fields = target->fields.data();
    for (int i = 0; i < layout.size(); ++i) {
        const FieldLayout &field = layout.at(i);
        const int available = qBound(0, size - field.offset, field.length);
        const char *at = available > 0 ? bytes + field.offset : bytes;
        QVariant &value = fields[i].m_value;
        switch (field.type) {
        case QVariant::String:
            // A text no one else holds any more takes the new one in its room.
            if (value.userType() == QMetaType::QString) {
                codec->toUnicode(at, available, static_cast<QString *>(value.data()));
                value.data_ptr().is_null = false;
            } else
                value = codec->toUnicode(at, available);
            break;
        case QVariant::Date:
            value.setValue(decodeDate(at, available));
            break;
        case QVariant::Double:
            value.setValue(doubleOrZero(at, at + available));
            break;
        case QVariant::Bool:
            value.setValue(decodeLogical(at, available));
            break;
        case QVariant::UInt:
            value.setValue(decodeMemoBlock(field, at, available));
            break;
        default:
            value = QVariant();
            break;
        }
    }
}

void QDbfTablePrivate::encode(const FieldLayout &field, const QVariant &value, char *out) const
{
    const int width = field.length;
    switch (field.kind) {
    case QDbfField::Character:
        if (value.userType() == QMetaType::QString)
            codec->fromUnicode(*static_cast<const QString *>(value.constData()), width, out);
        else
            codec->fromUnicode(value.toString(), width, out);
        return;
    case QDbfField::Date: {
        const QDate date = value.toDate();
        if (!date.isValid())
            break;
        int year = 0, month = 0, day = 0;
        date.getDate(&year, &month, &day);
        char text[8];
        if (year >= 1 && year <= 9999) {
            const int parts[] = {year / 1000, year / 100 % 10, year / 10 % 10, year % 10,
                                 month / 10, month % 10, day / 10, day % 10};
            for (int i = 0; i < 8; ++i)
                text[i] = char('0' + parts[i]);
            putLeftJustified(out, width, text, 8);
        } else {
            const QByteArray other = date.toString(QStringLiteral("yyyyMMdd")).toLatin1();
            putLeftJustified(out, width, other.constData(), other.size());
        }
        return;
    }
    case QDbfField::Logical:
        putLeftJustified(out, width, value.toBool() ? "T" : "F", 1);
        return;
    case QDbfField::Memo: {
        if (field.binaryMemo) {
            const quint32 block = value.isNull() ? 0u : value.toUInt();
            for (int i = 0; i < 4; ++i)
                out[i] = char((block >> (8 * i)) & 0xFF);
            return;
        }
        if (value.isNull())
            break;
        // Right-justified, cut to the field's width keeping the leftmost digits.
        char text[16];
        const std::to_chars_result end = std::to_chars(text, text + sizeof(text), value.toUInt());
        const int length = int(end.ptr - text);
        if (length >= width) {
            memcpy(out, text, size_t(width));
        } else {
            memset(out, ' ', size_t(width - length));
            memcpy(out + width - length, text, size_t(length));
        }
        return;
    }
    case QDbfField::FloatingPoint:
    case QDbfField::Number: {
        char text[64];
        const int precision = qMax(0, field.precision);
        int length = fixedPoint(value.toDouble(), precision, text, int(sizeof(text)));
        QByteArray other;
        const char *digits = text;
        if (length < 0) {
            other = QByteArray::number(value.toDouble(), 'f', precision);
            digits = other.constData();
            length = other.size();
        }
        if (length > width) {
            // The format keeps the leftmost characters; the stored number is then wrong, so
            // say so where a developer will see it.
            const QByteArray whole(digits, length);
            qWarning().noquote() << "QDbfTable: the value" << whole << "does not fit field"
                                 << field.name << "of" << width << "characters and is cut to"
                                 << whole.left(width);
            memcpy(out, digits, size_t(width));
            return;
        }
        memset(out, ' ', size_t(width - length));
        memcpy(out + width - length, digits, size_t(length));
        return;
    }
    case QDbfField::UndefinedType:
        break;
    }
    memset(out, ' ', size_t(qMax(0, width)));
}

void QDbfTablePrivate::encodeRecord(const QDbfRecord &record, char *bytes) const
{
    if (recordLength == 0)
        return;
    memset(bytes, ' ', recordLength);
    bytes[0] = record.isDeleted() ? deletedFlag : liveFlag;
    // Each field is made whole beside the record and copied in as far as the record holds it.
    char field[256];
    const QDbfRecordPrivate *data = record.d.constData();
    for (int i = 0; i < layout.size(); ++i) {
        const FieldLayout &layoutField = layout.at(i);
        encode(layoutField, data->contains(i) ? data->fields.at(i).m_value : QVariant(), field);
        const int room = qBound(0, int(recordLength) - layoutField.offset, layoutField.length);
        if (room > 0)
            memcpy(bytes + layoutField.offset, field, size_t(room));
    }
}

bool QDbfTablePrivate::fits(const QDbfRecord &record) const
{
    const int count = fieldTemplate.count();
    if (record.count() < count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (!record.field(i).sharesDescriptionWith(fieldTemplate.field(i)))
            return false;
    }
    return true;
}

bool QDbfTablePrivate::addRecord(const QDbfRecord &record)
{
    if (!file.isOpen()) {
        qWarning("QDbfTablePrivate::addRecord(): IODevice is not open");
        error = QDbfTable::OpenError;
        return false;
    }
    if (!file.isWritable()) {
        error = QDbfTable::WriteError;
        return false;
    }
    if (!isReadyForWriting("addRecord"))
        return false;
    if (!fits(record)) {
        error = QDbfTable::RecordError;
        return false;
    }
    // A header that counts records the file does not hold would put the new record far past
    // the end, leaving a hole of zero bytes (terabytes of it for a wild count) in between.
    if (position(recordCount) > knownFileSize && position(recordCount) > fileSize()) {
        qWarning().noquote() << "QDbfTable: the header of" << fileName << "counts" << recordCount
                             << "records, more than the file holds; nothing is appended";
        error = QDbfTable::PositionError;
        return false;
    }
    // The record and the end-of-file marker, in a buffer kept for the next append.
    appendBytes.resize(int(recordLength) + 1);
    encodeRecord(record, appendBytes.data());
    appendBytes[int(recordLength)] = endOfFile;
    const QByteArray &bytes = appendBytes;
    if (!writeTable(position(recordCount), bytes)) {
        error = QDbfTable::WriteError;
        return false;
    }
    knownFileSize = qMax(knownFileSize, position(recordCount) + bytes.size());
    if (!writeTable(4, little32(quint32(recordCount) + 1))) {
        error = QDbfTable::WriteError;
        return false;
    }
    ++recordCount;
    error = QDbfTable::NoError;
    return true;
}

bool QDbfTablePrivate::updateRecordInTable(const QDbfRecord &record)
{
    if (!file.isOpen())
        return false;
    if (!file.isWritable()) {
        error = QDbfTable::WriteError;
        return false;
    }
    if (!isReadyForWriting("updateRecordInTable"))
        return false;
    const int index = record.recordIndex();
    if (index < 0 || index >= recordCount || !fits(record)) {
        error = QDbfTable::RecordError;
        return false;
    }
    QByteArray bytes(int(recordLength), Qt::Uninitialized);
    encodeRecord(record, bytes.data());
    if (bytes.size() != recordLength || !writeTable(position(index), bytes)) {
        error = QDbfTable::WriteError;
        return false;
    }
    error = QDbfTable::NoError;
    return true;
}

bool QDbfTablePrivate::removeRecord(int index)
{
    if (!file.isOpen()) {
        qWarning("QDbfTablePrivate::removeRecord(): IODevice is not open");
        return false;
    }
    if (!file.isWritable()) {
        error = QDbfTable::WriteError;
        return false;
    }
    if (!isReadyForWriting("removeRecord"))
        return false;
    if (index < 0 || index >= recordCount) {
        error = QDbfTable::RecordError;
        return false;
    }
    if (readAt(&file, position(index), recordLength).size() != recordLength) {
        error = QDbfTable::RecordError;
        return false;
    }
    if (!writeTable(position(index), QByteArray(1, deletedFlag))) {
        error = QDbfTable::WriteError;
        return false;
    }
    error = QDbfTable::NoError;
    return true;
}

bool QDbfTablePrivate::setCodepage(QDbfTable::Codepage newCodepage)
{
    if (!file.isOpen()) {
        qWarning("QDbfTablePrivate::setCodepage(): IODevice is not open");
        return false;
    }
    if (!file.isWritable()) {
        error = QDbfTable::WriteError;
        return false;
    }
    if (!isReadyForWriting("setCodepage"))
        return false;
    char byte = 0;
    switch (newCodepage) {
    case QDbfTable::CodepageNotSet:
    case QDbfTable::IBM866:
        byte = char(0x65);
        break;
    case QDbfTable::Windows1251:
        byte = char(0xC9);
        break;
    default:
        return false;
    }
    if (!writeTable(29, QByteArray(1, byte))) {
        error = QDbfTable::WriteError;
        return false;
    }
    codepage = newCodepage;
    selectCodec();
    error = QDbfTable::NoError;
    return true;
}

bool QDbfTablePrivate::writeTable(qint64 at, const QByteArray &bytes)
{
    if (writeAt(&file, at, bytes))
        return true;
    qWarning().noquote() << "QDbfTable: cannot write" << fileName << ':' << file.errorString();
    return false;
}

qint64 QDbfTablePrivate::fileSize()
{
    knownFileSize = file.isOpen() ? file.size() : -1;
    return knownFileSize;
}

bool QDbfTablePrivate::isOnFile(int index)
{
    if (!file.isOpen())
        return true;
    if (recordLength == 0 || index < 0)
        return false;
    const qint64 secondByte = position(index) + 1;
    return secondByte < knownFileSize || secondByte < fileSize();
}

int QDbfTablePrivate::lastOnFile()
{
    if (!file.isOpen() || recordLength == 0)
        return -1;
    const qint64 room = fileSize() - headerLength - 2;
    return room < 0 ? -1 : int(qMin<qint64>(room / recordLength, std::numeric_limits<int>::max()));
}

int QDbfTablePrivate::descriptorCountOnFile()
{
    const QByteArray area = readAt(&file, tableHeaderSize, qint64(largestDescriptorCount + 1) * descriptorSize);
    for (int i = 0; i * descriptorSize < area.size() && i <= largestDescriptorCount; ++i) {
        if (area.at(i * descriptorSize) == descriptorTerminator)
            return i;
    }
    return -1;
}

// The memo file for one memo call. While the table file is open the handle stays open for the
// next call (reopened read-write when a write needs it); otherwise each call opens the file on
// its own. Unbuffered, so every call sees what other writers have put there.
QFile *QDbfTablePrivate::openMemo(bool forWriting)
{
    if (memoFile.isOpen() && (memoWritable || !forWriting))
        return &memoFile;
    if (file.fileName().isEmpty()) {
        memoError = QDbfTable::OpenError;
        return nullptr;
    }
    closeMemo();
    // Looked for on every opening: the memo file may have been made or renamed since.
    memoName = QDbfTable::memoFileName(file.fileName());
    if (memoName.isEmpty()) {
        memoError = QDbfTable::OpenError;
        return nullptr;
    }
    memoFile.setFileName(memoName);
    const QIODevice::OpenMode mode = forWriting
        ? QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered
        : QIODevice::ReadOnly | QIODevice::Unbuffered;
    if (!memoFile.open(mode)) {
        memoError = QDbfTable::OpenError;
        return nullptr;
    }
    const QByteArray header = readAt(&memoFile, 0, 8);
    const quint32 blockSize = header.size() == 8 ? readBig32(header.constData() + 4) : 0;
    // Refused here, before any position or length is computed from it.
    if (blockSize == 0 || blockSize > largestMemoBlockSize) {
        // Said once for each opening of the table, not for each of its memos.
        if (header.size() == 8 && blockSize != 0 && !memoSizeWarned) {
            memoSizeWarned = true;
            qWarning().noquote() << "QDbfTable: memo file" << memoName << "gives a block size of"
                                 << blockSize << "bytes; its memos are not used";
        }
        memoFile.close();
        memoError = QDbfTable::HeaderError;
        return nullptr;
    }
    memoBlockSize = blockSize;
    memoWritable = forWriting;
    return &memoFile;
}

void QDbfTablePrivate::doneWithMemo()
{
    if (!file.isOpen())
        closeMemo();
}

void QDbfTablePrivate::closeMemo()
{
    memoView.release();
    if (memoFile.isOpen())
        memoFile.close();
    memoWritable = false;
    memoBlockSize = 0;
}

template <typename Use>
void QDbfTablePrivate::readMemo(const QVariant &block, Use &&use)
{
    memoError = QDbfTable::NoError;
    const quint32 number = block.toUInt();
    if (number == 0)
        return;
    QFile *memo = openMemo(false);
    if (!memo)
        return;
    const qint64 start = qint64(number) * memoBlockSize;
    // The memo is read from the file on every call: another program may have rewritten the
    // block in place. A memo file kept open with the table is read through a view of it.
    const bool viewed = file.isOpen();
    const auto readMemoFile = [this, memo, viewed](qint64 at, qint64 length, auto &&use) {
        if (viewed) {
            memoView.visit(memo, at, length, use);
        } else {
            const QByteArray bytes = readAt(memo, at, length);
            use(bytes.constData(), bytes.size());
        }
    };
    qint64 length = -1;
    readMemoFile(start, 8, [&length](const char *head, int size) { length = size == 8 ? qint64(readBig32(head + 4)) : -1; });
    if (length < 0)
        memoError = QDbfTable::RecordError;
    else if (length > 0)
        readMemoFile(start + 8, length, use);
    doneWithMemo();
}

QVariant QDbfTablePrivate::writeMemo(const QByteArray &data)
{
    memoError = QDbfTable::NoError;
    QFile *memo = openMemo(true);
    if (!memo)
        return QVariant();
    const QVariant result = appendMemo(memo, data);
    doneWithMemo();
    return result;
}

QVariant QDbfTablePrivate::appendMemo(QFile *memo, const QByteArray &data)
{
    const qint64 blockSize = memoBlockSize;
    const qint64 size = memo->size();
    if (size / blockSize == 0) {
        qWarning().noquote() << "QDbfTable: memo file" << memoName << "is smaller than one block;"
                             << "the memo is not written";
        memoError = QDbfTable::HeaderError;
        return QVariant(0u);
    }
    // Other writers (FoxPro and its kin) leave the last block partly filled; the new block
    // starts on the next block boundary so its number and its place agree.
    const qint64 block = (size + blockSize - 1) / blockSize;
    if (block > qint64(std::numeric_limits<quint32>::max())) {
        qWarning().noquote() << "QDbfTable: memo file" << memoName << "is full";
        memoError = QDbfTable::WriteError;
        return QVariant();
    }
    const qint64 used = 8 + qint64(data.size());
    const qint64 blocks = (used + blockSize - 1) / blockSize;
    // Zeros up to the block's start, its header, the data and zeros to the end of its last
    // block, in a buffer kept for the next memo.
    const int front = int(block * blockSize - size);
    QByteArray &bytes = memoBlockBytes;
    bytes.resize(int(front + blocks * blockSize));
    char *out = bytes.data();
    memset(out, 0, size_t(front));
    putBig32(out + front, 1);
    putBig32(out + front + 4, quint32(data.size()));
    memcpy(out + front + 8, data.constData(), size_t(data.size()));
    memset(out + front + used, 0, size_t(blocks * blockSize - used));
    const bool written = writeAt(memo, size, bytes);
    if (bytes.capacity() > memoRoomKept)
        bytes = QByteArray();
    if (!written) {
        qWarning().noquote() << "QDbfTable: cannot append to memo file" << memoName << ':'
                             << memo->errorString();
        memoError = QDbfTable::WriteError;
        return QVariant();
    }
    // Keep the next-free block of the header past the new memo, so another writer that
    // trusts it does not put its memo on top of ours.
    const quint32 ourNext = quint32(qMin<qint64>(block + blocks, std::numeric_limits<quint32>::max()));
    // Read through the view of the memo file when the table keeps one, as any reader would.
    qint64 next = -1;
    const auto readNext = [&next](const char *header, int length) { next = length == 4 ? qint64(readBig32(header)) : -1; };
    if (file.isOpen()) {
        memoView.visit(memo, 0, 4, readNext);
    } else {
        const QByteArray header = readAt(memo, 0, 4);
        readNext(header.constData(), header.size());
    }
    if (next < 0)
        qWarning().noquote() << "QDbfTable: cannot read the header of" << memoName;
    if (next >= 0 && ourNext > next) {
        if (!writeAt(memo, 0, big32(ourNext))) {
            qWarning().noquote() << "QDbfTable: cannot update the next free block of" << memoName
                                 << ':' << memo->errorString();
        }
    }
    return QVariant(quint32(block));
}

// ---------------------------------------------------------------------------------------

QDbfTable::QDbfTable()
    : d(new QDbfTablePrivate)
{
}

QDbfTable::QDbfTable(const QString &dbfFileName)
    : d(new QDbfTablePrivate(dbfFileName))
{
}

QDbfTable::QDbfTable(const QDbfTable &other) = default;
QDbfTable &QDbfTable::operator=(const QDbfTable &other) = default;
QDbfTable::~QDbfTable() = default;

bool QDbfTable::operator==(const QDbfTable &other) const
{
    const QDbfTablePrivate *a = d.data();
    const QDbfTablePrivate *b = other.d.data();
    return a->file.fileName() == b->file.fileName() && a->tableKind == b->tableKind
        && a->codepage == b->codepage && a->headerLength == b->headerLength
        && a->recordLength == b->recordLength && a->fieldCount == b->fieldCount
        && a->recordCount == b->recordCount;
}

bool QDbfTable::open(const QString &fileName, OpenMode openMode)
{
    d->fileName = fileName;
    return open(openMode);
}

bool QDbfTable::open(OpenMode openMode) { return d->open(openMode); }

void QDbfTable::close()
{
    d->closeFile();
    d->closeMemo();
}

bool QDbfTable::isOpen() const { return d->file.isOpen(); }
QDbfTable::OpenMode QDbfTable::openMode() const { return d->openMode; }
QString QDbfTable::fileName() const { return d->file.fileName(); }
QDbfTable::TableError QDbfTable::error() const { return d->error; }
QDbfTable::Codepage QDbfTable::codepage() const { return d->codepage; }
bool QDbfTable::setCodepage(Codepage codepage) { return d->setCodepage(codepage); }
int QDbfTable::size() const { return d->recordCount; }
int QDbfTable::at() const { return d->currentIndex; }

bool QDbfTable::first() const
{
    d->moveTo(d->recordCount > 0 ? 0 : d->recordCount - 1);
    return true;
}

bool QDbfTable::last() const
{
    d->moveTo(qMax(-1, d->recordCount - 1));
    return true;
}

// A scan ends where the file ends, whatever count a damaged header gives.
bool QDbfTable::next() const
{
    if (d->currentIndex >= 0) {
        if (d->currentIndex >= d->recordCount - 1 || !d->isOnFile(d->currentIndex + 1))
            return false;
        d->moveTo(d->currentIndex + 1);
        return true;
    }
    if (d->recordCount > 0) {
        if (!d->isOnFile(0))
            return false;
        d->moveTo(0);
        return true;
    }
    d->moveTo(d->recordCount - 1);
    return false;
}

bool QDbfTable::previous() const
{
    if (d->currentIndex <= 0)
        return false;
    int target = d->currentIndex >= d->recordCount ? d->recordCount - 1 : d->currentIndex - 1;
    // From past the end of the file, straight to the last record it holds.
    if (!d->isOnFile(target))
        target = qMin(target, d->lastOnFile());
    d->moveTo(target);
    return true;
}

bool QDbfTable::seek(int index) const
{
    if (index < 0)
        d->moveTo(-1);
    else if (index >= d->recordCount)
        d->moveTo(d->recordCount - 1);
    else
        d->moveTo(index);
    return true;
}

QDbfRecord QDbfTable::record() const { return d->record(); }
QVariant QDbfTable::value(int index) const { return d->record().value(index); }
QDbfRecord QDbfTable::getEmptyRecord() const { return d->fieldTemplate; }

bool QDbfTable::addRecord(const QDbfRecord &record) { return d->addRecord(record); }

bool QDbfTable::addRecord()
{
    QDbfRecord empty = d->record();
    empty.clearValues();
    empty.setDeleted(false);
    return d->addRecord(empty);
}

bool QDbfTable::updateRecordInTable(const QDbfRecord &record) { return d->updateRecordInTable(record); }
bool QDbfTable::removeRecord(int index) { return d->removeRecord(index); }

QByteArray QDbfTable::readFptFileMemoData(const QVariant &block) const
{
    QByteArray data;
    d->readMemo(block, [&data](const char *bytes, int size) { data = size > 0 ? QByteArray(bytes, size) : QByteArray(); });
    return data;
}

QString QDbfTable::readFptFileMemoString(const QVariant &block) const
{
    const QDbfCodePage *codePage = d->memoCodePage();
    // The text read last is filled again once its reader has let it go.
    QString &text = d->memoText;
    bool read = false;
    d->readMemo(block, [codePage, &text, &read](const char *bytes, int size) {
        const char *zero = static_cast<const char *>(memchr(bytes, '\0', size_t(size)));
        codePage->toUnicode(bytes, zero ? int(zero - bytes) : size, &text);
        read = true;
    });
    if (!read)
        codePage->toUnicode("", 0, &text);
    const QString result = text;
    // The room of one huge memo is not kept for the next ones.
    if (text.capacity() > memoRoomKept)
        text = QString();
    return result;
}

QVariant QDbfTable::writeFptFileMemoData(const QByteArray &data) { return d->writeMemo(data); }
QDbfTable::TableError QDbfTable::memoError() const { return d->memoError; }

QVariant QDbfTable::writeFptFileMemoString(const QString &text)
{
    if (text.isEmpty()) {
        d->memoError = QDbfTable::NoError;
        return QVariant();
    }
    QByteArray &data = d->memoData;
    d->memoCodePage()->fromUnicode(text, &data);
    const QVariant block = d->writeMemo(data);
    if (data.capacity() > memoRoomKept)
        data = QByteArray();
    return block;
}

QString QDbfTable::memoFileName(const QString &tableFileName)
{
    const int slash = tableFileName.lastIndexOf(QLatin1Char('/'));
    const int dot = tableFileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = tableFileName.mid(dot + 1);
    if (dot <= slash || extension.compare(QLatin1String("dbf"), Qt::CaseInsensitive) != 0)
        return QString();
    // The extension's own case first: "DBF" goes with "FPT", "dbf" with "fpt".
    QString memoExtension = QStringLiteral("fpt");
    for (int i = 0; i < 3; ++i) {
        if (extension.at(i).isUpper())
            memoExtension[i] = memoExtension.at(i).toUpper();
    }
    const QString stem = tableFileName.left(dot + 1);
    const QString sameCase = stem + memoExtension;
    if (QFileInfo::exists(sameCase))
        return sameCase;
    // Else the memo file as it stands on disk, its name in another case; the one whose base
    // name is written as the table's comes first.
    const QString folder = slash >= 0 ? tableFileName.left(slash + 1) : QString();
    const QString wanted = QFileInfo(sameCase).fileName();
    const QString wantedStem = wanted.left(wanted.size() - 3);
    QStringList found;
    QDirIterator it(folder.isEmpty() ? QStringLiteral(".") : folder,
                    QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            found.append(name);
    }
    if (found.isEmpty())
        return sameCase;
    std::sort(found.begin(), found.end(), [&wantedStem](const QString &a, const QString &b) {
        const bool aStem = a.startsWith(wantedStem), bStem = b.startsWith(wantedStem);
        return aStem != bStem ? aStem : a < b;
    });
    return folder + found.first();
}

bool QDbfTable::setLocal8BitCodecName(const QByteArray &codecName)
{
    if (!QTextCodec::codecForName(codecName)) {
        qWarning().noquote() << "QDbfTable: unknown 8-bit code page" << codecName << "refused";
        return false;
    }
    return SystemUtils::setFileCodecName(QString::fromLatin1(codecName));
}

QByteArray QDbfTable::local8BitCodecName()
{
    return SystemUtils::getFileCodecName().toLatin1();
}

QDebug operator<<(QDebug debug, const QDbfTable &table)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "QDbfTable(" << table.fileName() << ", " << "size: "
                    << table.record().count() << " x " << table.size() << ')';
    return debug;
}

} // namespace QDbf
