/*
 * Looks up an argument's children by linear scans in insertion order, so GetArgument returns the
 * first match, while GetArgs keeps duplicates and returns each of them.
 */
#include "argument.h"

Argument::Argument(const QString &key, const QString &value)
    : key(key), value(value)
{
}

void Argument::AddArgument(const QString &key, const QString &value)
{
    arguments.append(Argument(key, value));
}

void Argument::AddArgument(const Argument &argument)
{
    arguments.append(argument);
}

Argument Argument::GetArgument(const QString &key) const
{
    for (const Argument &argument : arguments) {
        if (argument.key == key)
            return argument;
    }
    return Argument();
}

QList<Argument> Argument::GetArgs(const QString &key) const
{
    QList<Argument> found;
    for (const Argument &argument : arguments) {
        if (argument.key == key)
            found.append(argument);
    }
    return found;
}

bool Argument::HaveArgument(const QString &key) const
{
    for (const Argument &argument : arguments) {
        if (argument.key == key)
            return true;
    }
    return false;
}

bool Argument::operator==(const Argument &other) const
{
    // Equality is deep: the child lists are compared in order through QList's operator==, which
    // calls this operator for each child.
    return key == other.key && value == other.value && arguments == other.arguments;
}
