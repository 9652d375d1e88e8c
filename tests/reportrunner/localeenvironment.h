// The environment of a program that a test runs in another locale: this process's, with the
// locale's variables given (the test command runs every test under C.UTF-8).
#ifndef LOCALEENVIRONMENT_H
#define LOCALEENVIRONMENT_H

#include <QProcessEnvironment>
#include <QString>

// lcAll and lang are set when not empty; every other LC_ variable and LANGUAGE go.
inline QProcessEnvironment environmentInLocale(const QString &lcAll, const QString &lang)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &variable : environment.keys())
        if (variable.startsWith(QLatin1String("LC_")) || variable == QLatin1String("LANG")
            || variable == QLatin1String("LANGUAGE"))
            environment.remove(variable);
    if (!lcAll.isEmpty())
        environment.insert(QStringLiteral("LC_ALL"), lcAll);
    if (!lang.isEmpty())
        environment.insert(QStringLiteral("LANG"), lang);
    return environment;
}

#endif
