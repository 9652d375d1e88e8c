// The mail journals: the incoming and the outgoing message journals of the metabase, matched by
// the message identifier "УУИДСообщения".
#ifndef MAILUTILS_H
#define MAILUTILS_H

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

struct MetaObject;

class MailUtils : public QObject
{
    Q_OBJECT
public:
    explicit MailUtils(QObject *parent = nullptr);
    ~MailUtils() override;

    // Finds both journals in the metadata; false (with a log line) when either is missing.
    bool init();

    // True when the incoming journal already holds a message with the set's "УУИДСообщения".
    // read, when given, tells whether the journal could be read at all: false is then no answer.
    bool haveMessageInMailInbox(const QMap<QString, QVariant> &attributes, bool *read = nullptr);
    // Inserts an incoming row with the set's field values; true when it was stored.
    bool putMessageToMailInbox(const QMap<QString, QVariant> &attributes);
    // Gives the outgoing row with the set's "УУИДСообщения" the set's other values; false when no
    // row has that identifier or the write failed.
    bool setMailOutboxMessageAttributes(const QMap<QString, QVariant> &attributes);

    static const QString inboxAlias;       // "ЖурналВходящихСообщений"
    static const QString outboxAlias;      // "ЖурналИсходящихСообщений"
    static const QString messageIdField;   // "УУИДСообщения"

private:
    // Ids of the journal's rows whose message identifier is `uuid`, through a bound query.
    QList<quint64> findMessages(const MetaObject *journal, const QString &uuid, bool *ok) const;
    QString purposeOf(const MetaObject *journal) const;

    const MetaObject *inbox = nullptr;
    const MetaObject *outbox = nullptr;
};

extern MailUtils *mailUtils;

#endif
