#pragma once
// The waiting step against a real question bank: a session of its own in e-paper mode, the
// sample bank (or a variant of its source) made into a private folder, the business layer and
// the paper builder wired to it, and an environment whose outside steps record what they are
// asked for.
#include "base/clock.h"
#include "common/process_session.h"
#include "files/answers/answer_log.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/integrity_factor.h"
#include "files/results/stu_rlt_file_verify.h"
#include "fixtures/sample_bank.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "model/support/recording_log.h"
#include "paperbank/bal.h"
#include "paperbank/builder_paper.h"
#include "paperbank/db_access.h"
#include "paperbank/support/installed_random.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "startup/waitexam/exam_start_gate.h"
#include "startup/waitexam/wait_exam_ctrl.h"
#include "startup/waitexam/wait_exam_env.h"

#include <gtest/gtest.h>
#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qxtest {

inline QApplication& waitExamApp() {
    static int argc = 1;
    static char name[] = "waitexam_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

inline nlohmann::json SampleBankSource() {
    return qx::LoadSampleBankSource(std::string(QX_SOURCE_DIR) + "/share/sample/bank/sample_bank.json");
}

// The sample source keeping only the papers whose ids are listed.
inline nlohmann::json SampleBankWithPapers(const std::vector<std::string>& ids) {
    nlohmann::json src = SampleBankSource();
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& p : src["papers"])
        for (const auto& id : ids)
            if (p["id"].get<std::string>() == id) kept.push_back(p);
    src["papers"] = kept;
    // The mode rows offer only the papers kept.
    for (auto& m : src["modes"]) {
        std::string list;
        for (const auto& id : ids)
            if (("|" + m["papers"].get<std::string>() + "|").find("|" + id + "|") != std::string::npos)
                list += (list.empty() ? "" : "|") + id;
        m["papers"] = list;
    }
    return src;
}

// The run's data module, question bank and windows as the waiting steps see them, each answer a
// hook a test may replace; an unset hook answers as the run does without a data module.
class TWaitWorldParts : public qx::IWaitExamLink, public qx::IWaitPaperBank, public qx::IWaitExamWindows {
public:
    std::string SpareValue() override { return getSpareValue ? getSpareValue() : std::string(); }
    bool SysSet() override { return getSysSet ? getSysSet() : true; }
    void AddToLogRecList(uint16_t op, const std::string& remark, double time) override {
        if (addToLogRecList) addToLogRecList(op, remark, time);
    }
    void AutoExamFlags(bool autoExam) override {
        if (autoExamFlags) autoExamFlags(autoExam);
    }
    bool HeartBeat2(int type, std::function<void()> settled) override {
        return heartBeat2 ? heartBeat2(type, std::move(settled)) : true;
    }
    std::string PaperKey() override { return paperKey ? paperKey() : std::string(); }
    void VerifyTime2() override {}
    std::shared_ptr<qx::IDBAccess> KwDatabase() override { return kwDatabase ? kwDatabase() : nullptr; }
    bool PasswordDialogOpen() override { return passwordDialogOpen && passwordDialogOpen(); }
    std::string MachineNo() override { return machineNo ? machineNo() : std::string(); }
    std::string ExamProject() override { return examProject ? examProject() : std::string(); }
    std::optional<std::string> Photo(const std::string&) override { return std::nullopt; }

    std::shared_ptr<qx::IBAL> TKBal(bool reconnect, const qx::TProgressFunc& progress) override {
        return getTKBal ? getTKBal(reconnect, progress) : nullptr;
    }
    std::string ModuleName(const std::string& id) override { return getModuleName ? getModuleName(id) : ""; }
    bool PrepareMaterial(const std::string&, int, int, bool) override { return true; }
    void ClearResourceFiles() override {}

    bool SelectPaper(qx::TDataSet& papers) override { return selectPaper && selectPaper(papers); }
    bool UnpackPackage() override { return unpackPackage ? unpackPackage() : true; }
    void HideBackdrop() override {}
    void Logout(std::function<void()> then) override {
        if (logout) logout(std::move(then));
        else then();
    }
    bool OpenMainWindow(int agreeDelTime) override { return openMainWindow && openMainWindow(agreeDelTime); }

