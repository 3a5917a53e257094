#pragma once
// The interpretation exam view: the paper runs by itself through the step machine on its own
// thread and the 200 ms tick here; the examinee only sets the volume, reads the stem and answers
// the replay check. Every control change happens on the GUI thread; the step thread asks for them
// through the runner's queued calls and is stopped and joined before this view goes away.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include "appcore/wait_until.h"
#include "model/services/exam_pack_record.h"
#include "model/services/run_way.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interpretation/answers/ky_answer_store.h"
#include "interpretation/listen/ky_rollback.h"
#include "interpretation/steps/ky_step_runner.h"
#include "views/base/quest_show_base.h"

namespace qx {

class IMessagePresenter;
class TKYExam;
class TPaper;
class TfrmKYExam_HT;
class TSessionState;
class TStuRltFileVerifyExt;
struct TPaperInfo;

// The offline exam pack's rollback fields the replay check reads and fills.
// The offline exam pack's record: the administrator code and the rollback request.
using TKYExamPack = TExamPackRecord;

// What the view needs of the session around it.
struct TKYViewHooks {
    std::function<void(int op, const std::string& remark)> addToLogRecList;  // event records
    std::function<std::string()> currentLogList;  // pending event records, taken by the next answer record
    std::function<void(int type, int value)> sendStuState2;
    std::function<void()> sendStuState;
    std::function<void(bool stop)> stopExamClock;
    std::function<void(int wParam, int lParam)> postMain;  // WM_KY2 to the main window
    std::function<void(const std::string& text, int seconds)> quit;
    std::function<void(const std::string& text, int seconds)> showMessage;
    std::function<int()> examineeLeftTime;
    std::function<int()> examineeAddTime;
    std::function<int()> examLengthMinutes;
    std::function<void(int seconds)> addLeftTimeCredit;
    std::function<void(int seconds)> setLeftTime;
    std::function<bool(const std::string& expected)> verifyInvigilatorPassword;
    std::function<void(const std::string& label)> rollbackQuestLabel;  // qx_sRollbackQuestLabel
    std::function<std::string()> randomCode;  // 4 decimal digits for the next exam-pack rollback
    std::string jkypwd;
    TRunRules rules;  // the way the run settled: re-listen passwords, exam-pack rollbacks
    // The run's offline-pack record: the rollback panel's codes and the grant it takes (none:
    // no pack rollback in this view).
    TKYExamPack* examPack = nullptr;
};

// Hooks bound to the session state (event records, state reports, the examinee's clock), to the
// way the run settled, the quit sequence quit (required when the view quits) and messages (its
// messages and the invigilator password dialog) and to the run's offline-pack record examPack
// (none outside that way); an event record made before the examinee's clock runs takes clock's
// time.
TKYViewHooks KYSessionHooks(TSessionState& session, IClock& clock, const TRunRules& rules,
                            IMessagePresenter& messages, std::function<void()> quit, TKYExamPack* examPack);

// The re-listen password suffix of the practice run: [epaper] RelistenPasswordSuffix of
// config/local.ini under the program folder, the built-in value when the file or key is missing,
// and when the file cannot be read (why in *error).
TKYReplaySettings KYReadReplaySettings(const std::string& programFolder, std::string* error = nullptr);

class TfrmKYQuestShow : public TfrmQuestShowBase, private IKYStepHost, private IKYFlowHost {
public:
    // parts: the session state is where the paper type, the question audio and the examinee
    // record are read; the clock gives the answer times and the step ticks (both required).
    TfrmKYQuestShow(TKYExam* facade, TKYViewHooks hooks, QWidget* parent, const TQuestShowParts& parts);
    ~TfrmKYQuestShow() override;

    // ---- host operations ----
    // The paper host's call: the paper type, the question audio, the beep and the examinee come
    // from the session; the answer folders from the base.
    void ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config,
                   IPaperEventPtr paperEvent) override;
    // Builds the question list from the parts' order lists and starts the paper. audio: each
    // question's audio by its place in the paper's question list; beep: the beep. False (and
    // nothing runs) when an order list names a question the paper does not hold.
    bool ShowPaper(TPaper* paper, TPaperAnswer* answers, IPaperEvent* paperEvent, int paperType,
                   const TKYAnswerSession& session, std::vector<std::shared_ptr<std::string>> audio,
                   std::shared_ptr<std::string> beep, TKYReplaySettings settings = {});
    int GetCurQuestOrderID() override { return 0; }
    int CanAutoHandPaper() override { return m_runner.Flow().CanAutoHandPaper(); }
    void SetExamPause(bool pause) override;
    // The invigilator's rollback (the exam-pack rollback in the exam-pack mode): the step thread is
    // stopped, the paper set back to the question, the left time set to the rollback seconds
    // limited to the exam length. The host passes the rollback seconds before the added seconds,
    // as it does to every view.
    bool ExamRollback(const std::string& questionId, const std::string& kindText, int rollbackSeconds,
                      int actualAddTime) override;
    bool ExamRollback2(const std::string& questionId, const std::string& kindText, int rollbackSeconds,
                       int actualAddTime);
    // The done record of the current question ("A").
    void DoSaveAns() override;
    void SaveAnsFileFirst(bool bSave, const std::string& sLogList) override;
    void SaveAnsFileExt(TQuestion* question) override;
    std::string SetExtData(const std::string& jsData) override;

