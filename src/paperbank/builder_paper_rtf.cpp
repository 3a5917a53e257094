#include "paperbank/builder_paper_rtf.h"

#include <algorithm>

#include "base/codepage.h"
#include "richtext/core/rtf_reader.h"

namespace qx {

std::string RtfToPlainText(const std::string& rtf) {
    // The model holds text as UTF-8; RTF bytes outside ASCII are in the ANSI code page.
    const bool wide =
        std::any_of(rtf.begin(), rtf.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const rtf::TRtfReadResult r = rtf::ReadRtf(wide && isValidUtf8(rtf) ? toAnsi(rtf) : rtf);
    if (!r.ok) return rtf;
    return rtf::PlainText(r.document);
}

}  // namespace qx
