// The practice login: the fixed numbers, the edit limits, the shortcut, taking over the command
// line, refusing every other close; touch-mode detection; how the window looks.
#include "startup/login/login_window.h"
#include "common/process_services.h"
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/qx_publib.h"
#include "paperbank/bal_intf.h"
#include "paperbank/data_set.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"
#include "startup/epaper.h"
#include "startup/login/login_ctrl.h"
#include "startup/support/login_link_stub.h"
#include "startup/support/recording_protocol.h"
#include "startup/support/startup_fixture.h"
#include "views/frame/screenshot.h"

#include <QTest>
#include <algorithm>
#include <deque>
#include <fstream>
#include <stdexcept>

namespace {

// Opens the login window over a bound controller and works it as an examinee would, by text,
// clicks and close attempts, then reads the outcome from the presenter's messages, the session and
// the window. This fixture covers the practice run, whose login copies the command-line settings
// into the session. The second one, RoomLoginWindow, covers the exam room, where a server check is
// followed by a local check against a stub database. In both, result 1 with the window closed
// means accepted, and the session's way must be settled before the controller is bound.
class LoginWindow : public qx::test::StartupTest {
protected:
    qx::TEPAPER loginSettings;  // the run's command-line settings
    // The window reaches the test's data module once it is made.
    qx::TLoginWindowEnv windowEnv() {
        qx::TLoginWindowEnv e;
        e.session = &session;
        e.way = session.Run();
        e.settings = &loginSettings;
        e.presenter = &presenter;
        e.processes = &qx::platform::Processes();
        e.dataModule = dmRef();
        return e;
    }
    void SetUp() override {
        StartupTest::SetUp();
        qx::TEPAPER& e = loginSettings;
        e.epaper_examtype = 5;
        e.epaper_examtype2 = "2";
        e.epaper_ModuleID = "050";
        e.epaper_ModuleName = "经济法基础（初级）";
        e.epaper_ExamProject = "2026年度专业技术人员职业资格考试";
        dm();
        // Only the session and its way are bound, with no protocol, reply store or clock: the
        // practice login has to work without a server.
        qx::TLoginEnv env;
        env.session = &session;
        env.way = session.Run();  // settled by the set-up above
        ctrl.SetEnv(env);
    }
    qx::TLoginCtrl ctrl;  // bound in SetUp, once the session's way is settled
};

// The window follows the way it is handed, not the session's: the room panel and the practice
// numbers' lengths; a window made with no way is refused.
TEST_F(LoginWindow, TheWindowFollowsTheWayItIsHanded) {
    const struct {
        qx::TRunWay way;
        bool byLauncher;
        bool roomPanel;
        // 32767 is Qt's default maximum length of a line edit, so that value means the window set
        // no limit of its own.
        int numberLength;
    } cases[] = {{qx::TRunWay::ExamRoom, false, true, 32767},
                 {qx::TRunWay::Practice, true, false, 14},
                 {qx::TRunWay::OfflinePack, true, false, 32767}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qx::QX_RunWayName(c.way));
        qx::TLoginWindowEnv e = windowEnv();
        // windowEnv() has filled in the session's way; it is emptied here so that only the case's
        // way counts.
        e.way = {};
        e.way.Settle(c.way, c.byLauncher);
        qx::TfrmLogin w(nullptr, &ctrl, e);
        // The window is never shown in this test, so isVisible() would be false throughout.
        // isVisibleTo() tells whether the panel would appear with the window.
        EXPECT_EQ(w.pnlKCHInfo->isVisibleTo(&w), c.roomPanel);
        EXPECT_EQ(w.edtStudentNo->maxLength(), c.numberLength);
    }
    qx::TLoginWindowEnv e = windowEnv();
    e.way = {};
    EXPECT_THROW(qx::TfrmLogin(nullptr, &ctrl, e), std::invalid_argument);
}

// Each number's keyboard button opens the keyboard the window was handed, on its own edit.
TEST_F(LoginWindow, TheKeyboardButtonsOpenTheHandedKeyboardOnTheirEdit) {
    std::vector<QLineEdit*> opened;
    qx::TLoginWindowEnv e = windowEnv();
    // Opens nothing and only records the edit it is given, so the order of the clicks shows which
    // button belongs to which edit.
    e.keyboard = [&opened](QLineEdit* edit) {
        opened.push_back(edit);
        return false;
    };
    qx::TfrmLogin w(nullptr, &ctrl, e);
    w.btnStudentNo->click();
    w.btnCertNo->click();
    EXPECT_EQ(opened, (std::vector<QLineEdit*>{w.edtStudentNo, w.edtCertNo}));
}

