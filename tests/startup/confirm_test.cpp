// The confirmation window: the test screen by exam type, the input-method test of the launcher
// path over a fake desktop list, confirming and going back, the start hint.
#include "base/clock.h"
#include "fixtures/gif_maker.h"
#include "interpretation/ky_exam.h"
#include "interpretation/sound_device_test.h"
#include "model/exam/stu_exam_info.h"
#include "platform/audio/audio_backend.h"
#include "startup/confirm/confirm_rules.h"
#include "startup/confirm/login_confirm.h"
#include "startup/login/login_ctrl.h"
#include "startup/support/login_link_stub.h"
#include "startup/support/recording_protocol.h"
#include "startup/support/startup_fixture.h"
#include "views/frame/screenshot.h"
#include "views/menu_popup.h"

#include <gmock/gmock.h>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <deque>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace {

// The exam type decides first and the subject code second. Type 4 has a screen for both codes,
// type 5 has one for "2" but not for "1", and type 3 with "2" still gives None, so the code alone
// must not select a screen.
TEST(ConfirmRules, TestScreenByExamType) {
    using S = qx::TTestScreen;
    EXPECT_EQ(qx::QX_TestScreenFor(4, "1"), S::ImeThenListening);
    EXPECT_EQ(qx::QX_TestScreenFor(4, "2"), S::Recording);
    EXPECT_EQ(qx::QX_TestScreenFor(5, "2"), S::ImeOnly);
    EXPECT_EQ(qx::QX_TestScreenFor(5, "1"), S::None);
    EXPECT_EQ(qx::QX_TestScreenFor(3, "2"), S::None);
}

TEST(ConfirmRules, StartHint) {
    const qx::TDateTime now = qx::EncodeDateTime(2026, 12, 14, 9, 0, 0);
    // TDateTime counts in days, so one second is 1/86400 of a day and now + 200 * s is 200 seconds
    // ahead.
    const double s = 1.0 / 86400;
    auto h = qx::QX_StartHint(now + 200 * s, now, 5, false);
    EXPECT_TRUE(h.show);
    EXPECT_EQ(h.text, "本场考试将于200秒后开始，请尽快完成试音！");
    EXPECT_EQ(h.gif, "SYLarger.gif");
    // At 200 seconds the hint shows and at 400 it does not. The cut-off lies somewhere between
    // them, and this test does not pin its exact value.
    EXPECT_FALSE(qx::QX_StartHint(now + 400 * s, now, 5, false).show);
    // One second past the start, the hint still shows but drops the countdown and changes its
    // picture.
    h = qx::QX_StartHint(now - 1 * s, now, 5, false);
    EXPECT_EQ(h.text, "本场考试已经开始，请尽快完成试音！");
    EXPECT_EQ(h.gif, "HasKS.gif");
    // The last argument changes just the task named at the end of the sentence: false asks for the
    // sound test (试音), true for the typing test (输入测试).
    EXPECT_EQ(qx::QX_StartHint(now - 1 * s, now, 5, true).text, "本场考试已经开始，请尽快完成输入测试！");
    // A start time of -3 lies far before now, yet it must not be read as an exam that has begun:
    // no hint, and progress stays at 0.
    h = qx::QX_StartHint(-3, now, 5, true);
    EXPECT_FALSE(h.show);
    EXPECT_EQ(h.progress, 0);
}

