// The exam-affairs writes of examinee and session state: the examinee state machine, batch
// state reports, session start, end and reset, moving an examinee, and the session marks.
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/clock.h"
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

// KwJsDateTime and the end time in qx_ChangeKsState both use this mask, in which nn is the minutes
// because mm is the month. It stops at whole seconds, so two moments within one second become the
// same text.
constexpr const char* kDateTimeMask = "yyyy-mm-dd hh:nn:ss";

// Blocks the calling thread. KW_ChangeKsState waits this long between a write and its check, and
// again before it goes round for another attempt.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Attempt 2 on session A7 with state 3 reads "2: A7 = 3". The buffer holds just the number, colon
// and blank, so 32 bytes fit the longest int; the session code is joined as a string and cannot
// overrun it.
std::string AttemptDetail(int attempt, const std::string& code, int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d: ", attempt);
    return buf + code + " = " + std::to_string(n);
}

// Hands back a reference into js, so the caller's object must outlive it. A missing member throws,
// but a member that is present and null is returned, and each reader decides for itself what null
// means.
const nlohmann::json& Member(const nlohmann::json& js, const char* name) {
    if (!js.is_object()) throw EDatabaseError(std::string("Not a JSON object where ") + name + " is read");
    auto it = js.find(name);
    if (it == js.end()) throw EDatabaseError(std::string("JSON member missing: ") + name);
    return *it;
}

}  // namespace

// ---- helpers --------------------------------------------------------------------------------

int64_t TBAL::KwJsInt(const Json& js, const char* name) {
    // The type tests go from number to boolean to text; null, arrays and nested objects match none
    // of them and end in the throw at the bottom.
    const Json& v = Member(js, name);
    if (v.is_number_integer()) return v.get<int64_t>();
    // The cast cuts toward zero and does not round: 2.9 gives 2 and -2.9 gives -2.
    if (v.is_number_float()) return static_cast<int64_t>(v.get<double>());
    // True becomes -1, not 1, so a statement or comparison fed from a JSON boolean must expect -1.
    if (v.is_boolean()) return v.get<bool>() ? -1 : 0;
    if (v.is_string()) return KwNumber(v.get<std::string>(), name);
    throw EDatabaseError(std::string("JSON member is not an integer: ") + name);
}

std::string TBAL::KwJsText(const Json& js, const char* name) {
    const Json& v = Member(js, name);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number_float()) return FloatToStr(v.get<double>());
    // Null reads as empty text here, while KwJsInt refuses it. dateOrNull in Kw_SaveKsInfoToDb
    // relies on this to treat null and "" alike. A boolean is refused.
    if (v.is_null()) return {};
    throw EDatabaseError(std::string("JSON member is not a text: ") + name);
}

std::string TBAL::KwJsDateTime(const Json& js, const char* name) {
    const Json& v = Member(js, name);
    double dt = 0;
    // The value has to be a date-time number, either as a JSON number or as text that parses as
    // one after trimming. Null and empty text throw, so a caller with an optional date must test
    // for them first.
    if (v.is_number()) {
        dt = v.get<double>();
    } else if (v.is_string()) {
        auto parsed = tryStrToFloat(Trim(v.get<std::string>()));
        if (!parsed) throw EDatabaseError(std::string("JSON member is not a date-time number: ") + name);
        dt = *parsed;
    } else {
        throw EDatabaseError(std::string("JSON member is not a date-time number: ") + name);
    }
    return FormatDateTime(kDateTimeMask, dt);
}

TBAL::Json TBAL::KwJsObject(const std::string& text) {
    Json js;
    try {
        js = Json::parse(text);
    } catch (const std::exception& e) {
        // Parser errors are turned into EDatabaseError, so callers meet one exception type for
        // malformed text, for a wrong top-level type and for a missing member.
        throw EDatabaseError(std::string("Not a JSON object: ") + e.what());
    }
    if (!js.is_object()) throw EDatabaseError("Not a JSON object: " + text);
    return js;
}

// Runs one statement for the writers in this class. It leaves the SQL text in strSql and the error
// code in nErrCode, both overwritten by the next call, and returns the count from ExecuteSql.
// Callers read a negative count as failure, and some also read zero as failure.
int TBAL::KwExecute(const TStatement& st) {
    if (!FADOCon) throw EDatabaseError("No database access object");
    strSql = st.sql;
    return FADOCon->ExecuteSql(st.sql, st.params, nErrCode);
}

