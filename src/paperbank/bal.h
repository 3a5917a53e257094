#pragma once
// TBAL: the business access layer over one database: its access object, the table-name map and
// an optional log. This file holds the frame, the question-bank (TK_) queries and the
// exam-affairs (KW_) operations.
//
// Every statement is built when the query runs: table names come from the map at that moment
// (checked identifiers, bracket-quoted) and every value (ids, lists, codes, prefixes) is bound as
// a parameter, never written into the SQL text. A failing statement, a missing access object or
// any exception inside the access layer becomes the operation's failure result; operations that
// log their failures write exactly one line per failure.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include "base/clock.h"
#include "base/log_level.h"

#include <nlohmann/json.hpp>

#include "paperbank/bal_intf.h"

namespace qx {

class TBAL : public TBALBase {
public:
    // clock: the time an exam session's end is stamped with (not owned; outlives this object).
    explicit TBAL(IClock& clock) : m_clock(clock) {}
    ~TBAL() override;
    TBAL(const TBAL&) = delete;
    TBAL& operator=(const TBAL&) = delete;

    std::shared_ptr<IDBAccess> GetDBAccess() override;
    void SetDBAccess(std::shared_ptr<IDBAccess> conTemp) override;
    // The map set, nullptr while none is: statements are then refused with the reason (a wiring
    // fault, or why the maker could not give one).
    TDB_TableInfo* GetDB_TableInfo() override;
    // A raw map stays owned by the caller, who keeps it alive while this object uses it.
    void SetDB_TableInfo(TDB_TableInfo* tableInfo) override;
    void SetDB_TableInfo(std::shared_ptr<TDB_TableInfo> tableInfo);
    // Why no map could be given: the text statements are refused with while none is set.
    void SetNoTableInfoReason(std::string why) { FTableMapError = std::move(why); }
    std::shared_ptr<ILogService> GetLog() override;
    void SetLog(std::shared_ptr<ILogService> Value) override;

    // Physical table of a question kind: tStoreRoom for 1 to 7, 9 and 10, tSubjectiveStoreRoom
    // for 8, empty for any other kind. Raises EDatabaseError while no map is set.
    std::string GetTableNameByQuestionType(int questionType);

    DataSet TK_GetPaperDetail(const std::string& PaperID) override;
    DataSet TK_GetPaperInfoByPaperID(const std::string& PaperID) override;
    DataSet TK_GetPaperParameterInfoByParamID(int ParamID) override;
    DataSet TK_GetPaperParameterDetailByParamID(int ParamID) override;
    DataSet TK_GetPaperParaToExamOfMode(int Kc) override;
    DataSet TK_GetAllPaperParaToExamOfMode() override;
    int TK_GetCompagesQuestionWeight(const std::string& iQuestID) override;
    DataSet TK_GetCompagesQuestionDetail(const std::string& iQuestID, const std::string& paperID) override;
    DataSet TK_GetQuestionByID(int iQuestType, const std::string& iQuestID,
                               const std::string& paperID) override;
    DataSet TK_GetRelationQuestionByID(int iQuestType, const std::string& iRelationID,
                                       const std::string& groupNo) override;
    DataSet TK_GetQuestionAnswers() override;
    DataSet TK_GetSubQuestionAnswers() override;
    DataSet TK_GetPaperQuestionScores(const std::string& PaperID) override;
    double TK_GetPaperScoreByParamID(int iParam) override;
    int TK_GetQuestCountByParamID(int iParam) override;
    int TK_GetQuestCountByPaperID(const std::string& iPaperID) override;
    DataSet TK_GetPaperLst(const std::string& moduleID, const std::string& paperlist) override;
    DataSet TK_GetParamrLst(const std::string& moduleID, const std::string& paramlist) override;
    DataSet TK_GetOperationStepParams(const std::string& QuestID, int knowledge, int Step) override;
    DataSet TK_GetOperationStep(const std::string& QuestID, int Step) override;
    DataSet TK_GetPaperDetailsByParamInfo(const std::string& strcontent, int Testcont, int QuestionType,
                                          const std::string& Liminate, const std::string& storeroomflag,
                                          const std::string& strDiff) override;
    DataSet TK_GetModuleName(const std::string& moduleID) override;
    DataSet TK_GetModuleList() override;
    DataSet TK_GetParamListByModuleID(const std::string& moduleID) override;
    DataSet TK_GetPaperListByModuleID(const std::string& moduleID) override;
    DataSet TK_GetClassify() override;
    DataSet TK_GetPaperList() override;
    DataSet TK_GetQuestionType(const std::string& questiontypeid) override;

