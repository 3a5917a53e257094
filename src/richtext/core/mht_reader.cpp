#include "richtext/core/mht_reader.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/codepage.h"
#include "base/durable_file.h"
#include "base/strings.h"

namespace qx::rtf {
namespace {

// Header lines: GMime keeps each field as an object of several strings, so their number and size
// are bounded per part (the message's own block included) and over the whole file.
constexpr size_t kMaxMhtHeaderFieldsPerPart = 1000;
constexpr size_t kMaxMhtHeaderBytesPerPart = 256u << 10;
constexpr size_t kMaxMhtHeaderFields = 65536;
constexpr size_t kMaxMhtHeaderBytes = 8u << 20;

void initGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

std::string stripAngles(std::string s) {
    s = Trim(s);
    if (s.size() >= 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A reference or location in a comparable form: %xx decoded, "\" as "/", ASCII lower case,
// query and fragment dropped.
std::string normalise(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            c = static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else if (c == '?' || c == '#') {
            break;
        }
        out += c == '\\' ? '/' : c;
    }
    return LowerCase(Trim(out));
}

// Joins a relative reference to the folder of base and folds "." and ".." segments.
std::string resolve(const std::string& base, const std::string& ref) {
    const size_t slash = base.rfind('/');
    std::string joined = (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + ref;
    // Keep a scheme and authority ("file:///c:/") as they are.
    size_t from = 0;
    const size_t scheme = joined.find("://");
    if (scheme != std::string::npos) from = scheme + 3;
    std::string head = joined.substr(0, from);
    std::vector<std::string> segs;
    for (const std::string& seg : SplitStrict(joined.substr(from), '/')) {
        if (seg == ".") continue;
        if (seg == "..") {
            if (segs.size() > 1) segs.pop_back();
            continue;
        }
        segs.push_back(seg);
    }
    return head + JoinStrings(segs, "/");
}

std::string lastSegment(const std::string& s) {
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string partBytes(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    GMimeStream* mem = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, mem);
    GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    std::string out = arr ? std::string(reinterpret_cast<const char*>(arr->data), arr->len) : std::string();
    g_object_unref(mem);
    return out;
}

struct TCollector {
    TMhtDocument& doc;
    std::string startId;  // the root's Content-ID named by multipart/related
    bool truncated = false;

    void object(GMimeObject* obj, int depth) {
        if (!obj || depth > kMaxMhtDepth) return;
        if (GMIME_IS_MULTIPART(obj)) {
            GMimeMultipart* mp = GMIME_MULTIPART(obj);
            if (startId.empty()) {
                const char* start = g_mime_object_get_content_type_parameter(obj, "start");
                if (start) startId = stripAngles(start);
            }
            const int n = g_mime_multipart_get_count(mp);
            for (int i = 0; i < n; ++i) object(g_mime_multipart_get_part(mp, i), depth + 1);
            return;
        }
        if (!GMIME_IS_PART(obj)) return;  // attached messages are not pages of this one
        if (doc.parts.size() >= kMaxMhtParts) {
            truncated = true;
            return;
        }
        GMimePart* part = GMIME_PART(obj);
        TMhtPart p;
        if (GMimeContentType* ct = g_mime_object_get_content_type(obj)) {
            // As g_mime_content_type_get_mime_type spells it, without a string to give back to GLib.
            const char* type = g_mime_content_type_get_media_type(ct);
            const char* subtype = g_mime_content_type_get_media_subtype(ct);
            p.contentType =
                LowerCase(std::string(type ? type : "text") + "/" + (subtype ? subtype : "plain"));
        }
        if (const char* cs = g_mime_object_get_content_type_parameter(obj, "charset")) p.charset = cs;
        if (const char* loc = g_mime_part_get_content_location(part)) p.location = Trim(loc);
        if (const char* id = g_mime_object_get_content_id(obj)) p.contentId = stripAngles(id);
        p.encoding = g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(part))
                         ? g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(part))
                         : "";
        p.data = partBytes(part);
        doc.parts.push_back(std::move(p));
    }
};

// The boundary a Content-Type header field declares, read by GMime's own parameter parser so
// that every spelling GMime accepts counts (any case, blanks around "=", quoted, RFC 2231
// "boundary*=" and "boundary*0=" continuations). `value` is the unfolded field body.
std::string declaredBoundary(const std::string& value) {
    GMimeContentType* type = g_mime_content_type_parse(nullptr, value.c_str());
    if (!type) return {};
    const char* boundary = g_mime_content_type_get_parameter(type, "boundary");
    std::string out = boundary ? boundary : "";
    g_object_unref(type);
    return out;
}

// The body of a "Content-Type:" header line (the name in any case, blanks before the colon
// allowed), or nothing when the line is not one.
std::optional<std::string_view> contentTypeBody(std::string_view line) {
    constexpr std::string_view kName = "content-type";
    if (line.size() <= kName.size() || !SameText(line.substr(0, kName.size()), kName)) return std::nullopt;
    size_t at = kName.size();
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size() || line[at] != ':') return std::nullopt;
    return line.substr(at + 1);
}

std::string_view trimEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// Whether a Content-Type field body names a message ("message/rfc822" and its kin), whose body
// starts with header lines of its own, or a digest, whose parts are messages unless they say
// otherwise.
bool typeIs(const std::string& value, std::string_view prefix) { return StartsText(prefix, Trim(value)); }

// How much of the file GMime may parse. GMime builds every part, and every header line, before we
// can count them, so a file of many tiny parts (or parts nested deeply, or header blocks of very
// many or very long lines) is cut at the line that would open one part too many, one level too
// deep, or take the header lines of a part or of the whole file past their bounds. One pass over
// the lines, declared boundaries kept in a map, so the scan is linear in the file.
size_t boundedMimeLength(std::string_view bytes) {
    std::unordered_map<std::string, bool> declared;  // boundary -> its multipart is a digest
    std::vector<std::string> open;  // boundaries of the multiparts we are inside, outermost first
    size_t delimiters = 0;
    // The header block being read: the message's, a part's, or an attached message's.
    bool inHeaders = true;
    bool defaultMessage = false;  // a part of a digest is a message unless its type says otherwise
    std::optional<bool> blockMessage;
    size_t blockFields = 0, blockBytes = 0, totalFields = 0, totalBytes = 0;
    auto startBlock = [&](bool digestPart) {
        inHeaders = true;
        defaultMessage = digestPart;
        blockMessage.reset();
        blockFields = blockBytes = 0;
    };
    // Counts a header line; false when it takes a bound past its limit.
    auto headerLine = [&](std::string_view line, bool field) {
        const size_t n = line.size() + 1;
        blockBytes += n;
        totalBytes += n;
        if (field) {
            ++blockFields;
            ++totalFields;
        }
        return blockFields <= kMaxMhtHeaderFieldsPerPart && blockBytes <= kMaxMhtHeaderBytesPerPart &&
               totalFields <= kMaxMhtHeaderFields && totalBytes <= kMaxMhtHeaderBytes;
    };
    size_t pos = 0;
    auto nextLine = [&](size_t from, size_t& end) {
        end = bytes.find('\n', from);
        if (end == std::string_view::npos) end = bytes.size();
        return bytes.substr(from, end - from);
    };
    while (pos < bytes.size()) {
        size_t end;
        const std::string_view raw = nextLine(pos, end);
        const std::string_view line = trimEnd(raw);
        bool delimiter = false;
        if (line.size() > 2 && line[0] == '-' && line[1] == '-') {
            std::string b(line.substr(2));
            bool close = false;
            if (!declared.count(b) && b.size() > 2 && b.compare(b.size() - 2, 2, "--") == 0) {
                b.resize(b.size() - 2);
                close = true;
            }
            if (const auto d = declared.find(b); d != declared.end()) {
                delimiter = true;
                if (++delimiters > kMaxMhtParts + static_cast<size_t>(kMaxMhtDepth)) return pos;
                const auto it = std::find(open.begin(), open.end(), b);
                if (it == open.end()) {
                    if (!close) open.push_back(b);
                } else {
                    open.erase(close ? it : it + 1, open.end());
                }
                if (open.size() > static_cast<size_t>(kMaxMhtDepth)) return pos;
                if (close) inHeaders = false;  // an epilogue follows
                else startBlock(d->second);
            }
        }
        if (!delimiter && inHeaders) {
            if (raw.empty() || raw == "\r") {
                // The block ends; an attached message's body starts with a block of its own.
                if (blockMessage.value_or(defaultMessage)) startBlock(false);
                else inHeaders = false;
                pos = end + 1;
                continue;
            }
            if (!headerLine(raw, raw[0] != ' ' && raw[0] != '\t')) return pos;
        }
        if (!delimiter) {
            if (const auto body = contentTypeBody(line)) {
                // The field with its folded continuation lines, as GMime unfolds it.
                std::string value(*body);
                while (end < bytes.size()) {
                    size_t next;
                    const std::string_view more = nextLine(end + 1, next);
                    if (more.empty() || (more[0] != ' ' && more[0] != '\t')) break;
                    if (inHeaders && !headerLine(more, false)) return end + 1;
                    value += trimEnd(more);
                    end = next;
                }
                // Compared as the delimiter lines are, without trailing blanks.
                const std::string boundary = declaredBoundary(value);
                if (const std::string_view b = trimEnd(boundary); !b.empty())
                    declared.emplace(b, typeIs(value, "multipart/digest"));
                if (inHeaders) blockMessage = typeIs(value, "message/");
            }
        }
        pos = end + 1;
    }
    return bytes.size();
}

std::string iconvName(const std::string& charset) {
    const std::string c = LowerCase(Trim(charset));
    if (c == "gb2312" || c == "gbk" || c == "x-gbk" || c == "cp936" || c == "gb_2312-80" || c == "euc-cn")
        return "GB18030";
    if (c == "big5" || c == "x-x-big5") return "BIG5";
    if (c == "utf8") return "UTF-8";
    return UpperCase(c);
}

std::string metaCharset(std::string_view html) {
    const std::string head = LowerCase(html.substr(0, 4096));
    size_t at = head.find("charset=");
    if (at == std::string::npos) return {};
    at += 8;
    while (at < head.size() && (head[at] == '"' || head[at] == '\'' || head[at] == ' ')) ++at;
    size_t end = at;
    while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' ||
                                 head[end] == '_' || head[end] == ':' || head[end] == '.'))
        ++end;
    return head.substr(at, end - at);
}

}  // namespace

