/*
 * Carries an answer between a text editor and its stored string, through an RTF document in both
 * directions. Encoding and decoding happen elsewhere; here the results become return values, error
 * texts and editor content.
 */
#include "views/editors/rich_edit_value.h"

#include <QTextEdit>

#include "files/answers/rich_text_value.h"
#include "richtext/qt/rtf_text_document.h"

namespace qx {

std::string QX_SimpleRichEdit_RichText_Get(QTextEdit* RichEdit, bool bEnc, IEncryptFactory* factory,
                                           const std::string& admission, std::string* error) {
    if (!RichEdit) {
        if (error) *error = "no editor";
        return {};
    }
    const TRichTextValueResult r =
        RichTextValueEncode(rtf::FromTextDocument(RichEdit->document()), admission, factory, bEnc);
    // error is written only on failure, so a caller that reuses the string must empty it first.
    if (!r.ok && error) *error = r.error;
    return r.value;
}

bool QX_SimpleRichEdit_RichText_Set(QTextEdit* RichEdit, const std::string& sRichText, bool bEnc,
                                    IEncryptFactory* factory, const std::string& admission,
                                    std::string* error) {
    if (!RichEdit) {
        if (error) *error = "no editor";
        return false;
    }
    // Decoding goes into a separate document, so a value that fails halfway never touches the
    // editor.
    rtf::TRtfDocument doc;
    const TRichTextValueResult r = RichTextValueDecode(sRichText, admission, factory, doc, bEnc);
    if (!r.ok) {
        // A failure without an error text means a blank value, which empties the editor yet still
        // returns false.
        if (r.error.empty()) {
            RichEdit->clear();
        } else if (error) {
            *error = r.error;
        }
        return false;
    }
    rtf::ToTextDocument(doc, RichEdit->document());
    return true;
}

}  // namespace qx
