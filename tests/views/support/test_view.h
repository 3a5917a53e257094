#pragma once
// A small view on the question-view base for tests and screenshots: the question number, the
// question's page in a scroll area (stem, then the kind's widgets), sub-question tiles at the
// left and the button group at the bottom. The real views come with their own layouts.
#include <QLabel>
#include <QScrollArea>

#include "model/services/session_state.h"
#include "views/base/quest_show_base.h"
#include "views/base/question_page.h"

namespace qxtest {

class TestView : public qx::TfrmQuestShowBase {
public:
    explicit TestView(const qx::TQuestShowParts& parts);

    // Clears the page and draws the question (its stem first, except for composites).
    void Show(qx::TQuestion* q);

    QScrollArea* scroll = nullptr;
    qx::TQuestionPage* page = nullptr;
    QLabel* number = nullptr;
};

}  // namespace qxtest
