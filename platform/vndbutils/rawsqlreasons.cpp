// The database's own refusals of a raw text in the words every program tells them with: the
// client's executor, the check of a print and the report runner all word a refusal here.
#include "rawsql.h"

#include <QRegularExpression>

namespace {

// A message of the database, by a pattern over the whole of it, and what it says in Russian:
// "%1", "%2" the pattern's groups.
struct Told {
    const char *pattern;
    const char *text;
};

// What a message names can be as long as the text that made it.
QString shortened(const QString &name)
{
    return name.size() > 200 ? name.left(200) + QStringLiteral("…") : name;
}

// The Russian of the first pattern the message matches, or nothing.
QString told(const QString &message, const Told *table, int size)
{
    for (int i = 0; i < size; ++i) {
        const QRegularExpression pattern(QString::fromUtf8(table[i].pattern), QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = pattern.match(message);
        if (!m.hasMatch())
            continue;
        // In one pass, so that what a message names is never read as a mark.
        const QString form = QString::fromUtf8(table[i].text);
        QString text;
        for (int k = 0; k < form.size(); ++k) {
            const QChar next = k + 1 < form.size() ? form.at(k + 1) : QChar();
            if (form.at(k) == QLatin1Char('%') && next.isDigit()) {
                text += shortened(m.captured(next.digitValue()));
                ++k;
            } else {
                text += form.at(k);
            }
        }
        return text;
    }
    return QString();
}

QString withPosition(const QString &reason, int position)
{
    return position > 0 ? reason + QStringLiteral(" (позиция %1)").arg(position) : reason;
}

// The same faults of a text in the same words on both databases.
const char syntaxNear[] = "синтаксическая ошибка в запросе рядом с «%1»";
const char syntaxEnd[] = "синтаксическая ошибка в запросе: текст запроса обрывается";
const char unclosed[] = "в тексте запроса не закрыты кавычки, имя или комментарий";
const char tooDeep[] = "запрос слишком сложен: выражения в нем вложены слишком глубоко";

// PostgreSQL's parser (the server's, and libpg_query's, which is the same).
const Told postgresSyntax[] = {
    {"^syntax error at end of input$", syntaxEnd},
    {"^syntax error at or near \"(.*)\"$", syntaxNear},
    {"^unterminated ", unclosed},
    {"^zero-length delimited identifier", "синтаксическая ошибка в запросе: пустое имя в двойных кавычках"},
    {"^trailing junk after (?:numeric literal|parameter) at or near \"(.*)\"$",
     "синтаксическая ошибка в запросе: сразу за числом идет «%1»"},
    {"^(?:invalid Unicode|unsafe use of string constant with Unicode escapes)",
     "синтаксическая ошибка в запросе: неверная запись знака Юникода"},
    {"^invalid (?:hexadecimal|octal|binary) integer", "синтаксическая ошибка в запросе: неверная запись числа"},
    {"^stack depth limit exceeded", tooDeep},
    {"at or near \"(.*)\"$", syntaxNear},
};

// SQLite's messages, as it words them when it compiles or runs a statement.
const Told sqliteMessages[] = {
    {"^near \"(.*)\": syntax error$", syntaxNear},
    {"^incomplete input$", syntaxEnd},
    {"^unrecognized token: \"(.*)\"$", "синтаксическая ошибка в запросе: непонятный знак «%1»"},
    {"^no such column: (.*)$", "в запросе нет столбца «%1»"},
    {"^no such table: (.*)$", "в базе данных нет таблицы «%1»"},
    {"^no such function: (.*)$", "в базе данных нет функции «%1»"},
    {"^no such collation sequence: (.*)$", "в базе данных нет правила сравнения «%1»"},
    {"^no such window: (.*)$", "в запросе нет окна «%1»"},
    {"^wrong number of arguments to function (.*)\\(\\)$", "функции %1 дано неверное число значений"},
    {"^too many arguments on function (.*)$", "функции %1 дано слишком много значений"},
    {"^ambiguous column name: (.*)$", "столбец «%1» есть у нескольких таблиц запроса: укажите, какой из них нужен"},
    {"^parser stack overflow$", tooDeep},
    {"^Expression tree is too large", tooDeep},
    {"^misuse of aggregate(?: function)?:? (.*?)(?:\\(\\))?$", "агрегатная функция %1 стоит там, где она не допускается"},
    {"^misuse of window function (.*?)(?:\\(\\))?$", "оконная функция %1 стоит там, где она не допускается"},
    {"^\\d+\\w\\w (ORDER|GROUP) BY term out of range - should be between 1 and (\\d+)$",
     "номер столбца в %1 BY должен быть от 1 до %2"},
    {"^\\d+\\w\\w (ORDER|GROUP) BY term does not match any column in the result set$",
     "выражение в %1 BY не совпадает ни с одним столбцом результата"},
    {"^SELECTs to the left and right of (.*) do not have the same number of result columns$",
     "у запросов слева и справа от %1 разное число столбцов"},
    {"^sub-select returns (\\d+) columns - expected 1$", "подзапрос дает столбцов: %1, а нужен один"},
    {"^row value misused$", "составное значение (в скобках) стоит там, где оно не допускается"},
    {"^no tables specified$", "в запросе со знаком * не указано ни одной таблицы"},
    {"^a GROUP BY clause is required before HAVING$", "перед HAVING нужен GROUP BY"},
    {"^HAVING clause on a non-aggregate query$", "HAVING допускается только в запросе с группировкой"},
    {"^(?:circular reference|multiple references to recursive table|recursive reference in a subquery"
     "|multiple recursive references): (.*)$",
     "запрос WITH «%1» ссылается на себя так, как не допускается"},
    {"^too many terms in compound SELECT$", "в запросе слишком много частей UNION, INTERSECT и EXCEPT"},
    {"^too many columns (?:in result set|on .*)$", "в запросе слишком много столбцов"},
    {"^DISTINCT aggregates must have exactly one argument$", "агрегатной функции с DISTINCT нужно одно значение"},
    {"^(.*) clause should come after (.*) not before$", "%1 должно стоять после %2"},
    {"^integer overflow$", "число вне допустимого для его типа диапазона"},
    {"^datatype mismatch$", "типы значений не согласуются"},
    {"^malformed JSON$", "неверный текст JSON"},
    {"^(?:bad JSON path|JSON path error)(?: near)?:? (.*)$", "неверный путь JSON: %1"},
    {"^LIKE or GLOB pattern too complex$", "образец LIKE или GLOB слишком сложен"},
    {"^ESCAPE expression must be a single character$", "ESCAPE должен быть одним знаком"},
    {"^database is locked$", "база данных занята другой программой: повторите действие позже"},
    {"^database disk image is malformed$", "файл базы данных поврежден"},
    {"^interrupted$", "запрос прерван"},
    {"^not authorized$", "запрос не допускается: он может только читать данные"},
};

} // namespace

QString RawSql::syntaxReason(const QString &error, int position)
{
    const QString reason = told(error.trimmed(), postgresSyntax, int(sizeof postgresSyntax / sizeof *postgresSyntax));
    return withPosition(reason.isEmpty() ? QStringLiteral("синтаксическая ошибка в запросе") : reason, position);
}

QString RawSql::sqliteReason(const QString &error, int position)
{
    const QString message = error.trimmed();
    const QString reason = told(message, sqliteMessages, int(sizeof sqliteMessages / sizeof *sqliteMessages));
    // A message not known here keeps SQLite's own text, behind a Russian head.
    return withPosition(reason.isEmpty() ? QStringLiteral("ошибка в запросе: ") + shortened(message) : reason, position);
}
