#pragma once
// The stored form of a written answer or a rich-edit blank: the editor's content as RTF in the
// ANSI code page, enciphered with AES (algorithm 2) keyed by the examinee's admission number, as
// hexadecimal text. Content whose text is blank after trimming has the empty value.
#include <cstdint>
#include <string>

#include "richtext/core/rtf_document.h"

namespace qx {

class IEncryptFactory;

struct TRichTextValueResult {
    bool ok = false;
    std::string value;  // encode: the value; decode: the RTF text
    std::string error;  // why not ok
};

// bEnc off, or no factory: the value is the RTF text itself.
TRichTextValueResult RichTextValueEncode(const rtf::TRtfDocument& doc, const std::string& admission,
                                         IEncryptFactory* factory, bool bEnc = true);

// A value blank after trimming gives no document (ok false, no error): the editor is cleared.
// A value that does not decipher or is not RTF gives ok false with the reason.
TRichTextValueResult RichTextValueDecode(const std::string& value, const std::string& admission,
                                         IEncryptFactory* factory, rtf::TRtfDocument& doc, bool bEnc = true);

}  // namespace qx
