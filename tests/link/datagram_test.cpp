// Datagrams on the wire (zlib stream of UTF-16LE, or raw UTF-16LE) and the masking of secrets in
// everything the link logs.
#include <gtest/gtest.h>

#include <zlib.h>

#include "link/core/datagram_codec.h"
#include "link/core/frame_secrets.h"
#include "link/core/wire_text.h"

using namespace qx;

namespace {

const std::string kFrame = "B>3> 46368.93750>503>0>40>stuno:604927318552;pwd:考生;Version:3.7>E";

TEST(Datagram, CompressedIsAZlibStreamOfUtf16le) {
    const std::string bytes = EncodeDatagram(kFrame, true);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]) & 0x0F, 8);  // deflate, RFC 1950 header
    EXPECT_EQ(((static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1])) % 31, 0);
    std::string raw(4096, '\0');
    uLongf len = raw.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &len,
                         reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()),
              Z_OK);
    raw.resize(len);
    EXPECT_EQ(raw, Utf8ToUtf16LE(kFrame));
    EXPECT_EQ(raw.substr(0, 4), std::string("B\0>\0", 4));  // no byte-order mark

    std::string text;
    ASSERT_TRUE(DecodeDatagram(bytes, true, text));
    EXPECT_EQ(text, kFrame);
}

TEST(Datagram, BadInputIsRefused) {
    std::string text = "left over";
    EXPECT_FALSE(DecodeDatagram("not a zlib stream", true, text));
    EXPECT_EQ(text, "");
    const std::string good = EncodeDatagram(kFrame, true);
    EXPECT_FALSE(DecodeDatagram(good.substr(0, good.size() - 3), true, text)) << "truncated stream";
    // A small datagram that would inflate beyond the cap.
    const std::string big = EncodeDatagram(std::string(100000, 'A'), true);
    EXPECT_FALSE(DecodeDatagram(big, true, text, 1000));
    EXPECT_TRUE(DecodeDatagram(big, true, text, 1u << 20));
    EXPECT_EQ(text.size(), 100000u);
}

// A few kilobytes that inflate to megabytes of frame text are refused by the default cap, which
// holds every frame the protocol sends with room to spare.
TEST(Datagram, BombsAreRefusedAtTheDefaultCapAndRealFramesPass) {
    const std::string head = "B>1> 46368.93750>306>0>";
    const std::string hint(2000000, 'A');
    const std::string data = "stuno:K2026001;RefreshType:5;HintMsg:" + hint;
    const std::string bomb = EncodeDatagram(head + std::to_string(data.size()) + ">" + data + ">E", true);
    ASSERT_LT(bomb.size(), 8192u) << "fits the client's receive buffer";
    std::string text = "left over";
    EXPECT_FALSE(DecodeDatagram(bomb, true, text));
    EXPECT_EQ(text, "");
    // Just under and just over the cap (UTF-16LE bytes).
    const std::string under(CN_Datagram_MaxInflated / 2, 'x'), over(CN_Datagram_MaxInflated / 2 + 1, 'x');
    EXPECT_TRUE(DecodeDatagram(EncodeDatagram(under, true), true, text));
    EXPECT_EQ(text.size(), under.size());
    EXPECT_FALSE(DecodeDatagram(EncodeDatagram(over, true), true, text));
    // A long notice in Chinese (3 UTF-8 bytes, 2 UTF-16 bytes each) as an invigilator might type.
    std::string notice;
    for (int i = 0; i < 1000; ++i) notice += "请停止作答";
    const std::string frame = head + "1>HintMsg:" + notice + ">E";
    ASSERT_TRUE(DecodeDatagram(EncodeDatagram(frame, true), true, text));
    EXPECT_EQ(text, frame);
}

TEST(Datagram, UncompressedOddByteAndSurrogates) {
    std::string text;
    ASSERT_TRUE(DecodeDatagram(std::string("B\0>\0E", 5), false, text));
    EXPECT_EQ(text, "B>");  // 5 bytes: 2 units, the odd byte dropped
    EXPECT_EQ(EncodeDatagram("B>", false), std::string("B\0>\0", 4));
    // A lone surrogate and an invalid UTF-8 byte each become one U+FFFD, so lengths agree.
    ASSERT_TRUE(DecodeDatagram(std::string("\x00\xD8"
                                           "A\0",
                                           4),
                               false, text));
    EXPECT_EQ(text,
              "\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(Utf16LEToUtf8(Utf8ToUtf16LE("a\xFFz")), "a\xEF\xBF\xBDz");
    EXPECT_EQ(Utf16LEToUtf8(Utf8ToUtf16LE("考\xF0\x9F\x98\x80")), "考\xF0\x9F\x98\x80");
}

TEST(Secrets, MaskedWhereverTheyStand) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {kFrame, "B>3> 46368.93750>503>0>40>stuno:604927318552;pwd:***;Version:3.7>E"},
        {"a:1;jkypwd:Zk9=;b:2", "a:1;jkypwd:***;b:2"},
        {"EPaperKey:k1>E", "EPaperKey:***>E"},
        {"PWD:x", "PWD:***"},                    // any case
        {"pwd:'a;b>c';x:1", "pwd:***;x:1"},      // a quoted value ends where the decoder ends it
        {"pwd:'never closed;x:1>E", "pwd:***"},  // an open quote runs to the end
        {"stuno:pwd:1", "stuno:pwd:1"},          // "pwd" inside a value is no key
        {"xpwd:1;pwdx:2", "xpwd:1;pwdx:2"},
        {"  pwd:1", "  pwd:***"},
        {"a:'x;pwd:1'", "a:'x;pwd:1'"},  // quoted text is a value, not an item
    };
    for (const auto& c : cases) EXPECT_EQ(MaskFrameSecrets(c.in), c.want) << c.in;

    TFrameDictionary d;
    d.Add("stuno", "1");
    d.Add("pwd", "secret");
    EXPECT_EQ(DescribeFrameData(d), "stuno:1;pwd:***");
}

TEST(Secrets, LogInfoNeverHoldsThePassword) {
    // Uncompressed: the masked text. Compressed: the hex of the masked text's stream, which
    // inflates to no password either.
    EXPECT_EQ(DatagramLogInfo(kFrame, false).find("考生"), std::string::npos);
    const std::string hex = DatagramLogInfo(kFrame, true, EncodeDatagram(kFrame, true));
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::string text;
    ASSERT_TRUE(DecodeDatagram(bytes, true, text));
    EXPECT_EQ(text, MaskFrameSecrets(kFrame));
    // Without secrets the log shows the datagram's own bytes.
    const std::string plain = "B>1> 46368.93750>509>0>1> >E";
    const std::string wire = EncodeDatagram(plain, true);
    EXPECT_EQ(DatagramLogInfo(plain, true, wire), TBytesToHexStr(wire));
}

}  // namespace
