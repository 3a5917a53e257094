/*
 * Prepares the interpretation view for one paper and its answer session. The four-argument
 * ShowPaper passes the paper to the base view, gathers a session from the view and the shared
 * state, and calls the longer overload. That one flattens the paper's parts into the runner's
 * question list, builds the answer store, prepares the folders, hooks the audio engine and starts
 * the runner last. The runner's state holds the question list and a pause flag that the later
 * methods read or change. The store comes into being part-way through the set-up, so the saving
 * hooks test for it first.
 */
#include "interpretation/view/ky_quest_show.h"
// The interpretation view's set-up: the paper and its answer session, the pause, the answer-file
// hooks and the extension data.

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "appcore/wait_until.h"
#include "base/clock.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/results/integrity_factor.h"
#include "interpretation/answers/ky_segments.h"
#include "interpretation/ky_exam.h"
#include "interpretation/listen/ky_listen_panel.h"
#include "interpretation/view/ky_main_post.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/exam/classify.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/services/session_state.h"
#include "records/answer_record_routes.h"
#include "richtext/qt/stem_loader.h"
#include "theme/theme.h"
#include "views/base/answer_saving.h"

namespace qx {

namespace fs = std::filesystem;

// ---- set-up --------------------------------------------------------------------------------

void TfrmKYQuestShow::ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config,
                                IPaperEventPtr paperEvent) {
    // The base goes first because the lines below read members of the view, m_paperEvent among
    // them, to fill the session for the other overload.
    TfrmQuestShowBase::ShowPaper(paper, answers, config, paperEvent);
    TSessionState& s = State();
    const auto& tk = s.g_LocalParam.TkConfigInfo();
    const TStuExamInfo* stu = s.g_StuExamInfo.get();
    TKYAnswerSession ks;
    // Without a config the path stays empty, and the other overload then leaves m_paperFolder
    // empty and copies no paper file.
    ks.record.clientDataPath = config ? config->ClientDataPath() : std::string();
    ks.record.admissionNumber = m_StuPermitcardId;
    ks.record.sessionId = m_sSvrChcID;
    ks.record.ext = m_ClientFileExt.sStuAnsFileExt;
    ks.record.answerFolder = AnsRec.m_answerpath;
    ks.record.backupFolder = AnsRec.m_backuppahth;
    ks.record.rules = RunRules();
    // The session's integrity factor, as for every answer record: the resume and the hand-in
    // check read the records with it.
    ks.record.integrityFactor = IntegrityFactor().Get();
    // The record keeps a pointer to the view's log, not a copy, so the log has to live as long as
    // the session is in use.
    ks.record.answerLog = &AnswerLog();
    if (stu) {
        // Just the low byte of OrderID is kept: 258 (0x102) becomes 2. Without examinee
        // information the order, the sign factor and the jkypwd hook keep the values they had.
        ks.record.orderId = static_cast<uint8_t>(stu->OrderID & 0xFF);
        ks.signFactor = stu->ExamSpareValue;
        m_hooks.jkypwd = stu->jkypwd;
    }
    ks.programFolder = m_facade ? m_facade->ProgramFolder() : std::string();
    qx_set_serverstarttime();
    std::string settingsError;
    TKYReplaySettings replay = KYReadReplaySettings(ks.programFolder, &settingsError);
    // A settings error does not stop the paper; it is logged, and whatever KYReadReplaySettings
    // returned is used.
    if (!settingsError.empty()) Log("replay settings not read, built-in values used: " + settingsError, true);
    // With no TkConfigInfo the paper type falls back to 1.
    ShowPaper(paper, answers, m_paperEvent.get(), tk ? tk->PaperType : 1, ks, s.qx_lstKYMS, s.qx_KYMS_DU,
              std::move(replay));
}

