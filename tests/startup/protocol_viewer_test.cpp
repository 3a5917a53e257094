// The exam-rules viewer: pages from the table in order, missing files, the default page, no error
// box in the practice path without a database, loading once, the run's viewer made once from the
// environment it is given; how it looks.
#include "startup/rules/protocol_viewer.h"

#include "paperbank/bal_intf.h"
#include "startup/support/startup_fixture.h"
#include "views/frame/screenshot.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <fstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

class Protocol : public qx::test::StartupTest {
protected:
    void SetUp() override {
        // The base class comes first, because the page folder is made inside the dir it provides.
        StartupTest::SetUp();
        fs::create_directories(dir / "pages");
        page(dir / "pages" / "a.mht", "考场规则正文");
        page(dir / "pages" / "b.mht", "操作指南正文");
    }
    static void page(const fs::path& file, const std::string& body) {
        // Writes the smallest web archive needed: one HTML part between "--b" and "--b--". The
        // blank lines end the headers and have to stay.
        std::ofstream(file)
            << "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
               "Content-Type: text/html; charset=\"utf-8\"\r\nContent-Location: file:///p.htm\r\n\r\n"
               "<html><body><h2>"
            << body << "</h2><p>" << body << "</p></body></html>\r\n--b--\r\n";
    }
    // nullopt stands for a list that could not be read, which differs from a list whose files are
    // missing. The count of reads shows later when, and how often, the viewer loads.
    qx::TProtocolEnv env(std::optional<std::vector<qx::TProtocolPage>> pages) {
        qx::TProtocolEnv e;
        e.session = &session;
        e.readPages = [this, pages] {
            ++reads;
            return pages;
        };
        e.pageFolder = (dir / "pages").string() + "/";
        e.appPath = appPath();
        e.showBox = [this](const std::string& t) { boxes.push_back(t); };
        return e;
    }
    int reads = 0;
    std::vector<std::string> boxes;
};

