// The enciphered rich-text value of written answers and rich-edit blanks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files/answers/rich_text_value.h"
#include "files/crypto/encrypt_factory.h"
#include "richtext/core/rtf_reader.h"

namespace {

using namespace qx;
using rtf::TRtfDocument;

// Checks that a rich-text document survives being encoded to a stored string and decoded again,
// with and without a cipher. The document built here mixes Chinese text, an emoji and one bold
// run, so a lost character or format shows up as inequality. Encoder and decoder return the same
// kind of result, and its fields are read together: ok false with an empty error means there was
// nothing to decode, while ok false with a message means a failure.
TRtfDocument Answer() {
    TRtfDocument d = rtf::DocumentFromPlainText("第一行\n第二行 with 😀");
    std::get<rtf::TRtfParagraph>(d.blocks[0]).runs[0].format.bold = true;
    return d;
}

TEST(RichTextValue, RoundTripThroughTheCipher) {
    TEncryptFactory f;
    const TRichTextValueResult enc = RichTextValueEncode(Answer(), "110101199001011234", &f);
    ASSERT_TRUE(enc.ok) << enc.error;
    EXPECT_THAT(enc.value, ::testing::MatchesRegex("[0-9A-F]+"));
    TRtfDocument back;
    // Decoding gives two outputs: back receives the parsed document, and dec.value holds the
    // decrypted RTF text that the last check reads.
    const TRichTextValueResult dec = RichTextValueDecode(enc.value, "110101199001011234", &f, back);
    ASSERT_TRUE(dec.ok) << dec.error;
    EXPECT_EQ(back, Answer());
    EXPECT_THAT(dec.value, ::testing::StartsWith("{\\rtf1\\ansi\\ansicpg936"));
}

TEST(RichTextValue, FixedTextAndKeyGiveAFixedValue) {
    TEncryptFactory f;
    const TRichTextValueResult r = RichTextValueEncode(rtf::DocumentFromPlainText("答案"), "KS0001", &f);
    ASSERT_TRUE(r.ok);
    // Pinning the whole string catches what the round trip cannot: if encoder and decoder changed
    // together they would still agree with each other, but not with values stored earlier.
    EXPECT_EQ(r.value,
              "8B000000000000000CC6AEBF836E31AC53969A87E12B655CB21DE5B54CA52837E7604B8F4CA74D62F4E0FF6E9495EE"
              "E96CC2E9F373"
              "1F369475C1FFF443C62C32B30EB4F21B8B0ED76A8FD382AAA1A8134E7CBD721F904B44535771B9D3123EEFDAA2E391"
              "83EC4F73A719"
              "1A22338AB4DB390C6E6F52C6613F0D35266CBDD571CC2E9576540AA4210CF0580C0EE6431D6C57FF43151BC742FF");
    // Decrypting directly separates the two layers, so a failure above can be traced to the RTF
    // text or to the encryption. The two characters of 答案 appear as four code page 936 bytes, b4
    // f0 and b0 b8.
    int32_t err = 0;
    EXPECT_EQ(f.Decrypt(CN_Encrypt_AES, r.value, "KS0001", err),
              "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n"
              "\\viewkind4\\uc1\r\n\\pard\\plain\\f0\\fs28 \\'b4\\'f0\\'b0\\'b8\\par\r\n}");
}

TEST(RichTextValue, BlankContentIsNoAnswer) {
    TEncryptFactory f;
    TRtfDocument formatted = rtf::DocumentFromPlainText("  \n\t\n ");
    std::get<rtf::TRtfParagraph>(formatted.blocks[0]).runs[0].format.bold = true;
    for (const TRtfDocument& d : {TRtfDocument{}, rtf::DocumentFromPlainText("\n\n"), formatted}) {
        const TRichTextValueResult r = RichTextValueEncode(d, "KS0001", &f);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value, "");
    }
    // A picture alone is an answer.
    TRtfDocument pic;
    rtf::TRtfParagraph p;
    p.runs.push_back(rtf::TRtfRun{{}, {}, std::make_shared<rtf::TRtfPicture>()});
    pic.blocks.emplace_back(p);
    EXPECT_FALSE(RichTextValueEncode(pic, "KS0001", &f).value.empty());

    for (const char* value : {"", "   ", " \r\n"}) {
        // The output starts out filled, so the check for empty blocks proves that the decoder
        // clears it even when there is nothing to decode.
        TRtfDocument back = Answer();
        const TRichTextValueResult r = RichTextValueDecode(value, "KS0001", &f, back);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.empty());
        EXPECT_TRUE(back.blocks.empty());
    }
}

TEST(RichTextValue, FailuresAreReported) {
    TEncryptFactory f;
    const std::string value = RichTextValueEncode(Answer(), "KS0001", &f).value;
    TRtfDocument back;
    const struct {
        const char* name;
        std::string value;
        std::string key;
    } cases[] = {
        {"another key", value, "KS0002"},
        {"not hexadecimal", "XYZ", "KS0001"},
        {"cut short", value.substr(0, value.size() - 5), "KS0001"},
        {"no key", value, ""},
    };
    for (const auto& c : cases) {
        const TRichTextValueResult r = RichTextValueDecode(c.value, c.key, &f, back);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
    }
    EXPECT_FALSE(RichTextValueEncode(Answer(), "", &f).ok);  // never an empty value for an answer
}

TEST(RichTextValue, WithoutCipherTheValueIsTheRtf) {
    const TRichTextValueResult r = RichTextValueEncode(Answer(), "KS0001", nullptr);
    ASSERT_TRUE(r.ok);
    EXPECT_THAT(r.value, ::testing::StartsWith("{\\rtf1"));
    TRtfDocument back;
    // Without a factory the key plays no part: this decodes with an empty key what was encoded
    // with another.
    EXPECT_TRUE(RichTextValueDecode(r.value, "", nullptr, back, false).ok);
    EXPECT_EQ(back, Answer());
}

}  // namespace