TEST_F(LoginWindow, PracticeNumbersAreRequired) {
    qx::TfrmLogin w(nullptr, &ctrl, windowEnv());
    w.show();
    struct Case {
        QString no, cert, message;
        // The edit that should take the focus, the one whose number was refused. With both edits
        // empty only the first number is reported, so one message is expected and not two.
        QLineEdit* focus;
    } cases[] = {
        {"", "", "准考证号不正确", w.edtStudentNo},
        {"73920485162738", "123", "证件号码不正确", w.edtCertNo},
    };
    for (const auto& c : cases) {
        presenter.calls.clear();
        w.edtStudentNo->setText(c.no);
        w.edtCertNo->setText(c.cert);
        w.btnLoginImg->click();
        ASSERT_EQ(presenter.calls.size(), 1u);
        EXPECT_EQ(presenter.calls[0].text, c.message.toStdString());
        EXPECT_EQ(presenter.calls[0].delay, 6);
        EXPECT_TRUE(w.isVisible());
        // A widget has the focus only in an active window. Where the platform does not activate
        // the window, this part of the check is passed over.
        EXPECT_TRUE(c.focus->hasFocus() || !w.isActiveWindow());
    }
    EXPECT_EQ(w.edtStudentNo->text(), "73920485162738");  // the entered text stays
}

TEST_F(LoginWindow, EditsAreLimitedInThePracticeRun) {
    qx::TfrmLogin w(nullptr, &ctrl, windowEnv());
    w.show();
    w.edtStudentNo->setFocus();
    // Typed key by key, as an examinee would: 19 digits are sent and 14 stay. Below, 23 are sent
    // to the certificate edit and 18 stay.
    QTest::keyClicks(w.edtStudentNo, "1234567890123456789");
    EXPECT_EQ(w.edtStudentNo->text().size(), 14);
    QTest::keyClicks(w.edtCertNo, "12345678901234567890123");
    EXPECT_EQ(w.edtCertNo->text().size(), 18);
}

TEST_F(LoginWindow, ShortcutLogsInAndTakesOverTheCommandLine) {
    qx::TfrmLogin w(nullptr, &ctrl, windowEnv());
    w.show();
    // Both edits are empty at this point; the double click on the caption brings the fixed number
    // itself.
    QTest::mouseDClick(w.lblDeviceCaption, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), 1);
    const qx::TStuExamInfo& stu = *session.g_StuExamInfo;
    EXPECT_EQ(stu.PermitCardID, "73920485162738");
    // From here on the values are those SetUp put into the command-line settings. The login copies
    // them to the session, and the module name and exam project to the data module as well.
    EXPECT_EQ(stu.ExamType, 5);
    EXPECT_EQ(stu.SpecialtySubjectCode, "2");
    EXPECT_EQ(stu.ModuleID, "050");
    EXPECT_EQ(stu.ModuleName, "经济法基础（初级）");
    EXPECT_EQ(dm()->sCHCName, "经济法基础（初级）");
    EXPECT_EQ(dm()->sExamProject, "2026年度专业技术人员职业资格考试");
}

TEST_F(LoginWindow, RefusesEveryOtherClose) {
    qx::TfrmLogin w(nullptr, &ctrl, windowEnv());
    w.show();
    w.btnExit->click();
    // A result other than the login's own 1. Together with the exit button, reject(), which Qt
    // also calls for the Escape key, and close(), this covers the usual ways a dialog ends.
    w.done(2);
    w.reject();
    w.close();
    EXPECT_TRUE(w.isVisible());
}

