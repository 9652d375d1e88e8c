// The SD RID register's table: the layout of its 48 fields, and the making of an empty table
// with its memo file for a new installation (the demo set-up makes one where the option
// "ПутьКСдРид" points).
#ifndef SDRIDREGISTER_H
#define SDRIDREGISTER_H

#include <QByteArray>
#include <QString>
#include <QVector>

class ObjectHelper;

class SdRidRegister
{
public:
    struct Field {
        QByteArray name;
        char type;      // 'C', 'D', 'N' or 'M'
        int length;
        int decimals;
    };

    // The register's fields in file order.
    static QVector<Field> fields();

    // Makes an empty FoxPro table with these fields, marked with the code page of files for
    // outside programs (SystemUtils::getFileCodecName), and its memo file beside it
    // ("*.DBF" -> "*.FPT", "*.dbf" -> "*.fpt"), then opens it with the DBF library to check it. Refuses to touch a
    // table or memo file that exists already. False with the reason in *error.
    static bool create(const QString &dbfPath, const QVector<Field> &fields = SdRidRegister::fields(),
                       QString *error = nullptr);

    // The memo file that belongs to a table file.
    static QString memoPath(const QString &dbfPath);

    // The demo set-up's register: an empty one where the option "ПутьКСдРид" points. A register
    // that is there already is left alone; without one the export says it is missing.
    static void createWhereTheOptionPoints(const ObjectHelper &helper);

private:
    SdRidRegister() = delete;
};

#endif
