// Things made from metadata and kept for the metadata they were made from: when any metadata
// of the process is read again or let go (ObjectHelper::generation() moves), all of them are
// dropped before the next look-up answers.
#ifndef METADATACACHE_H
#define METADATACACHE_H

#include <QHash>

#include "objecthelper.h"

template <typename Key, typename Value>
class MetadataCache
{
public:
    // limit: how many it keeps; one more starts the keeping afresh (0: no limit). The keys
    // that callers make are few; many different ones mean the keeping does not pay.
    explicit MetadataCache(int limit = 0) : m_limit(limit) {}

    // What is kept for the key, or null. Valid until the next insert().
    const Value *find(const Key &key)
    {
        dropStale();
        const auto found = m_kept.constFind(key);
        return found == m_kept.constEnd() ? nullptr : &found.value();
    }

    // Keeps the value for the key and gives the kept one.
    const Value &insert(const Key &key, const Value &value)
    {
        dropStale();
        if (m_limit > 0 && m_kept.size() >= m_limit)
            m_kept.clear();
        return *m_kept.insert(key, value);
    }

    void clear() { m_kept.clear(); }
    int size() const { return m_kept.size(); }

private:
    void dropStale()
    {
        if (ObjectHelper::metadataChanged(&m_generation))
            m_kept.clear();
    }

    QHash<Key, Value> m_kept;
    quint64 m_generation = 0;
    int m_limit;
};

#endif