const TMhtPart* TMhtDocument::Find(std::string_view reference) const {
    const std::string ref = Trim(reference);
    if (ref.empty()) return nullptr;
    if (StartsText("cid:", ref)) {
        const std::string id = normalise(stripAngles(ref.substr(4)));
        for (const TMhtPart& p : parts)
            if (!p.contentId.empty() && normalise(p.contentId) == id) return &p;
        return nullptr;
    }
    const std::string want = normalise(ref);
    for (const TMhtPart& p : parts)
        if (!p.location.empty() && normalise(p.location) == want) return &p;
    if (const TMhtPart* r = Root(); r && !r->location.empty()) {
        const std::string resolved = resolve(normalise(r->location), want);
        for (const TMhtPart& p : parts)
            if (!p.location.empty() && normalise(p.location) == resolved) return &p;
    }
    const std::string name = lastSegment(want);
    if (name.empty()) return nullptr;
    for (size_t i = 0; i < parts.size(); ++i)
        if (i != root && !parts[i].location.empty() && lastSegment(normalise(parts[i].location)) == name)
            return &parts[i];
    return nullptr;
}

bool ReadMht(std::string_view bytes, TMhtDocument& out, std::string& error) {
    out = TMhtDocument{};
    if (bytes.size() > kMaxMhtBytes) {
        error = "the page file is larger than " + std::to_string(kMaxMhtBytes >> 20) + " MB";
        return false;
    }
    initGMime();
    const size_t parsed = boundedMimeLength(bytes);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), parsed);
    if (!stream) {
        error = "the MIME reader (GMime) could not be loaded";
        return false;
    }
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
    TCollector c{out, {}};
    if (msg) c.object(g_mime_message_get_mime_part(msg), 0);
    if (msg) g_object_unref(msg);
    g_object_unref(parser);
    g_object_unref(stream);
    if (out.parts.empty()) {
        error = "not a MIME page: no parts found";
        return false;
    }
    out.root = out.parts.size();
    if (!c.startId.empty()) {
        for (size_t i = 0; i < out.parts.size(); ++i)
            if (normalise(out.parts[i].contentId) == normalise(c.startId)) out.root = i;
    }
    if (out.root == out.parts.size()) {
        for (size_t i = 0; i < out.parts.size() && out.root == out.parts.size(); ++i)
            if (out.parts[i].contentType == "text/html") out.root = i;
    }
    if (out.root == out.parts.size()) out.root = 0;
    return true;
}

