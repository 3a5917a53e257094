// The question-bank queries of TBAL. Every value reaches the database as a bound parameter; the
// statements keep the meaning (joins, conditions, order) of the system's own texts.
#include <optional>

#include "base/convert.h"
#include "base/strings.h"
#include "model/config/table_info.h"
#include "model/services/log_service.h"
#include "paperbank/bal.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "paperbank/sql_dialect.h"

namespace qx {
namespace {

std::string failure(const std::exception& e, int ErrCode) {
    return std::string(e.what()) + ",ErrCode:" + std::to_string(ErrCode);
}

// A numeric id that the statements compare as a number: optional sign and decimal digits,
// surrounding blanks allowed. Anything else cannot stand where a number stands.
std::optional<int64_t> numericId(const std::string& text) {
    const std::string t = Trim(text);
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    if (i >= t.size() || t.size() - i > 18) return std::nullopt;
    for (size_t j = i; j < t.size(); ++j)
        if (t[j] < '0' || t[j] > '9') return std::nullopt;
    return std::stoll(t);
}

int64_t requireNumericId(const std::string& text, const char* what) {
    if (auto n = numericId(text)) return *n;
    throw EDatabaseError(std::string("Not a number: ") + what + " '" + text + "'");
}

// Text literal form, only for log lines.
std::string quoted(const std::string& s) { return "'" + ReplaceAll(s, "'", "''") + "'"; }

// Drops the first n characters (not bytes) of a UTF-8 text.
std::string dropChars(const std::string& s, size_t n) {
    size_t i = 0;
    while (i < s.size() && n > 0) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        --n;
    }
    return s.substr(i);
}

}  // namespace

// ---- papers ---------------------------------------------------------------------------------

