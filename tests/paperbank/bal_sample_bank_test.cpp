// Making question banks from their readable source: texts in RTF and enciphered per question,
// the worked example, generated banks, and sources that are refused without touching the target.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/base64.h"
#include "files/crypto/encrypt_factory.h"
#include "fixtures/sample_bank.h"
#include "model/config/table_info.h"
#include "paperbank/bal.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "paperbank/support/test_db.h"
#include "platform/storage/temp_files.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::json;

// Each call parses the sample JSON in the source tree again, so a test may change the object it
// gets without touching another test's copy.
json SampleSource() {
    return qx::LoadSampleBankSource(std::string(QX_SOURCE_DIR) + "/share/sample/bank/sample_bank.json");
}

// Binary mode keeps the bytes as they stand for an exact comparison. A file that cannot be opened
// yields an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Member order matters here: the table map is built from the path of the temporary folder, so the
// folder has to be declared before it.
class BalSampleBankTest : public ::testing::Test {
protected:
    // The key comes from the bank's base key and the question id; an empty id leaves the base key
    // alone. A failure comes back as text such as "<error 5>", so a matcher on the expected text
    // fails and prints the code.
    std::string Decipher(const std::string& text, const std::string& id) {
        int32_t err = 0;
        std::string plain = factory.Decrypt(qx::CN_Encrypt_AES, text,
                                            qx::TBALPublicHelper::GenerateKey("PK@&RW", id, ""), err);
        return err ? "<error " + std::to_string(err) + ">" : plain;
    }
    qxtest::TempDir dir;
    qx::TDB_TableInfo map{dir.path()};
    qx::TEncryptFactory factory;
};

