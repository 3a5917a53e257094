// The exam-affairs queries against the sample exam-affairs database, made with physical table
// names that differ from the logical ones: a statement that named a table other than through
// the map would fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/kw_sample.h"
#include "model/config/table_info.h"
#include "model/services/log_service.h"
#include "paperbank/bal.h"
#include "paperbank/data_set.h"
#include "paperbank/db_access.h"
#include "paperbank/support/kw_fixture.h"
#include "paperbank/support/test_db.h"

namespace {

using qx::TBAL;
using qx::TDataSet;
using ::testing::HasSubstr;
using DataSet = std::unique_ptr<TDataSet>;

std::string KwCol(const DataSet& ds, const std::string& field) {
    if (!ds) return "<none>";
    std::string out;
    // Starts from the first row wherever the cursor stood. RecNo is 1 there, so the bar is written
    // from the second row on.
    for (ds->First(); !ds->Eof(); ds->Next())
        out += (ds->RecNo() > 1 ? "|" : "") + ds->FieldByName(field).AsString();
    // Leaves the data set on its first row again for a caller that reads on.
    ds->First();
    return out;
}

// Adds nothing to the shared fixture, which supplies bal, the captured log and the helpers Exec
// and T; it only gives these tests a name of their own.
class KwQueriesTest : public qxtest::KwDatabaseTest {};

// One query as a table row. The call is stored as a function taking the TBAL, so methods with
// quite different parameters can share one loop.
struct TKwQueryCase {
    const char* name;
    std::function<DataSet(TBAL&)> run;
    // Chosen per case to show what matters: the id where the choice of rows is in question,
    // OrderID where the modules of one student are, or a computed column such as NewCodeValue.
    const char* field;
    // The order of the values counts too, so a case with several rows also fixes the sort order,
    // as in Other|Talking|Cheating.
    const char* expected;  // values of field joined with "|", "<none>" for no data set
};

TEST_F(KwQueriesTest, QueriesSelectTheRowsTheirStatementsMean) {
    // An empty code does not mean the same everywhere: KW_GetStudent lists all students, while
    // KW_GetStudentInfoByETCode, KW_GetStuScoreInfo and KW_GetAbsentInfo return no data set; the
    // last two take the word all instead. Seats are compared as numbers, so 7 and 07 both find
    // A001, and x counts as seat 0. For KW_GetStudent2 module 0 means no module filter: session 12
    // gives 1|2|1|2, two modules for each of two students, and module 2 leaves one row per
    // student, A001|A002.
    const std::vector<TKwQueryCase> cases = {
        {"ExamTime", [](TBAL& b) { return b.KW_ExamTime(); }, "ScheduleStartTime",
         "2026-04-01 09:00:00|2026-04-01 14:00:00"},
        {"ExamInfo sorted by KCID", [](TBAL& b) { return b.KW_ExamInfo(); }, "exam_chc", "12|13"},
        {"RoomInfo", [](TBAL& b) { return b.KW_GetRoomInfo("p1", "r1"); }, "RoomName", "Room 1"},
        {"RoomInfo other site", [](TBAL& b) { return b.KW_GetRoomInfo("P2", "R1"); }, "RoomName", ""},
        {"ExamPoint", [](TBAL& b) { return b.Kw_GetExamPoint("P2"); }, "Kd_Name", "South site"},
        {"ExamPoint2 owner of room", [](TBAL& b) { return b.Kw_GetExamPoint2("R2"); }, "Kd_Name",
         "South site"},
        {"ExamSchedule", [](TBAL& b) { return b.Kw_GetExamSchedule(); }, "ScheduleName", "Spring 2026"},
        {"CodeDesign ordered", [](TBAL& b) { return b.KW_GetCodeDesign(); }, "CodeValue",
         "Other|Talking|Cheating"},
        {"ChcSpecialty by OrderID", [](TBAL& b) { return b.QX_KW_GetChcSpecialty(12); },
         "SpecialtySubjectCode", "SUB1|SUB2"},
        {"StudentInfo all columns", [](TBAL& b) { return b.KW_GetStudentInfo("s1", "*"); }, "Seat", "07"},
        {"StudentInfo column list", [](TBAL& b) { return b.KW_GetStudentInfo("S3", "StuName, Seat"); },
         "StuName", "Wang"},
        {"StudentInfo2", [](TBAL& b) { return b.KW_GetStudentInfo2("A001", "OrderID"); }, "OrderID", "1|2"},
        {"StudentInfoKC", [](TBAL& b) { return b.KW_GetStudentInfoKC("S1", "12"); }, "PermitCardID", "A001"},
        {"StudentInfoKC other session", [](TBAL& b) { return b.KW_GetStudentInfoKC("S1", "13"); },
         "PermitCardID", ""},
        {"BySeatNo numeric seat", [](TBAL& b) { return b.KW_GetStudentInfoKCBySeatNo("7", "12"); },
         "PermitCardID", "A001"},
        {"BySeatNo leading zero", [](TBAL& b) { return b.KW_GetStudentInfoKCBySeatNo("07", "12"); },
         "PermitCardID", "A001"},
        {"BySeatNo not a number is seat 0", [](TBAL& b) { return b.KW_GetStudentInfoKCBySeatNo("x", "13"); },
         "PermitCardID", "O'Neil"},
        {"Student of session by seat", [](TBAL& b) { return b.KW_GetStudent("ET1"); }, "PermitCardID",
         "A001|A002"},
        {"Student empty code lists all", [](TBAL& b) { return b.KW_GetStudent(""); }, "PermitCardID",
         "A001|A002|A003|O'Neil"},
        {"Student quote in code is a value", [](TBAL& b) { return b.KW_GetStudent("ET1' or '1'='1"); },
         "PermitCardID", ""},
        {"Student2 ignores its code", [](TBAL& b) { return b.KW_GetStudent2(std::string("ET2")); },
         "PermitCardID", "A001|A001|A002|A002|A003|O'Neil"},
        {"Student2 session", [](TBAL& b) { return b.KW_GetStudent2(12, 0); }, "OrderID", "1|2|1|2"},
        {"Student2 session module", [](TBAL& b) { return b.KW_GetStudent2(12, 2); }, "PermitCardID",
         "A001|A002"},
        {"ByETCode", [](TBAL& b) { return b.KW_GetStudentInfoByETCode("et2"); }, "PermitCardID",
         "A003|O'Neil"},
        {"ByETCode empty", [](TBAL& b) { return b.KW_GetStudentInfoByETCode(""); }, "PermitCardID", "<none>"},
        {"StuInfo list", [](TBAL& b) { return b.KW_GetStuInfo("'A003', 'O''Neil'"); }, "PermitCardID",
         "A003|O'Neil"},
        {"StuInfo list cannot widen", [](TBAL& b) { return b.KW_GetStuInfo("'A001') or (1=1"); },
         "PermitCardID", "<none>"},
        {"Photo", [](TBAL& b) { return b.KW_GetPhotoInfo("A001"); }, "PermitCardID", "A001"},
        {"CanAdjust",
         [](TBAL& b) { return b.Kw_GetCanAdjustStudentList(R"({"startexamtime":1,"newkcid":13})"); },
         "PermitCardID", "A001|A002|A003"},
        {"CheckBeforeStop", [](TBAL& b) { return b.Kw_CheckStudentBeforeStopExam(12); }, "permitcardid",
         "A001|A002"},
        {"ScoreInfo all", [](TBAL& b) { return b.KW_GetStuScoreInfo("all"); }, "StuScore", "88.5|61"},
        {"ScoreInfo session", [](TBAL& b) { return b.KW_GetStuScoreInfo("ET2"); }, "PermitCardID", "A003"},
        {"ScoreInfo empty code", [](TBAL& b) { return b.KW_GetStuScoreInfo(""); }, "PermitCardID", "<none>"},
        {"AbsentInfo all ignores module", [](TBAL& b) { return b.KW_GetAbsentInfo("all", 5); }, "TagState",
         "0|1"},
        {"AbsentInfo session valid only", [](TBAL& b) { return b.KW_GetAbsentInfo("ET1", 0); }, "OrderID",
         "1"},
        {"AbsentInfo other module", [](TBAL& b) { return b.KW_GetAbsentInfo("ET1", 2); }, "OrderID", ""},
        {"AbsentInfo empty code", [](TBAL& b) { return b.KW_GetAbsentInfo("", 0); }, "OrderID", "<none>"},
        {"MakeupExam all", [](TBAL& b) { return b.KW_GetMakeupExamInfo("all", 0); }, "MakeupKcID", "14"},
        {"MakeupExam by code", [](TBAL& b) { return b.KW_GetMakeupExamInfo("ET2", 0); }, "MakeupKcID", "13"},
        {"MakeupExam module takes a number", [](TBAL& b) { return b.KW_GetMakeupExamInfo("13", 1); },
         "PermitCardID", "A003"},
        {"MakeupExam module code not a number", [](TBAL& b) { return b.KW_GetMakeupExamInfo("ET2", 1); },
         "PermitCardID", "<none>"},
        {"BukaoInfoAll", [](TBAL& b) { return b.Kw_GetBukaoInfoAll(); }, "OpterName", "t1"},
        {"WeiGui no blank", [](TBAL& b) { return b.Kw_GetWeiGuiInfo("ET1", 0); }, "NewCodeValue",
         "V2:Cheating"},
        {"WeiGui other module", [](TBAL& b) { return b.Kw_GetWeiGuiInfo("ET1", 2); }, "NewCodeValue", ""},
        {"WeiGuiAll blank", [](TBAL& b) { return b.Kw_GetWeiGuiInfoAll(); }, "NewCodeValue", "V2: Cheating"},
        {"WarningInfoAll", [](TBAL& b) { return b.Kw_GetWarningInfoAll(); }, "StuName", "Zhang"},
        {"StudentLockInfo", [](TBAL& b) { return b.KW_GetStudentLockInfo("A001", 12, "10.0.0.1"); }, "OpType",
         "1"},
        {"StudentLockInfo other IP", [](TBAL& b) { return b.KW_GetStudentLockInfo("A001", 12, "10.0.0.2"); },
         "OpType", ""},
        {"Exceptions leave out code 3", [](TBAL& b) { return b.KW_GetExceptionStudent(); }, "PermitCardID",
         "A003"},
        {"Exceptions of session", [](TBAL& b) { return b.KW_GetExceptionStudentKC("12"); }, "PermitCardID",
         ""},
        {"ErrorStuInfo counts", [](TBAL& b) { return b.KW_GetErrorStuInfo("'A002','A003'"); }, "err_num",
         "|1"},
        {"SingleExamStuInfo counts", [](TBAL& b) { return b.KW_GetSingleExamStuInfo("'A001'"); }, "err_num",
         "1"},
        {"SingleExamLog", [](TBAL& b) { return b.KW_GetSingleExamLog("12"); }, "StuName", "Zhang"},
        {"GiveupExamLog", [](TBAL& b) { return b.KW_GetGiveupExamLog("12"); }, "OrderID", "2"},
        {"SingleExamHandPaperLog", [](TBAL& b) { return b.Kw_GetSingleExamHandPaperLog("12, 13"); },
         "StuName", "Zhang|Zhang"},
        {"HandPaperExcept", [](TBAL& b) { return b.Kw_GetHandPaperExcept("12,13"); }, "PermitCardID",
         "A001|A003"},
        {"StuPackExcept", [](TBAL& b) { return b.Kw_GetStuPackExcept("13"); }, "PermitCardID", "A003"},
        {"ExceptListForReExam", [](TBAL& b) { return b.Kw_GetExceptListForReExam(); }, "PermitCardID",
         "A003"},
        {"AddTimeStudentKC", [](TBAL& b) { return b.KW_GetAddTimeStudentKC("12"); }, "StuName", "Zhang"},
        {"List with a bare word fails", [](TBAL& b) { return b.Kw_GetHandPaperExcept("12,NewKcid"); },
         "PermitCardID", "<none>"},
        {"Session number not a number fails", [](TBAL& b) { return b.KW_GetSingleExamLog("12 or 1=1"); },
         "StuName", "<none>"},
    };
    // The cases run one after another on the same bal and the same sample data, so a query that
    // changed rows would disturb the cases after it.
    for (const TKwQueryCase& c : cases) {
        // Puts the case name into a failure message, since the check below has the same line for
        // every case.
        SCOPED_TRACE(c.name);
        // The returned data set is a temporary that lives until this statement ends, long enough
        // for KwCol to walk through it.
        EXPECT_EQ(KwCol(c.run(bal), c.field), c.expected);
    }
}

// Covers the operations that return a plain value. With no data set to be null, a failure shows as
// false, 0 or an empty string and looks the same as finding nothing.
TEST_F(KwQueriesTest, ScalarQueries) {
    // The user name is matched without regard to case. The four calls after it fail on the
    // password, on a quoted condition taken as plain text, and on an empty name or password.
    EXPECT_TRUE(bal.KW_TeacheLogon("T1", "pw1"));
    EXPECT_FALSE(bal.KW_TeacheLogon("t1", "PW2"));
    EXPECT_FALSE(bal.KW_TeacheLogon("t1", "' or '1'='1"));
    EXPECT_FALSE(bal.KW_TeacheLogon("", "pw1"));
    EXPECT_FALSE(bal.KW_TeacheLogon("t1", ""));

    EXPECT_EQ(bal.KW_ExamTime_MaxStuCount(), 40);
    // T turns the logical table name into the physical one of the sample database, which a
    // hand-written statement needs as well.
    Exec("update " + T("tExamTime") + " set isoutarrange=1 where KcID=13");
    // Marking session 13 raises the maximum from 40 to 45, so the isoutarrange flag takes part in
    // the result.
    EXPECT_EQ(bal.KW_ExamTime_MaxStuCount(), 45);

    EXPECT_EQ(bal.KW_GetExamProject(), "Spring 2026");
    EXPECT_EQ(bal.KW_GetExamTask(), "S2026");
    // Session 12 has SUB1 and SUB2 in OrderID order; the single value is the second of them.
    EXPECT_EQ(bal.QX_KW_GetChcSpecialtySubjectCode(12), "SUB2");

    // advance is an output. It starts at -1 so that the 15 must come from the call.
    int advance = -1;
    EXPECT_EQ(bal.KW_GetChcCount2(12, advance), 2);
    EXPECT_EQ(advance, 15);
    // A session that does not exist counts 0 and also sets advance to 0, so the 15 of the call
    // before does not linger.
    EXPECT_EQ(bal.KW_GetChcCount2(99, advance), 0);
    EXPECT_EQ(advance, 0);

    // The hand-paper log for the same two sessions lists two rows, both for Zhang, yet the count
    // is 1.
    EXPECT_EQ(bal.Kw_GetSingleExamHandPaperStuCount("12,13"), 1);
    EXPECT_EQ(bal.Kw_GetSingleExamHandPaperStuCount("13"), 0);
    EXPECT_EQ(bal.KW_AddTimeStuCount("12"), 1);
    // 12) is not a list of numbers, so the count is 0 although 12 alone gives 1.
    EXPECT_EQ(bal.KW_AddTimeStuCount("12)"), 0);
    // None of the calls above logs, not even those with a refused list or an empty password.
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(KwQueriesTest, HandlersLogOneLinePerFailure) {
    // The second argument is a list of column names; one that carries a further statement is
    // refused.
    EXPECT_EQ(KwCol(bal.KW_GetStudentInfo("S1", "StuName; drop table x"), "StuName"), "<none>");
    // The text is valid JSON but an array, while the method needs an object with its members.
    EXPECT_EQ(KwCol(bal.Kw_GetCanAdjustStudentList("[1]"), "PermitCardID"), "<none>");
    // Finding no row is logged here as well, yet the caller still gets a data set, an empty one,
    // and not null.
    EXPECT_EQ(KwCol(bal.QX_KW_GetChcSpecialty(99), "OrderID"), "");
    EXPECT_EQ(bal.QX_KW_GetChcSpecialtySubjectCode(99), "");
    // With the table gone the statement itself fails in the database, which a well-formed argument
    // could not bring about.
    Exec("drop table " + T("tStuPhoto"));
    EXPECT_EQ(KwCol(bal.KW_GetPhotoInfo("A001"), "PermitCardID"), "<none>");
    // An assertion that stops the test, because the lines below index the list and would read past
    // its end if one were absent.
    ASSERT_EQ(log->lines.size(), 5u);
    EXPECT_EQ(log->lines[0].source, "TBAL.KW_GetStudentInfo");
    // Only the fixed beginning is compared, as the rest of the line comes from the exception.
    EXPECT_THAT(log->lines[0].text, HasSubstr("异常："));
    EXPECT_EQ(log->lines[1].source, "TBAL.Kw_GetCanAdjustStudentList");
    EXPECT_EQ(log->lines[2].source, "TBAL.QX_KW_GetChcSpecialty");
    EXPECT_EQ(log->lines[2].text, "获取tExamTimeSpecialty表信息empty");
    EXPECT_EQ(log->lines[3].source, "TBAL.QX_KW_GetChcSpecialtySubjectCode");
    // The logged source is spelled Kw_ although the method is KW_GetPhotoInfo; searching the log
    // by the method's exact name would not find it.
    EXPECT_EQ(log->lines[4].source, "TBAL.Kw_GetPhotoInfo");
    for (const qxtest::TLogLine& l : log->lines) EXPECT_EQ(l.level, "Error");
}

// Without a connection the queries return their failure value and do not throw, so callers need no
// handler of their own for this case.
TEST_F(KwQueriesTest, WithoutDatabaseEveryQueryFailsQuietly) {
    bal.SetDBAccess(nullptr);
    // Set to 7 to show that KW_GetChcCount2 leaves it alone without a database. For an unknown
    // session it writes 0, so a caller should give the variable a value before the call.
    int advance = 7;
    EXPECT_EQ(KwCol(bal.KW_ExamTime(), "KcID"), "<none>");
    EXPECT_EQ(KwCol(bal.KW_GetStudent("ET1"), "KcID"), "<none>");
    EXPECT_EQ(bal.KW_ExamTime_MaxStuCount(), 0);
    EXPECT_EQ(bal.KW_GetChcCount2(12, advance), 0);
    EXPECT_EQ(advance, 7);
    EXPECT_FALSE(bal.KW_TeacheLogon("t1", "pw1"));
    EXPECT_EQ(bal.KW_GetExamProject(), "");
    EXPECT_EQ(KwCol(bal.KW_GetPhotoInfo("A001"), "PermitCardID"), "<none>");
    // Only the operations with a handler log.
    ASSERT_EQ(log->lines.size(), 2u);
    // Seven calls were made but only these two wrote a line, in the order in which they were
    // called.
    EXPECT_EQ(log->lines[0].source, "TBAL.KW_GetExamProject");
    EXPECT_EQ(log->lines[1].source, "TBAL.Kw_GetPhotoInfo");
}

}  // namespace
