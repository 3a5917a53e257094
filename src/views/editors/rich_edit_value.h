#pragma once
// Conversion between a written-answer editor (or a rich-edit blank) and its answer value: the
// editor's content as RTF in the ANSI code page, enciphered with AES keyed by the admission
// number, as hexadecimal text (files/answers/rich_text_value.h).
#include <string>

class QTextEdit;

namespace qx {

class IEncryptFactory;

// Editor -> value. Empty when there is no editor (error set), when the editor's text is blank
// after trimming (formatting alone is no answer), or when enciphering fails (error set).
std::string QX_SimpleRichEdit_RichText_Get(QTextEdit* RichEdit, bool bEnc, IEncryptFactory* factory,
                                           const std::string& admission, std::string* error = nullptr);

// Value -> editor. False without an editor; false with the editor cleared when the value is blank
// after trimming; false with the editor left as it was (error set) when the value does not
// decipher or is not RTF; true once the editor holds the value's content.
bool QX_SimpleRichEdit_RichText_Set(QTextEdit* RichEdit, const std::string& sRichText, bool bEnc,
                                    IEncryptFactory* factory, const std::string& admission,
                                    std::string* error = nullptr);

}  // namespace qx
