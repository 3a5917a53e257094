/*
 * Separates code that needs exam and question data from the classes that fetch it. Callers work
 * through IBALPtr: the frame accessors pass the database access, table information and log
 * service, and the operations turn ids, text or JSON into data sets, numbers, flags or text.
 * TBALBase overrides every pure function, so a subclass can be filled in one operation at a time,
 * with the gaps showing up as exceptions at run time. Neither class has data members, so whatever
 * the setters deliver must be stored by a subclass.
 */
#pragma once
// IBAL: the business access layer, the one place where questions about the question bank (TK_)
// and exam affairs (KW_) become SQL statements. The operations are declared in their binding slot
// order. TBALBase makes every operation fail as abstract; TBAL (bal.h) overrides the frame and
// the question-bank queries.
//
// A data set returned by a query belongs to the caller. Failures are results (no data set, 0,
// False, empty text), never exceptions, in every operation that TBAL implements.
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qx {

// A forward declaration is enough for shared_ptr, which fixes its deleter when it is first given
// the object. Files that merely pass the connection along need no database header.
class IDBAccess;
// Unlike shared_ptr, the unique_ptr behind DataSet needs the complete type wherever one is
// destroyed. A caller that receives a DataSet therefore has to include data_set.h as well, or its
// code does not compile.
class TDataSet;
class TDB_TableInfo;
class ILogService;

// Being inline, the constant is one object shared by all files that include this header. It is a
// char pointer, so comparing it with == compares addresses; compare the text through std::string
// or strcmp.
inline constexpr const char* IID_IBAL = "{4C4F0640-3D59-4B01-A31C-C04168AA78EA}";

// Inserting, moving or removing an operation shifts the slots after it, and binaries built against
// the old order would then call the wrong function. Appending leaves the earlier slots in place,
// though subclasses with virtual functions of their own still need a rebuild. A new operation
// takes three edits: the pure declaration here, the override in TBALBase and its stub in the
// source file.
class IBAL {
public:
    using DataSet = std::unique_ptr<TDataSet>;
    using Json = nlohmann::json;

    // Lets an implementation be deleted through a pointer to IBAL. Without a virtual destructor
    // such a delete would be undefined behaviour and could skip the members that the subclass
    // holds.
    virtual ~IBAL() = default;

    // Frame.
    [[nodiscard]] virtual std::shared_ptr<IDBAccess> GetDBAccess() = 0;
    // Passed by value, so a caller that is done with its pointer can move it in and an
    // implementation can move it on into its own member without touching the reference count
    // again.
    virtual void SetDBAccess(std::shared_ptr<IDBAccess> conTemp) = 0;
    // A raw pointer, unlike the shared_ptr used for the connection and the log. The signature
    // passes no ownership, so who deletes the object, and that it outlives its use here, has to be
    // settled outside this interface.
    [[nodiscard]] virtual TDB_TableInfo* GetDB_TableInfo() = 0;
    virtual void SetDB_TableInfo(TDB_TableInfo* tableInfo) = 0;
    [[nodiscard]] virtual std::shared_ptr<ILogService> GetLog() = 0;
    virtual void SetLog(std::shared_ptr<ILogService> Value) = 0;

    // Question bank.
    [[nodiscard]] virtual DataSet TK_GetPaperDetail(const std::string& PaperID) = 0;
    // Paper and question ids are text, while parameter ids are integers. Text keeps leading zeros,
    // so 007 and 7 are different ids. The i in names such as iQuestID and iPaperID does not mark
    // an integer; go by the declared type.
    [[nodiscard]] virtual DataSet TK_GetPaperInfoByPaperID(const std::string& PaperID) = 0;
    [[nodiscard]] virtual DataSet TK_GetPaperParameterInfoByParamID(int ParamID) = 0;
    [[nodiscard]] virtual DataSet TK_GetPaperParameterDetailByParamID(int ParamID) = 0;
    [[nodiscard]] virtual DataSet TK_GetPaperParaToExamOfMode(int Kc) = 0;
    [[nodiscard]] virtual DataSet TK_GetAllPaperParaToExamOfMode() = 0;
    // Under the contract above 0 also stands for a failed query, so a caller cannot tell a failure
    // from a weight that really is 0.
    [[nodiscard]] virtual int TK_GetCompagesQuestionWeight(const std::string& iQuestID) = 0;
    [[nodiscard]] virtual DataSet TK_GetCompagesQuestionDetail(const std::string& iQuestID,
                                                               const std::string& paperID) = 0;
    [[nodiscard]] virtual DataSet TK_GetQuestionByID(int iQuestType, const std::string& iQuestID,
                                                     const std::string& paperID) = 0;
    // Has the same parameter types as TK_GetQuestionByID, but the second is a relation id and the
    // third a group number instead of a paper id. The compiler does not notice if the arguments of
    // one are given to the other.
    [[nodiscard]] virtual DataSet TK_GetRelationQuestionByID(int iQuestType, const std::string& iRelationID,
                                                             const std::string& groupNo) = 0;
    // Takes no argument, so a caller cannot narrow the result to one paper or question and has to
    // pick the rows it needs from the returned set.
    [[nodiscard]] virtual DataSet TK_GetQuestionAnswers() = 0;
    [[nodiscard]] virtual DataSet TK_GetSubQuestionAnswers() = 0;
    [[nodiscard]] virtual DataSet TK_GetPaperQuestionScores(const std::string& PaperID) = 0;
    // Returned as double, so a total such as 87.5 survives. Storing it in an int would cut it to
    // 87.
    [[nodiscard]] virtual double TK_GetPaperScoreByParamID(int iParam) = 0;
    [[nodiscard]] virtual int TK_GetQuestCountByParamID(int iParam) = 0;
    [[nodiscard]] virtual int TK_GetQuestCountByPaperID(const std::string& iPaperID) = 0;
    [[nodiscard]] virtual DataSet TK_GetPaperLst(const std::string& moduleID,
                                                 const std::string& paperlist) = 0;
    [[nodiscard]] virtual DataSet TK_GetParamrLst(const std::string& moduleID,
                                                  const std::string& paramlist) = 0;
    // Step comes last here, after knowledge, while TK_GetOperationStep has it directly after
    // QuestID. A call with 4, 2 means knowledge 4 and step 2; swapping them still compiles.
    [[nodiscard]] virtual DataSet TK_GetOperationStepParams(const std::string& QuestID, int knowledge,
                                                            int Step) = 0;
    [[nodiscard]] virtual DataSet TK_GetOperationStep(const std::string& QuestID, int Step) = 0;
    // The three trailing filters are all text, so their order is checked by nobody but the caller:
    // Liminate, then storeroomflag, then strDiff. The two integers before them can be swapped just
    // as silently.
    [[nodiscard]] virtual DataSet TK_GetPaperDetailsByParamInfo(const std::string& strcontent, int Testcont,
                                                                int QuestionType, const std::string& Liminate,
                                                                const std::string& storeroomflag,
                                                                const std::string& strDiff) = 0;
    [[nodiscard]] virtual DataSet TK_GetModuleName(const std::string& moduleID) = 0;
    [[nodiscard]] virtual DataSet TK_GetModuleList() = 0;
    [[nodiscard]] virtual DataSet TK_GetParamListByModuleID(const std::string& moduleID) = 0;
    [[nodiscard]] virtual DataSet TK_GetPaperListByModuleID(const std::string& moduleID) = 0;
    [[nodiscard]] virtual DataSet TK_GetClassify() = 0;
    [[nodiscard]] virtual DataSet TK_GetPaperList() = 0;
    [[nodiscard]] virtual DataSet TK_GetQuestionType(const std::string& questiontypeid) = 0;

    // Exam affairs.
    [[nodiscard]] virtual bool KW_TeacheLogon(const std::string& uName, const std::string& uPwd) = 0;
    [[nodiscard]] virtual DataSet KW_ExamTime() = 0;
    // Gives a single number where KW_ExamTime gives rows, so there is no data set to check for
    // null or to keep alive.
    [[nodiscard]] virtual int KW_ExamTime_MaxStuCount() = 0;
    [[nodiscard]] virtual DataSet KW_GetStudentInfo(const std::string& strStudentNo,
                                                    const std::string& strFieldName) = 0;
    [[nodiscard]] virtual DataSet KW_GetStudentInfo2(const std::string& strStudentNo,
                                                     const std::string& strFieldName) = 0;
    [[nodiscard]] virtual DataSet KW_GetStudentInfoKC(const std::string& strStudentNo,
                                                      const std::string& strKC) = 0;
    // Differs from KW_GetStudentInfoKC in its key: the first argument is a seat number, not a
    // student number. Both are text, so a mix-up compiles.
    [[nodiscard]] virtual DataSet KW_GetStudentInfoKCBySeatNo(const std::string& sSeatNo,
                                                              const std::string& strKC) = 0;
    [[nodiscard]] virtual DataSet KW_GetStudent(const std::string& sExamTimeBH) = 0;
    [[nodiscard]] virtual DataSet KW_GetStudent2(const std::string& sExamTimeBH) = 0;
    // Overload of the operation above, chosen by the number of arguments. A subclass that
    // overrides just one of the two hides the other for calls made through the subclass type; a
    // using-declaration brings it back. Calls through IBAL see both.
    [[nodiscard]] virtual DataSet KW_GetStudent2(int KcID, int OrderID) = 0;
    // Takes its JSON as unparsed text, as KW_ChangeKsState and KW_SetExamTimeLeft do, so dealing
    // with malformed text falls to the implementation. The operations with a Json parameter expect
    // a value that the caller has already parsed.
    [[nodiscard]] virtual DataSet Kw_GetCanAdjustStudentList(const std::string& strJson) = 0;
    [[nodiscard]] virtual bool KW_SetStuNewKcID(const std::string& permitcardid, int nNewKcID,
                                                const std::string& strExamTimeBh) = 0;
    [[nodiscard]] virtual DataSet KW_GetPhotoInfo(const std::string& strStudentNo) = 0;
    [[nodiscard]] virtual DataSet KW_GetStudentInfoByETCode(const std::string& examTimeBH) = 0;
    [[nodiscard]] virtual DataSet KW_GetRoomInfo(const std::string& ExamPointID,
                                                 const std::string& ExamRoomID) = 0;
    [[nodiscard]] virtual DataSet KW_GetCodeDesign() = 0;
    [[nodiscard]] virtual bool KW_ChangeKsState(const std::string& strJson,
                                                const std::string& examTimeBH) = 0;
    virtual void KW_SetExamTimeLeft(const std::string& strJson, const std::string& examTimeBH) = 0;
    [[nodiscard]] virtual DataSet KW_GetAbsentInfo(const std::string& examTimeCode, int iOrderID) = 0;
    [[nodiscard]] virtual DataSet KW_GetMakeupExamInfo(const std::string& examTimeCode, int iOrderID) = 0;
    [[nodiscard]] virtual DataSet Kw_GetWeiGuiInfo(const std::string& examtimeCode, int iOrderID) = 0;
    [[nodiscard]] virtual DataSet Kw_GetWeiGuiInfoAll() = 0;
    [[nodiscard]] virtual DataSet Kw_GetWarningInfoAll() = 0;
    // Json converts implicitly from std::string, so unparsed text is accepted here but arrives as
    // one JSON string. The text {"a":1} would become a string of 7 characters, not an object with
    // one member. Run Json::parse first, which also needs the full json.hpp in the calling file.
    [[nodiscard]] virtual int KW_SaveAbsentInfo(int kcid, const Json& jsAddList, const Json& jsDelList) = 0;
    [[nodiscard]] virtual DataSet KW_GetErrorStuInfo(const std::string& strStuList) = 0;
    [[nodiscard]] virtual DataSet KW_GetSingleExamStuInfo(const std::string& strStuList) = 0;
    [[nodiscard]] virtual DataSet Kw_GetSingleExamHandPaperLog(const std::string& strKcList) = 0;
    [[nodiscard]] virtual int Kw_GetSingleExamHandPaperStuCount(const std::string& strKcList) = 0;
    [[nodiscard]] virtual DataSet KW_GetStuInfo(const std::string& strStuList) = 0;
    [[nodiscard]] virtual DataSet KW_GetExceptionStudent() = 0;
    [[nodiscard]] virtual DataSet KW_GetExceptionStudentKC(const std::string& strKC) = 0;
    [[nodiscard]] virtual DataSet KW_GetAddTimeStudentKC(const std::string& strKC) = 0;
    [[nodiscard]] virtual int KW_AddTimeStuCount(const std::string& strKcList) = 0;
    [[nodiscard]] virtual DataSet KW_GetStuScoreInfo(const std::string& examTimeCode) = 0;
    // IsStopExam and iOrderID stand side by side, and bool and int convert into each other.
    // Swapped arguments compile: true, 3 would turn from stop with order 3 into 3, true, which is
    // stop with order 1.
    virtual void KW_SaveWeiGuiStuInfo(const std::string& strNo, int FactNo,
                                      const std::string& FactDescription, const std::string& TagTime,
                                      const std::string& teacher, bool IsStopExam, int iOrderID) = 0;
    // Takes no FactNo, so an implementation can find the record to cancel only by the person's
    // number, the tag time and the order. TagTime should therefore be the same text that was given
    // when the record was saved.
    virtual void KW_CancelWeiGuiStuInfo(const std::string& strNo, const std::string& TagTime,
                                        int iOrderID) = 0;
    virtual void KW_SaveDoErrorsStuInfo(const std::string& strNo, int ErrCodeID,
                                        const std::string& ErrDescription, const std::string& TagTime,
                                        const std::string& teacher, const std::string& destIP) = 0;
    // The call ends in three integers of the same kind, and just their order tells them apart. A
    // call ending in 10, 8, 5 delivers 10 as ReqAddTime, 8 as AddTime and 5 as AddTimeActual.
    virtual void KW_SaveAddTimeInfo(const std::string& strNo, int KcID, int AddTimeType,
                                    const std::string& AddTimeReason, const std::string& TagTime,
                                    const std::string& OpAccount, int ReqAddTime, int AddTime,
                                    int AddTimeActual) = 0;
    // The parameter list is that of KW_SaveAddTimeInfo with the three unlock values inserted after
    // KcID; the rest follows in the same order. Unlike that operation it returns a flag, which
    // nodiscard asks the caller to look at.
    [[nodiscard]] virtual bool KW_SaveGrpUnlockInfo(const std::string& strNo, int KcID, int iUnlockType,
                                                    int iUnlockGroupID, const std::string& strUnlockGroupName,
                                                    int AddTimeType, const std::string& AddTimeReason,
                                                    const std::string& TagTime, const std::string& OpAccount,
                                                    int ReqAddTime, int AddTime, int AddTimeActual) = 0;
    virtual void KW_SaveStudentLockInfo(const std::string& strNo, int KcID, int OpType,
                                        const std::string& Reason, const std::string& OpTime,
                                        const std::string& OpAccount, const std::string& IP) = 0;
    // Twelve parameters, seven of them text, with ExamModule directly before ExamModuleName.
    // DelTime and ExamType are adjacent integers and can also be swapped unnoticed, so check new
    // calls against this declaration argument by argument.
    virtual void KW_SavetSingleExamLog(const std::string& strNo, int KcID, int OpType,
                                       const std::string& Reason, const std::string& OpTime,
                                       const std::string& OpAccount, const std::string& ExamModule,
                                       const std::string& ExamModuleName, int DelTime, int ExamType,
                                       const std::string& AuthCode, bool breexam) = 0;
    [[nodiscard]] virtual DataSet KW_GetStudentLockInfo(const std::string& strNo, int KcID,
                                                        const std::string& IP) = 0;
    // Two results in one call: the flag tells whether the save worked, and errinfo is a non-const
    // reference through which a reason can come back. The caller has to supply a named string,
    // since a temporary does not bind to it.
    [[nodiscard]] virtual bool KW_SaveKsStateToDB(const Json& jsStuList, std::string& errinfo) = 0;
    [[nodiscard]] virtual bool Kw_SaveKsInfoToDb(const Json& jsStuList, std::string& errinfo) = 0;
    virtual void Kw_SaveStuSignInfoToDb(const std::string& strNo, int KcID, const std::string& sSignIn,
                                        const std::string& sSignTime, int iSignType) = 0;
    // KW_SaveStuSignInfoToDb with the seat number added at the end. It is a separate name, not an
    // overload or a default argument, so an implementation has to override both if both are to
    // work.
    virtual void Kw_SaveStuSignInfoToDb2(const std::string& strNo, int KcID, const std::string& sSignIn,
                                         const std::string& sSignTime, int iSignType,
                                         const std::string& sSeatNo) = 0;
    [[nodiscard]] virtual bool Kw_SaveVerifyState(const Json& js, std::string& errinfo) = 0;
    [[nodiscard]] virtual bool Kw_VerifySum(const Json& js, std::string& errinfo) = 0;
    // Takes the two keys directly where Kw_VerifySum takes a JSON value. The order is kcid, then
    // OrderID, and both are plain integers.
    [[nodiscard]] virtual bool Kw_VerifySum2(int kcid, int OrderID, std::string& errinfo) = 0;
    // The data comes from a second IBAL object, while the object called is the target. Holding
    // srcBiz by value keeps the source alive for the length of the call, even if the caller's last
    // other pointer to it goes away.
    [[nodiscard]] virtual bool Kw_CopyPfResult(const std::string& strPermitCardId,
                                               std::shared_ptr<IBAL> srcBiz) = 0;
    [[nodiscard]] virtual DataSet Kw_GetExceptListForReExam() = 0;
    [[nodiscard]] virtual DataSet Kw_GetPfResult() = 0;
    [[nodiscard]] virtual DataSet Kw_GetExamPoint(const std::string& strKDID) = 0;
    [[nodiscard]] virtual DataSet Kw_GetExamPoint2(const std::string& strKCHID) = 0;
    [[nodiscard]] virtual DataSet Kw_GetExamSchedule() = 0;
    [[nodiscard]] virtual DataSet Kw_GetHandPaperExcept(const std::string& strKcList) = 0;
    [[nodiscard]] virtual DataSet Kw_GetStuPackExcept(const std::string& strKcList) = 0;
    [[nodiscard]] virtual bool Kw_ResetPfState(const std::string& strPermitCardId) = 0;
    [[nodiscard]] virtual DataSet Kw_CheckStudentBeforeStopExam(int chcid) = 0;
    [[nodiscard]] virtual bool Kw_InitKc(const std::string& strExamtimebh) = 0;
    [[nodiscard]] virtual DataSet KW_ExamInfo() = 0;
    virtual void KW_SetExamPaperStatus(const std::string& jsInfo, const std::string& examTimeBH) = 0;
    // Same signature as KW_SetExamPaperStatus, so just the name decides which status is written.
    // The JSON comes as text in both.
    virtual void KW_SetExamPaper_auth_Status(const std::string& jsInfo, const std::string& examTimeBH) = 0;
    [[nodiscard]] virtual std::string KW_GetExamProject() = 0;
    [[nodiscard]] virtual std::string KW_GetExamTask() = 0;
    virtual void KW_SaveHandPaperLog(const std::string& strNo, int HandType, const std::string& dt,
                                     const std::string& OpAccount, int iStuExamType) = 0;
    virtual void KW_SaveBukaoStuInfo(const std::string& strNo, int FactNo, const std::string& FactDescription,
                                     const std::string& TagTime, const std::string& teacher, int KcId,
                                     int iOrderID) = 0;
    [[nodiscard]] virtual DataSet Kw_GetBukaoInfoAll() = 0;
    // KcID is text here, although KW_SaveAddTimeInfo and other operations take it as an integer.
    // An int variable does not convert to std::string by itself and has to be turned into text by
    // the caller.
    virtual void KW_SetExamTime_upload_status(const std::string& jsInfo, const std::string& KcID) = 0;
    [[nodiscard]] virtual bool KW_SaveStuInfo2(const Json& jsStuInfo, std::string& errinfo) = 0;
    // The count is the return value, and a second number comes back through iAdvancePaperTime.
    // Initialise that variable before the call, because the interface does not promise that it is
    // written when the operation fails.
    [[nodiscard]] virtual int KW_GetChcCount2(int chcid, int& iAdvancePaperTime) = 0;
    [[nodiscard]] virtual std::string QX_KW_GetChcSpecialtySubjectCode(int chcid) = 0;
    [[nodiscard]] virtual DataSet QX_KW_GetChcSpecialty(int chcid) = 0;
    // OpType comes before kcid, the reverse of KW_SaveStudentLockInfo, where KcID precedes OpType.
    // Passing 12, 1 here means OpType 12 and kcid 1, and the compiler accepts either order.
    [[nodiscard]] virtual int KW_SaveStuChangeKchLog(int OpType, int kcid, const std::string& PermitCardID,
                                                     const std::string& Oldkchid, const std::string& TagTime,
                                                     const std::string& OpAccount) = 0;
    [[nodiscard]] virtual DataSet KW_GetSingleExamLog(const std::string& strKC) = 0;
    [[nodiscard]] virtual DataSet KW_GetGiveupExamLog(const std::string& strKC) = 0;
};

using IBALPtr = std::shared_ptr<IBAL>;

// Abstract base: every operation raises std::logic_error ("Abstract error: ...") until a
// subclass overrides it.
class TBALBase : public IBAL {
public:
    // The override keyword makes the compiler reject a declaration that no longer matches IBAL, so
    // a changed signature cannot quietly become a new function. The nodiscard attributes are not
    // inherited: calls through a TBALBase pointer or object give no warning for an ignored result,
    // while calls through IBAL do.
    std::shared_ptr<IDBAccess> GetDBAccess() override;
    void SetDBAccess(std::shared_ptr<IDBAccess> conTemp) override;
    TDB_TableInfo* GetDB_TableInfo() override;
    void SetDB_TableInfo(TDB_TableInfo* tableInfo) override;
    std::shared_ptr<ILogService> GetLog() override;
    void SetLog(std::shared_ptr<ILogService> Value) override;

    // With this override and those below no pure function is left, so TBALBase and its subclasses
    // can be created even if operations are missing. The compiler does not report such a gap; a
    // test that calls the operation does.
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

    bool KW_TeacheLogon(const std::string& uName, const std::string& uPwd) override;
    DataSet KW_ExamTime() override;
    int KW_ExamTime_MaxStuCount() override;
    DataSet KW_GetStudentInfo(const std::string& strStudentNo, const std::string& strFieldName) override;
    DataSet KW_GetStudentInfo2(const std::string& strStudentNo, const std::string& strFieldName) override;
    DataSet KW_GetStudentInfoKC(const std::string& strStudentNo, const std::string& strKC) override;
    DataSet KW_GetStudentInfoKCBySeatNo(const std::string& sSeatNo, const std::string& strKC) override;
    DataSet KW_GetStudent(const std::string& sExamTimeBH) override;
    DataSet KW_GetStudent2(const std::string& sExamTimeBH) override;
    // Both overloads are repeated here, so neither is hidden for calls through TBALBase.
    DataSet KW_GetStudent2(int KcID, int OrderID) override;
    DataSet Kw_GetCanAdjustStudentList(const std::string& strJson) override;
    bool KW_SetStuNewKcID(const std::string& permitcardid, int nNewKcID,
                          const std::string& strExamTimeBh) override;
    DataSet KW_GetPhotoInfo(const std::string& strStudentNo) override;
    DataSet KW_GetStudentInfoByETCode(const std::string& examTimeBH) override;
    DataSet KW_GetRoomInfo(const std::string& ExamPointID, const std::string& ExamRoomID) override;
    DataSet KW_GetCodeDesign() override;
    bool KW_ChangeKsState(const std::string& strJson, const std::string& examTimeBH) override;
    void KW_SetExamTimeLeft(const std::string& strJson, const std::string& examTimeBH) override;
    DataSet KW_GetAbsentInfo(const std::string& examTimeCode, int iOrderID) override;
    DataSet KW_GetMakeupExamInfo(const std::string& examTimeCode, int iOrderID) override;
    DataSet Kw_GetWeiGuiInfo(const std::string& examtimeCode, int iOrderID) override;
    DataSet Kw_GetWeiGuiInfoAll() override;
    DataSet Kw_GetWarningInfoAll() override;
    int KW_SaveAbsentInfo(int kcid, const Json& jsAddList, const Json& jsDelList) override;
    DataSet KW_GetErrorStuInfo(const std::string& strStuList) override;
    DataSet KW_GetSingleExamStuInfo(const std::string& strStuList) override;
    DataSet Kw_GetSingleExamHandPaperLog(const std::string& strKcList) override;
    int Kw_GetSingleExamHandPaperStuCount(const std::string& strKcList) override;
    DataSet KW_GetStuInfo(const std::string& strStuList) override;
    DataSet KW_GetExceptionStudent() override;
    DataSet KW_GetExceptionStudentKC(const std::string& strKC) override;
    DataSet KW_GetAddTimeStudentKC(const std::string& strKC) override;
    int KW_AddTimeStuCount(const std::string& strKcList) override;
    DataSet KW_GetStuScoreInfo(const std::string& examTimeCode) override;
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
    DataSet KW_GetStudentLockInfo(const std::string& strNo, int KcID, const std::string& IP) override;
    bool KW_SaveKsStateToDB(const Json& jsStuList, std::string& errinfo) override;
    bool Kw_SaveKsInfoToDb(const Json& jsStuList, std::string& errinfo) override;
    void Kw_SaveStuSignInfoToDb(const std::string& strNo, int KcID, const std::string& sSignIn,
                                const std::string& sSignTime, int iSignType) override;
    void Kw_SaveStuSignInfoToDb2(const std::string& strNo, int KcID, const std::string& sSignIn,
                                 const std::string& sSignTime, int iSignType,
                                 const std::string& sSeatNo) override;
    bool Kw_SaveVerifyState(const Json& js, std::string& errinfo) override;
    bool Kw_VerifySum(const Json& js, std::string& errinfo) override;
    bool Kw_VerifySum2(int kcid, int OrderID, std::string& errinfo) override;
    bool Kw_CopyPfResult(const std::string& strPermitCardId, std::shared_ptr<IBAL> srcBiz) override;
    DataSet Kw_GetExceptListForReExam() override;
    DataSet Kw_GetPfResult() override;
    DataSet Kw_GetExamPoint(const std::string& strKDID) override;
    DataSet Kw_GetExamPoint2(const std::string& strKCHID) override;
    DataSet Kw_GetExamSchedule() override;
    DataSet Kw_GetHandPaperExcept(const std::string& strKcList) override;
    DataSet Kw_GetStuPackExcept(const std::string& strKcList) override;
    bool Kw_ResetPfState(const std::string& strPermitCardId) override;
    DataSet Kw_CheckStudentBeforeStopExam(int chcid) override;
    bool Kw_InitKc(const std::string& strExamtimebh) override;
    DataSet KW_ExamInfo() override;
    void KW_SetExamPaperStatus(const std::string& jsInfo, const std::string& examTimeBH) override;
    void KW_SetExamPaper_auth_Status(const std::string& jsInfo, const std::string& examTimeBH) override;
    std::string KW_GetExamProject() override;
    std::string KW_GetExamTask() override;
    void KW_SaveHandPaperLog(const std::string& strNo, int HandType, const std::string& dt,
                             const std::string& OpAccount, int iStuExamType) override;
    void KW_SaveBukaoStuInfo(const std::string& strNo, int FactNo, const std::string& FactDescription,
                             const std::string& TagTime, const std::string& teacher, int KcId,
                             int iOrderID) override;
    DataSet Kw_GetBukaoInfoAll() override;
    void KW_SetExamTime_upload_status(const std::string& jsInfo, const std::string& KcID) override;
    bool KW_SaveStuInfo2(const Json& jsStuInfo, std::string& errinfo) override;
    int KW_GetChcCount2(int chcid, int& iAdvancePaperTime) override;
    std::string QX_KW_GetChcSpecialtySubjectCode(int chcid) override;
    DataSet QX_KW_GetChcSpecialty(int chcid) override;
    int KW_SaveStuChangeKchLog(int OpType, int kcid, const std::string& PermitCardID,
                               const std::string& Oldkchid, const std::string& TagTime,
                               const std::string& OpAccount) override;
    DataSet KW_GetSingleExamLog(const std::string& strKC) override;
    // No operation after this one and no data members: a subclass starts with an empty frame and
    // has to bring its own storage for the connection, table information and log.
    DataSet KW_GetGiveupExamLog(const std::string& strKC) override;
};

}  // namespace qx