class Confirm : public qx::test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        dm()->sPubMachineNo = "111";
        dm()->sExamProject = "2026年度专业技术人员职业资格考试";
        // Three methods are offered so that the filter has something to drop: with module 050 the
        // menu must keep pinyin and German and leave out English.
        fake.methods = {
            {"pinyin", "拼音", "zh_CN"}, {"keyboard-us", "英语(美国)", "en"}, {"keyboard-de", "德语", "de"}};
        fake.current = "pinyin";
        qx::TStuExamInfo& stu = *session.g_StuExamInfo;
        stu.StundentNo = stu.PermitCardID = "73920485162738";
        stu.StuName = "XXX";
        stu.Sex = "X";
        stu.CertificateNo = "592038471625930847";
        stu.Seat = "111";
        stu.ModuleID = "050";
        stu.ModuleName = "经济法基础（初级）";
        // Type 5 with code "2" gives ImeOnly, so the tests below open on the typing test unless
        // they change these fields before building the window.
        stu.ExamType = 5;
        stu.SpecialtySubjectCode = "2";
    }
    // The result points at fixture members and its callbacks capture this, so a window built from
    // it must be gone before the fixture is. The run's way is read at the moment of the call, so a
    // test that changes it with ResettleSession has to do that first.
    qx::TConfirmEnv env() {
        qx::TConfirmEnv e;
        e.session = &session;
        e.clock = &clock;
        e.way = session.Run();
        e.presenter = &presenter;
        e.login = &login;
        e.quit = [this] { ++quits; };
        e.appPath = appPath();
        e.ime = &ime;
        e.dataModule = dmRef();
        // Records the reported state codes in order and answers 0, so a test can check both which
        // states were sent and that nothing else was.
        e.sendState = [this](int p) {
            states.push_back(p);
            return 0;
        };
        return e;
    }
    qx::platform::FakeInputMethods fake;
    // Must stay declared after fake: members are built in declaration order, and this one is built
    // from fake.
    qx::TQXIme ime{fake};
    qx::test::TLoginLinkStub loginLink;
    qx::TLoginCtrl login;  // the exam-room confirmation's; unused on the practice paths
    int quits = 0;
    std::vector<int> states;
};

// A part left unbound is refused when the window is made, never replaced by the process's own.
TEST_F(Confirm, AWindowWithoutARequiredPartIsRefused) {
    const std::vector<std::pair<const char*, std::function<void(qx::TConfirmEnv&)>>> cases = {
        {"session state", [](qx::TConfirmEnv& e) { e.session = nullptr; }},
        {"clock", [](qx::TConfirmEnv& e) { e.clock = nullptr; }},
        {"presenter", [](qx::TConfirmEnv& e) { e.presenter = nullptr; }},
        {"input methods", [](qx::TConfirmEnv& e) { e.ime = nullptr; }},
        {"login", [](qx::TConfirmEnv& e) { e.login = nullptr; }},
        {"quit sequence", [](qx::TConfirmEnv& e) { e.quit = nullptr; }},
        {"run's way", [](qx::TConfirmEnv& e) { e.way = qx::TRunRules{}; }},
    };
    // Each round starts from a complete environment and takes away one part, so the exception can
    // be blamed on that part alone. It has to come from the constructor, as nothing else of the
    // window is called.
    for (const auto& [name, unbind] : cases) {
        SCOPED_TRACE(name);
        qx::TConfirmEnv e = env();
        unbind(e);
        EXPECT_THROW(qx::TfrmLoginConfirm(nullptr, e), std::invalid_argument);
    }
}

TEST_F(Confirm, LauncherPathRunsTheInputMethodTestThenConfirms) {
    qx::TfrmLoginConfirm w(nullptr, env());
    w.ShowInfo();
    w.show();
    EXPECT_TRUE(w.pnlTest->isVisible());
    EXPECT_TRUE(w.pnlIme->isVisible());
    EXPECT_FALSE(w.pnlConfirm->isVisible());
    // Chinese and German (module 050) rows.
    QStringList items;
    for (QAction* a : w.pmIme->actions()) items << a->text();
    // The English keyboard is filtered out, so menu positions differ from positions in
    // fake.methods: German is entry 1 here but entry 2 there.
    EXPECT_EQ(items, (QStringList{"拼音", "德语"}));
    EXPECT_EQ(w.lblCurIme->text(), "当前输入法：拼音");
    EXPECT_EQ(session.g_StuExamInfo->ModuleIDLanguageID, 6);

    // The switch waits for the typing box to have the focus.
    w.activateWindow();
    w.pmIme->actions()[1]->trigger();
    // Triggering the menu entry does not switch at once, so the test runs the event loop until the
    // fake reports the new method, for a minute at most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fake.current == "keyboard-de"; }, 60000));
    EXPECT_EQ(w.lblCurIme->text(), "当前输入法：德语");

    QTest::keyClicks(w.qx_SimpleRichEdit, "abc de");
    // Words in Latin letters are split at spaces: "abc de" makes 2. Chinese characters count one
    // by one, so the later commit of " 你好" adds 2 and gives 4.
    EXPECT_EQ(w.qx_lblWordCount->text(), "已输入2个单词 ");
    QInputMethodEvent ime;  // an input method's commit, without key releases
    ime.setCommitString(" 你好");
    QApplication::sendEvent(w.qx_SimpleRichEdit, &ime);
    // The commit brings no key release to trigger a recount, so the new total may arrive later and
    // is polled for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.qx_lblWordCount->text() == "已输入4个单词 "; }, 60000))
        << w.qx_lblWordCount->text().toStdString();

    presenter.answers = {false};  // "No": the test stays
    w.btnImePass->click();
    EXPECT_TRUE(w.pnlTest->isVisible());
    presenter.answers = {true};
    w.btnImePass->click();
    EXPECT_FALSE(w.pnlTest->isVisible());
    EXPECT_TRUE(w.pnlConfirm->isVisible());
    // The key goes straight to the window, so this step does not depend on which child has the
    // focus. With the test panel gone, Return confirms: the window closes with result 1.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), 1);
}

