// Scoring results and verification sums of the exam-affairs database: copying an examinee's
// results between databases, deriving the verification flags and recounting the statistics of
// a session and its subjects, and storing a verification state with its paper result.
#include <cstdio>

#include "base/convert.h"
#include "base/datetime.h"
#include "base/strings.h"
#include "model/config/table_info.h"
#include "model/services/log_service.h"
#include "paperbank/bal.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "paperbank/sql_dialect.h"

namespace qx {
namespace {

// One row drives one pass of the loop in Kw_CopyPfResult: read from the source, delete at the
// destination, insert. The texts are used only for the failure lines.
struct TCopyTable {
    // Passed to Table() once, and the resulting name is used for both the source query and the
    // destination statements.
    const char* logical;
    // Each name serves twice, as the field read from the source row and as the insert column. The
    // first is filled from the function's argument instead of the row, so it has to stay in front.
    const char* columns;    // PermitCardID first
    // The list begins and ends with a comma because the lookup searches for the name with a comma
    // on each side. That way ID would not match inside PaperID. The search is case-sensitive, so
    // PaperID and PaperId are different names and must be spelled as in columns.
    const char* numbers;    // columns bound as they are stored
    const char* queryFail;  // Error text of a failed source query
    bool withStatement;     // the query failure line ends with the statement
    const char* insertFail;
};

// Tables are copied in this order within one transaction. A new column goes into columns, and also
// into numbers if its value should keep its stored kind; otherwise it is bound as text.
const TCopyTable kCopyTables[] = {
    {"tBase",
     "PermitCardID,AnswerBH,QuestionTypeID,QuestionID,SubjectIDList,SubjectAnsList,RandomList,uAnsList,"
     "tagState",
     ",QuestionTypeID,QuestionID,", " src 查询 tBase 表 失败！", false, " 插入数据到 tBase 表失败！strSql:"},
    {"tBase2",
     "PermitCardID,KMName,PaperID,ParamID,Grade,LeftTime,TKHashCode,QuestionTypeID,QuestionID,AnswerList",
     ",PaperID,ParamID,LeftTime,", "src 查询 tbase2 失败！", false, " 插入数据到 tBase2 表 失败！strSql:"},
    {"tResult",
     "PermitCardID,ChoiceScore,AnyChoiceScore,JudgeScore,FillScore,SimpleScore,OperationScore,MixScore,"
     "TotalScore,"
     "WrittenScore,TotalAllScore,PfTimes,IsOK,OperationDesc,PfDate,PaperId,ParamId,KMid,StuAnsHashCode",
     ",PfTimes,IsOK,PaperId,ParamId,KMid,", "src 查询 tResult 表失败！", true,
     " 插入数据到 tResult 表 失败！strSql:"},
    {"tStudentQuestions", "PermitCardID,questionTypeID,QuestionID,Score,StandScore,Coefficient,StuAnswer",
     ",questionTypeID,QuestionID,Coefficient,", "src 查询 tStudentQuestions 表失败！", true,
     " 插入数据到 tStudentQuestions 表 失败！strSql:"},
    {"tStudentQuestions2", "PermitCardID,questionTypeID,QuestionID,Score,StandScore,Coefficient",
     ",questionTypeID,QuestionID,", "src 查询 tStudentQuestions2 表失败！", true,
     " 插入数据到 tStudentQuestions2 表 失败！strSql:"},
    {"tStuExamBase",
     "PermitCardID,StuName,certificateName,certificateNo,TKNo,TKHashCode,LeftTime,ExamProgress,ExamSchedule,"
     "examRoomBH,KD_ID,KMid,CHCMode,KSMode,PaperId,ParamId,Grade,tag",
     ",TKNo,LeftTime,ExamProgress,KD_ID,KMid,CHCMode,KSMode,PaperId,ParamId,",
     "src 查询 tStuExamBase 表失败！", true, " 插入数据到 tStuExamBase 表 失败！strSql:"},
};

// Keeps the stored kind, so an integer is bound as an integer and NULL stays null. Text columns in
// the copy do not pass through here, and their NULL becomes an empty string.
nlohmann::json ValueAsJson(const TValue& v) {
    switch (v.kind()) {
    case TValue::Kind::Integer: return v.integer();
    case TValue::Kind::Float: return v.real();
    case TValue::Kind::Text: return v.text();
    case TValue::Kind::Blob: return v.blob().bytes;
    case TValue::Kind::Null: break;
    }
    return nullptr;
}

// Members of the verification input: a missing member reads as empty text or 0.
std::string JsText(const nlohmann::json& js, const char* name) {
    // The lookup is case-sensitive, so a member spelled with other capitals counts as missing.
    auto it = js.find(name);
    if (it == js.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    // Integers are tested before floats so that 12 reads as "12" without going through FloatToStr.
    // Booleans, arrays and objects fall through to dump, so true gives "true" and [1,2] gives
    // "[1,2]".
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_number_float()) return FloatToStr(it->get<double>());
    return it->dump();
}

int64_t JsInt(const nlohmann::json& js, const char* name) {
    auto it = js.find(name);
    if (it == js.end() || it->is_null()) return 0;
    // A fractional number is cut toward zero, so 2.9 reads as 2.
    if (it->is_number()) return it->get<int64_t>();
    // True is -1, not 1, so a test such as "greater than 0" does not accept it.
    if (it->is_boolean()) return it->get<bool>() ? -1 : 0;
    if (it->is_string()) {
        // Text that does not parse throws instead of reading as 0, so a malformed number cannot
        // pass for a missing one. Callers turn the exception into their error text.
        if (auto n = tryStrToInt64(Trim(it->get<std::string>()))) return *n;
        throw EDatabaseError(std::string("JSON member is not an integer: ") + name);
    }
    throw EDatabaseError(std::string("JSON member is not an integer: ") + name);
}

}  // namespace

// ---- copy and reset -------------------------------------------------------------------------

bool TBAL::Kw_CopyPfResult(const std::string& strPermitCardId, std::shared_ptr<IBAL> srcBiz) {
    // The examinee's rows in this database are replaced by those of srcBiz, and the scoring flag
    // is carried over last. Either all of it is committed or the transaction is rolled back and
    // false is returned.
    const char* op = "Kw_CopyPfResult";
    // A null srcBiz leaves src null too, so the next check covers both cases before anything is
    // read.
    std::shared_ptr<IDBAccess> src = srcBiz ? srcBiz->GetDBAccess() : nullptr;
    if (!FADOCon || !src) {
        WriteLog(FLog, lt_Error, std::string("TBAL.") + op,
                 !FADOCon ? "No database access object" : "No source database access object");
        return false;
    }
    const Json id = Json::array({strPermitCardId});
    bool inTrans = false;
    // Logs, undoes an open transaction and returns false, so that each failure exit can be a
    // single return. It captures inTrans by reference and therefore sees the value at the time of
    // the call, not at the time of its definition.
    auto fail = [&](const std::string& text) {
        if (inTrans) {
            try {
                FADOCon->RollBackTrans();
            } catch (const std::exception&) {
                // The failure line below says what went wrong.
            }
        }
        WriteLog(FLog, lt_Error, std::string("TBAL.") + op, text);
        return false;
    };
    try {
        int err = 0;
        std::string sql = "select PfIsOk from " + Table("tStuInfo") + " where PermitCardID=?";
        auto flagSet = src->QueryBySql(sql, id, err);
        if (!flagSet) return fail("获取考生评分标志失败！" + strPermitCardId);
        // Without a tStuInfo row in the source the flag stays -1, and that value is written at the
        // end. A row whose PfIsOk is NULL gives null instead.
        Json flag = -1;
        if (!flagSet->IsEmpty() && flagSet->FieldCount() > 0) flag = ValueAsJson(flagSet->Fields(0).Value());

        if (!FADOCon->BeginTrans()) throw EDatabaseError("Cannot begin a transaction");
        // Set only after the begin succeeded, so a failed begin does not lead to a rollback. It
        // stays set through the commit, so a commit that throws is followed by a rollback attempt.
        inTrans = true;
        for (const TCopyTable& t : kCopyTables) {
            const std::string table = Table(t.logical);
            // The source is queried before the destination rows are deleted. If the source has no
            // rows, the delete still runs and the destination ends up empty for this examinee as
            // well.
            sql = "select * from " + table + " where PermitCardID=?";
            auto rows = src->QueryBySql(sql, id, err);
            if (!rows) return fail(std::string(t.queryFail) + (t.withStatement ? sql : ""));
            // Zero deleted rows is normal for an examinee not yet present here, so only a negative
            // result counts as failure. The insert below is stricter and needs at least one row.
            if (FADOCon->ExecuteSql("delete from " + table + " where PermitCardID=?", id, err) < 0)
                return fail("delete from " + table + " failed");
            const std::vector<std::string> cols = SplitStrict(t.columns, ',');
            std::string names, marks;
            // Names and marks are built in the same pass, so their counts agree. Three columns a,
            // b, c give three quoted names and "?,?,?".
            for (size_t i = 0; i < cols.size(); ++i) {
                names += (i ? "," : "") + QuoteJetIdentifier(cols[i]);
                marks += i ? ",?" : "?";
            }
            const std::string insert = "insert into " + table + " (" + names + ") values (" + marks + ")";
            for (rows->First(); !rows->Eof(); rows->Next()) {
                // The first value is the given card number, which is why the column loop starts at
                // 1. Values must be pushed in the order of cols, since the marks are positional.
                Json params = Json::array({strPermitCardId});
                for (size_t i = 1; i < cols.size(); ++i) {
                    TField f = rows->FieldByName(cols[i]);
                    const bool number = std::string(t.numbers).find("," + cols[i] + ",") != std::string::npos;
                    if (number) {
                        params.push_back(ValueAsJson(f.Value()));
                    } else if (cols[i] == "PfDate" && !f.IsNull()) {
                        // The date may be stored as a number or as text, depending on the source.
                        // Both are brought to one text form, where nn stands for minutes. Text
                        // that cannot be parsed is passed on unchanged rather than dropped.
                        const TValue& v = f.Value();
                        std::optional<TDateTime> dt;
                        if (v.kind() == TValue::Kind::Integer || v.kind() == TValue::Kind::Float)
                            dt = f.AsFloat();
                        else dt = tryStrToDateTime(f.AsString());
                        params.push_back(dt ? FormatDateTime("yyyy-mm-dd hh:nn:ss", *dt) : f.AsString());
                    } else {
                        // A NULL text, including a NULL PfDate, is stored as an empty string.
                        params.push_back(f.IsNull() ? std::string() : f.AsString());
                    }
                }
                // strSql outlives this call and holds the last insert text attempted, without its
                // parameter values.
                strSql = insert;
                if (FADOCon->ExecuteSql(insert, params, err) <= 0)
                    return fail(std::string(t.insertFail) + insert);
            }
        }
        // The flag is written only after the result tables are in place. No matching row counts as
        // failure, so the examinee must already exist in this database's tStuInfo; otherwise all
        // copied rows are rolled back.
        if (FADOCon->ExecuteSql("update " + Table("tStuInfo") + " set PfIsOk=? where PermitCardID=?",
                                Json::array({flag, strPermitCardId}), err) <= 0)
            return fail("获取考生评分标志失败！" + strPermitCardId);
        FADOCon->CommitTrans();
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

// Selects the whole result table, with no filter by examinee or session.
IBAL::DataSet TBAL::Kw_GetPfResult() {
    return KwSelect([&] { return TStatement{"select * from " + Table("tResult")}; }, {});
}

// Clears only the three flags in tStuInfo and leaves the result rows alone. A later KwVerifyCounts
// therefore sets pfisok again from isok if a tResult row exists. An unknown card number returns
// false without a log line.
bool TBAL::Kw_ResetPfState(const std::string& strPermitCardId) {
    try {
        return KwExecute({"update " + Table("tStuInfo") +
                              " set VerifyState=0,packstructisok=0,pfisok=0 where PermitCardID=?",
                          {strPermitCardId}}) > 0;
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.Kw_ResetPfState", e.what());
        return false;
    }
}

// ---- verification sums ----------------------------------------------------------------------

bool TBAL::KwVerifyCounts(int kcid, int OrderID, std::string& errinfo) {
    // OrderID 0 means the whole session, any other value one subject of it. The work runs in a
    // fixed order: derive the flags, count them, store the counts. The counts read what the
    // updates wrote, so the steps cannot be swapped. No transaction is opened here, so the flag
    // updates remain when a later count fails.
    const bool subject = OrderID != 0;
    const char* op = subject ? "Kw_VerifySum2" : "Kw_VerifySum";
    const std::string stu = Table("tStuInfo"), specialty = Table("tStuInfoSpecialty"),
                      result = Table("tResult");
    // The rows counted: the session's examinees, or the subject rows of the session.
    const std::string own = subject ? specialty : stu;
    // The session column is named newkcid in tStuInfo but kcid in tStuInfoSpecialty. ownParams
    // must follow the placeholders of this condition.
    const std::string ownWhere = subject ? "kcid=? and OrderID=?" : "newkcid=?";
    const Json ownParams = subject ? Json::array({kcid, OrderID}) : Json::array({kcid});

    // Flags from the result rows, then the verification state from the flags; each statement's
    // own result is of no concern here.
    const std::string key = subject ? "permitcardid2" : "permitcardid";
    // Copies isok into pfisok. An examinee without a result row keeps the old value, and one with
    // both a 1 row and a 0 row ends at 0, because 0 runs last. A session run binds only the two ok
    // values; a subject run puts kcid and OrderID between them.
    for (int ok : {1, 0})
        KwExecute({"update " + own + " set pfisok = ? where " +
                       (subject ? ownWhere + " and " : std::string()) + key +
                       " in (select permitcardid from " + result + " where isok=?)",
                   subject ? Json::array({ok, kcid, OrderID, ok}) : Json::array({ok, ok})});
    // The order sets the priority, since a later statement overwrites an earlier one:
    // packstructisok 2 together with PfIsOk 2 ends as state 3, not 2. A row matching none of them,
    // such as packstructisok 1 with PfIsOk 0, keeps its previous state. The %s takes the subject
    // condition or nothing.
    const char* verify[] = {"VerifyState=1 where %sPfIsOk=1 and packstructisok=1",
                            "VerifyState=2 where %spackstructisok=2", "VerifyState=3 where %sPfIsOk=2"};
    for (const char* v : verify)
        KwExecute({"update " + own + " set " + Format(v, subject ? "kcid=? and OrderID=? and " : ""),
                   subject ? Json::array({kcid, OrderID}) : Json::array()});

    // A count: the first column of the first row (0 without a row) or the number of rows.
    auto count = [&](const TStatement& st, bool rows, const char* failText, int64_t& out) {
        std::string errMsg;
        int err = 0;
        DataSet ds = Query(st, err, errMsg);
        if (!ds) {
            errinfo = failText;
            return false;
        }
        // Used with the select distinct queries, where each row is one examinee, so the number of
        // rows is the count.
        if (rows) out = ds->RecordCount();
        else out = ds->IsEmpty() || ds->Fields(0).IsNull() ? 0 : ds->Fields(0).AsLargeInt();
        return true;
    };
    int64_t stuCount = 0, notStart = 0, outOfLine = 0, absent = 0, single = 0, makeup = 0, packOk = 0,
            packErr = 0, pfOk = 0, pfErr = 0;
    const std::string specialtyOrder = subject ? " and OrderID=?" : "";
    const Json specialtyParams = subject ? Json::array({kcid, OrderID}) : Json::array({kcid});
    // Read by kcid alone even for a subject, so a subject starts from the session's registered
    // number.
    if (!count({"select StuCount from " + Table("tExamTime") + " where kcid=?", {kcid}}, false,
               "查询 报考人数失败！", stuCount))
        return false;
    // A missing ksstate counts as not started. The parentheses matter because "and" binds tighter
    // than "or": without them, rows with ksstate 0 from every other session would be counted too.
    if (!count({"select count(*) from " + own + " where ( ksstate=0 or ksstate is null )and " + ownWhere,
                ownParams},
               false, subject ? "计算 未考试人数 失败！" : "计算 为考试人数 失败！", notStart))
        return false;
    const std::string joined = subject ? specialty : stu;
    // Alias a is the record table and b the examinee table. The session is taken from b, while the
    // subject's OrderID is taken from a.
    const std::string joinWhere = subject ? "b.kcid =? and a.OrderID=?" : "b.newkcid =?";
    // Distinct makes an examinee with two records count once.
    if (!count({"select distinct a.PermitCardID from " + Table("tGetOutOfLineStudent") + " a inner join " +
                    joined + " b on a.PermitCardID=b.PermitCardID where " + joinWhere,
                ownParams},
               true, "计算违规人数 失败！", outOfLine))
        return false;
    // Both sides have to agree: the record needs TagState 0 and the examinee row isAbsent 1.
    if (!count(
            {"select distinct a.PermitCardID from " + Table("tAbsentStudent") + " a inner join " + joined +
                 " b on a.PermitCardID=b.PermitCardID where a.TagState=0 and b.isAbsent=1 and " + joinWhere,
             ownParams},
            true, "计算缺考人数 失败！", absent))
        return false;
    // Read from tStuInfoSpecialty in both modes, because the flag is looked up per subject row.
    // For a session, distinct keeps an examinee flagged in two subjects from counting twice. The
    // makeup count below works the same way.
    if (!count({"select distinct PermitCardID from " + specialty + " where SingleExam=1 and kcid =?" +
                    specialtyOrder,
                specialtyParams},
               true, "计算单机作答 失败！", single))
        return false;
    if (!count({"select distinct PermitCardID from " + specialty + " where IsMakeupExam=1 and kcid =?" +
                    specialtyOrder,
                specialtyParams},
               true, "计算补考人数 失败！", makeup))
        return false;
    // Ends in "and" so that each of the four flag counts only appends its condition, which is a
    // constant. ownParams alone therefore fits all four.
    const std::string ofOwn = "select count(*) from " + own + " where " + ownWhere + " and ";
    if (!count({ofOwn + "packstructisok=1", ownParams}, false, "查询作答包完整数 失败！", packOk))
        return false;
    if (!count({ofOwn + "packstructisok=2", ownParams}, false, "查询作答包异常数 失败！", packErr))
        return false;
    if (!count({ofOwn + "PfIsOk=1", ownParams}, false, "查询评分通过数 失败！", pfOk)) return false;
    if (FLog) {
        try {
            FLog->Debug("", "评分通过数：" + std::to_string(pfOk));
        } catch (const std::exception&) {
            // A trace that cannot be written changes nothing.
        }
    }
    if (!count({ofOwn + "PfIsOk=2", ownParams}, false, "查询评分异常数 失败！", pfErr)) return false;

    // StuCount is set only for a subject. For a session, tExamTime is the table it was just read
    // from.
    TStatement upd{
        "update " + (subject ? Table("tExamTimeSpecialty") : Table("tExamTime")) + " set " +
        (subject ? "StuCount=?, " : "") +
        "ExamCount=?, AbsentCount=?, GetOutOfLine=?, NotStart=?, PackStructOk=?, PackStructErr=?, PfOk=?, "
        "PfErr=?, SingleExam=?, MakeupExam=? where kcid=?" +
        specialtyOrder};
    if (subject) upd.params.push_back(stuCount);
    // The order must match the set list above. ExamCount is the registered number less those not
    // started, so 120 registered and 15 not started give 105. Absentees are not subtracted
    // separately.
    for (int64_t v :
         {stuCount - notStart, absent, outOfLine, notStart, packOk, packErr, pfOk, pfErr, single, makeup})
        upd.params.push_back(v);
    for (const Json& v : specialtyParams) upd.params.push_back(v);
    // Zero updated rows is a failure, so the session or subject must already have its row in the
    // table being updated.
    if (KwExecute(upd) <= 0) {
        errinfo = subject ? "更新统计数据2失败" : "更新统计数据失败";
        WriteLog(FLog, lt_Debug, std::string("TBAL.") + op,
                 errinfo + " , errcode:" + std::to_string(nErrCode));
        return false;
    }
    return true;
}

// Counts the session first, then each of its subjects, and stops at the first failure. Figures
// already stored for the session or earlier subjects stay.
bool TBAL::Kw_VerifySum(const Json& js, std::string& errinfo) {
    try {
        const int64_t kcid = JsInt(js, "kcid");
        // A missing kcid reads as 0 and is refused here along with negative values.
        if (kcid <= 0) {
            errinfo = Format("无效场次（%lld）", static_cast<long long>(kcid));
            return false;
        }
        if (!FADOCon) throw EDatabaseError("No database access object");
        std::string err;
        if (!KwVerifyCounts(static_cast<int>(kcid), 0, err)) {
            errinfo = err;
            return false;
        }
        std::string errMsg;
        int code = 0;
        DataSet ds = Query({"select OrderID from " + Table("tExamTimeSpecialty") + " where KcID=?", {kcid}},
                           code, errMsg);
        if (!ds) {
            errinfo = "查询场次科目信息 失败！";
            return false;
        }
        // An errinfo set by a failing subject is passed straight to the caller.
        for (ds->First(); !ds->Eof(); ds->Next())
            if (!Kw_VerifySum2(static_cast<int>(kcid), ds->Fields(0).AsInteger(), errinfo)) return false;
        return true;
    } catch (const std::exception& e) {
        errinfo = e.what();
        WriteLog(FLog, lt_Error, "TBAL.Kw_VerifySum", e.what());
        return false;
    }
}

// Runs the same count for one subject, either from the loop in Kw_VerifySum or directly. A kcid of
// 0 or less returns false and leaves errinfo as it was.
bool TBAL::Kw_VerifySum2(int kcid, int OrderID, std::string& errinfo) {
    if (kcid <= 0) return false;
    try {
        if (!FADOCon) throw EDatabaseError("No database access object");
        std::string err;
        if (!KwVerifyCounts(kcid, OrderID, err)) {
            errinfo = err;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        errinfo = e.what();
        WriteLog(FLog, lt_Error, "TBAL.Kw_VerifySum2", e.what());
        return false;
    }
}

// ---- verification state ---------------------------------------------------------------------

bool TBAL::Kw_SaveVerifyState(const Json& js, std::string& errinfo) {
    // The OrderID at the top level of the input decides between the two variants. Only this read
    // needs the try, since KwSaveVerify turns its own exceptions into errinfo.
    try {
        if (JsInt(js, "OrderID") > 0) return Kw_SaveVerifyState2(js, errinfo);
    } catch (const std::exception& e) {
        errinfo = std::string("执行出现异常:") + e.what();
        return false;
    }
    return KwSaveVerify(js, errinfo, false);
}

bool TBAL::Kw_SaveVerifyState2(const Json& js, std::string& errinfo) {
    return KwSaveVerify(js, errinfo, true);
}

// Writes in sequence to tStuInfo, the subject row if asked for, tBase2, tStudentQuestions2 and
// tResult. The first failure ends the call, and since no transaction is opened here, earlier
// writes are not undone by it.
bool TBAL::KwSaveVerify(const Json& js, std::string& errinfo, bool subject) {
    try {
        // Looking up a member in a JSON value that is not an object just finds nothing, so without
        // this check such input would read as a set of empty texts and zeros.
        if (!js.is_object()) throw EDatabaseError("Not a JSON object");
        std::string id = JsText(js, "permitcardid");
        const int64_t newkcid = JsInt(js, "newkcid");
        // Card number and session must both match an existing row; an examinee moved to another
        // session is reported as a failed update.
        if (KwExecute(
                {"update " + Table("tStuInfo") +
                     " set verifystate=?, packstructisok=?, pfisok=? where permitcardid=? and newkcid=?",
                 {JsInt(js, "verifystate"), JsInt(js, "structisok"), JsInt(js, "pfisok"), id, newkcid}}) <=
            0) {
            errinfo = "更新考生信息失败，学籍号：" + id;
            return false;
        }
        auto pr = js.find("paperresult");
        // A state without a paper result is complete at this point. In the subject variant this
        // also means that the subject row is not touched.
        if (pr == js.end() || pr->is_null()) return true;
        const Json& r = *pr;
        if (subject) {
            // From here on id is the card number inside paperresult, matched against permitcardid2
            // and used as the key of the three tables below. The flags still come from the outer
            // object, from the members ending in 2, while OrderID comes from the paper result.
            id = JsText(r, "permitcardid");
            if (KwExecute({"update " + Table("tStuInfoSpecialty") +
                               " set verifystate=?, packstructisok=?, pfisok=? where permitcardid2=? and "
                               "kcid=? and "
                               "OrderID=?",
                           {JsInt(js, "verifystate2"), JsInt(js, "structisok2"), JsInt(js, "pfisok2"), id,
                            newkcid, JsInt(r, "OrderID")}}) <= 0) {
                errinfo = "更新考生明细信息失败，学籍号2：" + id;
                return false;
            }
        }
        auto exists = [&](const char* logical) {
            std::string errMsg;
            int code = 0;
            DataSet ds =
                Query({"select PermitCardID from " + Table(logical) + " where PermitCardID=? and newkcid=?",
                       {id, newkcid}},
                      code, errMsg);
            // A failed query must not be taken for "no row", which would lead to an insert beside
            // an existing row.
            if (!ds) throw EDatabaseError(errMsg);
            return !ds->IsEmpty();
        };
        // Works on its own copy of params and returns it, so the caller has to assign the result.
        // The names must be listed in placeholder order. An empty {} arrives as null and becomes
        // an array at the first push_back.
        auto texts = [&](Json params, std::initializer_list<const char*> names) {
            for (const char* n : names) params.push_back(JsText(r, n));
            return params;
        };

        // The paper result.
        const std::string base2 = Table("tBase2");
        TStatement st;
        if (!exists("tBase2")) {
            st.sql =
                "insert into " + base2 +
                "(NewKcID, PermitCardID, KMName, PaperID, ParamID, LeftTime, TKHashCode, QuestionTypeID, "
                "RandomSubjectIDList, AnswerList, RandomList, uAnsList, QuestionOrder, PaperCode) "
                "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
            st.params = texts({newkcid, id}, {"kmname", "paperid", "paramid"});
            // Bound as an integer, so it is pushed between two groups of texts to land on its
            // place, the sixth of the fourteen values.
            st.params.push_back(JsInt(r, "lefttime"));
            st.params = texts(st.params, {"tkhaskcode", "questiontypeid", "randomsubjectidlist", "answerlist",
                                          "randomlist", "uansList", "QuestionOrder", "PaperCode"});
        } else {
            // RandomList comes before AnswerList here but after it in the insert, and the member
            // lists follow each statement's own order. Copying one list to the other would swap
            // the two values.
            st.sql =
                "update " + base2 +
                " set NewKcID=?, KMName=?, PaperID=?, ParamID=?, LeftTime=?, TKHashCode=?, QuestionTypeID=?, "
                "RandomSubjectIDList=?, RandomList=?, AnswerList=?, uAnsList=?" +
                std::string(subject ? ", QuestionOrder=?, PaperCode=?" : "") +
                " where PermitCardID=? and newkcid=?";
            st.params = texts({newkcid}, {"kmname", "paperid", "paramid"});
            st.params.push_back(JsInt(r, "lefttime"));
            st.params = texts(st.params, {"tkhaskcode", "questiontypeid", "randomsubjectidlist", "randomlist",
                                          "answerlist", "uansList"});
            // Without a subject these two columns keep their stored values on an update, although
            // an insert fills them in either variant.
            if (subject) st.params = texts(st.params, {"QuestionOrder", "PaperCode"});
            // The where values come last because their placeholders are at the end of the
            // statement.
            st.params.push_back(id);
            st.params.push_back(newkcid);
        }
        if (KwExecute(st) <= 0) {
            errinfo = "更新考生tbase2 失败！，" + id;
            return false;
        }

        // The per-question scores.
        const std::string sq2 = Table("tStudentQuestions2");
        // Both branches read the same five members in the same order. QuestionID receives the
        // whole randomsubjectidlist, the text also stored in tBase2.
        if (!exists("tStudentQuestions2"))
            st = {"insert into " + sq2 +
                      "(NewKcID,PermitCardID,QuestionTypeID,QuestionID,Score,StandScore,Coefficient) "
                      "values(?,?,?,?,?,?,?)",
                  texts({newkcid, id},
                        {"questiontypeid", "randomsubjectidlist", "Score", "StandScore", "Coefficient"})};
        else
            st = {"update " + sq2 +
                      " set QuestionTypeID=?,QuestionID=?,Score=?,StandScore=?,Coefficient=? where "
                      "PermitCardID=? and "
                      "newkcid=?",
                  texts({}, {"questiontypeid", "randomsubjectidlist", "Score", "StandScore", "Coefficient"})};
        // Tells the branches apart by the statement's first word. The insert already carries
        // session and card number in front, while the update needs them appended for its where
        // clause.
        if (st.sql.rfind("update", 0) == 0) {
            st.params.push_back(id);
            st.params.push_back(newkcid);
        }
        if (KwExecute(st) <= 0) {
            errinfo = "更新考生 tStudentQuestions2 失败！，" + id;
            return false;
        }

        // The result row.
        const std::string res = Table("tResult");
        const std::initializer_list<const char*> scores = {
            "ChoiceScore",    "AnyChoiceScore", "JudgeScore", "FillScore",    "SimpleScore",
            "OperationScore", "MixScore",       "TotalScore", "WrittenScore", "TotalAllScore"};
        // One list serves both the insert and the update. It must stay in step with cols below:
        // ten scores, two integers, three texts, one integer and two texts make 18 values.
        Json values = texts(Json::array(), scores);
        values.push_back(JsInt(r, "PfTimes"));
        values.push_back(JsInt(r, "IsOK"));
        values = texts(values, {"OperationDesc", "PfDate", "PaperId"});
        values.push_back(JsInt(r, "ParamId"));
        values = texts(values, {"KMid", "StuAnsHashCode"});
        const char* cols[] = {"ChoiceScore",   "AnyChoiceScore", "JudgeScore", "FillScore",
                              "SimpleScore",   "OperationScore", "MixScore",   "TotalScore",
                              "WrittenScore",  "TotalAllScore",  "PfTimes",    "IsOK",
                              "OperationDesc", "PfDate",         "PaperId",    "ParamId",
                              "KMid",          "StuAnsHashCode"};
        if (!exists("tResult")) {
            std::string names = "NewKcID,PermitCardID";
            for (const char* c : cols) names += std::string(",") + c;
            // The 20 placeholders are the two key columns plus the 18 in cols. Adding a result
            // column means changing cols, values and this number together.
            st = {"insert into " + res + "(" + names + ") values(" + SqlPlaceholders(20) + ")",
                  Json::array({newkcid, id})};
            for (const Json& v : values) st.params.push_back(v);
        } else {
            std::string sets;
            // The comma goes in front of each entry but the first, giving
            // "ChoiceScore=?,AnyChoiceScore=?" and so on.
            for (const char* c : cols) sets += (sets.empty() ? "" : ",") + std::string(c) + "=?";
            st = {"update " + res + " set " + sets + " where PermitCardID=? and newkcid=?", values};
            st.params.push_back(id);
            st.params.push_back(newkcid);
        }
        if (KwExecute(st) <= 0) {
            errinfo = "更新考生 tResult 失败！，" + id;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        // Exceptions, including a failed existence query or a malformed integer, are reported only
        // through errinfo; nothing is logged here.
        errinfo = std::string("执行出现异常:") + e.what();
        return false;
    }
}

}  // namespace qx