    // ---- exam affairs: queries (bal_kw_queries.cpp) ----
    // Lists of admission numbers or session numbers arrive as ready-made text ("'A1','A2'",
    // "12,13"); each item is bound as one parameter. Session numbers given as text must be
    // integers; anything else fails the query like a faulty statement would.
    bool KW_TeacheLogon(const std::string& uName, const std::string& uPwd) override;
    DataSet KW_ExamTime() override;
    int KW_ExamTime_MaxStuCount() override;
    DataSet KW_ExamInfo() override;
    std::string KW_GetExamProject() override;
    std::string KW_GetExamTask() override;
    DataSet Kw_GetExamSchedule() override;
    DataSet KW_GetRoomInfo(const std::string& ExamPointID, const std::string& ExamRoomID) override;
    DataSet Kw_GetExamPoint(const std::string& strKDID) override;
    DataSet Kw_GetExamPoint2(const std::string& strKCHID) override;
    DataSet KW_GetCodeDesign() override;
    int KW_GetChcCount2(int chcid, int& iAdvancePaperTime) override;
    DataSet QX_KW_GetChcSpecialty(int chcid) override;
    std::string QX_KW_GetChcSpecialtySubjectCode(int chcid) override;
    DataSet KW_GetStudentInfo(const std::string& strStudentNo, const std::string& strFieldName) override;
    DataSet KW_GetStudentInfo2(const std::string& strStudentNo, const std::string& strFieldName) override;
    DataSet KW_GetStudentInfoKC(const std::string& strStudentNo, const std::string& strKC) override;
    DataSet KW_GetStudentInfoKCBySeatNo(const std::string& sSeatNo, const std::string& strKC) override;
    DataSet KW_GetStudent(const std::string& sExamTimeBH) override;
    DataSet KW_GetStudent2(const std::string& sExamTimeBH) override;
    DataSet KW_GetStudent2(int KcID, int OrderID) override;
    DataSet KW_GetStudentInfoByETCode(const std::string& examTimeBH) override;
    DataSet KW_GetStuInfo(const std::string& strStuList) override;
    DataSet KW_GetPhotoInfo(const std::string& strStudentNo) override;
    DataSet Kw_GetCanAdjustStudentList(const std::string& strJson) override;
    DataSet Kw_CheckStudentBeforeStopExam(int chcid) override;
    DataSet KW_GetStuScoreInfo(const std::string& examTimeCode) override;
    DataSet KW_GetAbsentInfo(const std::string& examTimeCode, int iOrderID) override;
    DataSet KW_GetMakeupExamInfo(const std::string& examTimeCode, int iOrderID) override;
    DataSet Kw_GetBukaoInfoAll() override;
    DataSet Kw_GetWeiGuiInfo(const std::string& examtimeCode, int iOrderID) override;
    DataSet Kw_GetWeiGuiInfoAll() override;
    DataSet Kw_GetWarningInfoAll() override;
    DataSet KW_GetStudentLockInfo(const std::string& strNo, int KcID, const std::string& IP) override;
    DataSet KW_GetExceptionStudent() override;
    DataSet KW_GetExceptionStudentKC(const std::string& strKC) override;
    DataSet KW_GetErrorStuInfo(const std::string& strStuList) override;
    DataSet KW_GetSingleExamStuInfo(const std::string& strStuList) override;
    DataSet KW_GetSingleExamLog(const std::string& strKC) override;
    DataSet KW_GetGiveupExamLog(const std::string& strKC) override;
    DataSet Kw_GetSingleExamHandPaperLog(const std::string& strKcList) override;
    int Kw_GetSingleExamHandPaperStuCount(const std::string& strKcList) override;
    DataSet Kw_GetHandPaperExcept(const std::string& strKcList) override;
    DataSet Kw_GetStuPackExcept(const std::string& strKcList) override;
    DataSet Kw_GetExceptListForReExam() override;
    DataSet KW_GetAddTimeStudentKC(const std::string& strKC) override;
    int KW_AddTimeStuCount(const std::string& strKcList) override;

