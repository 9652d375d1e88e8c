// Token names and character classes of the meta-query lexer.
#ifndef TRANSLATORCONSTANTS_H
#define TRANSLATORCONSTANTS_H

#include <QChar>
#include <QSet>
#include <QString>
#include <QStringList>

namespace TranslatorConstants {

// The five characters are built from their code points, so the source needs no escaped character
// literals for backslash, line feed or apostrophe.
const QChar backslashChar(0x5C);
const QChar lineFeedChar(0x0A);
const QChar spaceChar(0x20);
const QChar apostropheChar(0x27);
const QChar pointChar(0x2E);

// Statement and field kinds.
const QString selectKind = QStringLiteral("SELECT");
// The four statement kinds are upper-case, while linkKind, fileKind and complexKind are
// lower-case; with case-sensitive QString comparison, "select" equals none of them.
const QString insertKind = QStringLiteral("INSERT");
const QString deleteKind = QStringLiteral("DELETE");
const QString updateKind = QStringLiteral("UPDATE");
const QString linkKind = QStringLiteral("link");
const QString fileKind = QStringLiteral("file");
const QString complexKind = QStringLiteral("complex");

// Keyword and system token names.
const QString queryKw = QStringLiteral("QUERY_KW");
// Keyword token names end in "_KW" and system ones in "_SYS". The suffix keeps, for example,
// selectKw ("SELECT_KW") distinct from selectKind ("SELECT").
const QString selectKw = QStringLiteral("SELECT_KW");
const QString insertKw = QStringLiteral("INSERT_KW");
const QString deleteKw = QStringLiteral("DELETE_KW");
const QString updateKw = QStringLiteral("UPDATE_KW");
const QString unionKw = QStringLiteral("UNION_KW");
const QString allKw = QStringLiteral("ALL_KW");
const QString intoKw = QStringLiteral("INTO_KW");
const QString valuesKw = QStringLiteral("VALUES_KW");
const QString setKw = QStringLiteral("SET_KW");
const QString returningKw = QStringLiteral("RETURNING_KW");
const QString distinctKw = QStringLiteral("DISTINCT_KW");
const QString fromKw = QStringLiteral("FROM_KW");
const QString whereKw = QStringLiteral("WHERE_KW");
const QString orderKw = QStringLiteral("ORDER_KW");
const QString groupKw = QStringLiteral("GROUP_KW");
const QString limitKw = QStringLiteral("LIMIT_KW");
const QString offsetKw = QStringLiteral("OFFSET_KW");
const QString fetchKw = QStringLiteral("FETCH_KW");
const QString ascKw = QStringLiteral("ASC_KW");
const QString descKw = QStringLiteral("DESC_KW");
const QString byKw = QStringLiteral("BY_KW");
const QString nullsKw = QStringLiteral("NULLS_KW");
const QString innerKw = QStringLiteral("INNER_KW");
const QString leftKw = QStringLiteral("LEFT_KW");
const QString rightKw = QStringLiteral("RIGHT_KW");
const QString fullKw = QStringLiteral("FULL_KW");
const QString crossKw = QStringLiteral("CROSS_KW");
// typeJoinSys sits among the join keywords but carries the "_SYS" suffix.
const QString typeJoinSys = QStringLiteral("TYPEJOIN_SYS");
const QString joinKw = QStringLiteral("JOIN_KW");
const QString onKw = QStringLiteral("ON_KW");
const QString orKw = QStringLiteral("OR_KW");
const QString andKw = QStringLiteral("AND_KW");
const QString isKw = QStringLiteral("IS_KW");
const QString inKw = QStringLiteral("IN_KW");
// inKw and inEKw both begin with "IN_", so only whole-name comparison tells them apart.
const QString inEKw = QStringLiteral("IN_E_KW");
const QString notKw = QStringLiteral("NOT_KW");
const QString likeKw = QStringLiteral("LIKE_KW");
const QString ilikeKw = QStringLiteral("ILIKE_KW");
const QString asKw = QStringLiteral("AS_KW");
const QString tableSys = QStringLiteral("TABLE_SYS");
const QString fieldSys = QStringLiteral("FIELD_SYS");
const QString beginSys = QStringLiteral("BEGIN_SYS");
const QString endSys = QStringLiteral("END_SYS");
const QString condSys = QStringLiteral("COND_SYS");
// errSys closes the system names; like every *Sys name, its text ends in "_SYS".
const QString errSys = QStringLiteral("ERR_SYS");

// Operand and operation token names.
const QString digital = QStringLiteral("DIGITAL");
// Operand names carry no suffix: var is "VAR" and digital is "DIGITAL".
const QString var = QStringLiteral("VAR");
const QString value = QStringLiteral("VALUE");
const QString operation = QStringLiteral("OPERATION");
const QString compare = QStringLiteral("COMPARE");
const QString function = QStringLiteral("FUNCTION");
const QString compareLogic = QStringLiteral("COMPARE_LOGIC");
const QString equOp = QStringLiteral("EQU_OP");

// Punctuation token names.
const QString negativePn = QStringLiteral("NEGATIVE_PN");
const QString negativeEquPn = QStringLiteral("NEGATIVE_EQU_PN");
// pointPn joins the steps of a field reference. fieldReferenceSequences spells token names run
// together with no separator: var + pointPn + var gives "VARPOINT_PNVAR", and a trailing asKw +
// var adds the alias.
const QString pointPn = QStringLiteral("POINT_PN");
const QString commaPn = QStringLiteral("COMMA_PN");
const QString starPn = QStringLiteral("STAR_PN");
const QString bktlPn = QStringLiteral("BKTL_PN");
const QString bktrPn = QStringLiteral("BKTR_PN");
const QString colonPn = QStringLiteral("COLON_PN");
const QString rswlPn = QStringLiteral("RSWL_PN");
const QString lswlPn = QStringLiteral("LSWL_PN");
const QString rswlEquPn = QStringLiteral("RSWL_EQU_PN");
const QString lswlEquPn = QStringLiteral("LSWL_EQU_PN");
const QString plusPn = QStringLiteral("PLUS_PN");
const QString minusPn = QStringLiteral("MINUS_PN");
const QString divisionPn = QStringLiteral("DIVISION_PN");
const QString hplane2Pn = QStringLiteral("HPLANE2_PN");
// colon2Pn is a separate token name from colonPn; the two texts differ only by the "2".
const QString colon2Pn = QStringLiteral("COLON2_PN");

// Function token names.
const QString avgKw = QStringLiteral("AVG_KW");
const QString sumKw = QStringLiteral("SUM_KW");
const QString maxKw = QStringLiteral("MAX_KW");
const QString minKw = QStringLiteral("MIN_KW");
const QString countKw = QStringLiteral("COUNT_KW");
const QString castKw = QStringLiteral("CAST_KW");
const QString gethvalueKw = QStringLiteral("GETHVALUE_KW");
const QString gethviewKw = QStringLiteral("GETHVIEW_KW");
// lengthKw is the last of the 87 token names. allTexts lists them all in this order, then
// fetchSequence, for 88 entries; fieldReferenceSequences and the character sets stay out of it.
const QString lengthKw = QStringLiteral("LENGTH_KW");

// Token-name sequences of a field reference, with and without a link step and an alias.
const QStringList fieldReferenceSequences = {
    QStringLiteral("VARPOINT_PNVAR"), QStringLiteral("VARPOINT_PNVARAS_KWVAR"),
    QStringLiteral("VARPOINT_PNVARPOINT_PNVAR"), QStringLiteral("VARPOINT_PNVARPOINT_PNVARAS_KWVAR")
};
// fetchSequence is seven token names run together: digital, var, fetchKw, var, digital, var, var.
const QString fetchSequence = QStringLiteral("DIGITALVARFETCH_KWVARDIGITALVARVAR");

namespace detail {
// Builds a set of the given characters; repeats collapse to one entry, and an empty text gives an
// empty set.
inline QSet<QChar> charSet(const QString &chars) {
    QSet<QChar> set;
    for (const QChar c : chars)
        set.insert(c);
    return set;
}
// Collects every code point from first to last, both ends included: range('0', '9') gives ten
// characters, and first greater than last gives an empty text.
inline QString range(ushort first, ushort last) {
    QString s;
    for (ushort c = first; c <= last; ++c)
        s.append(QChar(c));
    return s;
}
}

// The lexer's alphabet: punctuation, digits, Latin and Cyrillic letters (Ё and ё included).
const QSet<QChar> alphabet = detail::charSet(
    QStringLiteral(" '.=*(),-+!:><_|/") + detail::range('0', '9') + detail::range('A', 'Z')
    + detail::range('a', 'z') + detail::range(0x0410, 0x042F) + QChar(0x0401)
    + detail::range(0x0430, 0x044F) + QChar(0x0451));
// digits holds the ten characters '0' to '9'. The alphabet above has 145: 17 punctuation
// characters, 10 digits, 26 Latin capitals, 26 small Latin letters, 32 Cyrillic capitals plus Ё,
// and 32 small ones plus ё.
const QSet<QChar> digits = detail::charSet(detail::range('0', '9'));
// Separators end a token; unlike the alphabet's punctuation they hold line breaks, not "_".
const QSet<QChar> separators = detail::charSet(QStringLiteral(" '.=*(),-+!:><|/\n\r"));
// operatorChars holds five characters, each also in separators and in the alphabet; '=' is in both
// of those but not here. separators above has 18 characters: the alphabet's punctuation without
// '_', plus line feed and carriage return.
const QSet<QChar> operatorChars = detail::charSet(QStringLiteral("!|><:"));

// Every text of the group, in its fixed order (the 87 token texts, then the fetch sequence).
const QStringList allTexts = {
    selectKind, insertKind, deleteKind, updateKind, linkKind, fileKind, complexKind,
    queryKw, selectKw, insertKw, deleteKw, updateKw, unionKw, allKw, intoKw, valuesKw, setKw,
    returningKw, distinctKw, fromKw, whereKw, orderKw, groupKw, limitKw, offsetKw, fetchKw, ascKw,
    descKw, byKw, nullsKw, innerKw, leftKw, rightKw, fullKw, crossKw, typeJoinSys, joinKw, onKw,
    orKw, andKw, isKw, inKw, inEKw, notKw, likeKw, ilikeKw, asKw, tableSys, fieldSys, beginSys,
    endSys, condSys, errSys,
    digital, var, value, operation, compare, function, compareLogic, equOp,
    negativePn, negativeEquPn, pointPn, commaPn, starPn, bktlPn, bktrPn, colonPn, rswlPn, lswlPn,
    rswlEquPn, lswlEquPn, plusPn, minusPn, divisionPn, hplane2Pn, colon2Pn,
    avgKw, sumKw, maxKw, minKw, countKw, castKw, gethvalueKw, gethviewKw, lengthKw,
    fetchSequence
};

} // namespace TranslatorConstants

#endif
