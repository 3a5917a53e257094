#pragma once
// Reads RTF into the document model. The input comes from paper packages and answer files, so
// nothing in it is trusted: group nesting, pictures and tables are bounded (see rtf_document.h),
// and broken input gives the best document that can be made of it, never a crash.
#include <string>
#include <string_view>

#include "richtext/core/rtf_document.h"

namespace qx::rtf {

struct TRtfReadResult {
    TRtfDocument document;
    bool ok = false;    // false only when the text is not RTF at all
    std::string error;  // why not; empty when ok
};

TRtfReadResult ReadRtf(std::string_view rtf);

// The iconv name of the code page that a font's \fcharset stands for; charsets 0 and 1 (ANSI and
// default) and unknown ones use the document's code page ansiCodePage (an iconv name).
std::string CodePageOfCharset(int charset, const std::string& ansiCodePage);

// The document the views load for an option whose text is empty.
inline constexpr const char* kEmptyOptionRtf =
    "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflangcl1033\\deflangfe2052{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 "
    "Times New Roman;}{\\f1\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}{\\*\\generator Msftedit "
    "5.41.21.2510;}\\viewkind4\\uc1\\pard\\kerning2\\f0\\fs21 \\lang2052\\kerning0\\f1\\par}";

}  // namespace qx::rtf
