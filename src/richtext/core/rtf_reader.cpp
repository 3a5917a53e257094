/*
 * Reads an RTF text into the document model in one pass over its tokens. TReader::Run takes
 * visible text in bulk and hands other tokens to a handler chosen by the current group's
 * destination. Settings sit on a stack, copied at an opening brace and dropped at its end;
 * unfinished text, runs, cells and rows are members outside it, because they outlive groups. Text
 * collects in the sink, becomes a run in flushRun, and runs move on into paragraphs, cells, rows
 * and blocks. The sink has to be flushed before a picture is added or a paragraph ends, or the
 * order of content is lost.
 */
#include "richtext/core/rtf_reader.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "base/codepage.h"
#include "richtext/core/rtf_codec.h"
#include "richtext/core/rtf_tokenizer.h"

namespace qx::rtf {
namespace {

constexpr int kMaxLength = 200000;  // twips; bounds indents and spacing
constexpr size_t kMaxFonts = 4096;
constexpr size_t kMaxColours = 4096;
constexpr size_t kMaxFontName = 256;  // bytes of UTF-8

int clampLength(int v) { return std::clamp(v, -kMaxLength, kMaxLength); }

// Control characters other than the tab are no text, whatever code page produced them.
void dropControls(std::string& s) {
    auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; };
    const auto first = std::find_if(s.begin(), s.end(), control);
    // The erase starts at the first control found, so a string without controls is left untouched.
    if (first != s.end()) s.erase(std::remove_if(first, s.end(), control), s.end());
}

// Where the tokens of the current group go. The value is part of TState, so nested groups inherit
// it and the end of a group brings back the outer one.
enum class TDest { Normal, Skip, FontTable, ColourTable, Picture };

struct TFont {
    std::string name;
    int charset = 0;
    int codePage = 0;  // \cpg, 0 when not given
};

struct TState {
    TDest dest = TDest::Normal;
    int font = -1;       // \f number
    TRtfCharFormat fmt;  // fontName and charset are taken from the font when text is added
    int uc = 1;
    bool hidden = false;
    TRtfParagraph para;  // properties only
    bool inTable = false;
};

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Run moves the finished document out, so a reader serves for one text and one call.
class TReader {
public:
    explicit TReader(std::string_view text) : tok_(text) {}

    TRtfDocument Run() {
        stack_.reserve(16);  // a document's usual nesting, without moving the states as it deepens
        stack_.push_back(TState{});
        depth_ = 0;
        bool started = false;
        while (true) {
            if (tok_.AtText() && overflow_ == 0 && skipCount_ == 0 && st().dest == TDest::Normal &&
                !st().hidden) {
                // Text of one state: its bytes are taken together, formatted and converted once.
                text_.clear();
                tok_.TakeText(text_);
                if (!text_.empty()) addBytes(text_);
            }
            const TToken t = tok_.Next();
            if (t.kind == TTokenKind::End) break;
            if (overflow_ > 0) {  // inside groups nested beyond the bound: only count braces
                // With 256 groups open, a further brace sets overflow_ to 1 and one inside it
                // makes 2; two closing braces bring it back to 0 and reading goes on at depth 256.
                // No state was pushed for these groups, so none is popped.
                if (t.kind == TTokenKind::GroupStart) ++overflow_;
                if (t.kind == TTokenKind::GroupEnd) --overflow_;
                continue;
            }
            if (t.kind == TTokenKind::GroupStart) {
                // The root state is already on the stack, so the first brace raises the depth
                // without a push. From then on depth_ equals stack_.size().
                if (!started) {
                    started = true;
                    ++depth_;
                    continue;
                }
                groupStart();
                continue;
            }
            if (t.kind == TTokenKind::GroupEnd) {
                if (depth_ <= 1) break;  // the document's own group ends: what follows is not read
                groupEnd();
                continue;
            }
            token(t);
        }
        finish();
        return std::move(doc_);
    }

private:
    // The reference may dangle once a group starts or ends, as stack_ then grows or shrinks.
    TState& st() { return stack_.back(); }

    // ---- text -------------------------------------------------------------------------

    std::string codePageOf(const TState& s) const {
        auto it = fonts_.find(s.font);
        // An explicit \cpg wins over the charset.
        if (it != fonts_.end() && it->second.codePage > 0) return codePageName(it->second.codePage);
        // A font the table does not know counts as charset 0, which CodePageOfCharset answers with
        // the document's own code page.
        return CodePageOfCharset(it != fonts_.end() ? it->second.charset : 0, ansiCp_);
    }

    // The font name and charset in s.fmt are overwritten from the font table here. An unknown font
    // number gives an empty name and charset 0.
    TRtfCharFormat effectiveFormat(const TState& s) const {
        TRtfCharFormat f = s.fmt;
        auto it = fonts_.find(s.font);
        if (it != fonts_.end()) {
            f.fontName = it->second.name;
            f.charset = it->second.charset;
        } else {
            f.fontName.clear();
            f.charset = 0;
        }
        return f;
    }

