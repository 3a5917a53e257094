#include "session/assembly/main_form_adapter.h"

#include "model/helpers/examinee_folders.h"

#include "base/paths.h"
#include "base/strings.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "session/assembly/exam_session.h"
#include "session/clock/exam_clocks.h"
#include "session/commands/invigilator_commands.h"
#include "session/handin/hand_paper_ctrl.h"
#include "session/handin/save_answer.h"
#include "session/mainwin/main_form_rules.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <stdlib.h>
#include <sys/stat.h>

namespace qx {

TMainFormModelAdapter::TMainFormModelAdapter(TExamSession& s) : m_s(s) {
    // The controller keeps the timer enabled while a worked example is shown; it fires again
    // until the controller turns it off.
    m_expandTimer.setInterval(200);
    QObject::connect(&m_expandTimer, &QTimer::timeout, [this] {
        if (!m_s.m_ctrl || !m_s.m_ctrl->ExpandTimerEnabled()) {
            m_expandTimer.stop();
            return;
        }
        m_s.m_ctrl->OnExpandTimer();
        if (!m_s.m_ctrl->ExpandTimerEnabled()) m_expandTimer.stop();
    });
}

void TMainFormModelAdapter::changed(uint32_t what) {
    if (m_observer) m_observer->Changed(what);
}

// ---- read ----

TMainFormHeader TMainFormModelAdapter::Header() const {
    const TStuExamInfo& info = m_s.Info();
    TMainFormHeader h;
    h.examineeName = info.StuName;
    h.examineeNumber = info.PermitCardID;
    h.moduleName = info.ModuleName;
    h.deviceId = info.DeviceID;
    h.permitCardId = info.PermitCardID;
    h.sex = info.Sex;
    h.certificateName = info.CertificateName;
    h.certificateNo = info.CertificateNo;
    h.examLengthText = std::to_string(info.ExamLength) + "分钟";
    h.seat = m_s.MachineNo();
    h.projectTitle = m_s.ExamProject();
    if (const TQXConfig* c = m_s.m_parts.config) h.appTitle = c->AppTitle();
    h.photo = m_s.m_ctrl->StudentPhoto().bytes.value_or("");
    return h;
}

TMainFormTimes TMainFormModelAdapter::Times() const {
    TMainFormTimes t = m_times;
    const TStuExamInfo& info = m_s.Info();
    if (t.leftTime.empty() || t.leftTime == "00:00:00") t.leftTime = FormatLeftTime(info.LeftTime());
    t.showLeftTime2 = m_s.m_parts.session->bMultiModuleExamMode_ShowTotalLeftTime;
    if (t.showLeftTime2 && t.leftTime2.empty()) t.leftTime2 = FormatLeftTime(info.LeftTime2());
    if (t.partLeftTime.empty()) t.partLeftTime = FormatLeftTime(m_s.m_ctrl->g_GpCurrentLeftTime);
    return t;
}

TMainFormFlags TMainFormModelAdapter::Flags() const {
    const TSessionState& ss = *m_s.m_parts.session;
    TMainFormFlags f;
    f.product = m_s.m_parts.way.RoomLink()        ? TMainProductClass::ExamRoom
                : m_s.m_ctrl->EndPreviewVisible() ? TMainProductClass::EPaperPreview
                                                  : TMainProductClass::EPaperPractice;
    if (const TQXConfig* c = m_s.m_parts.config; c && !c->PaperShowWay().empty())
        f.paperShowWay = LowerCase(c->PaperShowWay());
    // The package's own show way (exact "Whole" or "Single") picks the window's layout details.
    if (const auto& tk = ss.g_LocalParam.TkConfigInfo(); tk && !tk->PaperShowWay.empty())
        f.packageShowWay = tk->PaperShowWay;
    f.partTimeLimited = m_s.m_ctrl->g_GpTimeLimited;
    f.selectPaper = ss.qx_bSelectPaper;
    f.debugTools = m_s.m_settings.debugSwitch;
    f.rulesAvailable = m_s.m_parts.way.ExamAffairs();
    f.handInEnabled = !m_s.m_handPaper->DoingHandPaper();
    f.saveEnabled = !m_s.m_save->Worker().IsBusy();
    f.topPanelVisible = m_s.m_topPanelVisible;
    f.interpretationPaper = !m_s.m_ctrl->BoardColumnVisible();
    return f;
}

std::vector<TMainFormPart> TMainFormModelAdapter::Parts() const { return parts(true); }
std::vector<TMainFormPart> TMainFormModelAdapter::PartHeads() const { return parts(false); }

std::vector<TMainFormTileState> TMainFormModelAdapter::TakeChangedTiles() {
    std::vector<int> flows = std::exchange(m_changedTiles, {});
    std::sort(flows.begin(), flows.end());
    flows.erase(std::unique(flows.begin(), flows.end()), flows.end());
    std::vector<TMainFormTileState> states;
    states.reserve(flows.size());
    const TMainCtrl& c = *m_s.m_ctrl;
    for (int f : flows) states.push_back({f, c.IsAnswered(f), c.IsMarked(f)});
    return states;
}

std::vector<TMainFormPart> TMainFormModelAdapter::parts(bool withQuestions) const {
    const TMainCtrl& c = *m_s.m_ctrl;
    std::vector<TMainFormPart> parts;
    for (const TQuestGroup& g : c.Groups()) {
        TMainFormPart p;
        p.id = g.Groupid;
        p.title = g.title;
        p.descriptionRtf = g.GDescription;
        p.descriptionVisible = g.GDescriptionIsVisible;
        p.timeLimitMinutes = g.ExamTimeMaxMinutes();
        p.locked = g.GpLocked;
        p.hasTimeLimit = g.ExamTimeMaxMinutes() > 0;
        p.sampleTime = g.SampleDesc.empty() ? -1 : g.SampleTime;
        p.sampleBase64Zip = g.SampleDesc;
        if (!withQuestions) {
            parts.push_back(std::move(p));
            continue;
        }
        p.questions.reserve(g.tiles.size());
        for (const TQuestTile& t : g.tiles) {
            TMainFormQuestion q;
            q.flowId = t.questNum;
            if (t.quest) {
                q.questionId = t.quest->QuestionID;
                q.kind = t.quest->QuestionType;
                q.obligatory = !t.quest->IsElective();
            }
            q.smallNum = t.smallquestionnum;
            q.answered = c.IsAnswered(t.questNum);
            q.marked = c.IsMarked(t.questNum);
            p.questions.push_back(std::move(q));
        }
        parts.push_back(std::move(p));
    }
    return parts;
}

int TMainFormModelAdapter::CurrentFlowId() const { return m_s.m_ctrl->CurrentQuest().questIndex; }
int TMainFormModelAdapter::CurrentPartIndex() const { return m_s.m_ctrl->CurrGroupIndex(); }
int TMainFormModelAdapter::NextPartIndex() const { return m_s.m_ctrl->QuestionGroupIndex(); }

TMainFormTypeDesc TMainFormModelAdapter::QuestionTypeDesc() const {
    TMainFormTypeDesc d;
    d.visible = !m_typeDesc.empty();
    d.typeId = m_typeId;
    d.rtf = m_typeDesc;
    return d;
}

std::vector<mainwin::TListQuestion> TMainFormModelAdapter::ListQuestions() const {
    std::vector<mainwin::TListQuestion> list;
    for (const TMainFormPart& p : Parts())
        for (const TMainFormQuestion& q : p.questions)
            list.push_back({q.questionId, q.answered, q.marked, q.obligatory});
    return list;
}

int TMainFormModelAdapter::QuestionCount() const { return m_s.m_ctrl->MaxQFlowID(); }
int TMainFormModelAdapter::CurrentOrderId() const { return m_s.m_ctrl->CurrentQuest().questIndex; }
bool TMainFormModelAdapter::AllPartsDone() const { return m_s.m_ctrl->CheckIfAllGroupLocked(true); }

TMainFormHint TMainFormModelAdapter::HintQuestion(const std::string& questionId) const {
    TMainFormHint h;
    for (int f = 1; f <= m_s.m_ctrl->MaxQFlowID(); ++f) {
        const TQuestion* q = m_s.m_ctrl->GetQuestByQFlowID(f);
        if (q && q->QuestionID == questionId) {
            h.found = true;
            h.descriptionRtf = q->questiondescription;
            h.kind = q->QuestionType;
            break;
        }
    }
    return h;
}

// The question whose icon was clicked last (any kind with a folder: operation, composite, work).
std::string TMainFormModelAdapter::CurOpeQuestID() const {
    const std::string id = m_s.m_parts.session->g_LocalParam.CurOpeQuestID();
    return id.empty() ? "0" : id;
}

mainwin::TExamineeFolder TMainFormModelAdapter::ExamineeFolder() const {
    mainwin::TExamineeFolder f;
    const TQXConfig* c = m_s.m_parts.config;
    f.isVirtual = c && LowerCase(c->StuDirectoryDisk()) == "virtual";
    if (c) f.VirtualDisk = c->VirtualDisk();
    f.StundentNo = m_s.Info().StundentNo;
    f.StuRealDir = m_s.ClientDataPath();
    // Without a data folder (the e-paper path) the examinee works in the program's folder.
    if (f.StuRealDir.empty() && !m_s.m_settings.appPath.empty())
        f.StuRealDir = AddDirSuffix(m_s.m_settings.appPath);
    f.realRoot = ExamineeWorkFolder(m_s.ClientDataPath(), m_s.m_settings.appPath, f.StundentNo);
    return f;
}

int TMainFormModelAdapter::LeftSeconds() const { return m_s.Info().LeftTime(); }

std::string TMainFormModelAdapter::SessionFolder() {
    if (!m_sessionFolder.empty()) return m_sessionFolder;
    std::string base = m_s.m_settings.sysTempPath;
    std::error_code ec;
    if (base.empty()) base = std::filesystem::temp_directory_path(ec).string();
    std::filesystem::create_directories(base, ec);
    std::string tmpl = JoinPath(base, "qxsession.XXXXXX");
    if (!mkdtemp(tmpl.data())) return {};  // mkdtemp makes it 0700
    m_sessionFolder = AddDirSuffix(tmpl);
    return m_sessionFolder;
}

// ---- forward ----

bool TMainFormModelAdapter::GotoFlow(int flowId) {
    const auto& groups = m_s.m_ctrl->Groups();
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t t = 0; t < groups[g].tiles.size(); ++t)
            if (groups[g].tiles[t].questNum == flowId) {
                m_s.m_ctrl->onQuestImageClick(static_cast<int>(g), static_cast<int>(t));
                return m_s.m_ctrl->CurrentQuest().questIndex == flowId;
            }
    return false;
}

