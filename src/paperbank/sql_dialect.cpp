/*
 * Rewrites Jet statements as SQLite text without building a syntax tree: the statement is cut into
 * tokens, each parenthesis level is rewritten as a flat sequence, and the pieces are joined again.
 * Inner levels are finished first and reach the outer one as a single opaque Group, so an outer
 * rewrite sees a parenthesised expression as one unit. The passes over a level run in a fixed
 * order, because each may make Groups that later ones take as operands. The result can call
 * qx_concat and val, so a connection needs RegisterJetFunctions before it runs such a statement.
 * What no rewrite recognises stays as written and is left to SQLite to judge.
 */
#include "paperbank/sql_dialect.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "base/convert.h"
#include "base/hex.h"
#include "base/strings.h"
#include "paperbank/data_set.h"

namespace qx {
namespace {

// ---- tokens -------------------------------------------------------------------------------

enum class K { Space, Text, DqText, Ident, Number, Param, Op, Group };

// One token, or a run of finished SQL kept as a single Group. Blanks and comments are units too,
// so joining the texts gives back the source apart from what was rewritten.
struct Unit {
    K kind;
    std::string text;
    // Below 0 means no limit is pending; 0 is a real count, so TOP 0 still becomes LIMIT 0.
    int64_t limit = -1;  // on a SELECT whose "TOP n" was taken out
};

// Takes the whole bracketed token. A missing closing bracket is tolerated: "[abc" gives the same
// name as "[abc]".
std::string bracketToQuoted(std::string_view t) {
    std::string_view inner = t.substr(1);
    if (!inner.empty() && inner.back() == ']') inner.remove_suffix(1);
    // Grave accents: a name SQLite cannot resolve is an error, never a text literal as an
    // unresolved double-quoted name would be.
    std::string r = "`";
    for (size_t k = 0; k < inner.size(); ++k) {
        // Of a doubled "]" only the second is copied, while a grave accent inside the name is
        // doubled, since that is the escape in the new form.
        if (inner[k] == ']' && k + 1 < inner.size() && inner[k + 1] == ']') ++k;
        if (inner[k] == '`') r += '`';
        r += inner[k];
    }
    return r + '`';
}

// Bytes from 0x80 up count as name characters, so a UTF-8 name stays one token without being
// decoded. The argument is unsigned because isalnum is undefined for negative values.
bool identChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// Never fails: each branch moves i forward, and an unknown character becomes a one-character Op.
// The order of the branches matters: comments come before operators, and numbers before names,
// because identChar accepts digits as well.
std::vector<Unit> tokenize(std::string_view s) {
    std::vector<Unit> out;
    size_t i = 0;
    const size_t n = s.size();
    // Takes the run from i through its closing character and moves i past it. A doubled closing
    // character is content, so 'it''s' is one token of seven characters. Without a closing
    // character the run extends to the end of the statement.
    auto quoted = [&](char close, K kind) {
        size_t j = i + 1;
        while (j < n) {
            if (s[j] == close) {
                if (j + 1 < n && s[j + 1] == close) {
                    j += 2;
                    continue;
                }
                ++j;
                break;
            }
            ++j;
        }
        out.push_back({kind, std::string(s.substr(i, j - i))});
        i = j;
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c <= ' ') {
            size_t j = i;
            while (j < n && static_cast<unsigned char>(s[j]) <= ' ') ++j;
            out.push_back({K::Space, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            // The line break stays out of the comment and becomes part of the next Space unit.
            size_t j = s.find('\n', i);
            j = (j == std::string_view::npos) ? n : j;
            out.push_back({K::Space, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t j = s.find("*/", i + 2);
            j = (j == std::string_view::npos) ? n : j + 2;
            out.push_back({K::Space, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '\'') {
            quoted('\'', K::Text);
        } else if (c == '"') {
            quoted('"', K::DqText);
        } else if (c == '[') {
            // "[a]]b]" names a]b; SQLite's brackets have no escape, so it becomes `a]b`.
            quoted(']', K::Ident);
            out.back().text = bracketToQuoted(out.back().text);
        } else if (c == '`') {
            quoted('`', K::Ident);
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            size_t j = i;
            // A sign belongs to the number only right after an e: 1e-5 is one token, 1-5 is three.
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.' ||
                             ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
                ++j;
            out.push_back({K::Number, std::string(s.substr(i, j - i))});
            i = j;
        } else if (identChar(c)) {
            size_t j = i;
            while (j < n && identChar(static_cast<unsigned char>(s[j]))) ++j;
            out.push_back({K::Ident, std::string(s.substr(i, j - i))});
            i = j;
        } else if ((c == ':' || c == '@' || c == '$') && i + 1 < n &&
                   identChar(static_cast<unsigned char>(s[i + 1]))) {
            size_t j = i + 1;
            while (j < n && identChar(static_cast<unsigned char>(s[j]))) ++j;
            out.push_back({K::Param, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '?') {
            // The digits stay attached, so ?12 is one parameter and not a "?" followed by a
            // number.
            size_t j = i + 1;
            while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            out.push_back({K::Param, std::string(s.substr(i, j - i))});
            i = j;
        } else {
            // Pairs are kept whole so that isComparison meets "<=" as one operator, not as "<"
            // followed by "=".
            static const char* two[] = {"<>", "<=", ">=", "!=", "==", "||", "<<", ">>"};
            size_t len = 1;
            for (const char* t : two)
                if (s.substr(i, 2) == t) len = 2;
            out.push_back({K::Op, std::string(s.substr(i, len))});
            i += len;
        }
    }
    return out;
}

// ---- the flat sequence of one parenthesis level -------------------------------------------

bool isKw(const Unit& u, const char* kw) { return u.kind == K::Ident && SameText(u.text, kw); }

bool isComparison(const Unit& u) {
    return u.kind == K::Op && (u.text == "=" || u.text == "==" || u.text == "<>" || u.text == "!=" ||
                               u.text == "<" || u.text == ">" || u.text == "<=" || u.text == ">=");
}

// Units that end an operand of '&', of a comparison or of IN.
bool isBoundary(const Unit& u) {
    // Arithmetic, "||" and "." are no boundaries: in "x = t.a + 1 AND y" the right operand is the
    // whole of t.a + 1.
    if (u.kind == K::Op) return u.text == "," || u.text == ";" || u.text == "&" || isComparison(u);
    // A quoted name is not a keyword: a column written [Order] arrives here in grave accents and
    // must not end an operand.
    if (u.kind != K::Ident || u.text.front() == '[' || u.text.front() == '`') return false;
    static const std::set<std::string> kws = {
        "SELECT",  "FROM",    "WHERE",  "AND",      "OR",     "NOT",    "ON",        "AS",        "THEN",
        "ELSE",    "WHEN",    "CASE",   "END",      "SET",    "BY",     "LIKE",      "IN",        "IS",
        "BETWEEN", "HAVING",  "VALUES", "DISTINCT", "ALL",    "UNION",  "EXCEPT",    "INTERSECT", "LIMIT",
        "OFFSET",  "JOIN",    "INNER",  "LEFT",     "RIGHT",  "OUTER",  "CROSS",     "NATURAL",   "USING",
        "ORDER",   "GROUP",   "ASC",    "DESC",     "INTO",   "UPDATE", "DELETE",    "INSERT",    "TOP",
        "ESCAPE",  "COLLATE", "WITH",   "GLOB",     "REGEXP", "MATCH",  "RETURNING", "EXISTS",    "ISNULL",
        "NOTNULL", "WINDOW",  "FILTER", "OVER",     "NULLS"};
    return kws.count(UpperCase(u.text)) != 0;
}

bool significant(const Unit& u) { return u.kind != K::Space; }

// The range is half-open, while the operand helpers return inclusive bounds; hence the last + 1 at
// the calls.
std::string render(const std::vector<Unit>& seq, size_t from, size_t to) {
    std::string r;
    for (size_t i = from; i < to; ++i) r += seq[i].text;
    return r;
}

// Index of the next (prev) significant unit, or npos.
constexpr size_t npos = static_cast<size_t>(-1);
// Unlike prevSig, this accepts the unit at i itself. A start at or past the end gives npos, so
// callers may pass l + 1 unchecked.
size_t nextSig(const std::vector<Unit>& seq, size_t i) {
    for (size_t j = i; j < seq.size(); ++j)
        if (significant(seq[j])) return j;
    return npos;
}
size_t prevSig(const std::vector<Unit>& seq, size_t i) {  // strictly before i
    for (size_t j = i; j-- > 0;)
        if (significant(seq[j])) return j;
    return npos;
}

// The operand that starts at the first significant unit at or after `from`: [first, last].
bool operandRight(const std::vector<Unit>& seq, size_t from, size_t& first, size_t& last) {
    // On false the bounds must not be used. A leading minus is no boundary, so "= -5" gives an
    // operand of two units.
    first = nextSig(seq, from);
    if (first == npos || isBoundary(seq[first])) {
        // a leading NOT/EXISTS/CASE is not an operand we can wrap safely
        return false;
    }
    // last moves only to significant units, so blanks and comments behind the operand stay outside
    // the text that gets wrapped.
    last = first;
    for (size_t j = first + 1; j < seq.size(); ++j) {
        if (!significant(seq[j])) continue;
        if (isBoundary(seq[j])) break;
        last = j;
    }
    return true;
}

// The operand that ends at the last significant unit before `before`: [first, last].
bool operandLeft(const std::vector<Unit>& seq, size_t before, size_t& first, size_t& last) {
    last = prevSig(seq, before);
    if (last == npos || isBoundary(seq[last])) return false;
    first = last;
    for (size_t j = last; j-- > 0;) {
        if (!significant(seq[j])) continue;
        if (isBoundary(seq[j])) {
            // Coming from the right, "a COLLATE BINARY" yields BINARY first. What was gathered is
            // then a collation name and no operand, so nothing may be wrapped.
            if (isKw(seq[j], "COLLATE")) return false;
            break;
        }
        first = j;
    }
    return true;
}

// a & b & c -> qx_concat(a, b, c)
void rewriteConcat(std::vector<Unit>& seq) {
    for (size_t i = 0; i < seq.size(); ++i) {
        if (!(seq[i].kind == K::Op && seq[i].text == "&")) continue;
        size_t lf, ll;
        // The left operand reaches back to the nearest boundary: in "x = a + b & c" it is a + b,
        // and the result is x = qx_concat(a + b, c).
        if (!operandLeft(seq, i, lf, ll)) continue;
        std::vector<std::string> parts{render(seq, lf, ll + 1)};
        size_t amp = i, end = ll + 1;
        bool ok = true;
        while (true) {
            size_t rf, rl;
            if (!operandRight(seq, amp + 1, rf, rl)) {
                ok = false;
                break;
            }
            parts.push_back(render(seq, rf, rl + 1));
            end = rl + 1;
            const size_t nx = nextSig(seq, end);
            if (nx != npos && seq[nx].kind == K::Op && seq[nx].text == "&") {
                amp = nx;
                continue;
            }
            break;
        }
        // seq has not been touched yet, so giving up here leaves the chain as it was written.
        if (!ok) continue;
        Unit call{K::Group, "qx_concat(" + JoinStrings(parts, ", ") + ")"};
        seq.erase(seq.begin() + static_cast<long>(lf), seq.begin() + static_cast<long>(end));
        seq.insert(seq.begin() + static_cast<long>(lf), call);
        // The whole chain is now the one unit at lf; going on from the old i would skip units that
        // moved down.
        i = lf;
    }
}

// The parentheses are needed because COLLATE binds tighter than the binary operators: without them
// it would apply to the last part of the operand only. Units behind first move down by last -
// first, so callers must adjust the indexes they hold.
void wrapNoCase(std::vector<Unit>& seq, size_t first, size_t last) {
    Unit u{K::Group, "(" + render(seq, first, last + 1) + ") COLLATE NOCASE"};
    seq.erase(seq.begin() + static_cast<long>(first), seq.begin() + static_cast<long>(last + 1));
    seq.insert(seq.begin() + static_cast<long>(first), u);
}

void rewriteComparisons(std::vector<Unit>& seq) {
    bool inSet = false;  // UPDATE ... SET a = 1: that '=' assigns
    for (size_t i = 0; i < seq.size(); ++i) {
        // u must not be used after wrapNoCase, which erases and inserts units in the vector it
        // refers to.
        const Unit& u = seq[i];
        if (isKw(u, "SET")) inSet = true;
        if (isKw(u, "WHERE") || isKw(u, "FROM") || isKw(u, "RETURNING")) inSet = false;
        if (isComparison(u)) {
            // Other comparisons in a SET value are still rewritten, and one in parentheses was
            // handled at its own level, where inSet starts as false.
            if (inSet && u.text == "=") continue;
            size_t f, l;
            // A right side that begins with a keyword such as CASE stays unwrapped, and the
            // comparison keeps the collation SQLite picks for it.
            if (!operandRight(seq, i + 1, f, l)) continue;
            // COLLATE is a boundary, so an explicit one is the first unit behind the operand.
            const size_t after = nextSig(seq, l + 1);
            if (after != npos && isKw(seq[after], "COLLATE")) continue;
            // Wrapping one side is enough, as SQLite applies an explicit COLLATE on either operand
            // to the whole comparison. One on the left takes precedence, so it still wins.
            wrapNoCase(seq, f, l);
        } else if (isKw(u, "IN")) {
            // For NOT IN the operand ends before the NOT. Searching back from IN would meet NOT, a
            // boundary, and find no operand.
            size_t before = i;
            const size_t p = prevSig(seq, i);
            if (p != npos && isKw(seq[p], "NOT")) before = p;
            size_t f, l;
            if (!operandLeft(seq, before, f, l)) continue;
            wrapNoCase(seq, f, l);
            // Resuming at f without this search would find the same IN again and wrap its operand
            // without end.
            i = f;  // the sequence shrank before i; IN is met again just after
            while (i < seq.size() && !isKw(seq[i], "IN")) ++i;
        }
    }
}

// ORDER BY and GROUP BY terms sort and group text ignoring case; column numbers stay numbers.
void rewriteOrderTerms(std::vector<Unit>& seq) {
    for (size_t i = 0; i < seq.size(); ++i) {
        if (!isKw(seq[i], "BY")) continue;
        const size_t p = prevSig(seq, i);
        // BY alone does not decide: PARTITION BY, for one, is left as it is.
        if (p == npos || !(isKw(seq[p], "ORDER") || isKw(seq[p], "GROUP"))) continue;
        size_t from = i + 1;
        while (true) {
            size_t f, l;
            if (!operandRight(seq, from, f, l)) break;
            size_t after = nextSig(seq, l + 1);
            // ORDER BY 2 names the second column, whereas (2) COLLATE NOCASE would be a constant
            // expression that sorts nothing.
            const bool number = f == l && seq[f].kind == K::Number;
            if (!number && !(after != npos && isKw(seq[after], "COLLATE"))) {
                wrapNoCase(seq, f, l);
                // The term is a single unit now, so the search for what follows it must start
                // behind f.
                l = f;
            }
            // skip COLLATE name, ASC/DESC and NULLS FIRST|LAST; a ',' starts the next term
            after = nextSig(seq, l + 1);
            while (after != npos) {
                if (isKw(seq[after], "COLLATE")) {
                    // The first step lands on the collation name, the second goes past it.
                    after = nextSig(seq, after + 1);
                    if (after != npos) after = nextSig(seq, after + 1);
                } else if (isKw(seq[after], "ASC") || isKw(seq[after], "DESC") || isKw(seq[after], "NULLS") ||
                           isKw(seq[after], "FIRST") || isKw(seq[after], "LAST")) {
                    after = nextSig(seq, after + 1);
                } else {
                    break;
                }
            }
            // Anything but a comma, such as HAVING or LIMIT, ends the list; the outer loop then
            // looks for another BY.
            if (after == npos || !(seq[after].kind == K::Op && seq[after].text == ",")) break;
            from = after + 1;
        }
    }
}

// SELECT [DISTINCT|ALL] TOP n: first "TOP n" is taken out (so that it is no operand of the
// other rewrites), at the end the SELECT gets its LIMIT.
void takeOutTop(std::vector<Unit>& seq) {
    for (size_t i = 0; i < seq.size(); ++i) {
        if (!isKw(seq[i], "SELECT")) continue;
        size_t j = nextSig(seq, i + 1);
        if (j != npos && (isKw(seq[j], "DISTINCT") || isKw(seq[j], "ALL"))) j = nextSig(seq, j + 1);
        if (j == npos || !isKw(seq[j], "TOP")) continue;
        const size_t num = nextSig(seq, j + 1);
        // A count that is no plain number, such as a parameter or TOP (5), leaves the TOP in the
        // text.
        if (num == npos || seq[num].kind != K::Number) continue;
        const auto count = tryStrToInt64(seq[num].text);
        if (!count || *count < 0) continue;
        const size_t afterNum = nextSig(seq, num + 1);
        if (afterNum != npos && isKw(seq[afterNum], "PERCENT")) continue;  // left for SQLite to reject
        // The blank behind the number goes too, so "SELECT TOP 5 a" becomes "SELECT a" with one
        // space.
        size_t dropEnd = num + 1;
        if (dropEnd < seq.size() && seq[dropEnd].kind == K::Space) ++dropEnd;
        seq.erase(seq.begin() + static_cast<long>(j), seq.begin() + static_cast<long>(dropEnd));
        // i lies before the erased range, so it still points at the SELECT.
        seq[i].limit = *count;
    }
}

bool isCompoundOp(const Unit& u) { return isKw(u, "UNION") || isKw(u, "EXCEPT") || isKw(u, "INTERSECT"); }

void putLimits(std::vector<Unit>& seq) {
    for (size_t i = 0; i < seq.size(); ++i) {
        if (seq[i].limit < 0) continue;
        const std::string limit = " LIMIT " + std::to_string(seq[i].limit);
        seq[i].limit = -1;
        // this SELECT ends at a compound operator, a ';' or the end of the level
        bool compound = false;
        // An operator before this SELECT makes it a member of a compound just as one after it
        // does. SQLite allows LIMIT only at the end of a compound, where it limits the whole, so a
        // member needs its own subquery.
        for (size_t k = 0; k < i; ++k)
            if (isCompoundOp(seq[k])) compound = true;
        size_t end = seq.size();
        for (size_t k = i + 1; k < seq.size(); ++k) {
            if (isCompoundOp(seq[k])) {
                compound = true;
                end = k;
                break;
            }
            if (seq[k].kind == K::Op && seq[k].text == ";") {
                end = k;
                break;
            }
        }
        // Going back to the last significant unit puts the LIMIT before trailing comments; behind
        // a "--" comment it would be commented out. The SELECT itself is significant, so last is
        // never npos.
        const size_t last = prevSig(seq, end);
        if (compound) {
            // "SELECT TOP 2 a FROM t UNION SELECT b FROM u" becomes "SELECT * FROM (SELECT a FROM
            // t LIMIT 2) UNION SELECT b FROM u".
            Unit u{K::Group, "SELECT * FROM (" + render(seq, i, last + 1) + limit + ")"};
            seq.erase(seq.begin() + static_cast<long>(i), seq.begin() + static_cast<long>(last + 1));
            seq.insert(seq.begin() + static_cast<long>(i), u);
        } else {
            seq.insert(seq.begin() + static_cast<long>(last + 1), Unit{K::Group, limit});
        }
    }
}

void rewriteLiterals(std::vector<Unit>& seq) {
    for (size_t i = 0; i < seq.size(); ++i) {
        Unit& u = seq[i];
        if (u.kind == K::DqText) {
            // Drops the closing quote only if there is one, as an unterminated literal runs to the
            // end of the statement. The escapes are then exchanged: "5"" it's" becomes '5" it''s'.
            std::string inner = u.text.substr(
                1, u.text.size() >= 2 && u.text.back() == '"' ? u.text.size() - 2 : u.text.size() - 1);
            inner = ReplaceAll(inner, "\"\"", "\"");
            u = {K::Text, "'" + ReplaceAll(inner, "'", "''") + "'"};
        } else if (u.kind == K::Ident && (SameText(u.text, "TRUE") || SameText(u.text, "FALSE"))) {
            // A bracketed [True] carries its grave accents and does not match, so only a bare word
            // behind a "." needs this check.
            const size_t p = prevSig(seq, i);
            if (p != npos && seq[p].kind == K::Op && seq[p].text == ".") continue;  // a column named so
            u = {K::Number, SameText(u.text, "TRUE") ? "-1" : "0"};
        }
    }
}

// Reads from i to the end or to a ")" that closes this level, and leaves i on that ")" for the
// caller to consume. Commas and keywords inside an inner pair are hidden in its Group, so the
// arguments of a function call do not split an outer operand.
std::vector<Unit> processLevel(const std::vector<Unit>& toks, size_t& i) {
    std::vector<Unit> seq;
    while (i < toks.size()) {
        const Unit& t = toks[i];
        if (t.kind == K::Op && t.text == ")") break;
        if (t.kind == K::Op && t.text == "(") {
            ++i;
            std::vector<Unit> inner = processLevel(toks, i);
            std::string text = "(" + render(inner, 0, inner.size());
            // If the input ended first, no ")" is invented and SQLite gets the unbalanced text.
            if (i < toks.size()) {  // the closing ')'
                text += ")";
                ++i;
            }
            seq.push_back({K::Group, text});
            continue;
        }
        seq.push_back(t);
        ++i;
    }
    // Text inside a Group is not looked at again, so literals go first. Concatenation precedes
    // comparisons: in "x = a & b" the "&" would otherwise end the right operand at a. Limits come
    // last, because a LIMIT Group is no boundary and would be drawn into the last ORDER BY term.
    rewriteLiterals(seq);
    takeOutTop(seq);
    rewriteConcat(seq);
    rewriteComparisons(seq);
    rewriteOrderTerms(seq);
    putLimits(seq);
    return seq;
}

// ---- SQL functions --------------------------------------------------------------------------

void sqlVal(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Numbers and null pass through unchanged; only text and blobs are read by JetVal.
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: sqlite3_result_null(ctx); return;
    case SQLITE_INTEGER: sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0])); return;
    case SQLITE_FLOAT: sqlite3_result_double(ctx, sqlite3_value_double(argv[0])); return;
    default: break;
    }
    // The text is fetched before its byte count, so the count belongs to the UTF-8 form. A null
    // pointer reads as empty text and gives 0.
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const double v = JetVal(p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(argv[0]))) : "");
    // Whole results go back as integers, so val('07') is 7 and not 7.0. The bound lies just below
    // 2^53, where a double still holds whole numbers exactly, so the cast loses nothing.
    if (std::trunc(v) == v && std::fabs(v) < 9e15) sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(v));
    else sqlite3_result_double(ctx, v);
}

void sqlConcat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string r;
    bool any = false;
    for (int i = 0; i < argc; ++i) {
        sqlite3_value* v = argv[i];
        switch (sqlite3_value_type(v)) {
        // This continues the for loop, not just the switch, so a null does not reach any = true.
        case SQLITE_NULL: continue;
        case SQLITE_INTEGER: r += IntToStr(sqlite3_value_int64(v)); break;
        case SQLITE_FLOAT: r += FloatToStr(sqlite3_value_double(v)); break;
        default: {
            // An empty value may come back as a null pointer. It adds nothing but still counts as
            // not null: qx_concat(NULL, '') is empty text, not null.
            const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
            if (p) r.append(p, static_cast<size_t>(sqlite3_value_bytes(v)));
        }
        }
        any = true;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because r is gone on return.
    if (!any) sqlite3_result_null(ctx);
    else sqlite3_result_text(ctx, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::string TranslateJetSql(std::string_view sql) {
    std::vector<Unit> toks = tokenize(sql);
    const size_t first = nextSig(toks, 0);
    if (first == npos) return std::string(sql);
    const Unit& f = toks[first];
    // The first significant token decides for the whole text, even if several statements follow
    // one another.
    const bool dml = isKw(f, "SELECT") || isKw(f, "INSERT") || isKw(f, "UPDATE") || isKw(f, "DELETE") ||
                     isKw(f, "WITH") || (f.kind == K::Op && f.text == "(");
    std::string out;
    if (!dml) {
        // SQLite's own statements pass unchanged but for bracketed names.
        for (const Unit& u : toks) out += u.text;
        return out;
    }
    size_t i = 0;
    while (i < toks.size()) {
        std::vector<Unit> seq = processLevel(toks, i);
        out += render(seq, 0, seq.size());
        if (i < toks.size()) {  // an unmatched ')': keep it, SQLite reports it
            out += toks[i].text;
            ++i;
        }
    }
    return out;
}

bool RegisterJetFunctions(sqlite3* db) {
    // Both functions depend on their arguments alone, which is what SQLITE_DETERMINISTIC promises
    // to SQLite.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // The -1 accepts any number of arguments, as a chain of "&" may have any length. If val is
    // refused, qx_concat is not tried.
    return sqlite3_create_function(db, "val", 1, flags, nullptr, sqlVal, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function(db, "qx_concat", -1, flags, nullptr, sqlConcat, nullptr, nullptr) ==
               SQLITE_OK;
}

// Example: "1 2.5E+1x" loses its blank, gives the number 12.5 and the exponent e+1, stops at x and
// returns 125.
double JetVal(std::string_view text) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += c;
    size_t i = 0;
    if (s.size() >= 2 && s[0] == '&') {
        // An ampersand followed directly by an octal digit is octal too: "&17" is 1 * 8 + 7 = 15,
        // and "&H1F" is 31.
        int base = 0;
        size_t j = 1;
        if (s[1] == 'H' || s[1] == 'h') base = 16, j = 2;
        else if (s[1] == 'O' || s[1] == 'o') base = 8, j = 2;
        else if (s[1] >= '0' && s[1] <= '7') base = 8;
        if (base) {
            // Summing in a double means that a long run of digits loses precision instead of
            // wrapping round.
            double v = 0;
            for (; j < s.size(); ++j) {
                const char c = s[j];
                const int d = hexDigitValue(c);
                // A digit too large for the base ends the number as well: "&O18" gives 1.
                if (d < 0 || d >= base) break;
                v = v * base + d;
            }
            return v;
        }
    }
    std::string num;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) num += s[i++];
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) num += s[i++], digits = true;
    if (i < s.size() && s[i] == '.') {
        num += s[i++];
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) num += s[i++], digits = true;
    }
    // A lone sign or point is no number, whereas ".5" and "5." are.
    if (!digits) return 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        size_t j = i + 1;
        // strtod does not know the D exponent, so either letter is written as e: "1D2" becomes
        // 1e2, which is 100.
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
        bool expDigits = false;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            exp += s[j++], expDigits = true;
        // An exponent without digits is dropped, so "5E+" reads as 5.
        if (expDigits) num += exp;
    }
    const double v = std::strtod(num.c_str(), nullptr);
    // A number too large for a double, such as 1e999, becomes infinite in strtod and is returned
    // as 0.
    return std::isfinite(v) ? v : 0;
}

std::string QuoteJetIdentifier(std::string_view name) {
    const std::string t = Trim(name);
    if (t.empty()) throw EDatabaseError("Empty table or field name");
    // SQLite stops reading a statement at a NUL, so such a name would cut it short.
    if (t.find('\0') != std::string::npos) throw EDatabaseError("Invalid table or field name");
    std::string r = "[";
    for (char c : t) {
        // tokenize reads the doubled "]" as content and bracketToQuoted halves it again, so the
        // name a]b survives the round trip.
        if (c == ']') r += ']';
        r += c;
    }
    return r + "]";
}

// Not for SELECT and the other statements TranslateJetSql rewrites: there the double quotes would
// turn the name into a text literal.
std::string QuoteSqliteIdentifier(std::string_view name) {
    const std::string t = Trim(name);
    if (t.empty()) throw EDatabaseError("Empty table or field name");
    if (t.find('\0') != std::string::npos) throw EDatabaseError("Invalid table or field name");
    std::string r = "\"";
    for (char c : t) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

// A count of 0 or less gives an empty string.
std::string SqlPlaceholders(int count) {
    std::string r;
    for (int i = 0; i < count; ++i) r += i ? ",?" : "?";
    return r;
}

}  // namespace qx