    // The names ConvertText is called with. 936 has to come out as CP936, the exact spelling for
    // which ConvertText uses its decoding table.
    static std::string codePageName(int cp) {
        if (cp == 65001) return "UTF-8";
        if (cp == 10000) return "MACINTOSH";
        if (cp == 950) return "BIG5";
        return "CP" + std::to_string(cp);
    }

    // Ends the pending run if its format differs from that of the text about to be added. The sink
    // takes a new format only while empty, so a run never mixes two. As the check waits for text,
    // \b\b0 with nothing between splits no run.
    void beginText(const TRtfCharFormat& f) {
        if (sinkHasText() && !(f == sinkFmt_)) flushRun();
        if (!sinkHasText()) sinkFmt_ = f;
    }
    bool sinkHasText() const { return !sinkOut_.empty() || !sinkBytes_.empty() || !sinkUnits_.empty(); }

    // The format and code page of text in the current state, worked out again only when the
    // state, the font table or the document code page changed since the last character.
    const TRtfCharFormat& currentFormat() {
        const TState& s = st();
        // fontsVersion_ stands in for comparing the whole font table, because a font entry may be
        // replaced under the same number.
        if (!curValid_ || curFont_ != s.font || curFontsVersion_ != fontsVersion_ || curAnsiCp_ != ansiCp_ ||
            !(curRaw_ == s.fmt)) {
            curRaw_ = s.fmt;
            curFont_ = s.font;
            curFontsVersion_ = fontsVersion_;
            curAnsiCp_ = ansiCp_;
            curFmt_ = effectiveFormat(s);
            // curCp_ is brought up to date together with the format, so callers must call
            // currentFormat() before they read it.
            curCp_ = codePageOf(s);
            curValid_ = true;
        }
        return curFmt_;
    }

    // Bytes are kept unconverted, because a character of two bytes arrives as two tokens and has
    // to reach ConvertText whole: D6 and D0 in CP936 make one character. Of sinkBytes_ and
    // sinkUnits_ at most one holds text, and sinkOut_ holds what came before it; the flushes here
    // and in addUnit and addText keep that order.
    void addByte(unsigned char b) {
        if (b < 0x20 && b != '\t') return;
        beginText(currentFormat());
        // Equal formats do not mean equal code pages: two fonts may share name and charset and
        // differ in \cpg.
        if (!sinkBytes_.empty() && curCp_ != sinkCp_) flushBytes();
        flushUnits();
        if (sinkBytes_.empty()) sinkCp_ = curCp_;
        sinkBytes_ += static_cast<char>(b);
    }
    // As addByte for each byte, in one go.
    void addBytes(std::string_view bytes) {
        auto control = [](char b) { return static_cast<unsigned char>(b) < 0x20 && b != '\t'; };
        size_t i = 0;
        while (i < bytes.size() && control(bytes[i])) ++i;
        // Bytes that are all controls, such as the line ends between words of the source, leave
        // the pending run and its format alone.
        if (i == bytes.size()) return;
        beginText(currentFormat());
        if (!sinkBytes_.empty() && curCp_ != sinkCp_) flushBytes();
        flushUnits();
        if (sinkBytes_.empty()) sinkCp_ = curCp_;
        // bytes[i] is no control at the top of each round, so whole stretches are copied: from
        // "ab", a line end and "cd" first "ab", then "cd".
        while (i < bytes.size()) {
            size_t j = i;
            while (j < bytes.size() && !control(bytes[j])) ++j;
            sinkBytes_.append(bytes.data() + i, j - i);
            while (j < bytes.size() && control(bytes[j])) ++j;
            i = j;
        }
    }
    void addUnit(char16_t u) {
        if (u < 0x20 && u != '\t') return;
        beginText(currentFormat());
        flushBytes();
        sinkUnits_ += u;
    }
    // For text that is already UTF-8. It skips the control filter, which lets \line put its line
    // break into the run.
    void addText(const std::string& utf8) {
        beginText(currentFormat());
        flushBytes();
        flushUnits();
        sinkOut_ += utf8;
    }
    void flushBytes() {
        if (sinkBytes_.empty()) return;
        std::string& utf8 = converted_;
        // An empty result with false means that the code page could not be opened, and fromAnsi
        // takes over. Single bad bytes also give false, but they leave U+FFFD in the output, which
        // is kept.
        if (!ConvertText(sinkBytes_, sinkCp_, kUtf8, utf8, true) && utf8.empty()) utf8 = fromAnsi(sinkBytes_);
        dropControls(utf8);
        sinkOut_ += utf8;
        sinkBytes_.clear();
    }
    void flushUnits() {
        if (sinkUnits_.empty()) return;
        sinkOut_ += Utf16ToUtf8(sinkUnits_);
        sinkUnits_.clear();
    }
    // Moves the pending text into runs_, joined to the last run if the format is the same. So
    // "a{b}c" without format changes still ends as one run, although both braces flush.
    void flushRun() {
        flushBytes();
        flushUnits();
        if (sinkOut_.empty()) return;
        if (!runs_.empty() && !runs_.back().picture && runs_.back().format == sinkFmt_)
            runs_.back().text += sinkOut_;
        else runs_.push_back(TRtfRun{sinkFmt_, std::move(sinkOut_), nullptr});
        // A moved-from string has no promised content, and sinkHasText relies on this one being
        // empty.
        sinkOut_.clear();
    }

