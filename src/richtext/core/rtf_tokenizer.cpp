/*
 * Splits RTF source into tokens in one forward pass, with two methods that share the read position
 * i_. Next() returns one token at a time, while TakeText() appends a whole run of text bytes to a
 * string and stops at the first thing that needs a token, leaving i_ there for Next(). Control
 * words are matched through a hash table built at compile time from kWords, so recognising a word
 * allocates nothing. Malformed escapes, a lone final backslash and oversized numbers are dropped
 * or clamped rather than reported.
 */
#include "richtext/core/rtf_tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace qx::rtf {
namespace {

// Character classes as tables: the tokenizer asks them for every byte of its input.
constexpr std::array<bool, 256> kAlpha = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return t;
}();
// Value of a hex digit in either case, or -1 for other bytes. The element type must be signed so
// that callers can test for a value below 0.
constexpr std::array<int8_t, 256> kHex = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : -1);
    return t;
}();
// The cast matters for bytes from 0x80 up: where char is signed they would index the table with a
// negative number.
inline bool isAlpha(char c) { return kAlpha[static_cast<unsigned char>(c)]; }
// One comparison covers both bounds, because characters below '0' wrap round: '/' gives -1, which
// becomes 255 and fails the test.
inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline int hexDigit(char c) { return kHex[static_cast<unsigned char>(c)]; }

// Bytes that are text as they stand: not a group brace, not a backslash, not a line end or NUL
// (which the source may hold anywhere and which carry no meaning).
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = c != '{' && c != '}' && c != '\\' && c != '\r' && c != '\n' && c != '\0';
    return t;
}();

struct TNamedWord {
    std::string_view name;
    TWordId id;
};