    // ---- exam affairs: examinee and session state (bal_kw_records.cpp) ----
    // KW_ChangeKsState pauses between its attempts (100 ms each).
    bool KW_SetStuNewKcID(const std::string& permitcardid, int nNewKcID,
                          const std::string& strExamTimeBh) override;
    bool KW_ChangeKsState(const std::string& strJson, const std::string& examTimeBH) override;
    // The four session marks do nothing without an access object and raise EDatabaseError
    // without writing when the JSON text is not an object.
    void KW_SetExamTimeLeft(const std::string& strJson, const std::string& examTimeBH) override;
    void KW_SetExamPaperStatus(const std::string& jsInfo, const std::string& examTimeBH) override;
    void KW_SetExamPaper_auth_Status(const std::string& jsInfo, const std::string& examTimeBH) override;
    void KW_SetExamTime_upload_status(const std::string& jsInfo, const std::string& KcID) override;
    bool KW_SaveKsStateToDB(const Json& jsStuList, std::string& errinfo) override;
    bool Kw_SaveKsInfoToDb(const Json& jsStuList, std::string& errinfo) override;
    bool Kw_InitKc(const std::string& strExamtimebh) override;
    bool KW_SaveStuInfo2(const Json& jsStuInfo, std::string& errinfo) override;

    // ---- exam affairs: scoring results and verification sums (bal_kw_scoring.cpp) ----
    // The copy runs in one transaction of this database: a failed step leaves it unchanged.
    bool Kw_CopyPfResult(const std::string& strPermitCardId, std::shared_ptr<IBAL> srcBiz) override;
    DataSet Kw_GetPfResult() override;
    bool Kw_ResetPfState(const std::string& strPermitCardId) override;
    bool Kw_VerifySum(const Json& js, std::string& errinfo) override;
    bool Kw_VerifySum2(int kcid, int OrderID, std::string& errinfo) override;
    bool Kw_SaveVerifyState(const Json& js, std::string& errinfo) override;
    // The subject form of Kw_SaveVerifyState.
    bool Kw_SaveVerifyState2(const Json& js, std::string& errinfo);

    // ---- exam affairs: registers (bal_kw_registers.cpp) ----
    // The operations without a result do nothing without an access object; a raised error rolls
    // their transaction back and is logged.
    int KW_SaveAbsentInfo(int kcid, const Json& jsAddList, const Json& jsDelList) override;
    void KW_SaveWeiGuiStuInfo(const std::string& strNo, int FactNo, const std::string& FactDescription,
                              const std::string& TagTime, const std::string& teacher, bool IsStopExam,
                              int iOrderID) override;
    void KW_CancelWeiGuiStuInfo(const std::string& strNo, const std::string& TagTime, int iOrderID) override;
    void KW_SaveDoErrorsStuInfo(const std::string& strNo, int ErrCodeID, const std::string& ErrDescription,
                                const std::string& TagTime, const std::string& teacher,
                                const std::string& destIP) override;
    void KW_SaveAddTimeInfo(const std::string& strNo, int KcID, int AddTimeType,
                            const std::string& AddTimeReason, const std::string& TagTime,
                            const std::string& OpAccount, int ReqAddTime, int AddTime,
                            int AddTimeActual) override;
    bool KW_SaveGrpUnlockInfo(const std::string& strNo, int KcID, int iUnlockType, int iUnlockGroupID,
                              const std::string& strUnlockGroupName, int AddTimeType,
                              const std::string& AddTimeReason, const std::string& TagTime,
                              const std::string& OpAccount, int ReqAddTime, int AddTime,
                              int AddTimeActual) override;
    void KW_SaveStudentLockInfo(const std::string& strNo, int KcID, int OpType, const std::string& Reason,
                                const std::string& OpTime, const std::string& OpAccount,
                                const std::string& IP) override;
    void KW_SavetSingleExamLog(const std::string& strNo, int KcID, int OpType, const std::string& Reason,
                               const std::string& OpTime, const std::string& OpAccount,
                               const std::string& ExamModule, const std::string& ExamModuleName, int DelTime,
                               int ExamType, const std::string& AuthCode, bool breexam) override;
    void Kw_SaveStuSignInfoToDb(const std::string& strNo, int KcID, const std::string& sSignIn,
                                const std::string& sSignTime, int iSignType) override;
    void Kw_SaveStuSignInfoToDb2(const std::string& strNo, int KcID, const std::string& sSignIn,
                                 const std::string& sSignTime, int iSignType,
                                 const std::string& sSeatNo) override;
    void KW_SaveHandPaperLog(const std::string& strNo, int HandType, const std::string& dt,
                             const std::string& OpAccount, int iStuExamType) override;
    void KW_SaveBukaoStuInfo(const std::string& strNo, int FactNo, const std::string& FactDescription,
                             const std::string& TagTime, const std::string& teacher, int KcId,
                             int iOrderID) override;
    int KW_SaveStuChangeKchLog(int OpType, int kcid, const std::string& PermitCardID,
                               const std::string& Oldkchid, const std::string& TagTime,
                               const std::string& OpAccount) override;

private:
    // A statement with its positional parameters ("?" in the text, one JSON array element each).
    struct TStatement {
        std::string sql;
        nlohmann::json params = nlohmann::json::array();
    };