TEST(PlainTextToRtfTest, WritesSimpleRtfInCodePage936) {
    // The bodies are fragments, since the header is checked apart. Braces and backslashes are
    // escaped, CR LF gives a single \par, and a Chinese character becomes its two code page bytes
    // in hex. The emoji U+1F600 is the surrogate pair D83D DE00, and RTF writes each half as a
    // signed 16-bit number: 55357 - 65536 = -10179 and 56832 - 65536 = -8704, each with "?" for
    // readers that lack Unicode.
    const struct {
        const char* plain;
        const char* body;
    } cases[] = {
        {"abc", "\\fs21 abc\\par\r\n}"},
        {"a{b}\\c", "a\\{b\\}\\\\c"},
        {"中文", "\\'d6\\'d0\\'ce\\'c4"},
        {"考生文件夹", "\\'bf\\'bc\\'c9\\'fa\\'ce\\'c4\\'bc\\'fe\\'bc\\'d0"},
        {"一\n二", "\\'d2\\'bb\\par\r\n\\'b6\\'fe"},
        {"a\r\nb\tc", "a\\par\r\nb\\tab c"},
        {"\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},  // outside the code page
    };
    for (const auto& c : cases) {
        const std::string rtf = qx::PlainTextToRtf(c.plain);
        EXPECT_THAT(rtf, StartsWith("{\\rtf1\\ansi\\ansicpg936")) << c.plain;
        EXPECT_THAT(rtf, HasSubstr(c.body)) << c.plain;
        // The loop variable is unsigned on purpose: where plain char is signed, a byte from 0x80
        // up would be negative and pass the comparison.
        for (unsigned char ch : rtf) EXPECT_LT(ch, 0x80) << c.plain;
    }
}

TEST_F(BalSampleBankTest, EveryTextDeciphersUnderItsQuestionKey) {
    const std::string bank = dir.file("sample.db");
    const qx::TSampleBankSummary s =
        qx::MakeSampleBank(qx::platform::TempFiles(), SampleSource(), bank, map, factory);
    EXPECT_EQ(s.questions, 18);
    EXPECT_EQ(s.subQuestions, 5);
    EXPECT_EQ(s.papers, 3);
    EXPECT_EQ(s.rules, 2);
    struct stat st {};
    ASSERT_EQ(stat(bank.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may write, everybody
    // else may only read.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    auto db = qxtest::OpenDatabase(bank);
    int kinds = 0;
    // The id column is aliased to one name in the three queries, so a single loop can build the
    // key for questions and sub-questions alike.
    for (const char* sql : {"select questionid as id, * from tStoreRoom",
                            "select questionid as id, * from tSubjectiveStoreRoom",
                            "select subquestionid as id, * from tSubStoreRoom"}) {
        auto ds = db->QueryBySql(sql);
        for (; !ds->Eof(); ds->Next()) {
            const std::string id = ds->FieldByName("id").AsString();
            const int kind = ds->FieldByName("questiontype").AsInteger();
            ++kinds;
            const std::string stem = ds->FieldByName("questiondescription").AsString();
            EXPECT_THAT(Decipher(stem, id), StartsWith("{\\rtf1\\ansi\\ansicpg936")) << id;
            EXPECT_THAT(Decipher(stem, ""), ::testing::Not(StartsWith("{\\rtf1")))
                << id;  // not the base key alone
            // Only the choice kinds carry options to check. The letters stop at F because a
            // question has at most six options, and the pattern allows several letters for
            // questions with more than one right answer.
            if (kind == 1 || kind == 2) {
                EXPECT_FALSE(Decipher(ds->FieldByName("choice1").AsString(), id).empty()) << id;
                EXPECT_THAT(Decipher(ds->FieldByName("answer").AsString(), id),
                            ::testing::MatchesRegex("[A-F]+"));
            }
        }
    }
    EXPECT_EQ(kinds, 18 + 1 + 5);  // the short answer also stands in the subjective store room for draws
    auto work = db->QueryBySql("select Answer from tSubjectiveStoreRoom where questionid='8001'");
    EXPECT_THAT(Decipher(work->FieldByName("Answer").AsString(), "8001"), HasSubstr("标题"));
    // Unlike the stems, this answer is compared whole: it is enciphered under the question's key
    // but holds bare text without an RTF header.
    auto fill = db->QueryBySql("select answer from tStoreRoom where questionid='4001'");
    EXPECT_EQ(Decipher(fill->FieldByName("answer").AsString(), "4001"), "1024#1024");
}

TEST_F(BalSampleBankTest, WorkedExampleIsAZipWithSampleHtml) {
    const std::string bank = dir.file("sample.db");
    qx::MakeSampleBank(qx::platform::TempFiles(), SampleSource(), bank, map, factory);
    auto db = qxtest::OpenDatabase(bank);
    // The column holds the archive as base64 text, so it is decoded first and then opened from
    // memory without a file on disk.
    const std::string b64 = qxtest::Column(
        *db, "select QuestionGroupSampleDesc from tPaperQuestionGroup where questiongroupid='G05'",
        "QuestionGroupSampleDesc");
    std::string zipBytes;
    ASSERT_TRUE(qx::base64Decode(b64, zipBytes));
    ASSERT_FALSE(zipBytes.empty());
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. The bytes stay with zipBytes, which therefore
    // must live, unchanged, until the archive is closed.
    zip_source_t* src = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    ASSERT_NE(src, nullptr);
    // ZIP_CHECKCONS adds consistency checks, so an archive whose directory and entries disagree is
    // refused here. Once opened, the archive owns the source, and closing it releases both.
    zip_t* archive = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(archive, nullptr) << zip_error_strerror(&error);
    EXPECT_EQ(zip_get_num_entries(archive, 0), 1);
    zip_file_t* f = zip_fopen(archive, "sample.html", 0);
    ASSERT_NE(f, nullptr);
    // At most 4096 bytes are read, enough for the heading looked for below. The string is then cut
    // to the count returned, which removes the unused zero bytes.
    std::string html(4096, '\0');
    const zip_int64_t got = zip_fread(f, html.data(), html.size());
    html.resize(static_cast<size_t>(got));
    zip_fclose(f);
    zip_close(archive);
    EXPECT_THAT(html, HasSubstr("<h1>操作题作答样例</h1>"));
    EXPECT_EQ(qxtest::Column(
                  *db, "select QuestionGroupSampleTime from tPaperQuestionGroup where questiongroupid='G05'",
                  "QuestionGroupSampleTime"),
              "120");
}

TEST_F(BalSampleBankTest, RefusedSourcesLeaveTheTargetAlone) {
    // Each change breaks a valid source in one place, and the message is matched as a substring.
    // The cases reach questions by position, so they depend on the order in the sample file: index
    // 0 is question 1001, index 8 is 5001 and index 14 is the composite 7001. Reordering the
    // sample would make the expected ids wrong.
    const struct {
        std::function<void(json&)> change;
        const char* message;
    } cases[] = {
        {[](json& s) { s.erase("baseKey"); }, "no \"baseKey\""},
        {[](json& s) { s["questions"][0]["kind"] = 11; }, "question 1001: \"kind\" must be 1 to 10"},
        {[](json& s) { s["questions"][1]["id"] = "1001"; }, "question 1001: duplicate id"},
        {[](json& s) { s["questions"][0]["id"] = " 1001"; }, "blank-padded"},
        {[](json& s) { s["questions"][0]["answer"] = "E"; }, "question 1001: the answer names an option"},
        {[](json& s) { s["questions"][0]["answer"] = "AB"; }, "one option letter"},
        {[](json& s) { s["questions"][0]["options"] = {"1", "2", "3", "4", "5", "6", "7"}; },
         "2 to 6 options"},
        {[](json& s) { s["questions"][0]["group"] = "G99"; }, "unknown group G99"},
        {[](json& s) { s["questions"][0]["difficulty"] = 9; }, "unknown difficulty 9"},
        {[](json& s) { s["questions"][0]["stem"] = ""; }, "no \"stem\""},
        {[](json& s) { s["questions"][8].erase("opType"); },
         "question 5001: an operation question needs \"opType\""},
        {[](json& s) { s["questions"][14]["subs"] = json::array(); },
         "question 7001: a composite question needs"},
        {[](json& s) { s["questions"][14]["subs"][0]["id"] = "1001"; }, "sub-question 1001: duplicate id"},
        {[](json& s) { s["questions"][14]["subs"][0]["weight"] = 0; }, "\"weight\" must be at least 1"},
        {[](json& s) { s["papers"][0]["questions"][0]["id"] = "4242"; }, "paper 101: unknown question 4242"},
        {[](json& s) { s["papers"][0]["module"] = "09"; }, "paper 101: unknown module 09"},
        {[](json& s) { s["papers"][0]["rule"] = 7; }, "paper 101: unknown rule 7"},
        {[](json& s) { s["modes"][0]["papers"] = "101|999"; }, "mode: unknown paper 999"},
        {[](json& s) { s["questions"][0]["examTime"] = "ten"; }, "\"examTime\" must be a whole number"},
        {[](json& s) { s = json::array(); }, "must be a JSON object"},
    };
    const std::string bank = dir.file("bank.db");
    for (const auto& c : cases) {
        // The target is written afresh for each case, so damage done by one case cannot show up as
        // a failure of the next.
        std::ofstream(bank, std::ios::trunc) << "old";
        json src = SampleSource();
        c.change(src);
        try {
            qx::MakeSampleBank(qx::platform::TempFiles(), src, bank, map, factory);
            // This records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const qx::ESampleBankError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        EXPECT_EQ(ReadFile(bank), "old") << c.message;
        int files = 0;
        // A regular file adds 1 and a folder adds 0. The target itself accounts for the single
        // file expected.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 1) << c.message;  // no temporary copy left behind
    }
}

TEST_F(BalSampleBankTest, UnreadableSourcesNameTheFile) {
    const std::string bad = dir.file("bad.json");
    // The JSON stops in the middle of a member, so the file can be read but not parsed.
    std::ofstream(bad) << "{\"baseKey\": ";
    // The inner catch checks that the message names the file and then throws again, because
    // EXPECT_THROW must see the exception leave the block to check its type.
    EXPECT_THROW(
        {
            try {
                qx::LoadSampleBankSource(bad);
            } catch (const qx::ESampleBankError& e) {
                EXPECT_THAT(e.what(), HasSubstr("bad.json"));
                throw;
            }
        },
        qx::ESampleBankError);
    EXPECT_THROW(qx::LoadSampleBankSource(dir.file("missing.json")), qx::ESampleBankError);
    // The source is valid here; the target's parent folder does not exist, and this too must
    // surface as ESampleBankError.
    EXPECT_THROW(qx::MakeSampleBank(qx::platform::TempFiles(), SampleSource(),
                                    dir.file("no/such/folder/bank.db"), map, factory),
                 qx::ESampleBankError);
}

TEST_F(BalSampleBankTest, GeneratedBanksHoldEveryKind) {
    const std::string bank = dir.file("gen.db");
    const qx::TSampleBankSummary s =
        qx::MakeSampleBank(qx::platform::TempFiles(), qx::GenerateSampleBankSource(1205), bank, map, factory);
    EXPECT_EQ(s.questions, 1205);
    EXPECT_EQ(s.subQuestions, 240 * 3);
    EXPECT_EQ(s.papers, 2);
    // Made twice, the second bank replaces the first.
    qx::MakeSampleBank(qx::platform::TempFiles(), qx::GenerateSampleBankSource(30), bank, map, factory);
    // The bank is read back through the business layer, which gets its connection and table map
    // before the first query. The expected counts belong to the second run with 30 questions, not
    // to the first with 1205.
    qx::TBAL bal{qx::Clock()};
    bal.SetDBAccess(qxtest::OpenDatabase(bank));
    bal.SetDB_TableInfo(&map);
    EXPECT_EQ(bal.TK_GetQuestCountByPaperID("9001"), 30);
    EXPECT_EQ(bal.TK_GetQuestionAnswers()->RecordCount(), 27);
    auto composite = bal.TK_GetCompagesQuestionDetail("100007", "9001");
    EXPECT_EQ(composite->RecordCount(), 3);
    EXPECT_EQ(bal.TK_GetCompagesQuestionWeight("100007"), 6);
    EXPECT_EQ(bal.TK_GetPaperDetailsByParamInfo("KP0101", 10, 1, "", "", "容易")->RecordCount(),
              1);  // 100001
}

}  // namespace
