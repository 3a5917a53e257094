// Reading MHT pages: parts, transfer encodings, the root page's charset, and finding the parts a
// page refers to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include "richtext/core/mht_reader.h"
#include "richtext/support/mht_fixture.h"

namespace {

using namespace qx::rtf;
using ::testing::HasSubstr;

TEST(MhtReader, GbkPageWithBase64Pictures) {
    TMhtDocument d;
    std::string error;
    ASSERT_TRUE(ReadMht(qxtest::GbkPictureMht(), d, error)) << error;
    ASSERT_EQ(d.parts.size(), 3u);
    EXPECT_EQ(d.root, 0u);
    EXPECT_EQ(d.parts[0].contentType, "text/html");
    EXPECT_EQ(d.parts[0].charset, "gb2312");
    EXPECT_EQ(d.parts[0].encoding, "base64");
    EXPECT_EQ(d.parts[1].location, "file:///C:/rules/kcgz.files/image001.png");
    EXPECT_EQ(d.parts[1].data, qxtest::TinyPng());
    EXPECT_EQ(d.parts[2].contentId, "logo@qx");

    const std::string html = RootHtml(d);
    EXPECT_EQ(html, qxtest::GbkPageBody());

    const struct {
        const char* reference;
        int part;  // -1: none
    } refs[] = {
        {"kcgz.files/image001.png", 1},                   // relative to the page's location
        {"./kcgz.files/../kcgz.files/image001.png", 1},   // dot segments folded
        {"file:///C:/rules/kcgz.files/image001.png", 1},  // as given
        {"KCGZ.FILES\\Image001.png", 1},                  // Windows spelling
        {"kcgz.files/image001%2Epng", 1},                 // escaped
        {"other/image001.png", 1},                        // by its name
        {"cid:logo@qx", 2},
        {"cid:<logo@qx>", 2},
        {"cid:nobody", -1},
        {"missing.png", -1},
        {"", -1},
    };
    for (const auto& r : refs) {
        const TMhtPart* p = d.Find(r.reference);
        if (r.part < 0) EXPECT_EQ(p, nullptr) << r.reference;
        else EXPECT_EQ(p, &d.parts[static_cast<size_t>(r.part)]) << r.reference;
    }
}

TEST(MhtReader, QuotedPrintablePageNamedByStart) {
    TMhtDocument d;
    std::string error;
    ASSERT_TRUE(ReadMht(qxtest::QuotedPrintableMht(), d, error)) << error;
    ASSERT_EQ(d.parts.size(), 2u);
    EXPECT_EQ(d.root, 1u);  // "start" names the page, not the first part
    EXPECT_EQ(d.parts[1].encoding, "quoted-printable");
    EXPECT_THAT(RootHtml(d), HasSubstr("<h2>操作指南</h2><p>点击“我已阅读”开始考试 a=b</p>"));
    EXPECT_EQ(d.Find("style.css"), &d.parts[0]);
}

TEST(MhtReader, RefusesWhatIsNotAPage) {
    TMhtDocument d;
    std::string error;
    EXPECT_FALSE(ReadMht(std::string(kMaxMhtBytes + 1, 'x'), d, error));
    EXPECT_THAT(error, HasSubstr("larger"));
    EXPECT_FALSE(ReadMhtFile("/nonexistent/rules.mht", d, error));
    EXPECT_THAT(error, HasSubstr("/nonexistent/rules.mht"));
    // Text without MIME headers is read as one plain part, never as a crash.
    if (ReadMht("just some text", d, error)) {
        EXPECT_LE(d.parts.size(), 1u);
    }
}

TEST(MhtReader, HtmlCharsets) {
    const std::string zh = "<p>中文</p>";
    const struct {
        const char* name;
        std::string bytes;
        std::string declared;
    } cases[] = {
        {"declared gb2312 read as GBK", qxtest::Gbk(zh), "gb2312"},
        {"meta charset", qxtest::Gbk("<meta charset=\"gbk\">" + zh), ""},
        {"byte-order mark", "\xEF\xBB\xBF" + zh, ""},
        {"valid UTF-8", zh, ""},
        {"system code page", qxtest::Gbk(zh), ""},
        {"unknown charset", zh, "x-no-such-charset"},
    };
    for (const auto& c : cases) EXPECT_THAT(HtmlToUtf8(c.bytes, c.declared), HasSubstr(zh)) << c.name;
}

// Under AddressSanitizer the process's peak also holds the blocks freed while parsing, which the
// sanitizer keeps back (its quarantine, 256 MB unless set otherwise) to catch use after free.
#if defined(__SANITIZE_ADDRESS__)
#define QX_MHT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_MHT_TEST_ASAN 1
#endif
#endif
#ifdef QX_MHT_TEST_ASAN
constexpr long kMhtHeldBackMb = 256;
#else
constexpr long kMhtHeldBackMb = 0;
#endif

// Crafted pages: a flat file of very many tiny parts and a deeply nested one. Parsing stops at
// the part and depth bounds before GMime builds the rest, so memory stays small (and time: printed).
TEST(MhtReader, PartsAndNestingAreBoundedWhileParsing) {
    auto peakKb = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss;
    };
    std::string flat = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n";
    for (int i = 0; i < 900000; ++i) flat += "--b\r\n\r\nx\r\n";
    flat += "--b--\r\n";
    std::string deep = "MIME-Version: 1.0\r\n";
    for (int i = 0; i < 20000; ++i)
        deep += "Content-Type: multipart/related; boundary=\"n" + std::to_string(i) + "\"\r\n\r\n--n" +
                std::to_string(i) + "\r\n";
    deep += "Content-Type: text/html\r\n\r\n<p>x</p>\r\n";
    // The boundary in every spelling GMime reads: case, blanks around "=", RFC 2231 forms, a
    // folded header line.
    auto spelled = [](const std::string& header) {
        std::string page = "MIME-Version: 1.0\r\n" + header + "\r\n\r\n";
        for (int i = 0; i < 900000; ++i) page += "--b\r\n\r\nx\r\n";
        return page + "--b--\r\n";
    };
    const std::string upper = spelled("Content-Type: multipart/related; BOUNDARY=b");
    const std::string spaced = spelled("content-type : multipart/related; boundary = \"b\"");
    const std::string continued = spelled("Content-Type: multipart/related; boundary*0=\"b\"");
    const std::string extended = spelled("Content-Type: multipart/related; boundary*=us-ascii''%62");
    const std::string folded = spelled("Content-Type: multipart/related;\r\n\tBoundary=\"b\"");
    // Header lines: very many in one part, one field folded over very many lines, many parts
    // each just under the bound of one part, and an attached message (or a digest's part) whose
    // body is one long header block.
    std::string headers =
        "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n";
    for (int i = 0; i < 900000; ++i) headers += "X-a: b\r\n";
    headers += "\r\nx\r\n--b--\r\n";
    std::string foldedField = "MIME-Version: 1.0\r\nContent-Type: text/html\r\nX-a: b\r\n";
    for (int i = 0; i < 900000; ++i) foldedField += " c\r\n";
    foldedField += "\r\n<p>x</p>\r\n";
    std::string spread = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n";
    for (int p = 0; p < 200; ++p) {
        spread += "--b\r\n";
        for (int i = 0; i < 990; ++i) spread += "X-a: b\r\n";
        spread += "\r\nx\r\n";
    }
    spread += "--b--\r\n";
    auto attached = [](const std::string& outer, const std::string& partHeader) {
        std::string page = "MIME-Version: 1.0\r\nContent-Type: " + outer + "; boundary=\"b\"\r\n\r\n--b\r\n" +
                           partHeader + "\r\n";
        for (int i = 0; i < 900000; ++i) page += "X-a: b\r\n";
        return page + "\r\nx\r\n--b--\r\n";
    };
    const std::string message = attached("multipart/related", "Content-Type: message/rfc822\r\n");
    const std::string digest = attached("multipart/digest", "");
    const struct {
        const char* name;
        const std::string& bytes;
    } cases[] = {{"flat", flat},
                 {"deep", deep},
                 {"upper", upper},
                 {"spaced", spaced},
                 {"continued", continued},
                 {"extended", extended},
                 {"folded", folded},
                 {"header lines", headers},
                 {"folded field", foldedField},
                 {"headers over many parts", spread},
                 {"attached message", message},
                 {"digest part", digest}};
    for (const auto& c : cases) {
        const long before = peakKb();
        const auto start = std::chrono::steady_clock::now();
        TMhtDocument d;
        std::string error;
        ReadMht(c.bytes, d, error);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const long grownMb = (peakKb() - before) / 1024;
        std::printf("%s: %zu bytes, %zu parts, %lld ms, peak grew %ld MB\n", c.name, c.bytes.size(),
                    d.parts.size(), static_cast<long long>(ms.count()), grownMb);
        EXPECT_LE(d.parts.size(), kMaxMhtParts) << c.name;
        EXPECT_LT(grownMb, 20 * static_cast<long>(c.bytes.size() >> 20) + 64 + kMhtHeldBackMb) << c.name;
    }
    // Header blocks of a page cut at their bound keep the parts before them.
    {
        TMhtDocument d;
        std::string error;
        ASSERT_TRUE(ReadMht(spread, d, error)) << error;
        EXPECT_GT(d.parts.size(), 0u);
        EXPECT_LT(d.parts.size(), 200u);
    }
    // A page within the bounds is read whole as before, whatever the spelling of its boundary.
    TMhtDocument d;
    std::string error;
    ASSERT_TRUE(ReadMht(qxtest::QuotedPrintableMht(), d, error)) << error;
    EXPECT_EQ(d.parts.size(), 2u);
    const std::string small =
        "MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n boundary*0=\"a\";"
        " BOUNDARY*1=b\r\n\r\n--ab\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n"
        "--ab\r\nContent-Type: text/plain\r\n\r\ny\r\n--ab--\r\n";
    ASSERT_TRUE(ReadMht(small, d, error)) << error;
    EXPECT_EQ(d.parts.size(), 2u);
}

}  // namespace