void TMainFormModelAdapter::GotoQuestion(const std::string& questionId) { m_s.m_ctrl->GotoQuest(questionId); }

// A part is entered as a click on its first tile would: its entry rules and guard apply, and its
// first question shows.
bool TMainFormModelAdapter::EnterPart(int partIndex) {
    const auto& groups = m_s.m_ctrl->Groups();
    if (partIndex < 0 || partIndex >= static_cast<int>(groups.size())) return false;
    if (groups[static_cast<size_t>(partIndex)].tiles.empty()) {
        if (!m_s.m_ctrl->GpOnClick(partIndex)) return false;
    } else {
        m_s.m_ctrl->onQuestImageClick(partIndex, 0);
    }
    return m_s.m_ctrl->CurrGroupIndex() == partIndex;
}

void TMainFormModelAdapter::SampleShown(int partIndex) {
    WriteLog(m_s.m_parts.log, lt_Debug, "TExamSession", "sample shown: part " + std::to_string(partIndex));
    m_s.m_ctrl->SetSampleShowed(partIndex);
}

void TMainFormModelAdapter::HandIn() {
    m_s.SaveNow();
    m_s.m_parts.session->g_LocalParam.SetHandPaperType(2);
    m_s.m_handPaper->HandPaper(true);
}

// Ending a practice or a preview throws its answers away: the examinee confirms it first.
void TMainFormModelAdapter::EndPreview() {
    TSessionState& ss = *m_s.m_parts.session;
    if (m_s.m_parts.way.RoomLink()) return;
    const bool practice = Flags().product == TMainProductClass::EPaperPractice;
    if (!m_s.m_parts.presenter->ShowBooleanMsg(practice ? "确定要结束练习？" : "确定要结束预览？", 1, '\0')) {
        WriteLog(m_s.m_parts.log, lt_Debug, "TExamSession",
                 practice ? "end of practice declined" : "end of preview declined");
        return;
    }
    // What the finished run left in the program folder; a file that will not go is no reason to stay.
    const std::filesystem::path app =
        m_s.m_settings.appPath.empty() ? ss.g_LocalParam.AppPath() : m_s.m_settings.appPath;
    std::error_code ec;
    for (const char* name : {"ksdstep.ini", "sample.mht"}) std::filesystem::remove(app / name, ec);
    m_s.m_hooks.quitStuExam();
}
void TMainFormModelAdapter::SelectPaper() { m_s.m_hooks.selectPaper(); }
void TMainFormModelAdapter::Save() { m_s.SaveNow(); }
void TMainFormModelAdapter::PrevQuestion() { m_s.m_ctrl->PrioQuest(); }
void TMainFormModelAdapter::NextQuestion() { m_s.m_ctrl->NextQuest(); }
void TMainFormModelAdapter::CheckPaper() { m_s.m_ctrl->CheckQuest(); }
void TMainFormModelAdapter::OperationHint() { m_s.m_ctrl->OpeQuestHint(); }
// The rules viewer serves the exam-room path and the offline exam pack; the practice has read
// its rules in the waiting window.
void TMainFormModelAdapter::ShowRules() {
    if (!Flags().rulesAvailable) return;
    if (m_s.m_parts.rules) m_s.m_parts.rules->ProtocolExecute(true);
}
void TMainFormModelAdapter::ShowStuInfo() {
    // Never over an automatic test run or the mock automatic exam.
    if (m_s.m_parts.session->IsTesting || m_s.m_ctrl->bAutoExam) return;
    m_s.m_hooks.showStuInfo();
}

