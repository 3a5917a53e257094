#pragma once
// The run as the waiting steps see it: its data module's values and requests, the question bank
// and material of the paper in use, and the windows it hands over to. One object per run.
#include "startup/client_run.h"
#include "startup/waitexam/wait_exam_env.h"

namespace qx {

class TClientRun::TWaitParts : public IWaitExamLink, public IWaitPaperBank, public IWaitExamWindows {
public:
    explicit TWaitParts(TClientRun& run) : m_run(run) {}

    // IWaitExamLink: the data module's, the defaults while the run has none.
    std::string SpareValue() override;
    bool SysSet() override;
    void AddToLogRecList(uint16_t operation, const std::string& remark, double time) override;
    void AutoExamFlags(bool autoExam) override;
    bool HeartBeat2(int type, std::function<void()> settled) override;
    std::string PaperKey() override;
    void VerifyTime2() override;
    std::shared_ptr<IDBAccess> KwDatabase() override;
    bool PasswordDialogOpen() override;
    std::string MachineNo() override;
    std::string ExamProject() override;
    std::optional<std::string> Photo(const std::string& permitCardId) override;

    // IWaitPaperBank: the locator's bank, connected to the unpacked package in use.
    std::shared_ptr<IBAL> TKBal(bool reconnect, const TProgressFunc& progress) override;
    std::string ModuleName(const std::string& moduleId) override;
    bool PrepareMaterial(const std::string& id, int questionType, int opType, bool hasMaterial) override;
    void ClearResourceFiles() override;

    // IWaitExamWindows
    bool SelectPaper(TDataSet& papers) override;
    bool UnpackPackage() override;
    void HideBackdrop() override;
    void Logout(std::function<void()> then) override;
    bool OpenMainWindow(int agreeDelTime) override;

private:
    TClientRun& m_run;
};

}  // namespace qx
