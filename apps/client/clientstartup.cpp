#include "clientstartup.h"

#include <QApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "baseguicontroller.h"

QStringList installQtTranslations(const QStringList &folders)
{
    QStringList places = folders;
    if (places.isEmpty())
        places << QLibraryInfo::location(QLibraryInfo::TranslationsPath)
               << QStringLiteral("/usr/share/qt5/translations");
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QStringList loaded;
    // "qt_ru" names the catalogues of every module; "qtbase_ru" alone covers the widgets'
    // buttons when the meta catalogue is missing.
    for (const QString &name : {QStringLiteral("qt"), QStringLiteral("qtbase")}) {
        for (const QString &folder : qAsConst(places)) {
            auto *translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(russian, name, QStringLiteral("_"), folder)) {
                QCoreApplication::installTranslator(translator);
                loaded << name + QStringLiteral("_ru");
                break;
            }
            delete translator;
        }
        if (!loaded.isEmpty())
            break;
    }
    if (loaded.isEmpty())
        qWarning() << "Qt's Russian translations not found in" << places
                   << "(Debian package qttranslations5-l10n); Qt's own buttons stay in English";
    return loaded;
}

int runClient(BaseGuiController &controller)
{
    installQtTranslations();
    // The controller has told the user what went wrong; there is nothing to show.
    if (!controller.init() || !controller.createGui())
        return 1;
    const int code = QApplication::exec();
    controller.destroy();
    return code;
}