// Where the configuration forbids moving the pointer out, the window keeps it inside its client
// area once shown; otherwise the pointer is left alone.
TEST_F(LoginWindow, PointerIsConfinedToTheWindowWhereTheConfigurationForbidsMovingIt) {
    // The configuration is looked for in the config folder beside the executable, so the
    // executable's path is moved into the test's own folder.
    processes.currentExePath = (dir / "QVTMPractice").string();
    qx::platform::SetProcesses(&processes);
    std::filesystem::create_directories(dir / "config");
    for (const bool forbid : {false, true}) {
        SCOPED_TRACE(forbid);
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the services are reset to read it.
        std::ofstream(dir / "config" / "Config_epaper.ini")
            << "[SYS]\r\n[comm]\r\nMouseMoveForbid=" << (forbid ? "True" : "False") << "\r\n";
        qx::test::ResetProcessServices();  // the locator reads the configuration anew
        // Drops the calls of the pass before, so each pass is judged on its own window.
        lockDown.calls.clear();
        qx::TLoginWindowEnv env = windowEnv();
        env.config = qx::test::ProcessServices().GetQxConfig();  // as the run gives it
        env.lockDown = &lockDown;
        qx::TfrmLogin w(nullptr, &ctrl, std::move(env));
        w.setGeometry(100, 80, 800, 600);
        w.show();
        // Gives the window the chance to do what it puts off until it is shown, before the calls
        // are read.
        QApplication::processEvents();
        const bool confined =
            std::any_of(lockDown.calls.begin(), lockDown.calls.end(), [](const std::string& c) {
                // "ConfinePointer(none)" lets the pointer go, so it does not count as confining.
                return c.rfind("ConfinePointer(", 0) == 0 && c != "ConfinePointer(none)";
            });
        EXPECT_EQ(confined, forbid);
    }
    // Both settings are process-wide. They are put back so that later tests see neither this
    // configuration nor a pointer to this fixture's processes.
    qx::test::ResetProcessServices();
    qx::platform::SetProcesses(nullptr);
}

TEST(TouchMode, VersionAndProcessorDecide) {
    // Entries are matched as parts of the processor name regardless of case: "Atom" finds
    // "ATOM(TM)". A match alone is not enough, since with version 6.1 the same kind of processor
    // gives no touch mode.
    const QStringList pad{"Atom", "m3-"};
    struct Case {
        // Versions compare as numbers: 10.0 is later than 6.1, although as text "10" would sort
        // before "6".
        std::string version, cpu;
        bool touch, win7After;
    } cases[] = {
        {"6.1.7601", "Intel(R) Atom(TM) x5", false, false},
        {"6.3.9600", "Intel(R) Core(TM) i5", false, true},
        {"10.0.19045", "Intel(R) Core(TM) i5", false, true},
        {"10.0.19045", "Intel(R) ATOM(TM) x5", true, true},
    };
    for (const auto& c : cases) {
        const qx::TTouchMode t = qx::QX_TouchModeFromVersion(c.version, c.cpu, pad);
        EXPECT_EQ(t.touch, c.touch) << c.version << " " << c.cpu;
        EXPECT_EQ(t.win7After, c.win7After) << c.version;
    }
}

TEST_F(LoginWindow, PadListFromTheTestConfiguration) {
    // Without the file the list is empty and no error is raised.
    EXPECT_TRUE(qx::QX_ReadPadList(appPath()).isEmpty());
    std::filesystem::create_directories(dir / "config");
    std::ofstream(dir / "config" / "AutoTestConfig.ini") << "[PAD]\nPAD=Atom,m3-\n";
    EXPECT_EQ(qx::QX_ReadPadList(appPath()), (QStringList{"Atom", "m3-"}));
}

// Before the login the practice run's data module has no exam project yet: the title shows the
// one the command line names (or its module), never an empty band; a project already known wins.
TEST_F(LoginWindow, TheTitleIsTheCommandLinesExamProjectBeforeTheLogin) {
    struct Case {
        std::string known, project, module, want;
    } cases[] = {
        {"", "2026年度专业技术人员职业资格考试", "英语", "2026年度专业技术人员职业资格考试"},
        {"", "", "英语", "英语"},
        {"专业资格考试（样例考场）", "2026年度专业技术人员职业资格考试", "英语", "专业资格考试（样例考场）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        dm()->sExamProject = c.known;
        loginSettings.epaper_ExamProject = c.project;
        loginSettings.epaper_ModuleName = c.module;
        qx::TfrmLogin w(nullptr, &ctrl, windowEnv());
        w.show();
        EXPECT_EQ(w.RzLabel2->text().toStdString(), c.want);
        EXPECT_EQ(dm()->sExamProject, c.known);  // taken over only by the login itself
    }
}

TEST_F(LoginWindow, Screenshots) {
    dm()->sPubMachineNo = "111";
    dm()->sExamProject = "2026年度专业技术人员职业资格考试";
    qx::TfrmLogin w(nullptr, &ctrl, windowEnv());
    w.show();
    w.edtStudentNo->setText("73920485162738");
    const QStringList saved =
        qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "startup_login", [&](QSize s) {
            w.setGeometry(0, 0, s.width(), s.height());
            return QList<QWidget*>{&w};
        });
    EXPECT_EQ(saved.size(), 2);
}

