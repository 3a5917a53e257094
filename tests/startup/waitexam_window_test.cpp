// The waiting window driven through its own timer handlers on a fake clock: the rules pages of the
// launcher path, the preview path's immediate start, the ten-second start, the read reminder and
// the read deduction (capped at the time left), the invigilator-password wait, a second window in
// the same run, the paper key that never comes, a failed unpacking, the load gauge, the close
// refusal, the right-click filter, messages 1224/1225, and screenshots.
#include "support/waitexam_fixture.h"

#include "appcore/window_messages.h"
#include "model/exam/paper.h"
#include "model/exam/stu_paper.h"
#include "richtext/qt/rules_page.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "startup/waitexam/register_windows.h"
#include "views/frame/screenshot.h"
#include "views/frame/window_factory.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using qx::TfrmWaitExam;
using ::testing::HasSubstr;

class WaitExamWindow : public ::testing::Test {
protected:
    void SetUp() override {
        w = std::make_unique<qxtest::TWaitExamWorld>(qxtest::SampleBankWithPapers({"101"}));
        for (const char* page : {"kcgz.mht", "czzn.mht"})
            fs::copy_file(std::string(QX_SOURCE_DIR) + "/share/client/" + page, w->dir + page);
        w->Resettle(qx::TRunWay::Practice, true);  // the launcher path
        w->stu().StuName = "张三";
        w->stu().Sex = "女";
        w->stu().CertificateNo = "110101199001011234";
        w->parts.unpackPackage = [this] {
            w->calls.push_back("unpack");
            if (duringUnpack) duringUnpack();
            return unpackResult;
        };
        w->parts.openMainWindow = [this](int d) {
            opened.push_back(d);
            return true;
        };
        w->parts.passwordDialogOpen = [this] { return passwordOpen; };
        w->parts.paperKey = [this] { return key; };
        w->parts.machineNo = [] { return std::string("A-012"); };
        w->parts.logout = [this](std::function<void()> then) {
            w->calls.push_back("logout");
            then();
        };
    }

    std::unique_ptr<TfrmWaitExam> make() {
        auto f = std::make_unique<TfrmWaitExam>(w->env);
        f->FormShow();
        f->FormActivate();
        // Timers are driven by hand.
        for (QTimer* t : {&f->tmrDepressFile, &f->tmrHeart, &f->StateTimer, &f->PaperTimer, &f->tmrProgress})
            t->stop();
        return f;
    }
    // Unpacking, the paper step and the load gauge to its end, and the heartbeat that starts the
    // paper timer.
    void load(TfrmWaitExam& f) {
        f.tmrDepressFileTimer();
        for (int i = 0; i < 200 && !f.Gate().bLoadTkOk; ++i) f.tmrProgressTimer();
        f.tmrHeartTimer();
    }
    void advance(uint64_t ms) { w->clock.Advance(ms); }

    std::unique_ptr<qxtest::TWaitExamWorld> w;
    std::vector<int> opened;
    bool passwordOpen = false;
    bool unpackResult = true;
    std::string key = "key";
    std::function<void()> duringUnpack;
};

TEST_F(WaitExamWindow, TheLauncherPathShowsBothRulesPagesAndTheAgreeButton) {
    auto f = make();
    ASSERT_EQ(f->Pages()->count(), 2);
    EXPECT_EQ(f->Pages()->tabText(0), "    考场规则    ");
    EXPECT_EQ(f->Pages()->tabText(1), "    操作指南    ");
    EXPECT_EQ(f->Pages()->currentIndex(), 0);
    EXPECT_FALSE(f->bmpAgree->isHidden());
    EXPECT_EQ(f->lblValue[TfrmWaitExam::kName]->text(), "张三");
    EXPECT_EQ(f->lblValue[TfrmWaitExam::kMachine]->text(), "A-012");

    // A missing page leaves its tab out.
    fs::remove(w->dir + "czzn.mht");
    w->waitRun = {};
    auto g = make();
    ASSERT_EQ(g->Pages()->count(), 1);
    EXPECT_EQ(g->Pages()->tabText(0), "    考场规则    ");
}

