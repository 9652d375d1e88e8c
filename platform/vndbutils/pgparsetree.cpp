#include "pgparsetree.h"

#include <pg_query.h>
#include <pg_query/pg_query.pb-c.h>

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace {

// The stack libpg_query takes to write its tree: measured, at most about 355 bytes a token of
// the text (a chain of NOT, a sub-query in each: a level or more every token) and 180 a byte (a
// chain of "+1"); the grammar takes fewer than 10 000 operators written before their operand in
// a row, which can make a level of each byte. More is counted.
constexpr size_t stackPerToken = 400;
constexpr size_t stackPerByte = 200;
constexpr size_t stackPerPrefixByte = 400;

size_t stackFor(size_t bytes, int tokens)
{
    const size_t byBytes = stackPerPrefixByte * qMin<size_t>(bytes, 10000) + stackPerByte * bytes;
    const size_t byTokens = tokens >= 0 ? stackPerToken * size_t(tokens) : byBytes;
    return qMin(byBytes, byTokens) + PgParseTree::reservedBytes;
}

// The lowest address of the calling thread's stack, as its thread was given it (read once a
// thread: the C library reads the process's memory map for the main thread's).
const char *stackLimit()
{
    thread_local const char *limit = [] {
        const char *low = nullptr;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void *address = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attributes, &address, &size) == 0)
                low = static_cast<const char *>(address);
            size_t guard = 0;
            if (low && pthread_attr_getguardsize(&attributes, &guard) == 0)
                low += guard;
            pthread_attr_destroy(&attributes);
        }
        return low;
    }();
    return limit;
}

// The stack left below the caller's frame; 0 when it cannot be told.
size_t stackLeft()
{
    const char here = 0;
    const char *low = stackLimit();
    return low && &here > low ? size_t(&here - low) : 0;
}

// The thread that parses what the caller's stack would not hold, one job at a time, kept from
// its first job to the end of the process. Its stack holds the deepest tree of the longest text.
class ParserThread
{
public:
    static ParserThread &instance()
    {
        static ParserThread thread;
        return thread;
    }

    // False when the thread could not be started.
    bool run(const std::function<void()> &job)
    {
        std::lock_guard<std::mutex> one(callers);
        std::unique_lock<std::mutex> lock(mutex);
        if (!started && !start())
            return false;
        pending = &job;
        changed.notify_all();
        changed.wait(lock, [this] { return pending == nullptr; });
        return true;
    }

    ~ParserThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!started)
                return;
            stopping = true;
            changed.notify_all();
        }
        pthread_join(thread, nullptr);
    }

private:
    ParserThread() = default;

    bool start()
    {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0)
            return false;
        const bool sized = pthread_attr_setstacksize(&attributes, stackFor(PgParseTree::maxBytes, -1)) == 0;
        started = sized && pthread_create(&thread, &attributes, &ParserThread::main, this) == 0;
        pthread_attr_destroy(&attributes);
        return started;
    }

    static void *main(void *self)
    {
        static_cast<ParserThread *>(self)->serve();
        return nullptr;
    }

    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return pending != nullptr || stopping; });
            if (pending) {
                const std::function<void()> *job = pending;
                lock.unlock();
                (*job)();
                lock.lock();
                pending = nullptr;
                changed.notify_all();
            } else {
                return;
            }
        }
    }

    std::mutex callers;
    std::mutex mutex;
    std::condition_variable changed;
    const std::function<void()> *pending = nullptr;
    bool started = false;
    bool stopping = false;
    pthread_t thread{};
};

} // namespace

struct PgParseTree::Parsed {
    PgQueryProtobufParseResult result;
};

bool PgParseTree::runsOnCaller(int bytes, int tokens)
{
    return stackLeft() > stackFor(size_t(qMax(bytes, 0)), tokens);
}

void PgParseTree::runWithStackFor(int bytes, int tokens, const std::function<void()> &job)
{
    if (runsOnCaller(bytes, tokens) || !ParserThread::instance().run(job))
        job();
}

