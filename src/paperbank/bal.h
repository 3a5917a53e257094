#pragma once
// TBAL: the business access layer over one database: its access object, the table-name map and
// an optional log. This file holds the frame and the question-bank (TK_) queries; the
// exam-affairs operations keep the abstract default of TBALBase for now.
//
// Every statement is built when the query runs: table names come from the map at that moment
// (checked identifiers, bracket-quoted) and every value (ids, lists, codes, prefixes) is bound as
// a parameter, never written into the SQL text. A failing statement, a missing access object or
// any exception inside the access layer becomes the operation's failure result; operations that
// log their failures write exactly one line per failure.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "paperbank/bal_intf.h"

namespace qx {

class TBAL : public TBALBase {
public:
    TBAL() = default;
    ~TBAL() override;
    TBAL(const TBAL&) = delete;
    TBAL& operator=(const TBAL&) = delete;

    std::shared_ptr<IDBAccess> GetDBAccess() override;
    void SetDBAccess(std::shared_ptr<IDBAccess> conTemp) override;
    // The map set, or else the process-wide map (created on first use and kept); nullptr when
    // that cannot be made.
    TDB_TableInfo* GetDB_TableInfo() override;
    void SetDB_TableInfo(TDB_TableInfo* tableInfo) override;
    std::shared_ptr<ILogService> GetLog() override;
    void SetLog(std::shared_ptr<ILogService> Value) override;

    // Physical table of a question kind: tStoreRoom for 1 to 7, 9 and 10, tSubjectiveStoreRoom
    // for 8, empty for any other kind.
    std::string GetTableNameByQuestionType(int questionType);

    DataSet TK_GetPaperDetail(const std::string& PaperID) override;
    DataSet TK_GetPaperInfoByPaperID(const std::string& PaperID) override;
    DataSet TK_GetPaperParameterInfoByParamID(int ParamID) override;
    DataSet TK_GetPaperParameterDetailByParamID(int ParamID) override;
    DataSet TK_GetPaperParaToExamOfMode(int Kc) override;
    DataSet TK_GetAllPaperParaToExamOfMode() override;
    int TK_GetCompagesQuestionWeight(const std::string& iQuestID) override;
    DataSet TK_GetCompagesQuestionDetail(const std::string& iQuestID, const std::string& paperID) override;
    DataSet TK_GetQuestionByID(int iQuestType, const std::string& iQuestID, const std::string& paperID) override;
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

private:
    enum class TLogLevel { Debug, Error };

    // A statement with its positional parameters ("?" in the text, one JSON array element each).
    struct TStatement {
        std::string sql;
        nlohmann::json params = nlohmann::json::array();
    };

    // Bracket-quoted physical name of a logical table; raises when the map gives none.
    std::string Table(const char* logical);
    // Runs a query on the current access object: none with ErrCode -1 on any failure (no access
    // object, a failing statement, an exception), the reason in errMsg. Never raises.
    DataSet Query(const TStatement& st, int& ErrCode, std::string& errMsg);
    // The same for the operations with a handler: a failure is raised with its reason.
    DataSet QueryOrRaise(const TStatement& st, int& ErrCode);
    // One failure line of operation op ("TBAL." + op as source); nothing without a log.
    void WriteLog(TLogLevel level, const std::string& op, const std::string& text);

    std::shared_ptr<IDBAccess> FADOCon;
    TDB_TableInfo* FDB_TableInfo = nullptr;
    std::shared_ptr<ILogService> FLog;
    std::string strSql;
    int nErrCode = 0;
};

class TBALPublicHelper {
public:
    // basekey followed by saltID without its outer blanks and control characters; cryptset has
    // no effect.
    static std::string GenerateKey(const std::string& basekey, const std::string& saltID, const std::string& cryptset);
};

}  // namespace qx
