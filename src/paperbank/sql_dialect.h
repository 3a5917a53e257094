#pragma once
// The system's statements are written in the Jet (Access) SQL dialect; SQLite runs them after
// this translation. Only the dialect changes, never what a statement means:
//
//  - SELECT [DISTINCT] TOP n ...        -> ... LIMIT n (a member of a UNION is wrapped in
//                                          "SELECT * FROM (... LIMIT n)"). Jet's TOP also keeps
//                                          rows tied with the last one under ORDER BY; LIMIT
//                                          does not, which no statement of the system relies on.
//  - a & b & c                          -> qx_concat(a, b, c): text concatenation where a null
//                                          operand counts as empty text and only all-null gives
//                                          null, as Jet does ('||' would give null).
//  - "text"                             -> 'text' (Jet reads double quotes as a text literal).
//  - True / False                       -> -1 / 0 (Jet's Boolean values; Boolean parameters are
//                                          bound the same way).
//  - val(x)                             -> the function val registered on every connection,
//                                          reading a leading number as Jet does ("07" is 7,
//                                          "12abc" is 12, "abc" is 0, blanks are skipped).
//  - IIF(c, a, b)                       -> SQLite's own iif, which has the same meaning.
//
// Text comparison: Jet compares text ignoring case, and the system's queries rely on that
// (identifiers and codes typed or stored in either case). SQLite has no connection-wide
// default collation, so the comparisons are rewritten instead: the right operand of every
// comparison (=, <>, !=, <, >, <=, >=) and the left operand of IN become
// "(operand) COLLATE NOCASE", and so does every ORDER BY and GROUP BY term (a column number
// stays a column number). An explicit COLLATE is left alone; numbers still compare as numbers,
// and the column's type affinity still applies. LIKE already ignores ASCII case in SQLite.
// DISTINCT and UNION follow the collation of the columns, so the system's own database writers
// declare text columns "COLLATE NOCASE"; the data set's client-side sort ignores case on its own.
//
// Statements that do not begin with SELECT, INSERT, UPDATE, DELETE, WITH or "(" (table
// definitions, PRAGMA, ...) are SQLite's own and pass unchanged.
#include <string>
#include <string_view>

struct sqlite3;

namespace qx {

std::string TranslateJetSql(std::string_view sql);

// Registers val and qx_concat on a connection; false when SQLite refused.
bool RegisterJetFunctions(sqlite3* db);

// Jet's val of a text: blanks, tabs and line feeds are skipped everywhere, then an optional
// sign, digits, an optional fraction and exponent (E or D); "&H" and "&O" read hexadecimal and
// octal. Reading stops at the first other character; no digits give 0.
double JetVal(std::string_view text);

// Any table or column name as a bracketed identifier for a statement that goes through the
// translation ("[name]", a "]" inside doubled); raises EDatabaseError only for an empty name or
// one holding NUL. The translation turns it into SQLite's `name` form.
std::string QuoteJetIdentifier(std::string_view name);

// The same name for a statement SQLite runs as it stands ("name", a '"' inside doubled).
std::string QuoteSqliteIdentifier(std::string_view name);

// "?,?,?" for a list bound positionally (an IN list built from outside values).
std::string SqlPlaceholders(int count);

}  // namespace qx
