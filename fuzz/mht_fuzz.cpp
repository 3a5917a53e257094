// Fuzzes the MHT reader: any bytes give a page or an error; the root page decodes and every
// reference the page could make finds a part or none. Nothing is written anywhere.
#include <cstdint>
#include <string>

#include "richtext/core/mht_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    qx::rtf::TMhtDocument doc;
    std::string error;
    if (!qx::rtf::ReadMht(bytes, doc, error)) return 0;
    (void)qx::rtf::RootHtml(doc);
    for (const auto& p : doc.parts) {
        (void)doc.Find(p.location);
        (void)doc.Find("cid:" + p.contentId);
        (void)doc.Find("../" + p.location + "/./x");
        (void)qx::rtf::HtmlToUtf8(p.data, p.charset);
    }
    return 0;
}
