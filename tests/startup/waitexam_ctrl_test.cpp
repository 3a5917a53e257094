// The waiting controller: the exam-mode decision and the practice draw on the sample package, the
// paper choice, the tactic table, the modes that have no paper, the question-description folder
// text, and the start request with its late deduction.
#include "support/waitexam_fixture.h"

#include "base/clock.h"
#include "base/paths.h"
#include "files/answers/answer_log.h"
#include "files/packages/practice_unpack.h"
#include "link/core/protocol_client.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/client_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_paper.h"
#include "model/material/material_compressors.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "records/answer_record_writer.h"
#include "startup/waitexam/later_removal.h"
#include "startup/waitexam/wait_exam_ctrl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using qxtest::TWaitExamWorld;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Null both when the session has no examinee paper yet and when that holder has no paper in it, so
// tests of a failed draw can ask without a check of their own.
qx::TPaper* bundlePaper(qx::TSessionState& s) {
    return s.g_LocalParam.StuPaper() ? s.g_LocalParam.StuPaper()->Paper() : nullptr;
}

// Joins the stems with nothing between them, which is enough to search for a text without knowing
// which question holds it.
std::string allDescriptions(const qx::TPaper& p) {
    std::string all;
    for (const auto& q : p.QuestionList) all += q->questiondescription;
    return all;
}

// Runs the whole practice draw with the real unpacker, bank and builder, so it also pins the order
// of the progress texts and the clean-up after the draw.
TEST(WaitExamCtrl, JudgeKsTypeDrawsTheChosenPaperOfTheSamplePackage) {
    TWaitExamWorld w;
    // The package as the splash unpacks it; the controller reads the unpacked bank.
    const std::string package = std::string(QX_BINARY_DIR) + "/share/sample/practice.zip";
    ASSERT_TRUE(fs::exists(package)) << package;
    // The unpacker gets its outside services through these options. The compressors object is a
    // local handed over by address and must stay alive until the unpacking has returned.
    qx::TPracticeUnpackOptions unpackOptions;
    unpackOptions.tempFiles = &qx::platform::TempFiles();
    unpackOptions.clock = &qx::Clock();
    unpackOptions.processes = &qx::platform::Processes();
    unpackOptions.fileSystem = &qx::platform::FileSystem();
    qx::TMaterialCompressors unpackArchivers;
    unpackOptions.compressors = &unpackArchivers;
    const auto unpacked = qx::UnpackPracticePackage(package, w.session.G_TkTmpDir, w.session, unpackOptions);
    ASSERT_TRUE(unpacked.ok) << unpacked.error;
    const auto& tk = w.session.g_LocalParam.TkConfigInfo();
    ASSERT_TRUE(tk);
    auto db = qx::TDBAccessFactory().CreateDBAccess(0);
    ASSERT_TRUE(db->OpenConn(unpacked.folder + "tkdata/" + tk->strDBFileName));
    // Puts the unpacked bank in place of the fixture's own. The getTKBal hook holds the same
    // business-layer object and opens bank.db only when the connection is inactive, so the
    // connection opened here is the one the draw reads.
    w.bal->SetDBAccess(db);
    w.session.g_LocalParam.SetSvrKsInfo("", "", 1, 0, 2, 1);
    w.choice = 0;

    qx::TWaitExamCtrl ctrl(w.env);
    std::vector<std::pair<std::string, int>> progress;
    // Keeps the text and the first number of each report. The cancel flag is left as it came, so
    // this callback does not ask for the draw to stop.
    ctrl.onProgress = [&](const std::string& t, int c, int, bool&) { progress.emplace_back(t, c); };
    ASSERT_TRUE(ctrl.JudgeKsType()) << ctrl.m_errMessage;

    EXPECT_EQ(w.stu().KSMode, 0);
    EXPECT_EQ(w.stu().PaperID, "101");
    EXPECT_EQ(w.stu().ModuleID, "01");
    EXPECT_EQ(w.stu().ModuleName, "计算机应用基础");
    qx::TPaper* paper = bundlePaper(w.session);
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(paper->PaperID, "101");
    // 6688 is what the fixture's getSpareValue hook answers, so this shows that the value reached
    // the paper.
    EXPECT_EQ(paper->jsExt["ExamKEY"], "6688");
    EXPECT_EQ(paper->ModuleName, "计算机应用基础");
    ASSERT_NE(w.session.g_LocalParam.StuPaper()->PaperAnswer(), nullptr);
    // The examinee folder replaces the word in the operation question's stem.
    EXPECT_THAT(allDescriptions(*paper), HasSubstr(" 20261214001/ "));
    // The fixture's command line says CallByExamStudent2, while the restart parameter must say
    // CallByExamStudent; the rest of the line is carried over unchanged.
    EXPECT_EQ(w.session.qx_sRestartParam, "QVTMPractice CallByExamStudent \"/tmp/qxtempp/paper.zip\" 0");
    // The number in the call is the record count handed to the choice, so the package offers three
    // papers. Choice 0 then takes the first record.
    EXPECT_THAT(w.calls, ::testing::Contains("selectPaper(3)"));
    EXPECT_THAT(w.calls, ::testing::Contains("getSysSet"));
    EXPECT_THAT(w.calls, ::testing::Not(::testing::Contains("quit")));
    // ElementsAre fixes the count as well as the order: a progress step added to or taken out of
    // the draw fails here.
    EXPECT_THAT(progress, ElementsAre(std::pair<std::string, int>{"初始化考生作答盘", 55},
                                      std::pair<std::string, int>{"开始抽卷", 95},
                                      std::pair<std::string, int>{"抽取素材中", 98},
                                      std::pair<std::string, int>{"抽卷成功！可以开始考试！", 100}));
    // The e-paper path touches no answer folder; the package named by the user stays, the
    // unpacked copy goes.
    EXPECT_FALSE(fs::exists(w.dir + "data/UpPath"));
    EXPECT_TRUE(fs::exists(package));
    EXPECT_FALSE(fs::exists(w.session.G_TkTmpDir + "tk/TkData01"));
    // Deleted in the background beside the run's package folder: nothing of it is left there.
    qx::QX_WaitForRemovals();
    // The temp folder ends in a delimiter, and parent_path of "x/tmp/" is "x/tmp" itself. With the
    // delimiter cut off it is "x", the folder beside which the removed copy was put aside.
    const fs::path trash = fs::path(qx::ExcludeTrailingPathDelimiter(w.session.G_TkTmpDir)).parent_path();
    for (const auto& e : fs::directory_iterator(trash))
        EXPECT_EQ(e.path().filename().string().rfind(".qxgone-", 0), std::string::npos) << e.path();
}

