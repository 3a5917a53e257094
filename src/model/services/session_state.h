#pragma once
// The state that start-up, waiting, session, views and hand-in share during one run, held in one
// object, so that tests can run with a state of their own. Names are the ones the rest of the
// system uses for them.
#include "base/datetime.h"
#include "model/services/local_param.h"
#include "model/services/report_codes.h"
#include "model/services/run_way.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class IClock;
namespace platform {
class IProcesses;
class ITempFiles;
}  // namespace platform
class TStuExamInfo;  // the examinee and session record, defined in its own header

using TMemoryStreamPtr = std::shared_ptr<std::string>;

class TSessionState {
public:
    // --- set by the start-up layer (command line and login) ---
    // The run's way, settled once by the run (SettleRun); later changes are refused.
    const TRunRules& Run() const { return m_run; }
    bool SettleRun(TRunWay way, bool byLauncher) { return m_run.Settle(way, byLauncher); }
    std::string strLocalTKFileName;  // paper package named on the command line
    int epaper_questconfuse = 0;     // question-confusion flag
    bool qx_bHasQuestionGroupSample = true;
    bool qx_bTouchMode = false;
    std::string FSysTempPath2;  // folder of an unpacked offline exam pack
    bool qx_bDebug_epaper = false;
    bool qx_bDebug_time = false;

    // --- the session record and parameters ---
    // Made at start-up; also StuInfo of the bundle.
    std::shared_ptr<TStuExamInfo> g_StuExamInfo;
    TLocalParam g_LocalParam;

    bool IsTesting = false;
    std::string G_TkTmpDir;
    std::string G_LastGroupIdOnBreak = "-1";
    std::map<std::string, std::string> qx_dicAns;  // question id -> answer text restored at resume
    bool G_bResumeExam = false;
    bool G_bLastGroupIdOnBreak = false;
    int G_ResetDelTime = 0;
    int G_LateDelTime = 0;
    int G_AgreeDelTime = 0;
    TDateTime G_LoginTime = 0;
    int qx_step_current = 0;
    std::string G_LocalIP;
    int64_t qx_waitexam_handle = 0;
    int64_t qx_main_handle = 0;
    int qx_upload_ret = 0;
    int Restart_Flag = 0;
    std::string qx_version = "系统版本：V3.7.0.0";
    int qx_examtype = 1;
    std::string qx_examname;
    std::string qx_LastQueId;
    bool qx_bExamed = false;
    bool qx_bSave = false;
    bool qx_bAutoSave = false;
    int qx_iAutoSaveQuestion = 0;
    bool qx_bNeedRestartCalc = false;
    bool qx_bNewGroupFirstShow = false;
    bool bMultiModuleExamMode = true;
    bool bMultiModuleExamMode_ShowTotalLeftTime = false;
    int iMultiModuleExamMode_ModuleCount = 1;
    bool qx_bHasAllowCopyPaste = true;
    bool bHasKYExamModule = true;
    bool qx_KY_ShowRecordTime = false;
    bool qx_KY_bWaitDUPlayBeforeRecord = false;
    bool qx_ky_bHandPaper = false;
    bool qx_bUseLocalHtmlFile = true;
    std::string qx_sRollbackQuestLabel;
    bool qx_bUseLock = true;
    bool qx_bHandPapered = false;
    TDateTime QX_Now0 = 0;  // server time of the first clock synchronisation
    TDateTime QX_Now = 0;   // the internal clock
    uint32_t QX_DT1 = 0;    // tick count at the first synchronisation
    uint32_t QX_DT2 = 0;    // tick count of the last clock step
    int iQuestionGroupShowType = 0;
    int iShowType2ChoiceMaxWidth = 0;
    int iStatusInterval = 0;
    int64_t G_TotalScore = 0;
    std::string G_EPfType;
    int G_iEPfType = 0;
    bool qx_bStepDebug = false;
    bool qx_bRestart = false;
    bool qx_bSelectPaper = false;
    std::string qx_sRestartParam;
    std::string qx_sPaperIDParam;
    std::string sPaperMP3File;
    std::string sPaperOperationPath;
    std::vector<TMemoryStreamPtr> qx_lstKYMS;
    TMemoryStreamPtr qx_KYMS_DU;
    TMemoryStreamPtr qx_KYMS_PlayTest;
    bool qx_bArab = false, qx_bArab1 = false, qx_bArab2 = false, qx_bArab11 = false, qx_bArab12 = false;
    std::string qx_mock_stuno;
    std::string qx_mock_certno;

    // --- the invigilator link's state that outlives one frame ---
    // Check code of the last report 521/523: what an acknowledgement without a SEQ is judged against.
    std::string sQX_VerifyCode1;
    // The check code of each report 521/523 by its SEQ: its acknowledgement 121/122 must echo it.
    TReportCodes reportCodes;
    // Exam start pushed by refresh type 12 (0: none yet); the confirmation counts down to it.
    TDateTime qx_dtStartExamTime = 0;

    // What the step log writes as "handle": the number by which the guard program reaches the
    // client, set by the application (0 until then).
    int64_t qx_app_handle = 0;
    // The step log file; empty: "ksdstep.ini" in the program's folder.
    std::string qx_sStepLogFile;

    // --- bound at run time; callers test for empty where they may run first ---
    std::function<void(uint16_t operation, const std::string& remark, TDateTime time)> qx_AddToLogRecList;
    std::function<bool(uint16_t& operation, TDateTime& time, std::string& remark)> qx_GetLogRecFromList;
    std::function<std::string()> QX_GetCurrentLogList;
    std::function<bool()> qx_SendStuState;
    std::function<bool(const std::string& type, int value)> qx_SendStuState2;
    std::function<std::string(int groupIndex)> qx_GetQuestionGroupSampleDescFunc;
    std::function<bool(const std::string& sample, const std::string& file)> qx_SDGSaveToFileFunc;

    // Start of the run, called explicitly by the program (never from a static initialiser):
    // a private question-bank folder under the temporary folder, and the debug steps switched on.
    // False when the folder cannot be made. The clock stamps the folder's name.
    bool StartUp(IClock& clock, platform::ITempFiles& tempFiles);
    // End of the run: texts emptied and the interpretation streams released.
    void ShutDown();

private:
    TRunRules m_run;
};

// True exactly when G_EPfType is "1": the hand-in answer file carries scores.
bool qx_ansfile_flags(const TSessionState& s);
// Sets qx_examtype and the edition title qx_examname for the exam type.
void qx_examname_init(TSessionState& s, int iExamType);

// A number below n, uniformly drawn.
using TRandomBelow = std::function<uint32_t(uint32_t n)>;
// A fresh generator seeded from the clock.
TRandomBelow ClockSeededRandom();
// iLen decimal digits.
std::string QX_RandomString(uint8_t iLen, const TRandomBelow& random);

// Starts the on-screen keyboard (the configured command, run in workDir) when in touch mode.
// Empty on success and outside touch mode, otherwise the error text for the examinee.
std::string QX_ShowTouchKeyboard(const TSessionState& s, const std::vector<std::string>& command,
                                 const std::string& workDir, platform::IProcesses& processes);
// The on-screen keyboard program of touch mode.
std::vector<std::string> QX_TouchKeyboardCommand();

}  // namespace qx
