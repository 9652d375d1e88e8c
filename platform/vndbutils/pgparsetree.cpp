#include "pgparsetree.h"

#include <pg_query.h>
#include <pg_query/pg_query.pb-c.h>

#include <pthread.h>

#include <QChar>

#include <algorithm>
#include <cstring>

#include <condition_variable>
#include <mutex>

namespace {

// The stack libpg_query takes to write its tree as JSON: measured, at most about 135 bytes a
// token of the text (a chain of NOT, a sub-query in each: a level or more every token) and 67 a
// byte (a chain of "+1"); the grammar takes fewer than 10 000 operators written before their
// operand in a row, which can make a level of each byte (130 bytes each, "++++1"). More is
// counted.
constexpr size_t stackPerToken = 160;
constexpr size_t stackPerByte = 80;
constexpr size_t stackPerPrefixByte = 160;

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
    PgQueryParseResult result;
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
        pg_query_free_parse_result(m_parsed->result);
    delete m_parsed;
}

void PgParseTree::parse(const QByteArray &utf8)
{
    // The parser keeps its own memory for the thread that calls it, until that thread ends; what
    // it hands back is the caller's to free (libpg_query is thread-safe).
    m_parsed = new Parsed{pg_query_parse(utf8.constData())};
    m_ran = true;
    if (m_parsed->result.error) {
        m_error = QString::fromUtf8(m_parsed->result.error->message);
        m_cursor = m_parsed->result.error->cursorpos;
        return;
    }
    m_read = m_parsed->result.parse_tree && index(m_parsed->result.parse_tree);
    if (!m_read)
        m_values.clear();
}

PgParseTree::Message PgParseTree::result() const
{
    return m_read && !m_values.empty() ? Message(m_values.data()) : Message();
}

uint32_t PgParseTree::field(const ProtobufCMessageDescriptor &type, const char *name)
{
    const ProtobufCFieldDescriptor *f = protobuf_c_message_descriptor_get_field_by_name(&type, name);
    return f ? f->id : 0;
}

namespace {

// A field's name in the protocol as the JSON writes it: the C field's name ("targetList", a
// node's type "A_Expr"), which is the protocol's name ("target_list", "a_expr") with a word that
// begins with a capital after a small letter or a digit joined on without "_", and in capitals.
// The protocol's name made of the JSON's into *made (at most size bytes with its end); false when
// it is longer.
bool protocolName(const char *json, int length, char *made, int size)
{
    int n = 0;
    for (int i = 0; i < length; ++i) {
        const char c = json[i];
        if (c >= 'A' && c <= 'Z') {
            const char before = i > 0 ? json[i - 1] : 0;
            if ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9')) {
                if (n + 1 >= size)
                    return false;
                made[n++] = '_';
            }
            if (n + 1 >= size)
                return false;
            made[n++] = char(c - 'A' + 'a');
        } else {
            if (n + 1 >= size)
                return false;
            made[n++] = c;
        }
    }
    made[n] = 0;
    return true;
}

// Every field of every message type the parse result can hold, by its type and name: made once,
// read by any thread.
class FieldTable
{
public:
    static const FieldTable &instance()
    {
        static const FieldTable table;
        return table;
    }

    // The field of a message type a JSON name stands for; null when it has none.
    const ProtobufCFieldDescriptor *find(const ProtobufCMessageDescriptor *type, const char *json, int length) const
    {
        char name[96];
        if (!protocolName(json, length, name, int(sizeof name)))
            return nullptr;
        for (size_t i = hash(type, name) & m_mask;; i = (i + 1) & m_mask) {
            const Slot &slot = m_slots[i];
            if (!slot.type)
                return nullptr;
            if (slot.type == type && std::strcmp(slot.field->name, name) == 0)
                return slot.field;
        }
    }

private:
    struct Slot {
        const ProtobufCMessageDescriptor *type = nullptr;
        const ProtobufCFieldDescriptor *field = nullptr;
    };

    FieldTable()
    {
        std::vector<const ProtobufCMessageDescriptor *> types{&pg_query__parse_result__descriptor};
        size_t fields = 0;
        for (size_t t = 0; t < types.size(); ++t) {
            fields += types[t]->n_fields;
            for (unsigned f = 0; f < types[t]->n_fields; ++f) {
                const ProtobufCFieldDescriptor &field = types[t]->fields[f];
                const auto *held = static_cast<const ProtobufCMessageDescriptor *>(field.descriptor);
                if (field.type == PROTOBUF_C_TYPE_MESSAGE && std::find(types.begin(), types.end(), held) == types.end())
                    types.push_back(held);
            }
        }
        size_t size = 1;
        while (size < fields * 2)
            size *= 2;
        m_slots.resize(size);
        m_mask = size - 1;
        for (const ProtobufCMessageDescriptor *type : types)
            for (unsigned f = 0; f < type->n_fields; ++f) {
                size_t i = hash(type, type->fields[f].name) & m_mask;
                while (m_slots[i].type)
                    i = (i + 1) & m_mask;
                m_slots[i] = {type, &type->fields[f]};
            }
    }