// Maps control word names to ids, and several names may share one id, as the many underline styles
// do. Matching is exact and case-sensitive, so the capital in mmathPr counts. The slot table is
// derived from this list, so a new row needs no other change here, but Next() looks up at most 32
// letters and a longer name would not be found by it.
constexpr TNamedWord kWords[] = {
    // Destinations whose content is never shown.
    {"stylesheet", TWordId::SkippedDestination},
    {"info", TWordId::SkippedDestination},
    {"header", TWordId::SkippedDestination},
    {"footer", TWordId::SkippedDestination},
    {"headerl", TWordId::SkippedDestination},
    {"headerr", TWordId::SkippedDestination},
    {"headerf", TWordId::SkippedDestination},
    {"footerl", TWordId::SkippedDestination},
    {"footerr", TWordId::SkippedDestination},
    {"footerf", TWordId::SkippedDestination},
    {"footnote", TWordId::SkippedDestination},
    {"annotation", TWordId::SkippedDestination},
    {"atnid", TWordId::SkippedDestination},
    {"atnauthor", TWordId::SkippedDestination},
    {"listtable", TWordId::SkippedDestination},
    {"listoverridetable", TWordId::SkippedDestination},
    {"rsidtbl", TWordId::SkippedDestination},
    {"generator", TWordId::SkippedDestination},
    {"themedata", TWordId::SkippedDestination},
    {"colorschememapping", TWordId::SkippedDestination},
    {"latentstyles", TWordId::SkippedDestination},
    {"datastore", TWordId::SkippedDestination},
    {"xmlnstbl", TWordId::SkippedDestination},
    {"filetbl", TWordId::SkippedDestination},
    {"revtbl", TWordId::SkippedDestination},
    {"fldinst", TWordId::SkippedDestination},
    {"nonshppict", TWordId::SkippedDestination},
    {"bkmkstart", TWordId::SkippedDestination},
    {"bkmkend", TWordId::SkippedDestination},
    {"pn", TWordId::SkippedDestination},
    {"pgdsctbl", TWordId::SkippedDestination},
    {"template", TWordId::SkippedDestination},
    {"userprops", TWordId::SkippedDestination},
    {"docvar", TWordId::SkippedDestination},
    {"xe", TWordId::SkippedDestination},
    {"tc", TWordId::SkippedDestination},
    {"txe", TWordId::SkippedDestination},
    {"private", TWordId::SkippedDestination},
    {"objdata", TWordId::SkippedDestination},
    {"nonesttables", TWordId::SkippedDestination},
    {"background", TWordId::SkippedDestination},
    {"pntxta", TWordId::SkippedDestination},
    {"pntxtb", TWordId::SkippedDestination},
    {"mmathPr", TWordId::SkippedDestination},
    {"wgrffmtfilter", TWordId::SkippedDestination},
    {"pgptbl", TWordId::SkippedDestination},
    {"ftnsep", TWordId::SkippedDestination},
    {"ftnsepc", TWordId::SkippedDestination},
    {"ftncn", TWordId::SkippedDestination},
    {"aftnsep", TWordId::SkippedDestination},
    {"aftnsepc", TWordId::SkippedDestination},
    {"aftncn", TWordId::SkippedDestination},
    // Document and destinations.
    {"fonttbl", TWordId::fonttbl},
    {"colortbl", TWordId::colortbl},
    {"pict", TWordId::pict},
    {"shppict", TWordId::shppict},
    {"fldrslt", TWordId::fldrslt},
    {"ansicpg", TWordId::ansicpg},
    {"mac", TWordId::mac},
    {"pc", TWordId::pc},
    {"pca", TWordId::pca},
    {"deff", TWordId::deff},
    {"uc", TWordId::uc},
    {"u", TWordId::u},
    {"bin", TWordId::bin},
    // Characters and breaks.
    {"par", TWordId::par},
    {"sect", TWordId::sect},
    {"page", TWordId::page},
    {"nestcell", TWordId::nestcell},
    {"cell", TWordId::cell},
    {"row", TWordId::row},
    {"line", TWordId::line},
    {"tab", TWordId::tab},
    {"emdash", TWordId::emdash},
    {"endash", TWordId::endash},
    {"bullet", TWordId::bullet},
    {"lquote", TWordId::lquote},
    {"rquote", TWordId::rquote},
    {"ldblquote", TWordId::ldblquote},
    {"rdblquote", TWordId::rdblquote},
    {"emspace", TWordId::emspace},
    {"enspace", TWordId::enspace},
    {"qmspace", TWordId::qmspace},
    // Character format.
    {"plain", TWordId::plain},
    {"f", TWordId::f},
    {"fs", TWordId::fs},
    {"b", TWordId::b},
    {"i", TWordId::i},
    {"ul", TWordId::underline},
    {"uld", TWordId::underline},
    {"uldash", TWordId::underline},
    {"uldashd", TWordId::underline},
    {"uldashdd", TWordId::underline},
    {"uldb", TWordId::underline},
    {"ulhwave", TWordId::underline},
    {"ulldash", TWordId::underline},
    {"ulth", TWordId::underline},
    {"ulthd", TWordId::underline},
    {"ulthdash", TWordId::underline},
    {"ulthdashd", TWordId::underline},
    {"ulthdashdd", TWordId::underline},
    {"ulthldash", TWordId::underline},
    {"ululdbwave", TWordId::underline},
    {"ulw", TWordId::underline},
    {"ulwave", TWordId::underline},
    {"ulnone", TWordId::ulnone},
    {"strike", TWordId::strike},
    {"striked", TWordId::strike},
    {"super", TWordId::super},
    {"sub", TWordId::sub},
    {"nosupersub", TWordId::nosupersub},
    {"cf", TWordId::cf},
    {"cb", TWordId::cb},
    {"highlight", TWordId::cb},
    {"chcbpat", TWordId::cb},
    {"v", TWordId::v},
    // Paragraph format and tables.
    {"pard", TWordId::pard},
    {"ql", TWordId::ql},
    {"qc", TWordId::qc},
    {"qr", TWordId::qr},
    {"qj", TWordId::qj},
    {"qd", TWordId::qj},
    {"rtlpar", TWordId::rtlpar},
    {"ltrpar", TWordId::ltrpar},
    {"li", TWordId::li},
    {"lin", TWordId::li},
    {"ri", TWordId::ri},
    {"rin", TWordId::ri},
    {"fi", TWordId::fi},
    {"sb", TWordId::sb},
    {"sa", TWordId::sa},
    {"sl", TWordId::sl},
    {"slmult", TWordId::slmult},
    {"intbl", TWordId::intbl},
    {"trowd", TWordId::trowd},
    {"cellx", TWordId::cellx},
    // Font and colour tables.
    {"fcharset", TWordId::fcharset},
    {"cpg", TWordId::cpg},
    {"panose", TWordId::panose},
    {"falt", TWordId::falt},
    {"fname", TWordId::fname},
    {"red", TWordId::red},
    {"green", TWordId::green},
    {"blue", TWordId::blue},
    // Pictures.
    {"pngblip", TWordId::pngblip},
    {"jpegblip", TWordId::jpegblip},
    {"dibitmap", TWordId::dibitmap},
    {"wbitmap", TWordId::wbitmap},
    {"wmetafile", TWordId::wmetafile},
    {"emfblip", TWordId::emfblip},
    {"macpict", TWordId::macpict},
    {"pmmetafile", TWordId::macpict},
    {"picw", TWordId::picw},
    {"pich", TWordId::pich},
    {"picwgoal", TWordId::picwgoal},
    {"pichgoal", TWordId::pichgoal},
    {"picscalex", TWordId::picscalex},
    {"picscaley", TWordId::picscaley},
    {"wbmbitspixel", TWordId::wbmbitspixel},
    {"wbmplanes", TWordId::wbmplanes},
    {"wbmwidthbytes", TWordId::wbmwidthbytes},
};