// A rules page from a package whose second part carries 900,000 header lines (8 MB): the window
// reads it within the page reader's header bounds and shows the page's own text.
TEST_F(WaitExamWindow, ARulesPageWithEndlessHeadersIsReadWithinItsBounds) {
    std::string page =
        "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>考场规则第一条</p></body></html>\r\n"
        "--b\r\nContent-Type: image/png\r\n";
    for (int i = 0; i < 900000; ++i) page += "X-a: b\r\n";
    page += "\r\nx\r\n--b--\r\n";
    std::ofstream(w->dir + "kcgz.mht", std::ios::binary) << page;
    page.clear();
    page.shrink_to_fit();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto f = make();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("[ figures ] rules page of 900000 header lines: peak grew %ld MB\n",
                (after.ru_maxrss - before.ru_maxrss) / 1024);
    ASSERT_EQ(f->Pages()->count(), 2);
    EXPECT_THAT(f->Pages()->PageView(0)->toPlainText().toStdString(), HasSubstr("考场规则第一条"));
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 96 * 1024);
}

TEST_F(WaitExamWindow, ThePreviewPathOpensTheExamAsSoonAsThePaperIsLoaded) {
    w->Resettle(qx::TRunWay::Practice, false);
    auto f = make();
    EXPECT_EQ(f->Pages()->count(), 0);
    EXPECT_TRUE(f->bmpAgree->isHidden());
    load(*f);
    EXPECT_TRUE(f->PaperTimer.isActive());
    f->PaperTimerTimer();
    EXPECT_EQ(opened, std::vector<int>{0});
    EXPECT_EQ(f->result(), 1);
    EXPECT_EQ(w->stu().LeftTime(), 7200);
    EXPECT_EQ(f->lblValue[TfrmWaitExam::kLength]->text(), "120分钟");
}

TEST_F(WaitExamWindow, TheLauncherStartWaitsTenSecondsAndTheReadingIsDeducted) {
    struct Case {
        const char* name;
        int64_t pressAfterStartMs;  // negative: pressed before the start
        int expected;
    } cases[] = {
        {"25.9 s after the start", 25900, 25},
        {"before the start", -1, 0},
        {"after more than the time left", 4000 * 1000 + 500, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->waitRun = {};
        opened.clear();
        w->presenter.calls.clear();
        auto f = make();
        load(*f);
        EXPECT_THAT(f->lblCountDown->text().toStdString(), HasSubstr("倒计时: 00:00:"));
        // Nothing opens before ten seconds have passed.
        advance(9000);
        f->PaperTimerTimer();
        EXPECT_TRUE(opened.empty());
        if (c.pressAfterStartMs < 0) f->bmpAgree->click();
        advance(1001);
        f->PaperTimerTimer();  // start request; the reading starts to count
        if (c.pressAfterStartMs >= 0) {
            EXPECT_TRUE(opened.empty());
            f->PaperTimerTimer();
            advance(static_cast<uint64_t>(c.pressAfterStartMs));
            f->PaperTimerTimer();
            EXPECT_TRUE(opened.empty());
            f->bmpAgree->click();
            f->PaperTimerTimer();
        }
        ASSERT_EQ(opened, std::vector<int>{c.expected});
        EXPECT_EQ(w->stu().AgreeDelTime(), c.expected);
        EXPECT_EQ(w->session.G_AgreeDelTime, c.expected);
        EXPECT_EQ(f->result(), 1);
        // The reminder only when the button was still unpressed at the start, and once.
        int reminders = 0;
        for (const auto& call : w->presenter.calls)
            if (call.text == qx::kReadReminder) ++reminders;
        EXPECT_EQ(reminders, c.pressAfterStartMs >= 0 ? 1 : 0);
    }
}

TEST_F(WaitExamWindow, AnOpenPasswordDialogHoldsTheStartAndASecondWindowRepeatsNothing) {
    auto f = make();
    load(*f);
    f->bmpAgree->click();
    advance(10001);
    passwordOpen = true;
    f->PaperTimerTimer();
    f->PaperTimerTimer();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(f->PaperTimer.isActive());
    passwordOpen = false;
    f->PaperTimerTimer();
    EXPECT_EQ(opened, std::vector<int>{0});

    // The next waiting window of the run: no new ten-second start, no second start request.
    w->stu().Set_LeftTime(1234);
    const double start = w->stu().dtServerStartTime;
    advance(60000);
    auto g = make();
    load(*g);
    g->bmpAgree->click();
    g->PaperTimerTimer();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(w->stu().dtServerStartTime, start);
    EXPECT_EQ(w->stu().LeftTime(), 1234);
}

// The clock does not move in these two: each step follows the change it waits on, not a tick of
// the paper timer.
TEST_F(WaitExamWindow, ThePreviewExamOpensWhenThePaperIsLoadedAfterTheHeartbeat) {
    w->Resettle(qx::TRunWay::Practice, false);
    auto f = make();
    f->tmrHeartTimer();  // the heartbeat says yes before the paper is there
    EXPECT_FALSE(f->PaperTimer.isActive());
    f->tmrDepressFileTimer();  // unpacking and the paper step; the gauge goes to its end
    EXPECT_TRUE(f->PaperTimer.isActive());
    EXPECT_TRUE(f->Gate().bLoadTkOk);
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, std::vector<int>{0});
    EXPECT_EQ(f->result(), 1);
}

