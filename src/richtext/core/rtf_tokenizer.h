#pragma once
// Splits RTF text into groups, control words, control symbols, escaped bytes, binary data and
// text bytes. Never fails: a broken escape is dropped and what follows is read as text.
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::rtf {

enum class TTokenKind { End, GroupStart, GroupEnd, Word, Symbol, Byte, Binary };

// The control words the reader acts on; every other word is Other. Destinations the reader
// passes over whole share SkippedDestination.
enum class TWordId : uint8_t {
    Other,
    SkippedDestination,
    // document and destinations
    fonttbl,
    colortbl,
    pict,
    shppict,
    fldrslt,
    ansicpg,
    mac,
    pc,
    pca,
    deff,
    uc,
    u,
    bin,
    // characters and breaks
    par,
    sect,
    page,
    nestcell,
    cell,
    row,
    line,
    tab,
    emdash,
    endash,
    bullet,
    lquote,
    rquote,
    ldblquote,
    rdblquote,
    emspace,
    enspace,
    qmspace,
    // character format
    plain,
    f,
    fs,
    b,
    i,
    underline,
    ulnone,
    strike,
    super,
    sub,
    nosupersub,
    cf,
    cb,
    v,
    // paragraph format and tables
    pard,
    ql,
    qc,
    qr,
    qj,
    rtlpar,
    ltrpar,
    li,
    ri,
    fi,
    sb,
    sa,
    sl,
    slmult,
    intbl,
    trowd,
    cellx,
    // font and colour tables
    fcharset,
    cpg,
    panose,
    falt,
    fname,
    red,
    green,
    blue,
    // pictures
    pngblip,
    jpegblip,
    dibitmap,
    wbitmap,
    wmetafile,
    emfblip,
    macpict,
    picw,
    pich,
    picwgoal,
    pichgoal,
    picscalex,
    picscaley,
    wbmbitspixel,
    wbmplanes,
    wbmwidthbytes,
};

// The id of a control word's name (as the tokenizer cuts it).
TWordId WordId(std::string_view name);

struct TToken {
    TTokenKind kind = TTokenKind::End;
    TWordId id = TWordId::Other;  // Word
    std::string_view word;        // Word: the name; Binary: the data
    bool hasParam = false;        // Word
    int32_t param = 0;            // Word, clamped to the int32 range
    unsigned char ch = 0;         // Symbol: the character; Byte: the byte (text or \'hh)
    bool escaped = false;         // Byte: it came from \'hh
};

class TRtfTokenizer {
public:
    explicit TRtfTokenizer(std::string_view text) : s_(text) {}
    TToken Next();
    // Appends the text that follows, up to the next token of another kind, to out: text bytes,
    // \'hh pairs and the escaped \\ \{ \} as the bytes they stand for. Where a reader treats every
    // text byte alike, this gives the bytes that many Next() calls would, at a fraction of the cost.
    void TakeText(std::string& out);
    // Whether what follows may be text for TakeText (not a group brace or a control word).
    bool AtText() const {
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{' || c == '}') return false;
        if (c != '\\' || i_ + 1 >= s_.size()) return true;
        const char s = s_[i_ + 1];
        return !((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z'));
    }
    size_t Position() const { return i_; }

private:
    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace qx::rtf
