/*
 * Builds a qx::TdmMain from fakes and drives it with key events, command-socket messages,
 * invigilator frames passed to Update, and direct calls. The Dm fixture owns the session, the fake
 * clock and the recorders of quits, dialogs and boxes, and make() wires them into the module. A
 * test settles the run's way and writes its ini files before make(), because creation already
 * reads the configuration and acts on it. Window messages are posted, so a test runs the event
 * loop before it looks at what the receiver got.
 */
#include "link/datamodule/dm_main.h"
#include "appcore/wait_until.h"
#include "appcore/window_messages.h"
#include "files/answers/answer_constants.h"
#include "files/answers/answer_result.h"
#include "files/crypto/encrypt_factory.h"
#include "link/datamodule/dm_databases.h"
#include "link/datamodule/support/dm_required_parts.h"
#include "link/lockdown/keyboard_hook.h"
#include "link/support/link_test_support.h"
#include "model/config/table_info.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/db_access.h"
#include "platform/input/hot_keys.h"
#include "platform/process/processes.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlite3.h>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

namespace fs = std::filesystem;

// QApplication holds on to argc and argv, so both are static like the object itself.
QApplication& dmMainApp() {
    static int argc = 1;
    static char name[] = "dm_main_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

// Takes the messages meant for the main window. The two vectors grow together, so pushes[i]
// belongs to got[i]; a message without a push adds an empty one to keep the indexes in step.
class DmMainReceiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (auto m = qx::asQxMessage(e)) {
            got.push_back({m->msg(), m->wParam(), m->lParam()});
            pushes.push_back(m->push() ? *m->push() : qx::TInvigilatorPush{});
            return true;
        }
        return QObject::event(e);
    }
    std::vector<qx::TPost> got;
    std::vector<qx::TInvigilatorPush> pushes;
};

// The parts handed to the module refer to these members, so a module must be gone before the
// fixture is. Tests keep it in a local variable, which ends with the test body.
struct Dm : ::testing::Test {
    fs::path dir;
    qx::TSessionState session;
    qx::FakeClock clock{qx::EncodeDateTime(2026, 12, 14, 9, 0, 0), 1000};
    qx::platform::FakeHotKeys hotKeys;
    qx::platform::FakeLockDown lockDown;
    qx::platform::FakeProcesses processes;
    qx::TAnswerLogState answerLog;
    qxtest::DmServices services;
    // Changes a test makes to the parts make() hands over.
    std::function<void(qx::TdmMainDeps&)> adjust;
    qx::TEncryptFactory cipher;
    // Requests to end the client. The callback only counts, so a test runs on after a quit and can
    // check that there was exactly one.
    int quits = 0;
    std::vector<std::string> passwordDialogs;
    std::vector<qx::TMsgBoxRequest> boxes;
    DmMainReceiver mainWindow;
    // Read at each call of the mainWindow callback, so a test can take the window away after the
    // module is made.
    bool mainExists = true;

