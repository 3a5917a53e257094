#pragma once
// Added time ordered by the invigilator (or the stand-alone dialog): the grant is capped by the
// exam, the current part and the current subject, reported at once with command 521, and applied
// by the next exam-clock tick. A code is granted once; the same code again is only reported again.
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "base/clock.h"
#include "session/clock/exam_clocks.h"

namespace qx {

class TStuExamInfo;

// The add-time state of the session's commands (sQX_VerifyCode1: the code of the last report sent;
// each acknowledgement 121/122 is judged against its own report's code, kept by the report's SEQ).
struct TAddTimeState {
    int iQX_AddTime = 0;      // seconds requested
    int iQX_AddTime1 = 0;     // request of the grant last applied
    int iQX_AddTime2 = 0;     // seconds granted after the caps
    int iQX_AddTimeFlag = 0;  // 0 none, 1 granted and waiting for the exam clock, 2 applied
    std::string sQX_AddTimeCode, sQX_AddTimeCode1;
    std::string sQX_VerifyCode, sQX_VerifyCode1;
    bool bAddTimeMulti = true;
};

class IAddTimeHost {
public:
    virtual ~IAddTimeHost() = default;
    // Answering is under way (session step 60, no hand-in result yet).
    virtual bool Answering() { return true; }
    virtual void Send521(const std::string& /*verifyCode*/, const std::string& /*addTimeCode*/,
                         int /*actualAddTime*/, int /*leftTime*/) {}
    // A modal notice with a countdown.
    virtual void ShowMsg(const std::string&, int /*countdown*/) {}
    virtual void Log(TLogType, const std::string&) {}
    virtual void AddEventRecord(int /*op*/, const std::string&, TDateTime) {}
    virtual void SendStuState() {}
    // A grant was applied: asked, left time before and after, seconds added (the offline exam
    // pack records it and tells the examinee).
    virtual void GrantApplied(int /*asked*/, int /*before*/, int /*after*/, int /*added*/) {}
};

// A six-digit decimal code (100000..999999).
std::string MakeVerifyCode(std::mt19937& rng);

class TAddTimeCommands {
public:
    static constexpr const char* kStandAloneCode = "SingleExamAddTime";

    TAddTimeCommands(IClock& clock, TStuExamInfo& info, IAddTimeHost& host, TPartClock* parts = nullptr)
        : m_clock(clock), m_info(info), m_host(host), m_parts(parts), m_rng(std::random_device{}()) {}

    TAddTimeState state;
    bool multiModule = false;

    // Push 305: the examinee it names, the seconds asked and the request's code.
    void OnPush(const std::string& stuNo, int seconds, const std::string& code);
    // Acknowledgement 121 of a report: the code it echoed and the code that report was sent with.
    void OnAck(bool matched, const std::string& received, const std::string& sent);
    // Result of the stand-alone dialog; nothing when cancelled.
    void OnStandAlone(std::optional<int> seconds);
    // The stand-alone request as the main window receives it: the dialog is asked only while
    // answering, and its seconds (nothing when cancelled) are granted as above.
    void OnStandAloneRequest(const std::function<std::optional<int>()>& dialog);
    // Seconds that may be granted for state.iQX_AddTime.
    int ActualAddTime();
    // Run by the exam-clock tick: applies a waiting grant. reportState false: the caller reports
    // the examinee's state once after several grants (each report writes the state files).
    void ApplyPending(bool reportState = true);
    // The grant that comes with a part unlock: capped by the exam and by the unlocked part (named
    // name), applied to both at once.
    void ApplyUnlockGrant(TPartTimes* unlocked, const std::string& name);

    void SeedForTest(unsigned seed) { m_rng.seed(seed); }

private:
    void Report();
    void ApplyGrant(TPartTimes* unlocked = nullptr, const std::string& unlockedName = {},
                    bool reportState = true);
    TPartTimes* LimitedPart() const;

    IClock& m_clock;
    TStuExamInfo& m_info;
    IAddTimeHost& m_host;
    TPartClock* m_parts;
    std::mt19937 m_rng;
};

}  // namespace qx
