// Every operation of the abstract base fails as abstract.
#include "paperbank/bal_intf.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "paperbank/data_set.h"

namespace qx {
namespace {

// Shared exit of the operations below. The noreturn attribute lets functions with a result type
// end without a return statement, because the compiler knows that control does not come back. The
// promise binds this body as well: it has to leave by exception on every path, since returning
// from a noreturn function is undefined behaviour.
[[noreturn]] void abstractError(const char* op) {
    // The prefix is wrapped in std::string because two char pointers cannot be joined with plus.
    // With op "GetLog" the text becomes "Abstract error: TBALBase.GetLog". The exception holds its
    // own copy of the text, so the temporary string may die here. A handler for std::runtime_error
    // does not catch this type; one for std::logic_error or std::exception does.
    throw std::logic_error(std::string("Abstract error: TBALBase.") + op);
}

}  // namespace

// First virtual function of the class that is neither pure nor inline. Under the Itanium C++ ABI,
// which GCC and Clang follow on Linux, the vtable is emitted next to this definition, so a build
// that leaves this source out fails at link time over the missing vtable.
std::shared_ptr<IDBAccess> TBALBase::GetDBAccess() { abstractError("GetDBAccess"); }
// Parameters stay unnamed because no stub reads them, which avoids unused-parameter warnings. The
// shared_ptr arrives by value and is released again as the exception leaves, so the base does not
// keep the connection alive.
void TBALBase::SetDBAccess(std::shared_ptr<IDBAccess>) { abstractError("SetDBAccess"); }
TDB_TableInfo* TBALBase::GetDB_TableInfo() { abstractError("GetDB_TableInfo"); }
// The pointer is neither stored nor deleted, so a failed call leaves its ownership as it was.
void TBALBase::SetDB_TableInfo(TDB_TableInfo*) { abstractError("SetDB_TableInfo"); }
std::shared_ptr<ILogService> TBALBase::GetLog() { abstractError("GetLog"); }
void TBALBase::SetLog(std::shared_ptr<ILogService>) { abstractError("SetLog"); }
// DataSet is a unique_ptr to a type that the header only forward declares, and destroying one
// needs the complete type, hence the include of data_set.h. The stub builds no data set, not even
// a null one: the caller sees an exception instead of the null that means failure in TBAL.
IBAL::DataSet TBALBase::TK_GetPaperDetail(const std::string&) { abstractError("TK_GetPaperDetail"); }
IBAL::DataSet TBALBase::TK_GetPaperInfoByPaperID(const std::string&) {
    abstractError("TK_GetPaperInfoByPaperID");
}
// The name handed on is a literal typed by hand, and nothing compares it with the function around
// it. Rename both together, or the error text will point at the wrong operation.
IBAL::DataSet TBALBase::TK_GetPaperParameterInfoByParamID(int) {
    abstractError("TK_GetPaperParameterInfoByParamID");
}
IBAL::DataSet TBALBase::TK_GetPaperParameterDetailByParamID(int) {
    abstractError("TK_GetPaperParameterDetailByParamID");
}
IBAL::DataSet TBALBase::TK_GetPaperParaToExamOfMode(int) { abstractError("TK_GetPaperParaToExamOfMode"); }
IBAL::DataSet TBALBase::TK_GetAllPaperParaToExamOfMode() { abstractError("TK_GetAllPaperParaToExamOfMode"); }
// Throwing keeps a missing implementation apart from the result 0, which the header contract uses
// for a failed query.
int TBALBase::TK_GetCompagesQuestionWeight(const std::string&) {
    abstractError("TK_GetCompagesQuestionWeight");
}
IBAL::DataSet TBALBase::TK_GetCompagesQuestionDetail(const std::string&, const std::string&) {
    abstractError("TK_GetCompagesQuestionDetail");
}
IBAL::DataSet TBALBase::TK_GetQuestionByID(int, const std::string&, const std::string&) {
    abstractError("TK_GetQuestionByID");
}
IBAL::DataSet TBALBase::TK_GetRelationQuestionByID(int, const std::string&, const std::string&) {
    abstractError("TK_GetRelationQuestionByID");
}
IBAL::DataSet TBALBase::TK_GetQuestionAnswers() { abstractError("TK_GetQuestionAnswers"); }
IBAL::DataSet TBALBase::TK_GetSubQuestionAnswers() { abstractError("TK_GetSubQuestionAnswers"); }
IBAL::DataSet TBALBase::TK_GetPaperQuestionScores(const std::string&) {
    abstractError("TK_GetPaperQuestionScores");
}
double TBALBase::TK_GetPaperScoreByParamID(int) { abstractError("TK_GetPaperScoreByParamID"); }
int TBALBase::TK_GetQuestCountByParamID(int) { abstractError("TK_GetQuestCountByParamID"); }
int TBALBase::TK_GetQuestCountByPaperID(const std::string&) { abstractError("TK_GetQuestCountByPaperID"); }
IBAL::DataSet TBALBase::TK_GetPaperLst(const std::string&, const std::string&) {
    abstractError("TK_GetPaperLst");
}
IBAL::DataSet TBALBase::TK_GetParamrLst(const std::string&, const std::string&) {
    abstractError("TK_GetParamrLst");
}
IBAL::DataSet TBALBase::TK_GetOperationStepParams(const std::string&, int, int) {
    abstractError("TK_GetOperationStepParams");
}
IBAL::DataSet TBALBase::TK_GetOperationStep(const std::string&, int) { abstractError("TK_GetOperationStep"); }
// The types must repeat the header in the same order: text, two integers, then three texts. With
// any other list this would match no member of the class and would not compile.
IBAL::DataSet TBALBase::TK_GetPaperDetailsByParamInfo(const std::string&, int, int, const std::string&,
                                                      const std::string&, const std::string&) {
    abstractError("TK_GetPaperDetailsByParamInfo");
}
IBAL::DataSet TBALBase::TK_GetModuleName(const std::string&) { abstractError("TK_GetModuleName"); }
IBAL::DataSet TBALBase::TK_GetModuleList() { abstractError("TK_GetModuleList"); }
IBAL::DataSet TBALBase::TK_GetParamListByModuleID(const std::string&) {
    abstractError("TK_GetParamListByModuleID");
}
IBAL::DataSet TBALBase::TK_GetPaperListByModuleID(const std::string&) {
    abstractError("TK_GetPaperListByModuleID");
}
IBAL::DataSet TBALBase::TK_GetClassify() { abstractError("TK_GetClassify"); }
IBAL::DataSet TBALBase::TK_GetPaperList() { abstractError("TK_GetPaperList"); }
IBAL::DataSet TBALBase::TK_GetQuestionType(const std::string&) { abstractError("TK_GetQuestionType"); }
// Throws instead of answering false, so an operation that nobody has implemented is not mistaken
// for a refused logon. As the header describes TBAL, it replaces the frame and the question-bank
// queries, so exam-affairs calls on it end in stubs like this one unless a further subclass
// overrides them.
bool TBALBase::KW_TeacheLogon(const std::string&, const std::string&) { abstractError("KW_TeacheLogon"); }
IBAL::DataSet TBALBase::KW_ExamTime() { abstractError("KW_ExamTime"); }
int TBALBase::KW_ExamTime_MaxStuCount() { abstractError("KW_ExamTime_MaxStuCount"); }
IBAL::DataSet TBALBase::KW_GetStudentInfo(const std::string&, const std::string&) {
    abstractError("KW_GetStudentInfo");
}
IBAL::DataSet TBALBase::KW_GetStudentInfo2(const std::string&, const std::string&) {
    abstractError("KW_GetStudentInfo2");
}
IBAL::DataSet TBALBase::KW_GetStudentInfoKC(const std::string&, const std::string&) {
    abstractError("KW_GetStudentInfoKC");
}
IBAL::DataSet TBALBase::KW_GetStudentInfoKCBySeatNo(const std::string&, const std::string&) {
    abstractError("KW_GetStudentInfoKCBySeatNo");
}
IBAL::DataSet TBALBase::KW_GetStudent(const std::string&) { abstractError("KW_GetStudent"); }
IBAL::DataSet TBALBase::KW_GetStudent2(const std::string&) { abstractError("KW_GetStudent2"); }
// Both overloads of KW_GetStudent2 report the same name, so the error text does not tell which was
// called. The stack or the call site has to show whether it was the text version or the one with
// two integers.
IBAL::DataSet TBALBase::KW_GetStudent2(int, int) { abstractError("KW_GetStudent2"); }
IBAL::DataSet TBALBase::Kw_GetCanAdjustStudentList(const std::string&) {
    abstractError("Kw_GetCanAdjustStudentList");
}
bool TBALBase::KW_SetStuNewKcID(const std::string&, int, const std::string&) {
    abstractError("KW_SetStuNewKcID");
}
IBAL::DataSet TBALBase::KW_GetPhotoInfo(const std::string&) { abstractError("KW_GetPhotoInfo"); }
IBAL::DataSet TBALBase::KW_GetStudentInfoByETCode(const std::string&) {
    abstractError("KW_GetStudentInfoByETCode");
}
IBAL::DataSet TBALBase::KW_GetRoomInfo(const std::string&, const std::string&) {
    abstractError("KW_GetRoomInfo");
}
IBAL::DataSet TBALBase::KW_GetCodeDesign() { abstractError("KW_GetCodeDesign"); }
bool TBALBase::KW_ChangeKsState(const std::string&, const std::string&) { abstractError("KW_ChangeKsState"); }
void TBALBase::KW_SetExamTimeLeft(const std::string&, const std::string&) {
    abstractError("KW_SetExamTimeLeft");
}
IBAL::DataSet TBALBase::KW_GetAbsentInfo(const std::string&, int) { abstractError("KW_GetAbsentInfo"); }
IBAL::DataSet TBALBase::KW_GetMakeupExamInfo(const std::string&, int) {
    abstractError("KW_GetMakeupExamInfo");
}
IBAL::DataSet TBALBase::Kw_GetWeiGuiInfo(const std::string&, int) { abstractError("Kw_GetWeiGuiInfo"); }
IBAL::DataSet TBALBase::Kw_GetWeiGuiInfoAll() { abstractError("Kw_GetWeiGuiInfoAll"); }
IBAL::DataSet TBALBase::Kw_GetWarningInfoAll() { abstractError("Kw_GetWarningInfoAll"); }
// Both lists come by const reference and are left unread, so the caller's JSON values are
// unchanged after the exception.
int TBALBase::KW_SaveAbsentInfo(int, const IBAL::Json&, const IBAL::Json&) {
    abstractError("KW_SaveAbsentInfo");
}
IBAL::DataSet TBALBase::KW_GetErrorStuInfo(const std::string&) { abstractError("KW_GetErrorStuInfo"); }
IBAL::DataSet TBALBase::KW_GetSingleExamStuInfo(const std::string&) {
    abstractError("KW_GetSingleExamStuInfo");
}
IBAL::DataSet TBALBase::Kw_GetSingleExamHandPaperLog(const std::string&) {
    abstractError("Kw_GetSingleExamHandPaperLog");
}
int TBALBase::Kw_GetSingleExamHandPaperStuCount(const std::string&) {
    abstractError("Kw_GetSingleExamHandPaperStuCount");
}
IBAL::DataSet TBALBase::KW_GetStuInfo(const std::string&) { abstractError("KW_GetStuInfo"); }
IBAL::DataSet TBALBase::KW_GetExceptionStudent() { abstractError("KW_GetExceptionStudent"); }
IBAL::DataSet TBALBase::KW_GetExceptionStudentKC(const std::string&) {
    abstractError("KW_GetExceptionStudentKC");
}
IBAL::DataSet TBALBase::KW_GetAddTimeStudentKC(const std::string&) {
    abstractError("KW_GetAddTimeStudentKC");
}
int TBALBase::KW_AddTimeStuCount(const std::string&) { abstractError("KW_AddTimeStuCount"); }
IBAL::DataSet TBALBase::KW_GetStuScoreInfo(const std::string&) { abstractError("KW_GetStuScoreInfo"); }
// Operations without a result throw too. An empty body would compile here just as well, but then a
// save that was never implemented would look as if it had been done.
void TBALBase::KW_SaveWeiGuiStuInfo(const std::string&, int, const std::string&, const std::string&,
                                    const std::string&, bool, int) {
    abstractError("KW_SaveWeiGuiStuInfo");
}
void TBALBase::KW_CancelWeiGuiStuInfo(const std::string&, const std::string&, int) {
    abstractError("KW_CancelWeiGuiStuInfo");
}
void TBALBase::KW_SaveDoErrorsStuInfo(const std::string&, int, const std::string&, const std::string&,
                                      const std::string&, const std::string&) {
    abstractError("KW_SaveDoErrorsStuInfo");
}
void TBALBase::KW_SaveAddTimeInfo(const std::string&, int, int, const std::string&, const std::string&,
                                  const std::string&, int, int, int) {
    abstractError("KW_SaveAddTimeInfo");
}
bool TBALBase::KW_SaveGrpUnlockInfo(const std::string&, int, int, int, const std::string&, int,
                                    const std::string&, const std::string&, const std::string&, int, int,
                                    int) {
    abstractError("KW_SaveGrpUnlockInfo");
}
void TBALBase::KW_SaveStudentLockInfo(const std::string&, int, int, const std::string&, const std::string&,
                                      const std::string&, const std::string&) {
    abstractError("KW_SaveStudentLockInfo");
}
void TBALBase::KW_SavetSingleExamLog(const std::string&, int, int, const std::string&, const std::string&,
                                     const std::string&, const std::string&, const std::string&, int, int,
                                     const std::string&, bool) {
    abstractError("KW_SavetSingleExamLog");
}
IBAL::DataSet TBALBase::KW_GetStudentLockInfo(const std::string&, int, const std::string&) {
    abstractError("KW_GetStudentLockInfo");
}
// errinfo is not written. A caller that catches the exception finds in it whatever was there
// before the call and has to take the reason from what() instead.
bool TBALBase::KW_SaveKsStateToDB(const IBAL::Json&, std::string&) { abstractError("KW_SaveKsStateToDB"); }
bool TBALBase::Kw_SaveKsInfoToDb(const IBAL::Json&, std::string&) { abstractError("Kw_SaveKsInfoToDb"); }
void TBALBase::Kw_SaveStuSignInfoToDb(const std::string&, int, const std::string&, const std::string&, int) {
    abstractError("Kw_SaveStuSignInfoToDb");
}
void TBALBase::Kw_SaveStuSignInfoToDb2(const std::string&, int, const std::string&, const std::string&, int,
                                       const std::string&) {
    abstractError("Kw_SaveStuSignInfoToDb2");
}
bool TBALBase::Kw_SaveVerifyState(const IBAL::Json&, std::string&) { abstractError("Kw_SaveVerifyState"); }
bool TBALBase::Kw_VerifySum(const IBAL::Json&, std::string&) { abstractError("Kw_VerifySum"); }
bool TBALBase::Kw_VerifySum2(int, int, std::string&) { abstractError("Kw_VerifySum2"); }
// The source object is dropped without any call on it. Its reference count goes back down once the
// by-value parameter is destroyed.
bool TBALBase::Kw_CopyPfResult(const std::string&, std::shared_ptr<IBAL>) {
    abstractError("Kw_CopyPfResult");
}
IBAL::DataSet TBALBase::Kw_GetExceptListForReExam() { abstractError("Kw_GetExceptListForReExam"); }
IBAL::DataSet TBALBase::Kw_GetPfResult() { abstractError("Kw_GetPfResult"); }
IBAL::DataSet TBALBase::Kw_GetExamPoint(const std::string&) { abstractError("Kw_GetExamPoint"); }
IBAL::DataSet TBALBase::Kw_GetExamPoint2(const std::string&) { abstractError("Kw_GetExamPoint2"); }
IBAL::DataSet TBALBase::Kw_GetExamSchedule() { abstractError("Kw_GetExamSchedule"); }
IBAL::DataSet TBALBase::Kw_GetHandPaperExcept(const std::string&) { abstractError("Kw_GetHandPaperExcept"); }
IBAL::DataSet TBALBase::Kw_GetStuPackExcept(const std::string&) { abstractError("Kw_GetStuPackExcept"); }
bool TBALBase::Kw_ResetPfState(const std::string&) { abstractError("Kw_ResetPfState"); }
IBAL::DataSet TBALBase::Kw_CheckStudentBeforeStopExam(int) { abstractError("Kw_CheckStudentBeforeStopExam"); }
bool TBALBase::Kw_InitKc(const std::string&) { abstractError("Kw_InitKc"); }
IBAL::DataSet TBALBase::KW_ExamInfo() { abstractError("KW_ExamInfo"); }
void TBALBase::KW_SetExamPaperStatus(const std::string&, const std::string&) {
    abstractError("KW_SetExamPaperStatus");
}
void TBALBase::KW_SetExamPaper_auth_Status(const std::string&, const std::string&) {
    abstractError("KW_SetExamPaper_auth_Status");
}
std::string TBALBase::KW_GetExamProject() { abstractError("KW_GetExamProject"); }
std::string TBALBase::KW_GetExamTask() { abstractError("KW_GetExamTask"); }
void TBALBase::KW_SaveHandPaperLog(const std::string&, int, const std::string&, const std::string&, int) {
    abstractError("KW_SaveHandPaperLog");
}
void TBALBase::KW_SaveBukaoStuInfo(const std::string&, int, const std::string&, const std::string&,
                                   const std::string&, int, int) {
    abstractError("KW_SaveBukaoStuInfo");
}
IBAL::DataSet TBALBase::Kw_GetBukaoInfoAll() { abstractError("Kw_GetBukaoInfoAll"); }
void TBALBase::KW_SetExamTime_upload_status(const std::string&, const std::string&) {
    abstractError("KW_SetExamTime_upload_status");
}
bool TBALBase::KW_SaveStuInfo2(const IBAL::Json&, std::string&) { abstractError("KW_SaveStuInfo2"); }
// iAdvancePaperTime keeps its old value, because the throw comes before any assignment. A caller
// that catches the exception and carries on can use the variable only if it was initialised
// beforehand.
int TBALBase::KW_GetChcCount2(int, int&) { abstractError("KW_GetChcCount2"); }
std::string TBALBase::QX_KW_GetChcSpecialtySubjectCode(int) {
    abstractError("QX_KW_GetChcSpecialtySubjectCode");
}
IBAL::DataSet TBALBase::QX_KW_GetChcSpecialty(int) { abstractError("QX_KW_GetChcSpecialty"); }
int TBALBase::KW_SaveStuChangeKchLog(int, int, const std::string&, const std::string&, const std::string&,
                                     const std::string&) {
    abstractError("KW_SaveStuChangeKchLog");
}
IBAL::DataSet TBALBase::KW_GetSingleExamLog(const std::string&) { abstractError("KW_GetSingleExamLog"); }
// A virtual function that is not pure needs a definition even if nobody calls it, because the
// vtable refers to it. An operation added to TBALBase in the header therefore needs its stub here,
// or the program does not link.
IBAL::DataSet TBALBase::KW_GetGiveupExamLog(const std::string&) { abstractError("KW_GetGiveupExamLog"); }

}  // namespace qx