    void SetUp() override {
        dmMainApp();
        // The process id and the test's name keep folders apart when tests run side by side.
        dir = fs::temp_directory_path() / ("qx_dm_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "config");
        Resettle(qx::TRunWay::Practice, true);
    }
    // A session's way is settled once: a test of another way starts on a fresh session.
    void Resettle(qx::TRunWay way, bool byLauncher) {
        // The new state also drops what a test has put into the session, so passwords and the like
        // are set after this call. S001 is the examinee whom the frames in the tests address.
        session = qx::TSessionState{};
        session.SettleRun(way, byLauncher);
        session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
        session.g_StuExamInfo->StundentNo = "S001";
        session.qx_step_current = qx::kStepAnswer;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The parts the data module refuses to start without.
    qx::TdmMainDeps requiredDeps() {
        return qxtest::RequiredDmDeps({dir.string() + "/", session, clock, hotKeys, lockDown, processes,
                                       answerLog, services.presenter, services.config, cipher});
    }

    // The recorders replace the parts from requiredDeps(), and adjust runs last, so a test's own
    // change wins over both. The command socket stays closed unless a test asks for it.
    std::unique_ptr<qx::TdmMain> make(bool listen = false) {
        qx::TdmMainDeps d = requiredDeps();
        d.sleep = [](int) {};
        d.quit = [this] { ++quits; };
        // Notes the password the dialog is opened with. The answer false refuses the quit, so the
        // dialog can be tested without quits going up.
        d.callQuitStuExam = [this](const std::string& p) {
            passwordDialogs.push_back("quit:" + p);
            return false;
        };
        // The answer true grants the request, which is what lets Ctrl+F10 take the lock off.
        d.callDisableLimt = [this](const std::string& p) {
            passwordDialogs.push_back("lift:" + p);
            return true;
        };
        d.mainWindow = [this]() -> QObject* { return mainExists ? &mainWindow : nullptr; };
        // The paper has a single part, at index 0; a push that unlocks group 0 gets its group name
        // from here.
        d.parts = [] { return std::vector<qx::TPartLock>{{"单项选择题", true}}; };
        d.showBox = [this](const qx::TMsgBoxRequest& r) {
            boxes.push_back(r);
            return 1;
        };
        d.listenForCommands = listen;
        d.commandFolder = QString::fromStdString(dir.string());
        if (adjust) adjust(d);
        return std::make_unique<qx::TdmMain>(std::move(d));
    }
};

TEST_F(Dm, PracticeRunQuitsAtOnceOnAltF4) {
    auto dm = make();
    // 32883 is 0x8073: the bit 0x8000 for Alt and 0x73 for F4. 16507 is 0x407B: 0x4000 for Ctrl
    // and 0x7B for F12. The first quits directly, the second goes through the password dialog.
    ASSERT_EQ(dm->hotKeyItems().count(32883), 1u);
    EXPECT_EQ(dm->hotKeyItems().count(16507), 0u);
    QLineEdit edit;
    edit.show();
    // The key goes to a line edit that knows nothing of the module, so the quit shows that the
    // module sees key events of the whole application.
    QTest::keyClick(&edit, Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(passwordDialogs.empty());
}

// Desktop-wide, the quit key reaches the module while another program has the focus; the
// desktop gets the combinations back with the module.
TEST_F(Dm, HotKeysWorkDesktopWideAndGoBackWithTheModule) {
    auto dm = make();
    EXPECT_EQ(hotKeys.registered, (std::set<uint32_t>{32883}));
    mainExists = true;
    // The returned code is the combination that was registered, so it can be expected in the set
    // beside the quit key.
    const uint32_t active = dm->SetActiveHotKey([] {});
    EXPECT_EQ(hotKeys.registered, (std::set<uint32_t>{32883, active}));
    EXPECT_TRUE(hotKeys.Press(32883));
    EXPECT_EQ(quits, 1);
    // Destroying the module gives both combinations back. The press after it finds no taker, and
    // the count of quits stays at 1.
    dm.reset();
    EXPECT_TRUE(hotKeys.registered.empty());
    EXPECT_FALSE(hotKeys.Press(32883));
    EXPECT_EQ(quits, 1);

    // Where the desktop hands out no global keys the key still works inside the client.
    hotKeys.calls.clear();
    hotKeys.unsupported = true;
    dm = make();
    EXPECT_TRUE(hotKeys.registered.empty());
    EXPECT_EQ(dm->hotKeyItems().count(32883), 1u);
    dm.reset();
    // Nothing was registered, so nothing may be given back either. A search by rfind from position
    // 0 matches only calls that begin with the word.
    EXPECT_EQ(std::count_if(hotKeys.calls.begin(), hotKeys.calls.end(),
                            [](const std::string& c) { return c.rfind("Unregister", 0) == 0; }),
              0);
}

// The module goes the way its maker settled, whatever the session it is given reads: a practice
// module on an exam-room session makes no link of its own and takes the practice quit key.
TEST_F(Dm, GoesTheWayItIsGivenNotTheSessions) {
    Resettle(qx::TRunWay::ExamRoom, false);
    int transports = 0;
    adjust = [&transports](qx::TdmMainDeps& d) {
        // A way can be settled only once, so it is emptied before the other one is settled.
        d.way = {};
        d.way.Settle(qx::TRunWay::Practice, true);
        d.makeTransport = [&transports] {
            ++transports;
            return nullptr;
        };
    };
    auto dm = make();
    EXPECT_EQ(transports, 0);
    EXPECT_EQ(dm->hotKeyItems().count(32883), 1u);
    EXPECT_EQ(dm->hotKeyItems().count(16507), 0u);
    bool connected = false;
    dm->ConnectToServer([&connected](bool ok) { connected = ok; });
    // Read straight after the call, with no event loop run between: the practice way answers the
    // connection inside ConnectToServer.
    EXPECT_TRUE(connected);
}

TEST_F(Dm, QuitKeyChoicesBySettingAndPath) {
    struct Case {
        const char* name;
        bool launcher;
        std::string localIni;
        std::set<uint32_t> taken;
        std::set<uint32_t> expected;
    } cases[] = {
        {"practice run", true, "", {}, {32883}},
        {"switched off by the setting", true, "[epaper]\nQuitHotKey=0\n", {}, {}},
        {"held by another program", true, "", {32883}, {}},
        {"preview run", false, "", {}, {16507}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Resettle(qx::TRunWay::Practice, c.launcher);
        // Written anew in each round, empty text included, because the file would otherwise carry
        // QuitHotKey=0 into the rounds that follow.
        std::ofstream(dir / "config/local.ini") << c.localIni;
        // A combination held by another program is dropped altogether, also inside the client.
        // That differs from a desktop without global keys, where the key stays among the items.
        hotKeys.taken = c.taken;
        auto dm = make();
        std::set<uint32_t> items;
        for (const auto& [code, handler] : dm->hotKeyItems()) items.insert(code);
        EXPECT_EQ(items, c.expected);
    }
}

TEST_F(Dm, CtrlF12OpensOneQuitDialogWithTheInvigilatorPassword) {
    Resettle(qx::TRunWay::Practice, false);
    session.g_StuExamInfo->jkypwd = "4711";
    auto dm = make();
    QLineEdit edit;
    edit.show();
    // One click must open one dialog, although a click is both a press and a release.
    QTest::keyClick(&edit, Qt::Key_F12, Qt::ControlModifier);
    EXPECT_EQ(passwordDialogs, std::vector<std::string>{"quit:4711"});
    // No quit-form file may be left once the dialog has returned.
    EXPECT_FALSE(dm->QuitFormFileExists());
    EXPECT_EQ(quits, 0);
}

TEST_F(Dm, CloseRequestOverTheCommandSocket) {
    auto dm = make(true);
    const QString path = dm->commandSocket();
    ASSERT_FALSE(path.isEmpty());
    // The mask covers all permission bits of group and others, so the socket is open to its own
    // user alone.
    EXPECT_EQ(fs::status(path.toStdString()).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    // Neither WM_COMM with a first value of 0 nor the message 999 may quit; only WM_COMM with 1
    // does, further down.
    ASSERT_TRUE(qx::QX_SendLocalCommand(path, qx::WM_COMM, 0, 0));
    ASSERT_TRUE(qx::QX_SendLocalCommand(path, 999, 1, 0));
    // Runs the event loop long enough for both requests to be handled, so the zero after it means
    // they were ignored and not merely still on their way.
    QTest::qWait(100);
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(qx::QX_SendLocalCommand(path, qx::WM_COMM, 1, 0));
    EXPECT_TRUE(qx::waitUntil([&] { return quits == 1; }, 3000));
}

// The invigilator's side can send a frame of every number an int holds, each with its own
// values: a million of them keep nothing but the replies this client asks for, and the reply store
// stays as small as it was.
TEST_F(Dm, FramesOfEveryNumberASenderCanSendKeepOnlyTheRepliesOfThisClient) {
    Resettle(qx::TRunWay::ExamRoom, false);
    std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
    auto dm = make();
    // 64 characters do not fit into a string's inline buffer, so every kept copy would take heap
    // memory. A million kept frames would come to more than 64 MB, far above the 1 MiB allowed
    // below.
    const qx::TStringDict values{{"a", std::string(64, 'x')}};
    constexpr int kFrames = 1000000;
    const size_t before = mallinfo2().uordblks;
    const auto start = std::chrono::steady_clock::now();
    // Counts down from the largest int, so the numbers run from 2147483647 to 2146483648 and no
    // two frames share one.
    for (int i = 0; i < kFrames; ++i) dm->Update({2147483647 - i, values});
    // Adds the edges and some numbers in the ordinary range. The smallest int is written as
    // -2147483647 - 1 because 2147483648 does not fit an int literal.
    for (const int cmd : {-2147483647 - 1, -1, 0, 65535, 117, 501, 999}) dm->Update({cmd, values});
    const size_t after = mallinfo2().uordblks;
    std::cout << kFrames << " frames: " << (after > before ? (after - before) / 1024 : 0) << " KiB kept, "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       start)
                     .count()
              << " ms\n";
    // Compares heap bytes in use before and after. The 1 MiB of slack covers allocations that have
    // nothing to do with the frames.
    EXPECT_LT(after, before + (1u << 20)) << "nothing is kept for numbers this client never asks for";
    for (const int cmd : {2147483647, 2147483647 - kFrames + 1, -2147483647 - 1, 65535, 117, 501, 999})
        EXPECT_EQ(dm->GetPack(cmd), nullptr) << cmd;
    dm->Update({101, {{"state", "1"}}});
    ASSERT_NE(dm->GetPack(101), nullptr) << "a reply of this client is still kept";
    EXPECT_EQ(dm->GetPack(101)->at("state"), "1");
    QApplication::processEvents();
    EXPECT_TRUE(mainWindow.got.empty()) << "nothing is told of them";
}

TEST_F(Dm, UpdatePostsToTheMainWindowAndKeepsReplies) {
    Resettle(qx::TRunWay::ExamRoom, false);  // frames reach the module only on the exam-room path
    std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
    auto dm = make();
    EXPECT_EQ(quits, 0);
    session.sQX_VerifyCode1 = "abc";  // the session's last report, echoed in another case
    // The code is compared without regard to case, so ABC answers abc and the window is sent 1127
    // with both values 1. The text itself is kept as it came.
    dm->Update({121, {{"VerifyCode", "ABC"}}});
    dm->Update({304, {{"posttype", "4"}, {"stuno", "S001"}}});
    QApplication::processEvents();
    EXPECT_EQ(mainWindow.got, (std::vector<qx::TPost>{{1127, 1, 1}, {1126, 0, 0}}));
    const qx::IDataModule& module = *dm;  // as the session and the start-up windows see it
    ASSERT_NE(module.GetPack(121), nullptr);
    EXPECT_EQ(module.GetPack(121)->at("VerifyCode"), "ABC");
    ASSERT_FALSE(mainWindow.pushes.empty());
    EXPECT_EQ(mainWindow.pushes[0].verifyCode2, "ABC") << "the echoed code travels in the message";

    // A dropped frame still removes the earlier entry of its number.
    dm->Update({305, {{"AddTime", "60"}, {"stuno", "S001"}, {"AddTimeCode", "C"}}});
    // With 60 to add the frame is stored. The next one, with 0, is refused, and the lookup then
    // gives null rather than the older 60.
    ASSERT_NE(dm->GetPack(305), nullptr);
    dm->Update({305, {{"AddTime", "0"}, {"stuno", "S001"}, {"AddTimeCode", "C"}}});
    EXPECT_EQ(dm->GetPack(305), nullptr);
    dm->DeletePack(121);
    EXPECT_EQ(dm->GetPack(121), nullptr);
    // Exam-room creation recorded the program start.
    EXPECT_EQ(dm->QX_GetCurrentLogList().substr(0, 2), "0,");
}

// Frames handled before the window takes their messages: each message carries its own frame's
// values, whatever came after it.
TEST_F(Dm, PushesThatArriveTogetherEachCarryTheirOwnValues) {
    Resettle(qx::TRunWay::ExamRoom, false);
    std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
    auto dm = make();
    dm->Update({305, {{"AddTime", "60"}, {"stuno", "S001"}, {"AddTimeCode", "ADD1"}}});
    dm->Update(
        {308, {{"AddTime", "30"}, {"stuno", "S001"}, {"AddTimeCode", "UNL1"}, {"UnlockGroupID", "0"}}});
    dm->Update({306, {{"stuno", "S001"}, {"RefreshType", "6"}}});
    dm->Update({306, {{"stuno", "S001"}, {"RefreshType", "0"}}});
    // All four frames are handled before the first message is delivered. Values read from shared
    // state at delivery would be those of the last frame, for example refresh type 0 in both 1128
    // messages.
    QApplication::processEvents();
    ASSERT_EQ(mainWindow.got,
              (std::vector<qx::TPost>{{1127, 0, 0}, {1130, 0, 0}, {1128, 0, 0}, {1128, 0, 0}}));
    const auto& p = mainWindow.pushes;
    EXPECT_EQ(p[0].addTime, 60);
    EXPECT_EQ(p[0].addTimeCode, "ADD1");
    EXPECT_EQ(p[1].addTime, 30);
    EXPECT_EQ(p[1].addTimeCode, "UNL1");
    // The frame carries only the number 0; the name in the next check was looked up in the parts
    // list while the frame was handled.
    EXPECT_EQ(p[1].unlockGroupId, 0);
    EXPECT_EQ(p[1].unlockGroupName, "单项选择题");
    EXPECT_EQ(p[2].refreshType, 6);
    EXPECT_EQ(p[3].refreshType, 0);

    // A collection followed at once by a 304 for another examinee (which empties the reply
    // store's 304) still carries its own push to the window.
    mainWindow.got.clear();
    mainWindow.pushes.clear();
    // Posts 1129 for this examinee. The frame for S999 then clears the stored 304 and posts
    // nothing, so one message is left and the push inside it is the only copy of the collection.
    dm->Update({304, {{"posttype", "5"}, {"stuno", "S001"}}});
    dm->Update({304, {{"posttype", "3"}, {"stuno", "S999"}}});
    EXPECT_EQ(dm->GetPack(304), nullptr);
    QApplication::processEvents();
    ASSERT_EQ(mainWindow.got, (std::vector<qx::TPost>{{1129, 0, 0}}));
    EXPECT_EQ(mainWindow.pushes[0].frameCmd, 304);
}

// The invigilator sets the examinee to answer alone: the client's ending notice shows at once, in
// front of the notices queued, which go to the log unread; then the client quits.
TEST_F(Dm, SetToAnswerAloneEndsTheClientWithoutWaitingForQueuedNotices) {
    // Acts as a presenter with two notices still waiting: it hands each to the unread callback
    // first and then records the last notice with its text and seconds.
    struct TQueued : qx::TRecordingMessagePresenter {
        std::vector<std::string> queued{"您已补时60秒。", "您已被违纪登记。"};
        void ShowLastNotice(const std::string& text, int seconds,
                            const std::function<void(const std::string&)>& unread) override {
            for (const std::string& q : queued) unread(q);
            Call c;
            c.kind = "last";
            c.text = text;
            c.delay = seconds;
            calls.push_back(c);
        }
    } presenter;
    auto log = std::make_shared<qxtest::RecordingLog>();
    Resettle(qx::TRunWay::ExamRoom, false);
    std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
    adjust = [&](qx::TdmMainDeps& d) {
        d.presenter = &presenter;
        d.log = log;
    };
    auto dm = make();
    dm->Update({306, {{"stuno", "S001"}, {"RefreshType", "9"}, {"HintMsg", "设为单机作答"}}});
    // No event loop has run since Update, so the notice and the quit both happen while the frame
    // is being handled.
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].kind, "last");
    // The text is the frame's HintMsg followed by the fixed ending that tells the examinee the
    // client is about to quit.
    EXPECT_EQ(presenter.calls[0].text, "设为单机作答，考生端即将退出");
    EXPECT_EQ(presenter.calls[0].delay, 3);
    EXPECT_EQ(quits, 1);
    for (const std::string& q : presenter.queued)
        EXPECT_NE(log->all().find("考生端退出，提示未读完：" + q), std::string::npos) << q;
}

// What a push handler could read later is the session's or the message's: the data module's
// globals hold no push value.
template <class T>
concept HoldsPushValues = requires(T g) {
    g.iQX_AddTime;
    g.sQX_AddTimeCode;
    g.iQX_RefreshType;
    g.sQX_HintMsg;
    g.iQX_UnlockGroupID;
    g.sQX_UnlockGroupName;
    g.sQX_VerifyCode2;
};
template <class T>
concept HoldsLinkState = requires(T g) {
    g.sQX_VerifyCode1;
    g.qx_dtStartExamTime;
};
// Checked by the compiler, so a breach stops the build. The line after it shows that the names in
// HoldsLinkState exist as spelled, which keeps this check from holding through a mere typing
// error.
static_assert(!HoldsPushValues<qx::TDmGlobals> && !HoldsLinkState<qx::TDmGlobals>);
static_assert(HoldsLinkState<qx::TSessionState>);

// A reply reaches whoever waits for it as an event carrying its own frame's values, from the
// event loop (never inside the dispatch); the pushed start time goes to the session.
TEST_F(Dm, TheGiveUpReplyReachesItsWaiterAndThePushedStartTimeGoesToTheSession) {
    Resettle(qx::TRunWay::ExamRoom, false);
    std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
    auto dm = make();
    std::vector<std::string> states;
    // The waiter is used up by the first 125 frame. The second arrives before the event loop has
    // run and still does not reach it, so one state is recorded, the refusal.
    dm->OnReply(125, [&](const qx::TTextDict& reply) { states.push_back(reply.at("state")); });
    dm->Update({125, {{"state", "监考机拒绝"}}});
    EXPECT_TRUE(states.empty()) << "told inside the dispatch";
    dm->Update({125, {{"state", "1"}}});  // a later frame of the number: not the waiter's
    QApplication::processEvents();
    EXPECT_EQ(states, std::vector<std::string>{"监考机拒绝"});
    // Refresh type 12 needs no examinee number. HintMsg is read as a date and time and stored in
    // the session while the frame is handled, so the next check needs no event loop.
    dm->Update({306, {{"RefreshType", "12"}, {"HintMsg", "2026-12-14 09:30:00"}}});
    EXPECT_DOUBLE_EQ(session.qx_dtStartExamTime, qx::EncodeDateTime(2026, 12, 14, 9, 30, 0));
    // A start time that cannot be read keeps the one in force.
    dm->Update({306, {{"RefreshType", "12"}, {"HintMsg", "soon"}}});
    EXPECT_DOUBLE_EQ(session.qx_dtStartExamTime, qx::EncodeDateTime(2026, 12, 14, 9, 30, 0));
    QApplication::processEvents();
    EXPECT_TRUE(mainWindow.got.empty()) << "neither reaches the window";
}

TEST_F(Dm, ExamRoomClearsLeftoversOpensTheFirewallScansHotKeysAndSwitchesTheKeyLock) {
    Resettle(qx::TRunWay::ExamRoom, false);
    std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
    qx::platform::FakeLockDown desktop;  // where the key lock keeps the keyboard
    // The lock-down set below is global and points at a local object. The destructor clears it
    // even when an ASSERT leaves the test early, and since restore is declared after desktop it
    // runs while desktop still exists.
    struct Restore {
        ~Restore() { qx::platform::SetLockDown(nullptr); }
    } restore;
    qx::platform::SetLockDown(&desktop);
    qx::link::TKeyboardHook hook{desktop};  // the run's, handed to the module's scan and key lock
    // Reports the second of the probed codes as taken by others, which is the one hot key that
    // hk_count() must show later. The call to at(1) requires at least two codes.
    hook.SetHotKeyProber([](const std::vector<uint32_t>& codes) {
        std::vector<bool> taken(codes.size(), false);
        taken.at(1) = true;
        return taken;
    });
    adjust = [&hook](qx::TdmMainDeps& d) {
        d.scanHotKeys = [&hook] { hook.scanhotkeys(); };
        d.keyboardHooks = [&hook](bool install) {
            if (install) qx::link::disable_hotkey(hook);
            else qx::link::enable_hotkey(hook);
        };
    };

    auto dm = make();
    // Creation may go on to make more calls, so only the first four are compared: what an earlier
    // run left is removed before the three programs are allowed.
    ASSERT_GE(lockDown.calls.size(), 4u);
    const std::string app = dir.string() + "/";
    EXPECT_EQ(std::vector<std::string>(lockDown.calls.begin(), lockDown.calls.begin() + 4),
              (std::vector<std::string>{"RemoveLeftovers", "AddAllowedProgram(" + app + "Ostrel)",
                                        "AddAllowedProgram(" + app + "Torvell)",
                                        "AddAllowedProgram(" + app + "Pravik)"}));
    // A failing desktop must come back to the caller as false. The result is set back to Ok so
    // that the steps after it do not fail as well.
    lockDown.result = qx::platform::LockResult::Failed;
    EXPECT_FALSE(dm->QX_InitFirewall());
    lockDown.result = qx::platform::LockResult::Ok;
    EXPECT_EQ(hook.hk_count(), 1) << "the scan ran before the lock";
    EXPECT_TRUE(dm->lockTimerActive());
    EXPECT_TRUE(hook.Installed());
    ASSERT_FALSE(desktop.calls.empty());
    EXPECT_EQ(desktop.calls.back(), "GrabKeyboard(true)");

    // The hook goes off and on with the blocker, and each change reaches the desktop as a grab or
    // release of the keyboard.
    dm->EnableBlocker(false);
    EXPECT_FALSE(hook.Installed());
    EXPECT_EQ(desktop.calls.back(), "GrabKeyboard(false)");
    dm->EnableBlocker(true);
    EXPECT_TRUE(hook.Installed());
    dm.reset();
    EXPECT_FALSE(hook.Installed()) << "the key lock goes with the module";
    EXPECT_EQ(desktop.calls.back(), "GrabKeyboard(false)");
}

TEST_F(Dm, UpdateProgramIsReplacedOnlyByATrustedCopy) {
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string fresh = "#!/bin/sh\necho new\n";
    std::ofstream(dir / "fresh") << fresh;
    int32_t err = 0;
    // Computed with the same cipher the module is given, so the listed digest fits the fresh copy
    // whatever its contents.
    const std::string md5 = cipher.GetFileValidateCode(qx::CN_Validate_MD5, (dir / "fresh").string(), err);
    ASSERT_EQ(err, 0);
    struct Case {
        const char* name;
        std::string localIni;
        bool replaced;
    } cases[] = {
        {"no trusted list", "", false},
        {"another digest", "[sys]\nTrustedUpdateMD5=00112233445566778899AABBCCDDEEFF\n", false},
        {"listed (any case, among others)",
         "[sys]\nTrustedUpdateMD5=00112233445566778899AABBCCDDEEFF; " + md5 + "\n", true},
    };
    for (const auto& c : cases) {
        // A round that succeeds uses up Ostrel.New, and every round may leave another Ostrel
        // behind, so both files are written again each time.
        std::ofstream(dir / "Ostrel") << "old";
        std::ofstream(dir / "Ostrel.New") << fresh;
        std::ofstream(dir / "config/local.ini") << c.localIni;
        // The replacement is part of creation, so its result can be read from the folder right
        // away.
        auto dm = make();
        EXPECT_EQ(slurp(dir / "Ostrel"), c.replaced ? fresh : "old") << c.name;
        EXPECT_EQ(fs::exists(dir / "Ostrel.New"), !c.replaced) << c.name;
        // A further call returns true when no new copy is waiting and false while a refused one
        // still lies there.
        EXPECT_EQ(dm->QX_Upgrade_Ostrel_exe(), !fs::exists(dir / "Ostrel.New")) << c.name;
    }
}

TEST_F(Dm, ExamAffairsFailureRestoresTheDesktopAndQuits) {
    Resettle(qx::TRunWay::ExamRoom, false);
    std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
    const qx::TRecordingMessagePresenter& presenter = services.presenter;
    processes.processes.push_back({4242, 1, "Pravik.exe", "Pravik.exe"});
    processes.processes.push_back({4343, 1, "other", "other"});

    auto dm = make();  // no exam-affairs database
    // Creation gets by without the database; the failure comes only when QX_GetSysSet asks for the
    // exam affairs.
    ASSERT_EQ(quits, 0);
    EXPECT_FALSE(dm->QX_GetSysSet());
    ASSERT_FALSE(presenter.calls.empty());
    EXPECT_EQ(presenter.calls.back().text, "获取考务信息出错，请重新启动考生端");
    EXPECT_EQ(presenter.calls.back().delay, 30);
    // The desktop comes back through the data module's own lock-down.
    ASSERT_GE(lockDown.calls.size(), 4u);
    // Only the tail is compared, as creation has made lock-down calls of its own. The task bar
    // comes back first, then the logon suspension is lifted three times.
    EXPECT_EQ(std::vector<std::string>(lockDown.calls.end() - 4, lockDown.calls.end()),
              (std::vector<std::string>{"ShowTaskBar(true)", "SuspendLogon(false)", "SuspendLogon(false)",
                                        "SuspendLogon(false)"}));
    // Pravik.exe has been ended, and the process with the unrelated name has been left running.
    ASSERT_EQ(processes.processes.size(), 1u);
    EXPECT_EQ(processes.processes[0].pid, 4343);
    EXPECT_EQ(quits, 1) << "the client ends through the quit sequence";
}

TEST_F(Dm, ExamRoomWithoutInvigilatorAddressStartsTheAddressToolAndQuits) {
    Resettle(qx::TRunWay::ExamRoom, false);
    fs::create_directories(dir / "log");
    // A log from an earlier run gives creation something to back up. The fake clock stands at
    // 2026-12-14 09:00:00, which makes the name log20261214090000.log.
    std::ofstream(dir / "log/stu.log") << "last run\n";
    auto dm = make();
    // The internal clock is not set yet: the backup carries the wall clock, not day zero.
    EXPECT_TRUE(fs::exists(dir / "LogBak/log20261214090000.log"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "系统提示");
    // The quit is only requested through the callback, so make() still returns a complete module.
    EXPECT_EQ(quits, 1);
    ASSERT_FALSE(processes.calls.empty());
    // By absolute path from the program folder, the folder (no trailing "/") as its one argument.
    EXPECT_EQ(processes.calls[0],
              "Start(" + dir.string() + "/Varnisk " + dir.string() + "|" + dir.string() + "/)");
    EXPECT_EQ(processes.calls[1], "Detach(5000)") << "nobody waits for the tool";
}

// A server configuration that cannot be read (over the size cap): the examinee is told, and the
// client ends instead of waiting for an invigilator it will never reach.
TEST_F(Dm, AnUnreadableServerConfigurationIsToldOnScreen) {
    Resettle(qx::TRunWay::ExamRoom, false);
    std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
    {
        // The inner block ends the stream's life, so all of the text is on disk before the module
        // reads the file.
        std::ofstream big(dir / "config/ConfigSrv.ini");
        big << "[sys]\r\nkdid=1\r\n[x]\r\n";
        // Each line has 2 + 1000 + 2 = 1004 bytes, and 9216 of them make 9252864 bytes, about 8.8
        // MiB.
        const std::string line = "k=" + std::string(1000, 'v') + "\r\n";
        for (int i = 0; i < 9 * 1024; ++i) big << line;
    }
    auto dm = make();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, qx::kServerConfigUnreadableText);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(processes.calls.empty()) << "the address tool cannot mend the file";
}

// The module renames tables in the map it is handed, on either path, and makes none of its own.
TEST_F(Dm, TheProgramsTableNamesGoIntoTheMapTheModuleIsHanded) {
    std::ofstream(dir / "config/TableName.ini") << "[DBTableName]\r\ntStuInfo=Student\r\n";
    for (bool epaper : {true, false}) {
        SCOPED_TRACE(epaper ? "practice" : "exam room");
        Resettle(epaper ? qx::TRunWay::Practice : qx::TRunWay::ExamRoom, true);
        std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
        // Made over a folder without renames: what it holds afterwards came from the module.
        auto handed = std::make_shared<qx::TDB_TableInfo>((dir / "elsewhere").string());
        int asked = 0;
        // Refers to locals of this round. The module is declared after them and so is destroyed
        // first, and the next round puts its own function here before it calls make().
        adjust = [&](qx::TdmMainDeps& d) {
            d.tableNames = [&] {
                ++asked;
                return handed;
            };
        };
        auto dm = make();
        // The map is asked for exactly once, so the module works on the object it was handed and
        // not on a second one.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(handed->tStuInfo(), "Student");
        // A table that the ini file does not name keeps its default name.
        EXPECT_EQ(handed->tPaper(), "tPaper");
    }
}

TEST_F(Dm, StartUpCleanUpEndsAGuardWithoutAHandleAndKeepsTheTrace) {
    Resettle(qx::TRunWay::ExamRoom, false);
    auto dm = make();
    // Set after creation, and the call log is cleared, so what follows belongs to the clean-up
    // alone. The folder has no Torvell.ini, hence no handle, and the tries cost no time because
    // the module's sleep does nothing.
    processes.processes = {{4242, 1, "Torvell", "Torvell"}};
    processes.calls.clear();
    EXPECT_TRUE(dm->CheckAndEmptyUpPath());
    EXPECT_EQ(processes.calls.back(), "Terminate(4242)");
    std::ifstream log(dir / "start.log");
    std::string first;
    // The trace is written in order, so the first line of the file belongs to the first try.
    std::getline(log, first);
    EXPECT_NE(first.find("第1次 无效handle"), std::string::npos) << first;
}

TEST_F(Dm, MessageBoxTypes) {
    auto dm = make();
    EXPECT_TRUE(dm->msgbox(nullptr, "已保存", "提示", 0, 1));
    EXPECT_TRUE(dm->msgbox(nullptr, "确定吗", "信息提示", 1, 2));
    EXPECT_TRUE(dm->msgbox(nullptr, "是否", "询问", 4, 1));
    // Type 3 is refused without a box, which is why four calls leave three records. The shown
    // boxes are answered with 1, and the calls return true.
    EXPECT_FALSE(dm->msgbox(nullptr, "x", "y", 3, 1));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].type, 1);
    EXPECT_EQ(boxes[1].defaultButton, 2);
}

