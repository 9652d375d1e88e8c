// Field types, field views, text-input rules and field-filter markers.
#ifndef FIELDCONSTANTS_H
#define FIELDCONSTANTS_H

#include <QString>
#include <QStringList>
#include "dateformatconstants.h"

namespace FieldConstants {

// Every constant here is a const QString at namespace scope and so has internal linkage: each
// translation unit that includes the header holds and initialises its own copy.
const QString filterFieldMarker = QStringLiteral("@filterfield@");
const QString customFilterFieldName = QStringLiteral("customFilterFieldName");
const QString noRightsFieldView = QStringLiteral("NoRightsFieldView");
const QString userDict = QStringLiteral("userdict");
const QString userDictField = QStringLiteral("userdictfield");
// These copy their texts from DateFormatConstants; this works because that header is included
// above, so in any translation unit its strings are initialised before these.
const QString fieldDateDateTimeFormat = DateFormatConstants::dateTimeFormat;
const QString fieldDateDateFormat = DateFormatConstants::dateFormat;
const QString fieldDateIsoDateFormat = DateFormatConstants::isoDateFormat;
const QString fieldDateFileNameDateTimeFormat = DateFormatConstants::fileNameDateTimeFormat;
const QString fieldDateRussianDateTimeFormat = DateFormatConstants::russianDateTimeFormat;
const QString fieldDateRussianDateFormat = DateFormatConstants::russianDateFormat;
const QString fieldDateEmptyDateMask = DateFormatConstants::emptyDateMask;
const QString fieldDateEmptyDateTimeMask = DateFormatConstants::emptyDateTimeMask;
const QString fieldDateTimeFormat = DateFormatConstants::timeFormat;
// Two constants with the same text; changing one does not change the other.
const QString trueText = QStringLiteral("TRUE");
const QString trueValue = QStringLiteral("TRUE");
// An empty but non-null string, unlike fieldViewNull below.
const QString emptyText = QStringLiteral("");
const QString fieldTypeString = QStringLiteral("string");
const QString fieldTypeText = QStringLiteral("text");
const QString fieldTypeBigtext = QStringLiteral("bigtext");
const QString fieldTypeHtml = QStringLiteral("html");
const QString fieldTypeScript = QStringLiteral("script");
const QString fieldTypeImage = QStringLiteral("image");
const QString fieldTypeImageplus = QStringLiteral("imageplus");
const QString fieldTypeList = QStringLiteral("list");
const QString fieldTypeRub = QStringLiteral("rub");
const QString fieldTypeInteger = QStringLiteral("integer");
const QString fieldTypeFloat = QStringLiteral("float");
const QString fieldTypeTimestamp = QStringLiteral("timestamp");
const QString fieldTypeDate = QStringLiteral("date");
const QString fieldTypeLink = QStringLiteral("link");
const QString fieldTypeLinkcombo = QStringLiteral("linkcombo");
const QString fieldTypeLinklist = QStringLiteral("linklist");
const QString fieldTypeComplex = QStringLiteral("complex");
const QString fieldTypeMultyline = QStringLiteral("multyline");
const QString fieldTypeBool = QStringLiteral("bool");
const QString fieldTypeFile = QStringLiteral("file");
const QString fieldTypeQuery = QStringLiteral("query");
// A null QString; note that Qt's == treats it as equal to emptyText, so comparisons cannot tell
// the two apart.
const QString fieldViewNull;
const QString fieldViewField = QStringLiteral("field");
const QString fieldViewReadonlyfield = QStringLiteral("readonlyfield");
const QString fieldViewSystem = QStringLiteral("system");
const QString fieldViewHidden = QStringLiteral("hidden");
const QString fieldViewViewfield = QStringLiteral("viewfield");
const QString fieldViewEditfield = QStringLiteral("editfield");
const QString fieldViewReadonlyeditfield = QStringLiteral("readonlyeditfield");
// Rules for text input, matched by their exact lowercase texts.
const QString inputRuleCopy = QStringLiteral("copy");
const QString inputRuleCamel = QStringLiteral("camel");
const QString inputRuleNospaces = QStringLiteral("nospaces");
const QString inputRuleAnySymbols = QStringLiteral("any_symbols");
const QString inputRuleLettersAndDigits = QStringLiteral("letters_and_digits");
const QString inputRuleDigits = QStringLiteral("digits");

// Every field view, the null view first.
const QStringList fieldViews = {
    fieldViewNull, fieldViewField, fieldViewReadonlyfield, fieldViewSystem,
    fieldViewHidden, fieldViewViewfield, fieldViewEditfield, fieldViewReadonlyeditfield
};
// The views in which a field is shown to the user.
const QStringList visibleFieldViews = { fieldViewField, fieldViewReadonlyfield, fieldViewViewfield };

// Every text of the group, in its fixed order.
const QStringList allTexts = {
    filterFieldMarker, customFilterFieldName, noRightsFieldView, userDict,
    userDictField, fieldDateDateTimeFormat, fieldDateDateFormat, fieldDateIsoDateFormat,
    fieldDateFileNameDateTimeFormat, fieldDateRussianDateTimeFormat, fieldDateRussianDateFormat, fieldDateEmptyDateMask,
    fieldDateEmptyDateTimeMask, fieldDateTimeFormat, trueText, trueValue,
    emptyText, fieldTypeString, fieldTypeText, fieldTypeBigtext,
    fieldTypeHtml, fieldTypeScript, fieldTypeImage, fieldTypeImageplus,
    fieldTypeList, fieldTypeRub, fieldTypeInteger, fieldTypeFloat,
    fieldTypeTimestamp, fieldTypeDate, fieldTypeLink, fieldTypeLinkcombo,
    fieldTypeLinklist, fieldTypeComplex, fieldTypeMultyline, fieldTypeBool,
    fieldTypeFile, fieldTypeQuery, fieldViewNull, fieldViewField,
    fieldViewReadonlyfield, fieldViewSystem, fieldViewHidden, fieldViewViewfield,
    fieldViewEditfield, fieldViewReadonlyeditfield, inputRuleCopy, inputRuleCamel,
    inputRuleNospaces, inputRuleAnySymbols, inputRuleLettersAndDigits, inputRuleDigits
};

} // namespace FieldConstants

#endif