// A list with one paper is drawn without asking, a longer one goes through selectPaper, and
// closing the choice gives no paper and quits the run.
TEST(WaitExamCtrl, PaperChoiceDependsOnHowManyPapersTheListHolds) {
    struct Case {
        std::vector<std::string> papers;
        int choice;
        bool result;
        std::vector<std::string> expected;  // selectPaper and quit calls
        std::string paper;
    } cases[] = {
        {{"101"}, 0, true, {}, "101"},
        {{"101", "102"}, 0, true, {"selectPaper(2)"}, "101"},
        {{"101", "102"}, 1, true, {"selectPaper(2)"}, "102"},
        {{"101", "201"}, 1, true, {"selectPaper(2)"}, "201"},
        {{"101", "102"}, -1, false, {"selectPaper(2)", "quit"}, ""},
    };
    for (const Case& c : cases) {
        // The trace number is the list size times ten plus the choice: one paper with choice 0
        // gives 10, two papers with choice 1 give 21, and a closed choice of two gives 20 - 1 =
        // 19. Both rows that take the second paper show 21.
        SCOPED_TRACE(c.papers.size() * 10 + c.choice);
        TWaitExamWorld w(qxtest::SampleBankWithPapers(c.papers));
        w.choice = c.choice;
        qx::TWaitExamCtrl ctrl(w.env);
        EXPECT_EQ(ctrl.JudgeKsType(), c.result) << ctrl.m_errMessage;
        // The world also records getTKBal and getSysSet calls. They are filtered out here so that
        // the comparison covers only the choice and the quitting.
        std::vector<std::string> seen;
        for (const auto& call : w.calls)
            if (call.rfind("selectPaper", 0) == 0 || call == "quit") seen.push_back(call);
        EXPECT_EQ(seen, c.expected);
        qx::TPaper* paper = bundlePaper(w.session);
        // An empty id stands for no paper at all, which is what the row with the closed choice
        // expects.
        EXPECT_EQ(paper ? paper->PaperID : "", c.paper);
        // Paper 201 is the one in this table that belongs to another module, so it shows that the
        // examinee's module follows the paper chosen.
        if (c.paper == "201") {
            EXPECT_EQ(w.stu().ModuleID, "02");
        }
    }
}

// Records what the controller asks of the builder, in order, and on which thread.
class TRecordingBuilder : public qx::TBuilderPaperBase {
public:
    // Calls the progress function once, on whichever thread the build runs, so the controller's
    // handling of progress from a worker is exercised too. The cancel flag that comes back is not
    // looked at.
    std::unique_ptr<qx::TPaper> GetPaperInfo(int examTime, const std::string& moduleID,
                                             const qx::TProgressFunc& p, uint8_t select) override {
        record("GetPaperInfo(" + std::to_string(examTime) + "," + moduleID + "," + std::to_string(select) +
               ")");
        bool cancel = false;
        if (p) p("building", 1, 2, cancel);
        return paper();
    }
    std::unique_ptr<qx::TPaper> GetPaperByPaperID(const std::string& id, const qx::TProgressFunc&) override {
        record("GetPaperByPaperID(" + id + ")");
        return paper();
    }
    std::unique_ptr<qx::TPaper> GetPaperByParamID(int id, const qx::TProgressFunc&) override {
        record("GetPaperByParamID(" + std::to_string(id) + ")");
        return paper();
    }
    // The refused draw below expects the controller's own message, so this text must not be what
    // the examinee is shown.
    std::string GetLastErrorString() override { return "no such paper"; }
    void Set_Bal(std::shared_ptr<qx::IBAL>) override { record("Set_Bal"); }
    void Set_Encrypt(std::shared_ptr<qx::IEncryptFactory>) override { record("Set_Encrypt"); }
    void Set_QXConfig(qx::TQXConfig*) override { record("Set_QXConfig"); }
    void Set_LogService(qx::ILogServicePtr) override { record("Set_LogService"); }
    void Set_DB_TableInfo(qx::TDB_TableInfo*) override { record("Set_DB_TableInfo"); }
    void Set_TK_DATA_Info(const qx::TTKData& tk) override { record("Set_TK_DATA_Info(" + tk.BaseKey + ")"); }
    void SetExamLength(int v) override { record("SetExamLength(" + std::to_string(v) + ")"); }