TEST_F(Dm, EpaperLinkAndHeartbeatNeedNoNetwork) {
    auto dm = make();
    std::optional<bool> connected;
    dm->ConnectToServer([&](bool ok) { connected = ok; });
    // The optional tells an answer of false from no answer at all.
    EXPECT_EQ(connected, true) << "answered at once";
    EXPECT_EQ(dm->sMachineNo, "111");
    EXPECT_EQ(session.g_StuExamInfo->jkypwd, "573");
    EXPECT_EQ(session.g_StuExamInfo->KcID, 1);
    EXPECT_EQ(session.g_LocalParam.SvrChCID(), 1);
    EXPECT_EQ(session.QX_Now0, clock.Now());
    clock.Advance(2000);
    dm->CnTimer1Timer();
    // Date values count days, so 2000 ms are 2000 / 86400000, about 0.0000231. The timer handler
    // sets QX_Now to the connection's time plus what the clock has advanced since.
    EXPECT_DOUBLE_EQ(session.QX_Now, session.QX_Now0 + 2000.0 / 86400000.0);
    // True on the first call, with no reply to wait for; the paper key is filled in by the same
    // call.
    EXPECT_TRUE(dm->QX_HeartBeat2(2));
    EXPECT_EQ(dm->EPaperKey, "Kq7vRt2mZx9");
    EXPECT_EQ(session.g_LocalParam.ServerAddr(), "127.0.0.1");
    EXPECT_EQ(dm->nExamProjectFontColor, 13927200u);
}