// ---- session state --------------------------------------------------------------------------

bool TBAL::qx_ChangeKsState(const Json& js, int n, const std::string& examTimeBH, int attempt,
                            TStatement& check) {
    TStatement st;
    try {
        // The write and its proof are built side by side: st changes the session row, and check
        // receives a query that finds the row only if it holds the values just written. The caller
        // runs check after the commit, so a column added to the update should be added to check
        // too.
        if (!FADOCon->BeginTrans()) throw EDatabaseError("Cannot begin a transaction");
        WriteLog(FLog, lt_Debug, "TBAL.KW_ChangeKsState",
                 "更改考试状态 QXDEBUG: " + AttemptDetail(attempt, examTimeBH, n));
        const std::string table = Table("tExamTime");
        // The order of these two parameters matters: qx_CheckKsState takes the state for its log
        // line from position 1. Further conditions are appended behind them.
        check = {"select 1 from " + table + " where examTimeBH=? and KsState=?", {examTimeBH, n}};
        // State 2 needs startexamtime, tkid, tactic, paperid and moduleid in the JSON. If one is
        // missing the read throws, and the transaction is rolled back before any statement has
        // run.
        if (n == 2) {
            const std::string start = KwJsDateTime(js, "startexamtime");
            const int64_t tkid = KwJsInt(js, "tkid"), tactic = KwJsInt(js, "tactic"),
                          paperid = KwJsInt(js, "paperid");
            const std::string moduleid = KwJsText(js, "moduleid");
            st = {
                "update " + table +
                    " set KsState=?,StartExamTime=?,tkid=?,tactic=?,paperid=?,moduleid=? where examTimeBH=?",
                {n, start, tkid, tactic, paperid, moduleid, examTimeBH}};
            check.sql += " and StartExamTime=? and tkid=? and tactic=? and moduleid=? and paperid=?";
            // These follow the placeholders of the check, where moduleid stands before paperid;
            // the update above has them the other way round. Each value must keep its own
            // statement's order.
            for (const Json& v : {Json(start), Json(tkid), Json(tactic), Json(moduleid), Json(paperid)})
                check.params.push_back(v);
        } else if (n == 3) {
            // The clock is read once and the text is used in both statements. A second reading
            // could fall in the next second, and the check would then miss a row that was written
            // correctly.
            const std::string end = FormatDateTime(kDateTimeMask, m_clock.Now());
            st = {"update " + table + " set KsState=?,EndExamTime=? where examTimeBH=?",
                  {n, end, examTimeBH}};
            check.sql += " and EndExamTime=?";
            check.params.push_back(end);
        } else {
            st = {"update " + table + " set KsState=? where examTimeBH=?", {n, examTimeBH}};
        }
        // The row count is not looked at here. An update that matches no session still commits and
        // returns true, and it is the later check that finds no row and causes another attempt.
        KwExecute(st);
        FADOCon->CommitTrans();
        return true;
    } catch (const std::exception& e) {
        // Also reached when BeginTrans itself failed, so the rollback may throw; it has its own
        // handler so that the first error is still the one logged. The logged SQL is empty if the
        // failure came before the statement was built.
        try {
            FADOCon->RollBackTrans();
        } catch (const std::exception&) {
            // The failure below is what the caller needs to see.
        }
        WriteLog(FLog, lt_Error, "TBAL.KW_ChangeKsState",
                 "更改考试状态失败 QXDEBUG: \r\n" + st.sql + "\r\n" + e.what());
        return false;
    }
}