IBAL::DataSet TBAL::TK_GetPaperList() {
    TStatement st;
    int ErrCode = 0;
    try {
        st.sql = "select * from " + Table("tPaper");
        if (!FADOCon) throw EDatabaseError("No database access object");
        std::string errMsg;
        DataSet ds = Query(st, ErrCode, errMsg);
        if (!ds)
            WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperList",
                     "query return nil,sql: " + st.sql + ",errcode:" + std::to_string(ErrCode));
        return ds;
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperList",
                 std::string("exception : ") + e.what() + "\r\n sql:" + st.sql);
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetPaperInfoByPaperID(const std::string& PaperID) {
    int ErrCode = 0;
    try {
        return QueryOrRaise({"select top 1 * from " + Table("tPaper") + " where paperid=?", {PaperID}},
                            ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperInfoByPaperID",
                 failure(e, ErrCode) + ",PaperID=" + PaperID);
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetPaperDetail(const std::string& PaperID) {
    int ErrCode = 0;
    try {
        TStatement st{"select a.*, b.bscore as QueScore from " + Table("tPaperDetail") +
                          " a left join (select questionID, sum(score) as bscore from " +
                          Table("tPaperQuesScore") +
                          " where paperid=? group by questionID) b on a.questionID = b.questionID"
                          " where a.paperid=? order by a.OrderID",
                      {PaperID, PaperID}};
        return QueryOrRaise(st, ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperDetail", failure(e, ErrCode) + ",PaperID=" + PaperID);
        return nullptr;
    }
}

int TBAL::TK_GetQuestCountByPaperID(const std::string& iPaperID) {
    int ErrCode = 0;
    try {
        std::string errMsg;
        DataSet ds =
            Query({"Select count(*) as nc from " + Table("tPaperDetail") + " where paperid =?", {iPaperID}},
                  ErrCode, errMsg);
        if (!ds) {
            WriteLog(FLog, lt_Error, "TBAL.TK_GetQuestCountByPaperID",
                     "统计试卷:" + iPaperID + "的题目数返回nil");
            return 0;
        }
        return ds->IsEmpty() ? 0 : ds->FieldByName("nc").AsInteger();
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetQuestCountByPaperID", failure(e, ErrCode));
        return 0;
    }
}

IBAL::DataSet TBAL::TK_GetPaperQuestionScores(const std::string& PaperID) {
    try {
        int ErrCode = 0;
        std::string errMsg;
        return Query({"select * from " + Table("tPaperQuesScore") + " where paperID=?", {PaperID}}, ErrCode,
                     errMsg);
    } catch (const std::exception&) {
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetPaperListByModuleID(const std::string& moduleID) {
    int ErrCode = 0;
    try {
        return QueryOrRaise({"select * from " + Table("tPaper") + " where moduleid=?", {moduleID}}, ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperListByModuleID",
                 failure(e, ErrCode) + ",moduleID=" + moduleID);
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetPaperLst(const std::string& moduleID, const std::string& paperlist) {
    int ErrCode = 0;
    std::vector<std::string> quotedIds;
    try {
        TStatement st;
        st.params.push_back(moduleID);
        const std::vector<std::string> ids = SplitDelimited(paperlist, ',');
        for (const std::string& id : ids) {
            st.params.push_back(id);
            quotedIds.push_back(quoted(id));
        }
        // An empty list makes "in ()", which the database refuses: the query fails.
        if (ids.empty()) {
            ErrCode = -1;
            throw EDatabaseError("Empty paper list");
        }
        st.sql = "select paperid,papertitle from " + Table("tPaper") + " where moduleid=? and paperid in (" +
                 SqlPlaceholders(static_cast<int>(ids.size())) + ")";
        return QueryOrRaise(st, ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperLst",
                 failure(e, ErrCode) + ",moduleID=" + moduleID + ",paperlist=" + JoinStrings(quotedIds, ","));
        return nullptr;
    }
}

// ---- paper rules ----------------------------------------------------------------------------

IBAL::DataSet TBAL::TK_GetPaperParameterInfoByParamID(int ParamID) {
    int ErrCode = 0;
    try {
        return QueryOrRaise(
            {"select * from " + Table("tPaperParaMeter") + " where paperparameterid=?", {ParamID}}, ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperParameterInfoByParamID",
                 failure(e, ErrCode) + ",ParamID=" + std::to_string(ParamID));
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetPaperParameterDetailByParamID(int ParamID) {
    int ErrCode = 0;
    try {
        return QueryOrRaise({"Select * from " + Table("tPaperParameterDetail") +
                                 " where paperparameterid = ? order by questiontype",
                             {ParamID}},
                            ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperParameterDetailByParamID",
                 failure(e, ErrCode) + ",ParamID=" + std::to_string(ParamID));
        return nullptr;
    }
}

double TBAL::TK_GetPaperScoreByParamID(int iParam) {
    int ErrCode = 0;
    try {
        std::string errMsg;
        DataSet ds = Query({"Select sum(testscore) as testscore from " + Table("tPaperParameterDetail") +
                                " where paperparameterid =?",
                            {iParam}},
                           ErrCode, errMsg);
        if (!ds) {
            WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperScoreByParamID",
                     "统计参数:" + std::to_string(iParam) + " 分数返回nil");
            return 0;
        }
        return ds->IsEmpty() ? 0 : ds->FieldByName("testscore").AsFloat();
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperScoreByParamID", failure(e, ErrCode));
        return 0;
    }
}

int TBAL::TK_GetQuestCountByParamID(int iParam) {
    int ErrCode = 0;
    try {
        std::string errMsg;
        DataSet ds = Query({"Select sum(testcount) as testcount from " + Table("tPaperParameterDetail") +
                                " where paperparameterid =?",
                            {iParam}},
                           ErrCode, errMsg);
        if (!ds) {
            WriteLog(FLog, lt_Error, "TBAL.TK_GetQuestCountByParamID",
                     "统计参数:" + std::to_string(iParam) + " 题目数返回nil");
            return 0;
        }
        return ds->IsEmpty() ? 0 : ds->FieldByName("testcount").AsInteger();
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetQuestCountByParamID", failure(e, ErrCode));
        return 0;
    }
}

IBAL::DataSet TBAL::TK_GetParamrLst(const std::string& moduleID, const std::string& paramlist) {
    int ErrCode = 0;
    try {
        TStatement st;
        st.params.push_back(moduleID);
        int count = 0;
        // Rule ids are numbers; each one is bound as such.
        for (const std::string& id : SplitDelimited(paramlist, ',')) {
            if (id.empty()) continue;
            st.params.push_back(requireNumericId(id, "rule id"));
            ++count;
        }
        if (count == 0) {
            ErrCode = -1;
            throw EDatabaseError("Empty rule list");
        }
        st.sql = "select paperparameterid,paperparametertitle from " + Table("tPaperParaMeter") +
                 " where moduleid=? and paperparameterid in (" + SqlPlaceholders(count) + ")";
        return QueryOrRaise(st, ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetParamrLst",
                 failure(e, ErrCode) + ",moduleID=" + moduleID + ",paramlist=" + paramlist);
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetParamListByModuleID(const std::string& moduleID) {
    int ErrCode = 0;
    try {
        return QueryOrRaise({"select * from " + Table("tPaperParaMeter") + " where moduleid=?", {moduleID}},
                            ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetParamListByModuleID",
                 failure(e, ErrCode) + ",moduleID=" + moduleID);
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetPaperDetailsByParamInfo(const std::string& strcontent, int Testcont,
                                                  int QuestionType, const std::string& Liminate,
                                                  const std::string& storeroomflag,
                                                  const std::string& strDiff) {
    int ErrCode = 0;
    try {
        // The conditions that every SELECT of the union carries after its own.
        std::string tail;
        nlohmann::json tailParams = nlohmann::json::array();
        if (!Liminate.empty()) {
            const std::vector<std::string> codes = SplitStrict(Liminate, '|');
            tail += " and knowledge not in (" + SqlPlaceholders(static_cast<int>(codes.size())) + ")";
            for (const std::string& c : codes) tailParams.push_back(c);
        }
        if (!storeroomflag.empty()) {
            tail += " and storeroomflag = ?";
            tailParams.push_back(storeroomflag);
        }

        TStatement st;
        for (const std::string& entry : SplitDelimited(strcontent, '|')) {
            // An entry is a four-character code followed by the knowledge prefix.
            const std::string like = dropChars(entry, 4) + "%";
            std::string select;
            if (QuestionType >= 1 && QuestionType <= 4) {
                select = "select questionid, '' as papergroupno, 0 as operationtype from " +
                         Table("tExternalStoreRoom") + " a inner join " + Table("tDifficultyCoefficient") +
                         " b on a.coefficient=b.coefficient where questiontype = ? and b.title=? and "
                         "knowledge like ?";
                st.params.push_back(QuestionType);
                st.params.push_back(strDiff);
                st.params.push_back(like);
            } else {
                if (QuestionType == 5 || QuestionType == 6)
                    select =
                        "select questionid, papergroupno, operationtype from " + Table("tOperationStoreroom");
                else if (QuestionType == 7)
                    select = "select questionid, papergroupno, 0 as operationtype from " +
                             Table("tCompagesStoreroom");
                else if (QuestionType == 8 || QuestionType == 9)
                    select = "select questionid, '' as papergroupno, 0 as operationtype from " +
                             Table("tSubjectiveStoreRoom");
                else {
                    ErrCode = -1;  // the statement cannot be made: it fails as the query
                    throw EDatabaseError("No store room for question kind " + std::to_string(QuestionType));
                }
                select += " a inner join " + Table("tDifficultyCoefficient") +
                          " b on a.coefficient=b.coefficient where knowledge like ? and b.title=?";
                st.params.push_back(like);
                st.params.push_back(strDiff);
            }
            for (const auto& p : tailParams) st.params.push_back(p);
            st.sql += (st.sql.empty() ? "" : " union All ") + select + tail;
        }
        if (st.sql.empty()) {
            ErrCode = -1;
            throw EDatabaseError("Empty knowledge list");
        }
        return QueryOrRaise(st, ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperDetailsByParamInfo",
                 "errMsg:" + std::string(e.what()) + ",errCode:" + std::to_string(ErrCode) +
                     ",content:" + strcontent + ",Testcont:" + std::to_string(Testcont) +
                     ",QuestionType:" + std::to_string(QuestionType));
        return nullptr;
    }
}

// ---- exam modes ------------------------------------------------------------------------------

IBAL::DataSet TBAL::TK_GetPaperParaToExamOfMode(int Kc) {
    // The session does not narrow the choice: every session takes the table's first row.
    WriteLog(FLog, lt_Debug, "TBAL.TK_GetPaperParaToExamOfMode", " in ");
    int ErrCode = 0;
    DataSet ds;
    try {
        ds = QueryOrRaise({"select top 1 * from " + Table("tPaperParaToExamOfMode")}, ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetPaperParaToExamOfMode",
                 failure(e, ErrCode) + ",Kc=" + std::to_string(Kc));
    }
    WriteLog(FLog, lt_Debug, "TBAL.TK_GetPaperParaToExamOfMode", " out ");
    return ds;
}

IBAL::DataSet TBAL::TK_GetAllPaperParaToExamOfMode() {
    int ErrCode = 0;
    try {
        return QueryOrRaise({"select * from " + Table("tPaperParaToExamOfMode")}, ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetAllPaperParaToExamOfMode", failure(e, ErrCode));
        return nullptr;
    }
}

// ---- questions ------------------------------------------------------------------------------

IBAL::DataSet TBAL::TK_GetQuestionByID(int iQuestType, const std::string& iQuestID,
                                       const std::string& paperID) {
    try {
        const std::string table = GetTableNameByQuestionType(iQuestType);
        if (!FADOCon || table.empty()) return nullptr;
        TStatement st{"select *, b.QuestionID as b_QuestionID from " + QuoteJetIdentifier(table) +
                          " a left join " + Table("tPaperQuesScore") +
                          " b on a.questionid = b.questionid where a.questionid=?",
                      {iQuestID}};
        if (!paperID.empty()) {
            st.sql += " and b.paperID=?";
            st.params.push_back(paperID);
        }
        int ErrCode = 0;
        std::string errMsg;
        return Query(st, ErrCode, errMsg);
    } catch (const std::exception&) {
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetRelationQuestionByID(int, const std::string&, const std::string&) {
    return nullptr;
}

IBAL::DataSet TBAL::TK_GetCompagesQuestionDetail(const std::string& iQuestID, const std::string& paperID) {
    int ErrCode = 0;
    try {
        TStatement st{
            "select a.*, b.paperID, b.questionID as b_questionID, b.SubQuestionID as b_subquestionid,"
            " b.score, b.AnsScoreGene, b.scoreConsult, b.scoreConsultName, b.addScore,"
            " b.subtractScoreConsult, b.scoreCalculateMethod, b.subtractScore, b.subtScoreConsultName,"
            " b.scoreConsultSubID, b.scoreConsultMainID from " +
                Table("tSubStoreRoom") + " a left join " + Table("tPaperQuesScore") +
                " b on a.subquestionid = b.subquestionid where a.QuestionID=?",
            {iQuestID}};
        if (!paperID.empty()) {
            st.sql += " and b.paperID=?";
            st.params.push_back(paperID);
        }
        DataSet ds = QueryOrRaise(st, ErrCode);
        ds->SetSort("OrderID");
        return ds;
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetCompagesQuestionDetail",
                 failure(e, ErrCode) + ",QuestID=" + iQuestID);
        return nullptr;
    }
}

int TBAL::TK_GetCompagesQuestionWeight(const std::string& iQuestID) {
    int ErrCode = 0;
    try {
        DataSet ds = QueryOrRaise(
            {"SELECT sum(weight) as Allweight from " + Table("tSubStoreRoom") + " where questionid =?",
             {iQuestID}},
            ErrCode);
        return ds->IsEmpty() ? 0 : ds->FieldByName("AllWeight").AsInteger();
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Debug, "TBAL.TK_GetCompagesQuestionWeight",
                 std::string(e.what()) + ",QuestID=" + iQuestID);
        return 0;
    }
}

IBAL::DataSet TBAL::TK_GetQuestionAnswers() {
    try {
        int ErrCode = 0;
        std::string errMsg;
        return Query({"select questionid, questiontype, answer from " + Table("tStoreRoom")}, ErrCode,
                     errMsg);
    } catch (const std::exception&) {
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetSubQuestionAnswers() {
    try {
        int ErrCode = 0;
        std::string errMsg;
        return Query(
            {"select questionid, subquestionid, questiontype, answer from " + Table("tSubStoreRoom")},
            ErrCode, errMsg);
    } catch (const std::exception&) {
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetOperationStep(const std::string& QuestID, int Step) {
    int ErrCode = 0;
    try {
        const int64_t id = requireNumericId(QuestID, "question id");
        return QueryOrRaise(
            {"select * from " + Table("tOperationStep") + " where questionid=? and StepID=?", {id, Step}},
            ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Debug, "TBAL.TK_GetOperationStep", std::string(e.what()) + ",QuestID=" + QuestID);
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetOperationStepParams(const std::string& QuestID, int knowledge, int Step) {
    int ErrCode = 0;
    try {
        const int64_t id = requireNumericId(QuestID, "question id");
        return QueryOrRaise(
            {"select * from " + Table("tOperationStep") + " a inner join " + Table("tOperationStepParam") +
                 " b on A.AutoID=b.AutoID where questionid=? and knowledge=? and StepID=?",
             {id, knowledge, Step}},
            ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Debug, "TBAL.TK_GetOperationStepParams",
                 std::string(e.what()) + ",QuestID=" + QuestID);
        return nullptr;
    }
}

// ---- catalogues -----------------------------------------------------------------------------

IBAL::DataSet TBAL::TK_GetModuleList() {
    int ErrCode = 0;
    try {
        return QueryOrRaise({"SELECT * from " + Table("tModule")}, ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Debug, "TBAL.TK_GetModuleList", e.what());
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetModuleName(const std::string& moduleID) {
    int ErrCode = 0;
    try {
        // Exactly "0" asks for every module.
        if (moduleID == "0") return QueryOrRaise({"SELECT * from " + Table("tModule")}, ErrCode);
        return QueryOrRaise({"SELECT * from " + Table("tModule") + " where moduleid =?", {moduleID}},
                            ErrCode);
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Debug, "TBAL.TK_GetModuleName", std::string(e.what()) + ",moduleID=" + moduleID);
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetClassify() {
    int ErrCode = 0;
    try {
        DataSet ds = QueryOrRaise({"SELECT * from " + Table("tPaperQuestionGroup")}, ErrCode);
        ds->SetSort("OrderID");
        return ds;
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Debug, "TBAL.TK_GetClassify", e.what());
        return nullptr;
    }
}

IBAL::DataSet TBAL::TK_GetQuestionType(const std::string& questiontypeid) {
    int ErrCode = 0;
    try {
        DataSet ds = QueryOrRaise(
            {"select * from " + Table("tPaperQuestionType") + " where questiontypeid =?", {questiontypeid}},
            ErrCode);
        ds->SetSort("OrderID");
        return ds;
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.TK_GetQuestionType",
                 failure(e, ErrCode) + ",questiontypeid=" + questiontypeid);
        return nullptr;
    }
}

}  // namespace qx
