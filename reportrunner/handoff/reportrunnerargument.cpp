/*
 * Builds and splits the runner's single argument. split takes five separator-ended fields off the
 * front and keeps the remainder as the mode. join refuses a first-five field holding the
 * separator, because split would then shift every later field. traceText uses the same layout with
 * the password blank.
 */
#include "reportrunnerargument.h"

#include <QStringList>

namespace {

// Takes the field before the next separator off the front of rest; empty when there is none.
QString takeField(QString &rest)
{
    const int at = rest.indexOf(ReportRunnerArgument::separator());
    // Without a separator, rest stays whole, so every later field comes out empty and the
    // remainder becomes the mode: "a*b" gives templateFile "a" and mode "b".
    if (at < 0)
        return QString();
    const QString field = rest.left(at);
    rest = rest.mid(at + 1);
    return field;
}

QString joined(const ReportRunnerArgument &a, const QString &password)
{
    return QStringList{a.templateFile, a.moduleCode, a.dataSource, a.user, password, a.mode}
        .join(ReportRunnerArgument::separator());
}

} // namespace

ReportRunnerArgument ReportRunnerArgument::split(const QString &argument)
{
    ReportRunnerArgument a;
    QString rest = argument;
    a.templateFile = takeField(rest);
    a.moduleCode = takeField(rest);
    a.dataSource = takeField(rest);
    a.user = takeField(rest);
    a.password = takeField(rest);
    // The mode keeps any separators it holds, so join need not refuse one there.
    a.mode = rest;
    return a;
}

QString ReportRunnerArgument::effectiveMode() const
{
    return mode.isEmpty() ? QStringLiteral("0") : mode;
}

QString ReportRunnerArgument::join(QString *error) const
{
    struct Field {
        const char *caption;
        const QString *value;
        bool secret;
    };
    const Field fields[] = {
        {"имя файла шаблона", &templateFile, false}, {"код программного модуля", &moduleCode, false},
        {"источник данных", &dataSource, false},     {"логин", &user, false},
        {"пароль", &password, true},
    };
    for (const Field &f : fields) {
        if (!f.value->contains(separator()))
            continue;
        if (error) {
            QString message = QStringLiteral("Поле «%1» в строке параметров программы отчетов содержит символ "
                                             "\"%2\", которым разделяются поля, и не может быть передано.")
                                  .arg(QString::fromUtf8(f.caption), QString(separator()));
            if (!f.secret)
                message += QLatin1Char(' ') + QStringLiteral("Значение: %1").arg(*f.value);
            *error = message;
        }
        return QString();
    }
    if (error)
        error->clear();
    // The password is passed in separately so that traceText can reuse this layout with an empty
    // one.
    return joined(*this, password);
}

QString ReportRunnerArgument::traceText() const
{
    return joined(*this, QString());
}