    std::function<std::string()> getSpareValue;
    std::function<bool()> getSysSet;
    std::function<void(uint16_t, const std::string&, double)> addToLogRecList;
    std::function<void(bool)> autoExamFlags;
    std::function<bool(int, std::function<void()>)> heartBeat2;
    std::function<std::string()> paperKey;
    std::function<std::shared_ptr<qx::IDBAccess>()> kwDatabase;
    std::function<bool()> passwordDialogOpen;
    std::function<std::string()> machineNo;
    std::function<std::string()> examProject;
    std::function<std::shared_ptr<qx::IBAL>(bool reconnect, const qx::TProgressFunc&)> getTKBal;
    std::function<std::string(const std::string& moduleId)> getModuleName;
    std::function<bool(qx::TDataSet& papers)> selectPaper;
    std::function<bool()> unpackPackage;
    std::function<void(std::function<void()> then)> logout;
    std::function<bool(int agreeDelTime)> openMainWindow;
};

class TWaitExamWorld {
public:
    explicit TWaitExamWorld(const nlohmann::json& source = SampleBankSource()) {
        waitExamApp();
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxwaitexam.XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temp folder");
        dir = tmpl + "/";
        map = std::make_shared<qx::TDB_TableInfo>();
        qx::MakeSampleBank(qx::platform::TempFiles(), source, dir + "bank.db", *map, *encrypt);
        auto db = qx::TDBAccessFactory().CreateDBAccess(0);
        db->OpenConn(dir + "bank.db");
        bal = std::make_shared<qx::TBAL>(qx::Clock());
        bal->SetDBAccess(db);
        bal->SetDB_TableInfo(map.get());

        qx::test::SetSession(&session);
        session.SettleRun(qx::TRunWay::Practice, false);
        session.G_TkTmpDir = dir + "tmp/";
        session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        stu().PermitCardID = stu().StundentNo = "20261214001";
        stu().StuName = "练习考生";
        session.g_LocalParam.SetSvrKsInfo("", "", 1, 0, 2, 1);
        session.g_LocalParam.StuPaperTactic().Tactic = 1;
        config.SetClientDataPath(dir + "data/");
        builder = std::make_shared<qx::TBuilderPaper>(session, session.Run(), random);

        env.session = &session;
        env.clock = &clock;
        env.fileSystem = &qx::platform::FileSystem();
        env.tempFiles = &qx::platform::TempFiles();
        env.way = session.Run();
        env.waitRun = &waitRun;
        env.answerLog = &answerLog;
        env.resultChecker = &resultChecker;
        env.settleIntegrityFactor = [this](const std::string& factor) { integrityFactor.Set(factor); };
        env.config = &config;
        env.encrypt = encrypt;
        env.builder = builder;
        env.tableInfo = map;
        env.presenter = &presenter;
        env.log = log;
        env.randomBelow = qx::ClockSeededRandom();
        env.appPath = dir;
        env.link = &parts;
        env.bank = &parts;
        env.windows = &parts;
        auto b = bal;
        parts.getTKBal = [this, b](bool reconnect, const qx::TProgressFunc&) {
            calls.push_back(reconnect ? "getTKBal(reconnect)" : "getTKBal");
            // The controller closes the bank after a draw; the next one opens it again.
            if (!b->GetDBAccess()->IsActive()) b->GetDBAccess()->OpenConn(dir + "bank.db");
            return std::static_pointer_cast<qx::IBAL>(b);
        };
        parts.getModuleName = [b](const std::string& id) {
            auto ds = b->TK_GetModuleName(id);
            if (!ds || ds->IsEmpty()) return std::string();
            ds->First();
            return ds->FieldByName("moduletitle").AsString();
        };
        parts.getSpareValue = [] { return std::string("6688"); };
        parts.getSysSet = [this] {
            calls.push_back("getSysSet");
            return true;
        };
        env.quit = [this] { calls.push_back("quit"); };
        parts.selectPaper = [this](qx::TDataSet& papers) {
            calls.push_back("selectPaper(" + std::to_string(papers.RecordCount()) + ")");
            if (choice < 0) return false;
            papers.First();
            for (int i = 0; i < choice; ++i) papers.Next();
            return true;
        };
        env.commandLine = [] {
            return std::string("QVTMPractice CallByExamStudent2 \"/tmp/qxtempp/paper.zip\" 0");
        };
        parts.heartBeat2 = [](int, std::function<void()>) { return true; };
        parts.paperKey = [] { return std::string("key"); };
    }
    ~TWaitExamWorld() {
        qx::test::SetSession(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TWaitExamWorld(const TWaitExamWorld&) = delete;
    TWaitExamWorld& operator=(const TWaitExamWorld&) = delete;

    qx::TStuExamInfo& stu() { return *session.g_StuExamInfo; }
    // The texts of the lines written to the log, in order.
    std::vector<std::string> logged() const {
        std::vector<std::string> texts;
        for (const auto& line : log->lines) texts.push_back(line.text);
        return texts;
    }

    // A session's way is settled once: a test of another way than the practice goes on with a
    // fresh session that keeps what the world set up (folder, examinee, parameters).
    void Resettle(qx::TRunWay way, bool byLauncher) {
        qx::TSessionState fresh;
        fresh.SettleRun(way, byLauncher);
        fresh.G_TkTmpDir = session.G_TkTmpDir;
        fresh.g_StuExamInfo = session.g_StuExamInfo;
        fresh.g_LocalParam = std::move(session.g_LocalParam);
        session = std::move(fresh);
        env.way = session.Run();
    }

    std::string dir;
    std::shared_ptr<qx::TEncryptFactory> encrypt = std::make_shared<qx::TEncryptFactory>();
    const qx::TStuRltFileVerifyExt resultChecker{*encrypt, qx::platform::TempFiles(), {}};  // the run's
    std::shared_ptr<qx::TDB_TableInfo> map;
    std::shared_ptr<qx::TBAL> bal;
    qx::TSessionState session;
    // Its program folder is never read: the files it loads are named whole.
    qx::TQXConfig config{encrypt.get(), "/nonexistent/app/", qx::platform::FileSystem(), qx::Clock()};
    qx::test::InstalledRandom random;  // the draws follow a seed the test installs later
    std::shared_ptr<qx::TBuilderPaper> builder;
    qx::FakeClock clock;
    qx::TRecordingMessagePresenter presenter;
    std::shared_ptr<qx::test::RecordingLog> log = std::make_shared<qx::test::RecordingLog>();
    TWaitWorldParts parts;
    qx::TWaitExamEnv env;
    qx::TWaitExamRun waitRun;  // what lasts across the run's waiting windows
    qx::TAnswerLogState answerLog;         // the run's
    qx::TIntegrityFactor integrityFactor;  // as the steps reported it to the run
    std::vector<std::string> calls;
    int choice = 0;  // record taken by the paper choice; negative: the choice is closed
};

// The start request as the paper timer makes it: the first call sends and returns without reading
// any reply, the reply's arrival calls back once, and the call after it judges the reply.
inline bool AskToStart(qx::TWaitExamCtrl& ctrl, qx::TRecordingDataModule& dm) {
    int came = 0;
    ctrl.replyCame = [&] { ++came; };
    EXPECT_FALSE(ctrl.StartKs()) << "the request is only sent";
    EXPECT_EQ(ctrl.m_errMessage, "");
    auto watchers = std::move(dm.replyWatchers[107]);
    dm.replyWatchers.erase(107);
    EXPECT_EQ(watchers.size(), 1u) << "the reply is waited for once";
    for (auto& then : watchers) then(dm.packs[107]);
    EXPECT_EQ(came, 1);
    return ctrl.StartKs();
}

}  // namespace qxtest
