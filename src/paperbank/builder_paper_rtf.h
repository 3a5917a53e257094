#pragma once
// Plain text of a question's rich text, for tools and logs that show a built paper without a
// rich-text view.
#include <string>

namespace qx {

// The text of an RTF document as UTF-8, as the rich-text reader gives it (paragraphs and line
// breaks as "\n", tabs as "\t", pictures left out, leading and trailing line breaks dropped).
// Text that is not RTF is returned as it stands.
std::string RtfToPlainText(const std::string& rtf);

}  // namespace qx
