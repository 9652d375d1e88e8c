// The settings of the system's programs: those of the organisation "Zetrov" and the application
// "VESPERA_KRT" (the user's file over the system-wide one), or a settings file of their own. Every
// program reads and writes them as UTF-8, whatever the locale: a file written by hand in an
// editor (the names of installations, folders with Cyrillic names) reads as it was written, and
// what the programs write stays readable text. Qt 5 reads an INI file as Latin-1 unless it is told
// otherwise; this is the one place where it is told, and settings are made nowhere else.
#ifndef PROGRAMSETTINGS_H
#define PROGRAMSETTINGS_H

#include <QSettings>

class ProgramSettings : public QSettings
{
public:
    // The system's settings in that scope (the user's scope reads the system-wide file too).
    explicit ProgramSettings(Scope scope = UserScope);
    // Another organisation's and application's settings, as a caller names them.
    ProgramSettings(const QString &organization, const QString &application, Scope scope = UserScope);
    // A settings file of its own, in the INI format.
    explicit ProgramSettings(const QString &fileName);
};

#endif
