#include "link/core/frame_secrets.h"

#include "base/strings.h"

namespace qx {

namespace {
constexpr std::string_view kSecretKeys[] = {"pwd", "jkypwd", "EPaperKey", "password"};

bool endsItem(char c) { return c == ';' || c == '>' || c == '\r' || c == '\n'; }
}  // namespace

bool IsSecretFrameKey(std::string_view key) {
    for (auto k : kSecretKeys)
        if (SameText(key, k)) return true;
    return false;
}

std::string MaskFrameSecrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    bool atItemStart = true;
    char quote = 0;
    while (i < text.size() && text[i] != '\0') {
        const char c = text[i];
        if (quote) {
            out += c;
            if (c == quote) quote = 0;
            ++i;
            continue;
        }
        if (atItemStart && static_cast<unsigned char>(c) > ' ' && !endsItem(c)) {
            atItemStart = false;
            const std::size_t colon = text.find(':', i);
            std::size_t stop = i;
            while (stop < text.size() && text[stop] != '\0' && !endsItem(text[stop]) && text[stop] != ':')
                ++stop;
            if (colon != std::string_view::npos && colon == stop &&
                IsSecretFrameKey(text.substr(i, colon - i))) {
                out.append(text.substr(i, colon - i + 1));
                out += CN_Masked_Secret;
                // Skip the value as the decoder would read it.
                i = colon + 1;
                char q = 0;
                while (i < text.size() && text[i] != '\0') {
                    const char v = text[i];
                    if (q) {
                        if (v == q) q = 0;
                    } else if (endsItem(v)) {
                        break;
                    } else if (v == '\'' || v == '"') {
                        q = v;
                    }
                    ++i;
                }
                continue;
            }
        }
        if (endsItem(c)) atItemStart = true;
        if (c == '\'' || c == '"') quote = c;
        out += c;
        ++i;
    }
    return out;
}

std::string DescribeFrameData(const TFrameDictionary& data) {
    std::string s;
    for (const auto& [k, v] : data) {
        if (!s.empty()) s += ';';
        s += k + ":" + (IsSecretFrameKey(k) ? std::string(CN_Masked_Secret) : v);
    }
    return s;
}

}  // namespace qx
