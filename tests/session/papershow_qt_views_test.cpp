// The Qt view factory: the registered view of a kind fills the panel it is placed in, the paper
// show's calls and fields reach it, and a kind with no view is refused with a message.
#include "base/clock.h"
#include "files/answers/answer_log.h"
#include "files/results/integrity_factor.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "session/papershow/view_factory.h"
#include "views/base/quest_show_base.h"
#include "views/show/quest_show_registry.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qx {
namespace {

QApplication& qtViewsApp() {
    static int argc = 1;
    static char name[] = "papershow_qt_views_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);  // never destroyed (Qt's caches outlive main)
    return *a;
}

// What the probe views are made with; they outlive every probe.
TQuestShowParts probeViewParts() {
    static TSessionState session;
    static TRecordingMessagePresenter messages;
    static TAnswerLogState answerLog;
    static TIntegrityFactor integrityFactor;
    session.SettleRun(TRunWay::ExamRoom, false);  // settling the same way again is no change
    return {&session, &session.Run(), &Clock(),   &messages,       nullptr,
            {},       nullptr,        &answerLog, &integrityFactor};
}

class TProbeView : public TfrmQuestShowBase {
public:
    explicit TProbeView(QWidget* parent) : TfrmQuestShowBase(parent, probeViewParts()) {}
    void GoToQuest(const std::string& id) override {
        calls.push_back("GoToQuest(" + id + "," + std::to_string(m_subquestindex) + ")");
    }
    int CanAutoHandPaper() override { return 1; }
    void SetExamPause(bool b) override {
        TfrmQuestShowBase::SetExamPause(b);
        calls.push_back(b ? "Pause" : "Resume");
    }
    std::vector<std::string> calls;
};

struct RegistryGuard {
    RegistryGuard() {
        qtViewsApp();
        QX_RegisterQuestShow(kQuestShowOne, [](QWidget* p) { return new TProbeView(p); });
    }
    ~RegistryGuard() { QX_RegisterQuestShow(kQuestShowOne, {}); }
};

TEST(QtQuestShowFactory, MakesPlacesAndForwardsToTheRegisteredView) {
    RegistryGuard guard;
    TQtQuestShowFactory factory{Clock()};
    QWidget panel;
    panel.resize(800, 600);
    auto view = factory.CreateView(TQuestShowKind::One, QX_AsWinControl(&panel));
    auto* qt = dynamic_cast<TQtQuestShow*>(view.get());
    ASSERT_NE(qt, nullptr);
    auto* probe = dynamic_cast<TProbeView*>(qt->View());
    ASSERT_NE(probe, nullptr);

    factory.PlaceView(*view, QX_AsWinControl(&panel));
    panel.show();
    QApplication::processEvents();
    EXPECT_EQ(probe->parentWidget(), &panel);
    EXPECT_EQ(probe->geometry(), panel.rect());

    view->m_subquestindex = 2;
    view->GoToQuest("Q9");
    view->SetExamPause(true);
    EXPECT_EQ(view->CanAutoHandPaper(), 1);
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"GoToQuest(Q9,2)", "Pause"}));
    EXPECT_TRUE(probe->qx_bPause);

    // Detached: hidden and out of the panel; placing again brings it back once.
    factory.PlaceView(*view, nullptr);
    EXPECT_EQ(probe->parentWidget(), nullptr);
    factory.PlaceView(*view, QX_AsWinControl(&panel));
    factory.PlaceView(*view, QX_AsWinControl(&panel));
    EXPECT_EQ(panel.layout()->count(), 1);
}

TEST(QtQuestShowFactory, ViewDeletedByItsParentLeavesSafeAnswers) {
    RegistryGuard guard;
    TQtQuestShowFactory factory{Clock()};
    auto* panel = new QWidget;
    auto view = factory.CreateView(TQuestShowKind::One, QX_AsWinControl(panel));
    factory.PlaceView(*view, QX_AsWinControl(panel));
    delete panel;  // takes the view with it
    EXPECT_EQ(view->CanAutoHandPaper(), 3);
    EXPECT_EQ(view->fnGetCurrentQuestion(), nullptr);
    view->GoToQuest("Q1");
}

TEST(QtQuestShowFactory, KindWithoutViewIsRefused) {
    TQtQuestShowFactory factory{Clock()};
    QX_RegisterQuestShow(kQuestShowAB, {});
    EXPECT_THROW(factory.CreateView(TQuestShowKind::AB, nullptr), EPaperShowError);
}

}  // namespace
}  // namespace qx
