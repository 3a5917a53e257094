#include "paperbank/builder_paper_rtf.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "base/codepage.h"
#include "base/hex.h"
#include "base/strings.h"

namespace qx {
namespace {

bool IsSkippedDestination(const std::string& word) {
    static const char* names[] = {"fonttbl",  "colortbl",  "stylesheet", "info",       "pict",      "object",
                                  "header",   "footer",    "headerl",    "headerr",    "footerl",   "footerr",
                                  "listtable", "listoverridetable", "rsidtbl", "generator", "themedata",
                                  "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "filetbl",
                                  "revtbl",   "fldinst",   "nonshppict", "bkmkstart", "bkmkend"};
    for (const char* n : names)
        if (word == n) return true;
    return false;
}

// Collects text from three sources (plain characters, escaped ANSI bytes, UTF-16 units) and
// converts each run when the kind changes.
class TTextSink {
public:
    explicit TTextSink(std::string codePage) : codePage_(std::move(codePage)) {}
    void SetCodePage(std::string cp) {
        Flush();
        codePage_ = std::move(cp);
    }
    void Byte(unsigned char b) {
        FlushUnits();
        bytes_ += static_cast<char>(b);
    }
    void Unit(char16_t u) {
        FlushBytes();
        units_ += u;
    }
    void Text(const std::string& s) {
        Flush();
        out_ += s;
    }
    std::string Take() {
        Flush();
        return std::move(out_);
    }

private:
    void Flush() {
        FlushBytes();
        FlushUnits();
    }
    void FlushBytes() {
        if (bytes_.empty()) return;
        std::string utf8;
        if (codePage_.empty() || !convertCodePage(bytes_, codePage_.c_str(), "UTF-8", utf8, true))
            utf8 = fromAnsi(bytes_);
        out_ += utf8;
        bytes_.clear();
    }
    void FlushUnits() {
        if (units_.empty()) return;
        out_ += fromUtf16(units_);
        units_.clear();
    }
    std::string codePage_;
    std::string bytes_;
    std::u16string units_;
    std::string out_;
};

struct TGroupState {
    bool skip = false;
    int uc = 1;  // replacement characters after \uN
};

}  // namespace

std::string RtfToPlainText(const std::string& rtf) {
    const std::string head = TrimLeft(rtf);
    if (head.rfind("{\\rtf", 0) != 0) return rtf;

    TTextSink sink("");
    std::vector<TGroupState> stack{TGroupState{}};
    int pendingSkip = 0;  // replacement characters still to drop after a \uN
    const size_t n = rtf.size();
    size_t i = 0;
    auto state = [&]() -> TGroupState& { return stack.back(); };
    auto emitByte = [&](unsigned char b) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!state().skip) sink.Byte(b);
    };

    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            stack.push_back(state());
            pendingSkip = 0;
            ++i;
            continue;
        }
        if (c == '}') {
            if (stack.size() > 1) stack.pop_back();
            pendingSkip = 0;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            emitByte(static_cast<unsigned char>(c));
            ++i;
            continue;
        }
        // A control symbol or word.
        if (++i >= n) break;
        const char s = rtf[i];
        if (s == '\\' || s == '{' || s == '}') {
            emitByte(static_cast<unsigned char>(s));
            ++i;
            continue;
        }
        if (s == '\'') {
            const int hi = i + 1 < n ? hexDigitValue(rtf[i + 1]) : -1;
            const int lo = i + 2 < n ? hexDigitValue(rtf[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                emitByte(static_cast<unsigned char>(hi * 16 + lo));
                i += 3;
            } else {
                ++i;
            }
            continue;
        }
        if (s == '*') {
            state().skip = true;
            ++i;
            continue;
        }
        if (s == '\r' || s == '\n') {  // an escaped line break is a paragraph
            if (!state().skip) sink.Text("\n");
            ++i;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(s))) {
            if (!state().skip) {
                if (s == '~') sink.Text(" ");
                else if (s == '_') sink.Text("-");
            }
            ++i;
            continue;
        }
        std::string word;
        while (i < n && std::isalpha(static_cast<unsigned char>(rtf[i]))) word += rtf[i++];
        bool hasParam = false;
        bool negative = false;
        int64_t param = 0;
        if (i < n && rtf[i] == '-' && i + 1 < n && std::isdigit(static_cast<unsigned char>(rtf[i + 1]))) {
            negative = true;
            ++i;
        }
        while (i < n && std::isdigit(static_cast<unsigned char>(rtf[i]))) {
            hasParam = true;
            if (param < 100000000) param = param * 10 + (rtf[i] - '0');
            ++i;
        }
        if (negative) param = -param;
        if (i < n && rtf[i] == ' ') ++i;  // the delimiter belongs to the word

        pendingSkip = 0;
        if (word == "bin") {  // binary data: skip its bytes
            i += static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(param, static_cast<int64_t>(n - i))));
            continue;
        }
        if (IsSkippedDestination(word)) {
            state().skip = true;
            continue;
        }
        if (word == "ansicpg" && hasParam) {
            sink.SetCodePage("CP" + std::to_string(param));
            continue;
        }
        if (word == "uc" && hasParam) {
            state().uc = static_cast<int>(std::max<int64_t>(0, param));
            continue;
        }
        if (state().skip) continue;
        if (word == "u" && hasParam) {
            sink.Unit(static_cast<char16_t>(param < 0 ? param + 65536 : param));
            pendingSkip = state().uc;
        } else if (word == "par" || word == "line" || word == "sect" || word == "page") {
            sink.Text("\n");
        } else if (word == "tab") {
            sink.Text("\t");
        } else if (word == "emdash") {
            sink.Text("\xE2\x80\x94");
        } else if (word == "endash") {
            sink.Text("\xE2\x80\x93");
        } else if (word == "bullet") {
            sink.Text("\xE2\x80\xA2");
        } else if (word == "lquote") {
            sink.Text("\xE2\x80\x98");
        } else if (word == "rquote") {
            sink.Text("\xE2\x80\x99");
        } else if (word == "ldblquote") {
            sink.Text("\xE2\x80\x9C");
        } else if (word == "rdblquote") {
            sink.Text("\xE2\x80\x9D");
        }
    }

    std::string text = sink.Take();
    const size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of('\n');
    return text.substr(first, last - first + 1);
}

}  // namespace qx
