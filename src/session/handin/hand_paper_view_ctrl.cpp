#include "session/handin/hand_paper_view_ctrl.h"

#include "appcore/wait_until.h"
#include "base/clock.h"
#include "base/strings.h"
#include "files/answers/answer_result.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"

namespace qx {

namespace {
constexpr const char* kSource = "TfrmHandPaper";
constexpr const char* kGiveupSource = "TfrmHandPaper.QX_GiveupExam";
constexpr int kGiveupWaitMs = 20000;
}  // namespace

THandPaperViewCtrl::THandPaperViewCtrl(IHandPaperViewHost& host) : m_host(host) {}

void THandPaperViewCtrl::delay(int ms) {
    // The view shows the hand-in's outcome for this long before the hand-in goes on; the
    // examinee sees it live (the countdown, the retry and collection buttons).
    if (ms > 0) waitUntil([] { return false; }, ms, m_host.Clock(), 10);
}

void THandPaperViewCtrl::QX_SetState(bool bVisible) {
    nextVisible = bVisible;
    nextLabelVisible = bVisible;
    lblNext.clear();
    continueVisible = bVisible;
    quitVisible = bVisible;
    firstHintVisible = bVisible;
    secHintVisible = bVisible;
}

void THandPaperViewCtrl::StartHandPaper() {
    m_FHandResult = -1;
    ahandVisible = false;
    retryVisible = false;
    FStartTime = m_host.Clock().MonotonicMs();
    m_handOutRunning = true;
    m_picture = THandPaperPicture::imgdoing;
}

void THandPaperViewCtrl::TickHandOut() {
    m_handOutRunning = false;
    if (m_FHandResult != -1) return;
    const uint64_t elapsed = m_host.Clock().MonotonicMs() - FStartTime;
    // A hand-in that is still running is waiting within its own limits (scoring, confirmation):
    // only one that nobody carries on any more turns to failed.
    if (elapsed >= static_cast<uint64_t>(kHandOutWatchdogMs) && !m_host.DoingHandPaper()) {
        HandPaperFail({});
        return;
    }
    m_handOutRunning = true;
}

void THandPaperViewCtrl::HandPaperFail(const std::string&) {
    if (m_FHandResult == 1) return;
    m_FHandResult = 1;
    m_handOutRunning = false;
    const int type = m_host.Session().g_LocalParam.HandPaperType();
    m_picture = type == 5   ? THandPaperPicture::img_TeacherHandPaper_Fail
                : type == 4 ? THandPaperPicture::img_FocHandFail
                            : THandPaperPicture::imgFail;
    ahandVisible = true;
    retryVisible = true;
    delay(stateDelayMs);
}

void THandPaperViewCtrl::HandPaperOk() {
    TSessionState& s = m_host.Session();
    s.qx_bHandPapered = true;
    ahandVisible = false;
    retryVisible = false;
    m_handOutRunning = false;
    if (s.G_EPfType == "1") QX_ShowTotalScore();
    m_FHandResult = 0;
    const int type = s.g_LocalParam.HandPaperType();
    m_picture = type == 5   ? THandPaperPicture::img_TeacherHandPaper_OK
                : type == 4 ? THandPaperPicture::img_FocHandOk
                            : THandPaperPicture::imgok;
    try {
        const TStuExamInfo* info = s.g_StuExamInfo.get();
        if (type != 4 && info) {
            m_countdown = qx_iMaxCountdown;
            m_countdownRunning = !m_host.IsLastStuOrderID(info->PermitCardID, info->OrderID);
        }
        lblCurrent = info ? info->ModuleName : std::string();
        currentVisible = s.iMultiModuleExamMode_ModuleCount > 1;
        if (m_countdownRunning) m_host.LogStep(60);
        const TRunRules& run = m_host.RunRules();
        if (run.LauncherPractice()) {
            exitPracticeVisible = true;
            adVisible = true;
        } else if (run.FromExamPack()) {
            ahandVisible = !m_countdownRunning;
        }
        m_host.OnHandedIn();
        delay(stateDelayMs);
    } catch (const std::exception& e) {
        WriteLog(m_host.Log(), lt_Error, "TfrmHandPaper.HandPaperOk", e.what());
    }
}

void THandPaperViewCtrl::RetryClick() {
    if (m_host.DoingHandPaper()) StartHandPaper();
    else m_host.HandPaperAgain();
}

void THandPaperViewCtrl::AhandClick() {
    const TStuExamInfo* info = m_host.Session().g_StuExamInfo.get();
    if (info) m_host.CallAloneHand(info->jkypwd, info->PermitCardID);
}

void THandPaperViewCtrl::ExitPracticeClick() { m_host.QuitStuExam(); }
void THandPaperViewCtrl::AdClick() { m_host.OpenWebLink(); }

// ---- score ----

void THandPaperViewCtrl::QX_ShowTotalScore() {
    TSessionState& s = m_host.Session();
    qx_sScoreInfo = "成绩：" + CurrencyToStr(s.G_TotalScore) + "分";
    qx_iScoreShowSeconds = 0;
    lblTotalScore = qx_sScoreInfo;
    scoreVisible = s.G_iEPfType == 1;
    authVisible = false;
    m_scoreRunning = true;
}

void THandPaperViewCtrl::TickScore() {
    ++qx_iScoreShowSeconds;
    if (qx_iScoreShowSeconds > qx_iShowScoreSeconds) {
        lblTotalScore = kShowScoreAgain;
        m_scoreRunning = false;
    }
}

bool THandPaperViewCtrl::ScoreLineClick() {
    if (lblTotalScore != kShowScoreAgain) return false;
    authVisible = true;
    const std::string err = m_host.ShowTouchKeyboard();
    if (!err.empty()) WriteLog(m_host.Log(), lt_Error, "显示成绩：", err);
    return true;
}

bool THandPaperViewCtrl::AuthOkClick(const std::string& entry) {
    const std::string value = Trim(entry);
    if (value.empty()) {
        m_host.Messages().ShowDelayMsg("请输入准考证号", 6, true);
        return false;
    }
    // The panel asks for the admission number, so that is what the entry is compared with.
    const TStuExamInfo* info = m_host.Session().g_StuExamInfo.get();
    if (!info || value != info->PermitCardID) {
        m_host.Messages().ShowDelayMsg("准考证号不正确，请重新输入准考证号", 6, true);
        return false;
    }
    QX_ShowTotalScore();
    return true;
}

void THandPaperViewCtrl::AuthCancelClick() { authVisible = false; }

// ---- next subject ----

void THandPaperViewCtrl::TickCountdown() {
    m_countdownRunning = false;
    continueVisible = true;
    quitVisible = true;
    nextLabelVisible = true;
    TSessionState& s = m_host.Session();
    const uint64_t now = m_host.Clock().MonotonicMs();
    if (s.iStatusInterval < 0 || !m_sentState ||
        now - m_lastSendStateTime >= static_cast<uint64_t>(s.iStatusInterval)) {
        m_host.SendState();
        m_lastSendStateTime = now;
        m_sentState = true;
    }
    if (!nextEnabled) {
        lblNext = "立即进入下一科目考试";
        return;
    }
    // The examinee is answering a give-up question: the count waits for the answer.
    if (countdownPaused()) {
        m_countdownRunning = true;
        return;
    }
    if (m_countdown < 2) {
        firstHintVisible = false;
        secHintVisible = false;
    }
    if (m_countdown > 0) {
        lblNext = std::to_string(m_countdown) + "秒后进入下一科目考试";
        --m_countdown;
        m_countdownRunning = true;
        return;
    }
    lblNext = "自动进入下一科目考试";
    firstHintVisible = false;
    secHintVisible = false;
    NextClick();
}

void THandPaperViewCtrl::NextClick() { QX_Next(); }

void THandPaperViewCtrl::QX_Next() {
    if (m_nextPending) return;  // one request at a time: its outcome moves the view on
    m_nextPending = true;
    viewEnabled = false;
    // The next subject is starting: the countdown to it must not start it again.
    m_countdownRunning = false;
    m_host.DoWork2(m_host.RunRules().FromExamPack(),
                   [this, alive = std::weak_ptr<int>(m_alive)](bool ok, const std::string& error) {
                       if (alive.expired()) return;
                       nextSettled(ok, error);
                   });
}

void THandPaperViewCtrl::nextSettled(bool ok, const std::string& error) {
    if (!m_nextPending) return;  // answered already: a second answer changes nothing
    m_nextPending = false;
    const std::weak_ptr<int> alive = m_alive;  // the quit sequence may take the view with it
    viewEnabled = true;
    if (ok) {
        lblCurrent.clear();
        currentVisible = false;
        m_countdownRunning = false;
        const TStuExamInfo* info = m_host.Session().g_StuExamInfo.get();
        if (info)
            WriteLog(
                m_host.Log(), lt_Debug, kSource,
                "科目" + std::to_string(info->OrderID) + "进入作答界面 " + std::to_string(info->LeftTime()));
    } else {
        WriteLog(m_host.Log(), lt_Error, kSource, "进入下一考试科目失败" + error);
        lblNext = error;
        m_host.Messages().ShowDelayMsg(error + "\r\n请重新启动考生端。", 15, true);
        WriteLog(m_host.Log(), lt_Debug, kSource, "TfrmHandPaper.QX_Next 退出系统");
        m_host.QuitStuExam();
        if (alive.expired()) return;
    }
    if (onChanged) onChanged();
}

// ---- giving up ----

void THandPaperViewCtrl::QuitExamClick() {
    firstHintVisible = true;
    continueEnabled = false;
    quitEnabled = false;
}

void THandPaperViewCtrl::YesFirstClick() {
    firstHintVisible = false;
    secHintVisible = true;
}

void THandPaperViewCtrl::NoClick() {
    firstHintVisible = false;
    secHintVisible = false;
    continueEnabled = true;
    quitEnabled = true;
}

void THandPaperViewCtrl::YesSecClick() {
    if (!m_host.RunRules().RoomLink()) {
        m_host.QuitStuExam();
        return;
    }
    if (QX_GiveupExam()) {
        m_host.QuitStuExam();
        return;
    }
    NoClick();
}

void THandPaperViewCtrl::listenGiveup(uint64_t asked) {
    m_host.OnGiveupReply([this, asked, alive = std::weak_ptr<int>(m_alive)](const std::string& state) {
        if (alive.expired() || asked != m_giveupAsked) return;
        // A reply without a state answers nothing: the wait goes on for one that has it.
        if (state.empty()) listenGiveup(asked);
        else {
            m_giveupReply = state;
            m_giveupReplied.Wake();
        }
    });
}

bool THandPaperViewCtrl::QX_GiveupExam() {
    TSessionState& s = m_host.Session();
    const TStuExamInfo* info = s.g_StuExamInfo.get();
    const std::string stuNo = info ? info->StundentNo : std::string();
    IProtocolResolveClient* client = m_host.ProtocolClient();
    // Listening before asking: a reply that comes at once is not missed.
    m_giveupReply.reset();
    listenGiveup(++m_giveupAsked);
    const int sent = client ? client->Send_CMD_525(stuNo, info ? info->OrderID : 0) : 1;
    if (sent != 0) {
        ++m_giveupAsked;  // nothing waits for a reply to a request not sent
        const std::string text = "考生" + stuNo + "弃考失败：发送消息失败";
        WriteLog(m_host.Log(), lt_Error, kGiveupSource, text);
        m_host.Messages().ShowDelayMsg(text, 6, true);
        return false;
    }
    m_giveupWaiting = true;
    // The reply comes through this thread's socket and the examinee's choice needs it: the view
    // stays live while the wait ends on the reply's event (or the bound).
    const bool replied = waitUntil([this] { return m_giveupReply.has_value(); }, m_giveupReplied,
                                   kGiveupWaitMs, m_host.Clock(), 10);
    m_giveupWaiting = false;
    ++m_giveupAsked;  // a reply after this answers no one
    if (!replied) {
        // A give-up confirmed after this is not taken for the next one.
        if (client) client->AbandonRequest(525);
        const std::string text = "考生" + stuNo + "弃考失败：超时";
        WriteLog(m_host.Log(), lt_Error, kGiveupSource, text);
        m_host.Messages().ShowDelayMsg(text, 6, true);
        return false;
    }
    const std::string state = *m_giveupReply;
    if (state == "1") return true;
    WriteLog(m_host.Log(), lt_Error, kGiveupSource, state);
    m_host.Messages().ShowDelayMsg(state, 6, true);
    return false;
}

}  // namespace qx
