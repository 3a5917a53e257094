#pragma once
// A test view on the sample paper with a scripted session interface that records every call.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "files/answers/answer_log.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/integrity_factor.h"
#include "model/config/qx_config.h"
#include "model/contracts/paper_show_intf.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "session/papershow/answer_saving.h"
#include "views/support/sample_paper.h"
#include "views/support/test_view.h"

namespace qxtest {

QApplication& App();

class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The answer calls as "op key cmd value" (OnDoCurrentQuestion) or "op" (the others), without
    // the parameter queries.
    std::vector<std::string> Calls() const;
    void ClearCalls() { event->calls.clear(); }
    // Shows the question and forgets the calls the showing made (there should be none).
    void Show(qx::TQuestion* q);
    // Gives the view a new saving of the session's, as the session gives one to each view it
    // makes (writes: the ordered writer; io: how copies are made); the next ShowPaper opens it.
    void GiveSaving(std::shared_ptr<qx::TAnswerWrites> writes = nullptr, qx::ILogServicePtr log = nullptr,
                    std::optional<qx::TRecordCopyIo> io = std::nullopt);
    // Makes the view again with the session's way as it is now (a view keeps the way it was made
    // with: a test of another way settles a fresh session first), with a saving like the last one.
    void RemakeView();

    std::string dataDir;
    std::unique_ptr<SamplePaper> sample;
    qx::TSessionState session;
    qx::TRecordingMessagePresenter messages;
    qx::TAnswerLogState answerLog;  // the run's
    qx::TIntegrityFactor integrityFactor;
    // What the fixture's views are made with (the process's clock).
    qx::TQuestShowParts Parts() {
        return {&session, &session.Run(), &qx::Clock(), &messages,       nullptr,
                {},       nullptr,        &answerLog,   &integrityFactor};
    }
    std::shared_ptr<qx::TEncryptFactory> factory = std::make_shared<qx::TEncryptFactory>();
    std::unique_ptr<qx::TQXConfig> config;
    std::shared_ptr<qx::TScriptedPaperEvent> event = std::make_shared<qx::TScriptedPaperEvent>();
    std::unique_ptr<TestView> view;
    std::shared_ptr<qx::TSessionAnswerSaving> saving;

private:
    void makeView();
    // What the last saving was given, for a view made again.
    std::shared_ptr<qx::TAnswerWrites> m_savingWrites;
    qx::ILogServicePtr m_savingLog;
    std::optional<qx::TRecordCopyIo> m_savingIo;
};

}  // namespace qxtest
