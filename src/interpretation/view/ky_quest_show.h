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
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interpretation/answers/ky_answer_store.h"
#include "interpretation/listen/ky_rollback.h"
#include "interpretation/steps/ky_step_runner.h"

namespace qx {

class TKYExam;
class TPaper;
class TfrmKYExam_HT;

// What the view needs of the session around it.
struct TKYViewHooks {
    std::function<void(int op, const std::string& remark)> addToLogRecList;  // event records
    std::function<void(int type, int value)> sendStuState2;
    std::function<void(bool stop)> stopExamClock;
    std::function<void(int wParam, int lParam)> postMain;  // WM_KY2 to the main window
    std::function<void(const std::string& text, int seconds)> quit;
    std::function<void(const std::string& text, int seconds)> showMessage;
    std::function<int()> examineeLeftTime;
    std::function<void(int seconds)> addLeftTimeCredit;
    std::function<void(int seconds)> setLeftTime;
    std::function<bool(const std::string& expected)> verifyInvigilatorPassword;
    std::string jkypwd;
    bool practicePath = true;
};

class TfrmKYQuestShow : public QWidget, private IKYStepHost, private IKYFlowHost {
public:
    TfrmKYQuestShow(TKYExam* facade, TKYViewHooks hooks, QWidget* parent = nullptr);
    ~TfrmKYQuestShow() override;

    // Builds the question list from the parts' order lists and starts the paper. audio: each
    // question's audio by its position in the list; beep: the beep. False (and nothing runs) when
    // an order list names a question the paper does not hold.
    bool ShowPaper(TPaper* paper, TPaperAnswer* answers, IPaperEvent* paperEvent, int paperType,
                   const TKYAnswerSession& session, std::vector<std::string> audio, std::string beep,
                   TKYReplaySettings settings = {});
    int CanAutoHandPaper() { return m_runner.Flow().CanAutoHandPaper(); }
    void SetExamPause(bool pause) { m_runner.State().qx_bPause = pause; }
    // The invigilator's rollback: the step thread is stopped, the paper set back to the question,
    // the left time limited to the exam length; the host quits the client afterwards.
    bool ExamRollback(const std::string& questionId, const std::string& kindText, int rollbackSeconds,
                      int examLengthMinutes);

    TKYStepRunner& Runner() { return m_runner; }
    TKYAnswerStore* Store() { return m_store.get(); }
    TfrmKYExam_HT* ListenPanel() { return m_listen; }
    QWidget* ReplayArea() { return pnlReplay; }
    QLabel* RestMessage() { return lblMsg; }
    std::vector<std::string> log;
    std::string sLastErrMsg;

    // Window message WM_KY from the engine and the steps.
    void QX_WM_KY(int code, int lParam);
    // The replay check's buttons.
    void btnReplayOKClick();
    void btnReplayFailClick();
    void btnReplayRecordTestRecordClick();
    void btnReplayRecordTestPlayClick();

protected:
    void resizeEvent(QResizeEvent*) override;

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
    void DoSaveAns() override;
    int LeftTimeAfter(const std::string& questionId) override;
    int ExamineeLeftTime() override;
    void AddLeftTimeCredit(int seconds) override;
    bool RC_IsRecording() override { return IsRecording(); }
    void RC_Stop() override { StopRecording(); }
    bool AC_IsPlaying() override { return IsPlaying(); }
    void AC_Stop() override { StopPlay(); }
    int StepCurrent() override { return 0; }
    void Quit(const std::string& text, int seconds) override;
    void ReplayCountdown(int left, bool ended) override;

    bool StartStream(const std::string& bytes);
    bool PrepareListenPanel();
    void SetPosition();
    TQuestion* Current();

    TKYExam* m_facade;
    TKYViewHooks m_hooks;
    TKYReplaySettings m_settings;
    std::vector<std::string> m_audio;
    std::string m_beep;
    std::unique_ptr<TKYAnswerStore> m_store;
    std::map<std::string, std::string> m_noDic;
    std::string m_paperFolder;  // the examinee folder holding Paper.qtx
    std::map<int, std::string> m_segmentFolder;  // question index -> its segment folder
    TPaperAnswer* m_answers = nullptr;
    int m_replayCount = 0;
    uint64_t m_lastSilenceEvent = 0;
    bool m_recordBackup = false;  // the paper's last recording is kept while a test replaces it
    bool m_testRecord = false;
    QTimer m_stateTimer;  // keeps the replay buttons in step with a test recording
    bool m_quitting = false;

    QWidget* pnlMain;
    QProgressBar* GaugePlay;
    QLabel* lblPlay;
    QLabel* lblPlayIcon;
    QLabel* lblRecordIcon;
    QLabel* pnlRecord;
    QLabel* lblErrorMessage2;
    QLabel* lblCurrentQuestion;
    QLabel* lblMsg;
    QLabel* lblMsgReplay;
    QTextBrowser* pnlRV;
    QWidget* pnlReplay;
    QSlider* trackbarPlay;
    TfrmKYExam_HT* m_listen = nullptr;
    TKYStepRunner m_runner;  // last: its thread is joined before the controls above go
};

}  // namespace qx