bool TBAL::qx_CheckKsState(const TStatement& check, const std::string& examTimeBH, int attempt) {
    const int n =
        check.params.size() > 1 && check.params[1].is_number_integer() ? check.params[1].get<int>() : 0;
    WriteLog(FLog, lt_Debug, "TBAL.KW_ChangeKsState",
             "检查考试状态 QXDEBUG: " + AttemptDetail(attempt, examTimeBH, n));
    // An empty session number counts as confirmed without a query, so KW_ChangeKsState ends with
    // true after the first write that did not throw.
    if (examTimeBH.empty()) return true;
    std::string errMsg;
    int err = 0;
    DataSet ds = Query(check, err, errMsg);
    // A query that fails and a query that finds no row both return false, and the caller retries
    // either way; the failed query is told apart by its own log entry.
    if (!ds) {
        WriteLog(FLog, lt_Error, "TBAL.KW_ChangeKsState",
                 "检查考试状态失败 QXDEBUG: \r\n" + check.sql + "\r\n" + errMsg);
        return false;
    }
    return !ds->IsEmpty();
}

bool TBAL::KW_ChangeKsState(const std::string& strJson, const std::string& examTimeBH) {
    if (!FADOCon) return false;
    // Each round parses, writes, waits and checks, and the first confirmed round returns true.
    // Three failed writes cost 300 ms of pauses; three failed checks cost 600 ms, because those
    // rounds pause both before and after the check.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Json js;
        int n = 0;
        bool parsed = true;
        try {
            js = KwJsObject(strJson);
            n = static_cast<int>(KwJsInt(js, "ksstate"));
        } catch (const std::exception& e) {
            // Text that does not parse, or has no usable ksstate, uses up the attempt like a
            // failed write. When parsing is what failed, n is still 0, and that is the state shown
            // in the log line.
            parsed = false;
            WriteLog(FLog, lt_Error, "TBAL.KW_ChangeKsState",
                     std::string("更改考试状态失败 QXDEBUG: \r\n\r\n") + e.what());
        }
        TStatement check;
        if (!parsed || !qx_ChangeKsState(js, n, examTimeBH, attempt, check)) {
            WriteLog(FLog, lt_Error, "TBAL.KW_ChangeKsState",
                     "更新考试状态失败 QXDEBUG: " + AttemptDetail(attempt, examTimeBH, n));
            Pause();
            continue;
        }
        Pause();
        if (qx_CheckKsState(check, examTimeBH, attempt)) {
            WriteLog(FLog, lt_Debug, "TBAL.KW_ChangeKsState",
                     "更改考试状态OK QXDEBUG: " + AttemptDetail(attempt, examTimeBH, n));
            return true;
        }
        WriteLog(FLog, lt_Error, "TBAL.KW_ChangeKsState",
                 "检查考试状态失败 QXDEBUG: " + AttemptDetail(attempt, examTimeBH, n));
        Pause();
    }
    return false;
}

void TBAL::KW_SetExamTimeLeft(const std::string& strJson, const std::string& examTimeBH) {
    if (!FADOCon) return;
    // Errors are not caught here: bad JSON or a missing ExamTimeLeft reaches the caller as
    // EDatabaseError, while a missing access object just returns.
    const Json js = KwJsObject(strJson);
    const int64_t left = KwJsInt(js, "ExamTimeLeft");
    KwExecute(
        {"update " + Table("tExamTime") + " set ExamTimeLeft=? where examTimeBH=?", {left, examTimeBH}});
}

void TBAL::KW_SetExamPaperStatus(const std::string& jsInfo, const std::string& examTimeBH) {
    if (!FADOCon) return;
    const Json js = KwJsObject(jsInfo);
    const int64_t status = KwJsInt(js, "paper_status");
    // The time is stored as the text that arrived and does not pass through KwJsDateTime, so the
    // sender decides its format. Both members are read before the statement runs, so a missing one
    // leaves the row untouched.
    const std::string time = KwJsText(js, "paper_time");
    KwExecute({"update " + Table("tExamTime") + " set paper_status=?,paper_time=? where examTimeBH=?",
               {status, time, examTimeBH}});
}

void TBAL::KW_SetExamPaper_auth_Status(const std::string& jsInfo, const std::string& examTimeBH) {
    if (!FADOCon) return;
    const Json js = KwJsObject(jsInfo);
    const int64_t status = KwJsInt(js, "auth_status");
    // Handled like paper_time above: a null time is written as empty text.
    const std::string time = KwJsText(js, "auth_time");
    KwExecute({"update " + Table("tExamTime") + " set auth_status=?,auth_time=? where examTimeBH=?",
               {status, time, examTimeBH}});
}