// No input-method service on the desktop: the test names the services it asked, and keeps
// saying so when the label is refreshed.
TEST_F(Confirm, InputMethodTestSaysWhichServicesItFound) {
    // Emptied before the window is built, so it finds no method from the start and its menu has no
    // entries.
    fake.methods.clear();
    fake.current.clear();
    fake.lastError = "no input-method service answers: Fcitx 5 (not running), IBus (no bus address)";
    qx::TfrmLoginConfirm w(nullptr, env());
    w.ShowInfo();
    w.show();
    EXPECT_TRUE(w.pmIme->actions().isEmpty());
    // The label gives the service names without the reasons in brackets. The full error text goes
    // into the tooltip, checked next.
    EXPECT_EQ(w.lblCurIme->text(), "未找到输入法（已查找 Fcitx 5、IBus，均无可用输入法）");
    EXPECT_EQ(w.lblCurIme->toolTip().toStdString(), fake.lastError);
    w.RefreshImeLabel(true);
    EXPECT_EQ(w.lblCurIme->text(), "未找到输入法（已查找 Fcitx 5、IBus，均无可用输入法）");
    // "切换输入法" says there is none and opens no empty menu that would hold the keys; Tab goes on.
    w.activateWindow();
    // Qt reports a focus widget only for the active window, so without this the focus check at the
    // end could see nothing.
    QApplication::setActiveWindow(&w);
    w.btnSwitchIme->setFocus(Qt::TabFocusReason);
    // Counted here so that messages shown earlier do not matter: the key press must add exactly
    // one.
    const size_t before = presenter.calls.size();
    QTest::keyClick(w.btnSwitchIme, Qt::Key_Space);
    ASSERT_EQ(presenter.calls.size(), before + 1);
    EXPECT_EQ(presenter.calls.back().text, qx::kNoImeToSwitchText);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(w.pmIme->isVisible());
    QTest::keyClick(w.btnSwitchIme, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.btnImePass);
}

// With input methods the menu opens under its button, its first item highlighted, wherever the
// pointer is.
TEST_F(Confirm, TheInputMethodMenuOpensAtItsButton) {
    qx::TfrmLoginConfirm w(nullptr, env());
    w.ShowInfo();
    w.show();
    // Puts the pointer in a corner of the screen, away from the button, so a menu that opened at
    // the pointer would fail the position check.
    QCursor::setPos(QPoint(3, 3));
    w.btnSwitchIme->click();
    ASSERT_TRUE(w.pmIme->isVisible());
    const QPoint under = w.btnSwitchIme->mapToGlobal(QPoint(0, w.btnSwitchIme->height()));
    const QPoint above = w.btnSwitchIme->mapToGlobal(QPoint(0, 0));
    const QRect m = w.pmIme->geometry();
    // The menu hangs from the button's lower edge, or sits on its upper edge when there is no room
    // below. QRect::bottom() is top + height - 1, hence the + 1: for a button whose top is at 100,
    // a menu above it ends at 99.
    EXPECT_TRUE(m.top() == under.y() || m.bottom() + 1 == above.y()) << m.top() << " " << under.y();
    EXPECT_NE(w.pmIme->activeAction(), nullptr);
    // An open popup holds mouse and keyboard input, so it is closed before the test ends.
    w.pmIme->close();
}