    std::vector<std::string> calls;
    // Runs parallel to `calls`: entry i tells whether calls[i] was made off the thread that
    // constructed the builder. Both lists are written in record() alone, which keeps the indexes
    // matched.
    std::vector<bool> onWorker;
    // Set to false, each build operation still records its call but returns null, as a draw that
    // found no paper.
    bool give = true;
    std::vector<std::string> sounds;  // sound file of each question of the paper given

private:
    // Compares with the thread that made this object, so a test must construct the builder on the
    // thread that calls the controller. The lists have no lock and are to be read once the worker
    // has finished.
    void record(const std::string& c) {
        calls.push_back(c);
        onWorker.push_back(std::this_thread::get_id() != mainThread);
    }
    // Makes the same paper P1 for all three build operations, with one question for each entry of
    // `sounds`. The id is the list size before the insertion plus one, so sounds {"", "q2.mp3"}
    // give questions 1 and 2, the first without a sound.
    std::unique_ptr<qx::TPaper> paper() {
        if (!give) return nullptr;
        auto p = std::make_unique<qx::TPaper>();
        p->PaperID = "P1";
        for (const auto& sound : sounds) {
            auto q = std::make_unique<qx::TQuestion>();
            q->QSoundFileName = sound;
            q->QuestionType = 8;
            q->QuestionID = std::to_string(p->QuestionList.size() + 1);
            p->QuestionList.push_back(std::move(q));
        }
        return p;
    }
    std::thread::id mainThread = std::this_thread::get_id();
};

