#include "model/exam/stu_exam_info.h"

#include <algorithm>
#include <cstdint>

#include "base/convert.h"
#include "base/strings.h"

namespace qx {

TStuExamInfo::TStuExamInfo() {
    Set_LeftTime(0);
    Set_LeftTime1(0);
    Set_LeftTime2(0);
    Set_DelTime(0);
    Set_AddTime(0);
    Set_AgreeDelTime(0);
}

void TStuExamInfo::Set_LeftTime(int value) {
    if (bStopLeftTime) return;
    Set_LeftTime0(value);
}

void TStuExamInfo::Set_LeftTime0(int value) {
    m_LeftTime = std::max(value, 0);
    // Wide arithmetic: the raw sum may leave the int range, the bounded result cannot.
    const int64_t total = int64_t(ExamLength2) * 60;
    int64_t left2 = total + value - m_LeftTime1 - m_DelTime;
    left2 = std::max<int64_t>(left2, 0);
    left2 = std::min<int64_t>(left2, m_LeftTime);
    left2 = std::min<int64_t>(left2, total);
    Set_LeftTime2(static_cast<int>(left2));
}

void TStuExamInfo::Set_LeftTime1(int value) { m_LeftTime1 = std::max(value, 0); }
void TStuExamInfo::Set_LeftTime2(int value) { m_LeftTime2 = std::max(value, 0); }

void TStuExamInfo::Set_DelTime(int value) {
    if (value >= 0) m_DelTime = value;
}

void TStuExamInfo::Set_AddTime(int value) {
    if (value >= 0) m_AddTime = value;
}

void TStuExamInfo::Set_AgreeDelTime(int value) {
    if (value >= 0) m_AgreeDelTime = value;
}

bool TStuExamInfo::CopyToOther(TStuExamInfo* stuinfo, bool allProperty) const {
    if (!stuinfo) return false;
    stuinfo->PaperID = PaperID;
    stuinfo->ParamID = ParamID;
    stuinfo->AnswerProgress = AnswerProgress;
    stuinfo->Set_LeftTime(m_LeftTime);
    stuinfo->TKValidCode = TKValidCode;
    stuinfo->TKHashCode = TKHashCode;
    stuinfo->ExamSchedule = ExamSchedule;
    stuinfo->ExamSpareValue = ExamSpareValue;
    if (!StuName.empty()) stuinfo->StuName = StuName;
    if (!ModuleID.empty()) stuinfo->ModuleID = ModuleID;
    if (allProperty) {
        stuinfo->Sex = Sex;
        stuinfo->SchoolName = SchoolName;
        stuinfo->Grade = Grade;
        stuinfo->ClassName = ClassName;
        stuinfo->Pwd = Pwd;
        stuinfo->Seat = Seat;
        stuinfo->ModuleName = ModuleName;
        stuinfo->KcID = KcID;
        stuinfo->NewKcID = NewKcID;
        stuinfo->TeacherName = TeacherName;
        stuinfo->CertificateName = CertificateName;
        stuinfo->CertificateNo = CertificateNo;
        stuinfo->TKNo = TKNo;
        stuinfo->PermitCardID = PermitCardID;
        stuinfo->StundentNo = StundentNo;
    }
    return true;
}

void TStuExamInfo::ExtractChangeKCHInfo() {
    if (ChangeKCHInfo.empty()) return;
    const std::vector<std::string> items = SplitStrict(ChangeKCHInfo, '@');
    if (items.size() > 0) Seat = items[0];
    if (items.size() > 1) CertificateName = items[1];
    if (items.size() > 2) ModuleName = items[2];
    if (items.size() > 3) OrderID0 = StrToIntDef(items[3], 0);
    if (items.size() > 4) ModuleCount = StrToIntDef(items[4], 0);
}

}  // namespace qx
