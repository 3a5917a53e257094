/*
 * Sets up a test view on a fresh sample paper, with a scripted event object that records what the
 * view reports. SetUp prepares the folder, paper, session and config, then makes the view, gives
 * it an answer saving and shows the paper. Tests then call Show and read Calls, and TearDown drops
 * the view before its folder.
 */
#include "views/support/view_fixture.h"

#include <cstdlib>

#include "base/clock.h"
#include "platform/storage/file_system.h"
#include "theme/theme.h"

namespace qxtest {

QApplication& App() {
    static int argc = 1;
    static char name[] = "views_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        auto* app = new QApplication(argc, argv);
        qx::InstallCjkFontSubstitutions();
        return app;
    }();
    return *a;
}

void ViewFixture::SetUp() {
    App();
    std::string tmpl = (std::filesystem::temp_directory_path() / "qxviews.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dataDir = tmpl;
    sample = MakeSamplePaper();
    session = qx::TSessionState{};  // a test may set up again on the same fixture
    session.SettleRun(qx::TRunWay::Practice, false);
    config = std::make_unique<qx::TQXConfig>(factory.get(), dataDir + "/", qx::platform::FileSystem(),
                                             qx::Clock());
    config->SetClientDataPath(dataDir + "/data");
    event->answers = &sample->answers;
    event->saveAnswerParams = {{"StudentNo", "S01"},
                               {"SvrChCID", "7"},
                               {"serverstarttime", "20261214090000"},
                               {"StuPermitcardId", "A1001"},
                               {"ProgramFolder", dataDir + "/prog"}};
    // makeView hands these three to GiveSaving, so they are cleared first: a second SetUp must not
    // reuse an earlier writer, log or copy setting.
    m_savingWrites = nullptr;
    m_savingLog = nullptr;
    m_savingIo.reset();
    makeView();
    view->ShowPaper(sample->paper.get(), &sample->answers, config.get(), event);
    // Opening the paper may record calls; a test starts with none.
    ClearCalls();
}

void ViewFixture::makeView() {
    view = std::make_unique<TestView>(Parts());
    view->SetEncryptFactory(factory);
    GiveSaving(m_savingWrites, m_savingLog, m_savingIo);
    view->resize(1000, 700);
    view->show();
}

// The new view has no paper yet: the caller must call ShowPaper on it.
void ViewFixture::RemakeView() {
    view.reset();
    makeView();
}

// Needs a view, whose run rules go into the saving. The arguments are kept in the members before
// they are moved on; the other way round, the members would hold emptied pointers and RemakeView
// would lose the writer and log.
void ViewFixture::GiveSaving(std::shared_ptr<qx::TAnswerWrites> writes, qx::ILogServicePtr log,
                             std::optional<qx::TRecordCopyIo> io) {
    m_savingWrites = writes;
    m_savingLog = log;
    m_savingIo = io;
    // The way the view was made with, as the session's view factory gives it.
    saving = std::make_shared<qx::TSessionAnswerSaving>(session, answerLog, integrityFactor, view->RunRules(),
                                                        qx::Clock(), std::move(writes), std::move(log));
    if (io) saving->SetRecordCopyIo(std::move(*io));
    view->SetAnswerSaving(saving);
}

void ViewFixture::TearDown() {
    view.reset();
    // With an error code, a failed removal does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
}

std::vector<std::string> ViewFixture::Calls() const {
    std::vector<std::string> out;
    for (const auto& c : event->calls) {
        if (c.op == "fnGetSaveAnswerParams" || c.op == "fnGetGroupID") continue;
        if (c.op == "OnDoCurrentQuestion")
            out.push_back(c.op + " " + c.key + " " + std::to_string(c.cmdtype) + " " + c.value);
        else out.push_back(c.op);
    }
    return out;
}

// Calls recorded while showing are kept, so a test can check that there were none.
void ViewFixture::Show(qx::TQuestion* q) {
    view->Show(q);
    QApplication::processEvents();
}

}  // namespace qxtest
