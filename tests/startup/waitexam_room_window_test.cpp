// The waiting window on the exam-room path: the start time and the rules pages from the
// exam-affairs database, what happens when that data cannot be read, the unpacking retried at the
// next tick, the start moved to the server's start by the start reply (synchronised start), and
// screenshots.
#include "support/kw_package.h"
#include "support/waitexam_fixture.h"

#include "link/core/protocol_client.h"
#include "model/contracts/client_intf.h"
#include "richtext/qt/rules_page.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "views/frame/screenshot.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using qx::TfrmWaitExam;
using ::testing::Contains;
using ::testing::HasSubstr;

// The reply to the start request appears once the request was made (the first drop of the old
// reply) and goes with the second drop.
class TRoomStartReply : public qx::TRecordingDataModule {
public:
    const qx::TTextDict* GetPack(int cmd) const override { return (cmd == 107 && armed) ? &reply : nullptr; }
    void DeletePack(int cmd) override {
        if (cmd == 107) armed = ++drops % 2 == 1;
    }
    qx::TTextDict reply;
    bool armed = false;
    int drops = 0;
};

class WaitExamRoomWindow : public ::testing::Test {
public:
    void SetUp() override {
        kwOpen = unpackResult = true;
        testMode = false;
        opened.clear();
        dm.armed = false;
        dm.drops = 0;
        w = std::make_unique<qxtest::TWaitExamWorld>(qxtest::SampleBankWithPapers({"101"}));
        w->Resettle(qx::TRunWay::ExamRoom, false);
        w->session.g_LocalParam.StuPaperTactic().PaperID = "101";
        w->clock.SetNow(qx::EncodeDateTime(2026, 12, 14, 8, 50, 0));
        start = qx::EncodeDateTime(2026, 12, 14, 9, 0, 0);
        w->stu().KcID = 12;
        w->stu().StuName = "李四";
        w->stu().Sex = "男";
        w->stu().CertificateNo = "110101199202021234";
        fs::create_directories(w->dir + "config");
        fs::copy_file(std::string(QX_SOURCE_DIR) + "/share/client/ProtocolDef.htm",
                      w->dir + "config/ProtocolDef.htm");
        // The exam-affairs data as the splash leaves it.
        qxtest::MakeKwPackage(w->dir + "work", start);
        kwdata = w->dir + "data/KW/KWData/kwdata/";
        fs::create_directories(kwdata);
        fs::copy(w->dir + "work/kwsrc", kwdata, fs::copy_options::recursive);
        w->parts.kwDatabase = [this]() -> std::shared_ptr<qx::IDBAccess> {
            if (!kwOpen) return nullptr;
            auto db = qx::TDBAccessFactory().CreateDBAccess(0);
            return db->OpenConn(kwdata + "kw.db") ? db : nullptr;
        };
        w->env.prepareAnswerDisk = [] { return true; };
        w->env.restoreDesktop = [this] { w->calls.push_back("restoreDesktop"); };
        w->parts.unpackPackage = [this] {
            w->calls.push_back("unpack");
            return unpackResult;
        };
        w->parts.openMainWindow = [this](int d) {
            opened.push_back(d);
            return true;
        };
        w->env.isTestMode = [this] { return testMode; };
        w->parts.machineNo = [] { return std::string("B-021"); };
        w->parts.examProject = [] { return std::string("专业技术人员职业资格考试"); };
        w->env.dataModule = &dm;
        w->env.protocol = std::make_shared<qx::TProtocolResolveClient>(w->clock);
        w->env.syncStartExam = true;
    }

    std::unique_ptr<TfrmWaitExam> make() {
        auto f = std::make_unique<TfrmWaitExam>(w->env);
        f->FormShow();
        f->FormActivate();
        for (QTimer* t : {&f->tmrDepressFile, &f->tmrHeart, &f->StateTimer, &f->PaperTimer, &f->tmrProgress})
            t->stop();
        return f;
    }
    void load(TfrmWaitExam& f) {
        f.tmrDepressFileTimer();
        for (int i = 0; i < 200 && !f.Gate().bLoadTkOk; ++i) f.tmrProgressTimer();
        f.tmrHeartTimer();
    }
    // The start request's reply comes: its waiter runs the paper timer's tick again from the event
    // loop, which judges the reply.
    void replyComes() {
        auto watchers = std::move(dm.replyWatchers[107]);
        dm.replyWatchers.erase(107);
        ASSERT_EQ(watchers.size(), 1u);
        for (auto& then : watchers) then(dm.packs[107]);
        QCoreApplication::processEvents();
    }
    std::vector<std::string> texts() {
        std::vector<std::string> t;
        for (const auto& c : w->presenter.calls) t.push_back(c.text);
        return t;
    }

