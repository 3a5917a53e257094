#pragma once
// Shared set-up of the answer-file tests: a private folder, a fresh process-wide answer-log
// state, saves that do not sleep, temporary files under the test folder (so that leftovers can
// be seen) and writers of the files the session produces.
#include "base/durable_file.h"
#include "files/answers/answer_constants.h"
#include "files/answers/answer_result.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"
#include "files/results/stu_rlt_file_verify_public.h"
#include "model/config/ini_reader_writer.h"
#include "model/support/recording_log.h"
#include "platform/storage/temp_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qx::test {

class AnswerFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qx_answers_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl + "/";
        std::filesystem::create_directories(dir + "tmp");
        temp = std::make_unique<platform::FakeTempFiles>(dir + "tmp/");
        platform::SetTempFiles(temp.get());
        TAnswerSaveIo io;
        io.pause = [this](int ms) { pauses.push_back(ms); };
        TAnswerResult::SetSaveIo(io);
        TAnswerFileSettings settings;  // the default extensions
        settings.Log = checkerLog;
        checker = std::make_unique<TStuRltFileVerifyExt>(factory, *temp, settings);
    }
    void TearDown() override {
        platform::SetTempFiles(nullptr);
        TAnswerResult::SetSaveIo({});
        checker.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& rel) const { return dir + rel; }
    std::string write(const std::string& rel, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(dir + rel).parent_path());
        EXPECT_TRUE(WriteFileDurable(dir + rel, bytes));
        return dir + rel;
    }
    std::string read(const std::string& full) const {
        std::string b;
        EXPECT_TRUE(ReadFileBytes(full, b)) << full;
        return b;
    }
    // Files left in the temporary folder.
    std::vector<std::string> tempLeft() const {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir + "tmp"))
            left.push_back(e.path().string());
        return left;
    }

    // A paper structure file as the session writes it: keys of section "data", the verification
    // code and its text length added, enciphered in place.
    std::string writePaperFile(const std::string& rel, std::vector<std::pair<std::string, std::string>> keys,
                               bool encipher = true) {
        TMemIniFile ini;
        for (auto& [k, v] : keys) ini.WriteString("data", k, v);
        ini.WriteString("data", "Verify",
                        TStuRltFileVerifyExt::CalcVerifyCode(factor, cst_stuverifycode, ini));
        ini.WriteString(
            "data", "datasize",
            std::to_string(TStuRltFileVerifyExt::CalcVerifyTextLength(factor, cst_stuverifycode, ini)));
        std::string p = write(rel, ini.GetText());
        if (encipher) {
            EXPECT_TRUE(checker->EncryQuestFile(p));
        }
        return p;
    }
    static std::vector<std::pair<std::string, std::string>> paperKeys(
        const std::string& permit = "20260001") {
        return {{"Permitcardid", permit},
                {"OrderID", "0"},
                {"PaperID", "P01"},
                {"Paraid", "7"},
                {"questnum", "3"},
                {"QuestOrder", "1#2#3#4"},
                {"QuestListIndex", "Q1#Q2#S1#S2"},
                {"Questlistoptions", "CABD#BA##"},
                {"QuestTypeList", "1#3#71#74"},
                {"QuestScoreList", "2#1#1.5#1.5"},
                {"CH", "12"},
                {"serverstarttime", "20260102090000"},
                {"PaperCode", "PC"},
                {"LocalIp", "10.0.0.5"},
                {"GroupIndex", "G1#G1#G2#G2"},
                {"GroupName", "一#二"},
                {"QuestMain", "Q1#Q2#C1#C1"},
                {"QuestOrderId", "0#0#1#2"},
                {"ExamMode", "0"},
                {"LeftTime", "3600"},
                {"DelTime", "60"},
                {"ExamType", "1"},
                {"PaperType", "0"},
                {"QuestTypeList2", "0#0#70#70"},
                {"QuestExamTimeList", "0#0#70#70"},
                {"QuestLabelList", "1#2#3#4"}};
    }

    // An answer record with the session's factor.
    std::string saveRecord(const std::string& full, uint16_t operation, uint16_t cmdType,
                           const std::string& answers = "A#B#") {
        TAnswerResult r(state, factor);
        r.FPermitcardId = "20260001";
        r.FOperation = operation;
        r.FCmdType = cmdType;
        r.SetAnswert(answers);
        EXPECT_TRUE(r.SaveToFile(full, false)) << r.QX_LastErrMsg;
        return full;
    }

    std::string dir;
    std::string factor = "FACTOR-2026";
    TAnswerLogState state;
    TEncryptFactory factory;
    std::unique_ptr<platform::FakeTempFiles> temp;
    // Where the checker logs its failures.
    std::shared_ptr<RecordingLog> checkerLog = std::make_shared<RecordingLog>();
    // The result checker over the cipher and the temporary files above, with the default extensions.
    std::unique_ptr<const TStuRltFileVerifyExt> checker;
    std::vector<int> pauses;
};

}  // namespace qx::test