    // The map set; raises EDatabaseError with the reason while there is none.
    TDB_TableInfo& requiredMap() const;
    // Bracket-quoted physical name of a logical table; raises when the map gives none.
    std::string Table(const char* logical);
    // Runs a query on the current access object: none with ErrCode -1 on any failure (no access
    // object, a failing statement, an exception), the reason in errMsg. Never raises.
    DataSet Query(const TStatement& st, int& ErrCode, std::string& errMsg);
    // The same for the operations with a handler: a failure is raised with its reason.
    DataSet QueryOrRaise(const TStatement& st, int& ErrCode);

    // ---- exam-affairs helpers ----
    // How a failing exam-affairs query is reported: not at all, or one Error line under
    // "TBAL." + op with the prefix before the reason.
    struct TKwFail {
        const char* op = nullptr;  // nullptr: no log line
        const char* prefix = "";
    };
    // Builds and runs a query; none on any failure (no access object, a failing statement, an
    // exception while building it), logged as fail says.
    DataSet KwSelect(const std::function<TStatement()>& build, const TKwFail& fail);
    // Appends "(?,?,...)" for the items of a ready-made list to st; raises on a malformed list.
    static void KwBindList(TStatement& st, const std::string& list);
    // A session number given as text; raises when it is not an integer.
    static int64_t KwNumber(const std::string& text, const char* what);
    // JSON members as the exam-room side sends them: an integer (a number, or a text holding
    // one), a text (a number is written as text), a date-time number formatted
    // "yyyy-mm-dd hh:nn:ss". A missing or unreadable member raises EDatabaseError.
    static int64_t KwJsInt(const Json& js, const char* name);
    static std::string KwJsText(const Json& js, const char* name);
    static std::string KwJsDateTime(const Json& js, const char* name);
    // A JSON text that must hold an object; raises EDatabaseError otherwise.
    static Json KwJsObject(const std::string& text);
    // Runs an exam-affairs write (reporting variant); rows affected or -1.
    int KwExecute(const TStatement& st);
    bool qx_ChangeKsState(const Json& js, int n, const std::string& examTimeBH, int attempt,
                          TStatement& written);
    bool qx_CheckKsState(const TStatement& check, const std::string& examTimeBH, int attempt);
    // Recounts session kcid (OrderID 0) or one of its subjects; false with errinfo on failure.
    bool KwVerifyCounts(int kcid, int OrderID, std::string& errinfo);
    bool KwSaveVerify(const Json& js, std::string& errinfo, bool subject);
    // Runs body in one transaction that is committed whatever its statements reported; a raised
    // error rolls back and writes one Error line under op.
    void KwCommitted(const char* op, const std::function<void()>& body);
    bool KwSaveBatch(const Json& jsStuList, std::string& errinfo, const char* failText,
                     const std::function<TStatement(const Json&)>& build);

    std::shared_ptr<IDBAccess> FADOCon;
    TDB_TableInfo* FDB_TableInfo = nullptr;
    std::shared_ptr<TDB_TableInfo> FDB_TableInfoRef;  // keeps a shared map alive
    std::string FTableMapError;                       // why no map was given
    std::shared_ptr<ILogService> FLog;
    IClock& m_clock;
    std::string strSql;
    int nErrCode = 0;
};

class TBALPublicHelper {
public:
    // basekey followed by saltID without its outer blanks and control characters; cryptset has
    // no effect.
    static std::string GenerateKey(const std::string& basekey, const std::string& saltID,
                                   const std::string& cryptset);
};

}  // namespace qx