    TKYStepRunner& Runner() { return m_runner; }
    TKYAnswerStore* Store() { return m_store.get(); }
    TfrmKYExam_HT* ListenPanel() { return m_listen; }
    QWidget* ReplayArea() { return pnlReplay; }
    QLabel* RestMessage() { return lblMsg; }
    QTextBrowser* StemPane() { return pnlRV; }
    QLabel* RecordStrip() { return pnlRecord; }
    QLabel* CurrentQuestionLabel() { return lblCurrentQuestion; }
    const std::vector<TQuestion*>& QuestionList() { return m_runner.State().m_questlist; }
    // Last log lines (kept for the tests; the log service gets them too).
    std::vector<std::string> log;
    std::string sLastErrMsg;

    // Window message WM_KY from the engine and the steps.
    void QX_WM_KY(int code, int lParam);
    // The replay check's buttons.
    void btnReplayOKClick();
    void btnReplayFailClick();
    void btnReplayRecordTestRecordClick();
    void btnReplayRecordTestPlayClick();
    void lblRollBackClick();
    // Seeking on the record strip during the listening window; x in the strip's pixels.
    void lblRecordMessageClick(int x);
    bool QX_RC_ReplayByPercent(int percent);
    // Stem pane tools: highlight (Image2), remove highlight (Image3), zoom in and out.
    void StemHighlight(bool on);
    void StemZoom(int step);  // 2 larger, 1 smaller
    // The scheduled exam time left when the question begins (-1: the paper structure is unreadable).
    int qx_ky_lefttime(const std::string& questionId);

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // IKYStepHost (GUI thread)
    bool PlayQuestionAudio(int index, std::string& error) override;
    bool PlayBeep() override;
    bool IsPlaying() override;
    uint32_t PlayedPercent() override;
    bool StopPlay() override;
    bool ArmSegmentSave(int index, std::string& error) override;
    bool IsRecording() override;
    void StopRecording() override;
    bool RecordIsEmpty() override;
    bool ReplayPrepare() override;
    void ReplayStop() override;
    void Post(int code, int lParam) override { QX_WM_KY(code, lParam); }
    void PostMain(int w, int l) override;
    void Ui(TKYUi what, const std::string& text) override;
    void DoSaveAns2(bool b) override;
    void SendStuState2(int type, int value) override;
    void StopExamClock(bool stop) override;
    void Sleep(int) override {}
    uint64_t TickMs() override;
    void Log(const std::string& line, bool error) override;
    // IKYFlowHost (GUI thread)
    bool ThreadExists() override { return false; }
    void StartThread() override {}
    void StopThread() override {}
    std::string ThreadStopText() override { return {}; }
    void ShowStem(int index) override;
    int LeftTimeAfter(const std::string& questionId) override;
    int ExamineeLeftTime() override;
    void AddLeftTimeCredit(int seconds) override;
    bool RC_IsRecording() override { return IsRecording(); }
    void RC_Stop() override { StopRecording(); }
    bool AC_IsPlaying() override { return IsPlaying(); }
    void AC_Stop() override { StopPlay(); }
    int StepCurrent() override;
    void Quit(const std::string& text, int seconds) override;
    void ReplayCountdown(int left, bool ended) override;

    bool StartStream(const std::shared_ptr<std::string>& bytes);
    bool PrepareListenPanel();
    void SetPosition();
    TQuestion* Current();
    void Message(const std::string& text, int seconds);
    // Steps 4 to 6 of a rollback: thread, flags, answers and panel reset; the index rolled back to.
    bool ResetTo(const std::string& questionId, int leftTime, int& index);
    bool ReadPaperInfo(TPaperInfo& info);
    void SetReplayButtons(bool enabled);

    TKYExam* m_facade;
    IClock& m_clock;
    const TStuRltFileVerifyExt& m_resultChecker;
    TKYViewHooks m_hooks;
    TKYReplaySettings m_settings;
    std::vector<std::shared_ptr<std::string>> m_audio;  // by place in the paper's question list
    std::vector<int> m_paperIndex;                      // question list entry -> place in the paper
    std::shared_ptr<std::string> m_beep;
    std::unique_ptr<TKYAnswerStore> m_store;
    std::map<std::string, std::string> m_noDic;
    std::string m_paperFolder;                   // the examinee folder holding Paper.qtx
    std::map<int, std::string> m_segmentFolder;  // question index -> its segment folder
    TPaperAnswer* m_answers = nullptr;
    int m_replayCount = 0;
    uint64_t m_lastSilenceEvent = 0;
    bool m_recordBackup = false;  // the paper's last recording is kept while a test replaces it
    bool m_testRecord = false;
    int m_recordDownX = 0;
    int m_stemZoom = 0;
    QColor m_FontInfoBackColor;
    QMetaObject::Connection m_engineMessages;
    QTimer m_stateTimer;  // keeps the replay buttons in step with a test recording
    bool m_quitting = false;
    // Woken where a pack rollback's wait may go on: the replay panel shown, the code accepted.
    TWakeup m_rollbackStep;

    QWidget* pnlMain;
    QProgressBar* GaugePlay;
    QLabel* lblPlay;
    QLabel* lblPlayIcon;
    QLabel* lblRecordIcon;
    QLabel* pnlRecord;
    QLabel* lblErrorMessage2;
    QLabel* lblCurrentQuestion;
    QLabel* lblQuestionInfo;
    QLabel* lblQuestionInfo2;
    QLabel* lblMsg;
    QLabel* lblMsgReplay;
    QWidget* pnlStem;
    QTextBrowser* pnlRV;
    QToolButton* Image2;
    QToolButton* Image3;
    QToolButton* Image4;
    QToolButton* Image5;
    QWidget* pnlReplay;
    QSlider* trackbarPlay;
    TfrmKYExam_HT* m_listen = nullptr;
    TKYStepRunner m_runner;  // last: its thread is joined before the controls above go
};

}  // namespace qx