// Showing the window runs the first heartbeat and the unpacking at once: with no timer tick (the
// clock stands, the timers' periods never pass) the preview exam opens.
TEST_F(WaitExamWindow, ThePreviewExamOpensWithoutATimerTick) {
    w->Resettle(qx::TRunWay::Practice, false);
    TfrmWaitExam f(w->env);
    f.show();
    for (int i = 0; i < 5 && opened.empty(); ++i) QCoreApplication::processEvents();
    EXPECT_THAT(w->calls, ::testing::Contains("unpack"));
    EXPECT_EQ(opened, std::vector<int>{0});
    EXPECT_EQ(f.result(), 1);
}

TEST_F(WaitExamWindow, TheLauncherExamOpensOnThePressOfTheAgreeButton) {
    auto f = make();
    load(*f);
    advance(10001);        // the ten-second countdown the examinee sees
    f->PaperTimerTimer();  // start request, the reminder
    EXPECT_TRUE(opened.empty());
    f->bmpAgree->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, std::vector<int>{0});
    EXPECT_EQ(f->result(), 1);
}

TEST_F(WaitExamWindow, WithoutAPaperKeyNothingIsUnpackedAndTheCountdownWaits) {
    key.clear();
    auto f = make();
    f->tmrDepressFileTimer();
    EXPECT_TRUE(f->tmrDepressFile.isActive());
    f->tmrDepressFile.stop();
    f->tmrDepressFileTimer();
    EXPECT_THAT(w->calls, ::testing::Not(::testing::Contains("unpack")));
    f->tmrHeartTimer();
    EXPECT_EQ(f->lblCountDown->text(), "等待开考");
    EXPECT_FALSE(f->PaperTimer.isActive());
}

TEST_F(WaitExamWindow, AFailedUnpackingEndsThePracticeRun) {
    unpackResult = false;
    auto f = make();
    f->tmrDepressFileTimer();
    ASSERT_FALSE(w->presenter.calls.empty());
    EXPECT_EQ(w->presenter.calls.back().text, "解密题库包失败");
    EXPECT_THAT(w->calls, ::testing::Contains("quit"));
    EXPECT_FALSE(f->Gate().b_DepressOK);
}

