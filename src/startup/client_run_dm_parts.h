#pragma once
// The run's data module as the login and each exam see it: its values and requests, the
// defaults while the run has none. One object per run, read at each call (the data module is made
// part way through the start-up, and the step controller fills its values after the exam window
// is made).
#include "session/assembly/exam_session_roles.h"
#include "startup/client_run.h"
#include "startup/login/login_ctrl.h"

namespace qx {

class TClientRun::TDataModuleParts : public ILoginLink, public IExamSessionLink {
public:
    explicit TDataModuleParts(TClientRun& run) : m_run(run) {}

    // ILoginLink
    void SetInternalClock(TDateTime serverTime) override;
    std::shared_ptr<IBAL> KwBal() override;
    void GetStuOrderIDInfo() override;
    bool GetSysSet() override;
    void SaveDeviceID(const std::string& deviceId) override;

    // IExamSessionLink
    std::string MachineNo() override;
    std::string ExamProject() override;
    uint32_t ExamProjectColor() override;
    bool IsLastStuOrderID(const std::string& permitCardId, int orderId) override;
    bool MockExam() override;

private:
    TClientRun& m_run;
};

}  // namespace qx
