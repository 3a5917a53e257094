/*
 * Turns a rich-text document into the string that is stored and back again. Encoding writes RTF
 * first and then enciphers it; decoding undoes the steps in reverse, so both need the same
 * admission number, algorithm and bEnc setting. Blank content bypasses the cipher in both
 * directions.
 */
#include "files/answers/rich_text_value.h"

#include "base/codepage.h"
#include "base/strings.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "richtext/core/rtf_reader.h"
#include "richtext/core/rtf_writer.h"

#include <stdexcept>

namespace qx {
namespace {

constexpr uint8_t kRichTextAlgo = CN_Encrypt_AES;

// The \ansicpg of the system ANSI code page ("CP936", "GBK" and "GB18030" all write 936).
int ansiCodePageNumber() {
    const std::string cp = UpperCase(ansiCodePage());
    if (StartsText("CP", cp)) {
        // "CP936" gives 936. stoi reports both a missing number and one too large for int as kinds
        // of logic_error, so neither escapes from here.
        try {
            return std::stoi(cp.substr(2));
        } catch (const std::logic_error&) {
            // not a number after "CP": the names below
        }
    }
    if (cp == "GBK" || cp == "GB18030" || cp == "GB2312") return 936;
    if (cp == "BIG5") return 950;
    if (cp == "SHIFT_JIS") return 932;
    // Any other name, a UTF-8 locale's included, also ends as 936.
    return 936;
}

}  // namespace

TRichTextValueResult RichTextValueEncode(const rtf::TRtfDocument& doc, const std::string& admission,
                                         IEncryptFactory* factory, bool bEnc) {
    TRichTextValueResult r;
    // Formatting alone, or blanks and line breaks, is no answer.
    if (Trim(rtf::PlainText(doc, {.pictureMark = true})).empty()) {
        // An empty value with ok true is a successful save of nothing, even when bEnc is on.
        r.ok = true;
        return r;
    }
    rtf::TRtfWriteOptions options;
    options.codePage = ansiCodePageNumber();
    const std::string rtfText = rtf::WriteRtf(doc, options);
    if (!bEnc || !factory) {
        r.ok = true;
        r.value = rtfText;
        return r;
    }
    int32_t err = 0;
    r.value = factory->Encrypt(kRichTextAlgo, rtfText, admission, err);
    // An empty cipher text counts as a failure even without an error code, because an empty value
    // would later read as a blank answer.
    if (err != 0 || r.value.empty()) {
        r.value.clear();
        r.error = "the answer cannot be enciphered: " + factory->GetErrorCodeInfo(err);
        return r;
    }
    r.ok = true;
    return r;
}

TRichTextValueResult RichTextValueDecode(const std::string& value, const std::string& admission,
                                         IEncryptFactory* factory, rtf::TRtfDocument& doc, bool bEnc) {
    TRichTextValueResult r;
    // Cleared before any check, so a failed decode leaves an empty document and not the previous
    // answer.
    doc = {};
    if (Trim(value).empty()) return r;
    std::string rtfText = value;
    if (bEnc && factory) {
        int32_t err = 0;
        // Blanks around the hexadecimal text are dropped before deciphering; plain RTF goes to the
        // reader untrimmed.
        rtfText = factory->Decrypt(kRichTextAlgo, Trim(value), admission, err);
        if (err != 0) {
            r.error = "the answer cannot be deciphered: " + factory->GetErrorCodeInfo(err);
            return r;
        }
    }
    rtf::TRtfReadResult read = rtf::ReadRtf(rtfText);
    if (!read.ok) {
        r.error = "the answer is not rich text: " + read.error;
        return r;
    }
    doc = std::move(read.document);
    r.ok = true;
    r.value = std::move(rtfText);
    return r;
}

}  // namespace qx
