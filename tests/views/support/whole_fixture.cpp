/*
 * Runs the whole-paper view on a sample paper with a fake clock, fake audio and recorded messages.
 * SetUp prepares the data and points process-wide hooks at the fixture's own members, but makes no
 * view; a test calls MakeView for that. MakeView waits until the paper is built and then forgets
 * the calls so far, so Answers lists only what the test causes. TearDown undoes the hooks before
 * the members they point at are destroyed.
 */
#include "views/support/whole_fixture.h"

#include <QApplication>
#include <QLabel>

#include <cstdlib>
#include <filesystem>

#include "base/clock.h"
#include "platform/input/keyboard_state.h"
#include "platform/storage/file_system.h"
#include "views/base/question_page.h"
#include "views/support/view_fixture.h"

namespace qxtest {

// Replaces the numbers MakeSamplePaper gave. Only kind 7 shares its first sub-question's number
// here; kind 10 takes one of its own and its sub-questions are left as they were. With flow at 5,
// a kind 10 question with two sub-questions gets 5 and the next question 6, where the earlier
// numbering gave 7.
void NumberAsSession(SamplePaper& s) {
    int flow = 0;
    for (size_t part = 0; part < s.paper->ClassifyList.size(); ++part) {
        const auto& c = s.paper->ClassifyList[part];
        auto it = s.paper->OrderList.find(c->ID);
        if (it == s.paper->OrderList.end()) continue;
        for (int index : it->second) {
            qx::TQuestion* q = s.paper->QuestionList[index].get();
            q->QPartID = static_cast<int>(part);
            if (q->QuestionType == 7) {
                auto* comp = static_cast<qx::TCompagesQuestion*>(q);
                for (auto& sub : comp->SubQuestionList) {
                    sub->QPartID = static_cast<int>(part);
                    sub->QFlowID = flow++;
                }
                q->QFlowID = comp->SubQuestionList.empty() ? flow : comp->SubQuestionList.front()->QFlowID;
            } else {
                q->QFlowID = flow++;
            }
        }
    }
}

void WholeFixture::SetUp() {
    App();
    std::string tmpl = (std::filesystem::temp_directory_path() / "qxwhole.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dataDir = tmpl;
    sample = MakeSamplePaper();
    NumberAsSession(*sample);
    session.SettleRun(qx::TRunWay::Practice, false);
    session.g_StuExamInfo = std::make_shared<qx::TStuExamInfo>();
    config = std::make_unique<qx::TQXConfig>(factory.get(), dataDir + "/", qx::platform::FileSystem(),
                                             qx::Clock());
    config->SetClientDataPath(dataDir + "/data");
    event->answers = &sample->answers;
    event->saveAnswerParams = {{"StudentNo", "S01"},
                               {"SvrChCID", "7"},
                               {"serverstarttime", "20261214090000"},
                               {"StuPermitcardId", "A1001"},
                               {"ProgramFolder", dataDir + "/prog"}};
    // The presenter and clock are set for the whole process by address, so TearDown must reset
    // them before the fixture goes.
    qx::SetMessagePresenter(&messages);
    qx::SetClock(&clock);
    // These flags are shared by the process; a value left by an earlier test would carry over.
    qx::qx_bQX_AC_IsPlaying = false;
    qx::bQX_WM_KY = false;
    qx::qx_iCheck_SoundDevice = 0;
    // Reads audio at the time of the call, so a test may swap the member after SetUp. It captures
    // this, hence the reset in TearDown.
    qx::g_PaperAudioProvider = [this] { return audio; };
}

void WholeFixture::TearDown() {
    // The view goes first, while the clock, messages and paper it was given still exist.
    view.reset();
    qx::g_PaperAudioProvider = nullptr;
    qx::SetMessagePresenter(nullptr);
    qx::SetClock(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
}

// With show false the paper is not opened, and the test calls ShowPaper itself.
void WholeFixture::MakeView(bool show) {
    view.reset();
    view = std::make_unique<qx::TfrmAllQuestShow>(nullptr, Parts());
    view->SetEncryptFactory(factory);
    view->SetAnswerSaving(std::make_shared<qx::TSessionAnswerSaving>(
        session, answerLog, integrityFactor, view->RunRules(), qx::Clock(), nullptr, nullptr));
    // Quitting is only counted, so the test goes on and can check how often it was asked for.
    view->QuitSequence = [this] { ++quits; };
    view->resize(1000, 700);
    view->show();
    if (show) view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    QApplication::processEvents();
    AwaitBuild();
    event->calls.clear();
}

std::vector<std::string> WholeFixture::Answers() const {
    std::vector<std::string> out;
    for (const auto& c : event->calls)
        if (c.op == "OnDoCurrentQuestion")
            out.push_back(c.key + " " + std::to_string(c.cmdtype) + " " + c.value);
    return out;
}

void WholeFixture::AwaitZoom() const {
    while (view && view->Zooming()) QApplication::processEvents();
}

void WholeFixture::AwaitBuild() const {
    while (view && view->Building()) QApplication::processEvents();
}

std::vector<std::string> WholeFixture::Headings() const {
    // Headings are lines of the paper's pages (the paper, its bands, each question's page), not
    // labels inside an answer area.
    std::vector<std::string> out;
    // The search covers all depths, but only labels whose direct parent is a question page count.
    // They come in object tree order, which is page order as long as the labels are made from top
    // to bottom.
    for (QLabel* l : view->rv->findChildren<QLabel*>())
        if (qobject_cast<qx::TQuestionPage*>(l->parentWidget())) out.push_back(l->text().toStdString());
    return out;
}

}  // namespace qxtest