    // ---- groups -----------------------------------------------------------------------

    void groupStart() {
        // Pending bytes are converted at the brace, so a multi-byte character does not continue
        // across it.
        flushRun();
        if (depth_ >= kMaxGroupDepth) {
            overflow_ = 1;
            return;
        }
        ++depth_;
        // The new group starts with all settings of the outer one, destination included.
        stack_.push_back(stack_.back());
        skipCount_ = 0;
        ignorable_ = false;
    }

    void groupEnd() {
        flushRun();
        // Closes an entry that no semicolon ended. This and the picture check have to run before
        // the pop and before depth_ falls, since both compare the depth at which their content
        // began.
        if (st().dest == TDest::FontTable && fontEntryDepth_ == depth_) endFontEntry();
        // Deeper groups inside the picture do not match picDepth_, so only the group that held
        // \pict ends it.
        if (st().dest == TDest::Picture && picDepth_ == depth_) endPicture();
        if (stack_.size() > 1) stack_.pop_back();
        --depth_;
        skipCount_ = 0;
        ignorable_ = false;
    }

    // ---- tokens -----------------------------------------------------------------------

    void token(const TToken& t) {
        TState& s = st();
        // Each token other than a word counts as one replacement character here. Words go through
        // and are counted in word().
        if (skipCount_ > 0 && t.kind != TTokenKind::Word) {  // replacement characters after \uN
            --skipCount_;
            return;
        }
        switch (s.dest) {
        case TDest::Skip: return;
        case TDest::FontTable: fontToken(t); return;
        case TDest::ColourTable: colourToken(t); return;
        case TDest::Picture: pictureToken(t); return;
        case TDest::Normal: break;
        }
        switch (t.kind) {
        case TTokenKind::Byte:
            if (!s.hidden) addByte(t.ch);
            return;
        case TTokenKind::Binary: return;  // binary data outside a picture has no text
        case TTokenKind::Symbol: symbol(t.ch); return;
        case TTokenKind::Word: word(t); return;
        default: return;
        }
    }

    void symbol(unsigned char c) {
        TState& s = st();
        // Looked at before the hidden check, so a \* destination inside hidden text is still
        // recognised and skipped.
        if (c == '*') {
            ignorable_ = true;
            return;
        }
        if (s.hidden) return;
        switch (c) {
        case '\\':
        case '{':
        // Escaped braces and backslashes go in as bytes and so stay in line with the code-page
        // text around them.
        case '}': addByte(c); break;
        case '~': addText("\xC2\xA0"); break;
        // The non-breaking hyphen is shown as a plain one.
        case '_': addText("-"); break;
        case '\r':
        case '\n': endParagraph(); break;  // an escaped line end is a paragraph
        case '\t': addText("\t"); break;
        default: break;  // \- optional hyphen, \: index entries and the like show nothing
        }
    }

    // Gives null for an id outside this list. word() passes the result straight to addText, which
    // cannot take null, so its group of case labels must stay in step with this switch.
    static const char* specialText(TWordId id) {
        switch (id) {
        case TWordId::emdash: return "\xE2\x80\x94";
        case TWordId::endash: return "\xE2\x80\x93";
        case TWordId::bullet: return "\xE2\x80\xA2";
        case TWordId::lquote: return "\xE2\x80\x98";
        case TWordId::rquote: return "\xE2\x80\x99";
        case TWordId::ldblquote: return "\xE2\x80\x9C";
        case TWordId::rdblquote: return "\xE2\x80\x9D";
        case TWordId::emspace: return "\xE2\x80\x83";
        case TWordId::enspace: return "\xE2\x80\x82";
        case TWordId::qmspace: return "\xE2\x80\x85";
        default: return nullptr;
        }
    }

