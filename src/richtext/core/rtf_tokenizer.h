#pragma once
// Splits RTF text into groups, control words, control symbols, escaped bytes, binary data and
// text bytes. Never fails: a broken escape is dropped and what follows is read as text.
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::rtf {

enum class TTokenKind { End, GroupStart, GroupEnd, Word, Symbol, Byte, Binary };

struct TToken {
    TTokenKind kind = TTokenKind::End;
    std::string_view word;   // Word: the name; Binary: the data
    bool hasParam = false;   // Word
    int32_t param = 0;       // Word, clamped to the int32 range
    unsigned char ch = 0;    // Symbol: the character; Byte: the byte (text or \'hh)
    bool escaped = false;    // Byte: it came from \'hh
};

class TRtfTokenizer {
public:
    explicit TRtfTokenizer(std::string_view text) : s_(text) {}
    TToken Next();
    size_t Position() const { return i_; }

private:
    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace qx::rtf
