#pragma once
// A minimal one-question view for the walk, registered only while no paper view of that kind is
// registered: it draws the current question with the base class's renderers into one page (a
// composite with all its sub-questions) and moves through the paper in flow order. The real
// one-question view replaces it as soon as the views register themselves.
#include "views/base/quest_show_base.h"

#include <vector>

class QLabel;
class QScrollArea;

namespace qx {
class TQuestionPage;
}

namespace qxtest {

// The paper views' parts of the walks: the process's session state, clock, message boxes and
// keyboard state as installed when called, and an answer log and integrity factor of the test
// program's own (a test that installs its own forgets the views before
// they go: qx::QX_ForgetQuestShows).
qx::TQuestShowParts ProcessQuestShowParts();

class TStandInOneView : public qx::TfrmQuestShowBase {
public:
    TStandInOneView(QWidget* parent, const qx::TQuestShowParts& parts);

    void ShowPaper(qx::TPaper* paper, qx::TPaperAnswer* answers, qx::TQXConfig* config,
                   qx::IPaperEventPtr paperEvent) override;
    void GoToQuest(const std::string& questId) override;
    void NextQuest() override;
    void PrioQuest() override;
    void RefreshCurQuest() override;
    int GetCurQuestOrderID() override { return m_stop; }

private:
    void showStop(int stop);

    std::vector<qx::TQuestion*> m_stops;  // questions and sub-questions in flow order
    int m_stop = -1;
    QScrollArea* m_scroll = nullptr;
    qx::TQuestionPage* m_page = nullptr;
    QLabel* m_number = nullptr;
};

// Registers the stand-in, made with parts, for the one-question show kind when no view of that
// kind is registered; true when it did.
bool RegisterStandInOneViewIfMissing(const qx::TQuestShowParts& parts);

}  // namespace qxtest
