// The paper show driver over recording views: which view a paper and a layout get, reuse and
// replacement, forwarding, and the neutral answers without a view.
#include "base/clock.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/services/session_state.h"
#include "platform/storage/file_system.h"
#include "session/papershow/paper_show.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

namespace qx {
namespace {

namespace fs = std::filesystem;

// A view that answers an order id and reports its end.
class TCountedView : public TRecordingQuestShow {
public:
    // The id is in the factory's set from construction to destruction, so the set tells which
    // views still exist. It is held by reference and must outlive the view.
    TCountedView(int id, std::set<int>& alive) : m_id(id), m_alive(alive) { m_alive.insert(id); }
    ~TCountedView() override { m_alive.erase(m_id); }
    // The 7 here, the true from ExamRollback and the "ok" from SetExtData differ from the answers
    // given without a view (0, false and an empty string), so a test can tell that a call reached
    // a view.
    int GetCurQuestOrderID() override { return 7; }
    bool ExamRollback(const std::string&, const std::string&, int, int) override { return true; }
    std::string SetExtData(const std::string& js) override {
        calls.push_back("SetExtData(" + js + ")");
        return "ok";
    }

private:
    int m_id;
    std::set<int>& m_alive;
};

// Hands out counted views and records what the show asked for: the kind and owner of a new view,
// and whether a placement had a parent.
class TCountingFactory : public IQuestShowFactory {
public:
    std::unique_ptr<TQuestShowBase> CreateView(TQuestShowKind kind, TWinControl* owner) override {
        kinds.push_back(static_cast<int>(kind));
        owners.push_back(owner);
        // The kind is already pushed, so ids start at 1 and equal the view's place in the order of
        // creation.
        auto v = std::make_unique<TCountedView>(static_cast<int>(kinds.size()), alive);
        last = v.get();
        return v;
    }
    void PlaceView(TQuestShowBase&, TWinControl* parent) override { places.push_back(parent != nullptr); }

    std::vector<int> kinds;
    std::vector<TWinControl*> owners;
    std::vector<bool> places;
    std::set<int> alive;
    // Not owning: the show holds the view, so this dangles once that view is replaced or freed.
    TCountedView* last = nullptr;
};

// No control lives at this address. It is passed on and compared, and must not be dereferenced.
TWinControl* const kParent = reinterpret_cast<TWinControl*>(0x10);

// The show works on the fixture's session, factory and config, so it is declared last and
// destroyed first; its view can then still leave the factory's set.
class PaperShowTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.g_LocalParam.SetTkConfigInfo(std::make_shared<TTkConfigInfo>());
        event = std::make_shared<TScriptedPaperEvent>();
        LoadConfig("");
        show.SetParams(&paper, &answers, event, &config, nullptr);
    }
    // The show was given the address of config, so loading another layout here reaches it without
    // a new SetParams. The process id in the name keeps parallel runs apart, and the temporary
    // stream closes the file before Load reads it.
    void LoadConfig(const std::string& layout) {
        const fs::path ini = fs::temp_directory_path() / ("papershow_" + std::to_string(::getpid()) + ".ini");
        std::ofstream(ini) << "[SYS]\r\n[comm]\r\nPaperShowWay=" << layout << "\r\n";
        ASSERT_TRUE(config.Load(ini.string()));
        fs::remove(ini);
    }

    TSessionState session;
    TPaper paper;
    TPaperAnswer answers;
    TQXConfig config{nullptr, "/nonexistent/app/", platform::FileSystem(), Clock()};
    std::shared_ptr<TScriptedPaperEvent> event;
    TCountingFactory factory;
    TPaperShow show{factory, session};
};

TEST_F(PaperShowTest, ViewKindByModeAndPaperType) {
    // Paper types 0 and 3 take the kind from the mode; types 1 and 2 get kind 3 whatever the mode
    // is, as in {2, 2, 3}.
    struct Case {
        int paperType, mode, kind;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {1, 0, 3}, {2, 2, 3}, {3, 1, 1}};
    for (const auto& c : cases) {
        TCountingFactory f;
        TPaperShow s(f, session);
        session.g_LocalParam.TkConfigInfo()->PaperType = c.paperType;
        s.SetParams(&paper, &answers, event, &config, nullptr);
        s.ShowPaper(kParent, c.mode, "1", "2");
        ASSERT_EQ(f.kinds.size(), 1u);
        EXPECT_EQ(f.kinds[0], c.kind) << c.paperType << "/" << c.mode;
        EXPECT_EQ(f.owners[0], kParent);
        EXPECT_EQ(f.last->CalculatorType, "1");
        EXPECT_EQ(f.last->AnzControlWay, "2");
        EXPECT_EQ(f.last->calls, (std::vector<std::string>{"ShowPaper", "SaveAnsFileFirst(0,)"}));
        EXPECT_EQ(f.last->paper, &paper);
    }
}

