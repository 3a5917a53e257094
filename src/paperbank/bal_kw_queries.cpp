// The exam-affairs queries of TBAL: sessions, site, examinees and registers. Every value reaches
// the database as a bound parameter; the statements keep the meaning of the system's own texts.
#include <optional>

#include "base/strings.h"
#include "model/config/table_info.h"
#include "model/services/log_service.h"
#include "paperbank/bal.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "paperbank/sql_dialect.h"

namespace qx {
namespace {

// Error text KwSelect uses when FADOCon is null. It reaches the log only for queries that pass an
// operation name in their TKwFail.
constexpr const char* kNoDB = "No database access object";
// Log prefix meaning "exception:". The student-info and photo queries pass it as fail.prefix, so
// their log line reads prefix first, then the error text.
constexpr const char* kException = "异常：";
// Logged when KwSelect returned a null dataset, so a failed query can be told apart in the log
// from one that ran and found no rows.
constexpr const char* kSpecialtyNil = "获取tExamTimeSpecialty表信息nil";
// Logged when the tExamTimeSpecialty query ran but produced no rows for the session.
constexpr const char* kSpecialtyEmpty = "获取tExamTimeSpecialty表信息empty";

// A column list of KW_GetStudentInfo: "*" or names separated by commas, each quoted.
std::string ColumnList(const std::string& fields) {
    // The star has to skip the quoting below, since a quoted star would be taken as the name of a
    // column.
    if (Trim(fields) == "*") return "*";
    std::string out;
    for (const std::string& item : SplitStrict(fields, ',')) {
        const std::string name = Trim(item);
        // A blank item, as in "Seat, ,StuName", is refused here. The builders call this function
        // inside KwSelect, so the throw ends as a logged null dataset rather than reaching the
        // caller.
        if (name.empty()) throw EDatabaseError("Empty column name in '" + fields + "'");
        // Column names cannot be bound as parameters, so they go into the statement text as quoted
        // identifiers. "Seat, StuName" becomes two quoted names joined by a comma, with the blanks
        // trimmed off.
        out += (out.empty() ? "" : ",") + QuoteJetIdentifier(name);
    }
    return out;
}

}  // namespace

// ---- helpers --------------------------------------------------------------------------------

IBAL::DataSet TBAL::KwSelect(const std::function<TStatement()>& build, const TKwFail& fail) {
    // Collects the reason for failure from any of three places: no connection, a null result from
    // Query, or an exception. All three end at the single log call and the null return below.
    std::string errMsg;
    try {
        if (!FADOCon) {
            errMsg = kNoDB;
        } else {
            // The statement is built inside the try and only once a connection exists, so a throw
            // from KwNumber, KwBindList or ColumnList is handled like a database failure. The
            // builder runs before KwSelect returns, which is why the callers' lambdas can capture
            // their arguments by reference.
            const TStatement st = build();
            // Stored before the query runs, so strSql holds the attempted statement even when
            // Query fails. If the builder throws, strSql keeps its earlier text.
            strSql = st.sql;
            // A dataset with no rows is still non-null and counts as success. Callers therefore
            // test for null to detect failure and use IsEmpty to detect no match.
            if (DataSet ds = Query(st, nErrCode, errMsg)) return ds;
        }
    } catch (const std::exception& e) {
        errMsg = e.what();
    }
    // With a null op the failure is not logged here, and the caller sees just the null result.
    // When op is set, prefix must not be null because it is turned into a std::string, which is
    // why some callers pass "".
    if (fail.op) WriteLog(FLog, lt_Error, std::string("TBAL.") + fail.op, std::string(fail.prefix) + errMsg);
    return nullptr;
}

// Turns a textual list into "(...)" with one placeholder per item, appended to st.sql, and adds
// the values to st.params. The SQL must already end where the list belongs, such as after "in ",
// and the parameters of earlier placeholders must already be pushed. For example, 'A1','O''B',7
// binds the texts A1 and O'B and the integer 7.
void TBAL::KwBindList(TStatement& st, const std::string& list) {
    // Items: 'text' (a doubled quote inside stands for one), "text", or an integer.
    std::vector<nlohmann::json> items;
    size_t i = 0;
    const size_t n = list.size();
    auto skipBlanks = [&] {
        while (i < n && (list[i] == ' ' || list[i] == '\t' || list[i] == '\r' || list[i] == '\n')) ++i;
    };
    // Each round reads one item and then requires either the end of the list or a comma. An empty
    // list, or one ending in a comma, leads to an empty item that KwNumber rejects, so "in ()" is
    // never produced.
    for (;;) {
        skipBlanks();
        if (i < n && (list[i] == '\'' || list[i] == '"')) {
            const char q = list[i++];
            std::string text;
            for (;;) {
                if (i >= n) throw EDatabaseError("Unterminated text in list " + list);
                if (list[i] == q) {
                    // Only the quote character that opened the item needs doubling. Inside "O'B"
                    // the single quote is an ordinary character, while inside '...' it must be
                    // written twice.
                    if (i + 1 < n && list[i + 1] == q) {
                        text += q;
                        i += 2;
                        continue;
                    }
                    // Steps past the closing quote so that the check after the item sees the
                    // following comma or the end.
                    ++i;
                    break;
                }
                text += list[i++];
            }
            items.emplace_back(text);
        } else {
            const size_t start = i;
            while (i < n && list[i] != ',') ++i;
            // An unquoted item runs up to the next comma and is bound as an integer, so 007
            // becomes 7. Codes whose leading zeros matter have to be quoted in the list to be
            // bound as text.
            items.emplace_back(KwNumber(list.substr(start, i - start), "list item"));
        }
        skipBlanks();
        if (i >= n) break;
        // Reached when something other than a comma follows a closing quote, as in 'A1' 'A2'.
        if (list[i] != ',') throw EDatabaseError("Malformed list " + list);
        ++i;
    }
    // The statement is touched only after the whole list has been parsed, so a malformed list
    // throws with st unchanged. The placeholder count comes from the same vector as the values,
    // which keeps the two in step.
    st.sql += "(" + SqlPlaceholders(static_cast<int>(items.size())) + ")";
    // Pushed in list order, because positional placeholders take their values by position.
    for (auto& v : items) st.params.push_back(std::move(v));
}

// Strict whole-number parser: blanks around the text and one leading sign are allowed, anything
// else throws EDatabaseError. The argument named what only serves the error message.
int64_t TBAL::KwNumber(const std::string& text, const char* what) {
    const std::string t = Trim(text);
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    // At least one digit must follow the optional sign, so "" and "-" fail. The limit of 18 digits
    // keeps std::stoll within 64 bits, as 999999999999999999 still fits; it counts leading zeros
    // too.
    bool ok = i < t.size() && t.size() - i <= 18;
    for (size_t j = i; ok && j < t.size(); ++j) ok = t[j] >= '0' && t[j] <= '9';
    if (!ok) throw EDatabaseError(std::string("Not a number: ") + what + " '" + text + "'");
    return std::stoll(t);
}

// ---- sessions, site and settings ------------------------------------------------------------

bool TBAL::KW_TeacheLogon(const std::string& uName, const std::string& uPwd) {
    // Empty credentials are refused before any query is made.
    if (uName.empty() || uPwd.empty()) return false;
    DataSet ds = KwSelect(
        [&] {
            return TStatement{"select * from " + Table("tTeacher") +
                                  " where TeacherName=:TeacherName and LoginPwd=:LoginPwd",
                              {{"TeacherName", uName}, {"LoginPwd", uPwd}}};
        },
        {});
    // A failed query and a pair that matches no row both give false. KwSelect gets no operation
    // name here, so the caller cannot tell the two apart.
    return ds && !ds->IsEmpty();
}

// The inner join leaves out sessions that have no row in tExamScheduleDetail, and repeats a
// session that has several.
IBAL::DataSet TBAL::KW_ExamTime() {
    return KwSelect(
        [&] {
            return TStatement{
                "select a.*, b.StartTime as ScheduleStartTime, b.EndTime as ScheduleEndTime from " +
                Table("tExamTime") + " a inner join " + Table("tExamScheduleDetail") + " b on a.KcID=b.kcid"};
        },
        {});
}

// Picks between two maxima taken over the whole tExamTime table. With a largest StuCount of 30 and
// a largest RegisteredSeatsCount of 40, the result is 40 if the isoutarrange values sum to
// something other than zero, else 30.
int TBAL::KW_ExamTime_MaxStuCount() {
    DataSet ds = KwSelect(
        [&] {
            return TStatement{
                "select Max(StuCount) as maxstuqty, Max(RegisteredSeatsCount) as maxstuqty2, "
                "sum(isoutarrange) as "
                "isoutarrange2 from " +
                Table("tExamTime")};
        },
        {});
    // Zero also stands for a failed query, so callers cannot read it as proof that there are no
    // examinees.
    if (!ds || ds->IsEmpty()) return 0;
    try {
        // The sum covers all sessions, so one session with isoutarrange set to 1 switches the
        // result to the registered seats for the whole table.
        if (ds->FieldByName("isoutarrange2").AsLargeInt() != 0)
            return ds->FieldByName("maxstuqty2").AsInteger();
        return ds->FieldByName("maxstuqty").AsInteger();
    } catch (const std::exception&) {
        return 0;
    }
}

IBAL::DataSet TBAL::KW_ExamInfo() {
    DataSet ds = KwSelect(
        [&] {
            // The same start time is returned under three names, exam_date, exam_time and
            // ScheduleStartTime, and KcID appears both as exam_chc and as KCID. Consumers look
            // fields up by these aliases, so renaming one breaks its readers.
            return TStatement{
                "select a.KCName AS item_name, b.StartTime AS exam_date, b.StartTime AS exam_time, a.KcID AS "
                "exam_chc, "
                "a.import_time, a.paper_status, a.auth_status, a.KsState, a.upload_status, a.upload_time, "
                "a.import_status, a.examTimeBH, a.KCID, a.StartExamTime, a.EndExamTime, b.StartTime as "
                "ScheduleStartTime, b.EndTime as ScheduleEndTime, a.StuCount, a.ExamLength, a.ExamTimeLeft, "
                "a.isoutarrange from " +
                Table("tExamTime") + " a inner join " + Table("tExamScheduleDetail") + " b on a.KcID=b.kcid"};
        },
        {});
    // The statement has no order by, so the order is set on the dataset. SetSort needs a live
    // dataset, hence the null check.
    if (ds) ds->SetSort("KCID");
    return ds;
}

std::string TBAL::KW_GetExamProject() {
    DataSet ds = KwSelect([&] { return TStatement{"select * from " + Table("tExamSchedule")}; },
                          {"KW_GetExamProject", ""});
    // KwSelect has already logged a failed query by now. This try covers what happens after it,
    // reading the field, which lies outside KwSelect's own handler.
    try {
        // Takes the name from the first row. The statement sets no order, so the result is well
        // defined only while tExamSchedule holds a single row.
        if (ds && !ds->IsEmpty()) return ds->FieldByName("ScheduleName").AsString();
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.KW_GetExamProject", e.what());
    }
    return {};
}

std::string TBAL::KW_GetExamTask() {
    DataSet ds = KwSelect(
        [&] {
            // ParamName is the key column of a name and value table; the bound text
            // "ExamScheduleID" selects the setting whose SetValue is returned.
            return TStatement{"select SetValue from " + Table("tSysSet") + " where ParamName=?",
                              {"ExamScheduleID"}};
        },
        {"KW_GetExamTask", ""});
    try {
        if (ds && !ds->IsEmpty()) return ds->FieldByName("SetValue").AsString();
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.KW_GetExamTask", e.what());
    }
    // An empty string stands for a missing setting as well as for a failed query; only the latter
    // leaves a log entry.
    return {};
}

IBAL::DataSet TBAL::Kw_GetExamSchedule() {
    return KwSelect([&] { return TStatement{"select * from " + Table("tExamSchedule")}; }, {});
}

IBAL::DataSet TBAL::KW_GetRoomInfo(const std::string& ExamPointID, const std::string& ExamRoomID) {
    return KwSelect(
        [&] {
            // The values are bound by position, so the room comes first here although the method
            // takes the exam point first. Swapping one side alone would compare each ID with the
            // wrong column.
            return TStatement{"select * from " + Table("tExamRoom") + " where RoomID=? and Kd_ID=?",
                              {ExamRoomID, ExamPointID}};
        },
        {});
}

IBAL::DataSet TBAL::Kw_GetExamPoint(const std::string& strKDID) {
    return KwSelect(
        [&] {
            return TStatement{"select * from " + Table("tExamPoint") + " where Kd_ID=?", {strKDID}};
        },
        {});
}

// Finds the exam point from a room number: tExamRoom supplies the Kd_ID of the room, and the join
// leads to the matching tExamPoint row. Only the columns of the point are returned.
IBAL::DataSet TBAL::Kw_GetExamPoint2(const std::string& strKCHID) {
    return KwSelect(
        [&] {
            return TStatement{"select P.* from " + Table("tExamPoint") + " P INNER JOIN " +
                                  Table("tExamRoom") + " R on R.Kd_ID=P.Kd_ID where RoomID=?",
                              {strKCHID}};
        },
        {});
}

IBAL::DataSet TBAL::KW_GetCodeDesign() {
    return KwSelect(
        [&] {
            return TStatement{"select * from " + Table("tCodeDesign") + " order by CodeClassify,MicroCode"};
        },
        {});
}

// Returns the number of tExamTimeSpecialty rows of a session and puts the sum of their AheadTimes
// into iAdvancePaperTime. Two rows with 5 and 10 give a result of 2 and a sum of 15. On the
// failure paths the reference argument keeps the caller's value, so it should be initialised
// beforehand.
int TBAL::KW_GetChcCount2(int chcid, int& iAdvancePaperTime) {
    // Leaves quietly without a connection. Otherwise KwSelect would return null and the message
    // about the specialty table would be logged for a different cause.
    if (!FADOCon) return 0;
    DataSet ds = KwSelect(
        [&] {
            return TStatement{"select count(1) as cnt,sum(AheadTimes) as AheadTimes from " +
                                  Table("tExamTimeSpecialty") + " where KcID=?",
                              {chcid}};
        },
        {});
    if (!ds) {
        WriteLog(FLog, lt_Error, "TBAL.KW_GetChcCount2", kSpecialtyNil);
        return 0;
    }
    if (ds->IsEmpty()) {
        WriteLog(FLog, lt_Error, "TBAL.KW_GetChcCount2", kSpecialtyEmpty);
        return 0;
    }
    try {
        const int cnt = ds->FieldByName("cnt").AsInteger();
        // Assigned after cnt has been read, so an error in reading either field leaves the
        // caller's variable untouched and returns 0.
        iAdvancePaperTime = ds->FieldByName("AheadTimes").AsInteger();
        return cnt;
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.KW_GetChcCount2", e.what());
        return 0;
    }
}

// Gives the specialty rows of one session ordered by OrderID. An empty result is logged but still
// returned as a dataset, so callers must check IsEmpty as well as null.
IBAL::DataSet TBAL::QX_KW_GetChcSpecialty(int chcid) {
    if (!FADOCon) return nullptr;
    DataSet ds = KwSelect(
        [&] {
            return TStatement{"select * from " + Table("tExamTimeSpecialty") + " where KcID=?", {chcid}};
        },
        {});
    if (!ds) WriteLog(FLog, lt_Error, "TBAL.QX_KW_GetChcSpecialty", kSpecialtyNil);
    else if (ds->IsEmpty()) WriteLog(FLog, lt_Error, "TBAL.QX_KW_GetChcSpecialty", kSpecialtyEmpty);
    else ds->SetSort("OrderID");
    return ds;
}

std::string TBAL::QX_KW_GetChcSpecialtySubjectCode(int chcid) {
    if (!FADOCon) return {};
    DataSet ds = KwSelect(
        [&] {
            return TStatement{
                "select SpecialtySubjectCode from " + Table("tExamTimeSpecialty") + " where KcID=?", {chcid}};
        },
        {});
    if (!ds) {
        WriteLog(FLog, lt_Error, "TBAL.QX_KW_GetChcSpecialtySubjectCode", kSpecialtyNil);
        return {};
    }
    if (ds->IsEmpty()) {
        WriteLog(FLog, lt_Error, "TBAL.QX_KW_GetChcSpecialtySubjectCode", kSpecialtyEmpty);
        return {};
    }
    try {
        // Reads the first row the database delivers; with several specialties in one session, no
        // order decides which code that is.
        return ds->FieldByName("SpecialtySubjectCode").AsString();
    } catch (const std::exception& e) {
        WriteLog(FLog, lt_Error, "TBAL.QX_KW_GetChcSpecialtySubjectCode", e.what());
        return {};
    }
}

// ---- examinees ------------------------------------------------------------------------------

IBAL::DataSet TBAL::KW_GetStudentInfo(const std::string& strStudentNo, const std::string& strFieldName) {
    return KwSelect(
        [&] {
            // ColumnList runs inside the builder so that a bad field list is caught and logged by
            // KwSelect.
            return TStatement{
                "select " + ColumnList(strFieldName) + " from " + Table("tStuInfo") + " where StudentNo=?",
                {strStudentNo}};
        },
        {"KW_GetStudentInfo", kException});
}

// Counterpart of KW_GetStudentInfo for tStuInfoSpecialty. The number passed in is compared with
// PermitCardID here, not with StudentNo.
IBAL::DataSet TBAL::KW_GetStudentInfo2(const std::string& strStudentNo, const std::string& strFieldName) {
    return KwSelect(
        [&] {
            return TStatement{"select " + ColumnList(strFieldName) + " from " + Table("tStuInfoSpecialty") +
                                  " where PermitCardID=?",
                              {strStudentNo}};
        },
        {"KW_GetStudentInfo2", kException});
}

IBAL::DataSet TBAL::KW_GetStudentInfoKC(const std::string& strStudentNo, const std::string& strKC) {
    return KwSelect(
        [&] {
            // The session number is bound as text in this query, whereas
            // KW_GetStudentInfoKCBySeatNo converts it with KwNumber first.
            return TStatement{
                "select * from " + Table("tStuInfo") + " where StudentNo=? and NewKcID = ? order by seat Asc",
                {strStudentNo, strKC}};
        },
        {"KW_GetStudentInfo", kException});
}

IBAL::DataSet TBAL::KW_GetStudentInfoKCBySeatNo(const std::string& sSeatNo, const std::string& strKC) {
    return KwSelect(
        [&] {
            int64_t seat = 0;
            // A seat that is not a number becomes 0 and the query still runs, normally finding
            // nothing. The inner handler covers the seat alone; a bad session number escapes to
            // KwSelect and yields a logged null.
            try {
                seat = KwNumber(sSeatNo, "seat");
            } catch (const EDatabaseError&) {
                seat = 0;
            }
            // Val turns the stored seat text into a number, so a request for "7" also finds a seat
            // stored as "007".
            return TStatement{"select * from " + Table("tStuInfo") + " where val(Seat)=? and NewKcID = ?",
                              {seat, KwNumber(strKC, "session number")}};
        },
        {"KW_GetStudentInfoKCBySeatNo", kException});
}

IBAL::DataSet TBAL::KW_GetStudent(const std::string& sExamTimeBH) {
    return KwSelect(
        [&] {
            TStatement st{"select * from " + Table("tStuInfo")};
            // An empty code means no filter, so examinees of all sessions are returned.
            // KW_GetStudentInfoByETCode treats an empty code differently and returns null.
            if (!sExamTimeBH.empty()) {
                st.sql += " where ExamTimeBH=?";
                st.params.push_back(sExamTimeBH);
            }
            st.sql += " order by seat Asc";
            return st;
        },
        {});
}

// This overload returns the whole table whatever string it is given. The overload taking two
// integers is the one that narrows by session, so the argument types decide how much is read.
IBAL::DataSet TBAL::KW_GetStudent2(const std::string& /*sExamTimeBH*/) {
    return KwSelect(
        [&] {
            return TStatement{"select * from " + Table("tStuInfoSpecialty") +
                              " order by KcID,PermitCardID,OrderID"};
        },
        {});
}

IBAL::DataSet TBAL::KW_GetStudent2(int KcID, int OrderID) {
    DataSet ds = KwSelect(
        [&] {
            TStatement st{"select * from " + Table("tStuInfoSpecialty") + " where KcID=?", {KcID}};
            // OrderID is an optional filter: zero or a negative value returns the rows of all
            // specialties in the session. The condition and its value must be added together to
            // keep placeholders and parameters aligned.
            if (OrderID > 0) {
                st.sql += " and OrderID=?";
                st.params.push_back(OrderID);
            }
            return st;
        },
        {});
    if (ds) ds->SetSort("PermitCardID,OrderID");
    return ds;
}

IBAL::DataSet TBAL::KW_GetStudentInfoByETCode(const std::string& examTimeBH) {
    if (examTimeBH.empty()) return nullptr;
    return KwSelect(
        [&] {
            return TStatement{"select * from " + Table("tStuInfo") + " where examTimeBH=? order by seat Asc",
                              {examTimeBH}};
        },
        {});
}

IBAL::DataSet TBAL::KW_GetStuInfo(const std::string& strStuList) {
    return KwSelect(
        [&] {
            TStatement st{"select * from " + Table("tStuInfo") + " where PermitCardID in "};
            // Appends the bracketed placeholders straight after "in ", so this has to be the last
            // addition to the statement.
            KwBindList(st, strStuList);
            return st;
        },
        {});
}

IBAL::DataSet TBAL::KW_GetPhotoInfo(const std::string& strStudentNo) {
    return KwSelect(
        [&] {
            return TStatement{"select * from " + Table("tStuPhoto") + " where PermitCardID=?",
                              {strStudentNo}};
        },
        {"Kw_GetPhotoInfo", kException});
}

IBAL::DataSet TBAL::Kw_GetCanAdjustStudentList(const std::string& strJson) {
    return KwSelect(
        [&] {
            // Invalid JSON throws an exception derived from std::exception, which KwSelect catches
            // and logs, returning null.
            const nlohmann::json js = nlohmann::json::parse(strJson);
            if (!js.is_object()) throw EDatabaseError("Not a JSON object: " + strJson);
            // Read as the exam-room side sends them; the list is not narrowed by them.
            (void)js.value("startexamtime", nlohmann::json());
            (void)js.value("newkcid", nlohmann::json());
            // An examinee qualifies with KsState above 4, with KsState exactly 4 and VerifyState
            // above 1, or when marked absent. KsState 4 with VerifyState 1 is therefore left out
            // unless isAbsent is 1.
            return TStatement{"select * from " + Table("tStuInfo") +
                              " where (KsState>4) or (ksState=4 and VerifyState>1) or (isAbsent=1)"};
        },
        {"Kw_GetCanAdjustStudentList", ""});
}

IBAL::DataSet TBAL::Kw_CheckStudentBeforeStopExam(int chcid) {
    return KwSelect(
        [&] {
            // The null tests are needed because a comparison with null is never true in SQL.
            // Without them, rows whose IsAbsent or IsMakeupExam was never filled in would drop out
            // of the list of unfinished examinees.
            return TStatement{"select permitcardid,ksState from " + Table("tStuInfoSpecialty") +
                                  " where (kcid=?) and (KsState<4) and (IsAbsent<1 or IsAbsent is null ) and "
                                  "(IsMakeupExam=0 or IsMakeupExam is null)",
                              {chcid}};
        },
        {});
}

IBAL::DataSet TBAL::KW_GetStuScoreInfo(const std::string& examTimeCode) {
    if (examTimeCode.empty()) return nullptr;
    DataSet ds = KwSelect(
        [&] {
            // Results are matched on both card and session, so a score from another session is not
            // attached to the examinee. Examinees without a result row are omitted by the inner
            // join.
            TStatement st{"select ts.NewKcID, ts.PermitCardID,ts.StuName,tr.TotalAllScore as StuScore from " +
                          Table("tStuInfo") + " ts inner join " + Table("tResult") +
                          " tr on ts.PermitCardID=tr.PermitCardID and ts.NewKcID=tr.NewKcID"};
            // The word "all" is a marker for no session filter and is not bound as a value. An
            // empty code was already turned away with null.
            if (examTimeCode != "all") {
                st.sql += " where ts.ExamTimeBH= ?";
                st.params.push_back(examTimeCode);
            }
            return st;
        },
        {});
    if (ds) ds->SetSort("PermitCardID");
    return ds;
}

// ---- registers ------------------------------------------------------------------------------

IBAL::DataSet TBAL::KW_GetAbsentInfo(const std::string& examTimeCode, int iOrderID) {
    if (examTimeCode.empty()) return nullptr;
    DataSet ds = KwSelect(
        [&] {
            // For "all", every register entry with a matching examinee is listed, with no
            // condition on TagState or isAbsent, and iOrderID plays no part.
            if (examTimeCode == "all")
                return TStatement{"select ts.*,ta.TagTime,ta.TagState,ta.OrderID from " + Table("tStuInfo") +
                                  " ts inner join " + Table("tAbsentStudent") +
                                  " ta on ts.PermitCardID=ta.PermitCardID order by ts.seat Asc"};
            // The inner select adds KsState from the specialty row with the same card and OrderID,
            // keeping rows marked absent there. The outer one adds name and seat and keeps
            // TagState 0 in the given session. Because both where clauses test columns of the
            // joined table, entries without a match disappear despite the left joins.
            TStatement st{
                "select a.*,b.StuName,b.StudentNo,b.Seat from (select a.*,c.KsState from " +
                    Table("tAbsentStudent") + " a left join " + Table("tStuInfoSpecialty") +
                    " c on c.PermitCardID=a.PermitCardID and c.OrderID=a.OrderID where c.isAbsent=1) a left "
                    "join " +
                    Table("tStuInfo") +
                    " b on a.PermitCardID=b.PermitCardID where a.TagState=0 and b.ExamTimeBH= ?",
                {examTimeCode}};
            if (iOrderID > 0) {
                // Appended after the ExamTimeBH condition, and its value is pushed after the
                // session code, so both positional parameters stay in order.
                st.sql += " and a.OrderID=?";
                st.params.push_back(iOrderID);
            }
            return st;
        },
        {});
    // The "all" statement already sorts by seat in SQL; the single-session statement does not, so
    // its dataset is sorted here.
    if (ds && examTimeCode != "all") ds->SetSort("Seat");
    return ds;
}

// Chooses one of three statements, and the meaning of examTimeCode changes with them. "all"
// applies no session filter, iOrderID of 0 or less matches the code against ExamTimeBH, and a
// positive iOrderID reads it as a numeric KcID.
IBAL::DataSet TBAL::KW_GetMakeupExamInfo(const std::string& examTimeCode, int iOrderID) {
    if (examTimeCode.empty()) return nullptr;
    return KwSelect(
        [&] {
            if (examTimeCode == "all")
                return TStatement{
                    "select ts.*,ta.FactNo,ta.FactDescription,ta.TagTime,ta.TeacherName as "
                    "OpterName,ta.NewKcID as MakeupKcID from " +
                    Table("tStuInfo") + " ts inner join " + Table("tMakeupExamStudent") +
                    " ta on ts.PermitCardID=ta.PermitCardID where FactNo=1 order by ts.seat Asc"};
            if (iOrderID <= 0)
                return TStatement{
                    "select a.PermitCardID,a.FactNo,a.FactDescription,a.TagTime,a.TeacherName as "
                    "OpterName,a.KcID as MakeupKcID,b.StuName,b.StudentNo,b.Seat,b.KsState,a.OrderID "
                    "from " +
                        Table("tMakeupExamStudent") + " a left join " + Table("tStuInfo") +
                        " b on a.PermitCardID=b.PermitCardID where b.ExamTimeBH= ? and FactNo=1 order "
                        "by b.seat Asc",
                    {examTimeCode}};
            // With "12" and 2 this binds KcID 12 and OrderID 2. A code that is not a whole number
            // makes KwNumber throw, and the method returns null. This result has no name or seat
            // columns, unlike the other two branches.
            return TStatement{
                "select a.PermitCardID,a.FactNo,a.FactDescription,a.TagTime,a.TeacherName as "
                "OpterName,a.KcID as MakeupKcID,a.OrderID from " +
                    Table("tMakeupExamStudent") + " a left join " + Table("tStuInfoSpecialty") +
                    " b on a.PermitCardID=b.PermitCardID where b.IsMakeupExam=1 and b.KcID= ? and "
                    "FactNo=1 and a.OrderID=? order by b.PermitCardID Asc",
                {KwNumber(examTimeCode, "session number"), iOrderID}};
        },
        {});
}

IBAL::DataSet TBAL::Kw_GetBukaoInfoAll() {
    return KwSelect(
        [&] {
            return TStatement{
                "select ts.*,tg.FactNo,tg.FactDescription,tg.TagTime,tg.TeacherName as OpterName,tg.KcID "
                "as MakeupKcID from " +
                Table("tStuInfo") + " ts inner join " + Table("tMakeupExamStudent") +
                " tg on ts.PermitCardID=tg.PermitCardID where tg.FactNo=1"};
        },
        {});
}

IBAL::DataSet TBAL::Kw_GetWeiGuiInfo(const std::string& examtimeCode, int iOrderID) {
    if (examtimeCode.empty()) return nullptr;
    return KwSelect(
        [&] {
            // The statement is opened here as a nested select and closed further down.
            // NewCodeValue joins memo and value with a colon, so "A" and "B" give "A:B". The &
            // operator treats null as empty text, so an entry without a matching code yields just
            // ":".
            TStatement st{
                "select a.* ,tc.CodeValue,(tc.CodeMemo&\":\"&tc.CodeValue) as NewCodeValue from (select "
                "ts.*,tg.FactNo,tg.FactDescription,tg.TagTime,tg.TeacherName as "
                "OpterName,tg.IsStopExam,tg.OrderID from " +
                    Table("tStuInfo") + " ts inner join " + Table("tGetOutOfLineStudent") +
                    " tg on ts.PermitCardID=tg.PermitCardID where ExamTimeBH= ?",
                {examtimeCode}};
            // Must come before the closing bracket is added, since tg is known only inside the
            // nested select.
            if (iOrderID > 0) {
                st.sql += " and tg.OrderID=?";
                st.params.push_back(iOrderID);
            }
            // Filtering CodeClassify in its own subselect, not in an outer where, lets the left
            // join keep register entries whose FactNo has no code row.
            st.sql += ") a left join (select * from " + Table("tCodeDesign") +
                      " where CodeClassify=4) tc on a.FactNo=tc.MicroCode";
            return st;
        },
        {});
}

IBAL::DataSet TBAL::Kw_GetWeiGuiInfoAll() {
    return KwSelect(
        [&] {
            // Same shape as Kw_GetWeiGuiInfo without session or order filters. The separator here
            // is a colon and a blank, so texts from the two methods are not equal, and IsStopExam
            // is not among the columns.
            return TStatement{
                "select a.* ,tc.CodeValue,(tc.CodeMemo&\": \"&tc.CodeValue) as NewCodeValue from (select "
                "ts.*,tg.FactNo,tg.FactDescription,tg.TagTime,tg.TeacherName as OpterName,tg.OrderID "
                "from " +
                Table("tStuInfo") + " ts inner join " + Table("tGetOutOfLineStudent") +
                " tg on ts.PermitCardID=tg.PermitCardID) a left join (select * from " + Table("tCodeDesign") +
                " where CodeClassify=4) tc on a.FactNo=tc.MicroCode"};
        },
        {});
}

IBAL::DataSet TBAL::Kw_GetWarningInfoAll() {
    return KwSelect(
        [&] {
            return TStatement{"select a.* from (select ts.StuName,tg.* from " + Table("tStuInfo") +
                              " ts inner join " + Table("tStudentLockLog") +
                              " tg on ts.PermitCardID=tg.PermitCardID ) a"};
        },
        {});
}

IBAL::DataSet TBAL::KW_GetStudentLockInfo(const std::string& strNo, int KcID, const std::string& IP) {
    return KwSelect(
        [&] {
            // Card, session and IP must all match, so entries logged for the same examinee from
            // another address are not returned.
            return TStatement{"select OpType from " + Table("tStudentLockLog") +
                                  " where PermitCardID=:PermitCardID and KcID=:KcID and IP=:IP",
                              {{"PermitCardID", strNo}, {"KcID", KcID}, {"IP", IP}}};
        },
        {});
}

IBAL::DataSet TBAL::KW_GetExceptionStudent() {
    return KwSelect(
        [&] {
            // Gives one row per exception entry, so an examinee can appear several times. Entries
            // with ErrCodeID 3 are left out, as are those where it is null.
            return TStatement{"select ts.*,te.ErrCodeID,te.ErrDescription,te.TagTime, te.IpAddr from " +
                              Table("tStuInfo") + " ts inner join " + Table("tExceptionStudent") +
                              " te on ts.PermitCardID=te.PermitCardID where te.ErrCodeID<>3"};
        },
        {});
}

IBAL::DataSet TBAL::KW_GetExceptionStudentKC(const std::string& strKC) {
    return KwSelect(
        [&] {
            return TStatement{
                "select ts.*,te.ErrCodeID,te.ErrDescription,te.TagTime, te.IpAddr from " + Table("tStuInfo") +
                    " ts inner join " + Table("tExceptionStudent") +
                    " te on ts.PermitCardID=te.PermitCardID where NewKcID = ? and te.ErrCodeID<>3",
                {KwNumber(strKC, "session number")}};
        },
        {});
}

IBAL::DataSet TBAL::KW_GetErrorStuInfo(const std::string& strStuList) {
    return KwSelect(
        [&] {
            // The counting happens in a grouped subselect, so each examinee row appears once
            // rather than once per exception. The left join keeps examinees with no exceptions,
            // whose err_num is then null, not 0.
            TStatement st{
                "select a.*,b.err_num from " + Table("tStuInfo") +
                " a left join (select PermitCardID,count(*) as err_num from " + Table("tExceptionStudent") +
                " group by PermitCardID) b on a.PermitCardID=b.PermitCardID where a.PermitCardID in "};
            KwBindList(st, strStuList);
            return st;
        },
        {});
}

IBAL::DataSet TBAL::KW_GetSingleExamStuInfo(const std::string& strStuList) {
    return KwSelect(
        [&] {
            // Works like KW_GetErrorStuInfo but counts entries in tSingleExamLog; err_num is again
            // null for examinees without an entry.
            TStatement st{
                "select a.*,b.err_num from " + Table("tStuInfo") +
                " a left join (select PermitCardID,count(*) as err_num from tSingleExamLog group by "
                "PermitCardID) b on a.PermitCardID=b.PermitCardID where a.PermitCardID in "};
            KwBindList(st, strStuList);
            return st;
        },
        {});
}

IBAL::DataSet TBAL::KW_GetSingleExamLog(const std::string& strKC) {
    return KwSelect(
        [&] {
            return TStatement{
                "select ts.StuName,te.* from " + Table("tStuInfo") +
                    " ts inner join tSingleExamLog te on ts.PermitCardID=te.PermitCardID where NewKcID = ?",
                {KwNumber(strKC, "session number")}};
        },
        {});
}

IBAL::DataSet TBAL::KW_GetGiveupExamLog(const std::string& strKC) {
    DataSet ds = KwSelect(
        [&] {
            // Joins on the card number alone: the session filter applies to NewKcID, while
            // GiveupExam is taken from the specialty rows. An examinee with two such specialties
            // is listed twice.
            return TStatement{"select a.StuName,b.* from " + Table("tStuInfo") + " a inner join " +
                                  Table("tStuInfoSpecialty") +
                                  " b on a.PermitcardID=b.PermitcardID where b.GiveupExam>0 and NewKcID = ?",
                              {KwNumber(strKC, "session number")}};
        },
        {});
    if (ds) ds->SetSort("PermitcardID");
    return ds;
}

IBAL::DataSet TBAL::Kw_GetSingleExamHandPaperLog(const std::string& strKcList) {
    return KwSelect(
        [&] {
            // One row is returned per matching hand-in record, so an examinee can be repeated. The
            // counting method below uses the same conditions with DISTINCT.
            TStatement st{"select H.*,S.NewKcid,S.StuName from " + Table("tHandPaperLog") + " H INNER JOIN " +
                          Table("tStuInfo") +
                          " S on S.PermitCardID=H.PermitCardID where H.HandPaperType=6 and StuExamType=1 and "
                          "s.NewKcid in "};
            KwBindList(st, strKcList);
            return st;
        },
        {});
}

int TBAL::Kw_GetSingleExamHandPaperStuCount(const std::string& strKcList) {
    DataSet ds = KwSelect(
        [&] {
            // DISTINCT makes RecordCount count examinees, not records: three hand-ins by one card
            // count as 1. Keep the conditions in line with Kw_GetSingleExamHandPaperLog, or the
            // count will not fit that list.
            TStatement st{"select DISTINCT H.PermitCardID from " + Table("tHandPaperLog") + " H INNER JOIN " +
                          Table("tStuInfo") +
                          " S on S.PermitCardID=H.PermitCardID where H.HandPaperType=6 and StuExamType=1 and "
                          "s.NewKcid in "};
            KwBindList(st, strKcList);
            return st;
        },
        {});
    // A failed query, including one with a malformed session list, also gives 0.
    return ds ? ds->RecordCount() : 0;
}

IBAL::DataSet TBAL::Kw_GetHandPaperExcept(const std::string& strKcList) {
    return KwSelect(
        [&] {
            TStatement st{"select * from " + Table("tStuInfo") +
                          " where HandPaperType in (6,7) and NewKcid in "};
            KwBindList(st, strKcList);
            return st;
        },
        {});
}

IBAL::DataSet TBAL::Kw_GetStuPackExcept(const std::string& strKcList) {
    return KwSelect(
        [&] {
            // Sessions are matched on Kcid here, while the neighbouring list queries use NewKcid,
            // so the same list can select different examinees.
            TStatement st{"select * from " + Table("tStuInfo") +
                          " where (VerifyState =2 or VerifyState=3) and Kcid in "};
            KwBindList(st, strKcList);
            return st;
        },
        {});
}

IBAL::DataSet TBAL::Kw_GetExceptListForReExam() {
    return KwSelect(
        [&] {
            // Union merges the two sources and removes duplicates, so a card with an exception and
            // a matching hand-in type appears once. Cards in the absent or out-of-line registers
            // are then taken out. Those columns must not hold nulls, because a null inside a not
            // in list makes the test fail for every card.
            return TStatement{
                "select t1.* from (select PermitCardID from " + Table("tExceptionStudent") +
                " union select PermitCardID from " + Table("tStuInfo") +
                " where KsState =4 and HandPaperType in (6,7)) as t1 where t1.PermitCardID not in "
                "(select PermitCardID from " +
                Table("tAbsentStudent") + ") and t1.PermitCardID not in (select PermitCardID from " +
                Table("tGetOutOfLineStudent") + ")"};
        },
        {});
}

IBAL::DataSet TBAL::KW_GetAddTimeStudentKC(const std::string& strKC) {
    return KwSelect(
        [&] {
            // The left join keeps an added-time entry even when no examinee matches both card and
            // session; StuName is then null.
            return TStatement{"select a.*,s.StuName from " + Table("tAddTimeLog") + " a left join " +
                                  Table("tStuInfo") +
                                  " s on a.PermitCardID=s.PermitCardID and a.KcID=s.NewKcID where a.KcID=?",
                              {KwNumber(strKC, "session number")}};
        },
        {});
}

int TBAL::KW_AddTimeStuCount(const std::string& strKcList) {
    DataSet ds = KwSelect(
        [&] {
            // Counts each examinee once however many times time was added. The join requires just
            // a matching card, and the session list is applied to the examinee's NewKcid, not to
            // the KcID of the log entry.
            TStatement st{"select DISTINCT H.PermitCardID from " + Table("tAddTimeLog") + " H INNER JOIN " +
                          Table("tStuInfo") + " S on S.PermitCardID=H.PermitCardID where s.NewKcid in "};
            KwBindList(st, strKcList);
            return st;
        },
        {});
    return ds ? ds->RecordCount() : 0;
}

}  // namespace qx
