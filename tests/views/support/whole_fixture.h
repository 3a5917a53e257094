#pragma once
// The whole-paper view on the sample paper, numbered as the session numbers it (every question
// that is not composite, and every sub-question of a composite, in part order), with a scripted
// session interface, a recording message presenter, a fake clock and a fake paper audio.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "files/answers/answer_log.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/integrity_factor.h"
#include "model/config/qx_config.h"
#include "model/contracts/paper_show_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/input/keyboard_state.h"
#include "session/papershow/answer_saving.h"
#include "views/support/sample_paper.h"
#include "views/whole/all_quest_show.h"
#include "views/whole/paper_audio.h"

namespace qxtest {

// Flow ids as the session gives them.
void NumberAsSession(SamplePaper& s);

class WholeFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the view (an existing one is dropped first) and shows the sample paper, every question
    // of it built.
    void MakeView(bool show = true);
    // The answer calls as "op key cmd value", without parameter queries and board refreshes.
    std::vector<std::string> Answers() const;
    // Texts of the plain headings (labels) of the page, in page order.
    std::vector<std::string> Headings() const;
    // Runs the event loop until a zoom step under way is done.
    void AwaitZoom() const;
    // Runs the event loop until every question of the paper is built.
    void AwaitBuild() const;
    // The current item's flow id; -1 without one.
    // What the fixture's views are made with: its session, the session's way unless a test gives
    // the view one of its own, clock and messages, the process's keyboard.
    qx::TQuestShowParts Parts() {
        return {&session,
                viewWay ? viewWay : &session.Run(),
                &clock,
                &messages,
                &qx::platform::KeyboardState(),
                {},
                nullptr,
                &answerLog,
                &integrityFactor};
    }
    const qx::TRunRules* viewWay = nullptr;
    int Flow() const { return view->fnGetCurrentQuestion() ? view->fnGetCurrentQuestion()->QFlowID : -1; }

    std::string dataDir;
    std::unique_ptr<SamplePaper> sample;
    qx::TSessionState session;
    qx::TAnswerLogState answerLog;  // the run's
    qx::TIntegrityFactor integrityFactor;
    std::shared_ptr<qx::TEncryptFactory> factory = std::make_shared<qx::TEncryptFactory>();
    std::unique_ptr<qx::TQXConfig> config;
    std::shared_ptr<qx::TScriptedPaperEvent> event = std::make_shared<qx::TScriptedPaperEvent>();
    std::shared_ptr<qx::TFakePaperAudio> audio = std::make_shared<qx::TFakePaperAudio>();
    qx::TRecordingMessagePresenter messages;
    qx::FakeClock clock;
    int quits = 0;
    std::unique_ptr<qx::TfrmAllQuestShow> view;
};

}  // namespace qxtest
