// A named text value that may hold further arguments of its own, kept in the order they were
// added; a key may occur several times. Commands carry their arguments this way.
#ifndef ARGUMENT_H
#define ARGUMENT_H

#include <QList>
#include <QString>

class Argument
{
public:
    Argument() = default;
    Argument(const QString &key, const QString &value);

    QString Key() const { return key; }
    QString Value() const { return value; }
    void SetValue(const QString &newValue) { value = newValue; }

    void AddArgument(const QString &key, const QString &value);
    void AddArgument(const Argument &argument);
    // The first argument with that key; an empty argument (empty value) when there is none.
    Argument GetArgument(const QString &key) const;
    // Every argument with that key, in the order they were added.
    QList<Argument> GetArgs(const QString &key) const;
    // Every argument, in the order they were added.
    QList<Argument> GetArgs() const { return arguments; }
    bool HaveArgument(const QString &key) const;
    int ArgumentsCount() const { return arguments.size(); }
    void ClearArguments() { arguments.clear(); }

    bool operator==(const Argument &other) const;
    bool operator!=(const Argument &other) const { return !(*this == other); }

protected:
    QString key;
    QString value;
    QList<Argument> arguments;
};

#endif
