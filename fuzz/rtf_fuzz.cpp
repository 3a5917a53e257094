// Fuzzes the RTF reader: any bytes give a document; what the writer makes of that document
// reads back as the same document, and the plain text and bitmap helpers accept it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "richtext/core/rtf_reader.h"
#include "richtext/core/rtf_writer.h"

namespace {

void visitPictures(const qx::rtf::TRtfParagraph& p) {
    for (const auto& r : p.runs)
        if (r.picture) {
            (void)qx::rtf::BitmapFileBytes(*r.picture);
            (void)qx::rtf::DisplaySize(*r.picture);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Also as a document, so that inputs without the header reach the reader.
    for (const std::string& in : {bytes, "{\\rtf1\\ansi\\ansicpg936 " + bytes}) {
        const qx::rtf::TRtfReadResult r = qx::rtf::ReadRtf(in);
        if (!r.ok) continue;
        (void)qx::rtf::PlainText(r.document);
        for (const auto& b : r.document.blocks) {
            if (const auto* p = std::get_if<qx::rtf::TRtfParagraph>(&b)) {
                visitPictures(*p);
                continue;
            }
            for (const auto& row : std::get<qx::rtf::TRtfTable>(b).rows)
                for (const auto& c : row.cells)
                    for (const auto& p : c.paragraphs) visitPictures(p);
        }
        const std::string written = qx::rtf::WriteRtf(r.document);
        const qx::rtf::TRtfReadResult back = qx::rtf::ReadRtf(written);
        if (!back.ok || !(back.document == r.document)) std::abort();
    }
    return 0;
}