TEST_F(Dm, LockDownOnlyOutsideThePracticePath) {
    auto dm = make();
    EXPECT_EQ(lockDown.calls, std::vector<std::string>{"ShowTaskBar(true)"});  // the task bar stays usable
    // Asking for the lock on the practice way does nothing: the timer stays off and the one call
    // from creation remains the only one.
    dm->EnableBlocker(true);
    EXPECT_FALSE(dm->lockTimerActive());
    EXPECT_EQ(lockDown.calls.size(), 1u);
    dm.reset();
    lockDown.calls.clear();

    Resettle(qx::TRunWay::OfflinePack, true);  // the offline exam pack locks the desktop at creation
    auto locked = make();
    EXPECT_TRUE(locked->lockTimerActive());
    // Creation shows the task bar first, and the lock then hides it, so the order of the two calls
    // matters.
    EXPECT_EQ(lockDown.calls, (std::vector<std::string>{"ShowTaskBar(true)", "ShowTaskBar(false)"}));
    locked->EnableBlocker(false);
    EXPECT_FALSE(locked->lockTimerActive());
    EXPECT_EQ(lockDown.calls.back(), "ShowTaskBar(true)");
}

TEST_F(Dm, CtrlF10AndF11SwitchTheLockOutsideThePracticePath) {
    Resettle(qx::TRunWay::OfflinePack, true);
    auto dm = make();
    QLineEdit edit;
    edit.show();
    // The key lock is on: it swallows the keys and posts the pressed one as a hot key.
    QTest::keyClick(&edit, Qt::Key_F10, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(passwordDialogs, std::vector<std::string>{"lift:"});
    // The dialog recorder granted the request, so the lock is off at this point and Ctrl+F11 has
    // something to switch back on.
    EXPECT_FALSE(dm->lockTimerActive());
    // Lifted: the plain key release does it.
    QTest::keyRelease(&edit, Qt::Key_F11, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(dm->lockTimerActive());
}

TEST_F(Dm, SwipeOfMoreThanFiftyPixelsTurnsIntoF4OrF5) {
    session.qx_bTouchMode = true;
    auto dm = make();
    dm->qx_bWin7After = true;
    QWidget area;
    area.setGeometry(0, 0, 400, 300);
    area.show();
    // The rectangle is in screen coordinates, so the widget's corner is mapped before it is handed
    // over.
    dm->qx_rect = QRect(area.mapToGlobal(QPoint(0, 0)), area.size());
    // Notes key presses and returns false, so every event still goes on to the widget.
    struct KeySpy : QObject {
        std::vector<int> keys;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(e)->key());
            return false;
        }
    } spy;
    area.setFocusPolicy(Qt::StrongFocus);
    area.setFocus();
    area.installEventFilter(&spy);
    // From x = 200 the releases fall at 250, 251 and 149. A move of exactly 50 is not yet a swipe;
    // 51 to the right gives F4 and 51 to the left gives F5.
    for (auto [dx, key] : std::vector<std::pair<int, int>>{{50, 0}, {51, Qt::Key_F4}, {-51, Qt::Key_F5}}) {
        spy.keys.clear();
        QTest::mousePress(&area, Qt::LeftButton, {}, QPoint(200, 100));
        QTest::mouseRelease(&area, Qt::LeftButton, {}, QPoint(200 + dx, 100));
        QApplication::processEvents();
        if (key == 0) {
            EXPECT_TRUE(spy.keys.empty()) << dx;
        } else {
            EXPECT_EQ(spy.keys, std::vector<int>{key}) << dx;
        }
    }
}