void TBAL::KW_SetExamTime_upload_status(const std::string& jsInfo, const std::string& KcID) {
    if (!FADOCon) return;
    const Json js = KwJsObject(jsInfo);
    const int64_t status = KwJsInt(js, "upload_status");
    const std::string time = KwJsText(js, "upload_time");
    // A session number that is not a number selects no session (the statement would fail).
    int64_t kc = 0;
    try {
        // Just this conversion is guarded. The JSON has been read by now, so faulty JSON still
        // throws to the caller even when the session number is unusable too.
        kc = KwNumber(KcID, "session number");
    } catch (const EDatabaseError&) {
        return;
    }
    KwExecute({"update " + Table("tExamTime") + " set upload_status=?,upload_time=? where KcID=?",
               {status, time, kc}});
}

bool TBAL::Kw_InitKc(const std::string& strExamtimebh) {
    const std::string source = "Kw_InitKc(" + strExamtimebh + ")";
    if (!FADOCon) {
        WriteLog(FLog, lt_Debug, std::string("TBAL.") + source, "No database access object");
        return false;
    }
    try {
        // The session row, its examinees and their stored work are reset in one transaction. The
        // inner try starts after BeginTrans has succeeded, so a rollback is attempted only for a
        // transaction that was opened; the outer one logs and returns false.
        if (!FADOCon->BeginTrans()) throw EDatabaseError("Cannot begin a transaction");
        try {
            const std::string stu = Table("tStuInfo");
            const Json code = Json::array({strExamtimebh});
            FADOCon->ExecuteSql(
                "update " + Table("tExamTime") +
                    " set ksState=0,StartExamTime=null,EndExamTime=null,getOutOfLine=0,NotStart=0,"
                    "PackStructOk=0,PackStructErr=0,PfOk=0,PfErr=0,ReExam=0 where examTimeBH=?",
                code);
            FADOCon->ExecuteSql(
                "update " + stu +
                    " set ksState=0,handPaperType=null,verifycode=null,lefttime=null,examProgress=null,"
                    "HandPaperTime=null,PaperId=null,ParamId=null,PackStructIsOk=null,PfIsOk=null,"
                    "VerifyState=0,IsAbsent=0,signin=0 where examTimeBH=?",
                code);
            // The deletes find their rows through the examinee table. That works after the update
            // above because it clears the exam fields but leaves examTimeBH and PermitCardID
            // alone; clearing either there would make these deletes match nothing.
            const std::string ofSession =
                " where PermitCardID in (select PermitCardID from " + stu + " where examTimeBH=?)";
            FADOCon->ExecuteSql("delete from " + Table("tBase") + ofSession, code);
            int err = 0;
            // This delete alone has its result tested, and a negative one is logged without
            // stopping the reset, so the remaining deletes and the commit still go ahead.
            if (FADOCon->ExecuteSql("delete from " + Table("tResult") + ofSession, code, err) < 0)
                WriteLog(FLog, lt_Error, std::string("TBAL.") + source,
                         "the session's results were not cleared");
            FADOCon->ExecuteSql("delete from " + Table("tStudentQuestions") + ofSession, code);
            FADOCon->ExecuteSql("delete from " + Table("tBase2") + ofSession, code);
            FADOCon->ExecuteSql("delete from " + Table("tStudentQuestions2") + ofSession, code);
            FADOCon->CommitTrans();
            return true;
        } catch (...) {
            FADOCon->RollBackTrans();
            throw;
        }
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Debug, std::string("TBAL.") + source, e.what());
        return false;
    }
}

// ---- examinee state -------------------------------------------------------------------------

bool TBAL::KW_SetStuNewKcID(const std::string& permitcardid, int nNewKcID, const std::string& strExamTimeBh) {
    try {
        // Moving an examinee also clears the exam progress, marks and codes of the old session in
        // the same statement. The cleared fields get 0 or empty text here, whereas Kw_InitKc sets
        // several of them to null.
        const int rows = KwExecute(
            {"update " + Table("tStuInfo") +
                 " set "
                 "NewKcID=?,ExamTimeBH=?,KsState=0,HandPaperType=0,VerifyState=0,ExamProgress=0,LeftTime=0,"
                 "TKNo=0,PaperId=0,ParamId=0,packstructisok=0,pfisok=0,signin=0,IsAbsent=0,verifyCode='',"
                 "TKHashCode='' where PermitCardID=?",
             {nNewKcID, strExamTimeBh, permitcardid}});
        // A card number that matches no examinee gives zero rows and so false. Without an access
        // object KwExecute throws, which the handler below also turns into false.
        const bool result = rows > 0;
        WriteLog(FLog, lt_Debug, "TBAL.KW_SetStuNewKcID",
                 "permitcardid:" + permitcardid + ",result:" + (result ? "-1" : "0"));
        return result;
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.KW_SetStuNewKcID", e.what());
        return false;
    }
}