    void word(const TToken& t) {
        TState& s = st();
        // A control word among the replacement characters counts as one and has no effect.
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        // \* holds for the next word only, so the flag is cleared before that word is looked at.
        const bool wasIgnorable = ignorable_;
        ignorable_ = false;

        // Destinations.
        switch (t.id) {
        case TWordId::fonttbl: return setDest(TDest::FontTable);
        case TWordId::colortbl: colourEntry_ = {}; return setDest(TDest::ColourTable);
        case TWordId::pict: return beginPicture();
        case TWordId::SkippedDestination: return setDest(TDest::Skip);
        default: break;
        }
        // Destinations that may follow \* and still hold content this reader shows.
        if (wasIgnorable && t.id != TWordId::shppict && t.id != TWordId::fldrslt) return setDest(TDest::Skip);

        const int p = t.param;
        // A toggle without a number turns on, as does any number but 0: \b and \b1 set bold, \b0
        // clears it.
        const bool on = !t.hasParam || p != 0;
        switch (t.id) {
        // Document.
        case TWordId::ansicpg:
            if (t.hasParam && p > 0) {
                flushRun();
                ansiCp_ = codePageName(p);
            }
            return;
        case TWordId::mac: ansiCp_ = "MACINTOSH"; return;
        case TWordId::pc: ansiCp_ = "CP437"; return;
        case TWordId::pca: ansiCp_ = "CP850"; return;
        case TWordId::deff:
            if (t.hasParam) {
                // Kept as well as spread over the open groups, because \plain goes back to it
                // later.
                deff_ = p;
                // The default font applies to text before any \f.
                for (TState& g : stack_)
                    if (g.font < 0) g.font = p;
            }
            return;
        case TWordId::uc:
            if (t.hasParam) s.uc = std::clamp(p, 0, 16);
            return;
        case TWordId::u:
            if (t.hasParam) {
                // RTF writes the parameter as a signed 16-bit number, so units from 32768 up come
                // as negatives: -10179 + 65536 = 55357, which is D83D in hex.
                if (!s.hidden) addUnit(static_cast<char16_t>(p < 0 ? p + 65536 : p));
                skipCount_ = s.uc;
            }
            return;
        // Characters and breaks.
        case TWordId::par:
        case TWordId::sect:
        case TWordId::page:
        // A cell holds paragraphs and no tables, so a cell of a nested table becomes a paragraph
        // of the cell around it.
        case TWordId::nestcell: return endParagraph();
        case TWordId::cell: return endCell();
        case TWordId::row: return endRow();
        case TWordId::line: return s.hidden ? void() : addText("\n");
        case TWordId::tab: return s.hidden ? void() : addText("\t");
        case TWordId::emdash:
        case TWordId::endash:
        case TWordId::bullet:
        case TWordId::lquote:
        case TWordId::rquote:
        case TWordId::ldblquote:
        case TWordId::rdblquote:
        case TWordId::emspace:
        case TWordId::enspace:
        case TWordId::qmspace:
            if (!s.hidden) addText(specialText(t.id));
            return;
        // Character format.
        case TWordId::plain:
            // Back to 12 points with no styles or colours, visible, in the default font; without
            // \deff that is -1, which no normal font table entry matches.
            s.fmt = TRtfCharFormat{};
            s.font = deff_;
            s.hidden = false;
            return;
        case TWordId::f:
            // Only the number is kept. Name, charset and code page are looked up when text is
            // added.
            if (t.hasParam) s.font = p;
            return;
        case TWordId::fs:
            if (t.hasParam) s.fmt.halfPoints = std::clamp(p, 2, 3276);
            return;
        case TWordId::b: s.fmt.bold = on; return;
        case TWordId::i: s.fmt.italic = on; return;
        case TWordId::underline: s.fmt.underline = on; return;
        case TWordId::ulnone: s.fmt.underline = false; return;
        case TWordId::strike: s.fmt.strike = on; return;
        case TWordId::super: s.fmt.vAlign = TVerticalAlign::Super; return;
        case TWordId::sub: s.fmt.vAlign = TVerticalAlign::Sub; return;
        case TWordId::nosupersub: s.fmt.vAlign = TVerticalAlign::Normal; return;
        case TWordId::cf: s.fmt.foreground = colour(p); return;
        case TWordId::cb: s.fmt.background = colour(p); return;
        case TWordId::v: s.hidden = on; return;
        // Paragraph format.
        case TWordId::pard:
            // \pard also leaves the table, so a paragraph belongs to a cell only if \intbl comes
            // again after it.
            s.para = TRtfParagraph{};
            s.inTable = false;
            return;
        case TWordId::ql: s.para.align = TParaAlign::Left; return;
        case TWordId::qc: s.para.align = TParaAlign::Center; return;
        case TWordId::qr: s.para.align = TParaAlign::Right; return;
        case TWordId::qj: s.para.align = TParaAlign::Justify; return;
        case TWordId::rtlpar: s.para.rtl = true; return;
        case TWordId::ltrpar: s.para.rtl = false; return;
        case TWordId::li: s.para.leftIndent = clampLength(p); return;
        case TWordId::ri: s.para.rightIndent = clampLength(p); return;
        case TWordId::fi: s.para.firstIndent = clampLength(p); return;
        case TWordId::sb: s.para.spaceBefore = clampLength(p); return;
        case TWordId::sa: s.para.spaceAfter = clampLength(p); return;
        case TWordId::sl: s.para.lineSpacing = clampLength(p); return;
        case TWordId::slmult: s.para.lineMultiple = on; return;
        // Tables.
        case TWordId::intbl: s.inTable = true; return;
        // Clears the cell edges but not the cells collected so far.
        case TWordId::trowd: rowCellx_.clear(); return;
        case TWordId::cellx:
            if (rowCellx_.size() < static_cast<size_t>(kMaxTableColumns)) rowCellx_.push_back(clampLength(p));
            return;
        default: return;
        }
    }

