#pragma once
// The rules of the hand-in view, without its window: the three states and their pictures, the
// watchdog, retry, the score panel, the countdown to the next subject, giving up the next
// subjects and leaving the practice. The window draws this state and forwards clicks and timer
// ticks. Main thread only.
#include "appcore/wait_until.h"
#include "session/handin/hand_paper_host.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qx {

class IClock;
class IMessagePresenter;
class IProtocolResolveClient;
class TSessionState;

// What the view needs of the session around it.
class IHandPaperViewHost {
public:
    virtual ~IHandPaperViewHost() = default;
    virtual TSessionState& Session() = 0;
    // The way this run goes, settled once by the run before the session is made.
    virtual const TRunRules& RunRules() = 0;
    virtual IClock& Clock() = 0;
    virtual IMessagePresenter& Messages() = 0;
    virtual ILogServicePtr Log() = 0;
    virtual IProtocolResolveClient* ProtocolClient() = 0;  // nullptr: the give-up cannot be sent
    // The session controller's hand-in: running, and starting it again (bShowConfirm False).
    virtual bool DoingHandPaper() = 0;
    virtual void HandPaperAgain() = 0;
    // TMainCtrl.SendState: the report goes out; its reply is the state reporter's to wait for.
    virtual void SendState() = 0;
    virtual bool IsLastStuOrderID(const std::string& permitCardId, int orderId) = 0;
    // The start-up step controller's next-subject step (the e-paper one with epaperSteps). Returns
    // at once; done runs once, when the step has finished or failed (the exam room's login reply
    // or its bound), false with the controller's last error text.
    virtual void DoWork2(bool epaperSteps, std::function<void(bool ok, const std::string& error)> done) = 0;
    virtual void QuitStuExam() = 0;  // QX_DoQuitStuExam
    // Handed in: the session stops answering, the clocks stop and the question view is freed.
    virtual void OnHandedIn() = 0;
    virtual void LogStep(int step) = 0;
    // Runs then once, from the event loop, with the state of the next give-up reply (125): "1"
    // granted, any other text the reason.
    virtual void OnGiveupReply(std::function<void(const std::string& state)> then) = 0;
    // The invigilator password dialog for the hand-over to the stand-alone collection tool.
    virtual void CallAloneHand(const std::string& jkypwd, const std::string& permitCardId) = 0;
    virtual void OpenWebLink() = 0;
    // The touch keyboard in touch mode; an error text or empty.
    virtual std::string ShowTouchKeyboard() = 0;
    // The data module's exam project title and its colour (TColor), the seat number.
    virtual std::string ExamProject() = 0;
    virtual uint32_t ExamProjectColor() = 0;
    virtual std::string SeatNo() = 0;
    // The examinee's photo (picture file bytes); empty when there is none.
    virtual std::string Photo() = 0;
};

enum class THandPaperPicture {
    imgdoing,
    imgok,
    imgFail,
    img_FocHandOk,
    img_FocHandFail,
    img_TeacherHandPaper_OK,
    img_TeacherHandPaper_Fail
};

inline constexpr const char* kShowScoreAgain = "点击此处显示成绩";
inline constexpr int kHandOutWatchdogMs = 180000;
inline constexpr int qx_iMaxCountdown = 30;

class THandPaperViewCtrl {
public:
    explicit THandPaperViewCtrl(IHandPaperViewHost& host);

    // ---- states ----
    void StartHandPaper();
    void HandPaperOk();
    void HandPaperFail(const std::string& strErrMessage);
    int FHandResult() const { return m_FHandResult; }  // -1 in progress, 0 handed in, 1 failed
    THandPaperPicture Picture() const { return m_picture; }
    // Waits while processing messages after a state change (3000 ms; 0 in tests).
    int stateDelayMs = 3000;

    // ---- timers (the window's 1000 ms timers call these) ----
    void TickHandOut();
    void TickScore();
    void TickCountdown();
    bool handOutRunning() const { return m_handOutRunning; }
    bool scoreRunning() const { return m_scoreRunning; }
    bool countdownRunning() const { return m_countdownRunning; }
    int qx_iCountdown() const { return m_countdown; }

    // ---- buttons ----
    void RetryClick();
    void AhandClick();
    void ExitPracticeClick();
    void AdClick();
    void NextClick();  // btnNext, also btnContinueExam
    void QuitExamClick();
    void YesFirstClick();
    void NoClick();
    void YesSecClick();
    // The score line was clicked; true when the admission-number panel opens.
    bool ScoreLineClick();
    // "确定" of the admission-number panel; true when the score shows again.
    bool AuthOkClick(const std::string& entry);
    void AuthCancelClick();

    void QX_ShowTotalScore();
    void QX_SetState(bool bVisible);
    // Starts the next subject and returns; the view stays disabled until its outcome comes (then
    // onChanged runs). A call while one is pending starts nothing.
    void QX_Next();
    bool NextPending() const { return m_nextPending; }
    // Runs after the state changed outside a click or a tick (the next subject's outcome).
    std::function<void()> onChanged;
    bool QX_GiveupExam();

    // ---- what the window shows ----
    bool ahandVisible = false, retryVisible = true, exitPracticeVisible = false, adVisible = false;
    bool nextVisible = false, nextEnabled = true, continueVisible = false, quitVisible = false;
    bool continueEnabled = true, quitEnabled = true;
    bool firstHintVisible = false, secHintVisible = false;
    bool scoreVisible = false, authVisible = false, currentVisible = false, nextLabelVisible = false;
    bool viewEnabled = true;
    std::string lblTotalScore, lblNext, lblCurrent;
    std::string qx_sScoreInfo;
    int qx_iScoreShowSeconds = 0;
    int qx_iShowScoreSeconds = 10;
    bool qx_bInit = false;

private:
    void delay(int ms);
    void nextSettled(bool ok, const std::string& error);
    // Takes the next give-up reply for request number asked.
    void listenGiveup(uint64_t asked);
    bool countdownPaused() const { return firstHintVisible || secHintVisible || m_giveupWaiting; }

    IHandPaperViewHost& m_host;
    int m_FHandResult = -1;
    THandPaperPicture m_picture = THandPaperPicture::imgdoing;
    uint64_t FStartTime = 0;
    bool m_handOutRunning = false, m_scoreRunning = false, m_countdownRunning = false;
    int m_countdown = 0;
    uint64_t m_lastSendStateTime = 0;
    bool m_sentState = false;
    bool m_giveupWaiting = false;
    // The reply to the give-up asked last (m_giveupAsked counts the requests: a reply that comes
    // to an earlier one, after its wait ended, is not this one's).
    std::optional<std::string> m_giveupReply;
    uint64_t m_giveupAsked = 0;
    TWakeup m_giveupReplied;  // woken by the reply's event
    bool m_nextPending = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // continuations outlive no controller
};

}  // namespace qx