void TMainFormModelAdapter::KeyDown(int key, int ctrl) {
    const bool shift = m_s.m_hooks.shiftDown();
    m_s.m_ctrl->OnKeyProcess(key, ctrl != 0, shift);
}

void TMainFormModelAdapter::CloseRequested() {
    WriteLog(m_s.m_parts.log, lt_Debug, "TExamSession", "the main window refused to close");
}

void TMainFormModelAdapter::Message(int msg, int64_t wParam, int64_t lParam, const TInvigilatorPush* push) {
    switch (msg) {
    case kEndOfExam:
    case kCollectTY:
    case kCollectWB:
    case kCollectQZ: {
        // In arrival order, after the invigilator's commands before it.
        const bool pushed304 = push && push->frameCmd == 304;
        m_s.m_commands->SubmitAlone([this, msg, pushed304] {
            m_s.m_commands->OnHandPaperCommand(static_cast<THandPaperCommand>(msg), pushed304);
        });
        break;
    }
    case kAddTimeMessage:
    case kRefreshMessage:
    case kGroupUnlockMessage: InvigilatorMessage(msg, wParam, lParam, push); break;
    default:
        WriteLog(m_s.m_parts.log, lt_Debug, "TExamSession", "message " + std::to_string(msg) + ": unknown");
    }
}

