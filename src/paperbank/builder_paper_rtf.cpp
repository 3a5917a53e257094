#include "paperbank/builder_paper_rtf.h"

#include "richtext/core/rtf_reader.h"

namespace qx {

std::string RtfToPlainText(const std::string& rtf) {
    const rtf::TRtfReadResult r = rtf::ReadRtf(rtf);
    if (!r.ok) return rtf;
    return rtf::PlainText(r.document);
}

}  // namespace qx
