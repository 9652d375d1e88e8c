#include "dbffixture.h"
#include "qdbftablemodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

using namespace DbfFixture;
using QDbf::QDbfTable;
using QDbf::QDbfTableModel;

namespace {

const QVector<FieldDef> &fields()
{
    static const QVector<FieldDef> f = {{"NAME", 'C', 8, 0}, {"OK", 'L', 1, 0}, {"SUM", 'N', 6, 1}};
    return f;
}

} // namespace

class TestQDbfTableModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void loadsInBatchesSkippingDeleted();
    void emptyTable();
    void headerCountBeyondTheFile();
    void openFailureTellsWhy();
    void cellValues();
    void flags_data();
    void flags();
    void headers();
    void editWritesTheRecordAtOnce();
    void editOfReadOnlyModelFails();
    void passesTheModelTester();

private:
    QString makeTable(int records, int deletedFirst = 0);
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestQDbfTableModel::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QString TestQDbfTableModel::makeTable(int records, int deletedFirst)
{
    QVector<QByteArray> rows;
    for (int i = 0; i < records; ++i)
        rows << record(fields(), {"  r" + QByteArray::number(i) + "  ", i % 2 ? "T" : "F",
                                  QByteArray::number(i * 0.5, 'f', 1).rightJustified(6)},
                       i < deletedFirst);
    const QString file = m_dir->filePath(QStringLiteral("M.DBF"));
    writeTable(file, 0x03, fields(), rows);
    return file;
}

void TestQDbfTableModel::loadsInBatchesSkippingDeleted()
{
    QDbfTableModel model(makeTable(600, 10));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QVERIFY(model.open(true));
    QCOMPARE(model.rowCount(), 255);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("r10"));
    QCOMPARE(model.index(254, 0).data().toString(), QStringLiteral("r264"));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 254);

    QVERIFY(model.canFetchMore(QModelIndex()));
    QVERIFY(!model.canFetchMore(model.index(0, 0)));
    model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), 510);
    QCOMPARE(inserted.last().at(1).toInt(), 255);
    QCOMPARE(inserted.last().at(2).toInt(), 509);
    QCOMPARE(model.index(509, 0).data().toString(), QStringLiteral("r519"));
    model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), 590);
    QCOMPARE(inserted.last().at(2).toInt(), 589);
    QCOMPARE(model.index(589, 0).data().toString(), QStringLiteral("r599"));
    QVERIFY(!model.canFetchMore(QModelIndex()));
    model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), 590);
    QCOMPARE(inserted.count(), 3);
}

void TestQDbfTableModel::emptyTable()
{
    QDbfTableModel model;
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(!model.canFetchMore(QModelIndex()));
    QVERIFY(model.open(makeTable(0)));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 3);
    QVERIFY(!model.canFetchMore(QModelIndex()));
    QVERIFY(!model.readOnly());
}

void TestQDbfTableModel::headerCountBeyondTheFile()
{
    // A header that counts 2^31 - 1 records in a file holding 300: the model loads what is
    // there and then has nothing more to fetch.
    const QString file = makeTable(300, 2);
    QByteArray bytes = readFile(file);
    putLittle(bytes, 4, 0x7FFFFFFFu, 4);
    QVERIFY(writeFile(file, bytes));

    QDbfTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(model.open(file, true));
    for (int guard = 0; guard < 10 && model.canFetchMore(QModelIndex()); ++guard)
        model.fetchMore(QModelIndex());
    QVERIFY(!model.canFetchMore(QModelIndex()));
    QCOMPARE(model.rowCount(), 298);
    QCOMPARE(model.index(297, 0).data().toString(), QStringLiteral("r299"));
}

void TestQDbfTableModel::openFailureTellsWhy()
{
    QDbfTableModel model;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot open"));
    QVERIFY(!model.open(m_dir->filePath(QStringLiteral("NONE.DBF")), true));
    QCOMPARE(model.error(), QDbfTable::OpenError);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.canFetchMore(QModelIndex()));
}

