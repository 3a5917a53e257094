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
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }),
            s.end());
}

enum class TDest { Normal, Skip, FontTable, ColourTable, Picture };

struct TFont {
    std::string name;
    int charset = 0;
    int codePage = 0;  // \cpg, 0 when not given
};

struct TState {
    TDest dest = TDest::Normal;
    int font = -1;  // \f number
    TRtfCharFormat fmt;  // fontName and charset are taken from the font when text is added
    int uc = 1;
    bool hidden = false;
    TRtfParagraph para;  // properties only
    bool inTable = false;
};

bool isSkippedDestination(std::string_view w) {
    static constexpr std::string_view names[] = {
        "stylesheet", "info", "header", "footer", "headerl", "headerr", "headerf", "footerl", "footerr",
        "footerf", "footnote", "annotation", "atnid", "atnauthor", "listtable", "listoverridetable", "rsidtbl",
        "generator", "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "filetbl",
        "revtbl", "fldinst", "nonshppict", "bkmkstart", "bkmkend", "pn", "pgdsctbl", "template", "userprops",
        "docvar", "xe", "tc", "txe", "private", "objdata", "nonesttables", "background", "pntxta", "pntxtb",
        "mmathPr", "wgrffmtfilter", "pgptbl", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn"};
    return std::find(std::begin(names), std::end(names), w) != std::end(names);
}

// Destinations that may follow \* and still hold content this reader shows.
bool isReadIgnorable(std::string_view w) { return w == "shppict" || w == "pict" || w == "fldrslt"; }

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool underlineWord(std::string_view w) {
    return w == "ul" || w == "uld" || w == "uldash" || w == "uldashd" || w == "uldashdd" || w == "uldb" ||
           w == "ulhwave" || w == "ulldash" || w == "ulth" || w == "ulthd" || w == "ulthdash" ||
           w == "ulthdashd" || w == "ulthdashdd" || w == "ulthldash" || w == "ululdbwave" || w == "ulw" ||
           w == "ulwave";
}

class TReader {
public:
    explicit TReader(std::string_view text) : tok_(text) {}

    TRtfDocument Run() {
        stack_.push_back(TState{});
        depth_ = 0;
        bool started = false;
        while (true) {
            const TToken t = tok_.Next();
            if (t.kind == TTokenKind::End) break;
            if (overflow_ > 0) {  // inside groups nested beyond the bound: only count braces
                if (t.kind == TTokenKind::GroupStart) ++overflow_;
                if (t.kind == TTokenKind::GroupEnd) --overflow_;
                continue;
            }
            if (t.kind == TTokenKind::GroupStart) {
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
    TState& st() { return stack_.back(); }

    // ---- text -------------------------------------------------------------------------

    std::string codePageOf(const TState& s) const {
        auto it = fonts_.find(s.font);
        if (it != fonts_.end() && it->second.codePage > 0) return codePageName(it->second.codePage);
        return CodePageOfCharset(it != fonts_.end() ? it->second.charset : 0, ansiCp_);
    }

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

    static std::string codePageName(int cp) {
        if (cp == 65001) return "UTF-8";
        if (cp == 10000) return "MACINTOSH";
        if (cp == 950) return "BIG5";
        return "CP" + std::to_string(cp);
    }

    void beginText(const TRtfCharFormat& f) {
        if (sinkHasText() && !(f == sinkFmt_)) flushRun();
        if (!sinkHasText()) sinkFmt_ = f;
    }
    bool sinkHasText() const { return !sinkOut_.empty() || !sinkBytes_.empty() || !sinkUnits_.empty(); }

    // The format and code page of text in the current state, worked out again only when the
    // state, the font table or the document code page changed since the last character.
    const TRtfCharFormat& currentFormat() {
        const TState& s = st();
        if (!curValid_ || curFont_ != s.font || curFontsVersion_ != fontsVersion_ || curAnsiCp_ != ansiCp_ ||
            !(curRaw_ == s.fmt)) {
            curRaw_ = s.fmt;
            curFont_ = s.font;
            curFontsVersion_ = fontsVersion_;
            curAnsiCp_ = ansiCp_;
            curFmt_ = effectiveFormat(s);
            curCp_ = codePageOf(s);
            curValid_ = true;
        }
        return curFmt_;
    }

    void addByte(unsigned char b) {
        if (b < 0x20 && b != '\t') return;
        beginText(currentFormat());
        if (!sinkBytes_.empty() && curCp_ != sinkCp_) flushBytes();
        flushUnits();
        if (sinkBytes_.empty()) sinkCp_ = curCp_;
        sinkBytes_ += static_cast<char>(b);
    }
    void addUnit(char16_t u) {
        if (u < 0x20 && u != '\t') return;
        beginText(currentFormat());
        flushBytes();
        sinkUnits_ += u;
    }
    void addText(const std::string& utf8) {
        beginText(currentFormat());
        flushBytes();
        flushUnits();
        sinkOut_ += utf8;
    }
    void flushBytes() {
        if (sinkBytes_.empty()) return;
        std::string utf8;
        if (!ConvertText(sinkBytes_, sinkCp_, "UTF-8", utf8, true) && utf8.empty())
            utf8 = fromAnsi(sinkBytes_);
        dropControls(utf8);
        sinkOut_ += utf8;
        sinkBytes_.clear();
    }
    void flushUnits() {
        if (sinkUnits_.empty()) return;
        sinkOut_ += Utf16ToUtf8(sinkUnits_);
        sinkUnits_.clear();
    }
    void flushRun() {
        flushBytes();
        flushUnits();
        if (sinkOut_.empty()) return;
        if (!runs_.empty() && !runs_.back().picture && runs_.back().format == sinkFmt_)
            runs_.back().text += sinkOut_;
        else
            runs_.push_back(TRtfRun{sinkFmt_, std::move(sinkOut_), nullptr});
        sinkOut_.clear();
    }

    // ---- groups -----------------------------------------------------------------------

    void groupStart() {
        flushRun();
        if (depth_ >= kMaxGroupDepth) {
            overflow_ = 1;
            return;
        }
        ++depth_;
        stack_.push_back(stack_.back());
        skipCount_ = 0;
        ignorable_ = false;
    }

    void groupEnd() {
        flushRun();
        if (st().dest == TDest::FontTable && fontEntryDepth_ == depth_) endFontEntry();
        if (st().dest == TDest::Picture && picDepth_ == depth_) endPicture();
        if (stack_.size() > 1) stack_.pop_back();
        --depth_;
        skipCount_ = 0;
        ignorable_ = false;
    }

    // ---- tokens -----------------------------------------------------------------------

    void token(const TToken& t) {
        TState& s = st();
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
        if (c == '*') {
            ignorable_ = true;
            return;
        }
        if (s.hidden) return;
        switch (c) {
        case '\\':
        case '{':
        case '}': addByte(c); break;
        case '~': addText("\xC2\xA0"); break;
        case '_': addText("-"); break;
        case '\r':
        case '\n': endParagraph(); break;  // an escaped line end is a paragraph
        case '\t': addText("\t"); break;
        default: break;  // \- optional hyphen, \: index entries and the like show nothing
        }
    }

    void word(const TToken& t) {
        const std::string_view w = t.word;
        TState& s = st();
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        const bool wasIgnorable = ignorable_;
        ignorable_ = false;

        // Destinations.
        if (w == "fonttbl") return setDest(TDest::FontTable);
        if (w == "colortbl") {
            colourEntry_ = {};
            return setDest(TDest::ColourTable);
        }
        if (w == "pict") return beginPicture();
        if (isSkippedDestination(w)) return setDest(TDest::Skip);
        if (wasIgnorable && !isReadIgnorable(w)) return setDest(TDest::Skip);

        const int p = t.param;
        const bool on = !t.hasParam || p != 0;
        // Document.
        if (w == "ansicpg" && t.hasParam && p > 0) {
            flushRun();
            ansiCp_ = codePageName(p);
            return;
        }
        if (w == "mac") ansiCp_ = "MACINTOSH";
        if (w == "pc") ansiCp_ = "CP437";
        if (w == "pca") ansiCp_ = "CP850";
        if (w == "deff" && t.hasParam) {
            deff_ = p;
            // The default font applies to text before any \f.
            for (TState& g : stack_)
                if (g.font < 0) g.font = p;
            return;
        }
        if (w == "uc" && t.hasParam) {
            s.uc = std::clamp(p, 0, 16);
            return;
        }
        if (w == "u" && t.hasParam) {
            if (!s.hidden) addUnit(static_cast<char16_t>(p < 0 ? p + 65536 : p));
            skipCount_ = s.uc;
            return;
        }
        // Characters and breaks.
        if (w == "par" || w == "sect" || w == "page") return endParagraph();
        if (w == "nestcell") return endParagraph();
        if (w == "cell") return endCell();
        if (w == "row") return endRow();
        if (w == "line") return s.hidden ? void() : addText("\n");
        if (w == "tab") return s.hidden ? void() : addText("\t");
        if (!s.hidden) {
            static const std::pair<std::string_view, const char*> specials[] = {
                {"emdash", "\xE2\x80\x94"},   {"endash", "\xE2\x80\x93"},   {"bullet", "\xE2\x80\xA2"},
                {"lquote", "\xE2\x80\x98"},   {"rquote", "\xE2\x80\x99"},   {"ldblquote", "\xE2\x80\x9C"},
                {"rdblquote", "\xE2\x80\x9D"}, {"emspace", "\xE2\x80\x83"}, {"enspace", "\xE2\x80\x82"},
                {"qmspace", "\xE2\x80\x85"}};
            for (const auto& [name, text] : specials)
                if (w == name) return addText(text);
        }
        // Character format.
        if (w == "plain") {
            s.fmt = TRtfCharFormat{};
            s.font = deff_;
            s.hidden = false;
            return;
        }
        if (w == "f" && t.hasParam) {
            s.font = p;
            return;
        }
        if (w == "fs" && t.hasParam) {
            s.fmt.halfPoints = std::clamp(p, 2, 3276);
            return;
        }
        if (w == "b") s.fmt.bold = on;
        else if (w == "i") s.fmt.italic = on;
        else if (underlineWord(w)) s.fmt.underline = on;
        else if (w == "ulnone") s.fmt.underline = false;
        else if (w == "strike" || w == "striked") s.fmt.strike = on;
        else if (w == "super") s.fmt.vAlign = TVerticalAlign::Super;
        else if (w == "sub") s.fmt.vAlign = TVerticalAlign::Sub;
        else if (w == "nosupersub") s.fmt.vAlign = TVerticalAlign::Normal;
        else if (w == "cf") s.fmt.foreground = colour(p);
        else if (w == "cb" || w == "highlight" || w == "chcbpat") s.fmt.background = colour(p);
        else if (w == "v") s.hidden = on;
        // Paragraph format.
        else if (w == "pard") {
            s.para = TRtfParagraph{};
            s.inTable = false;
        } else if (w == "ql") s.para.align = TParaAlign::Left;
        else if (w == "qc") s.para.align = TParaAlign::Center;
        else if (w == "qr") s.para.align = TParaAlign::Right;
        else if (w == "qj" || w == "qd") s.para.align = TParaAlign::Justify;
        else if (w == "rtlpar") s.para.rtl = true;
        else if (w == "ltrpar") s.para.rtl = false;
        else if (w == "li" || w == "lin") s.para.leftIndent = clampLength(p);
        else if (w == "ri" || w == "rin") s.para.rightIndent = clampLength(p);
        else if (w == "fi") s.para.firstIndent = clampLength(p);
        else if (w == "sb") s.para.spaceBefore = clampLength(p);
        else if (w == "sa") s.para.spaceAfter = clampLength(p);
        else if (w == "sl") s.para.lineSpacing = clampLength(p);
        else if (w == "slmult") s.para.lineMultiple = on;
        // Tables.
        else if (w == "intbl") s.inTable = true;
        else if (w == "trowd") rowCellx_.clear();
        else if (w == "cellx" && rowCellx_.size() < static_cast<size_t>(kMaxTableColumns))
            rowCellx_.push_back(clampLength(p));
    }

    void setDest(TDest d) {
        flushRun();
        st().dest = d;
        if (d == TDest::FontTable) fontEntryDepth_ = -1;
    }

    std::optional<TRtfColor> colour(int index) const {
        if (index < 0 || static_cast<size_t>(index) >= colours_.size()) return std::nullopt;
        return colours_[static_cast<size_t>(index)];
    }

    // ---- font table -------------------------------------------------------------------

    std::string fontCodePage() const {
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
    bool nameFull() const { return nameOut_.size() + nameBytes_.size() + nameUnits_.size() * 3 >= kMaxFontName * 4; }

    void fontToken(const TToken& t) {
        if (t.kind == TTokenKind::Word) {
            if (ignorable_) {  // {\*\panose ...}, {\*\falt ...}
                ignorable_ = false;
                st().dest = TDest::Skip;
                return;
            }
            if (t.word == "f" && t.hasParam) {
                endFontEntry();
                fontNum_ = t.param;
                fontEntryDepth_ = depth_;
                font_ = TFont{};
                nameBytes_.clear();
                nameUnits_.clear();
                nameOut_.clear();
                inFont_ = true;
            } else if (t.word == "fcharset" && t.hasParam) {
                font_.charset = t.param;
            } else if (t.word == "cpg" && t.hasParam) {
                font_.codePage = t.param;
            } else if (t.word == "u" && t.hasParam) {
                const char16_t u = static_cast<char16_t>(t.param < 0 ? t.param + 65536 : t.param);
                if (inFont_ && u >= 0x20 && !nameFull()) {
                    flushNameBytes();
                    nameUnits_ += u;
                }
                skipCount_ = st().uc;
            } else if (t.word == "panose" || t.word == "falt" || t.word == "fname") {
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
        if (!inFont_) return;
        inFont_ = false;
        flushNameBytes();
        flushNameUnits();
        std::string name = std::move(nameOut_);
        nameOut_.clear();
        while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
        while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.erase(0, 1);
        if (name.size() > kMaxFontName) {  // cut at a character boundary
            size_t cut = kMaxFontName;
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
            name.resize(cut);
            while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
        }
        font_.name = name;
        if (fonts_.size() < kMaxFonts || fonts_.count(fontNum_)) fonts_[fontNum_] = font_;
        ++fontsVersion_;
    }

    // ---- colour table -----------------------------------------------------------------

    void colourToken(const TToken& t) {
        if (t.kind == TTokenKind::Word) {
            const uint8_t v = static_cast<uint8_t>(std::clamp(t.param, 0, 255));
            uint8_t* c = t.word == "red" ? &colourEntry_.r : t.word == "green" ? &colourEntry_.g
                                                          : t.word == "blue"  ? &colourEntry_.b
                                                                              : nullptr;
            if (c) {
                *c = v;
                colourSet_ = true;
            }
            return;
        }
        if (t.kind == TTokenKind::Byte && t.ch == ';') {
            if (colours_.size() < kMaxColours)
                colours_.push_back(colourSet_ ? std::optional<TRtfColor>(colourEntry_) : std::nullopt);
            colourEntry_ = {};
            colourSet_ = false;
        }
    }

    // ---- pictures ---------------------------------------------------------------------

    void beginPicture() {
        flushRun();
        if (pic_) {  // a picture inside a picture: its data is not ours to show
            st().dest = TDest::Skip;
            return;
        }
        st().dest = TDest::Picture;
        picDepth_ = depth_;
        pic_ = std::make_shared<TRtfPicture>();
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
            const std::string_view w = t.word;
            const int v = t.param;
            if (w == "pngblip") p.kind = TPictureKind::Png;
            else if (w == "jpegblip") p.kind = TPictureKind::Jpeg;
            else if (w == "dibitmap") p.kind = TPictureKind::Dib;
            else if (w == "wbitmap") p.kind = TPictureKind::Ddb;
            else if (w == "wmetafile") p.kind = TPictureKind::Wmf;
            else if (w == "emfblip") p.kind = TPictureKind::Emf;
            else if (w == "macpict" || w == "pmmetafile") p.kind = TPictureKind::Other;
            else if (w == "picw") p.picw = std::clamp(v, 0, kMaxLength);
            else if (w == "pich") p.pich = std::clamp(v, 0, kMaxLength);
            else if (w == "picwgoal") p.goalw = std::clamp(v, 0, kMaxLength);
            else if (w == "pichgoal") p.goalh = std::clamp(v, 0, kMaxLength);
            else if (w == "picscalex") p.scalex = std::clamp(v, 1, 10000);
            else if (w == "picscaley") p.scaley = std::clamp(v, 1, 10000);
            else if (w == "wbmbitspixel") p.wbmBitsPixel = std::clamp(v, 0, 64);
            else if (w == "wbmplanes") p.wbmPlanes = std::clamp(v, 0, 64);
            else if (w == "wbmwidthbytes") p.wbmWidthBytes = std::clamp(v, 0, 1 << 20);
            return;
        }
        if (t.kind == TTokenKind::Symbol && t.ch == '*') {
            ignorable_ = true;
            return;
        }
        if (t.kind == TTokenKind::Binary) {
            appendPictureBytes(t.word);
            return;
        }
        if (t.kind == TTokenKind::Byte && !t.escaped) {
            const int h = hexValue(t.ch);
            if (h < 0) return;
            if (nibble_ < 0) {
                nibble_ = h;
            } else {
                const char b = static_cast<char>(nibble_ * 16 + h);
                nibble_ = -1;
                appendPictureBytes(std::string_view(&b, 1));
            }
        }
    }

    void appendPictureBytes(std::string_view bytes) {
        if (picTooBig_) return;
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
        if (picTooBig_) p->kind = TPictureKind::Other;
        pictureBytes_ += p->data.size();
        if (picHidden_) return;
        // A stem is never made of thousands of pictures; past the cap they are dropped so that a
        // crafted file cannot make the view lay out without end.
        if (++pictureCount_ > kMaxDocumentPictures) return;
        if (p->kind == TPictureKind::Dib && p->picw == 0 && p->data.size() >= 12) {
            // The size of a device-independent bitmap is in its header.
            const std::string bmp = BitmapFileBytes(*p);
            if (!bmp.empty()) {
                const std::string& d = p->data;
                auto u32 = [&](size_t at) {
                    return static_cast<int32_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8 |
                                                static_cast<uint8_t>(d[at + 2]) << 16 |
                                                static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
                };
                const bool core = u32(0) == 12;
                auto u16 = [&](size_t at) { return static_cast<int16_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8); };
                const int w = core ? u16(4) : u32(4);
                const int h = core ? u16(6) : u32(8);
                p->picw = std::abs(w);
                p->pich = std::abs(h);
            }
        }
        runs_.push_back(TRtfRun{picFmt_, {}, std::move(p)});
    }

    // ---- paragraphs and tables ----------------------------------------------------------

    TRtfParagraph takeParagraph() {
        flushRun();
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
        closeTable();
        doc_.blocks.emplace_back(std::move(p));
    }

    void endCell() {
        cellParas_.push_back(takeParagraph());
        if (rowCells_.size() < static_cast<size_t>(kMaxTableColumns)) {
            rowCells_.push_back(TRtfCell{std::move(cellParas_)});
        } else {  // cells beyond the bound join the last one
            auto& last = rowCells_.back().paragraphs;
            for (auto& q : cellParas_) last.push_back(std::move(q));
        }
        cellParas_.clear();
    }

    void endRow() {
        if (!runs_.empty() || sinkHasText() || !cellParas_.empty()) endCell();
        if (rowCells_.empty()) return;
        TRtfRow row{rowCellx_, std::move(rowCells_)};
        rowCells_.clear();
        auto asParagraphs = [&] {
            for (auto& c : row.cells)
                for (auto& q : c.paragraphs) doc_.blocks.emplace_back(std::move(q));
        };
        if (tableFull_) return asParagraphs();
        if (!table_) table_.emplace();
        if (table_->rows.size() >= static_cast<size_t>(kMaxTableRows)) {
            // Rows beyond the bound keep their text as plain paragraphs.
            closeTable();
            tableFull_ = true;
            return asParagraphs();
        }
        table_->rows.push_back(std::move(row));
    }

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
        if (pic_) {
            pic_.reset();
        }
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
        if (!rowCells_.empty()) endRow();
        closeTable();
    }

    TRtfTokenizer tok_;
    TRtfDocument doc_;
    std::vector<TState> stack_;
    int depth_ = 0;
    int overflow_ = 0;
    int skipCount_ = 0;
    bool ignorable_ = false;
    std::string ansiCp_ = ansiCodePage();
    int fontsVersion_ = 0;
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
    int nibble_ = -1;
    bool picTooBig_ = false;
    size_t pictureBytes_ = 0;
    size_t pictureCount_ = 0;

    TRtfCharFormat sinkFmt_;
    std::string sinkCp_;
    std::string sinkBytes_;
    std::u16string sinkUnits_;
    std::string sinkOut_;
    std::vector<TRtfRun> runs_;

    std::vector<int> rowCellx_;
    std::vector<TRtfParagraph> cellParas_;
    std::vector<TRtfCell> rowCells_;
    std::optional<TRtfTable> table_;
    bool tableFull_ = false;
    std::vector<TRtfParagraph> cellParasOrphans_;
};

}  // namespace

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
    if (rtf.substr(at, 5) != "{\\rtf") {
        r.error = "not an RTF document";
        return r;
    }
    r.document = TReader(rtf.substr(at)).Run();
    r.ok = true;
    return r;
}

}  // namespace qx::rtf