// ---------------- the exam-room run ----------------

// The exam-affairs database as the login and the mock exam's automatic login read it.
class TStudentBal : public qx::TBALBase {
public:
    DataSet KW_GetStudentInfo(const std::string& no, const std::string&) override { return find("no", no); }
    DataSet KW_GetStuInfo(const std::string& list) override { return find("list", list); }
    DataSet KW_GetStudentInfoKCBySeatNo(const std::string& seat, const std::string& kc) override {
        return find("seat", seat + "/" + kc);
    }
    // Handed out for every question, whatever number or seat was asked for. A wrong number is
    // therefore refused by the caller's own comparison, not by an empty result.
    std::vector<std::vector<qx::TValue>> rows;
    // Records each lookup as its kind and argument, such as "seat:12/3", so a test can see which
    // way the examinee was searched.
    std::vector<std::string> asked;

private:
    DataSet find(const std::string& how, const std::string& what) {
        asked.push_back(how + ":" + what);
        // The row's four values first, every other column of the examinee table empty.
        std::vector<qx::TFieldDef> f;
        // The order is what gives a test row its meaning: the first four values are the permit
        // number, student number, certificate number and name, and the tenth is the module id.
        for (const char* n : {"PermitCardID", "StudentNo", "CertificateNo", "StuName", "Sex", "SchoolName",
                              "Grade", "ClassName", "pwd", "ModuleID", "ModuleName", "seat", "TeacherName",
                              "CertificateName", "TKNo", "TKHashCode"})
            f.push_back({n, qx::TFieldType::ftString, n});
        std::vector<std::vector<qx::TValue>> full;
        // Taken by value on purpose: the padding changes the copy, and the test's short rows stay
        // as written.
        for (auto row : rows) {
            // Fills the row up to the 16 columns with empty texts, so a row of four values gets
            // twelve more.
            row.resize(f.size(), qx::TValue(""));
            full.push_back(row);
        }
        return std::make_unique<qx::TDataSet>(f, full, nullptr, std::nullopt);
    }
};

class RoomLoginWindow : public qx::test::StartupTest {
protected:
    qx::TEPAPER roomSettings;  // the run's command-line settings: none on the exam-room path
    // The steps depend on each other: the way is settled first, the controller is bound to it
    // next, and the window is made last over the bound controller.
    void SetUp() override {
        StartupTest::SetUp();
        ResettleSession(qx::TRunWay::ExamRoom, false);
        dm()->sPubMachineNo = "12";
        dm()->sExamProject = "2026年度专业技术人员职业资格考试";
        session.g_StuExamInfo->KCHID = "0107";
        session.g_StuExamInfo->KcID = 3;
        qx::TLoginEnv env;
        env.session = &session;
        env.way = session.Run();
        env.dm = &replies;
        env.protocol = &protocol;
        env.clock = &clock;
        env.presenter = &presenter;
        env.wait = [this](const std::function<bool()>& done, int ms) {
            if (!pending.empty()) {
                replies.packs[pending.front().first] = pending.front().second;
                pending.pop_front();
            }
            if (!done()) clock.Advance(ms);
            return done();
        };
        // Reads the member at each call instead of keeping a copy, so a test can take the database
        // away after SetUp by resetting bal.
        link.kwBal = [this]() -> std::shared_ptr<qx::IBAL> { return bal; };
        env.link = &link;
        ctrl.SetEnv(env);
        qx::TLoginWindowEnv we;
        we.session = &session;
        we.way = session.Run();
        we.settings = &roomSettings;
        we.presenter = &presenter;
        we.processes = &qx::platform::Processes();
        we.dataModule = dmRef();
        w = std::make_unique<qx::TfrmLogin>(nullptr, &ctrl, std::move(we));
    }
    void TearDown() override {
        // The window holds pointers to the session and the presenter, so it goes before the base
        // fixture takes its parts down.
        w.reset();
        StartupTest::TearDown();
    }
    void serverSays(const std::string& mark) {
        // The answer to the server check with the given mark. The seat number 07 differs from this
        // machine's 12 and appears in the text for mark 3.
        pending.emplace_back(103, qx::TTextDict{{"mark", mark},
                                                {"stuname", "张三"},
                                                {"stusex", "男"},
                                                {"subject", "实务"},
                                                {"ExamType", "3"},
                                                {"MachineNo", "07"}});
    }
    void login(const std::string& no, const std::string& cert) {
        w->edtStudentNo->setText(QString::fromStdString(no));
        w->edtCertNo->setText(QString::fromStdString(cert));
        w->btnLoginImg->click();
    }
    qx::TRecordingDataModule replies;
    qx::test::TRecordingProtocolClient protocol;
    std::deque<std::pair<int, qx::TTextDict>> pending;
    std::shared_ptr<TStudentBal> bal = std::make_shared<TStudentBal>();
    qx::test::TLoginLinkStub link;  // the exam-affairs database: bal
    qx::TLoginCtrl ctrl;
    // Declared last, so it would also be destroyed before the controller and the reply store it
    // works with.
    std::unique_ptr<qx::TfrmLogin> w;
};