TEST_F(Confirm, EscapeDuringTheTestGoesBackAndOtherClosesAreRefused) {
    qx::TfrmLoginConfirm w(nullptr, env());
    w.ShowInfo();
    w.show();
    w.btnCancel->click();  // result 2 does not close
    // An ordinary close request is refused as well, so the test cannot be left by closing the
    // window.
    w.close();
    EXPECT_TRUE(w.isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &esc);
    // ElementsAre wants the exact list, so this also proves that showing the window, the cancel
    // click and the refused close reported no state.
    EXPECT_THAT(states, ::testing::ElementsAre(41));
    EXPECT_FALSE(w.isVisible());
    // Result 8 means going back; the exit button on the confirmation panel gives the same value in
    // a later test.
    EXPECT_EQ(w.result(), 8);
}

TEST_F(Confirm, FailedTestIsToldAndTheTestStays) {
    qx::TfrmLoginConfirm w(nullptr, env());
    w.ShowInfo();
    w.show();
    w.btnImeFail->click();
    // Exactly one call also shows that ShowInfo and show put up no message of their own.
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].text, "您使用的输入法切换和输入存在问题，请联系监考人员处理。");
    EXPECT_TRUE(w.pnlIme->isVisible());
}

TEST_F(Confirm, OtherExamTypesShowTheConfirmationPanelAtOnce) {
    // Changed before the window is built, because type 3 has no test screen and the confirmation
    // panel then has to be there from the start.
    session.g_StuExamInfo->ExamType = 3;
    qx::TfrmLoginConfirm w(nullptr, env());
    w.ShowInfo();
    w.show();
    EXPECT_FALSE(w.pnlTest->isVisible());
    EXPECT_TRUE(w.pnlConfirm->isVisible());
    EXPECT_EQ(w.lblStudentNo->text(), "73920485162738");
    EXPECT_EQ(w.lblMachine->text(), "机位号  111");
    w.btnExitImg->click();
    EXPECT_EQ(w.result(), 8);
}