constexpr size_t kSlotBits = 9;
constexpr size_t kSlots = size_t{1} << kSlotBits;
// The bound does two more jobs. Free slots guarantee that the probing loops end, and fewer than
// 256 entries means that an index plus one fits the uint8_t slots.
static_assert(std::size(kWords) < kSlots / 2, "keep the table at most half full");

// The slot of a name from its characters' running sum (h = h * 31 + c, from 0) and its length.
constexpr size_t slotOf(uint32_t sum, size_t length) {
    // Mixing in the length separates names whose sums are close, and the multiplication spreads
    // the bits so that the top nine select a slot from 0 to 511. For "b" the sum is 98 and the
    // length 1, which gives slot 132.
    return ((sum ^ static_cast<uint32_t>(length << 24)) * 2654435761u) >> (32 - kSlotBits);
}
// Next() repeats this formula inline while it scans letters. The two must stay identical, or words
// in the input would be looked up in the wrong slots.
constexpr uint32_t runningSum(std::string_view w) {
    uint32_t h = 0;
    for (char c : w) h = h * 31 + static_cast<unsigned char>(c);
    return h;
}
constexpr size_t hashName(std::string_view w) { return slotOf(runningSum(w), w.size()); }

// Open addressing: slot holds the index into kWords plus one, 0 when empty.
constexpr std::array<uint8_t, kSlots> kSlotTable = [] {
    // Value-initialised to zero, which marks every slot empty before the names go in.
    std::array<uint8_t, kSlots> t{};
    for (size_t k = 0; k < std::size(kWords); ++k) {
        size_t s = hashName(kWords[k].name);
        while (t[s] != 0) s = (s + 1) & (kSlots - 1);
        // Adding one keeps entry 0 of kWords distinct from an empty slot. Names that collide go to
        // the next free slot, wrapping from 511 to 0, and wordIdAt() follows the same path.
        t[s] = static_cast<uint8_t>(k + 1);
    }
    return t;
}();

// Probes from the given slot, which must be the one slotOf() yields for this name. Reaching an
// empty slot proves the name absent, since insertion would have used that slot.
TWordId wordIdAt(std::string_view name, size_t slot) {
    for (size_t s = slot;; s = (s + 1) & (kSlots - 1)) {
        const uint8_t k = kSlotTable[s];
        if (k == 0) return TWordId::Other;
        const std::string_view candidate = kWords[k - 1].name;
        // Different names can share a slot or a probe path, so the full text decides. Comparing
        // lengths first also keeps memcmp within both names.
        if (candidate.size() == name.size() && std::memcmp(candidate.data(), name.data(), name.size()) == 0)
            return kWords[k - 1].id;
    }
}

}  // namespace

TWordId WordId(std::string_view name) { return wordIdAt(name, hashName(name)); }