// Add time (305 and its acknowledgement 121), refresh (306), part unlock (308 and 122): the
// values come with the message, and a message without them is refused.
void TMainFormModelAdapter::InvigilatorMessage(int msg, int64_t wParam, int64_t lParam,
                                               const TInvigilatorPush* push) {
    if (!push) {
        WriteLog(m_s.m_parts.log, lt_Debug, "TExamSession",
                 "message " + std::to_string(msg) + ": no push values, refused");
        return;
    }
    const TInvigilatorPush& p = *push;
    const std::string& self = m_s.Info().StundentNo;  // the data module passes only this examinee's pushes
    // The caps of an added time and of an unlock read the parts' present times.
    if (!m_s.m_inClocks) m_s.PullPartTimes();
    if (msg == kAddTimeMessage) {
        if (wParam == 0) m_s.m_commands->SubmitAddTime(self, p.addTime, p.addTimeCode);
        else if (wParam == 1) m_s.m_addTime->OnAck(lParam == 1, p.verifyCode2, p.verifyCode1);
        else
            WriteLog(m_s.m_parts.log, lt_Debug, "TExamSession",
                     "message 1127: the stand-alone add time is not offered here");
        return;
    }
    if (msg == kGroupUnlockMessage) {
        if (wParam == 1) m_s.m_commands->OnGroupUnlockAck(lParam == 1, p.verifyCode2, p.verifyCode1);
        else m_s.m_commands->OnGroupUnlock(p.unlockGroupId, p.unlockGroupName, p.addTime, p.addTimeCode);
        changed(mfcBoard | mfcTimes);
        return;
    }
    // The refresh works on the session's flags: on-site scoring and the mock automatic exam. It is
    // obeyed in arrival order, after the invigilator's commands before it; an online reset and a
    // rollback are over before the commands after them run.
    // A lift is obeyed at once where a lock screen shows, whatever is in hand.
    if (p.refreshType == 6) {
        m_s.m_commands->SubmitLift(self);
        return;
    }
    const bool alone = p.refreshType == 9 || p.refreshType == 11;
    auto submit = [this, alone, locks = p.refreshType == 5](std::function<void()> command) {
        if (alone) m_s.m_commands->SubmitAlone(std::move(command));
        else m_s.m_commands->Submit(std::move(command), locks);
    };
    submit([this, type = p.refreshType, hint = p.hintMsg, self] {
        TRefreshState& r = m_s.m_commands->refresh;
        r.G_iEPfType = m_s.m_parts.session->G_iEPfType;
        r.bAutoExam = m_s.m_ctrl->bAutoExam;
        m_s.m_commands->OnRefresh(type, hint, self);
        m_s.m_parts.session->G_iEPfType = r.G_iEPfType;
        m_s.m_ctrl->bAutoExam = r.bAutoExam;
        m_s.m_examClock->autoExam = r.bAutoExam;
        changed(mfcTimes);
    });
}