    void setDest(TDest d) {
        // Text before the destination is put into its run first, so that it is not mixed with what
        // follows.
        flushRun();
        st().dest = d;
        // No group has depth -1, so groupEnd closes no entry until \f opens one.
        if (d == TDest::FontTable) fontEntryDepth_ = -1;
    }

    // An index outside the table gives no colour, the same as an empty entry, and the text is then
    // drawn in the automatic colour.
    std::optional<TRtfColor> colour(int index) const {
        if (index < 0 || static_cast<size_t>(index) >= colours_.size()) return std::nullopt;
        return colours_[static_cast<size_t>(index)];
    }

    // ---- font table -------------------------------------------------------------------

    std::string fontCodePage() const {
        // The same choice as codePageOf, made for the entry still being read, which is not in
        // fonts_ yet.
        return font_.codePage > 0 ? codePageName(font_.codePage) : CodePageOfCharset(font_.charset, ansiCp_);
    }
    void flushNameBytes() {
        if (nameBytes_.empty()) return;
        std::string utf8;
        const std::string cp = fontCodePage();
        if (!ConvertText(nameBytes_, cp, "UTF-8", utf8, true) && utf8.empty()) utf8 = fromAnsi(nameBytes_);
        dropControls(utf8);
        utf8.erase(std::remove(utf8.begin(), utf8.end(), '\t'), utf8.end());
        nameOut_ += utf8;
        nameBytes_.clear();
    }
    void flushNameUnits() {
        if (nameUnits_.empty()) return;
        nameOut_ += Utf16ToUtf8(nameUnits_);
        nameUnits_.clear();
    }
    // Stops the collecting at about 1024 bytes, so that an endless name costs no memory. A UTF-16
    // unit counts as three bytes, the most it takes in UTF-8. The final cut to 256 is made in
    // endFontEntry.
    bool nameFull() const {
        return nameOut_.size() + nameBytes_.size() + nameUnits_.size() * 3 >= kMaxFontName * 4;
    }

    void fontToken(const TToken& t) {
        if (t.kind == TTokenKind::Word) {
            if (ignorable_) {  // {\*\panose ...}, {\*\falt ...}
                ignorable_ = false;
                st().dest = TDest::Skip;
                return;
            }
            if (t.id == TWordId::f && t.hasParam) {
                // An entry may lack its semicolon, so a new \f first stores the one before it.
                endFontEntry();
                fontNum_ = t.param;
                fontEntryDepth_ = depth_;
                // The charset and code page of the entry are reset here, so they take effect only
                // when they follow \f.
                font_ = TFont{};
                nameBytes_.clear();
                nameUnits_.clear();
                nameOut_.clear();
                inFont_ = true;
            } else if (t.id == TWordId::fcharset && t.hasParam) {
                font_.charset = t.param;
            } else if (t.id == TWordId::cpg && t.hasParam) {
                font_.codePage = t.param;
            } else if (t.id == TWordId::u && t.hasParam) {
                const char16_t u = static_cast<char16_t>(t.param < 0 ? t.param + 65536 : t.param);
                if (inFont_ && u >= 0x20 && !nameFull()) {
                    // Bytes that came before this unit are converted first, which keeps the name's
                    // characters in order.
                    flushNameBytes();
                    nameUnits_ += u;
                }
                // Set even when the unit is not kept, or its replacement character would end up in
                // the name.
                skipCount_ = st().uc;
            } else if (t.id == TWordId::panose || t.id == TWordId::falt || t.id == TWordId::fname) {
                // Skips to the end of the current group; the font table destination comes back
                // when that group closes.
                st().dest = TDest::Skip;
            }
            return;
        }
        if (t.kind == TTokenKind::Symbol && t.ch == '*') {
            ignorable_ = true;
            return;
        }
        const bool literal = t.kind == TTokenKind::Symbol && (t.ch == '\\' || t.ch == '{' || t.ch == '}');
        if ((t.kind == TTokenKind::Byte || literal) && inFont_) {
            // A plain semicolon ends the name, while an escaped one is part of it.
            if (t.ch == ';' && !t.escaped && !literal) {
                endFontEntry();
                return;
            }
            if (t.ch < 0x20 || nameFull()) return;
            flushNameUnits();
            nameBytes_ += static_cast<char>(t.ch);
        }
    }

    void endFontEntry() {
        // A semicolon, the next \f and the end of the group all lead here. The first to come
        // stores the entry and the others find inFont_ false.
        if (!inFont_) return;
        inFont_ = false;
        flushNameBytes();
        flushNameUnits();
        std::string name = std::move(nameOut_);
        nameOut_.clear();
        while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
        while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.erase(0, 1);
        if (name.size() > kMaxFontName) {  // cut at a character boundary
            // name[cut] is the first byte to go. If a three-byte character fills bytes 255 to 257,
            // byte 256 is a continuation byte, so cut steps back to 255 and the character goes as
            // a whole.
            size_t cut = kMaxFontName;
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
            name.resize(cut);
            while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
        }
        font_.name = name;
        // When the table is full, a number already in it can still be redefined.
        if (fonts_.size() < kMaxFonts || fonts_.count(fontNum_)) fonts_[fontNum_] = font_;
        // Makes currentFormat look the font up again, even if the number in use has not changed.
        ++fontsVersion_;
    }