TEST_F(RoomLoginWindow, ServerThenLocalCheckWithThirtySecondRefusals) {
    bal->rows = {{"K2026001", "K2026001", "110101199001011234", "张三"}};
    struct Case {
        // The mark is the server's answer; with "1" the local check decides. The last case types a
        // small k and is still accepted, so the permit number is compared without regard to case.
        std::string mark, no, cert;
        bool noDatabase;
        std::string text;  // "" = accepted
    } cases[] = {
        {"0", "K2026001", "110101199001011234", false, "当前场次没有准考证号为K2026001的考生"},
        {"3", "K2026001", "110101199001011234", false, "请在机位号为07的电脑上登录!"},
        {"1", "K2026001", "999", false, "证件号码错误"},
        {"1", "K2026009", "110101199001011234", false, "准考证号不正确"},
        {"1", "K2026001", "110101199001011234", true, "验证失败"},
        {"1", "k2026001", "110101199001011234", false, ""},
    };
    // One window serves all cases, so the accepted one has to come last: it closes the window and
    // leaves its buttons off.
    w->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark + " " + c.no + " " + c.cert);
        presenter.calls.clear();
        std::shared_ptr<TStudentBal> keep = bal;
        // With the member empty the link returns no database; keep holds the object until the end
        // of the pass.
        if (c.noDatabase) bal.reset();
        // The student number equals the typed one but the permit number has an extra X, so the
        // refusal shows that the permit number is the one compared.
        if (c.no == "K2026009") bal->rows = {{"K2026009X", "K2026009", "110101199001011234", "李四"}};
        serverSays(c.mark);
        login(c.no, c.cert);
        // Every refusal leaves the window open and usable, with the text kept; an accepted login
        // leaves it closed to clicks.
        EXPECT_EQ(w->btnLogin->isEnabled(), !c.text.empty());
        EXPECT_EQ(w->btnLoginImg->isEnabled(), !c.text.empty());
        EXPECT_EQ(w->btnExit->isEnabled(), !c.text.empty());
        // Stays set after an accepted login, which keeps a further click from starting a second
        // check.
        EXPECT_EQ(w->BtnDown, c.text.empty());
        if (c.text.empty()) {
            EXPECT_FALSE(w->isVisible());
            EXPECT_EQ(w->result(), 1);
            EXPECT_EQ(session.g_StuExamInfo->StuName, "张三");
        } else {
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(w->result(), 0);
            ASSERT_FALSE(presenter.calls.empty());
            EXPECT_EQ(presenter.calls.back().text, c.text);
            EXPECT_EQ(presenter.calls.back().delay, 30);
            EXPECT_EQ(w->edtStudentNo->text().toStdString(), c.no);
        }
        bal = keep;
        bal->rows = {{"K2026001", "K2026001", "110101199001011234", "张三"}};
    }
}

// The server check returns to the event loop. A click that was queued while it was out and runs
// after it has been accepted sends nothing: a second check's reply, coming once the window has
// gone, would put the server's subject name over the subject id the local check took from the
// exam-affairs database.
TEST_F(RoomLoginWindow, AClickBehindAnAcceptedCheckSendsNothing) {
    qx::TLoginEnv env;
    env.session = &session;
    env.way = session.Run();
    env.dm = &replies;
    env.protocol = &protocol;
    env.clock = &clock;
    env.presenter = &presenter;
    env.link = &link;
    ctrl.SetEnv(env);
    // The tenth value gives the module id 050, while the server's reply brings the subject's name.
    // The id must be what remains in the session.
    bal->rows = {{"K2026001", "K2026001", "110101199001011234", "张三", "男", "", "", "", "", "050", "实务"}};
    w->show();
    login("K2026001", "110101199001011234");
    EXPECT_FALSE(w->btnLoginImg->isEnabled()) << "no second click while the check is out";
    const qx::TTextDict accepted{{"mark", "1"}, {"stuname", "张三"}, {"subject", "实务"}};
    replies.Reply(103, accepted);
    ASSERT_EQ(w->result(), 1);
    EXPECT_EQ(session.g_StuExamInfo->ModuleID, "050");
    // Stands for the queued click: the window is accepted already but still exists.
    w->btnLoginImg->click();
    // The window is destroyed before the second reply arrives, so that reply must neither reach it
    // nor change the session.
    w.reset();
    replies.Reply(103, accepted);
    EXPECT_EQ(std::count(protocol.sent.begin(), protocol.sent.end(), "503:K2026001"), 1);
    EXPECT_EQ(session.g_StuExamInfo->ModuleID, "050");
}