TEST_F(Protocol, TablePagesInOrderAndMissingFilesAddNoTab) {
    qx::TfrmProtocol w(nullptr, env(std::vector<qx::TProtocolPage>{
                                    {"a.mht", "考场规则"}, {"gone.mht", "缺页"}, {"b.mht", " 操作指南 "}}));
    EXPECT_EQ(w.ShowStuProtocol(), 2);
    // Titles are trimmed and then padded with four spaces on both sides, so " 操作指南 " looks like
    // the others.
    EXPECT_EQ(w.pgInsr->tabText(0), "    考场规则    ");
    EXPECT_EQ(w.pgInsr->tabText(1), "    操作指南    ");
    EXPECT_EQ(w.pgInsr->currentIndex(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Protocol, DefaultPageWhenNoRowGivesATab) {
    // The default page lies in dir itself, not in the pages folder with the listed files.
    page(dir / "ProtocolDef.mht", "默认考场规则");
    qx::TfrmProtocol w(nullptr, env(std::vector<qx::TProtocolPage>{{"gone.mht", "缺页"}}));
    EXPECT_EQ(w.ShowStuProtocol(), 1);
    EXPECT_EQ(w.pgInsr->tabText(0), "    考场规则    ");
}

TEST_F(Protocol, UnreadListFallsBackToTheDefaultPageAndComplainsOnlyWhenThatIsMissing) {
    {
        qx::TfrmProtocol w(nullptr, env(std::nullopt));
        // With neither a list nor a default page there is nothing to show, and this is the case
        // that brings up the box.
        EXPECT_EQ(w.ShowStuProtocol(), 0);
        EXPECT_EQ(boxes, std::vector<std::string>{"读取协议配置信息失败！"});
    }
    boxes.clear();
    page(dir / "ProtocolDef.mht", "默认考场规则");
    qx::TfrmProtocol w(nullptr, env(std::nullopt));
    EXPECT_EQ(w.ShowStuProtocol(), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Protocol, WithoutADatabaseOnlyTheExamRoomPathsShowAnErrorBox) {
    struct Case {
        const char* name;
        // mode3 is looked at before epaper when the run way is chosen below, so the last row
        // becomes an offline-pack run although epaper is true.
        bool epaper, mode3, throws;
        bool box;
    };
    for (const Case& c : {Case{"practice", true, false, false, false},
                          Case{"practice, the access object fails", true, false, true, false},
                          Case{"exam room", false, false, false, true},
                          Case{"exam room, the access object fails", false, false, true, true},
                          Case{"e-paper form 3", true, true, false, true}}) {
        SCOPED_TRACE(c.name);
        ResettleSession(c.mode3    ? qx::TRunWay::OfflinePack
                        : c.epaper ? qx::TRunWay::Practice
                                   : qx::TRunWay::ExamRoom,
                        true);
        boxes.clear();
        // The database can be absent in two ways, a null access object or an exception while
        // getting it. Both must end as nullopt, without the exception getting out.
        const auto kwBal = [&c]() -> std::shared_ptr<qx::IBAL> {
            if (c.throws) throw std::runtime_error("no exam-affairs database");
            return nullptr;
        };
        EXPECT_EQ(qx::QX_ReadExamFileTable(session, session.Run(), kwBal, nullptr,
                                           [this](const std::string& t) { boxes.push_back(t); }),
                  std::nullopt);
        EXPECT_EQ(boxes, c.box ? std::vector<std::string>{"数据库访问失败！"} : std::vector<std::string>{});
    }
    EXPECT_TRUE(presenter.calls.empty()) << "boxes go where the run says, not to the process-wide presenter";
}

TEST_F(Protocol, TheRunsViewerIsMadeOnceHiddenAndLoadsItsPagesWhenFirstShown) {
    int made = 0;
    // The factory runs when the viewer first needs its window; counting its calls shows that later
    // calls reuse that window.
    qx::TProtocolViewer viewer([this, &made] {
        ++made;
        return env(std::vector<qx::TProtocolPage>{{"a.mht", "考场规则"}, {"b.mht", "操作指南"}});
    });
    EXPECT_EQ(viewer.frmProtocol(), nullptr);
    viewer.ProtocolClose();  // nothing made yet: nothing to close
    // With false the window is made but stays hidden, and the page list is not read yet.
    viewer.ProtocolExecute(false);
    ASSERT_NE(viewer.frmProtocol(), nullptr);
    EXPECT_FALSE(viewer.frmProtocol()->isVisible());
    EXPECT_EQ(reads, 0);
    viewer.ProtocolExecute(true);
    // Showing it again must neither read the list a second time nor add the two tabs twice.
    viewer.ProtocolExecute(true);
    EXPECT_TRUE(viewer.frmProtocol()->isVisible());
    EXPECT_EQ(viewer.frmProtocol()->pgInsr->count(), 2);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(made, 1);
    viewer.ProtocolClose();
    EXPECT_FALSE(viewer.frmProtocol()->isVisible());
}

TEST_F(Protocol, PagesLoadOnceAndTheWindowSitsBottomRight) {
    page(dir / "ProtocolDef.mht", "默认考场规则");
    qx::TfrmProtocol w(nullptr, env(std::nullopt));
    EXPECT_EQ(w.size(), QSize(532, 304));
    w.show();
    // The activation events are sent by hand, so loading on activation is tested without depending
    // on a window manager.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &activate);
    QApplication::sendEvent(&w, &activate);
    // One read although the list came back unread: a failed read is not tried again at the next
    // activation.
    EXPECT_EQ(reads, 1);
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(w.frameGeometry().bottomRight(), a.bottomRight());
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// Over the exam window it keeps above the bottom bar (the band the run gives), and Escape
// closes it: a kiosk draws it no title bar.
TEST_F(Protocol, ItKeepsAboveTheExamWindowsBottomBarAndEscapeClosesIt) {
    qx::TProtocolEnv e = env(std::nullopt);
    // Takes 87 pixels off the top and 70 off the bottom of the screen area; the window is placed
    // in what remains.
    e.toolBand = [](const QRect& area) { return area.adjusted(0, 87, 0, -70); };
    qx::TfrmProtocol w(nullptr, std::move(e));
    w.show();
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    // With a screen area whose bottom is at 599, the window's lower edge lands at 529, while the
    // right edge is unchanged.
    EXPECT_EQ(w.frameGeometry().bottomRight(), a.bottomRight() - QPoint(0, 70));
    w.activateWindow();
    // The key is sent once the window is active, so the test waits for that and stops here if it
    // does not happen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(Protocol, Screenshots) {
    qx::TfrmProtocol w(nullptr,
                       env(std::vector<qx::TProtocolPage>{{"a.mht", "考场规则"}, {"b.mht", "操作指南"}}));
    w.ShowStuProtocol();
    w.show();
    const QStringList saved =
        qx::QX_SaveScreenshots(QX_BINARY_DIR "/screenshots", "startup_rules_viewer", [&](QSize s) {
            // Puts the window at the bottom right of the size being drawn, in keeping with its
            // place on a real screen.
            w.move(s.width() - w.width(), s.height() - w.height());
            return QList<QWidget*>{&w};
        });
    EXPECT_EQ(saved.size(), 2);
}

}  // namespace