bool TBAL::KwSaveBatch(const Json& jsStuList, std::string& errinfo, const char* failText,
                       const std::function<TStatement(const Json&)>& build) {
    errinfo.clear();
    if (!FADOCon) {
        errinfo = "No database access object";
        return false;
    }
    // Set once BeginTrans has succeeded, so the handler does not roll back a transaction that was
    // not opened.
    bool inTrans = false;
    try {
        if (!FADOCon->BeginTrans()) throw EDatabaseError("Cannot begin a transaction");
        inTrans = true;
        const Json& detail = Member(jsStuList, "detail");
        if (!detail.is_array()) throw EDatabaseError("JSON member is not an array: detail");
        // The list is saved whole or not at all. With three items of which the second matches no
        // examinee, the first write is undone, the third is not tried, and errinfo is failText
        // plus the second card number. An empty list commits and returns true.
        for (const Json& item : detail) {
            const std::string no = KwJsText(item, "permitcardid");
            if (KwExecute(build(item)) <= 0) {
                errinfo = failText + no;
                FADOCon->RollBackTrans();
                return false;
            }
        }
        FADOCon->CommitTrans();
        return true;
    } catch (const std::exception& e) {
        if (inTrans) {
            try {
                FADOCon->RollBackTrans();
            } catch (const std::exception&) {
                // Reported through errinfo below.
            }
        }
        // errinfo is already filled when the rollback inside the loop threw; the message naming
        // the examinee is then kept.
        if (errinfo.empty()) errinfo = e.what();
        return false;
    }
}

bool TBAL::KW_SaveKsStateToDB(const Json& jsStuList, std::string& errinfo) {
    // The reads in this callback happen inside the batch transaction, so an item lacking a member
    // throws and undoes the items before it.
    return KwSaveBatch(jsStuList, errinfo, "更新考生状态失败，学籍号：", [&](const Json& item) {
        return TStatement{
            "update " + Table("tStuInfo") + " set ksstate=?,handpapertype=? where PermitCardID=?",
            {KwJsInt(item, "ksstate"), KwJsInt(item, "handpapertype"), KwJsText(item, "permitcardid")}};
    });
}

bool TBAL::Kw_SaveKsInfoToDb(const Json& jsStuList, std::string& errinfo) {
    return KwSaveBatch(jsStuList, errinfo, "更新考生信息失败，学籍号：", [&](const Json& item) {
        // Blank or null becomes SQL null; other values must be date-time numbers. The member
        // itself has to be there, since a missing one throws and fails the batch.
        auto dateOrNull = [&](const char* name) -> Json {
            if (Trim(KwJsText(item, name)).empty()) return nullptr;
            return KwJsDateTime(item, name);
        };
        const std::string examtime = KwJsText(item, "examtime");
        TStatement st{
            "update " + Table("tStuInfo") +
            " set ksstate=?,handpapertype=?,moduleid=?,lefttime=?,examprogress=?,paperid=?,paramid=?,"
            "handpapertime=?,lastsavetime=?,hearttime=?,logintime=?,examtime=?,resetdelTime=?,"
            "IsMakeupExam=?,KYSYState=?,KYLYState=?,verifycode=? where PermitCardID=?"};
        // Eighteen values for eighteen placeholders, bound by position, with the card number last
        // for the where clause. JSON names are case-sensitive, so ResetDelTime and IsMakeupExam
        // must arrive spelled exactly so. examtime is passed on as text, unlike the dates around
        // it.
        st.params = {KwJsInt(item, "ksstate"),      KwJsInt(item, "handpapertype"),
                     KwJsText(item, "moduleid"),    KwJsInt(item, "lefttime"),
                     KwJsInt(item, "examprogress"), KwJsInt(item, "paperid"),
                     KwJsInt(item, "paramid"),      dateOrNull("handpapertime"),
                     dateOrNull("lastsavetime"),    dateOrNull("hearttime"),
                     dateOrNull("logintime"),       examtime.empty() ? Json(nullptr) : Json(examtime),
                     KwJsInt(item, "ResetDelTime"), KwJsInt(item, "IsMakeupExam"),
                     KwJsInt(item, "kysystate"),    KwJsInt(item, "kylystate"),
                     KwJsText(item, "verifycode"),  KwJsText(item, "permitcardid")};
        return st;
    });
}