bool ReadMhtFile(const std::string& fileName, TMhtDocument& out, std::string& error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName, ec);
    if (ec) {
        error = "cannot read " + fileName + ": " + ec.message();
        return false;
    }
    if (size > kMaxMhtBytes) {
        error = fileName + " is larger than " + std::to_string(kMaxMhtBytes >> 20) + " MB";
        return false;
    }
    std::string bytes;
    if (!ReadFileBytes(fileName, bytes, &error)) return false;
    if (!ReadMht(bytes, out, error)) {
        error = fileName + ": " + error;
        return false;
    }
    return true;
}

std::string HtmlToUtf8(std::string_view bytes, const std::string& declaredCharset) {
    std::string out;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        convertCodePage(bytes.substr(2), "UTF-16LE", "UTF-8", out, true);
        return out;
    }
    if (bytes.substr(0, 2) == "\xFE\xFF") {
        convertCodePage(bytes.substr(2), "UTF-16BE", "UTF-8", out, true);
        return out;
    }
    std::string cs = declaredCharset.empty() ? metaCharset(bytes) : declaredCharset;
    if (!cs.empty()) {
        const std::string name = iconvName(cs);
        if (name == "UTF-8") {
            convertCodePage(bytes, "UTF-8", "UTF-8", out, true);
            return out;
        }
        if (convertCodePage(bytes, name.c_str(), "UTF-8", out, true) || !out.empty() || bytes.empty())
            return out;
    }
    if (isValidUtf8(bytes)) return std::string(bytes);
    return fromAnsi(bytes);
}

std::string RootHtml(const TMhtDocument& doc) {
    const TMhtPart* r = doc.Root();
    if (!r) return {};
    return HtmlToUtf8(r->data, r->charset);
}

}  // namespace qx::rtf