PgParseTree::PgParseTree(const QByteArray &utf8)
{
    if (utf8.size() <= maxBytes)
        parse(utf8);
}

PgParseTree::~PgParseTree()
{
    if (m_parsed)
        pg_query_free_protobuf_parse_result(m_parsed->result);
    delete m_parsed;
}

void PgParseTree::parse(const QByteArray &utf8)
{
    // The parser keeps its own memory for the thread that calls it, until that thread ends; what
    // it hands back is the caller's to free (libpg_query is thread-safe).
    m_parsed = new Parsed{pg_query_parse_protobuf(utf8.constData())};
    m_ran = true;
    if (m_parsed->result.error) {
        m_error = QString::fromUtf8(m_parsed->result.error->message);
        m_cursor = m_parsed->result.error->cursorpos;
    }
}

PgParseTree::Message PgParseTree::result() const
{
    if (!m_parsed || m_parsed->result.error)
        return Message();
    return Message(&pg_query__parse_result__descriptor, reinterpret_cast<const uint8_t *>(m_parsed->result.parse_tree.data),
                   m_parsed->result.parse_tree.len);
}

uint32_t PgParseTree::field(const ProtobufCMessageDescriptor &type, const char *name)
{
    const ProtobufCFieldDescriptor *f = protobuf_c_message_descriptor_get_field_by_name(&type, name);
    return f ? f->id : 0;
}

// The protocol buffer's encoding: each field a key (its number and wire type, a variable-length
// number), then a variable-length number, eight or four bytes, or a length and that many bytes.
bool PgParseTree::Message::Reader::next()
{
    const auto varint = [this](quint64 *out) {
        quint64 v = 0;
        for (int shift = 0; p < end && shift < 64; shift += 7) {
            const uint8_t byte = *p++;
            v |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80)) {
                *out = v;
                return true;
            }
        }
        return false;
    };
    if (p >= end)
        return false;
    quint64 key = 0;
    if (!varint(&key))
        return false;
    field = uint32_t(key >> 3);
    wireType = int(key & 7);
    switch (wireType) {
    case 0:
        return varint(&value);
    case 1:
        if (end - p < 8)
            return false;
        p += 8;
        return true;
    case lengthDelimited:
        if (!varint(&value) || value > quint64(end - p))
            return false;
        data = p;
        size = size_t(value);
        p += size;
        return true;
    case 5:
        if (end - p < 4)
            return false;
        p += 4;
        return true;
    default:
        return false;
    }
}

const ProtobufCMessageDescriptor *PgParseTree::Message::messageTypeOf(uint32_t field) const
{
    const ProtobufCFieldDescriptor *f = m_type ? protobuf_c_message_descriptor_get_field(m_type, field) : nullptr;
    return f && f->type == PROTOBUF_C_TYPE_MESSAGE ? static_cast<const ProtobufCMessageDescriptor *>(f->descriptor) : nullptr;
}

PgParseTree::Message PgParseTree::Message::sub(const Reader &r) const
{
    const ProtobufCMessageDescriptor *type = messageTypeOf(r.field);
    return type ? Message(type, r.data, r.size) : Message();
}

PgParseTree::Message PgParseTree::Message::message(uint32_t field) const
{
    Message found;
    Reader r(*this);
    while (r.next())
        if (r.field == field && r.wireType == lengthDelimited)
            found = sub(r);
    return found;
}

QString PgParseTree::Message::string(uint32_t field) const
{
    QString found;
    Reader r(*this);
    while (r.next())
        if (r.field == field && r.wireType == lengthDelimited)
            found = QString::fromUtf8(reinterpret_cast<const char *>(r.data), int(r.size));
    return found;
}

qint64 PgParseTree::Message::number(uint32_t field) const
{
    qint64 found = 0;
    Reader r(*this);
    while (r.next())
        if (r.field == field && r.wireType == 0)
            found = qint64(r.value);
    return found;
}

PgParseTree::Message PgParseTree::Message::node() const
{
    Reader r(*this);
    while (r.next())
        if (r.wireType == lengthDelimited)
            return sub(r);
    return Message();
}