// Tactic 0 builds from the examinee's module and tactic 2 from the tactic's, both on a worker.
// Tactic 1 asks for the tactic's paper. Tactic 3 goes by the examinee's own choice: mode 1 takes
// StuPaperID as a parameter id or a paper id depending on StuGetPaperType, and mode 2 takes
// StuModule.
TEST(WaitExamCtrl, TheTacticChoosesTheBuilderOperationAndItsThread) {
    struct Case {
        int tactic;
        std::string stuModeID;
        int stuGetPaperType;
        std::string expected;
        bool worker;
    } cases[] = {
        {0, "", 0, "GetPaperInfo(1,M-stu,2)", true},    {1, "", 0, "GetPaperByPaperID(P-tactic)", false},
        {2, "", 0, "GetPaperInfo(1,M-tactic,2)", true}, {3, "1", 1, "GetPaperByParamID(7)", false},
        {3, "1", 0, "GetPaperByPaperID(7)", false},     {3, "2", 0, "GetPaperInfo(1,M-chosen,2)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TWaitExamWorld w;
        // Outside the e-paper path: no paper list, the answer disk is prepared.
        w.Resettle(qx::TRunWay::ExamRoom, false);
        w.env.prepareAnswerDisk = [] { return true; };
        auto builder = std::make_shared<TRecordingBuilder>();
        w.env.builder = builder;
        w.stu().ModuleID = "M-stu";
        w.stu().ExamLength = 90;
        // Each field gets a value of its own, so the expected call shows which field the
        // controller read: M-stu, M-tactic and M-chosen cannot be mistaken for one another.
        // StuPaperID is the text 7 because one row needs it as a number.
        auto& t = w.session.g_LocalParam.StuPaperTactic();
        t.Tactic = c.tactic;
        t.PaperID = "P-tactic";
        t.ModuleID = "M-tactic";
        t.StuModeID = c.stuModeID;
        t.StuPaperID = "7";
        t.StuModule = "M-chosen";
        t.StuGetPaperType = c.stuGetPaperType;
        qx::TWaitExamCtrl ctrl(w.env);
        EXPECT_TRUE(ctrl.JudgeKsType()) << ctrl.m_errMessage;
        // Set-up in the builder's order (the package record's defaults without a server
        // configuration), then the exam length, then the operation.
        ASSERT_EQ(builder->calls.size(), 8u);
        EXPECT_THAT(std::vector<std::string>(builder->calls.begin(), builder->calls.begin() + 7),
                    ElementsAre("Set_Bal", "Set_Encrypt", "Set_QXConfig", "Set_LogService",
                                "Set_DB_TableInfo", "Set_TK_DATA_Info(PK@&RW)", "SetExamLength(90)"));
        EXPECT_EQ(builder->calls.back(), c.expected);
        EXPECT_EQ(builder->onWorker.back(), c.worker);
        // The id comes from the paper that was built, P1, and not from the id that was asked for.
        EXPECT_EQ(w.stu().PaperID, "P1");
    }
}

// With a choice of papers, the one the window offers first is built on a worker while the
// window is up; it serves when the examinee chooses it, and another choice is built on the spot.
TEST(WaitExamCtrl, TheOfferedPaperIsBuiltWhileTheChoiceWindowIsUp) {
    struct Case {
        int choice;
        bool result;
        std::vector<std::string> builds;  // builder operations, with "worker" for those on a worker
    } cases[] = {
        {0, true, {"GetPaperByPaperID(101) worker"}},
        {1, true, {"GetPaperByPaperID(101) worker", "GetPaperByPaperID(102)"}},
        {-1, false, {"GetPaperByPaperID(101) worker"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // Two papers are the least for which the choice window opens, and without the window there
        // would be no build ahead of the choice.
        TWaitExamWorld w(qxtest::SampleBankWithPapers({"101", "102"}));
        w.choice = c.choice;
        auto builder = std::make_shared<TRecordingBuilder>();
        w.env.builder = builder;
        {
            // The controller lives in its own scope so that a build still under way has ended
            // before the builder's lists are read below.
            qx::TWaitExamCtrl ctrl(w.env);
            EXPECT_EQ(ctrl.JudgeKsType(), c.result) << ctrl.m_errMessage;
        }  // a build not taken ends with the controller
        // Leaves out the set-up calls and joins each build with its thread, so choosing 102 reads
        // as 101 on a worker followed by 102 on the calling thread.
        std::vector<std::string> builds;
        for (size_t i = 0; i < builder->calls.size(); ++i)
            if (builder->calls[i].rfind("GetPaper", 0) == 0)
                builds.push_back(builder->calls[i] + (builder->onWorker[i] ? " worker" : ""));
        EXPECT_EQ(builds, c.builds);
        if (c.result) {
            // The recording builder names each paper P1, so this shows only that a paper was taken
            // over. Which build served is seen from the list of builds.
            EXPECT_EQ(w.stu().PaperID, "P1");
        }
    }
}

// Mode 5 is a paper already handed in, 9 is a mode the controller does not know and 1 is a resumed
// paper; these fail even though the builder would give a paper. The last row is a normal draw in
// which the builder returns none.
TEST(WaitExamCtrl, ModesWithoutAPaperFailWithAMessage) {
    struct Case {
        int mode;
        bool builderGives;
        std::string message;
    } cases[] = {
        {5, true, "考生已交卷，不能再次进入考试。"},
        {9, true, "不能识别的考试模式：9"},
        {1, true, "本考生端不能恢复中断的试卷（断点续考）。"},
        {0, false, "抽卷失败！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // With a single paper no choice window comes up, so a failure here can only come from the
        // mode or the builder.
        TWaitExamWorld w(qxtest::SampleBankWithPapers({"101"}));
        auto builder = std::make_shared<TRecordingBuilder>();
        builder->give = c.builderGives;
        w.env.builder = builder;
        w.stu().KSMode = c.mode;
        qx::TWaitExamCtrl ctrl(w.env);
        EXPECT_FALSE(ctrl.JudgeKsType());
        EXPECT_EQ(ctrl.m_errMessage, c.message);
        EXPECT_EQ(bundlePaper(w.session), nullptr);
        // The completion steps did not run on a missing paper.
        EXPECT_THAT(w.calls, ::testing::Not(::testing::Contains("getSysSet")));
    }
}

// With 0 seconds left the second left time of 1500 takes over, while 900 seconds left are kept.
// Either way the mode goes back to 0 and the bank is asked for with a reconnect.
TEST(WaitExamCtrl, TheNextSubjectReconnectsAndTakesTheSecondLeftTimeWhenNoneIsLeft) {
    for (int left : {0, 900}) {
        TWaitExamWorld w(qxtest::SampleBankWithPapers({"101", "102"}));
        w.stu().KSMode = qx::ksNextSubject;
        w.stu().Set_LeftTime(left);
        w.stu().Set_LeftTime1(1500);
        qx::TWaitExamCtrl ctrl(w.env);
        ASSERT_TRUE(ctrl.JudgeKsType()) << ctrl.m_errMessage;
        EXPECT_EQ(w.stu().KSMode, 0);
        EXPECT_EQ(w.stu().LeftTime(), left == 0 ? 1500 : 900);
        EXPECT_THAT(w.calls, ::testing::Contains("getTKBal(reconnect)"));
        // No paper choice for a further subject.
        EXPECT_THAT(w.calls, ::testing::Not(::testing::Contains("selectPaper(2)")));
    }
}

// Question sounds are read from the paper's operation folder and the beep from the program folder.
// If either is missing, the run must stop before the exam starts.
TEST(WaitExamCtrl, TheInterpretationAudioIsLoadedBeforeTheExam) {
    struct Case {
        bool soundPresent, beepPresent;
        std::string message;
    } cases[] = {
        {false, true, "缺少MP3文件：q2.mp3"},
        {true, false, "缺少嘟音MP3文件"},
        {true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TWaitExamWorld w(qxtest::SampleBankWithPapers({"101"}));
        auto builder = std::make_shared<TRecordingBuilder>();
        // The first question has no sound on purpose: it must neither count as a missing file nor
        // shift the sounds of the questions after it.
        builder->sounds = {"", "q2.mp3"};
        w.env.builder = builder;
        auto tk = std::make_shared<qx::TTkConfigInfo>();
        tk->PaperType = 1;
        w.session.g_LocalParam.SetTkConfigInfo(tk);
        w.session.sPaperOperationPath = w.dir + "op/";
        fs::create_directories(w.dir + "op");
        // Each stream is a temporary that closes at the end of its statement, so the file is
        // complete on disk before the controller looks for it.
        if (c.soundPresent) std::ofstream(w.dir + "op/q2.mp3") << "ID3 q2";
        if (c.beepPresent) std::ofstream(w.dir + "duyin.mp3") << "ID3 du";
        qx::TWaitExamCtrl ctrl(w.env);
        EXPECT_EQ(ctrl.JudgeKsType(), c.message.empty());
        EXPECT_EQ(ctrl.m_errMessage, c.message);
        if (c.message.empty()) {
            // The list has one entry for each question, with null for a question without a sound,
            // so index 1 belongs to the second question. The size is asserted first because the
            // entries are then indexed and dereferenced.
            ASSERT_EQ(w.session.qx_lstKYMS.size(), 2u);
            EXPECT_EQ(w.session.qx_lstKYMS[0], nullptr);
            EXPECT_EQ(*w.session.qx_lstKYMS[1], "ID3 q2");
            EXPECT_EQ(*w.session.qx_KYMS_DU, "ID3 du");
        } else {
            // Shown for 15 s, then the quit sequence.
            ASSERT_FALSE(w.presenter.calls.empty());
            // The message is the last one presented. Comparing its text as well as its delay makes
            // sure that the 15 seconds belong to this message.
            EXPECT_EQ(w.presenter.calls.back().text, c.message);
            EXPECT_EQ(w.presenter.calls.back().delay, 15);
            EXPECT_THAT(w.calls, ::testing::Contains("quit"));
        }
    }
}

// Uses the real builder on a bank that holds only paper 101. The world's tactic 1 survives the
// resettling, so the draw asks for paper 999, which is not there.
TEST(WaitExamCtrl, AnUnknownPaperOfTheTacticDrawsNothing) {
    TWaitExamWorld w(qxtest::SampleBankWithPapers({"101"}));
    w.Resettle(qx::TRunWay::ExamRoom, false);
    w.env.prepareAnswerDisk = [] { return true; };
    w.session.g_LocalParam.StuPaperTactic().PaperID = "999";
    qx::TWaitExamCtrl ctrl(w.env);
    EXPECT_FALSE(ctrl.JudgeKsType());
    EXPECT_EQ(ctrl.m_errMessage, "抽卷失败！");
}

TEST(WaitExamCtrl, AFailedAnswerLogRestoreIsReportedAsAFailure) {
    TWaitExamWorld w(qxtest::SampleBankWithPapers({"101"}));
    // The record file in the examinee's folder is what makes the controller try a restore; its
    // content is of no use as a record.
    fs::create_directories(w.dir + "data/UpPath/20261214001");
    std::ofstream(w.dir + "data/UpPath/20261214001/Quest.qtx") << "x";
    int spareCalls = 0;
    // The answer record cannot be made: the restore raises.
    w.parts.getSpareValue = [&spareCalls]() -> std::string {
        // Only the first call is answered, so the run gets as far as the restore; the second call
        // and later ones throw. The hook can be replaced after the wiring because the environment
        // points to the parts object itself.
        if (++spareCalls > 1) throw std::runtime_error("no spare value");
        return "6688";
    };
    qx::TWaitExamCtrl ctrl(w.env);
    EXPECT_FALSE(ctrl.JudgeKsType());
    EXPECT_EQ(ctrl.m_errMessage, "恢复作答日志出错");
    ASSERT_FALSE(w.presenter.calls.empty());
    EXPECT_EQ(w.presenter.calls.back().text, "恢复作答日志出错");
    // The failure is shown for 30 seconds, twice as long as a missing sound file.
    EXPECT_EQ(w.presenter.calls.back().delay, 30);
}

// Writes a real record, empties the log and lets the controller read the record back, so a change
// of format on one side alone is noticed here.
TEST(WaitExamCtrl, TheAnswerLogComesBackFromTheRecordInTheAdmissionNumbersFolder) {
    TWaitExamWorld w(qxtest::SampleBankWithPapers({"101"}));
    // The world gives both numbers the same value. They are set apart here, so a controller that
    // looked under the student number would find no record.
    w.stu().PermitCardID = "A20261214";
    w.stu().StundentNo = "S20261214";
    w.answerLog.qx_QuestionIdLen2 = 5;  // as the views set it when they show the paper
    // The latest record as the views write it: its save adds an entry to the answer log.
    fs::create_directories(w.dir + "ans");
    fs::create_directories(w.dir + "bak");
    qx::TRecordSession rs;
    rs.clientDataPath = w.dir + "data/";
    rs.admissionNumber = w.stu().PermitCardID;
    rs.sessionId = "1";
    // The same value as the world's getSpareValue hook answers, so the record is written with the
    // factor the controller is given when it reads.
    rs.integrityFactor = "6688";
    // The writer adds to the very log the controller is wired to, which is why that log is copied
    // and then reset before the controller runs.
    rs.answerLog = &w.answerLog;
    rs.orderId = static_cast<uint8_t>(w.stu().OrderID);
    rs.answerFolder = w.dir + "ans";
    rs.backupFolder = w.dir + "bak";
    qx::TRecordContent c;
    c.questionId = "10001";
    c.bankLetters = c.shownLetters = "B";
    c.now = qx::EncodeDateTime(2026, 12, 14, 9, 0, 0);
    ASSERT_TRUE(qx::TAnswerRecordWriter(rs).WriteRecord(c, {}).ok());
    ASSERT_TRUE(fs::exists(w.dir + "data/UpPath/A20261214/Quest.qtx"));
    // A copy and not a reference: the reset below would otherwise empty the expected list as well,
    // and the comparison would prove nothing.
    const std::vector<qx::TAnswerLog> written = w.answerLog.qx_AnswerLogList;
    ASSERT_EQ(written.size(), 1u);
    w.answerLog.Reset();  // the next run starts with an empty log

    qx::TWaitExamCtrl ctrl(w.env);
    ASSERT_TRUE(ctrl.JudgeKsType()) << ctrl.m_errMessage;
    EXPECT_EQ(w.answerLog.qx_AnswerLogList, written);
}

// Covers the folder text first and its insertion into a question stem second. RTF writes a
// character as a signed 16-bit number, so 考, which is 32771, becomes 32771 - 65536 = -32765,
// followed by a question mark for readers that cannot show it.
TEST(WaitExamCtrl, FitQuestDesriptReplacesBothSpellingsOfTheFolderWord) {
    // For a real folder the result is the base folder, the examinee's number, a slash and a
    // closing space. The drive letter plays no part and may be empty.
    const std::string folder = qx::QX_FitQuestFolderText("real", "", "/data/qxtemp/", "S01");
    EXPECT_EQ(folder, "/data/qxtemp/S01/ ");
    // For a virtual drive only the letter counts. The C++ literal stands for a colon, two
    // backslashes and a space, and two backslashes are how RTF writes one.
    EXPECT_EQ(qx::QX_FitQuestFolderText("virtual", "Q", "", "S01"), "Q:\\\\ ");
    // Non-ASCII and RTF specials in a folder are escaped so that the text stays valid RTF.
    EXPECT_EQ(qx::QX_FitQuestFolderText("real", "", "/d/考{1}/", "S"), "/d/\\u-32765?\\{1\\}/S/ ");

    // The word comes as ten hex bytes in the first row, with a colour switch after its second byte
    // in the next, and in both spellings with mixed case in the third. The last row has only the
    // first four bytes and must stay as it is.
    struct Case {
        std::string rtf, expected;
    } cases[] = {
        {R"(打开\'bf\'bc\'c9\'fa\'ce\'c4\'bc\'fe\'bc\'d0下)", "打开 F/ 下"},
        {R"(打开\'bf\'bc\cf0\'c9\'fa\'ce\'c4\'bc\'fe\'bc\'d0下)", "打开 F/ 下"},
        {R"(\'BF\'BC\'C9\'FA\'CE\'C4\'BC\'FE\'BC\'D0 and \'bf\'bc\CF0\'c9\'fa\'ce\'c4\'bc\'fe\'bc\'d0)",
         " F/  and  F/ "},
        {R"(\'bf\'bc\'c9\'fa only)", R"(\'bf\'bc\'c9\'fa only)"},
    };
    // The replacement puts a space in front of the folder text, which ends in a space of its own,
    // so "F/ " shows up in the stem as " F/ ".
    for (const Case& c : cases) EXPECT_EQ(qx::QX_FitQuestDescription(c.rtf, "F/ "), c.expected) << c.rtf;
}

// ---- start request ----

TEST(WaitExamCtrl, StartKsOnThePracticePathsSetsTheExamTime) {
    // A launched practice gets a fixed 3600 seconds and one started without the launcher 7200.
    // Only the offline pack uses the exam length and the reset deduction: 45 * 60 - 100 = 2600
    // seconds.
    struct Case {
        bool launcher, pack;
        int expected;
    } cases[] = {{true, false, 3600}, {false, false, 7200}, {false, true, 45 * 60 - 100}};
    for (const Case& c : cases) {
        TWaitExamWorld w;
        w.Resettle(c.pack ? qx::TRunWay::OfflinePack : qx::TRunWay::Practice, c.launcher);
        // Has to come after Resettle, which starts from a fresh session and carries over only the
        // folder, the examinee and the parameters.
        w.session.G_ResetDelTime = 100;
        w.stu().ExamLength = 45;
        qx::TWaitExamCtrl ctrl(w.env);
        // These ways have no server to ask, so the first call already succeeds and no reply is
        // waited for.
        EXPECT_TRUE(ctrl.StartKs());
        EXPECT_EQ(w.stu().LeftTime(), c.expected);
        EXPECT_TRUE(ctrl.StartKs2());
    }
}

// A data module whose reply to the start request appears once the request was made (the first
// drop of the old reply) and goes with the second drop.
class TReplyingDataModule : public qx::TRecordingDataModule {
public:
    // Points into `reply`, so the pointer holds only until the test replaces that member. Commands
    // other than 107 have no reply here.
    const qx::TTextDict* GetPack(int cmd) const override {
        return (cmd == 107 && armed && reply) ? &*reply : nullptr;
    }
    // The first drop makes drops 1 and arms the reply, the second makes it 2 and disarms it, and
    // later drops leave it disarmed. One object therefore serves a single request and its answer.
    void DeletePack(int cmd) override {
        qx::TRecordingDataModule::DeletePack(cmd);
        if (cmd == 107) armed = ++drops == 1;
    }
    std::optional<qx::TTextDict> reply;
    bool armed = false;
    int drops = 0;
};

// A clock whose tick moves a second at every look, so that a 20 s wait ends at once.
class TRushingClock : public qx::FakeClock {
public:
    uint64_t MonotonicMs() override {
        Advance(1000);
        return FakeClock::MonotonicMs();
    }
};

// The world set up for an exam room with a server that answers once. The environment holds plain
// pointers to the members here, so the controller of a test must be declared after this object and
// go before it.
struct ExamRoomStart {
    TWaitExamWorld w;
    TReplyingDataModule dm;
    TRushingClock clock;
    // Moves only when a test advances it. The protocol client is built on it, and the time-out
    // test also puts it in the place of the rushing clock.
    qx::FakeClock steadyClock{qx::EncodeDateTime(2026, 12, 14, 9, 0, 0), 0};
    double start = qx::EncodeDateTime(2026, 12, 14, 9, 0, 0);
    ExamRoomStart() {
        w.Resettle(qx::TRunWay::ExamRoom, false);
        w.env.dataModule = &dm;
        w.env.protocol = std::make_shared<qx::TProtocolResolveClient>(steadyClock);
        w.env.clock = &clock;
        w.env.syncStartExam = false;
        // Only written here and not loaded: a test that depends on the late deduction has to load
        // it into the configuration itself.
        std::ofstream(w.dir + "Config.ini") << "[comm]\nKSMode=Exam\nIfLateDiffTime=1\n";
    }
    // Replaces the whole reply, so further keys have to be added afterwards. The start time is
    // written with six decimals, which carry 9:00 exactly, since that is 0.375 of a day.
    void reply(const std::string& mark, double serverStart) {
        dm.reply = qx::TTextDict{
            {"startmark", mark}, {"serverstarttime", std::to_string(serverStart)}, {"PfType", "1"}};
    }
};

// A login 95 seconds late takes 95 from 3600 and leaves 3505, but with only 60 seconds left it
// takes 60 and stops at 0. An early login and a second subject lose nothing. A mark that is no
// number is a protocol failure, and mark 3 is a refused repeat.
TEST(WaitExamCtrl, TheStartMarkDecidesAndALateLoginIsDeducted) {
    struct Case {
        std::string mark;
        int lateSeconds, leftTime, orderId;
        bool result;
        std::string message;
        int leftAfter, lateDel;
    } cases[] = {
        {"1", 95, 60, 1, true, "", 0, 60},
        {"1", 95, 3600, 1, true, "", 3505, 95},
        {"1", 95, 3600, 2, true, "", 3600, 0},
        {"1", -30, 3600, 1, true, "", 3600, 0},
        {"abc", 0, 3600, 1, false, "通讯协议解析失败！", 3600, 0},
        {"3", 0, 3600, 1, false, "不能重复开考", 3600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark + "/" + std::to_string(c.lateSeconds));
        ExamRoomStart e;
        ASSERT_TRUE(e.w.config.Load(e.w.dir + "Config.ini"));
        e.reply(c.mark, e.start);
        // Times are counted in days, so seconds are divided by 86400; the row with -30 puts the
        // login before the server's start.
        e.w.session.G_LoginTime = e.start + c.lateSeconds / 86400.0;
        e.w.stu().Set_LeftTime(c.leftTime);
        e.w.stu().OrderID = c.orderId;
        qx::TWaitExamCtrl ctrl(e.w.env);
        EXPECT_EQ(qxtest::AskToStart(ctrl, e.dm), c.result);
        EXPECT_EQ(ctrl.m_errMessage, c.message);
        EXPECT_EQ(e.w.stu().LeftTime(), c.leftAfter);
        EXPECT_EQ(e.w.session.G_LateDelTime, c.lateDel);
        // Holds for the refused rows as well, so PfType is taken from the reply whether or not the
        // mark allows the start.
        EXPECT_EQ(e.w.session.G_iEPfType, 1);
        // The reply is dropped before the request and after it was read.
        EXPECT_EQ(e.dm.drops, 2);
    }
}

TEST(WaitExamCtrl, TheStartReplyMovesOnlyTheInternalClockAndKeepsThePasswordOutOfTheLog) {
    ExamRoomStart e;
    int32_t err = 0;
    const std::string secret = "jk-7731";
    const double serverTime = qx::EncodeDateTime(2026, 12, 14, 9, 0, 5);
    e.reply("1", e.start);
    // The password travels encrypted in the reply, and the examinee record must end up with the
    // plain text.
    e.dm.reply->emplace("jkypwd", e.w.encrypt->Encrypt(2, secret, "Kq7vRt2mZx9", err));
    e.dm.reply->emplace("servertime", std::to_string(serverTime));
    qx::TWaitExamCtrl ctrl(e.w.env);
    EXPECT_TRUE(qxtest::AskToStart(ctrl, e.dm));
    EXPECT_EQ(e.w.stu().jkypwd, secret);
    // The reply carries six decimals of a day. The five seconds after 9:00 are rounded from
    // 0.37505787 to 0.375058, about a hundredth of a second, so an exact comparison would fail.
    EXPECT_NEAR(e.w.session.QX_Now, serverTime, 1e-6);
    EXPECT_NEAR(e.clock.Now(), serverTime, 2.0 / 86400);
    const auto& lines = e.w.log->lines;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const qx::test::RecordingLog::Line& l) {
        return l.type == "Debug" && l.source == "TWaitExamCtrl" &&
               l.text == "TWaitExamCtrl.StartKs 监考端密码获取成功";
    }));
    // Looks through all lines of the log, whatever their type, since the password could slip out
    // in a line other than the one about fetching it.
    for (const auto& line : lines) EXPECT_THAT(line.text, ::testing::Not(HasSubstr(secret)));
}

// A start time no date can be would become an undefined count of late seconds: the reply is
// refused with a line in the log, as a malformed frame is, and nothing is deducted. A server time
// out of range leaves the internal clock where it was.
TEST(WaitExamCtrl, AStartTimeOutOfRangeRefusesTheReply) {
    // The first two values are numbers but far beyond any date, and 2958466 is the first day after
    // the last one allowed, so the limit is tested from just outside.
    for (const char* startTime : {"-1e300", "1e300", "2958466"}) {
        SCOPED_TRACE(startTime);
        ExamRoomStart e;
        ASSERT_TRUE(e.w.config.Load(e.w.dir + "Config.ini"));
        // The 0 only fills the place. The real value is put in as text on the next line, because
        // to_string would write 1e300 out with all its digits and the search of the log for the
        // short form would fail.
        e.reply("1", 0);
        (*e.dm.reply)["serverstarttime"] = startTime;
        e.dm.reply->emplace("servertime", "1e308");
        e.w.session.G_LoginTime = e.start;
        e.w.stu().Set_LeftTime(3600);
        // Compared exactly at the end: a refused server time must not touch the clock at all, so
        // there is no rounding to allow for.
        const double before = e.w.session.QX_Now;
        qx::TWaitExamCtrl ctrl(e.w.env);
        EXPECT_FALSE(qxtest::AskToStart(ctrl, e.dm));
        EXPECT_EQ(ctrl.m_errMessage, "通讯协议解析失败！");
        EXPECT_EQ(e.w.stu().LeftTime(), 3600);
        EXPECT_EQ(e.w.session.G_LateDelTime, 0);
        EXPECT_EQ(e.w.session.QX_Now, before);
        const auto& lines = e.w.log->lines;
        // The line must quote the refused value as it was received, so that whoever reads the log
        // can see what the server sent.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const qx::test::RecordingLog::Line& l) {
            return l.type == "Error" && l.text.find("监考端开考时间超出范围") != std::string::npos &&
                   l.text.find(startTime) != std::string::npos;
        }));
    }
    // The last date there is stays a date.
    ExamRoomStart e;
    ASSERT_TRUE(e.w.config.Load(e.w.dir + "Config.ini"));
    // Noon on the last valid day. The start is accepted, and as the login lies long before it,
    // nothing counts as late and the 3600 seconds stay.
    e.reply("1", 2958465.5);
    e.w.session.G_LoginTime = e.start;
    e.w.stu().Set_LeftTime(3600);
    qx::TWaitExamCtrl ctrl(e.w.env);
    EXPECT_TRUE(qxtest::AskToStart(ctrl, e.dm));
    EXPECT_EQ(e.w.stu().LeftTime(), 3600);
}

