#pragma once
// Web pages saved as one MIME file (multipart/related): the root HTML part and the parts it
// refers to, decoded from base64 or quoted-printable. The file comes from outside: its size and
// the number and nesting of parts are bounded, and nothing is written or fetched.
#include <string>
#include <string_view>
#include <vector>

namespace qx::rtf {

struct TMhtPart {
    std::string contentType;  // lower case, e.g. "text/html"
    std::string charset;      // as declared, may be empty
    std::string location;     // Content-Location
    std::string contentId;    // Content-ID without the angle brackets
    std::string encoding;     // Content-Transfer-Encoding as read
    std::string data;         // decoded bytes
};

struct TMhtDocument {
    std::vector<TMhtPart> parts;
    size_t root = 0;  // index of the page itself

    const TMhtPart* Root() const { return root < parts.size() ? &parts[root] : nullptr; }
    // The part a reference of the page names: "cid:..." by Content-ID, anything else by
    // Content-Location, as given, resolved against the root's location, or by its last path
    // segment. Null when no part matches.
    const TMhtPart* Find(std::string_view reference) const;
};

inline constexpr size_t kMaxMhtBytes = 64u << 20;
inline constexpr size_t kMaxMhtParts = 4096;
inline constexpr int kMaxMhtDepth = 8;

// False with a message when the bytes are not a MIME document with at least one part.
bool ReadMht(std::string_view bytes, TMhtDocument& out, std::string& error);
bool ReadMhtFile(const std::string& fileName, TMhtDocument& out, std::string& error);

// An HTML page's bytes as UTF-8: the declared charset (MIME or <meta>), a byte-order mark, valid
// UTF-8, else the system ANSI code page. "gb2312" is read as GBK, of which it is a part.
std::string HtmlToUtf8(std::string_view bytes, const std::string& declaredCharset);

// The root page of a document decoded to UTF-8 (empty without a root).
std::string RootHtml(const TMhtDocument& doc);

}  // namespace qx::rtf
