#pragma once
// The roles through which one exam reaches the run around it: the data module's values and the
// exam-rules viewer. The run implements each once; tests give their own.
#include <cstdint>
#include <string>

namespace qx {

// The data module as the exam sees it: the seat and project its header, hand-in view and lock
// screen show, the exam's kind and its last subject. The run answers from its data module, with
// the defaults below while it has none.
class IExamSessionLink {
public:
    virtual ~IExamSessionLink() = default;
    virtual std::string MachineNo() = 0;      // the public machine number, shown as the seat ("")
    virtual std::string ExamProject() = 0;    // the project title ("": the configuration's name)
    virtual uint32_t ExamProjectColor() = 0;  // the title's colour (0)
    // The examinee's last subject (the session's module count decides).
    virtual bool IsLastStuOrderID(const std::string& permitCardId, int orderId) = 0;
    // The mock-exam flag (a login with the mock exam type): no early hand-in limits (false).
    virtual bool MockExam() = 0;
};

// The exam-rules viewer of the run: made hidden (false) or shown and raised (true); closed when
// the hand-in view opens.
class IRulesViewer {
public:
    virtual ~IRulesViewer() = default;
    virtual void ProtocolExecute(bool show) = 0;
    virtual void ProtocolClose() = 0;
};

}  // namespace qx