// Returns false for a null paper or a bad question index, in both cases with the runner stopped
// and not started again. The paper's question objects are held as plain pointers, so the paper
// must outlive the run.
bool TfrmKYQuestShow::ShowPaper(TPaper* paper, TPaperAnswer* answers, IPaperEvent* paperEvent, int paperType,
                                const TKYAnswerSession& session,
                                std::vector<std::shared_ptr<std::string>> audio,
                                std::shared_ptr<std::string> beep, TKYReplaySettings settings) {
    Log(" in ", false);
    // The runner is stopped before its list is emptied, so that no step works on questions that
    // are being taken away.
    m_runner.Stop();
    TKYStepState& st = m_runner.State();
    st.m_questlist.clear();
    m_paperIndex.clear();
    pnlStem->hide();
    pnlRV->clear();
    if (!paper) return false;
    m_paperInfo = paper;
    m_paperanswer = answers;
    // Questions follow the order of the parts, and within a part the order of its OrderList entry;
    // a part without an entry adds nothing. m_paperIndex grows in step with m_questlist and leads
    // from a running position back to the paper: entries {2, 0} for the first part put question 2
    // at position 0 and question 0 at position 1, with m_paperIndex holding 2, 0.
    for (const auto& part : paper->ClassifyList) {
        if (!part) continue;
        auto it = paper->OrderList.find(part->ID);
        if (it == paper->OrderList.end()) continue;
        for (int idx : it->second) {
            // The index comes from the paper's data, so it is checked before use. With 5 questions
            // 0 to 4 pass, while 5 or -1 ends the whole set-up instead of skipping one question.
            if (idx < 0 || idx >= static_cast<int>(paper->QuestionList.size())) {
                Log("试卷分类数据有误", true);
                Message("试卷分类数据有误", 0);
                return false;
            }
            st.m_questlist.push_back(paper->QuestionList[static_cast<size_t>(idx)].get());
            m_paperIndex.push_back(idx);
        }
    }
    st.PaperType = paperType;
    m_answers = answers;
    m_audio = std::move(audio);
    m_beep = std::move(beep);
    m_settings = std::move(settings);
    TKYAnswerIo io;
    // The hook is taken as it stands now; assigning m_hooks.currentLogList later does not reach
    // this io, so it has to be set before the paper is shown.
    io.currentLogList = m_hooks.currentLogList;
    io.warn = [this](const std::string& text) { ShowSaveNotice(text); };
    io.log = [this](const std::string& line, bool error) { Log(line, error); };
    io.signLog = TfrmQuestShowBase::Log;
    // The base's records (the part snapshots) go through the session's saving; the store writes
    // the same folders at once, so it lets those go first. A queued write that failed is still
    // told by its completion and by the hand-in's and the quit's flush.
    io.waitQueuedWrites = [this] {
        // Without a saving service there is no queue to wait for, and the store goes straight on.
        if (IAnswerSaving* saving = AnswerSaving()) saving->WaitQueued();
    };
    m_store = std::make_unique<TKYAnswerStore>(session, answers, paperEvent, m_clock, io);
    m_paperFolder.clear();
    if (!session.record.clientDataPath.empty()) {
        // A folder that could not be made leaves m_paperFolder empty, which skips the paper copy
        // below but not the set-up.
        if (auto folder = MakeExamineeFolder(session.record.clientDataPath, session.record.admissionNumber))
            m_paperFolder = *folder;
    }
    // Outside the practice path the answer folders start with a copy of the paper structure, as
    // the hand-in packs them.
    if (session.record.rules.WritesRecords()) {
        const std::string name = "Paper" + m_ClientFileExt.sPaperExt;
        // Both folders get the same treatment, and an empty path is passed over. File system
        // errors go to ec instead of being thrown, so a failed copy does not end the set-up.
        for (const std::string& folder : {session.record.answerFolder, session.record.backupFolder}) {
            if (folder.empty()) continue;
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (!m_paperFolder.empty())
                fs::copy_file(fs::path(m_paperFolder) / name, fs::path(folder) / name,
                              fs::copy_options::overwrite_existing, ec);
        }
        // Comes after the store and the answer folders are in place, and is left out when the
        // rules write no records.
        SaveNullAns();
    }
    GaugePlay->setValue(0);
    lblPlay->clear();
    if (m_facade) {
        trackbarPlay->setValue(m_facade->QX_AC_GetSystemVolume());
        if (auto* engine = m_facade->Engine()) {
            // Assigned anew for each paper. The engine gives a question position, which is turned
            // into the question through the runner's list; sign is a reference, so the store can
            // hand a value back to the engine. Without a store the answer is false.
            engine->qx_funAutoSaveFileDone = [this](int id, const std::string& f, const std::string& d,
                                                    const std::string& d2, std::string& sign) {
                return m_store && m_store->AutoSaveFileDone(m_runner.State().At(id), f, d, d2, sign);
            };
            // Connected once per view: showing a second paper must not add another connection, or
            // each engine message would reach QX_WM_KY twice.
            if (!m_engineMessages)
                m_engineMessages = connect(engine, &TfrmBASS::KYMessage, this,
                                           [this](int code, int l) { QX_WM_KY(code, l); });
        }
    }
    SetPosition();
    // Started last, when the list, the store and the engine hooks that its steps may need are
    // ready.
    m_runner.Start(200);
    m_stateTimer.start();
    Log(" out ", false);
    return true;
}

void TfrmKYQuestShow::SetExamPause(bool pause) {
    // The flag is kept twice, in the view and in the runner's state. Change it through this
    // method, or the two will disagree about the pause.
    qx_bPause = pause;
    m_runner.State().qx_bPause = pause;
}

void TfrmKYQuestShow::SaveAnsFileFirst(bool bSave, const std::string& sLogList) {
    // Gives the base a question to work with when none has been chosen yet: the first of the list.
    // With an empty list m_currentquestion stays null.
    if (!m_currentquestion && !m_runner.State().m_questlist.empty())
        m_currentquestion = m_runner.State().At(0);
    TfrmQuestShowBase::SaveAnsFileFirst(bSave, sLogList);
}

void TfrmKYQuestShow::SaveAnsFileExt(TQuestion* question) {
    if (m_store) m_store->SaveAnsFileExt(question);
}

std::string TfrmKYQuestShow::SetExtData(const std::string& jsData) {
    std::string r = TfrmQuestShowBase::SetExtData(jsData);
    // Read after the base has handled jsData, so a change made there to bPaperShowDebug shows in
    // both labels at once.
    lblQuestionInfo->setVisible(bPaperShowDebug);
    lblQuestionInfo2->setVisible(bPaperShowDebug);
    return r;
}

}  // namespace qx