void TestQDbfTableModel::cellValues()
{
    QDbfTableModel model(makeTable(3));
    QVERIFY(model.open(true));
    const QModelIndex name = model.index(1, 0);
    QCOMPARE(name.data(Qt::DisplayRole), QVariant(QStringLiteral("r1")));
    QCOMPARE(name.data(Qt::EditRole), QVariant(QStringLiteral("r1")));
    QVERIFY(!name.data(Qt::CheckStateRole).isValid());
    QVERIFY(!name.data(Qt::ToolTipRole).isValid());
    QCOMPARE(model.index(1, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.index(0, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(model.index(1, 1).data(), QVariant(true));
    QCOMPARE(model.index(2, 2).data(), QVariant(1.0));
    QVERIFY(!model.data(QModelIndex()).isValid());
    QVERIFY(!model.index(5, 0).data().isValid());
}

void TestQDbfTableModel::flags_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("flags");
    QTest::newRow("read-only bool") << true << 1 << 97;
    QTest::newRow("read-only text") << true << 0 << 33;
    QTest::newRow("editable bool") << false << 1 << 99;
    QTest::newRow("editable number") << false << 2 << 35;
    QTest::newRow("root index") << false << -1 << 0;
}

void TestQDbfTableModel::flags()
{
    QFETCH(bool, readOnly);
    QFETCH(int, column);
    QFETCH(int, flags);
    QDbfTableModel model(makeTable(2));
    QVERIFY(model.open(readOnly));
    const QModelIndex index = column < 0 ? QModelIndex() : model.index(0, column);
    QCOMPARE(int(model.flags(index)), flags);
}

void TestQDbfTableModel::headers()
{
    QDbfTableModel model(makeTable(2));
    QVERIFY(model.open(true));
    qRegisterMetaType<Qt::Orientation>();
    QSignalSpy changed(&model, &QAbstractItemModel::headerDataChanged);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("OK"));
    QCOMPARE(model.headerData(4, Qt::Vertical), QVariant(5));
    QVERIFY(!model.headerData(4, Qt::Vertical, Qt::EditRole).isValid());
    QCOMPARE(model.headerData(7, Qt::Horizontal), QVariant(8));
    QVERIFY(!model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());

    QVERIFY(model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Готово"), Qt::EditRole));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Готово"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(1).toInt(), 1);
    QVERIFY(model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Shown"), Qt::DisplayRole));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Shown"));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::EditRole).toString(), QStringLiteral("Готово"));

    QVERIFY(!model.setHeaderData(0, Qt::Vertical, QStringLiteral("x")));
    QVERIFY(!model.setHeaderData(3, Qt::Horizontal, QStringLiteral("x")));
    QVERIFY(!model.setHeaderData(-1, Qt::Horizontal, QStringLiteral("x")));
    QCOMPARE(changed.count(), 2);

    // A new open starts the header texts afresh.
    QVERIFY(model.open(true));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("OK"));
}

void TestQDbfTableModel::editWritesTheRecordAtOnce()
{
    const QString file = makeTable(3, 1);
    QDbfTableModel model(file);
    QVERIFY(model.open(false));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex sum = model.index(0, 2);
    const QByteArray before = readFile(file);

    QVERIFY(!model.setData(sum, 7.5, Qt::DisplayRole));
    QCOMPARE(readFile(file), before);
    QVERIFY(!model.setData(model.index(9, 2), 7.5));

    QVERIFY(model.setData(sum, 7.5));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), sum);
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), sum);
    QVERIFY(changed.at(0).at(2).value<QVector<int>>().isEmpty());
    QCOMPARE(sum.data(), QVariant(7.5));

    // Row 0 is record 1 (record 0 is deleted): only that record changed, in the file already.
    QDbfTable table(file);
    QVERIFY(table.open());
    table.seek(1);
    QCOMPARE(table.record().value(2), QVariant(7.5));
    QByteArray expected = before;
    const int at = int(header(0x03, fields(), 0).size()) + recordLength(fields()) + 1 + 8 + 1;
    expected.replace(at, 6, "   7.5");
    QCOMPARE(readFile(file), expected);
}

void TestQDbfTableModel::editOfReadOnlyModelFails()
{
    const QString file = makeTable(2);
    QDbfTableModel model(file);
    QVERIFY(model.open(true));
    QVERIFY(model.readOnly());
    const QByteArray before = readFile(file);
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("new")));
    QCOMPARE(model.error(), QDbfTable::WriteError);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("r0"));
    QCOMPARE(readFile(file), before);
}

void TestQDbfTableModel::passesTheModelTester()
{
    QDbfTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(model.open(makeTable(300, 3), false));
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), 297);
    QVERIFY(model.setData(model.index(5, 0), QStringLiteral("edited")));
    QVERIFY(model.setHeaderData(2, Qt::Horizontal, QStringLiteral("Сумма")));
    QVERIFY(model.open(makeTable(10), true));
    QCOMPARE(model.rowCount(), 10);
}

QTEST_MAIN(TestQDbfTableModel)
#include "tst_qdbftablemodel.moc"