    static size_t hash(const ProtobufCMessageDescriptor *type, const char *name)
    {
        quint64 h = 14695981039346656037ULL ^ quint64(reinterpret_cast<quintptr>(type) >> 4);
        for (; *name; ++name)
            h = (h ^ quint64(static_cast<unsigned char>(*name))) * 1099511628211ULL;
        return size_t(h ^ (h >> 29));
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
};

// The value of an enumeration's member by its name; false when it has none.
bool enumValue(const ProtobufCEnumDescriptor *type, const char *name, int length, qint64 *value)
{
    unsigned low = 0, high = type->n_value_names;
    while (low < high) {
        const unsigned middle = (low + high) / 2;
        const char *candidate = type->values_by_name[middle].name;
        int order = std::strncmp(name, candidate, size_t(length));
        if (order == 0 && candidate[length] != 0)
            order = -1;
        if (order == 0) {
            *value = type->values[type->values_by_name[middle].index].value;
            return true;
        }
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return false;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

} // namespace

// The JSON libpg_query writes, read into the index in one pass, without recursion: each object
// typed by the field that holds it (its type a Node's is named by its one key), each of its
// fields found by its name, an enumeration's member by its name. Anything the types do not
// have, and anything that is no JSON, stops the reading.
bool PgParseTree::index(const char *json)
{
    using Field = ProtobufCFieldDescriptor;
    struct Open {
        size_t value;        // the object's index; an array has none
        const Field *items;  // an array: the repeated field its items are of
    };
    const char *p = json;
    const auto skipBlanks = [&p] {
        while (isBlank(*p))
            ++p;
    };
    // A text from its opening quote: its bytes, past the closing one.
    const auto text = [&p](const char **start, int *length, bool *escaped) {
        *start = ++p;
        *escaped = false;
        while (*p != '"') {
            if (*p == 0)
                return false;
            if (*p == '\\') {
                *escaped = true;
                if (*++p == 0)
                    return false;
            }
            ++p;
        }
        *length = int(p - *start);
        ++p;
        return true;
    };
    m_values.clear();
    m_values.reserve(std::strlen(json) / 10 + 16);
    std::vector<Open> open;
    // A value of that field, an item of it when the field repeats: 1 when it opens an object, 0
    // when it is read whole, -1 when it cannot be read.
    const auto value = [&](const Field *f) {
        Value v{};
        v.field = f->id;
        v.size = 1;
        v.length = -1;
        const char c = *p;
        if (c == '{') {
            if (f->type != PROTOBUF_C_TYPE_MESSAGE)
                return -1;
            ++p;
            v.type = static_cast<const ProtobufCMessageDescriptor *>(f->descriptor);
            open.push_back({m_values.size(), nullptr});
            m_values.push_back(v);
            return 1;
        }
        if (c == '"') {
            const char *start = nullptr;
            int length = 0;
            bool escaped = false;
            if (!text(&start, &length, &escaped))
                return -1;
            if (f->type == PROTOBUF_C_TYPE_ENUM) {
                if (escaped || !enumValue(static_cast<const ProtobufCEnumDescriptor *>(f->descriptor), start, length, &v.number))
                    return -1;
            } else if (f->type == PROTOBUF_C_TYPE_STRING) {
                v.text = start;
                v.length = length;
                v.escaped = escaped;
            } else {
                return -1;
            }
            m_values.push_back(v);
            return 0;
        }
        if (c == 't' || c == 'f') {
            const bool truth = c == 't';
            if (std::strncmp(p, truth ? "true" : "false", truth ? 4 : 5) != 0)
                return -1;
            p += truth ? 4 : 5;
            v.number = truth;
            m_values.push_back(v);
            return 0;
        }
        if (c == 'n') {
            if (std::strncmp(p, "null", 4) != 0)
                return -1;
            p += 4;
            // An item of a list that holds none is a Node that holds none, as the protocol
            // writes it; a field that holds none is not there.
            if (!open.empty() && open.back().items && f->type == PROTOBUF_C_TYPE_MESSAGE) {
                v.type = static_cast<const ProtobufCMessageDescriptor *>(f->descriptor);
                m_values.push_back(v);
            }
            return 0;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const bool negative = c == '-';
            if (negative)
                ++p;
            if (*p < '0' || *p > '9')
                return -1;
            quint64 n = 0;
            while (*p >= '0' && *p <= '9')
                n = n * 10 + quint64(*p++ - '0');
            // A fraction or an exponent: no field the walk reads has one; its whole part is kept.
            while ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-')
                ++p;
            v.number = negative ? -qint64(n) : qint64(n);
            m_values.push_back(v);
            return 0;
        }
        return -1;
    };

    skipBlanks();
    if (*p != '{')
        return false;
    ++p;
    {
        Value root{};
        root.type = &pg_query__parse_result__descriptor;
        root.size = 1;
        root.length = -1;
        m_values.push_back(root);
        open.push_back({0, nullptr});
    }
    bool first = true; // no value read yet in the innermost object or array
    while (!open.empty()) {
        skipBlanks();
        Open &at = open.back();
        const char closing = at.items ? ']' : '}';
        if (*p == closing) {
            ++p;
            if (!at.items)
                m_values[at.value].size = uint32_t(m_values.size() - at.value);
            open.pop_back();
            first = false;
            continue;
        }
        if (!first) {
            if (*p != ',')
                return false;
            ++p;
            skipBlanks();
        }
        first = true;
        if (at.items) {
            const int read = value(at.items);
            if (read < 0)
                return false;
            first = read > 0;
            continue;
        }
        // A field of the object: its name, then what it holds.
        if (*p != '"')
            return false;
        const char *name = nullptr;
        int length = 0;
        bool escaped = false;
        if (!text(&name, &length, &escaped) || escaped)
            return false;
        const Field *f = FieldTable::instance().find(m_values[at.value].type, name, length);
        if (!f)
            return false;
        skipBlanks();
        if (*p != ':')
            return false;
        ++p;
        skipBlanks();
        if (*p == '[') {
            if (f->label != PROTOBUF_C_LABEL_REPEATED)
                return false;
            ++p;
            open.push_back({0, f});
            continue;
        }
        const int read = value(f);
        if (read < 0)
            return false;
        first = read > 0;
    }
    skipBlanks();
    return *p == 0;
}

const PgParseTree::Value *PgParseTree::Message::scalar(uint32_t field) const
{
    for (const Value *v = first(), *end = last(); v < end; v += v->size)
        if (v->field == field && !v->type)
            return v;
    return nullptr;
}

PgParseTree::Message PgParseTree::Message::message(uint32_t field) const
{
    for (const Value *v = first(), *end = last(); v < end; v += v->size)
        if (v->field == field && v->type)
            return Message(v);
    return Message();
}

QString PgParseTree::Message::string(uint32_t field) const
{
    const Value *v = scalar(field);
    if (!v || v->length < 0)
        return QString();
    if (!v->escaped)
        return QString::fromUtf8(v->text, v->length);
    // JSON's escapes: a character after a backslash, or its code in four hexadecimal digits (a
    // pair of them for a character past the first plane).
    QByteArray bytes;
    bytes.reserve(v->length);
    const char *p = v->text;
    const char *end = p + v->length;
    const auto hex = [&p, end](uint *code) {
        if (end - p < 4)
            return false;
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p++;
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0)
                return false;
            *code = *code * 16 + uint(digit);
        }
        return true;
    };
    while (p < end) {
        if (*p != '\\') {
            bytes += *p++;
            continue;
        }
        ++p;
        const char c = p < end ? *p++ : 0;
        switch (c) {
        case 'b': bytes += '\b'; break;
        case 'f': bytes += '\f'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'u': {
            uint code = 0;
            if (!hex(&code))
                break;
            if (QChar::isHighSurrogate(code) && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                const char *pair = p;
                p += 2;
                uint low = 0;
                if (hex(&low) && QChar::isLowSurrogate(low))
                    code = QChar::surrogateToUcs4(ushort(code), ushort(low));
                else
                    p = pair;
            }
            const char32_t character = char32_t(code);
            bytes += QString::fromUcs4(&character, 1).toUtf8();
            break;
        }
        default:
            bytes += c;
        }
    }
    return QString::fromUtf8(bytes);
}

qint64 PgParseTree::Message::number(uint32_t field) const
{
    const Value *v = scalar(field);
    return v && v->length < 0 ? v->number : 0;
}

PgParseTree::Message PgParseTree::Message::node() const
{
    for (const Value *v = first(), *end = last(); v < end; v += v->size)
        if (v->type)
            return Message(v);
    return Message();
}
