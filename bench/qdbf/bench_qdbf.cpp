// Reading and appending 100 000 records with memos: our library against python3-dbf on the
// same files (run once, reported as counters: times_faster) and the read against a raw
// sequential read of the files, which is as fast as any reader can be (run beside ours in every
// round, reported as x_raw_read: how many times the raw read's time ours takes).
//
//   build/bench/bench_qdbf                      # everything
//   build/bench/bench_qdbf --benchmark_filter=Raw
//   VN_BENCH_NO_PYTHON=1 build/bench/bench_qdbf # without the python3-dbf timings
//
// The python timings come from bench/qdbf/python_dbf_timing.py, which can also be run alone.

#include "qdbftable.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>

#include <cstdio>
#include "testsupport.h"

using QDbf::QDbfRecord;
using QDbf::QDbfTable;

namespace {

// Every benchmark builds, reads or appends this many records, and each run checks its count
// against it.
const int recordCount = 100000;
// Memo files are laid out in units of this many bytes: each memo starts on a block boundary, and a
// record's memo field stores the memo's block number rather than its byte offset.
const quint32 blockSize = 64;

// One column of the table: its name, type letter, width in the record, and decimal places.
struct Field
{
    const char *name;
    char type;
    int length;
    int decimals;
};

// Row layout, in order: NAME 20, SUM 10, DAY 8, OK 1, NOTE 10; NOTE holds the memo's block number
// written as right-justified decimal text.
const Field fields[] = {{"NAME", 'C', 20, 0}, {"SUM", 'N', 10, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}};
const int fieldCount = int(sizeof(fields) / sizeof(fields[0]));

// Writes the low width bytes of v, least significant first, so width 2 stores only the low 16
// bits.
void putLittle(QByteArray &b, int at, quint32 v, int width)
{
    for (int i = 0; i < width; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Writes all four bytes of v, most significant first; the memo file's numbers use this order.
void putBig(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + 3 - i] = char((v >> (8 * i)) & 0xFF);
}

int recordLength()
{
    // Starts at 1 for the flag byte in front of each row, so the total is 1 + 20 + 10 + 8 + 1 + 10
    // = 50.
    int length = 1;
    for (const Field &f : fields)
        length += f.length;
    return length;
}

QByteArray tableHeader(quint32 count)
{
    // One 32-byte block, one 32-byte descriptor per field, and a closing byte: 32 + 32 * 5 + 1 =
    // 193 bytes.
    const int headerLength = 32 + 32 * fieldCount + 1;
    QByteArray b(headerLength, '\0');
    b[0] = char(0xF5);
    putLittle(b, 4, count, 4);
    putLittle(b, 8, quint32(headerLength), 2);
    putLittle(b, 10, quint32(recordLength()), 2);
    b[29] = char(0xC9);
    // Each field's offset inside the row; it starts at 1 to skip the flag byte, giving NAME 1, SUM
    // 21, DAY 31, OK 39 and NOTE 40.
    int offset = 1;
    for (int i = 0; i < fieldCount; ++i) {
        const int at = 32 + 32 * i;
        memcpy(b.data() + at, fields[i].name, strlen(fields[i].name));
        b[at + 11] = fields[i].type;
        putLittle(b, at + 12, quint32(offset), 4);
        b[at + 16] = char(fields[i].length);
        b[at + 17] = char(fields[i].decimals);
        offset += fields[i].length;
    }
    b[headerLength - 1] = 0x0D;
    return b;
}

QByteArray memoHeader()
{
    QByteArray b(512, '\0');
    // The first word is the next free block; 512 / 64 = 8 means the header fills blocks 0 to 7, so
    // the first memo goes in block 8.
    putBig(b, 0, 512 / blockSize);
    putBig(b, 4, blockSize);
    return b;
}

// In Windows-1251 this is 19 bytes plus the digits of i plus 72, so 92 to 96 bytes.
QString memoText(int i)
{
    return QStringLiteral("Памятка к записи %1: ").arg(i) + QStringLiteral("текст ").repeated(12);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Succeeds only if the file opened and every byte was written; the callers ignore the result.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The files every benchmark uses, made once: a full table, and an empty one to append to.
struct Files
{
    // Removes itself and the four files when the static instance in files() is destroyed at exit.
    QTemporaryDir dir;
    QString full;
    QString fullMemo;
    QString empty;
    QString emptyMemo;
    // Sum of table and memo sizes; the read benchmark reports bytes processed from it.
    qint64 bytes = 0;

    Files()
    {
        full = dir.filePath(QStringLiteral("FULL.DBF"));
        fullMemo = dir.filePath(QStringLiteral("FULL.FPT"));
        empty = dir.filePath(QStringLiteral("EMPTY.DBF"));
        emptyMemo = dir.filePath(QStringLiteral("EMPTY.FPT"));
        QTextCodec *codec = QTextCodec::codecForName("Windows-1251");

        QByteArray table = tableHeader(recordCount);
        QByteArray memo = memoHeader();
        table.reserve(table.size() + recordCount * recordLength() + 1);
        for (int i = 0; i < recordCount; ++i) {
            // The next memo's block is the memo file's current length in blocks: 8 for record 0,
            // then 10, 12, and so on.
            const quint32 block = quint32(memo.size()) / blockSize;
            const QByteArray text = codec->fromUnicode(memoText(i));
            QByteArray memoBlock(8, '\0');
            putBig(memoBlock, 0, 1);
            putBig(memoBlock, 4, quint32(text.size()));
            memoBlock += text;
            // Pads the 8-byte memo header plus text up to a multiple of 64. For record 0: 8 + 92 =
            // 100 bytes, padded to 128, which is two blocks; every record here takes two.
            memoBlock += QByteArray(int((memoBlock.size() + blockSize - 1) / blockSize * blockSize) - memoBlock.size(), '\0');
            memo += memoBlock;

            // The flag byte that recordLength counts; each row is written as exactly 50 bytes in
            // field order.
            table += ' ';
            table += codec->fromUnicode(QStringLiteral("Запись %1").arg(i)).leftJustified(20, ' ');
            // For example, i = 3 gives "0.75", padded on the left to 10 characters.
            table += QByteArray::number(i * 0.25, 'f', 2).rightJustified(10);
            table += "20261214";
            table += i % 2 ? 'F' : 'T';
            table += QByteArray::number(block).rightJustified(10);
        }
        table += char(0x1A);
        // Replaces the header's next-free-block word with the final length, 8 + 2 * 100000 =
        // 200008 blocks.
        putBig(memo, 0, quint32(memo.size()) / blockSize);
        writeFile(full, table);
        writeFile(fullMemo, memo);
        bytes = table.size() + memo.size();
        // The empty table is written here once, then rewritten before each append round.
        resetEmpty();
    }

    void resetEmpty()
    {
        writeFile(empty, tableHeader(0) + char(0x1A));
        writeFile(emptyMemo, memoHeader());
    }
};

Files &files()
{
    // Built on the first call, so the 100 000 rows are generated once per process whatever the
    // benchmark filter selects.
    static Files f;
    return f;
}

// Seconds python3-dbf takes, or a negative number when it cannot be run.
double pythonSeconds(const QStringList &arguments)
{
    if (qEnvironmentVariableIsSet("VN_BENCH_NO_PYTHON"))
        return -1;
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{TestSupport::buildPath(VN_QDBF_PYTHON_TIMING)} + arguments);
    // The ten-minute limit covers the whole python run; a timeout or a non-zero exit both count as
    // "cannot be run".
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "python3-dbf timing failed: %s\n", process.readAllStandardError().constData());
        return -1;
    }
    // Output that does not parse becomes 0, which reportAgainstPython treats like a failed run and
    // skips.
    return process.readAllStandardOutput().trimmed().toDouble();
}

