#pragma once
// Plain text of a question's rich text, for tools and logs that show a built paper without a
// rich-text view.
#include <string>

namespace qx {

// The text of an RTF document as UTF-8: paragraphs and line breaks as "\n", tabs as "\t",
// escaped bytes (\'xx) in the document's ANSI code page (\ansicpgN, else the system's),
// Unicode escapes (\uN with their \ucN replacement characters skipped), destinations that hold
// no text (font and colour tables, style sheets, pictures, \* groups) left out. Text that is not
// RTF is returned as it stands. Leading and trailing line breaks are dropped.
std::string RtfToPlainText(const std::string& rtf);

}  // namespace qx
