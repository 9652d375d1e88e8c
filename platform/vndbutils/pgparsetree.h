// The parse tree of a PostgreSQL text as the server's own grammar makes it (libpg_query), read
// through the descriptors of the protocol buffer types libpg_query ships: a message is one of
// those types, a field is known by its number there, so every node is reached without a list of
// node kinds here. libpg_query writes the tree as JSON text (its protocol buffer output costs
// several times the parse itself, most of it in packing nested messages); that text is read once
// into a flat index of its values, each object typed by the field that holds it, and each
// message is read from the index in place.
//
// libpg_query writes its tree recursively, one call a level and without a check of its stack,
// and a level can take as little as one token of the text; a text is parsed on the caller's own
// thread when the caller's stack holds the deepest tree the text can make (told by its length and
// the number of its tokens), else on one thread of its own kept for that, whose stack holds the
// deepest tree of the longest text parsed at all. The index is read without recursion.
#ifndef PGPARSETREE_H
#define PGPARSETREE_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct ProtobufCMessageDescriptor;

class PgParseTree
{
public:
    // The longest text parsed (bytes of UTF-8).
    static constexpr int maxBytes = 256 * 1024;

    // A value of the tree's index: an object (a message of its type), or a text or number of a
    // field of one. An object's fields follow it, each with what it holds; a repeated field is a
    // value for each of its items.
    struct Value {
        const ProtobufCMessageDescriptor *type; // an object's; null for a text or a number
        uint32_t field;                          // the field of the object above that holds it
        uint32_t size;                           // the values it spans, itself included
        union {
            qint64 number;                       // a number, a truth value, an enumeration's value
            const char *text;                    // a text as the JSON writes it
        };
        int length;                              // the text's bytes
        bool escaped;                            // whether they hold an escape
    };

    // One message of the tree: its type and its fields as written.
    class Message
    {
    public:
        Message() = default;
        explicit Message(const Value *value) : m_value(value) {}
        bool isValid() const { return m_value != nullptr; }
        const ProtobufCMessageDescriptor *type() const { return m_value ? m_value->type : nullptr; }
        bool is(const ProtobufCMessageDescriptor &type) const { return m_value && m_value->type == &type; }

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
            for (const Value *v = first(), *end = last(); v < end; v += v->size)
                if (v->field == field && v->type)
                    f(Message(v));
        }
        // Each message the fields hold, whatever the field, in order, with the field's number.
        template <typename F>
        void forEachField(F &&f) const
        {
            for (const Value *v = first(), *end = last(); v < end; v += v->size)
                if (v->type)
                    f(v->field, Message(v));
        }

    private:
        const Value *first() const { return m_value ? m_value + 1 : nullptr; }
        const Value *last() const { return m_value ? m_value + m_value->size : nullptr; }
        const Value *scalar(uint32_t field) const;

        const Value *m_value = nullptr;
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
    // Whether the tree the parser wrote could be read (it always can, unless libpg_query writes a
    // field its protocol buffer types do not have).
    bool read() const { return m_read; }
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
    bool index(const char *json);

    struct Parsed;
    bool m_ran = false;
    bool m_read = false;
    QString m_error;
    int m_cursor = 0;
    Parsed *m_parsed = nullptr;
    std::vector<Value> m_values;
};

#endif