// Exam type 4: the sound test the program makes is shown and, once passed, leads to the
// confirmation panel; a program without one goes to the confirmation panel, never to an empty
// test screen.
TEST_F(Confirm, SoundTestScreensLeadToTheConfirmationPanel) {
    // A fake backend stands in for the sound hardware, so the test runs on machines without any.
    // The exam object and its engines live outside the loop because the panels made inside it use
    // them and must be destroyed first.
    qx::platform::FakeAudioBackend backend;
    qx::TAudioEngineOptions o;
    o.appPath = appPath();
    o.backend = &backend;
    o.clock = &qx::Clock();
    o.startTimer = false;
    const auto engines = std::make_shared<qx::TKYEngineOwner>(o);
    qx::TKYExam ky(engines);
    ASSERT_TRUE(ky.Init(false));
    struct Case {
        std::string code;
        bool made;
        qx::TTestScreen asked;
    } cases[] = {{"2", true, qx::TTestScreen::Recording}, {"2", false, qx::TTestScreen::Recording}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made);
        session.g_StuExamInfo->ExamType = 4;
        session.g_StuExamInfo->SpecialtySubjectCode = c.code;
        auto e = env();
        std::vector<qx::TTestScreen> asked;
        // Captures by reference, which holds because w is declared later in the same round and so
        // is destroyed before asked. The panel is created with the given parent, and Qt deletes it
        // together with that parent.
        e.makeSoundTest = [&](QWidget* parent, qx::TTestScreen screen) -> QWidget* {
            asked.push_back(screen);
            if (!c.made) return nullptr;
            return new qx::TSoundTestPanel(ky, qx::Clock(), presenter, appPath(),
                                           screen == qx::TTestScreen::ImeThenListening, parent);
        };
        qx::TfrmLoginConfirm w(nullptr, e);
        w.ShowInfo();
        w.show();
        // The maker must be asked once, with the screen chosen by the type and code rules.
        EXPECT_EQ(asked, std::vector<qx::TTestScreen>{c.asked});
        // Exactly one of the two panels is visible in either row, so a nullptr from the maker
        // cannot leave an empty test screen.
        EXPECT_EQ(w.pnlTest->isVisible(), c.made);
        EXPECT_EQ(w.pnlConfirm->isVisible(), !c.made);
        if (c.made) {
            ASSERT_NE(w.soundTest, nullptr);
            EXPECT_TRUE(w.soundTest->isVisible());
            EXPECT_THAT(states, ::testing::Contains(1));  // the sound test is reported shown
            const QStringList saved = qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots",
                                                             "startup_confirm_sound_test", [&](QSize sz) {
                                                                 w.setGeometry(0, 0, sz.width(), sz.height());
                                                                 return QList<QWidget*>{&w};
                                                             });
            EXPECT_EQ(saved.size(), 2);
            // The device question is the system's own box with "是，进入考试" / "否，重新试音".
            presenter.calls.clear();
            presenter.answers = {true};
            EXPECT_TRUE(
                dynamic_cast<qx::TSoundTestPanel*>(w.soundTest)->AskYesNo("请确认您使用的设备是否正常？"));
            ASSERT_EQ(presenter.calls.size(), 1u);
            EXPECT_EQ(presenter.calls[0].kind, "ShowBooleanMsg");
            EXPECT_EQ(presenter.calls[0].type, 4);
            // The device question answered Yes: the test screen goes, the confirmation shows.
            dynamic_cast<qx::TSoundTestPanel*>(w.soundTest)->HideTestScreen();
            EXPECT_FALSE(w.pnlTest->isVisible());
            EXPECT_TRUE(w.pnlConfirm->isVisible());
        }
        states.clear();
    }
    // Released after the loop, when the windows and their sound panels no longer exist.
    engines->Free();
}

TEST_F(Confirm, TypingBoxStopsAtTenThousandCharacters) {
    qx::TfrmLoginConfirm w(nullptr, env());
    w.ShowInfo();
    w.show();
    // Fills the box exactly to the limit, so the next key is the first that must be refused: the
    // size stays at 10000 instead of becoming 10001.
    w.qx_SimpleRichEdit->setPlainText(QString(10000, 'a'));
    w.qx_SimpleRichEdit->moveCursor(QTextCursor::End);
    QTest::keyClick(w.qx_SimpleRichEdit, 'b');
    EXPECT_EQ(w.qx_SimpleRichEdit->toPlainText().size(), 10000);
}

TEST_F(Confirm, ExamRoomStartHintShowsOurAnimatedPicture) {
    // Written before the window exists, under the name the hint rule gives for a start 200 seconds
    // away.
    std::ofstream(dir / "SYLarger.gif", std::ios::binary) << qx::QX_MakeHintGif("starting");
    // Has to come before env(), which takes the run's way from the session as it stands then.
    ResettleSession(qx::TRunWay::ExamRoom, false);
    auto e = env();
    const qx::TDateTime now = qx::EncodeDateTime(2026, 12, 14, 9, 0, 0);
    clock.SetNow(now);
    session.qx_dtStartExamTime = now + 200.0 / 86400;
    qx::TfrmLoginConfirm w(nullptr, e);
    w.ShowInfo();
    session.qx_dtStartExamTime = now + 200.0 / 86400;  // ShowInfo starts the tests afresh
    w.show();
    // Called by hand so that the hint appears without waiting for the timer. The test clock was
    // set to now, so the text says exactly 200 seconds.
    w.CheckTimeTick();
    EXPECT_TRUE(w.pnlHint->isVisible());
    // The ending is 输入测试 because this examinee has the typing test; with a sound test it would be
    // 试音.
    EXPECT_EQ(w.lblHintText->text(), "本场考试将于200秒后开始，请尽快完成输入测试！");
    ASSERT_NE(w.movie, nullptr);
    EXPECT_TRUE(w.movie->isValid());
    EXPECT_EQ(w.movie->frameCount(), 12);
    EXPECT_TRUE(w.tmrCheckTime.isActive());
    // Moves to a known frame so the saved picture does not start from an arbitrary point of the
    // animation.
    w.movie->jumpToFrame(3);
    const QStringList saved =
        qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "startup_confirm_start_hint", [&](QSize sz) {
            w.setGeometry(0, 0, sz.width(), sz.height());
            return QList<QWidget*>{&w};
        });
    EXPECT_EQ(saved.size(), 2);
}

