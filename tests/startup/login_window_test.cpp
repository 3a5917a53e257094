// The practice login: the fixed numbers, the edit limits, the shortcut, taking over the command
// line, refusing every other close; touch-mode detection; how the window looks.
#include "model/exam/stu_exam_info.h"
#include "startup/epaper.h"
#include "startup/login/login_ctrl.h"
#include "startup/login/login_window.h"
#include "startup/support/startup_fixture.h"
#include "views/frame/screenshot.h"

#include <QTest>
#include <fstream>

namespace {

class LoginWindow : public qx::test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        qx::TEPAPER& e = qx::EPAPER();
        e.epaper_examtype = 5;
        e.epaper_examtype2 = "2";
        e.epaper_ModuleID = "050";
        e.epaper_ModuleName = "经济法基础（初级）";
        e.epaper_ExamProject = "2026年度专业技术人员职业资格考试";
        dm();
    }
    qx::TLoginCtrl ctrl{[this] {
        qx::TLoginEnv env;
        env.session = &session;
        return env;
    }()};
};

TEST_F(LoginWindow, PracticeNumbersAreRequired) {
    qx::TfrmLogin w(nullptr, &ctrl);
    w.show();
    struct Case {
        QString no, cert, message;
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
        EXPECT_TRUE(c.focus->hasFocus() || !w.isActiveWindow());
    }
    EXPECT_EQ(w.edtStudentNo->text(), "73920485162738");  // the entered text stays
}

TEST_F(LoginWindow, EditsAreLimitedInThePracticeRun) {
    qx::TfrmLogin w(nullptr, &ctrl);
    w.show();
    w.edtStudentNo->setFocus();
    QTest::keyClicks(w.edtStudentNo, "1234567890123456789");
    EXPECT_EQ(w.edtStudentNo->text().size(), 14);
    QTest::keyClicks(w.edtCertNo, "12345678901234567890123");
    EXPECT_EQ(w.edtCertNo->text().size(), 18);
}

TEST_F(LoginWindow, ShortcutLogsInAndTakesOverTheCommandLine) {
    qx::TfrmLogin w(nullptr, &ctrl);
    w.show();
    QTest::mouseDClick(w.lblDeviceCaption, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), 1);
    const qx::TStuExamInfo& stu = *session.g_StuExamInfo;
    EXPECT_EQ(stu.PermitCardID, "73920485162738");
    EXPECT_EQ(stu.ExamType, 5);
    EXPECT_EQ(stu.SpecialtySubjectCode, "2");
    EXPECT_EQ(stu.ModuleID, "050");
    EXPECT_EQ(stu.ModuleName, "经济法基础（初级）");
    EXPECT_EQ(dm()->sCHCName, "经济法基础（初级）");
    EXPECT_EQ(dm()->sExamProject, "2026年度专业技术人员职业资格考试");
}

TEST_F(LoginWindow, RefusesEveryOtherClose) {
    qx::TfrmLogin w(nullptr, &ctrl);
    w.show();
    w.btnExit->click();
    w.done(2);
    w.reject();
    w.close();
    EXPECT_TRUE(w.isVisible());
}

TEST(TouchMode, VersionAndProcessorDecide) {
    const QStringList pad{"Atom", "m3-"};
    struct Case {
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
    EXPECT_TRUE(qx::QX_ReadPadList(appPath()).isEmpty());
    std::filesystem::create_directories(dir / "config");
    std::ofstream(dir / "config" / "AutoTestConfig.ini") << "[PAD]\nPAD=Atom,m3-\n";
    EXPECT_EQ(qx::QX_ReadPadList(appPath()), (QStringList{"Atom", "m3-"}));
}

TEST_F(LoginWindow, Screenshots) {
    dm()->sPubMachineNo = "111";
    dm()->sExamProject = "2026年度专业技术人员职业资格考试";
    qx::TfrmLogin w(nullptr, &ctrl);
    w.show();
    w.edtStudentNo->setText("73920485162738");
    const QStringList saved = qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "startup_login", [&](QSize s) {
        w.setGeometry(0, 0, s.width(), s.height());
        return QList<QWidget*>{&w};
    });
    EXPECT_EQ(saved.size(), 2);
}

}  // namespace