TEST_F(WaitExamWindow, TheGaugeStopsAtHalfWhileUnpackingAndEndsWithThePaperStep) {
    TfrmWaitExam* self = nullptr;
    auto f = make();
    self = f.get();
    int seenDuringUnpack = -1;
    duringUnpack = [&] {
        for (int i = 0; i < 80; ++i) self->tmrProgressTimer();
        seenDuringUnpack = self->gaugeValue;
    };
    f->tmrDepressFileTimer();
    // What the unpacking saw: the gauge climbed to 50 and stopped; once the paper step is done the
    // paper is loaded and the gauge is at its end at once.
    EXPECT_EQ(seenDuringUnpack, 50);
    EXPECT_TRUE(f->Gate().b_DepressOK);
    EXPECT_EQ(f->gaugeValue, 100);
    EXPECT_TRUE(f->Gate().bLoadTkOk);
    EXPECT_EQ(f->lblLoadPercent->text(), "试卷加载完成");
    // The part list, one line per part.
    EXPECT_THAT(f->lblPartList->text().toStdString(), HasSubstr("题\r\n"));
    EXPECT_THAT(f->lblPartList->text().toStdString(), ::testing::Not(HasSubstr("\n\r")));
}

TEST_F(WaitExamWindow, OnlyResultOneClosesTheWindow) {
    auto f = make();
    f->show();
    f->reject();
    f->close();
    f->done(2);
    f->btnExitClick();
    EXPECT_TRUE(f->isVisible());
    EXPECT_THAT(w->calls, ::testing::Contains("logout"));
    f->done(1);
    EXPECT_FALSE(f->isVisible());
}

TEST_F(WaitExamWindow, RightClicksInsideTheRulesAndMessages) {
    auto f = make();
    f->show();
    QWidget* view = f->Pages()->PageView(0)->viewport();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view, &menu);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    qx::QX_SendMessage(f.get(), qx::WM_UPLOAD_FAIL, 0);
    EXPECT_EQ(f->lblReqCount->text(), "1");
    EXPECT_FALSE(f->lblReqCount->isHidden());
    qx::QX_SendMessage(f.get(), qx::WM_UPLOAD_FAIL, 1);
    EXPECT_EQ(f->lblReqCount->text(), "与监考端会话失败");
    EXPECT_TRUE(f->lblDebug->isHidden());
    qx::QX_SendMessage(f.get(), qx::WM_QXDEBUG);
    EXPECT_FALSE(f->lblDebug->isHidden());
    f->done(1);
}

TEST_F(WaitExamWindow, TheFactoryMakesTheWindowsByKind) {
    qx::TWindowFactory factory;
    int asked = 0;
    QDialog* told = nullptr;
    qx::QX_RegisterWaitExamWindows(
        factory,
        [&]() -> qx::TWaitExamEnv& {
            ++asked;
            return w->env;
        },
        [&](qx::TfrmWaitExam& made) { told = &made; });
    for (const char* kind : {"waitexam", "selectpaper", "selectmodule"}) {
        std::unique_ptr<QDialog> made = factory.Create(kind, nullptr);
        EXPECT_NE(made, nullptr) << kind;
        if (std::string(kind) == "waitexam") {
            EXPECT_EQ(told, made.get()) << "its owner is told of it";
        }
    }
    EXPECT_EQ(asked, 3) << "each window reads the caller's environment";
}

TEST_F(WaitExamWindow, Screenshots) {
    auto f = make();
    load(*f);
    advance(4000);
    f->tmrHeartTimer();
    const QStringList saved =
        qx::QX_SaveScreenshots(QString(QX_BINARY_DIR) + "/screenshots", "waitexam", [&](QSize screen) {
            f->setGeometry(0, 0, screen.width(), screen.height());
            return QList<QWidget*>{f.get()};
        });
    EXPECT_EQ(saved.size(), 2);
}

}  // namespace
