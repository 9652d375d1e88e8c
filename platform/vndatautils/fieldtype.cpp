/*
 * Maps field types between their 1-based codes and their FieldConstants names, and tells link and
 * number types apart by name.
 */
#include "fieldtype.h"

#include <fieldconstants.h>

const QStringList &FieldType::typeNames()
{
    using namespace FieldConstants;
    static const QStringList names = {
        fieldTypeString, fieldTypeText, fieldTypeBigtext, fieldTypeHtml, fieldTypeScript,
        fieldTypeImage, fieldTypeImageplus, fieldTypeList, fieldTypeRub, fieldTypeInteger,
        fieldTypeFloat, fieldTypeTimestamp, fieldTypeDate, fieldTypeLink, fieldTypeLinkcombo,
        fieldTypeLinklist, fieldTypeComplex, fieldTypeMultyline, fieldTypeBool, fieldTypeFile,
        fieldTypeQuery};
    return names;
}

FieldType::FieldType(int typeCode)
{
    // Codes run from 1 to the list's size: 1 names fieldTypeString, while 0 or a too-large code
    // leaves the type as default-constructed.
    if (typeCode > 0 && typeCode <= typeNames().size()) {
        code = typeCode;
        name = typeNames().at(typeCode - 1);
    }
}

FieldType::FieldType(const QString &text)
{
    const int index = typeNames().indexOf(text);
    if (index >= 0) {
        code = index + 1;
        name = text;
        return;
    }
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    // A numeric text goes through the code constructor and returns there, so "99" gives an unnamed
    // type rather than keeping "99" as its name.
    if (isNumber) {
        *this = FieldType(number);
        return;
    }
    // One character whose code is the type's number: the form a stored type-naming text
    // takes when it travels as a character.
    if (text.size() == 1) {
        const FieldType byCode(int(text.at(0).unicode()));
        if (byCode.isValid()) {
            *this = byCode;
            return;
        }
    }
    // An unknown text is kept as the name, and the code stays at its default.
    name = text;
}

bool FieldType::isLink() const
{
    return name == FieldConstants::fieldTypeLink || name == FieldConstants::fieldTypeLinkcombo
           || name == FieldConstants::fieldTypeLinklist;
}

bool FieldType::isNumber() const
{
    return name == FieldConstants::fieldTypeInteger || name == FieldConstants::fieldTypeFloat
           || name == FieldConstants::fieldTypeRub;
}