void reportAgainstPython(benchmark::State &state, double pythonSeconds, double oursSeconds)
{
    if (pythonSeconds <= 0)
        return;
    state.counters["python_dbf_s"] = pythonSeconds;
    // Ratio of per-round times; for example, python 2.0 s against ours 0.5 s gives 4.
    state.counters["times_faster"] = pythonSeconds / oursSeconds;
}

// The table and memo files read front to back in large blocks, nothing decoded: as fast as any
// reader can be. The bytes read, or -1 when a file cannot be opened.
qint64 rawRead(const Files &f, QByteArray &buffer)
{
    qint64 total = 0;
    for (const QString &name : {f.full, f.fullMemo}) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return -1;
        qint64 got = 0;
        // Stops at end of file (0) or on a read error (-1); an error only cuts the total short.
        while ((got = file.read(buffer.data(), buffer.size())) > 0)
            total += got;
    }
    return total;
}

void BM_QDbfReadWithMemos(benchmark::State &state)
{
    Files &f = files();
    qint64 memoBytes = 0;
    double seconds = 0;
    // The raw read of the same files in every round beside ours, as the yardstick: the fastest
    // of three, as when it runs alone, its files and buffer warm.
    QByteArray buffer(1 << 16, '\0');
    double rawSeconds = 0;
    for (auto _ : state) {
        // The raw reads run with timing paused, so the framework's time covers only our read; ours
        // is also measured separately in seconds.
        state.PauseTiming();
        double fastest = 0;
        for (int i = 0; i < 3; ++i) {
            const auto rawStart = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(rawRead(f, buffer));
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - rawStart).count();
            fastest = i == 0 ? took : qMin(fastest, took);
        }
        rawSeconds += fastest;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QDbfTable table(f.full);
        if (!table.open(QDbfTable::ReadOnly)) {
            state.SkipWithError("cannot open the table");
            return;
        }
        int read = 0;
        while (table.next()) {
            const QDbfRecord record = table.record();
            // Field 4 is NOTE; its value is the block number that the memo is read from.
            const QString memo = table.readFptFileMemoString(record.value(4));
            memoBytes += memo.size();
            ++read;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Fewer rows than written means the table was read wrong, so no timing is reported.
        if (read != recordCount) {
            state.SkipWithError("not every record was read");
            return;
        }
    }
    benchmark::DoNotOptimize(memoBytes);
    state.SetItemsProcessed(state.iterations() * recordCount);
    state.SetBytesProcessed(state.iterations() * f.bytes);
    // How many times the raw read's time ours takes.
    if (rawSeconds > 0)
        state.counters["x_raw_read"] = seconds / rawSeconds;
    // Static so python runs once, even though the framework calls this function again for each run
    // it makes.
    static const double python = pythonSeconds({QStringLiteral("read"), f.full});
    // Compares against our average time per round, because python's figure is one pass.
    reportAgainstPython(state, python, seconds / double(state.iterations()));
}
BENCHMARK(BM_QDbfReadWithMemos)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QDbfAppendWithMemos(benchmark::State &state)
{
    Files &f = files();
    double seconds = 0;
    const QDate day(2026, 12, 14);
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed: each round starts from an empty table, since the previous round filled it.
        f.resetEmpty();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QDbfTable table(f.empty);
        if (!table.open(QDbfTable::ReadWrite)) {
            state.SkipWithError("cannot open the table");
            return;
        }
        for (int i = 0; i < recordCount; ++i) {
            QDbfRecord record = table.getEmptyRecord();
            record.setValue(0, QStringLiteral("Запись %1").arg(i));
            record.setValue(1, i * 0.25);
            record.setValue(2, day);
            // Even records get true, matching the 'T' written for even rows in the full table.
            record.setValue(3, i % 2 == 0);
            record.setValue(4, table.writeFptFileMemoString(memoText(i)));
            if (!table.addRecord(record)) {
                state.SkipWithError("append failed");
                return;
            }
        }
        // Inside the timed span, so the cost of closing the files counts toward the append time.
        table.close();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
    static const double python = [&f] {
        // The last timed round left 100 000 records in the empty table, so python also starts from
        // an empty file.
        f.resetEmpty();
        return pythonSeconds({QStringLiteral("append"), f.empty, QString::number(recordCount)});
    }();
    reportAgainstPython(state, python, seconds / double(state.iterations()));
}
// Fixed at three rounds, because each round appends all 100 000 records with memos.
BENCHMARK(BM_QDbfAppendWithMemos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The limit on its own.
void BM_RawSequentialRead(benchmark::State &state)
{
    Files &f = files();
    QByteArray buffer(1 << 16, '\0');
    qint64 total = 0;
    for (auto _ : state) {
        const qint64 got = rawRead(f, buffer);
        if (got < 0) {
            state.SkipWithError("cannot open the file");
            return;
        }
        total += got;
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * recordCount);
    state.SetBytesProcessed(total);
}
BENCHMARK(BM_RawSequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Any argument the framework does not recognise ends the run with exit status 1 before any
    // benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
