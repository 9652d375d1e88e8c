// The parse tree of a PostgreSQL text as the server's own grammar makes it (libpg_query), read in
// place from the protocol buffer libpg_query writes it as: no tree is built here, and no text of
// it is written and read back. Each message is read through the descriptors libpg_query ships
// with its protocol buffer types, so every node is reached without a list of node kinds here.
//
// libpg_query writes its tree recursively, one call a level and without a check of its stack,
// and a level can take as little as one token of the text; a text is parsed on the caller's own
// thread when the caller's stack holds the deepest tree the text can make (told by its length and
// the number of its tokens), else on one thread of its own kept for that, whose stack holds the
// deepest tree of the longest text parsed at all.
#ifndef PGPARSETREE_H
#define PGPARSETREE_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

struct ProtobufCMessageDescriptor;

class PgParseTree
{
public:
    // The longest text parsed (bytes of UTF-8).
    static constexpr int maxBytes = 256 * 1024;

    // One message of the tree: its type and its fields as written.
    class Message
    {
    public:
        Message() = default;
        Message(const ProtobufCMessageDescriptor *type, const uint8_t *data, size_t size) : m_type(type), m_data(data), m_size(size) {}
        bool isValid() const { return m_type != nullptr; }
        const ProtobufCMessageDescriptor *type() const { return m_type; }
        bool is(const ProtobufCMessageDescriptor &type) const { return m_type == &type; }

        // A field given once, by its number: a message (invalid when absent), a text, a number
        // (integers, enumerations and truth values alike).
        Message message(uint32_t field) const;
        QString string(uint32_t field) const;
        qint64 number(uint32_t field) const;
        // The node a Node message holds (its one field), as a message of the node's own type.
        Message node() const;

        // Each message of a repeated field, in order.
        template <typename F>
        void forEach(uint32_t field, F &&f) const
        {
            Reader r(*this);
            while (r.next())
                if (r.field == field && r.wireType == lengthDelimited)
                    f(sub(r));
        }
        // Each message the fields hold, whatever the field, in order, with the field's number.
        template <typename F>
        void forEachField(F &&f) const
        {
            Reader r(*this);
            while (r.next())
                if (r.wireType == lengthDelimited)
                    if (const ProtobufCMessageDescriptor *type = messageTypeOf(r.field))
                        f(r.field, Message(type, r.data, r.size));
        }

    private:
        static constexpr int lengthDelimited = 2;
        struct Reader {
            explicit Reader(const Message &m) : p(m.m_data), end(m.m_data + m.m_size) {}
            bool next();
            const uint8_t *p;
            const uint8_t *end;
            uint32_t field = 0;
            int wireType = 0;
            quint64 value = 0;
            const uint8_t *data = nullptr;
            size_t size = 0;
        };
        Message sub(const Reader &r) const;
        const ProtobufCMessageDescriptor *messageTypeOf(uint32_t field) const;

        const ProtobufCMessageDescriptor *m_type = nullptr;
        const uint8_t *m_data = nullptr;
        size_t m_size = 0;
    };

    // The number of a field of a message type, by its name in libpg_query's protocol (0 when it
    // has none by that name).
    static uint32_t field(const ProtobufCMessageDescriptor &type, const char *name);

    // Parses the text; the tree lives as long as this object.
    explicit PgParseTree(const QByteArray &utf8);
    ~PgParseTree();
    PgParseTree(const PgParseTree &) = delete;
    PgParseTree &operator=(const PgParseTree &) = delete;

    // Whether the parser ran (it always does for a text within maxBytes).
    bool ran() const { return m_ran; }
    // The parser's refusal and the byte it points at (from 1; 0 when it names none); empty
    // when the text parsed.
    QString error() const { return m_error; }
    int errorCursor() const { return m_cursor; }
    // The parse result (libpg_query's ParseResult): its statements.
    Message result() const;

    // Runs a job that parses a text of that many bytes and tokens (as many as the parser's or
    // more; -1 when not known) and reads its tree (within reservedBytes of stack besides the
    // parse: the reader of the tree keeps to a depth of its own): on the calling thread when its
    // stack holds it, else on the parser's own thread, waiting for it to end.
    static constexpr size_t reservedBytes = 2 * 1024 * 1024;
    static void runWithStackFor(int bytes, int tokens, const std::function<void()> &job);
    // Whether such a job runs on the calling thread.
    static bool runsOnCaller(int bytes, int tokens);

private:
    void parse(const QByteArray &utf8);

    struct Parsed;
    bool m_ran = false;
    QString m_error;
    int m_cursor = 0;
    Parsed *m_parsed = nullptr;
};

#endif
