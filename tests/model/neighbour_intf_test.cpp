/*
 * Exercises two separate pieces: the answers a question view inherits when it overrides nothing
 * beyond the required methods, and the decoding of a Base64 sample into a file by QS_SaveToFile.
 * The view test checks return values and also that the recording view noted no calls. The file
 * tests share a fixture with a fresh temporary folder and a recording log, so a failure is judged
 * by the result, the disk and the log together.
 */
#include "model/contracts/neighbour_intf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/durable_file.h"
#include "model/exam/question.h"
#include "model/helpers/view_helpers.h"
#include "platform/storage/temp_files.h"
#include "support/recording_log.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// A view that implements only what every view must: what it leaves to the base has to be safe.
TEST(QuestShowBase, UnsupportedOperationsAnswerSafely) {
    auto view = std::make_unique<TRecordingQuestShow>();
    EXPECT_EQ(view->fnGetCurrentQuestion(), nullptr);
    EXPECT_TRUE(view->CanSwitchQuestion());
    view->IsAutoSwitching = true;
    EXPECT_FALSE(view->CanSwitchQuestion());
    EXPECT_EQ(view->CanAutoHandPaper(), 3);
    EXPECT_FALSE(view->ExamRollback("Q1", "1", 60, 30));
    EXPECT_EQ(view->GetCurQuestOrderID(), 0);
    EXPECT_EQ(view->SetExtData(R"({"QX_Debug":1})"), "");
    view->SetExamPause(true);
    EXPECT_TRUE(view->qx_bPause);
    EXPECT_NO_THROW(view->DoOnMinProcess());
    EXPECT_NO_THROW(view->ChangeConnState(2));
    EXPECT_NO_THROW(view->SaveNullAns());
    EXPECT_TRUE(view->calls.empty());

    TExternalQuestion q;
    view->SetCurrentQuestion(&q);
    EXPECT_EQ(view->fnGetCurrentQuestion(), &q);

    // The change flag stays readable after the view is gone.
    std::shared_ptr<bool> changing;
    // The view hands out shared ownership of the flag, not a pointer into itself. A later
    // SetChanging(true) is therefore seen through this copy, and reading it after reset() does not
    // touch freed memory.
    view->GetQuestionChangeTag(changing);
    ASSERT_TRUE(changing);
    EXPECT_FALSE(*changing);
    view->SetChanging(true);
    EXPECT_TRUE(*changing);
    view.reset();
    EXPECT_TRUE(*changing);
}

class SampleFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto d = platform::TempFiles().MakeTempDir("qx_sample_");
        ASSERT_TRUE(d);
        dir = *d;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string read(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(ReadFileBytes(path, bytes));
        return bytes;
    }

    std::string dir;
    std::shared_ptr<test::RecordingLog> log = std::make_shared<test::RecordingLog>();
};

TEST_F(SampleFileTest, DecodesSkippingLineBreaksAndBlanks) {
    // AAEC decodes to a leading zero byte, so its expected string carries an explicit length of 3;
    // a plain literal would end at that byte. Padding ends the data, so what follows QQ== is
    // ignored.
    const struct {
        const char* base64;
        std::string bytes;
    } cases[] = {
        {"AAEC", std::string("\x00\x01\x02", 3)},
        {"QU\r\nJD\n", "ABC"},
        {" QUI=\r\n", "AB"},
        {"QQ==trailing", "A"},
        {"", ""},
    };
    const std::string file = dir + "sample.html.zip";
    for (const auto& c : cases) {
        EXPECT_TRUE(QS_SaveToFile(c.base64, file, log)) << c.base64;
        EXPECT_EQ(read(file), c.bytes) << c.base64;
    }
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(SampleFileTest, FailureLogsAndLeavesNoOlderFile) {
    const std::string file = dir + "sample.html.zip";
    ASSERT_TRUE(QS_SaveToFile("QUJD", file, log));
    EXPECT_FALSE(QS_SaveToFile("QUJDR", file, log)) << "a lone last character cannot make a byte";
    EXPECT_FALSE(fs::exists(file)) << "the older example must not pass for this one";
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0].type, "Error");
    EXPECT_EQ(log->lines[0].source, "QS_SaveToFile QXDEBUG: ");
    EXPECT_EQ(log->lines[0].text.rfind("保存例题失败：", 0), 0u) << log->lines[0].text;

    // The text decodes, but the parent folders do not exist, so it is the write that fails and
    // adds the second log line.
    EXPECT_FALSE(QS_SaveToFile("QUJD", dir + "missing/folder/sample.zip", log));
    EXPECT_EQ(log->lines.size(), 2u);
}

}  // namespace
}  // namespace qx
