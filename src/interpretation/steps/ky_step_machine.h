#pragma once
// The step machine of an interpretation question: what plays, when the examinee reads, when the
// recording starts and stops, the rest countdown and the replay check, by interpretation kind
// (1 instructions, 2 question, 3 rest, 4 replay check) and paper type (1 consecutive, 2
// simultaneous). It runs on the step thread and reaches the view and the audio facade only through
// IKYStepHost; every control change is a queued request, every hand-over wait pauses between
// polls and gives up after a bound, and every wait ends when a stop is requested.
#include <cstdint>
#include <functional>
#include <string>

#include "interpretation/steps/ky_step_state.h"

namespace qx {

class TQuestion;

// Control changes the steps ask of the view (carried out on the GUI thread).
enum class TKYUi {
    StemRequest,  // a stem waits in qx_bShowQuestionDescription
    StemHide,
    RestShow,  // text: the rest message
    RestHide,
    ReplayMessage,  // text: the replay instructions
    ReplayMessageHide,
    ErrorMessage2Hide,
    RecordMessageClear,
    ProgressToEnd,
    PlayPictures,
    Countdown,  // text: the debug countdown
};

class IKYStepHost {
public:
    virtual ~IKYStepHost() = default;
    // Playback (the question's audio by its index in the list, or the beep).
    virtual bool PlayQuestionAudio(int index, std::string& error) = 0;
    virtual bool PlayBeep() = 0;
    virtual bool IsPlaying() = 0;
    virtual uint32_t PlayedPercent() = 0;
    virtual bool StopPlay() = 0;
    // Recording.
    virtual bool ArmSegmentSave(int index, std::string& error) = 0;
    virtual bool IsRecording() = 0;
    virtual void StopRecording() = 0;
    virtual bool RecordIsEmpty() = 0;
    // Replay of the check.
    virtual bool ReplayPrepare() = 0;
    virtual void ReplayStop() = 0;
    // Messages: WM_KY to the view, WM_KY2 to the main window; both queued.
    virtual void Post(int code, int lParam) = 0;
    virtual void PostMain(int wParam, int lParam) = 0;
    virtual void Ui(TKYUi what, const std::string& text) = 0;
    // Reports.
    virtual void DoSaveAns2(bool bAutoSaveAnswer) = 0;
    virtual void SendStuState2(int type, int value) = 0;
    virtual void StopExamClock(bool stop) = 0;
    // Time and log.
    virtual void Sleep(int ms) = 0;
    virtual uint64_t TickMs() = 0;
    virtual void Log(const std::string& line, bool error) = 0;
};

enum class TKYPass { Continue, PaperEnd, Failed, Stopped };

class TKYStepMachine {
public:
    TKYStepMachine(TKYStepState& state, IKYStepHost& host);

    int qx_iDoQuestionSleep = 50;
    // Longest wait for a hand-over to the GUI thread (recording start, stem shown, replay panel).
    int handOverTimeoutMs = 30000;
    // The thread replaces these with an interruptible sleep and its stop mark.
    std::function<void(int)> sleep;
    std::function<bool()> stopRequested;

    // One pass of the thread loop (after its 50 ms pause).
    TKYPass RunPass();
    bool QX_DoQuestion(int index);

    // The failure texts of a step that went wrong with an exception.
    static std::string ExceptionText();

private:
    bool Step0(TQuestion* q, int next);
    bool Kind1(TQuestion* q, int index);
    bool Kind2(TQuestion* q, int index);
    bool Kind3(TQuestion* q);
    bool Kind4(TQuestion* q);
    void DU(TQuestion* q, bool bWait);
    // Waits for the audio with the 90 % check; false only on a stop.
    bool WaitPlayCheck(TQuestion* q, int kind);
    // Polls pred every pause until it holds; false with a failure text after the bound or on a stop.
    bool WaitHandOver(const std::function<bool()>& pred, const std::string& what);
    bool Stopping() { return stopRequested && stopRequested(); }
    void Pause(int ms) { sleep ? sleep(ms) : m_host.Sleep(ms); }
    bool Fail(const std::string& text);

    TKYStepState& m_st;
    IKYStepHost& m_host;
};

// The replay instructions with the window and the seconds left.
std::string KYReplayMessage(int window, int left);

}  // namespace qx
