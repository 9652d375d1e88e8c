/*
 * Replaces SQLite's like, glob, instr, replace, trim, ltrim and rtrim on one connection with
 * versions that count their work in a Clock. Each call makes its own Clock, and patternCompare
 * passes that one Clock through all its recursion, so work in every branch adds to the same total.
 * Every 2^22 units the Clock asks SqliteReadLimits::isPastTime about the connection, and a call
 * that hears yes ends with SQLITE_INTERRUPT instead of a result. install registers each function
 * under SQLite's name and argument count, passing the CompareInfo or the trim ends through
 * sqlite3_user_data.
 */
#include "sqlitelongfunctions.h"

#include <sqlite3.h>

#include <cstring>
#include <vector>

#include "sqlitereadlimits.h"

// Each function follows SQLite's own (func.c of the SQLite the system is built with) step for
// step, so that it gives what SQLite's gives for every value, an index kept over one of them
// included; what is added is the count of the work done and the question, now and then, whether
// the read is past its time.

namespace {

// The work of one call, and whether the read on its connection has run past its time: asked
// after every so many units of work (a character compared, a byte a comparison may read).
class Clock
{
public:
    explicit Clock(sqlite3 *db) : db(db) {}
    // Adds the work and returns false once stopped. isPastTime is asked only when the total
    // reaches next, so at most once per askEvery units. Example: done 4194300, tick(5) gives
    // 4194305, which is at least 4194304, so next becomes 8388609 and the connection is asked.
    bool tick(size_t work)
    {
        done += work;
        if (done < next)
            return !stopped;
        next = done + askEvery;
        stopped = stopped || SqliteReadLimits::isPastTime(db);
        return !stopped;
    }

private:
    static const size_t askEvery = size_t(1) << 22;
    sqlite3 *const db;
    size_t done = 0;
    size_t next = askEvery;
    // Stays true once set, so every later tick fails without asking again.
    bool stopped = false;
};

// SQLite's own reading of UTF-8 (sqlite3Utf8Read): a malformed sequence reads as U+FFFD.
const unsigned char utf8Lead[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

// Moves z past one character: a lead byte from 0xc0 up takes every continuation byte that follows.
// Any other byte, a stray continuation byte included, is returned as it is. At the ending zero it
// returns 0 but still moves z past it, so callers stop reading at 0.
unsigned readUtf8(const unsigned char *&z)
{
    unsigned c = *(z++);
    if (c >= 0xc0) {
        c = utf8Lead[c - 0xc0];
        while ((*z & 0xc0) == 0x80)
            c = (c << 6) + (0x3f & *(z++));
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
            c = 0xFFFD;
    }
    return c;
}

// Moves z past one character on the same boundaries as readUtf8, without decoding it.
void skipUtf8(const unsigned char *&z)
{
    if (*(z++) >= 0xc0)
        while ((*z & 0xc0) == 0x80)
            ++z;
}

// Only ASCII letters fold, which is all the case-insensitivity LIKE has here.
unsigned asciiLower(unsigned c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

unsigned asciiUpper(unsigned c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// SQLite ends the statement with the interrupt code this sets, instead of a value.
void stopped(sqlite3_context *context)
{
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
}

// --- LIKE and GLOB (patternCompare and likeFunc)

struct CompareInfo {
    unsigned char matchAll;  // "*" or "%"
    unsigned char matchOne;  // "?" or "_"
    unsigned char matchSet;  // "[" or 0
    bool noCase;             // LIKE: the ASCII letters in either case
};
// GLOB's matchSet '[' also serves as its matchOther (see like), so in GLOB "[" opens a set. LIKE
// has no set, and its escape comes only from an ESCAPE argument.
const CompareInfo globInfo{'*', '?', '[', false};
const CompareInfo likeInfo{'%', '_', 0, true};

// NoMatch lets a caller try the pattern at a later place in the string. NoWildcardMatch tells
// every enclosing "*" to stop trying too, since a later place can't match either. PastTime is
// passed up unchanged.
enum { Match = 0, NoMatch = 1, NoWildcardMatch = 2, PastTime = 3 };

// Walks the pattern one character at a time against the string. A "*" or "%" recurses on the rest
// of the pattern from each place its next character occurs, and returns the first answer that is
// not NoMatch.
int patternCompare(const unsigned char *pattern, const unsigned char *string, const CompareInfo &info, unsigned matchOther,
                   Clock &clock)
{
    const unsigned matchOne = info.matchOne;
    const unsigned matchAll = info.matchAll;
    const unsigned char *escaped = nullptr;  // one past the last escaped pattern character
    unsigned c, c2;
    while ((c = readUtf8(pattern)) != 0) {
        if (!clock.tick(1))
            return PastTime;
        if (c == matchAll) {
            // Several "*" in a row are one; each "?" among them takes a character.
            while ((c = readUtf8(pattern)) == matchAll || (c == matchOne && matchOne != 0)) {
                if (c == matchOne && readUtf8(string) == 0)
                    return NoWildcardMatch;
            }
            // A pattern that ends in wildcards matches whatever is left of the string.
            if (c == 0)
                return Match;
            if (c == matchOther) {
                // LIKE: the escaped character is the literal to look for next. An escape at the
                // end of the pattern fails every place.
                if (info.matchSet == 0) {
                    c = readUtf8(pattern);
                    if (c == 0)
                        return NoWildcardMatch;
                } else {
                    // "[...]" right after "*": tried at every place of the string.
                    while (*string) {
                        // pattern[-1] steps back one byte to the "[" (an ASCII byte), so the
                        // recursive call reads the whole set again.
                        const int matched = patternCompare(&pattern[-1], string, info, matchOther, clock);
                        if (matched != NoMatch)
                            return matched;
                        skipUtf8(string);
                        if (!clock.tick(1))
                            return PastTime;
                    }
                    return NoWildcardMatch;
                }
            }
            // The rest of the pattern from each place of its next character in the string.
            if (c < 0x80) {
                // The third zero ends the set of stop bytes for strcspn. Example: "%a..." under
                // LIKE stops at "A" or "a"; a non-letter fills both slots with itself.
                char stop[3] = {};
                if (info.noCase) {
                    stop[0] = char(asciiUpper(c));
                    stop[1] = char(asciiLower(c));
                } else {
                    stop[0] = char(c);
                }
                for (;;) {
                    const size_t skipped = std::strcspn(reinterpret_cast<const char *>(string), stop);
                    if (!clock.tick(skipped + 1))
                        return PastTime;
                    string += skipped;
                    if (string[0] == 0)
                        break;
                    // The string is moved past the found character, and the pattern is already
                    // past it, so the recursion matches what follows both.
                    ++string;
                    const int matched = patternCompare(pattern, string, info, matchOther, clock);
                    if (matched != NoMatch)
                        return matched;
                }
            } else {
                // A non-ASCII character is compared exactly, without case folding.
                while ((c2 = readUtf8(string)) != 0) {
                    if (!clock.tick(1))
                        return PastTime;
                    if (c2 != c)
                        continue;
                    const int matched = patternCompare(pattern, string, info, matchOther, clock);
                    if (matched != NoMatch)
                        return matched;
                }
            }
            // No place in the string worked, so no earlier place can work either.
            return NoWildcardMatch;
        }
        if (c == matchOther) {
            if (info.matchSet == 0) {
                c = readUtf8(pattern);
                if (c == 0)
                    return NoMatch;
                escaped = pattern;
            } else {
                // prior holds the last single member so that a following "-" can make a range. A
                // "-" first, last, or right after a range is a literal. Example: "[a-c]" against
                // "b": prior is 'a', then '-' reads 'c', and 'b' falls in the range.
                unsigned prior = 0;
                bool seen = false;
                bool invert = false;
                c = readUtf8(string);
                if (c == 0)
                    return NoMatch;
                c2 = readUtf8(pattern);
                if (c2 == '^') {
                    invert = true;
                    c2 = readUtf8(pattern);
                }
                // A "]" right after "[" or "[^" is a member, not the end of the set.
                if (c2 == ']') {
                    if (c == ']')
                        seen = true;
                    c2 = readUtf8(pattern);
                }
                while (c2 && c2 != ']') {
                    if (c2 == '-' && pattern[0] != ']' && pattern[0] != 0 && prior > 0) {
                        c2 = readUtf8(pattern);
                        if (c >= prior && c <= c2)
                            seen = true;
                        prior = 0;
                    } else {
                        if (c == c2)
                            seen = true;
                        prior = c2;
                    }
                    c2 = readUtf8(pattern);
                }
                // A set with no closing "]" never matches. seen == invert means the character was
                // outside a plain set or inside an inverted one.
                if (c2 == 0 || seen == invert)
                    return NoMatch;
                continue;
            }
        }
        c2 = readUtf8(string);
        if (c == c2)
            continue;
        if (info.noCase && c < 0x80 && c2 < 0x80 && asciiLower(c) == asciiLower(c2))
            continue;
        // "?" or "_" takes any one character except the end, unless it was the escaped character.
        if (c == matchOne && pattern != escaped && c2 != 0)
            continue;
        return NoMatch;
    }
    // The pattern is used up; the match holds only if the string ended too.
    return *string == 0 ? Match : NoMatch;
}

// Characters of a zero-ended text.
int utf8Length(const unsigned char *z)
{
    int length = 0;
    while (*z != 0) {
        skipUtf8(z);
        ++length;
    }
    return length;
}

void like(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    sqlite3 *db = sqlite3_context_db_handle(context);
    // Copied, because an ESCAPE may zero matchAll or matchOne, and the shared likeInfo must stay
    // as it is.
    CompareInfo info = *static_cast<const CompareInfo *>(sqlite3_user_data(context));
    // Asked once per process, since the compile options of the linked library do not change.
    static const bool blobsNeverMatch = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;
    if (blobsNeverMatch && (sqlite3_value_type(argv[0]) == SQLITE_BLOB || sqlite3_value_type(argv[1]) == SQLITE_BLOB)) {
        sqlite3_result_int(context, 0);
        return;
    }
    // argv[0] is the pattern: "Y LIKE X" calls like(X, Y).
    if (sqlite3_value_bytes(argv[0]) > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    // Without an ESCAPE, LIKE's matchOther is 0, which never matches a pattern character because 0
    // ends the loop.
    unsigned escape = info.matchSet;
    if (argc == 3) {
        const unsigned char *given = sqlite3_value_text(argv[2]);
        // Returning without setting a result gives NULL; a NULL escape makes the result NULL.
        if (!given)
            return;
        if (utf8Length(given) != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = readUtf8(given);
        // An escape equal to a wildcard turns that wildcard off, so the character is read only as
        // the escape.
        if (escape == info.matchAll)
            info.matchAll = 0;
        if (escape == info.matchOne)
            info.matchOne = 0;
    }
    const unsigned char *pattern = sqlite3_value_text(argv[0]);
    const unsigned char *string = sqlite3_value_text(argv[1]);
    // Either argument NULL makes the result NULL.
    if (!pattern || !string)
        return;
    Clock clock(db);
    const int matched = patternCompare(pattern, string, info, escape, clock);
    if (matched == PastTime)
        stopped(context);
    else
        sqlite3_result_int(context, matched == Match);
}

// --- instr (instrFunc)

void instr(sqlite3_context *context, int, sqlite3_value **argv)
{
    const int haystackType = sqlite3_value_type(argv[0]);
    const int needleType = sqlite3_value_type(argv[1]);
    if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL)
        return;
    int haystackLength = sqlite3_value_bytes(argv[0]);
    int needleLength = sqlite3_value_bytes(argv[1]);
    // An empty needle is found at place 1.
    int place = 1;
    if (needleLength > 0) {
        const unsigned char *haystack;
        const unsigned char *needle;
        bool text = true;
        // A byte search only when both are blobs. Otherwise the text forms are searched and places
        // count characters.
        if (haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB) {
            haystack = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
            needle = static_cast<const unsigned char *>(sqlite3_value_blob(argv[1]));
            text = false;
        } else {
            // A blob beside a text is read as a text.
            haystack = sqlite3_value_text(argv[0]);
            // The lengths are read again because converting to text can change them.
            haystackLength = sqlite3_value_bytes(argv[0]);
            needle = sqlite3_value_text(argv[1]);
            needleLength = sqlite3_value_bytes(argv[1]);
        }
        if (!needle || (haystackLength && !haystack)) {
            sqlite3_result_error_nomem(context);
            return;
        }
        Clock clock(sqlite3_context_db_handle(context));
        // The first byte is compared before memcmp, so most places cost one comparison.
        while (needleLength <= haystackLength && (haystack[0] != needle[0] || std::memcmp(haystack, needle, size_t(needleLength)) != 0)) {
            if (!clock.tick(size_t(needleLength))) {
                stopped(context);
                return;
            }
            ++place;
            // In text, continuation bytes are skipped so each step moves one character. Example:
            // instr('héllo', 'l') steps h, then both bytes of é, and finds 'l' at place 3.
            do {
                --haystackLength;
                ++haystack;
            } while (text && (haystack[0] & 0xc0) == 0x80);
        }
        // The needle no longer fits in what is left, so it was not found.
        if (needleLength > haystackLength)
            place = 0;
    }
    sqlite3_result_int(context, place);
}

// --- replace (replaceFunc)

void replace(sqlite3_context *context, int, sqlite3_value **argv)
{
    sqlite3 *db = sqlite3_context_db_handle(context);
    const unsigned char *string = sqlite3_value_text(argv[0]);
    if (!string)
        return;
    const int stringLength = sqlite3_value_bytes(argv[0]);
    const unsigned char *pattern = sqlite3_value_text(argv[1]);
    if (!pattern)
        return;
    // An empty pattern returns the string as it is.
    if (pattern[0] == 0) {
        sqlite3_result_text(context, reinterpret_cast<const char *>(string), stringLength, SQLITE_TRANSIENT);
        return;
    }
    const int patternLength = sqlite3_value_bytes(argv[1]);
    const unsigned char *replacement = sqlite3_value_text(argv[2]);
    if (!replacement)
        return;
    const int replacementLength = sqlite3_value_bytes(argv[2]);
    const sqlite3_int64 limit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    // One more than the string, for the ending zero. Any replacement no longer than the pattern
    // fits in this.
    sqlite3_int64 outLength = sqlite3_int64(stringLength) + 1;
    if (outLength > limit) {
        sqlite3_result_error_toobig(context);
        return;
    }
    unsigned char *out = static_cast<unsigned char *>(sqlite3_malloc64(sqlite3_uint64(outLength)));
    if (!out) {
        sqlite3_result_error_nomem(context);
        return;
    }
    Clock clock(db);
    // The last index where the pattern still fits. When the pattern is longer than the string,
    // this is negative and the whole string is copied below.
    const int last = stringLength - patternLength;
    unsigned expansions = 0;
    int i = 0, j = 0;
    for (; i <= last; ++i) {
        if (!clock.tick(size_t(patternLength))) {
            sqlite3_free(out);
            stopped(context);
            return;
        }
        if (string[i] != pattern[0] || std::memcmp(&string[i], pattern, size_t(patternLength)) != 0) {
            out[j++] = string[i];
            continue;
        }
        if (replacementLength > patternLength) {
            outLength += replacementLength - patternLength;
            // outLength counts the ending zero, which the length limit does not.
            if (outLength - 1 > limit) {
                sqlite3_result_error_toobig(context);
                sqlite3_free(out);
                return;
            }
            // The output grows on the replacements whose number is a power of two.
            ++expansions;
            // Growing on the 1st, 2nd, 4th, 8th... growth by twice the extra needed so far keeps
            // reallocations few. Example: 10 bytes, "a"→"xyz": outLength 13 is allocated 15, and
            // then 15 is allocated 19. 17 fits in 19, and 19 is allocated 27.
            if ((expansions & (expansions - 1)) == 0) {
                unsigned char *grown = static_cast<unsigned char *>(
                    sqlite3_realloc64(out, sqlite3_uint64(outLength + (outLength - stringLength - 1))));
                if (!grown) {
                    sqlite3_result_error_nomem(context);
                    sqlite3_free(out);
                    return;
                }
                out = grown;
            }
        }
        std::memcpy(&out[j], replacement, size_t(replacementLength));
        j += replacementLength;
        // Together with the loop's ++i, this moves past the whole matched pattern.
        i += patternLength - 1;
    }
    // Copies the bytes after the last place the pattern could start.
    std::memcpy(&out[j], &string[i], size_t(stringLength - i));
    j += stringLength - i;
    out[j] = 0;
    sqlite3_result_text(context, reinterpret_cast<const char *>(out), j, sqlite3_free);
}

// --- trim, ltrim, rtrim of a set of characters (trimFunc): 1 the left end, 2 the right, 3 both.

void trim(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const unsigned char *in = sqlite3_value_text(argv[0]);
    if (!in)
        return;
    unsigned length = unsigned(sqlite3_value_bytes(argv[0]));
    const unsigned char *set = sqlite3_value_text(argv[1]);
    if (!set)
        return;
    // The set's characters, each by its bytes.
    std::vector<const unsigned char *> characters;
    std::vector<unsigned> lengths;
    // Splits the set on character boundaries, so a multi-byte character is trimmed only whole.
    for (const unsigned char *z = set; *z;) {
        const unsigned char *start = z;
        skipUtf8(z);
        characters.push_back(start);
        lengths.push_back(unsigned(z - start));
    }
    const size_t count = characters.size();
    // An empty set trims nothing.
    if (count > 0) {
        Clock clock(sqlite3_context_db_handle(context));
        const int ends = int(reinterpret_cast<sqlite3_int64>(sqlite3_user_data(context)));
        // Takes set characters off one end while one matches there, the first matching set
        // character winning each time. Returns false once past time.
        const auto trimmed = [&](bool left) {
            while (length > 0) {
                if (!clock.tick(count))
                    return false;
                unsigned taken = 0;
                size_t k = 0;
                for (; k < count; ++k) {
                    taken = lengths[k];
                    if (taken <= length && std::memcmp(left ? in : &in[length - taken], characters[k], taken) == 0)
                        break;
                }
                if (k >= count)
                    break;
                if (left)
                    in += taken;
                length -= taken;
            }
            return true;
        };
        // The left end is trimmed before the right; either one stopping ends the call with the
        // interrupt code.
        if (((ends & 1) && !trimmed(true)) || ((ends & 2) && !trimmed(false))) {
            stopped(context);
            return;
        }
    }
    sqlite3_result_text(context, reinterpret_cast<const char *>(in), int(length), SQLITE_TRANSIENT);
}

} // namespace

int SqliteLongFunctions::install(sqlite3 *db)
{
    // Functions registered UTF-8, deterministic and innocuous, as SQLite's own are, so they can
    // serve in indexes and where innocuous functions are required.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    struct Function {
        const char *name;
        int arguments;
        void *data;
        void (*call)(sqlite3_context *, int, sqlite3_value **);
    };
    // Each name and argument count is a separate registration. GLOB shares like() and differs only
    // by its CompareInfo; the trims differ by their ends bitmask.
    const Function functions[] = {
        {"like", 2, const_cast<CompareInfo *>(&likeInfo), like},
        {"like", 3, const_cast<CompareInfo *>(&likeInfo), like},
        {"glob", 2, const_cast<CompareInfo *>(&globInfo), like},
        {"instr", 2, nullptr, instr},
        {"replace", 3, nullptr, replace},
        {"ltrim", 2, reinterpret_cast<void *>(1), trim},
        {"rtrim", 2, reinterpret_cast<void *>(2), trim},
        {"trim", 2, reinterpret_cast<void *>(3), trim},
    };
    for (const Function &f : functions) {
        // Stops at the first failure and returns its code, leaving the functions already
        // registered in place.
        const int rc = sqlite3_create_function_v2(db, f.name, f.arguments, flags, f.data, f.call, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}
