#pragma once
// The hand-in road of the session controller: HandPaper on the exam-room path (early limits,
// permission from the invigilator machine, recording check, confirmation, replay wait, hand-over
// to the saving service) and HandPaper_epaper. The session controller owns one and reads its
// state flags; everything it needs of the session comes through IHandPaperHost. Main thread only.
#include "session/handin/hand_paper_host.h"

#include <string>

namespace qx {

// Window kinds asked of the window factory.
inline constexpr const char* kWndHandPaperConfirm = "HandPaperConfirm2";
inline constexpr const char* kWndCheckDo60Min = "CheckDo60Min";

// Where the examinee's recordings are written and checked: <data>/UpPath/<admission number>/.
std::string QX_RecordingFolder(const std::string& clientDataPath, const std::string& permitCardId);

// The recording check a host's VerifyRecordings can use: every recording listed by the answer
// index files (extension indexExt) under folder must be present and signed with the session's
// integrity factor; false with the numbered error list.
bool QX_VerifyHandInRecordings(const std::string& integrityFactor, const std::string& folder,
                               const std::string& permitCardId, const std::string& indexExt,
                               std::string& errorList);

class THandPaperCtrl {
public:
    explicit THandPaperCtrl(IHandPaperHost& host);

    // True when the hand-in reached the hand-over stage, whatever its outcome.
    bool HandPaper(bool bShowConfirm);
    bool HandPaper_epaper(bool bShowConfirm);
    // The early-hand-in notice (OrderID above 0: the subject's limit).
    bool ShowCheckDo60Min(int OrderID);
    // Copies Paper, Quest, status and answer of the examinee folder to names with the order number.
    void qx_genstufile(int orderId);

    bool DoingHandPaper() const { return m_DoingHandPaper; }   // m_DoingHandPaper
    bool StartedHandPaper() const { return FStartHandPaper; }  // FStartHandPaper
    // 0 none yet, 4 handed in, 5 failed.
    int HandPaperResult() const { return m_HandPaperResult; }
    void ResetHandPaperResult() { m_HandPaperResult = 0; }  // the next subject starts
    const std::string& LastErrorMessage() const { return sLastErrorMessage; }
    // Total number of 513/514 sends so far.
    int RequestCount() const { return m_requestCounter; }

private:
    // The request loop of 513 (query) or 514 (application); alreadyHanded is set by 514 state 4.
    bool requestLoop(int cmd, bool& alreadyHanded);
    bool earlyLimitsStop(bool bShowConfirm, int noticeOrderId);
    bool confirm();
    bool replayWait();
    void stopAudio();
    void showView();
    // The queue wait and the service; false when the queue did not empty in time.
    bool finishHandOver(bool alreadyHanded, bool tryService, int copyOrderId, bool epaper);
    std::string handInDiskFault();
    void cleanUp(bool succeeded);
    void delayMs(int ms);
    int paperType();

    IHandPaperHost& m_host;
    bool m_DoingHandPaper = false;
    bool FStartHandPaper = false;
    int m_HandPaperResult = 0;
    std::string sLastErrorMessage;
    IHandPaperView* m_view = nullptr;
    bool m_viewShown = false;
    int m_requestCounter = 0;
    int m_lastPass = 0;  // the pass of the request loop that got permission
};

}  // namespace qx