    std::unique_ptr<qxtest::TWaitExamWorld> w;
    TRoomStartReply dm;
    std::string kwdata;
    double start = 0;
    bool kwOpen = true, unpackResult = true, testMode = false;
    std::vector<int> opened;
};

TEST_F(WaitExamRoomWindow, StartTimeAndRulesPagesComeFromTheExamAffairsData) {
    auto f = make();
    EXPECT_NEAR(f->Gate().FTkStartTime, start, 1e-9);
    // In the order of the list; a row naming a file outside the rules folder is left out.
    ASSERT_EQ(f->Pages()->count(), 2);
    EXPECT_EQ(f->Pages()->tabText(0), "    考场规则    ");
    EXPECT_EQ(f->Pages()->tabText(1), "    操作说明    ");
    EXPECT_EQ(f->Pages()->currentIndex(), 0);
    EXPECT_FALSE(f->bmpAgree->isHidden());
    EXPECT_TRUE(f->Gate().FProLoad);
    EXPECT_TRUE(w->presenter.calls.empty()) << ::testing::PrintToString(texts());
    EXPECT_EQ(f->lblValue[TfrmWaitExam::kMachine]->text(), "B-021");
    EXPECT_THAT(dm.calls, Contains("EnableBlocker(true)"));
}

TEST_F(WaitExamRoomWindow, UnreadableExamAffairsDataEndsTheClient) {
    struct Case {
        std::string name;
        std::function<void(WaitExamRoomWindow&)> arrange;
        std::string message, logged;
    } cases[] = {
        {"no database", [](WaitExamRoomWindow& t) { t.kwOpen = false; }, "获取考试信息失败，请重启考生端",
         "获取考务数据接口失败。"},
        {"no database and no configuration",
         [](WaitExamRoomWindow& t) {
             t.kwOpen = false;
             fs::remove(t.kwdata + "Config.ini");
         },
         "获取考试信息失败，请重启考生端", "考务配置文件不存在："},
        {"no row for the session", [](WaitExamRoomWindow& t) { t.w->stu().KcID = 99; },
         "获取考试信息失败：不能获取 99 场次的考务信息。", "获取考试信息失败：不能获取 99 场次的考务信息。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange(*this);
        auto f = std::make_unique<TfrmWaitExam>(w->env);
        EXPECT_THAT(texts(), Contains(c.message));
        EXPECT_THAT(w->logged(), Contains(HasSubstr(c.logged)));
        EXPECT_THAT(w->calls, Contains("restoreDesktop"));
        EXPECT_THAT(w->calls, Contains("quit"));
    }
}

TEST_F(WaitExamRoomWindow, WithoutRulesRowsTheDefaultPageIsShown) {
    {
        auto db = qx::TDBAccessFactory().CreateDBAccess(0);
        ASSERT_TRUE(db->OpenConn(kwdata + "kw.db"));
        db->ExecuteSql("delete from tExamFile");
    }
    auto f = make();
    ASSERT_EQ(f->Pages()->count(), 1);
    EXPECT_EQ(f->Pages()->tabText(0), "    考场规则    ");
    EXPECT_TRUE(w->presenter.calls.empty());
}

TEST_F(WaitExamRoomWindow, AFailedUnpackingIsRetriedAtTheNextTickExceptInATestRun) {
    for (bool test : {false, true}) {
        SCOPED_TRACE(test);
        SetUp();
        testMode = test;
        unpackResult = false;
        auto f = make();
        f->tmrDepressFileTimer();
        EXPECT_THAT(texts(), Contains("解密题库包失败"));
        EXPECT_EQ(f->tmrDepressFile.isActive(), !test);
        EXPECT_EQ(std::count(w->calls.begin(), w->calls.end(), "quit"), test ? 1 : 0);
        f->tmrDepressFile.stop();
    }
}

TEST_F(WaitExamRoomWindow, TheExamOpensAtTheServersStartAfterTheRulesWereRead) {
    // The server starts the exam at 09:01:00, a minute after the time in the database.
    const double serverStart = start + 60.0 / 86400;
    char when[32];
    std::snprintf(when, sizeof when, "%.10f", serverStart);
    dm.reply = {{"startmark", "1"}, {"serverstarttime", when}, {"PfType", "0"}};
    w->stu().Set_LeftTime(5400);  // given by the login
    auto f = make();
    load(*f);
    ASSERT_TRUE(f->Gate().b_DepressOK) << ::testing::PrintToString(w->logged());
    EXPECT_EQ(f->lblValue[TfrmWaitExam::kLoad]->text(), "已加载");
    ASSERT_TRUE(f->PaperTimer.isActive());

    // Before the start: the request is made once, the start moves to the server's.
    f->PaperTimerTimer();
    EXPECT_FALSE(w->waitRun.DoStartKs) << "the request is sent, not waited for";
    replyComes();
    EXPECT_TRUE(w->waitRun.DoStartKs);
    EXPECT_NEAR(f->Gate().FTkStartTime, serverStart, 1e-9);
    EXPECT_TRUE(opened.empty());
    w->clock.Advance(9 * 60 * 1000 - 500);  // 08:58:59.5
    f->tmrHeartTimer();
    EXPECT_EQ(f->lblCountDown->text(), "倒计时: 00:02:00");

    // After the start the reminder is shown once; reading 30 s more is deducted.
    w->clock.Advance(2 * 60 * 1000 + 1000);
    f->PaperTimerTimer();
    EXPECT_THAT(texts(), Contains(qx::kReadReminder));
    EXPECT_TRUE(opened.empty());
    w->clock.Advance(30000);
    f->bmpAgree->click();
    f->PaperTimerTimer();
    EXPECT_EQ(opened, std::vector<int>{30});
    EXPECT_EQ(f->result(), 1);
    EXPECT_EQ(dm.drops, 2);
}

TEST_F(WaitExamRoomWindow, TheCountdownBoxsTextStaysInsideTheBox) {
    char when[32];
    std::snprintf(when, sizeof when, "%.10f", start);
    dm.reply = {{"startmark", "1"}, {"serverstarttime", when}};
    auto f = make();
    f->resize(1366, 768);
    f->show();
    QCoreApplication::processEvents();
    load(*f);
    f->PaperTimerTimer();
    replyComes();
    // The box's text ends clear of its border, at the full size while it fits there.
    const QRect box = f->lblClock->geometry();
    auto inside = [&] {
        const QLabel* l = f->lblCountDown;
        return l->geometry().left() + QFontMetrics(l->font()).horizontalAdvance(l->text()) <= box.right() - 8;
    };
    w->clock.Advance(4000);
    f->tmrHeartTimer();
    EXPECT_THAT(f->lblCountDown->text().toStdString(), HasSubstr("倒计时: "));
    EXPECT_EQ(f->lblCountDown->font().pointSize(), 16);
    EXPECT_TRUE(inside());
    w->clock.Advance(11 * 60 * 1000);  // past the start: the longest text the box shows
    f->tmrHeartTimer();
    EXPECT_EQ(f->lblCountDown->text(), "已开考，试卷加载完成");
    EXPECT_TRUE(inside()) << f->lblCountDown->font().pointSize();
}

TEST_F(WaitExamRoomWindow, Screenshots) {
    // As after the login: the session's length; the server has granted the start.
    w->stu().ExamLength = w->stu().ExamLength2 = 120;
    w->stu().Set_LeftTime(7200);
    char when[32];
    std::snprintf(when, sizeof when, "%.10f", start);
    dm.reply = {{"startmark", "1"}, {"serverstarttime", when}};
    auto f = make();
    load(*f);
    f->PaperTimerTimer();
    replyComes();
    w->clock.Advance(4000);
    f->tmrHeartTimer();
    EXPECT_EQ(f->lblCountDown->text(), "倒计时: 00:09:56");
    const QStringList saved =
        qx::QX_SaveScreenshots(QString(QX_BINARY_DIR) + "/screenshots", "waitexam_room", [&](QSize screen) {
            f->setGeometry(0, 0, screen.width(), screen.height());
            return QList<QWidget*>{f.get()};
        });
    EXPECT_EQ(saved.size(), 2);
}

}  // namespace