TEST_F(RoomLoginWindow, TheAutomaticTestModeIsCheckedLikeEveryoneElse) {
    // The mode that could tempt the login into leaving out checks. First the server refuses, then
    // the server accepts and the certificate is wrong, so each check is shown to run by itself.
    session.IsTesting = true;
    bal->rows = {{"K2026001", "K2026001", "110101199001011234", "张三"}};
    w->show();
    serverSays("0");
    login("K2026001", "110101199001011234");
    EXPECT_EQ(w->result(), 0) << "no server check is skipped";
    ASSERT_FALSE(protocol.sent.empty());
    EXPECT_EQ(protocol.sent.back(), "503:K2026001");
    serverSays("1");
    login("K2026001", "wrong");
    EXPECT_EQ(w->result(), 0) << "no certificate check is skipped";
    EXPECT_EQ(presenter.calls.back().text, "证件号码错误");
}

TEST_F(RoomLoginWindow, MockExamLogsInTheExamineeOfThisSeat) {
    bal->rows = {{"K2026001", "K2026001", "110101199001011234", "张三"}};
    std::string no, cert, error;
    // By seat and session, or by the invigilator's mock number (quoted, quotes doubled).
    ASSERT_TRUE(qx::QX_FindAutoLoginExaminee(bal.get(), "", "12", 3, no, cert, error)) << error;
    EXPECT_EQ(no, "K2026001");
    EXPECT_EQ(cert, "110101199001011234");
    // With a mock number given, the seat is not used: the lookup goes by list, and the quote
    // inside the number is doubled, O'K1 becoming 'O''K1'.
    ASSERT_TRUE(qx::QX_FindAutoLoginExaminee(bal.get(), "O'K1", "12", 3, no, cert, error));
    EXPECT_EQ(bal->asked, (std::vector<std::string>{"seat:12/3", "list:'O''K1'"}));
    // No record for the seat is an error that names the session and the seat searched for; a
    // missing database, tried below, has its own text.
    bal->rows.clear();
    EXPECT_FALSE(qx::QX_FindAutoLoginExaminee(bal.get(), "", "12", 3, no, cert, error));
    EXPECT_EQ(error, "自动登录出错：找不到考生记录：场次=3 座位号=12");
    EXPECT_FALSE(qx::QX_FindAutoLoginExaminee(nullptr, "", "12", 3, no, cert, error));
    EXPECT_EQ(error, "自动登录出错：访问考务数据库失败");

    // The window fills the numbers it was given and logs in through the server.
    bal->rows = {{"K2026001", "K2026001", "110101199001011234", "张三"}};
    // Replaces the database search with fixed numbers, so this part tests only what the window
    // does with them.
    w->autoLoginLookup = [](std::string& n, std::string& c) {
        n = "K2026001";
        c = "110101199001011234";
        return true;
    };
    w->show();
    serverSays("1");
    w->QX_AutoLogin();
    EXPECT_EQ(w->result(), 1);
    // The automatic login still asks the server; finding the examinee does not replace the check.
    EXPECT_EQ(protocol.sent.back(), "503:K2026001");
}

TEST_F(RoomLoginWindow, Screenshots) {
    session.g_StuExamInfo->KCHID = "1007";
    w->show();
    // The reverse of the practice run: the room panel is shown and the practice text is hidden.
    EXPECT_TRUE(w->pnlKCHInfo->isVisible());
    EXPECT_FALSE(w->lblPracticeInfo->isVisible());
    w->edtStudentNo->setText("K2026001");
    const QStringList saved =
        qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "startup_login_examroom", [&](QSize s) {
            w->setGeometry(0, 0, s.width(), s.height());
            return QList<QWidget*>{w.get()};
        });
    EXPECT_EQ(saved.size(), 2);
}

}  // namespace