TEST_F(Dm, ActiveHotKeyTakesTheFirstFreeShiftF) {
    hotKeys.taken = {0x2000 | 0x70};
    auto dm = make();
    // 0x2070, Shift+F1, is taken, so the search moves on to 0x2071, Shift+F2.
    EXPECT_EQ(dm->SetActiveHotKey([] {}), 0x2000u | 0x71);
    // Without a main window no combination is given out, and 0 says so.
    mainExists = false;
    EXPECT_EQ(dm->SetActiveHotKey([] {}), 0u);
}

}  // namespace

namespace {

// A missing collaborator stops the data module when it is made, not mid-exam, and the message
// names what is missing.
TEST_F(Dm, AMissingPartIsRefusedWhenTheModuleIsMade) {
    using Deps = qx::TdmMainDeps;
    // Each entry pairs a word that the exception's text must contain with the change that takes
    // the part away. The words are not always field names: "cipher" belongs to the field encrypt.
    const std::vector<std::pair<std::string, std::function<void(Deps&)>>> drops = {
        {"session", [](Deps& d) { d.session = nullptr; }},
        {"clock", [](Deps& d) { d.clock = nullptr; }},
        {"hot keys", [](Deps& d) { d.hotKeys = nullptr; }},
        {"lock-down", [](Deps& d) { d.lockDown = nullptr; }},
        {"processes", [](Deps& d) { d.processes = nullptr; }},
        {"answer log", [](Deps& d) { d.answerLog = nullptr; }},
        {"cipher", [](Deps& d) { d.encrypt = nullptr; }},
        {"way", [](Deps& d) { d.way = {}; }},
        {"presenter", [](Deps& d) { d.presenter = nullptr; }},
        {"tableNames", [](Deps& d) { d.tableNames = nullptr; }},
        {"scanHotKeys", [](Deps& d) { d.scanHotKeys = nullptr; }},
        {"keyboardHooks", [](Deps& d) { d.keyboardHooks = nullptr; }},
        {"config", [](Deps& d) { d.config = nullptr; }},
        {"makeTransport", [](Deps& d) { d.makeTransport = nullptr; }},
        {"makeProtocol", [](Deps& d) { d.makeProtocol = nullptr; }},
        {"kwBal", [](Deps& d) { d.kwBal = nullptr; }},
        {"kwPhotoBal", [](Deps& d) { d.kwPhotoBal = nullptr; }},
        {"tkBal", [](Deps& d) { d.tkBal = nullptr; }},
        {"createDBAccess", [](Deps& d) { d.createDBAccess = nullptr; }}};
    // Each part is dropped on both ways, so even a practice module must be given the transport and
    // database factories it may not use.
    for (bool epaper : {true, false}) {
        Resettle(epaper ? qx::TRunWay::Practice : qx::TRunWay::ExamRoom, false);
        for (const auto& [name, drop] : drops) {
            SCOPED_TRACE(name + (epaper ? " (practice)" : " (exam room)"));
            // Taken fresh for every drop, so exactly one part is missing each time and the message
            // can only be about that one.
            Deps d = requiredDeps();
            d.listenForCommands = false;
            drop(d);
            try {
                qx::TdmMain module(std::move(d));
                // Reached only when the constructor accepts the parts; a refusal throws before it.
                ADD_FAILURE() << "made without its " << name;
            } catch (const std::invalid_argument& e) {
                EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            }
        }
    }
}

// A module handed its link and databases needs nothing to make them from.
TEST_F(Dm, AGivenLinkAndDatabasesNeedNoFactories) {
    Resettle(qx::TRunWay::ExamRoom, false);
    std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
    // A link that never connects but calls each completion callback in ConnectToServer and
    // VerifyTime at once, so no caller is left waiting.
    struct NoLink : qx::IDmExamRoomLink {
        void ConnectToServer(std::function<void(bool, const std::string&)> done) override { done(false, {}); }
        bool QX_HeartBeat2(int, std::string&, std::string&, std::function<void()>) override { return false; }
        void VerifyTime(std::function<void()> done) override { done(); }
        void VerifyTime2() override {}
        bool SendState(bool) override { return false; }
        bool JudgeTimeReply(const qx::TStringDict&) override { return false; }
    } link;
    qx::TDmDatabasesDeps dd;
    dd.session = &session;
    dd.way = session.Run();
    dd.dataPath = dir.string() + "/data/";
    // These factories have to be present, but they may return null; making the databases object
    // opens nothing that would need more.
    dd.kwBal = dd.kwPhotoBal = dd.tkBal = [] { return nullptr; };
    dd.createDBAccess = [](int) { return nullptr; };
    dd.kwConnectFormat = [] { return std::string(); };
    qx::TDmDatabases databases(std::move(dd));
    qx::TdmMainDeps d = requiredDeps();
    d.listenForCommands = false;
    d.showBox = [](const qx::TMsgBoxRequest&) { return 1; };
    d.link = &link;
    d.databases = &databases;
    // The same six factories whose loss is refused when no link or databases are given. Both
    // objects outlive the module, which exists only inside the last statement.
    d.makeTransport = nullptr;
    d.makeProtocol = nullptr;
    d.kwBal = d.kwPhotoBal = d.tkBal = nullptr;
    d.createDBAccess = nullptr;
    EXPECT_NO_THROW(qx::TdmMain module(std::move(d)));
}

TEST_F(Dm, ExamPackRecordStaysInsideTheExamineeFolder) {
    qx::TdmMainDeps d = requiredDeps();
    d.dataPath = dir.string() + "/data/";
    d.listenForCommands = false;
    qx::TdmMain module(std::move(d));
    ASSERT_TRUE(module.QX_ExamPack_Save("A001", "ExamPack", "ExamPack", "1"));
    // The path is the data folder, then UpPath, a folder named after the examinee, and a file that
    // begins with the same number.
    EXPECT_TRUE(fs::exists(dir / "data/UpPath/A001/A001_exampack.ini"));
    std::string v;
    ASSERT_TRUE(module.QX_ExamPack_Read("A001", "ExamPack", "ExamPack", "0", v));
    EXPECT_EQ(v, "1");
    // A number that climbs out, is the parent folder, holds a slash or is empty is refused for
    // writing and reading. A refused read still sets the output to the given default.
    for (const char* bad : {"../A001", "..", "a/b", ""}) {
        EXPECT_FALSE(module.QX_ExamPack_Save(bad, "s", "i", "v")) << bad;
        EXPECT_FALSE(module.QX_ExamPack_Read(bad, "s", "i", "def", v)) << bad;
        EXPECT_EQ(v, "def");
    }
    // Put into the path unchecked, ../A001 would give UpPath/../A001/../A001_exampack.ini, which
    // is this file outside the examinee's folder.
    EXPECT_FALSE(fs::exists(dir / "data/A001_exampack.ini"));
}

TEST_F(Dm, EpaperExamAffairsValuesNeedNoDatabase) {
    auto dm = make();
    EXPECT_TRUE(dm->QX_GetSysSet());
    EXPECT_EQ(session.g_StuExamInfo->ExamSpareValue, qx::kEpaperExamSpareValue);
    EXPECT_EQ(dm->GetEExamSpareValue(), qx::kEpaperExamSpareValue);
    session.g_StuExamInfo->LastOrderID = 2;
    EXPECT_FALSE(dm->QX_IsLastStuOrderID("A001", 1));  // no database: the examinee's last order counts
    EXPECT_TRUE(dm->QX_IsLastStuOrderID("A001", 2));
    // Outside the multi-module mode each examinee has one order, so order 1 counts as the last
    // although LastOrderID is still 2.
    session.bMultiModuleExamMode = false;
    EXPECT_TRUE(dm->QX_IsLastStuOrderID("A001", 1));
}

TEST_F(Dm, PracticePaperBankOpensThroughTheModule) {
    // The unpacked practice package's bank: tk/TkData01/tkdata/ of the question-bank folder.
    const fs::path bank = dir / "tmp/tk/TkData01/tkdata/bank.db";
    fs::create_directories(bank.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(bank.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE tModule (moduleid TEXT, moduletitle TEXT); "
                           "INSERT INTO tModule VALUES ('M1', '综合');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the module is made, so the module opens a finished file that nothing else
    // holds.
    sqlite3_close(db);
    session.G_TkTmpDir = (dir / "tmp").string();
    auto tk = std::make_shared<qx::TTkConfigInfo>();
    tk->strDBFileName = "bank.db";
    session.g_LocalParam.SetTkConfigInfo(tk);
    auto bal = std::make_shared<qx::TBAL>(qx::Clock());
    bal->SetDB_TableInfo(std::make_shared<qx::TDB_TableInfo>(dir.string()));
    // The shared pointer is captured by value, so the factory keeps the object alive and returns
    // the same one at every call.
    adjust = [bal](qx::TdmMainDeps& d) {
        d.tkBal = [bal] { return bal; };
        d.createDBAccess = [](int type) {
            return qx::TDBAccessFactory().CreateDBAccess(static_cast<uint8_t>(type));
        };
    };
    auto dm = make();
    bool connected = false;
    dm->ConnectToServer([&](bool ok) { connected = ok; });
    ASSERT_TRUE(connected);  // package 1 of the practice run
    ASSERT_NE(dm->GetTKBal(), nullptr);
    // The title can only come from the row inserted above, so the bank was found by its path,
    // opened and queried through the module.
    EXPECT_EQ(dm->GetModuleName("M1"), "综合");
}

TEST_F(Dm, SubjectOrderFailureEndsTheRun) {
    Resettle(qx::TRunWay::ExamRoom, false);
    std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
    const qx::TRecordingMessagePresenter& presenter = services.presenter;
    qx::platform::FakeLockDown desktop;
    // Clears the global lock-down before desktop goes, on every way out of the test.
    struct Restore {
        ~Restore() { qx::platform::SetLockDown(nullptr); }
    } restore;
    qx::platform::SetLockDown(&desktop);
    auto dm = make();  // no exam-affairs database
    EXPECT_EQ(dm->QX_GetStuOrderIDInfo(), 0);
    ASSERT_FALSE(presenter.calls.empty());
    EXPECT_EQ(presenter.calls.back().text, "获取考生考试信息出错，请重新启动考生端");
    EXPECT_EQ(quits, 1);

    // An automatic test run has one subject and nothing to fail.
    session.IsTesting = true;
    // The result is 0 here as well as after the failure, so the count of quits, still 1, is what
    // tells the two apart.
    EXPECT_EQ(dm->QX_GetStuOrderIDInfo(), 0);
    EXPECT_EQ(quits, 1);
}

// The events the module records travel in the event log of every answer record written until the
// invigilator machine reports the delivery, and not after it.
TEST_F(Dm, RecordedEventsReachTheAnswerRecordsOnDiskUntilDelivered) {
    Resettle(qx::TRunWay::ExamRoom, false);
    std::ofstream(dir / "config/LocalSetup.ini") << "[sys]\nServerIP=127.0.0.1\n";
    // The save settings are static in TAnswerResult and would carry over to later tests, so they
    // are put back however this one ends.
    struct Restore {
        ~Restore() { qx::TAnswerResult::SetSaveIo({}); }
    } restore;
    qx::TAnswerResult::SetSaveIo({{}, [](int) {}});
    answerLog.qx_QuestionIdLen2 = 2;
    fs::create_directories(dir / "Q");
    // Saves an answer change and reads the record back: its newest log entry's event log.
    int n = 0;
    // Each call writes a new file, 1.qtx, 2.qtx and so on, so an older record is never read by
    // mistake. Errors come back as text and show up in the comparison that fails.
    auto savedEvents = [&]() -> std::string {
        qx::TAnswerResult r(answerLog, "F");  // the record writer's state, as the run hands both
        r.FCurQuestionId = "Q1";
        r.FCurQuestionAnswer = "A";
        r.FOperation = qx::CN_Oper_AnswerChanged;
        r.FCurAnswerTime = clock.Now();
        if (!r.SaveToFile((dir / "Q" / (std::to_string(++n) + ".qtx")).string(), true))
            return "save failed: " + r.QX_LastErrMsg;
        // Made without the shared log state, so the events it returns can only come from the file.
        qx::TAnswerResult loaded("F");
        if (!loaded.LoadFromFile(r.FinallySaveName())) return "load failed: " + loaded.QX_LastErrMsg;
        return loaded.LogList2().empty() ? "no log" : loaded.LogList2().back().LogLogList;
    };

    auto dm = make();
    const std::string start = qx::FormatLogRecList(answerLog.qx_FLogRecList);
    ASSERT_EQ(start.substr(0, 2), "0,");  // the program start
    dm->AddToLogRecList(20, "登录", 46024.5);
    dm->AddToLogRecList(6020, "2", 46024.75);
    // Entries are joined with @, each as number, time with six decimals and text: the values 20,
    // 46024.5 and 登录 become 20,46024.500000,登录.
    const std::string events = start + "@20,46024.500000,登录@6020,46024.750000,2";
    EXPECT_EQ(savedEvents(), events);
    EXPECT_EQ(savedEvents(), events);  // kept until delivered
    EXPECT_EQ(dm->QX_GetCurrentLogList(), events) << "the hand-in's own list is separate";
    EXPECT_EQ(savedEvents(), events);

    answerLog.qx_AnswerLogFileName = "-1";  // the session reports the delivery
    // The delivery mark alone removes nothing; the list is emptied by the save that finds it.
    savedEvents();                          // the next save drops what was delivered
    EXPECT_TRUE(answerLog.qx_FLogRecList.empty());
    EXPECT_EQ(savedEvents(), "");
    dm->AddToLogRecList(50, "M1", 46025.0);
    // Only the event added after the delivery is written, so no delivered event is sent twice.
    EXPECT_EQ(savedEvents(), "50,46025.000000,M1");
}

}  // namespace