TEST_F(PaperShowTest, SameModeReusesOtherModeReplaces) {
    show.ShowPaper(kParent, 1, "", "");
    TCountedView* first = factory.last;
    show.ShowPaper(kParent, 1, "", "");
    EXPECT_EQ(factory.kinds.size(), 1u);
    EXPECT_EQ(show.View(), first);
    EXPECT_EQ(factory.places, (std::vector<bool>{true, false, true}));  // detached and placed again
    // Another mode makes view 2, and view 1 must be gone afterwards: alive holds just 2.
    show.ShowPaper(kParent, 2, "", "");
    EXPECT_EQ(factory.kinds, (std::vector<int>{1, 2}));
    EXPECT_EQ(factory.alive, (std::set<int>{2}));
}

TEST_F(PaperShowTest, RefusesMissingParamsAndUnknownModes) {
    // Mode 3 is refused even though the parameters are set; the show below has none and is refused
    // for a valid mode.
    EXPECT_THROW(show.ShowPaper(kParent, 3, "", ""), EPaperShowError);
    TPaperShow bare(factory, session);
    try {
        bare.ShowPaper(kParent, 1, "", "");
        FAIL();
    } catch (const EPaperShowError& e) {
        EXPECT_STREQ(e.what(), Msg_ShowPaperParams);
    }
    EXPECT_THROW(bare.ChangeShowMode(1), EPaperShowError);
    EXPECT_TRUE(factory.kinds.empty());
}

TEST_F(PaperShowTest, NoSnapshotDuringAnAutomaticTest) {
    // Without this flag the call list would also hold "SaveAnsFileFirst(0,)", as in the test of
    // view kinds.
    session.IsTesting = true;
    show.ShowPaper(kParent, 2, "", "");
    EXPECT_EQ(factory.last->calls, (std::vector<std::string>{"ShowPaper"}));
}

TEST_F(PaperShowTest, ForwardsToTheView) {
    show.ShowPaper(kParent, 2, "", "");
    TCountedView* v = factory.last;
    v->calls.clear();
    // The index must be set before GoToQuest, which carries it to the view: "GoToQuest(Q9,3)".
    show.Set_SubQuestionIndex(3);
    show.GoToQuest("Q9");
    show.NextQuest();
    show.PrioQuest();
    show.GoToBookmark(4);
    show.DoSaveAns();
    show.SaveNullAns();
    show.SetExamPause(true);
    EXPECT_EQ(v->calls, (std::vector<std::string>{"GoToQuest(Q9,3)", "NextQuest", "PrioQuest",
                                                  "GoToBookmark(4)", "DoSaveAns"}));
    EXPECT_TRUE(v->qx_bPause);
    EXPECT_TRUE(show.ExamRollback("Q1", "1", 60, 30));
}

TEST_F(PaperShowTest, OrderIdOnlyForTheOneQuestionLayout) {
    for (const char* layout : {"single", "Single", "SINGLE"}) {
        LoadConfig(layout);
        show.ShowPaper(kParent, 2, "", "");
        EXPECT_EQ(show.GetCurQuestOrderID(), 7) << layout;
    }
    // The view from the loop above is still there, so the 0 comes from the layout, which is read
    // again at the call.
    for (const char* layout : {"whole", "ab", ""}) {
        LoadConfig(layout);
        EXPECT_EQ(show.GetCurQuestOrderID(), 0) << layout;
    }
}

TEST_F(PaperShowTest, FreeLeavesNeutralAnswers) {
    // With this layout a view would answer 7, so an order id of 0 can only mean that there is no
    // view.
    LoadConfig("single");
    // Before any view and after "Free" alike.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(show.fnGetCurrentQuestion(), nullptr);
        EXPECT_FALSE(show.CanSwitchQuestion());
        EXPECT_EQ(show.CanAutoHandPaper(), 3);
        EXPECT_EQ(show.GetCurQuestOrderID(), 0);
        EXPECT_FALSE(show.ExamRollback("Q1", "1", 60, 30));
        EXPECT_EQ(show.SetExtData("{}"), "");
        show.NextQuest();
        show.DoSaveAns();
        if (round == 0) {
            show.ShowPaper(kParent, 1, "", "");
            // The view's own "ok" still comes back although the call ends the view.
            EXPECT_EQ(show.SetExtData("Free"), "ok");
            EXPECT_EQ(show.View(), nullptr);
            EXPECT_TRUE(factory.alive.empty());
        }
    }
}

TEST_F(PaperShowTest, ChangeShowModeMakesAnOwnerlessViewAndNeverTheInterpretationOne) {
    session.g_LocalParam.TkConfigInfo()->PaperType = 1;
    show.ShowPaper(kParent, 1, "", "");
    show.ChangeShowMode(1);  // interpretation view already there, mode the same: nothing
    EXPECT_EQ(factory.kinds, (std::vector<int>{3}));
    // The paper type is still 1, yet the new view is of kind 0: changing the mode goes by the mode
    // alone.
    show.ChangeShowMode(0);
    EXPECT_EQ(factory.kinds, (std::vector<int>{3, 0}));
    EXPECT_EQ(factory.owners.back(), nullptr);
    EXPECT_EQ(factory.last->calls, (std::vector<std::string>{"ShowPaper"}));  // no snapshot
    EXPECT_THROW(show.ChangeShowMode(3), EPaperShowError);
}

}  // namespace
}  // namespace qx