void TMainFormModelAdapter::Init() {
    if (m_s.m_parts.rules) m_s.m_parts.rules->ProtocolExecute(false);  // made, hidden
    changed(mfcAll);
}
void TMainFormModelAdapter::Init2() {
    if (m_s.m_parts.rules) m_s.m_parts.rules->ProtocolExecute(false);
    m_s.m_topPanelVisible = true;             // the header comes back for the next subject
    m_s.m_handPaper->ResetHandPaperResult();  // the next subject is handed in on its own
    SetStartMenuEnable(*m_s.m_parts.lockDown, false);
    // The next subject starts without deductions; the controller prepares its page as it did the
    // first subject's.
    TSessionState& ss = *m_s.m_parts.session;
    TStuExamInfo& stu = *ss.g_StuExamInfo;
    mainwin::TMainInitTimes t;
    t.LeftTime = stu.LeftTime();
    t.LeftTime1 = stu.LeftTime1();
    mainwin::Init2Times(t);
    stu.Set_LeftTime(t.LeftTime);
    stu.Set_LeftTime1(t.LeftTime1);
    stu.Set_DelTime(t.DelTime);
    stu.Set_AgreeDelTime(t.RecordAgreeDelTime);
    ss.G_ResetDelTime = t.G_ResetDelTime;
    ss.G_LateDelTime = t.G_LateDelTime;
    ss.G_AgreeDelTime = t.G_AgreeDelTime;
    m_s.m_ctrl->Init2();
    m_s.m_handPaper->ResetHandPaperResult();
    m_s.m_examClock->handedIn = false;
    m_s.m_ctrl->ShowPage();
    changed(mfcAll);
}