TEST(WaitExamCtrl, StartRequestWithoutAStartOrWithoutAReply) {
    {
        // Synchronised start before the server started: no text, asked again later.
        ExamRoomStart e;
        e.w.env.syncStartExam = true;
        // A start time of 0 means that the server has not started yet. Even with a good mark the
        // answer is then false and no message is set, so the caller simply tries again.
        e.reply("1", 0);
        qx::TWaitExamCtrl ctrl(e.w.env);
        EXPECT_FALSE(qxtest::AskToStart(ctrl, e.dm));
        EXPECT_EQ(ctrl.m_errMessage, "");
    }
    {
        // No reply: the calls before the bound say nothing and send nothing more, the one after
        // it reports the time-out, and the next one asks again.
        ExamRoomStart e;
        // The rushing clock would use up the wait after a few looks; this one lets the test stand
        // one millisecond before the bound.
        e.w.env.clock = &e.steadyClock;
        qx::TWaitExamCtrl ctrl(e.w.env);
        EXPECT_FALSE(ctrl.StartKs());
        e.steadyClock.Advance(qx::kStartReplyWaitMs - 1);
        EXPECT_FALSE(ctrl.StartKs());
        EXPECT_EQ(ctrl.m_errMessage, "");
        EXPECT_EQ(e.dm.drops, 1) << "no second request within the bound";
        // Brings the wait to exactly kStartReplyWaitMs, so the time-out is due when the bound is
        // reached and not only once it is passed.
        e.steadyClock.Advance(1);
        EXPECT_FALSE(ctrl.StartKs());
        EXPECT_EQ(ctrl.m_errMessage, "请求开考超时！");
        EXPECT_FALSE(ctrl.StartKs());
        EXPECT_EQ(e.dm.drops, 2) << "asked again after the time-out";
        // The watcher of the first request is still registered, as no reply has used it up. A
        // second one would call the controller back twice for one reply.
        EXPECT_EQ(e.dm.replyWatchers[107].size(), 1u) << "one watcher however often it asks";
    }
}

}  // namespace
