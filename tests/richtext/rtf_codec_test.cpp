// Code-page conversion of the rich-text reader: GBK text, which the reader decodes from a table
// it fills as characters are met, gives what iconv gives, invalid and cut-off bytes included.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/codepage.h"
#include "richtext/core/rtf_codec.h"

namespace {

void ExpectSameAsIconv(const std::string& bytes) {
    std::string ours, theirs;
    const bool ok = qx::rtf::ConvertText(bytes, "CP936", "UTF-8", ours, true);
    const bool theirsOk = qx::convertCodePage(bytes, "CP936", "UTF-8", theirs, true);
    EXPECT_EQ(ok, theirsOk);
    EXPECT_EQ(ours, theirs);
}

TEST(RtfCodec, GbkTextDecodesAsIconvDecodesIt) {
    // Every pair of bytes, in runs of one first byte: valid characters, invalid second bytes
    // that are read again as the start of what follows, single bytes, and a lead byte at the end.
    for (int lead = 0; lead < 256; ++lead) {
        SCOPED_TRACE(lead);
        std::string run;
        for (int trail = 0; trail < 256; ++trail) {
            run += static_cast<char>(lead);
            run += static_cast<char>(trail);
        }
        ExpectSameAsIconv(run);
        ExpectSameAsIconv(run + static_cast<char>(lead));
    }
    // Text of mixed kinds: ASCII, GBK characters, stray high bytes.
    std::mt19937 random(7);
    for (int k = 0; k < 300; ++k) {
        std::string text;
        for (int n = static_cast<int>(random() % 40); n > 0; --n) {
            switch (random() % 3) {
            case 0: text += static_cast<char>(0x20 + random() % 0x5F); break;
            case 1:
                text += static_cast<char>(0x81 + random() % 0x7E);
                text += static_cast<char>(0x40 + random() % 0xBF);
                break;
            default: text += static_cast<char>(0x80 + random() % 0x80); break;
            }
        }
        ExpectSameAsIconv(text);
    }
    // Text in code pages without a table goes through iconv as before.
    std::string out;
    EXPECT_TRUE(qx::rtf::ConvertText("caf\xE9", "CP1252", "UTF-8", out, true));
    EXPECT_EQ(out, "caf\xC3\xA9");
}

}  // namespace