// ---- the controller's notices ----

void TMainFormModelAdapter::CurrentQuestionChanged(int) { changed(mfcCurrent); }
void TMainFormModelAdapter::GroupEntered(int) { changed(mfcCurrent | mfcBoard); }
void TMainFormModelAdapter::GroupLockChanged(int, bool) { changed(mfcBoard); }
// The window opens the current part's panel itself; no tile changed.
void TMainFormModelAdapter::GroupExpandChanged(int, bool, int) { changed(mfcCurrent); }
// One tile each: the window redraws that tile, not the board.
void TMainFormModelAdapter::AnswerStateChanged(int flowId, bool) {
    if (m_observer) m_changedTiles.push_back(flowId);
    changed(mfcTiles);
}
void TMainFormModelAdapter::MarkChanged(int flowId, bool) {
    if (m_observer) m_changedTiles.push_back(flowId);
    changed(mfcTiles);
}
void TMainFormModelAdapter::BoardChanged() { changed(mfcBoard); }
void TMainFormModelAdapter::GroupDescriptionChanged(bool, const std::string&) { changed(mfcCurrent); }

void TMainFormModelAdapter::QuestionTypeChanged(const std::string& typeId, const std::string& typeDesc) {
    m_typeId = typeId;
    m_typeDesc = typeDesc;
    changed(mfcCurrent);
}

void TMainFormModelAdapter::LeftTimeTextsChanged(const std::string& lblLeftTime,
                                                 const std::string& lbltimeleftA,
                                                 const std::string& lblLeftTime2,
                                                 const std::string& lblQuestFinishInfo) {
    if (!lblLeftTime.empty()) m_times.leftTime = lblLeftTime;
    if (!lbltimeleftA.empty()) m_times.partLeftTime = lbltimeleftA;
    if (!lblLeftTime2.empty()) m_times.leftTime2 = lblLeftTime2;
    if (!lblQuestFinishInfo.empty()) m_times.finishInfo = lblQuestFinishInfo;
    changed(mfcTimes);
}

void TMainFormModelAdapter::ShowClientRequested(bool questionPage, int groupIndex) {
    if (m_observer) m_observer->ShowClient(questionPage, groupIndex);
}

void TMainFormModelAdapter::GroupListVisibleChanged(bool) { changed(mfcFlags); }

void TMainFormModelAdapter::SetPartClock(bool red, int leftSeconds) {
    m_times.partLeftTime = FormatLeftTime(leftSeconds);
    m_times.partLeftRed = red;
    changed(mfcTimes);
}

void TMainFormModelAdapter::ExpandRequested() { m_expandTimer.start(); }

// The hand-in view replaces the answering page: the rules viewer closes, the exam and part
// clocks stop (the state reports go on) and the task bar's start button is given back.
void TMainFormModelAdapter::HandPaperViewRequested() {
    if (m_s.m_parts.rules) m_s.m_parts.rules->ProtocolClose();
    m_s.m_examClockRunning = false;
    SetStartMenuEnable(*m_s.m_parts.lockDown, true);
    if (m_observer) m_observer->StartHandPaper();
}

}  // namespace qx