// Returns the next token and moves i_ past it; line ends and NULs between tokens are skipped.
// Words and binary data are returned as views into the source, not copies, so those tokens are
// valid only while the source bytes are.
TToken TRtfTokenizer::Next() {
    // Works on locals and stores the position once, where a token ends.
    const size_t n = s_.size();
    const char* d = s_.data();
    size_t i = i_;
    TToken t;
    while (i < n) {
        const char c = d[i];
        if (c == '\r' || c == '\n' || c == '\0') {  // line ends in RTF source carry no meaning
            ++i;
            continue;
        }
        if (c == '{' || c == '}') {
            i_ = i + 1;
            t.kind = c == '{' ? TTokenKind::GroupStart : TTokenKind::GroupEnd;
            return t;
        }
        if (c != '\\') {
            i_ = i + 1;
            t.kind = TTokenKind::Byte;
            t.ch = static_cast<unsigned char>(c);
            return t;
        }
        // A backslash as the last byte has nothing to introduce, so it is dropped and the input
        // ends.
        if (++i >= n) break;
        const char s = d[i];
        if (s == '\'') {
            const int hi = i + 1 < n ? hexDigit(d[i + 1]) : -1;
            const int lo = i + 2 < n ? hexDigit(d[i + 2]) : -1;
            if (hi < 0 || lo < 0) {  // broken escape: dropped
                // Steps over the quote only, so what follows is read again as ordinary input: \'4g
                // yields the bytes 4 and g.
                ++i;
                continue;
            }
            i_ = i + 3;
            t.kind = TTokenKind::Byte;
            // For example \'cb gives 12 * 16 + 11 = 203. The escaped flag lets the caller tell
            // such a byte from one that stood literally in the source.
            t.ch = static_cast<unsigned char>(hi * 16 + lo);
            t.escaped = true;
            return t;
        }
        // A control symbol is exactly one character, with no parameter and no delimiter, so a
        // blank after it remains text. A line end directly after a backslash also arrives here as
        // a symbol, although a bare one is skipped.
        if (!isAlpha(s)) {
            i_ = i + 1;
            t.kind = TTokenKind::Symbol;
            t.ch = static_cast<unsigned char>(s);
            return t;
        }
        const size_t from = i;
        const size_t cut = std::min(n, from + 32);
        uint32_t sum = 0;
        while (i < cut && isAlpha(d[i])) sum = sum * 31 + static_cast<unsigned char>(d[i++]);
        t.kind = TTokenKind::Word;
        t.word = std::string_view(d + from, i - from);
        t.id = wordIdAt(t.word, slotOf(sum, t.word.size()));
        while (i < n && isAlpha(d[i])) ++i;  // over-long names are cut, not split
        bool negative = false;
        // The minus belongs to the word only when a digit follows; otherwise it stays in the input
        // and becomes a text byte.
        if (i + 1 < n && d[i] == '-' && isDigit(d[i + 1])) {
            negative = true;
            ++i;
        }
        int64_t v = 0;
        while (i < n && isDigit(d[i])) {
            t.hasParam = true;
            // Growth stops once the value passes the int32 range, so v cannot overflow 64 bits
            // however many digits come, yet the digits are still consumed. With 99999999999, v
            // stops at 9999999999 and is clamped below to 2147483647.
            if (v <= std::numeric_limits<int32_t>::max()) v = v * 10 + (d[i] - '0');
            ++i;
        }
        if (negative) v = -v;
        if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
        if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
        t.param = static_cast<int32_t>(v);
        // Just one blank is swallowed; a second one is text.
        if (i < n && d[i] == ' ') ++i;  // the delimiting blank belongs to the word
        // The raw bytes must be jumped over as a block, because braces or backslashes among them
        // would otherwise be read as markup. In \bin3 a}b the data is a}b. A negative length
        // counts as 0, and one beyond the input is cut to what remains.
        if (t.id == TWordId::bin && t.hasParam) {
            const size_t len = static_cast<size_t>(std::max<int32_t>(0, t.param));
            const size_t take = std::min(len, n - i);
            t.kind = TTokenKind::Binary;
            t.word = std::string_view(d + i, take);
            i += take;
        }
        i_ = i;
        return t;
    }
    // Here i equals n, so further calls return the same default token.
    i_ = i;
    return TToken{};
}

// Appends to out without clearing it, and may add nothing when i_ already stands at a brace or
// control word. A caller that loops must therefore call Next() to get past the stopping point.
void TRtfTokenizer::TakeText(std::string& out) {
    const size_t n = s_.size();
    const char* d = s_.data();
    size_t i = i_;
    // Bytes gather in a small buffer and join out in blocks.
    char buf[256];
    size_t used = 0;
    while (i < n) {
        // One pass adds at most one byte, so flushing at 255 leaves the buffer with room for the
        // next.
        if (used + 2 > sizeof buf) {
            out.append(buf, used);
            used = 0;
        }
        const unsigned char c = static_cast<unsigned char>(d[i]);
        if (kPlain[c]) {
            buf[used++] = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n' || c == '\0') {
            ++i;
            continue;
        }
        // Stops with i still on the brace or the backslash, so that Next() sees the construct from
        // its start.
        if (c != '\\' || i + 1 >= n) break;
        const char s = d[i + 1];
        if (s == '\'') {
            const int hi = i + 2 < n ? hexDigit(d[i + 2]) : -1;
            const int lo = i + 3 < n ? hexDigit(d[i + 3]) : -1;
            if (hi < 0 || lo < 0) break;  // a broken escape: Next() drops it
            // The decoded byte is stored whatever its value, so \'00 puts a NUL into the text
            // while a raw NUL is skipped.
            buf[used++] = static_cast<char>(hi * 16 + lo);
            i += 4;
            continue;
        }
        // Escaped backslashes and braces are plain text here, whereas Next() reports them as
        // symbols. Other symbols and control words end the run.
        if (s != '\\' && s != '{' && s != '}') break;
        buf[used++] = s;
        i += 2;
    }
    out.append(buf, used);
    i_ = i;
}

}  // namespace qx::rtf
