// What the rows a raw read holds for its caller share, whichever database they came from
// (FetchedRows, SqliteFetchedRows): a result of Qt's that runs no statement of its own and steps
// through rows read already, as often as its caller likes; and the memory of the rows of a read
// past, kept for the next read of the same kind when it is not too big (memory the process holds
// already costs a read nothing, where memory new to it is made ready page by page as it is first
// written, and given back at the end of the read).
#ifndef KEPTROWS_H
#define KEPTROWS_H

#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

#include <mutex>
#include <utility>

class KeptRows : public QSqlResult
{
public:
    using QSqlResult::QSqlResult;

protected:
    // The rows come from the read alone: no statement runs through this result.
    bool reset(const QString &) override { return false; }
    bool fetch(int row) override
    {
        if (row < 0 || row >= m_rows)
            return false;
        setAt(row);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(m_rows - 1); }
    int size() override { return m_rows; }
    int numRowsAffected() override { return m_rows; }
    QSqlRecord record() const override { return m_record; }
    QVariant handle() const override { return QVariant(); }

    // The memory of a read past of one kind of values (a struct with capacity()): taken by the
    // next read's values, and given back when it is not too big.
    template <typename Values>
    class KeptMemory
    {
    public:
        static constexpr size_t bytesAtMost = 32 * 1024 * 1024;
        static void take(Values &values)
        {
            const std::lock_guard<std::mutex> lock(mutex());
            if (held()) {
                std::swap(values, kept());
                held() = false;
            }
        }
        static void giveBack(Values &values)
        {
            const std::lock_guard<std::mutex> lock(mutex());
            if (!held() && values.capacity() <= bytesAtMost) {
                std::swap(values, kept());
                held() = true;
            }
        }

    private:
        static Values &kept()
        {
            static Values *values = new Values;
            return *values;
        }
        static std::mutex &mutex()
        {
            static std::mutex lock;
            return lock;
        }
        static bool &held()
        {
            static bool is = false;
            return is;
        }
    };

    QSqlRecord m_record;
    int m_rows = 0;
};

#endif