    // ---- colour table -----------------------------------------------------------------

    void colourToken(const TToken& t) {
        if (t.kind == TTokenKind::Word) {
            const uint8_t v = static_cast<uint8_t>(std::clamp(t.param, 0, 255));
            uint8_t* c = t.id == TWordId::red     ? &colourEntry_.r
                         : t.id == TWordId::green ? &colourEntry_.g
                         : t.id == TWordId::blue  ? &colourEntry_.b
                                                  : nullptr;
            if (c) {
                *c = v;
                // Tells a black given as zeros from an entry with no components, which means
                // automatic.
                colourSet_ = true;
            }
            return;
        }
        if (t.kind == TTokenKind::Byte && t.ch == ';') {
            // Empty entries are stored too, because \cf and \cb count them: in
            // ";\red255\green0\blue0;" index 0 is automatic and index 1 is red.
            if (colours_.size() < kMaxColours)
                colours_.push_back(colourSet_ ? std::optional<TRtfColor>(colourEntry_) : std::nullopt);
            colourEntry_ = {};
            colourSet_ = false;
        }
    }

    // ---- pictures ---------------------------------------------------------------------

    void beginPicture() {
        // Text in front of the picture has to be in runs_ before the picture's own run is added in
        // endPicture.
        flushRun();
        if (pic_) {  // a picture inside a picture: its data is not ours to show
            st().dest = TDest::Skip;
            return;
        }
        st().dest = TDest::Picture;
        picDepth_ = depth_;
        pic_ = std::make_shared<TRtfPicture>();
        // Format and visibility are taken at \pict, so words inside the picture group cannot
        // change them.
        picFmt_ = effectiveFormat(st());
        picHidden_ = st().hidden;
        nibble_ = -1;
        picTooBig_ = false;
    }

    void pictureToken(const TToken& t) {
        TRtfPicture& p = *pic_;
        if (t.kind == TTokenKind::Word) {
            if (ignorable_) {  // {\*\blipuid ...} and the like
                ignorable_ = false;
                st().dest = TDest::Skip;
                return;
            }
            const int v = t.param;
            switch (t.id) {
            case TWordId::pngblip: p.kind = TPictureKind::Png; break;
            case TWordId::jpegblip: p.kind = TPictureKind::Jpeg; break;
            case TWordId::dibitmap: p.kind = TPictureKind::Dib; break;
            case TWordId::wbitmap: p.kind = TPictureKind::Ddb; break;
            case TWordId::wmetafile: p.kind = TPictureKind::Wmf; break;
            case TWordId::emfblip: p.kind = TPictureKind::Emf; break;
            case TWordId::macpict: p.kind = TPictureKind::Other; break;
            case TWordId::picw: p.picw = std::clamp(v, 0, kMaxLength); break;
            case TWordId::pich: p.pich = std::clamp(v, 0, kMaxLength); break;
            case TWordId::picwgoal: p.goalw = std::clamp(v, 0, kMaxLength); break;
            case TWordId::pichgoal: p.goalh = std::clamp(v, 0, kMaxLength); break;
            case TWordId::picscalex: p.scalex = std::clamp(v, 1, 10000); break;
            case TWordId::picscaley: p.scaley = std::clamp(v, 1, 10000); break;
            case TWordId::wbmbitspixel: p.wbmBitsPixel = std::clamp(v, 0, 64); break;
            case TWordId::wbmplanes: p.wbmPlanes = std::clamp(v, 0, 64); break;
            case TWordId::wbmwidthbytes: p.wbmWidthBytes = std::clamp(v, 0, 1 << 20); break;
            default: break;
            }
            return;
        }
        if (t.kind == TTokenKind::Symbol && t.ch == '*') {
            ignorable_ = true;
            return;
        }
        if (t.kind == TTokenKind::Binary) {
            // Binary data joins the same buffer as the bytes decoded from hex digits, under the
            // same limits.
            appendPictureBytes(t.word);
            return;
        }
        if (t.kind == TTokenKind::Byte && !t.escaped) {
            const int h = hexValue(t.ch);
            // Spaces and line ends between digits are passed over and leave a waiting first digit
            // in place.
            if (h < 0) return;
            if (nibble_ < 0) {
                nibble_ = h;
            } else {
                // Two digits make a byte, the high one first: 4 and D give 4 * 16 + 13 = 77.
                const char b = static_cast<char>(nibble_ * 16 + h);
                nibble_ = -1;
                appendPictureBytes(std::string_view(&b, 1));
            }
        }
    }

    void appendPictureBytes(std::string_view bytes) {
        if (picTooBig_) return;
        // pictureBytes_ counts finished pictures only, so the current one is added for the
        // document's limit. One byte too many drops the whole picture, and picTooBig_ then turns
        // away the rest of its data.
        if (pic_->data.size() + bytes.size() > kMaxPictureBytes ||
            pictureBytes_ + pic_->data.size() + bytes.size() > kMaxDocumentPictureBytes) {
            picTooBig_ = true;  // shown as an empty box of its size
            pic_->data.clear();
            pic_->data.shrink_to_fit();
            return;
        }
        pic_->data.append(bytes);
    }