bool TBAL::KW_SaveStuInfo2(const Json& jsStuInfo, std::string& errinfo) {
    try {
        if (!FADOCon) throw EDatabaseError("No database access object");
        const std::string table = Table("tStuInfoSpecialty");
        const std::string no = KwJsText(jsStuInfo, "permitcardid");
        const int64_t order = KwJsInt(jsStuInfo, "OrderID");
        TStatement st;
        // Both branches fill st with just the assignments and their values; the shared tail below
        // adds the table and the row condition. A new case should therefore supply neither
        // "update" nor "where".
        if (KwJsInt(jsStuInfo, "cmdtype") != 511) {
            switch (KwJsInt(jsStuInfo, "ksstate2")) {
            case 1: st = {"KsState=1,LoginTime=?", {KwJsDateTime(jsStuInfo, "logintime")}}; break;
            case 2: {
                const std::string examtime = KwJsText(jsStuInfo, "examtime2");
                // Without a start time the stored ExamTime is left as it is and not overwritten
                // with empty text.
                st = examtime.empty() ? TStatement{"KsState=2"}
                                      : TStatement{"KsState=2,ExamTime=?", {examtime}};
                break;
            }
            case 3:
                st = {"KsState=3,HandPaperTime=?,HandPaperType=?",
                      {KwJsText(jsStuInfo, "handpapertime"), KwJsInt(jsStuInfo, "handpapertype")}};
                break;
            case 4:
                // State 4 expects handpapertime as a date-time number and formats it, while state
                // 3 stores the text it is given.
                st = {"KsState=4,HandPaperTime=?,HandPaperType=?",
                      {KwJsDateTime(jsStuInfo, "handpapertime"), KwJsInt(jsStuInfo, "handpapertype")}};
                break;
            // Other states write nothing and still report success.
            default: return true;
            }
        } else {
            const int64_t sy2 = KwJsInt(jsStuInfo, "kysystate2");
            if (sy2 == 0) {
                const std::string examtime = KwJsText(jsStuInfo, "examtime2");
                // The state is raised to 2 but not lowered: 1 becomes 2, while 3 stays 3, so a
                // progress report arriving after the hand-in does not reopen the exam.
                st.sql = " KsState=IIF(KsState<2,2,KsState)";
                if (!examtime.empty()) {
                    st.sql += ",ExamTime=?";
                    st.params.push_back(examtime);
                }
                st.sql += ",ExamProgress=?,hearttime=?";
                st.params.push_back(KwJsText(jsStuInfo, "examprogress"));
                st.params.push_back(KwJsDateTime(jsStuInfo, "hearttime"));
            } else if (sy2 == 1) {
                // The new value comes from kysystate3 in this branch and the next; kysystate2 just
                // selects the column, 1 for KYSYState and 2 or 3 for KYLYState.
                st = {"KYSYState=?", {KwJsInt(jsStuInfo, "kysystate3")}};
            } else if (sy2 == 2 || sy2 == 3) {
                st = {"KYLYState=?", {KwJsInt(jsStuInfo, "kysystate3")}};
            } else {
                st = {"KYSYState=1"};
            }
        }
        // The card number and order are pushed last because their placeholders follow those of the
        // assignments. The row count is not examined, so true does not mean that a row matched.
        st.sql = "update " + table + " set " + st.sql + " where PermitCardID=? and OrderID=?";
        st.params.push_back(no);
        st.params.push_back(order);
        KwExecute(st);
        return true;
    } catch (const std::exception& e) {
        errinfo = e.what();
        return false;
    }
}

}  // namespace qx
