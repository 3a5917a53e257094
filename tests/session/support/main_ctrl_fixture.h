/*
 * Sets up a session controller whose collaborators are mostly fixture members, so a test steers it
 * and reads its effects through those members. The order is Resettle if another way is wanted,
 * then Install with a paper from MakePaper or BuildSamplePaper, then MakeCtrl or Shown. Install
 * puts the paper and its answers into the session, and MakeCtrl hands the session to the
 * controller along with hooks that mostly append to calls. The controller holds pointers and
 * lambdas into the fixture, so TearDown drops it while all members are still alive.
 */
#pragma once
// A session controller on the fake clock with a recording paper show, message presenter and
// event-record list, over a small paper made in code or the sample practice paper.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/durable_file.h"
#include "files/answers/answer_constants.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/integrity_factor.h"
#include "files/results/stu_rlt_file_verify.h"
#include "fixtures/sample_bank.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/config/tk_config_info.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "model/exam/stu_paper.h"
#include "model/services/message_presenter.h"
#include "model/services/random_source.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/builder_paper.h"
#include "paperbank/db_access.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "session/ctrl/main_ctrl.h"
#include "session/support/no_op_deps.h"

namespace qxtest {

// Owns one directory tree: the constructor creates it and the destructor deletes it with whatever
// the test wrote there.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxctrl.XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so the buffer must be writable and
        // holds the real path only after the call.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code form reports failure without throwing, which matters in a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // Only joins the names; nothing is created on disk.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// One question of an in-code paper: kinds 7 and 10 get `subs` sub-questions of kind 1.
struct QSpec {
    // QSpec("Q1") alone gives a kind 1 question worth 2. MakePaper reads subs only for kinds 7 and
    // 10, and options only for kinds that become a TExternalQuestion.
    QSpec(std::string id_, int kind_ = 1, int subs_ = 0, std::string options_ = {}, double score_ = 2)
        : id(std::move(id_)), kind(kind_), subs(subs_), options(std::move(options_)), score(score_) {}
    std::string id;
    int kind;
    int subs;
    std::string options;
    double score;
};
struct PartSpec {
    // All limits default to empty or 0 and are copied to the part unchanged, so PartSpec("A", "a",
    // {...}) makes a part without times or a required position.
    PartSpec(std::string id_, std::string name_, std::vector<QSpec> qs_, std::string min_ = {},
             std::string max_ = {}, int left_ = 0, int order_ = 0)
        : id(std::move(id_)),
          name(std::move(name_)),
          qs(std::move(qs_)),
          min(std::move(min_)),
          max(std::move(max_)),
          left(left_),
          order(order_) {}
    std::string id, name;
    std::vector<QSpec> qs;
    std::string min, max;  // minutes
    int left;              // seconds
    int order;             // required position
};

// A compound question takes one place in the paper however many sub-questions it has. Part A with
// Q1 and Q2 (kind 7, 3 subs) and part B with Q3 give order lists {0, 1} and {2}, with QuestIndex
// 1, 2 and then 1.
inline std::unique_ptr<qx::TPaper> MakePaper(const std::vector<PartSpec>& parts) {
    auto paper = std::make_unique<qx::TPaper>();
    // The same paper and parameter ids that SetUp gives the student; change them together.
    paper->PaperID = "P1";
    paper->ParamID = 7;
    // Counts through the whole paper from 0, while inPart starts again for each part and its first
    // question gets 1.
    int pos = 0;
    for (const PartSpec& p : parts) {
        auto c = std::make_unique<qx::TClassify>();
        c->ID = p.id;
        c->Name = p.name;
        c->ExamTimeMin = p.min;
        c->ExamTimeMax = p.max;
        c->ExamTimeLeft = p.left;
        c->QuestionGroupIndex = p.order;
        paper->ClassifyList.push_back(std::move(c));
        // Creates the entry even for a part without questions, so each part has an order list, if
        // an empty one.
        auto& order = paper->OrderList[p.id];
        int inPart = 0;
        for (const QSpec& s : p.qs) {
            std::unique_ptr<qx::TQuestion> q;
            // The kind decides which class is built; one that no branch names, such as 1, ends up
            // as a TExternalQuestion.
            if (s.kind == 7 || s.kind == 10) {
                auto comp = std::make_unique<qx::TCompagesQuestion>();
                for (int k = 1; k <= s.subs; ++k) {
                    auto sub = std::make_unique<qx::TExternalQuestion>();
                    sub->QuestionType = 1;
                    // Sub-questions of "Q2" are called "Q2_1", "Q2_2" and so on, numbered from 1,
                    // and keep "Q2" in subquestionid as the link to their parent.
                    sub->QuestionID = s.id + "_" + std::to_string(k);
                    sub->subquestionid = s.id;
                    sub->SmallID = std::to_string(k);
                    sub->QuestIndex = k;
                    // Four letters to go with the Choiceitemcount of 4 below; keep the two in
                    // step.
                    sub->OptionOrders = "BADC";
                    // Fixed, whatever score the spec gives: two sub-questions add up to 3 while
                    // the parent's Score stays at the spec's value, 2 by default.
                    sub->PaperQuesScore.score = 1.5;
                    sub->Choiceitemcount = 4;
                    sub->ClassifyID = p.id;
                    sub->QLabel = "L" + sub->QuestionID;
                    comp->AddSubQuestion(std::move(sub));
                }
                q = std::move(comp);
            } else if (s.kind == 5 || s.kind == 6) {
                auto op = std::make_unique<qx::TOperationQuestion>();
                op->OpType = 1;
                q = std::move(op);
            } else if (s.kind == 8) {
                q = std::make_unique<qx::TSubjectiveQuestion>();
            } else {
                auto e = std::make_unique<qx::TExternalQuestion>();
                e->OptionOrders = s.options;
                e->PaperQuesScore.score = s.score;
                q = std::move(e);
            }
            // From here on the fields are set through the base pointer, so they hold for every
            // kind.
            q->QuestionID = s.id;
            q->QuestionType = s.kind;
            q->ClassifyID = p.id;
            q->QuestIndex = ++inPart;
            q->Score = s.score;
            q->questiondescription = "{\\rtf1 " + s.id + "}";
            q->QuestionTypeID = "T" + std::to_string(s.kind);
            q->questiontypedesc = "type " + std::to_string(s.kind);
            q->QLabel = "L" + s.id;
            order.push_back(pos++);
            paper->QuestionList.push_back(std::move(q));
        }
    }
    return paper;
}

// The sample practice paper ("101", every kind) built from the repository's sample bank.
inline std::unique_ptr<qx::TPaper> BuildSamplePaper(const std::string& dir, qx::TSessionState& session,
                                                    std::shared_ptr<qx::TEncryptFactory> factory) {
    // The bank is written into dir, so that directory must already exist.
    const std::string file = dir + "/bank.db";
    qx::TDB_TableInfo map{dir};
    auto source =
        qx::LoadSampleBankSource(std::string(QX_SOURCE_DIR) + "/share/sample/bank/sample_bank.json");
    // The bank has to be on disk before OpenConn below opens it. It is made with the same factory
    // the builder gets later, so both sides use one set of ciphers.
    qx::MakeSampleBank(qx::platform::TempFiles(), source, file, map, *factory);
    auto db = qx::TDBAccessFactory().CreateDBAccess(0);
    db->OpenConn(file);
    auto bal = std::make_shared<qx::TBAL>(qx::Clock());
    bal->SetDBAccess(db);
    bal->SetDB_TableInfo(&map);
    qx::TQXConfig config{factory.get(), dir, qx::platform::FileSystem(), qx::Clock()};
    // Declared after map and config, whose addresses it is given, so it is destroyed before them.
    qx::TBuilderPaper builder{session, session.Run(), qx::RandomSource()};
    builder.Set_Bal(bal);
    builder.Set_Encrypt(factory);
    builder.Set_QXConfig(&config);
    builder.Set_DB_TableInfo(&map);
    qx::TTKData tk;
    tk.Encrypt = "AES";
    tk.BaseKey = "PK@&RW";
    builder.Set_TK_DATA_Info(tk);
    builder.SetExamLength(90);
    // Set on the caller's session, so it is still false after this function returns.
    session.qx_bHasQuestionGroupSample = false;
    auto paper = builder.GetPaperByPaperID("101", nullptr);
    // Throws with the builder's own error text, so a bad bank shows its cause here rather than as
    // a null paper later in the test.
    if (!paper) throw std::runtime_error("sample paper: " + builder.GetLastErrorString());
    return paper;
}

struct Rec {
    uint16_t code;
    std::string text;
    // Lets a test compare recs with an expected list; the operator below makes a mismatch print as
    // code:text.
    bool operator==(const Rec& o) const { return code == o.code && text == o.text; }
};
inline std::ostream& operator<<(std::ostream& os, const Rec& r) { return os << r.code << ":" << r.text; }

class MainCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The time is dropped, so records compare by code and text alone.
        session.qx_AddToLogRecList = [this](uint16_t op, const std::string& remark, qx::TDateTime) {
            recs.push_back({op, remark});
        };
        auto stu = std::make_shared<qx::TStuExamInfo>();
        stu->PermitCardID = "2026010001";
        stu->StundentNo = "S01";
        stu->PaperID = "P1";
        stu->ParamID = 7;
        stu->OrderID = 1;
        stu->serverstarttime = "2026-01-01 08:00:00";
        session.g_StuExamInfo = stu;
        // Uses way and byLauncher as they stand now, which is why Resettle changes them before it
        // calls SetUp.
        session.SettleRun(way, byLauncher);
        session.G_LocalIP = "127.0.0.1";
        tk = std::make_shared<qx::TTkConfigInfo>(enc.get());
        tk->sPaperCode = "PC1";
        session.g_LocalParam.SetTkConfigInfo(tk);
        // These paths lie under the scratch directory but are only named here, not created.
        settings.clientDataPath = dir.file("data");
        settings.sysTempPath = dir.file("tmp");
        settings.appPath = dir.file("app");
    }
    // recs, calls and onWait are declared after ctrl and would be destroyed before it. Resetting
    // it here means hooks called from its destructor still find them.
    void TearDown() override { ctrl.reset(); }

    // The session's way is settled once: another way is set up again on a fresh session (before
    // the paper is installed and the controller made).
    void Resettle(qx::TRunWay newWay, bool newByLauncher) {
        // Replaces the whole session, so a paper installed earlier is gone from it. recs, calls
        // and presenter keep what they have gathered.
        session = qx::TSessionState{};
        way = newWay;
        byLauncher = newByLauncher;
        // The qualified name runs this class's SetUp even when a derived fixture overrides it.
        MainCtrlTest::SetUp();
    }

    void Install(std::unique_ptr<qx::TPaper> paper) {
        stuPaper = std::make_shared<qx::TStuPaper>();
        stuPaper->Set_Paper(std::move(paper));
        // Needs the paper set on the line before. A failed ASSERT leaves only this function, so
        // the session is then left without the paper and the test body carries on.
        ASSERT_TRUE(stuPaper->CreatePaperAnswerWithPaperInfo());
        session.g_LocalParam.SetStuPaper(stuPaper);
    }

    // Pointers such as dataModule, protocol and restoredCodes are copied at this moment, so set
    // them first. digit, keyState and onWait are read through this at each call and may be changed
    // later.
    qx::TMainCtrl& MakeCtrl() {
        qx::TMainCtrlDeps d;
        d.clock = &clock;
        d.session = &session;
        d.way = session.Run();
        d.presenter = &presenter;
        d.encrypt = enc;
        d.integrityFactor = &integrityFactor;
        d.resultChecker = &resultChecker;
        d.paperShow = show;
        d.config = &config;
        // Ignores the bound and returns digit each time, 5 unless the test changes it.
        d.random = [this](uint32_t) { return digit; };
        // No real sleeping: a wait of 200 adds 200 to waited and moves the fake clock on by as
        // much. onWait comes last, so it sees the new time and can change state in the middle of a
        // controller's wait loop.
        d.wait = [this](int ms) {
            waited += ms;
            clock.Advance(static_cast<uint64_t>(ms));
            if (onWait) onWait();
        };
        d.saveAns = [this] { calls.push_back("saveAns"); };
        d.quitStuExam = [this] { calls.push_back("quit"); };
        d.liftDesktopRestrictions = [this] { calls.push_back("lift"); };
        d.endExamRoomClient = [this] { calls.push_back("endClient"); };
        d.endOwnProcess = [this] { calls.push_back("endOwn"); };
        d.startExamClock = [this] { calls.push_back("startExamClock"); };
        d.sendStuState = [this] {
            calls.push_back("sendStuState");
            return true;
        };
        d.keyState = [this](int) { return keyState; };
        // Reports a running clock from the start, whether or not startExamClock was called.
        d.examClockRunning = [] { return true; };
        d.dataModule = dataModule;
        d.protocol = protocol;
        d.restoredCodes = restoredCodes;
        qxtest::FillNoOps(d);
        ctrl = std::make_unique<qx::TMainCtrl>(d, settings);
        return *ctrl;
    }

    // A controller whose board is built (ShowPage in the e-paper path).
    qx::TMainCtrl& Shown() {
        MakeCtrl();
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void. A failed
        // ShowPage is reported and the controller is still returned.
        EXPECT_TRUE(ctrl->ShowPage());
        return *ctrl;
    }

    // Goes straight through ctrl, so MakeCtrl or Shown must have run.
    qx::TQuestion* Q(int flow) const { return ctrl->GetQuestByQFlowID(flow); }
    // One "kind:text" string per presenter call, in the order they are stored.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> r;
        for (const auto& c : presenter.calls) r.push_back(c.kind + ":" + c.text);
        return r;
    }

    // First among the members, so its path is ready when config is initialised, and the directory
    // is removed after the members below are gone.
    ScratchDir dir;
    qx::FakeClock clock;
    qx::TSessionState session;
    qx::TRunWay way = qx::TRunWay::Practice;  // the way SetUp settles
    bool byLauncher = false;
    qx::TRecordingMessagePresenter presenter;
    std::shared_ptr<qx::TRecordingPaperShow> show = std::make_shared<qx::TRecordingPaperShow>();
    // Must stay above resultChecker and config, whose initialisers use it.
    std::shared_ptr<qx::TEncryptFactory> enc = std::make_shared<qx::TEncryptFactory>();
    qx::TIntegrityFactor integrityFactor;  // the run's, empty as before a login
    const qx::TStuRltFileVerifyExt resultChecker{*enc, qx::platform::TempFiles(), {}};  // the run's
    std::shared_ptr<qx::TTkConfigInfo> tk;
    qx::TQXConfig config{enc.get(), dir.path(), qx::platform::FileSystem(), qx::Clock()};
    std::shared_ptr<qx::TStuPaper> stuPaper;
    qx::TMainCtrlSettings settings;
    std::unique_ptr<qx::TMainCtrl> ctrl;
    std::vector<Rec> recs;
    std::vector<std::string> calls;
    uint32_t digit = 5;
    int waited = 0;
    int16_t keyState = 0;
    std::function<void()> onWait;
    qx::IDataModule* dataModule = nullptr;
    qx::IProtocolResolveClient* protocol = nullptr;
    qx::TStringDictionary* restoredCodes = nullptr;
};

}  // namespace qxtest