    void endPicture() {
        std::shared_ptr<TRtfPicture> p = std::move(pic_);
        pic_.reset();
        // The kind Other is not decodable, so the size read from the control words is all that is
        // used.
        if (picTooBig_) p->kind = TPictureKind::Other;
        pictureBytes_ += p->data.size();
        if (picHidden_) return;
        // A stem is never made of thousands of pictures; past the cap they are dropped so that a
        // crafted file cannot make the view lay out without end.
        if (++pictureCount_ > kMaxDocumentPictures) return;
        // Runs only when \picw gave no width.
        if (p->kind == TPictureKind::Dib && p->picw == 0 && p->data.size() >= 12) {
            // The size of a device-independent bitmap is in its header.
            const std::string bmp = BitmapFileBytes(*p);
            // A non-empty result proves that the header is complete and both sides are within
            // 8192, so the reads below stay inside the data and the signed 16-bit values hold.
            if (!bmp.empty()) {
                const std::string& d = p->data;
                auto u32 = [&](size_t at) {
                    return static_cast<int32_t>(static_cast<uint8_t>(d[at]) |
                                                static_cast<uint8_t>(d[at + 1]) << 8 |
                                                static_cast<uint8_t>(d[at + 2]) << 16 |
                                                static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
                };
                // The 12-byte core header has 16-bit sides at offsets 4 and 6, the longer ones
                // 32-bit sides at 4 and 8.
                const bool core = u32(0) == 12;
                auto u16 = [&](size_t at) {
                    return static_cast<int16_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1])
                                                                                  << 8);
                };
                const int w = core ? u16(4) : u32(4);
                const int h = core ? u16(6) : u32(8);
                p->picw = std::abs(w);
                // The height is negative when the rows are stored top-down.
                p->pich = std::abs(h);
            }
        }
        runs_.push_back(TRtfRun{picFmt_, {}, std::move(p)});
    }

    // ---- paragraphs and tables ----------------------------------------------------------

    TRtfParagraph takeParagraph() {
        flushRun();
        // The properties are those in force where the paragraph ends, so \qc anywhere before \par
        // centres the whole of it.
        TRtfParagraph p = st().para;
        p.runs = std::move(runs_);
        runs_.clear();
        return p;
    }

    void endParagraph() {
        TRtfParagraph p = takeParagraph();
        if (st().inTable) {
            cellParas_.push_back(std::move(p));
            return;
        }
        // The table in front must become a block before this paragraph does, or the two would
        // change places.
        closeTable();
        doc_.blocks.emplace_back(std::move(p));
    }

    void endCell() {
        // Taken even when empty, which gives each cell its one paragraph at least.
        cellParas_.push_back(takeParagraph());
        if (rowCells_.size() < static_cast<size_t>(kMaxTableColumns)) {
            rowCells_.push_back(TRtfCell{std::move(cellParas_)});
        } else {  // cells beyond the bound join the last one
            // Reached only with 64 cells in the row, so back() exists; a 65th cell adds its
            // paragraphs to the 64th.
            auto& last = rowCells_.back().paragraphs;
            for (auto& q : cellParas_) last.push_back(std::move(q));
        }
        cellParas_.clear();
    }

    void endRow() {
        // Text after the last \cell still belongs to the row and forms one more cell.
        if (!runs_.empty() || sinkHasText() || !cellParas_.empty()) endCell();
        if (rowCells_.empty()) return;
        // The edges are copied, not moved, because a following row may come without its own \trowd
        // and use them again.
        TRtfRow row{rowCellx_, std::move(rowCells_)};
        rowCells_.clear();
        auto asParagraphs = [&] {
            for (auto& c : row.cells)
                for (auto& q : c.paragraphs) doc_.blocks.emplace_back(std::move(q));
        };
        // Once a table has reached its bound, its further rows go straight into the blocks until
        // closeTable clears the flag.
        if (tableFull_) return asParagraphs();
        if (!table_) table_.emplace();
        if (table_->rows.size() >= static_cast<size_t>(kMaxTableRows)) {
            // Rows beyond the bound keep their text as plain paragraphs.
            closeTable();
            // Set after closeTable, which resets it; in the other order the next row would start a
            // new table.
            tableFull_ = true;
            return asParagraphs();
        }
        table_->rows.push_back(std::move(row));
    }

    // Moves the table and any leftover cells into the blocks. The rows go first and the leftovers
    // after them, which is their order in the text. With nothing pending it adds no block.
    void closeTable() {
        if (!cellParas_.empty() || !rowCells_.empty()) {
            // Cells that no \row ended: their text stays, as paragraphs.
            for (auto& c : rowCells_)
                for (auto& q : c.paragraphs) cellParasOrphans_.push_back(std::move(q));
            for (auto& q : cellParas_) cellParasOrphans_.push_back(std::move(q));
            rowCells_.clear();
            cellParas_.clear();
        }
        if (table_ && !table_->rows.empty()) doc_.blocks.emplace_back(std::move(*table_));
        table_.reset();
        tableFull_ = false;
        for (auto& q : cellParasOrphans_) doc_.blocks.emplace_back(std::move(q));
        cellParasOrphans_.clear();
    }

    void finish() {
        flushRun();
        // A picture whose group never closed is dropped.
        if (pic_) {
            pic_.reset();
        }
        // Text without a final \par still becomes a paragraph. After a final \par there are no
        // runs, so no empty paragraph is added at the end.
        if (!runs_.empty()) {
            TRtfParagraph p = st().para;
            p.runs = std::move(runs_);
            runs_.clear();
            if (st().inTable) cellParas_.push_back(std::move(p));
            else {
                closeTable();
                doc_.blocks.emplace_back(std::move(p));
            }
        }
        // Cells without a closing \row still make a row here. Paragraphs that no \cell ended, with
        // no cell before them, are left to closeTable, which keeps them as plain paragraphs.
        if (!rowCells_.empty()) endRow();
        closeTable();
    }

    TRtfTokenizer tok_;
    TRtfDocument doc_;
    std::vector<TState> stack_;
    int depth_ = 0;
    // Number of open groups beyond kMaxGroupDepth; 0 means that groups are read normally.
    int overflow_ = 0;
    int skipCount_ = 0;
    bool ignorable_ = false;
    std::string ansiCp_ = ansiCodePage();
    int fontsVersion_ = 0;
    // The fields from here to curCp_ are the cache of currentFormat: the inputs it last saw, and
    // the format and code page worked out from them.
    bool curValid_ = false;
    int curFont_ = -1;
    int curFontsVersion_ = -1;
    std::string curAnsiCp_;
    TRtfCharFormat curRaw_, curFmt_;
    std::string curCp_;
    int deff_ = -1;

    std::map<int, TFont> fonts_;
    TFont font_;
    int fontNum_ = 0;
    int fontEntryDepth_ = -1;
    bool inFont_ = false;
    std::string nameBytes_;
    std::u16string nameUnits_;
    std::string nameOut_;

    std::vector<std::optional<TRtfColor>> colours_;
    TRtfColor colourEntry_;
    bool colourSet_ = false;

    std::shared_ptr<TRtfPicture> pic_;
    TRtfCharFormat picFmt_;
    bool picHidden_ = false;
    int picDepth_ = 0;
    // The first hex digit of an unfinished byte, or -1 when none is waiting.
    int nibble_ = -1;
    bool picTooBig_ = false;
    size_t pictureBytes_ = 0;
    size_t pictureCount_ = 0;

    // Format of all text now in the sink. It has meaning only while sinkHasText() is true.
    TRtfCharFormat sinkFmt_;
    std::string sinkCp_;
    std::string sinkBytes_;
    std::u16string sinkUnits_;
    std::string sinkOut_;
    std::vector<TRtfRun> runs_;
    std::string text_;       // text bytes taken from the tokenizer, before they join the sink
    std::string converted_;  // the sink's bytes in UTF-8
    // ConvertText takes its code pages as std::string, so this saves building one at each flush.
    const std::string kUtf8 = "UTF-8";

    std::vector<int> rowCellx_;
    // Content moves up through these: paragraphs of the open cell, finished cells of the open row,
    // then the table's finished rows.
    std::vector<TRtfParagraph> cellParas_;
    std::vector<TRtfCell> rowCells_;
    std::optional<TRtfTable> table_;
    bool tableFull_ = false;
    std::vector<TRtfParagraph> cellParasOrphans_;
};

}  // namespace

// Charsets not listed, 0 among them, use the document's code page. The names go to ConvertText,
// and 134 has to give the same CP936 as codePageName for its table to be used.
std::string CodePageOfCharset(int charset, const std::string& ansiCodePage) {
    switch (charset) {
    case 2: return "CP1252";  // symbol fonts: their bytes are shown as they stand
    case 77: return "MACINTOSH";
    case 128: return "CP932";
    case 129: return "CP949";
    case 130: return "CP1361";
    case 134: return "CP936";
    case 136: return "BIG5";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 163: return "CP1258";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    case 254: return "CP437";
    case 255: return "CP850";
    default: return ansiCodePage;
    }
}

TRtfReadResult ReadRtf(std::string_view rtf) {
    TRtfReadResult r;
    size_t at = 0;
    while (at < rtf.size() && static_cast<unsigned char>(rtf[at]) <= ' ') ++at;
    // Only the opening is checked; a version number after it is not looked at. From here on the
    // result is ok, and a text that breaks off early gives the content read up to that point.
    if (rtf.substr(at, 5) != "{\\rtf") {
        r.error = "not an RTF document";
        return r;
    }
    r.document = TReader(rtf.substr(at)).Run();
    r.ok = true;
    return r;
}

}  // namespace qx::rtf