TEST_F(Confirm, Screenshots) {
    // Returns a callback that resizes the window to the requested size and names it as the widget
    // to save. It keeps a bare pointer, so the window must outlive the save.
    const auto arrange = [](QWidget* w) {
        return [w](QSize s) {
            w->setGeometry(0, 0, s.width(), s.height());
            return QList<QWidget*>{w};
        };
    };
    const QString out = QX_BINARY_DIR "/screenshots";
    qx::TfrmLoginConfirm test(nullptr, env());
    test.ShowInfo();
    test.show();
    test.qx_SimpleRichEdit->insertPlainText("Guten Tag 你好");
    // Text inserted by code brings no key release, so the count is refreshed by hand before the
    // picture is taken.
    test.UpdateWordCount();
    EXPECT_EQ(qx::QX_SaveScreenshots(out, "startup_confirm_ime_test", arrange(&test)).size(), 2);
    session.g_StuExamInfo->ExamType = 3;
    qx::TfrmLoginConfirm panel(nullptr, env());
    panel.ShowInfo();
    panel.show();
    EXPECT_EQ(qx::QX_SaveScreenshots(out, "startup_confirm", arrange(&panel)).size(), 2);
}

// ---------------- the exam-room confirmation ----------------

class RoomConfirm : public Confirm {
protected:
    // The order matters: the base fills the examinee record, the session is then settled as an
    // exam-room run, and the login environment reads the run's way last.
    void SetUp() override {
        Confirm::SetUp();
        ResettleSession(qx::TRunWay::ExamRoom, false);
        qx::TStuExamInfo& stu = *session.g_StuExamInfo;
        stu.ExamType = 3;  // the confirmation panel at once
        // The same pair comes back as kchid "0107" and chcid "3" in the replies that canLogin
        // prepares, so they belong to this examinee's session.
        stu.KCHID = "0107";
        stu.KcID = 3;
        stu.Pwd = "592038471625930847";
        qx::TLoginEnv le;
        le.session = &session;
        le.way = session.Run();
        le.dm = &replies;
        le.protocol = &protocol;
        le.clock = &clock;
        le.presenter = &presenter;
        // Plays the server without real waiting. A call hands over at most one queued reply,
        // stored under its number, and then asks whether the caller is satisfied. If not, the
        // clock jumps the full wait, so a timeout passes at once. Replies go out in queue order
        // whatever is being waited for, so a test must queue them in the order the login asks.
        le.wait = [this](const std::function<bool()>& done, int ms) {
            if (!pending.empty()) {
                replies.packs[pending.front().first] = pending.front().second;
                pending.pop_front();
            }
            if (!done()) clock.Advance(ms);
            return done();
        };
        le.link = &loginLink;
        login.SetEnv(le);
    }
    qx::TConfirmEnv roomEnv() {
        // Starts from the common environment and replaces the outside steps with ones that write
        // to log. The time check continues immediately, so in these tests a click has finished its
        // whole sequence when it returns.
        qx::TConfirmEnv e = env();
        e.login = &login;
        e.verifyTime = [this](std::function<void()> then) {
            log.push_back("time checked");
            then();
        };
        e.quit = [this] { log.push_back("quit"); };
        e.reExamVerify = [this](const std::string& pwd) {
            log.push_back("re-exam " + pwd);
            // Read when the check is made, so a test may still set the result after the window has
            // been built.
            return reExamResult;
        };
        return e;
    }
    // Queues the answer to the first question, whether login is open: "1" lets the sequence go on,
    // "0" stops it with a message.
    void canLogin(const std::string& state) {
        pending.emplace_back(102, qx::TTextDict{{"state", state}, {"kchid", "0107"}, {"chcid", "3"}});
    }
    // Queues the answer to the login itself. An empty paper means none could be drawn, and ksmode
    // "4" sends the examinee through the re-exam password check, which receives reexampass.
    void loginReply(const std::string& value, const std::string& paper, const std::string& ksmode = "0") {
        pending.emplace_back(104, qx::TTextDict{{"login", value},
                                                {"ksmode", ksmode},
                                                {"EPaperID", paper},
                                                {"ExamLength", "150"},
                                                {"reexampass", "rx-7"},
                                                {"ExamFlag", "0"}});
    }
    qx::TRecordingDataModule replies;
    qx::test::TRecordingProtocolClient protocol;
    std::deque<std::pair<int, qx::TTextDict>> pending;
    std::vector<std::string> log;
    int reExamResult = 1;
};

