#pragma once
// The examinee and exam-session record. Times are seconds unless stated.
// Member naming as in question.h; the time fields (m_LeftTime, m_LeftTime1, m_LeftTime2,
// m_DelTime, m_AddTime, m_AgreeDelTime) have setters with rules and sit behind getters.
#include <string>

#include <nlohmann/json.hpp>

#include "base/datetime.h"

namespace qx {

class TStuExamInfo {
public:
    TStuExamInfo();
    TStuExamInfo(const TStuExamInfo&) = delete;
    TStuExamInfo& operator=(const TStuExamInfo&) = delete;

    // Left time of the current exam; writes through Set_LeftTime are ignored while
    // bStopLeftTime is on, writes through Set_LeftTime0 never are.
    int LeftTime() const { return m_LeftTime; }
    int LeftTime0() const { return m_LeftTime; }
    void Set_LeftTime(int value);
    void Set_LeftTime0(int value);
    int LeftTime1() const { return m_LeftTime1; }
    void Set_LeftTime1(int value);  // negative as 0
    // Second left time, bounded by the left time and the exam's total time.
    int LeftTime2() const { return m_LeftTime2; }
    void Set_LeftTime2(int value);  // negative as 0
    int DelTime() const { return m_DelTime; }
    void Set_DelTime(int value);  // negative ignored
    int AddTime() const { return m_AddTime; }
    void Set_AddTime(int value);  // negative ignored
    int AgreeDelTime() const { return m_AgreeDelTime; }
    void Set_AgreeDelTime(int value);  // negative ignored

    std::string PermitCardID;  // admission number
    std::string StundentNo;
    std::string PaperID = "0";
    std::string Sex;
    std::string StuName;
    int ParamID = 0;
    std::string SchoolName;
    int AnswerProgress = 0;
    std::string Grade;
    std::string ClassName;
    std::string Pwd;
    std::string ReExamPwd;
    std::string EPaperID;
    int ExamLength = 0;   // minutes, the module's exam length
    int ExamLength2 = 0;  // minutes, the schedule's total time
    int AheadTimes2 = 0;  // minutes, early-hand-in limit
    std::string TKValidCode;
    int OrderID = 0;
    int OrderID0 = 0;
    int LastOrderID = 0;
    int HPOrderID = 0;
    std::string ModuleID = "0";
    std::string HPModuleID = "0";
    std::string ModuleName;
    int ModuleCount = 0;
    int ModuleIDLanguageID = 0;
    int languageid = 0;
    std::string Seat;
    std::string KDID;
    std::string KCHID;
    int KcID = 0;
    int NewKcID = 0;
    std::string TeacherName;
    std::string CertificateName;
    std::string CertificateNo;
    int TKNo = 0;
    std::string TKHashCode;
    std::string ExamSchedule;
    std::string ExamSpareValue;
    int CHCMode = 0;
    int KSMode = 0;
    int KSMode0 = 0;
    std::string DeviceID;
    int Progress = 0;
    bool bLocalRestore = false;
    nlohmann::json jsExt;  // null until set
    std::string serverstarttime;
    TDateTime dtServerStartTime = 0.0;
    std::string jkypwd;  // invigilator password asked by the quit dialog
    int ExamType = 0;
    std::string SpecialtySubjectCode;
    std::string ChangeKCHInfo;  // room-change items joined with "@"
    bool bStopLeftTime = false;
    int KYAutoAddLeftTime = 0;
    int KYAutoAddLeftTimeTotal = 0;

    void Clear() {}
    // Copies the session values (and with allProperty the identity too) into stuinfo.
    // False only when there is no target.
    bool CopyToOther(TStuExamInfo* stuinfo, bool allProperty) const;
    // Spreads ChangeKCHInfo "seat@certificate@module@order@count" over its fields.
    void ExtractChangeKCHInfo();

private:
    int m_LeftTime = 0;
    int m_LeftTime1 = 0;
    int m_LeftTime2 = 0;
    int m_DelTime = 0;
    int m_AddTime = 0;
    int m_AgreeDelTime = 0;
};

}  // namespace qx