TEST_F(RoomConfirm, ConfirmLogsInWithTheServerOrKeepsTheWindow) {
    // Result 1 stands for a closed, confirmed window and 0 for one that stayed open. The messages
    // and the log are compared whole, so an unexpected extra entry fails too.
    struct Case {
        std::string name;
        std::function<void()> arrange;
        int result;
        std::vector<std::string> shown;  // text:delay
        std::vector<std::string> log;
    } cases[] = {
        {"logged in",
         [this] {
             canLogin("1");
             loginReply("1", "E2026");
         },
         1,
         {},
         {"time checked"}},
        {"login closed", [this] { canLogin("0"); }, 0, {"未开启登录:6"}, {}},
        {"refused",
         [this] {
             canLogin("1");
             loginReply("7", "E2026");
         },
         0,
         {"已交卷，不能重复考试:30"},
         {}},
        {"no paper",
         [this] {
             canLogin("1");
             loginReply("1", "");
             // Without a paper the login that has just succeeded must be undone, so a third reply
             // is needed, for the sign-out. If that fails as well, as in the next row, a second
             // message follows the first.
             pending.emplace_back(106, qx::TTextDict{{"logout", "1"}});
         },
         0,
         {"抽卷失败！:0"},
         {}},
        {"no paper, sign-out fails",
         [this] {
             canLogin("1");
             loginReply("1", "");
             pending.emplace_back(106, qx::TTextDict{{"logout", "0"}});
         },
         0,
         {"抽卷失败！:0", "考生签出失败！:0"},
         {}},
        {"re-exam, wrong password",
         [this] {
             canLogin("1");
             loginReply("1", "E2026", "4");
             // A result other than 1 ends the attempt before the time check, so the log holds the
             // password check alone and no message is shown.
             reExamResult = 2;
         },
         0,
         {},
         {"re-exam rx-7"}},
        {"re-exam",
         [this] {
             canLogin("1");
             loginReply("1", "E2026", "4");
             // Set back explicitly, because the fixture is shared by the rows and the previous one
             // left 2 here.
             reExamResult = 1;
         },
         1,
         {},
         {"re-exam rx-7", "time checked"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages, log and unused replies would otherwise carry over from the row before, since
        // the fixture lives through the whole loop.
        presenter.calls.clear();
        log.clear();
        pending.clear();
        qx::TfrmLoginConfirm w(nullptr, roomEnv());
        w.ShowInfo();
        w.show();
        c.arrange();
        w.btnConfirmImg->click();
        EXPECT_EQ(w.result(), c.result);
        EXPECT_EQ(w.isVisible(), c.result != 1);
        std::vector<std::string> shown;
        for (const auto& call : presenter.calls)
            shown.push_back(call.text + ":" + std::to_string(call.delay));
        EXPECT_EQ(shown, c.shown);
        // The order counts: for a re-exam the password check comes before the time check.
        EXPECT_EQ(log, c.log);
        // A refused examinee can confirm again; a logged-in one cannot log in twice.
        EXPECT_EQ(w.btnOK->isEnabled(), c.result != 1);
        // The picture button stays enabled even after a login, so disabling buttons is not what
        // stops a repeat; the next test covers that.
        EXPECT_TRUE(w.btnConfirmImg->isEnabled());
    }
}

// The window closes when the time check has settled, not before; a second click meanwhile, or
// one queued behind the close, sends nothing and records nothing.
TEST_F(RoomConfirm, ASecondClickWhileTheTimeCheckIsPendingDoesNothing) {
    std::function<void()> settle;
    qx::TConfirmEnv e = roomEnv();
    // Keeps the continuation instead of running it, which holds the window between a successful
    // login and its close.
    e.verifyTime = [this, &settle](std::function<void()> then) {
        log.push_back("time checked");
        settle = std::move(then);
    };
    qx::TfrmLoginConfirm w(nullptr, e);
    w.ShowInfo();
    w.show();
    canLogin("1");
    loginReply("1", "E2026");
    w.btnConfirmImg->click();
    // Stops here if the check was never reached, as calling an empty std::function below would
    // throw.
    ASSERT_TRUE(settle);
    EXPECT_TRUE(w.isVisible()) << "open until the check has settled";
    EXPECT_FALSE(w.btnOK->isEnabled());
    const size_t sent = protocol.sent.size();
    w.btnConfirmImg->click();
    EXPECT_EQ(protocol.sent.size(), sent) << "nothing sent again";
    EXPECT_EQ(log, std::vector<std::string>{"time checked"});
    settle();
    EXPECT_EQ(w.result(), 1);
    EXPECT_FALSE(w.isVisible());
    // Qt still delivers click() to a hidden button as long as it is enabled, so the window itself
    // has to ignore this one.
    w.btnConfirmImg->click();
    EXPECT_EQ(protocol.sent.size(), sent) << "nothing sent after the close";
    EXPECT_EQ(log, std::vector<std::string>{"time checked"});
}

TEST_F(RoomConfirm, AFailedLoginEndsAnAutomaticTestRun) {
    // In an automatic run nobody is there to try again, so a refused login calls the quit
    // sequence. The log shows it called once and no time check made.
    session.IsTesting = true;
    qx::TfrmLoginConfirm w(nullptr, roomEnv());
    w.ShowInfo();
    w.show();
    canLogin("1");
    loginReply("6", "E2026");
    w.btnConfirmImg->click();
    EXPECT_EQ(w.result(), 0);
    EXPECT_EQ(log, std::vector<std::string>{"quit"});
}

TEST_F(RoomConfirm, MockExamConfirmsByItselfOnceLoginIsAllowed) {
    dm()->g.bMockExam = true;
    qx::TfrmLoginConfirm w(nullptr, roomEnv());
    w.ShowInfo();
    w.show();
    ASSERT_TRUE(w.tmrAutoLogin.isActive());
    // Shortened from a second so that the 20 ms wait below covers several ticks, each of which
    // must leave the server alone while login is not allowed.
    w.tmrAutoLogin.setInterval(1);
    QTest::qWait(20);
    EXPECT_TRUE(w.isVisible()) << "not before the invigilator allows it";
    EXPECT_TRUE(protocol.sent.empty());
    // The flag may be set before the replies are queued, because the timer can fire only when the
    // event loop runs again, in the wait below.
    dm()->g.bAutoLogin = true;
    canLogin("1");
    loginReply("1", "E2026");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 60000));
    EXPECT_EQ(w.result(), 1);
    // Two requests and no more: the permission query and then the login. Further ticks of the fast
    // timer must not start a second login.
    EXPECT_THAT(protocol.sent, ::testing::ElementsAre("502:0", ::testing::StartsWith("504:")));
}

}  // namespace

namespace {

// Allowed before the window came up: it confirms when shown, without waiting for its timer.
TEST_F(RoomConfirm, MockExamAlreadyAllowedConfirmsWhenShown) {
    dm()->g.bMockExam = true;
    dm()->g.bAutoLogin = true;
    // Queued before the window is shown, because the confirmation starts without a click and needs
    // its replies ready.
    canLogin("1");
    loginReply("1", "E2026");
    qx::TfrmLoginConfirm w(nullptr, roomEnv());
    w.ShowInfo();
    w.show();
    QCoreApplication::processEvents();  // no timer tick can be due yet: the first is a second away
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), 1);
}

}  // namespace
