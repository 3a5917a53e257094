// The exam-affairs registers on the sample exam-affairs database (physical table names differ
// from the logical ones).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/kw_sample.h"
#include "model/config/table_info.h"
#include "model/services/log_service.h"
#include "paperbank/bal.h"
#include "paperbank/db_access.h"
#include "paperbank/support/kw_fixture.h"
#include "paperbank/support/test_db.h"

namespace {

using nlohmann::json;
using qx::TBAL;

// Drives the TBAL calls that record exam-day events (absence, violation, make-up, hand-in, added
// time, unlocking, single-module exams and sign-in) and reads the tables back with SQL. A typical
// test makes a call through bal, then checks the register row and the flags the same call sets on
// the examinee's session row in tStuInfo and module rows in tStuInfoSpecialty. Get joins the rows
// it finds with "|", so one expected string fixes both the values and the number of rows. Clearing
// the database access comes last in a test, because later calls on that bal have no connection.
class KwRegistersTest : public qxtest::KwDatabaseTest {};

// Builds one absence record in the shape KW_SaveAbsentInfo takes. A tagstate of 0 means the
// absence stands; withdrawing it turns the stored value into 1.
json Absence(const std::string& no, int kcid, int order) {
    return {{"permitcardid", no},
            {"kcid", kcid},
            {"tagtime", "2026-04-01 09:30:00"},
            {"tagstate", 0},
            {"OrderID", order}};
}

TEST_F(KwRegistersTest, AbsenceMarksModuleAndOnTheLastModuleTheSession) {
    // A null value and an empty array both mean nothing to do: the call returns 0 and the two
    // absences of the sample stay as they are.
    EXPECT_EQ(bal.KW_SaveAbsentInfo(12, json(), json::array()), 0);
    EXPECT_EQ(Get("tAbsentStudent", "count(*)", "1=1"), "2");

    // Module 1 is not the last of A001's two modules, so only its module row is marked and the
    // session flag stays 0 until module 2 is reported as well.
    EXPECT_EQ(bal.KW_SaveAbsentInfo(12, json::array({Absence("A001", 12, 1)}), json()), 0);
    EXPECT_EQ(Get("tStuInfoSpecialty", "OrderID||':'||IsAbsent", "PermitCardID='A001' order by OrderID"),
              "1:1|2:0");
    EXPECT_EQ(Get("tStuInfo", "IsAbsent", "PermitCardID='A001'"), "0");
    EXPECT_EQ(bal.KW_SaveAbsentInfo(12, json::array({Absence("A001", 12, 2)}), json()), 0);
    EXPECT_EQ(Get("tStuInfo", "IsAbsent", "PermitCardID='A001'"), "1");

    // Withdrawal of the last module clears the session mark too.
    EXPECT_EQ(bal.KW_SaveAbsentInfo(12, json(),
                                    json::array({{{"permitcardid", "A001"}, {"OrderID", 2}, {"kcid", 12}}})),
              0);
    // A withdrawal keeps the register row and sets its TagState to 1, while the absence from
    // module 1 keeps 0.
    EXPECT_EQ(Get("tAbsentStudent", "TagState", "PermitCardID='A001' order by OrderID"), "0|1");
    EXPECT_EQ(Get("tStuInfo", "IsAbsent", "PermitCardID='A001'"), "0");
    EXPECT_EQ(Get("tStuInfoSpecialty", "IsAbsent", "PermitCardID='A001' and OrderID=2"), "0");
}

TEST_F(KwRegistersTest, AbsenceFailureRollsBackTheWholeCall) {
    // The record carries a key that the accepted records above lack. The withdrawal for A002
    // passed in the same call is well formed, so its TagState staying 0 shows that a failure on
    // one list undoes the other too.
    json extra = Absence("O'Neil", 13, 1);
    extra["note"] = "x";
    const json del = json::array({{{"permitcardid", "A002"}, {"OrderID", 1}, {"kcid", 12}}});
    EXPECT_EQ(bal.KW_SaveAbsentInfo(12, json::array({extra}), del), 2);
    EXPECT_EQ(Get("tAbsentStudent", "TagState", "PermitCardID='A002' and OrderID=1"), "0");
    EXPECT_EQ(Get("tAbsentStudent", "count(*)", "PermitCardID='O''Neil'"), "0");
    EXPECT_EQ(log->lines.back().source, "TBAL.KW_SaveAbsentInfo");
    // Without a connection the result is 1, which callers can tell from the 2 of a failed and
    // rolled back save.
    bal.SetDBAccess(nullptr);
    EXPECT_EQ(bal.KW_SaveAbsentInfo(12, json::array({Absence("A001", 12, 1)}), json()), 1);
}

TEST_F(KwRegistersTest, ViolationIsReplacedAndWithdrawn) {
    bal.KW_SaveWeiGuiStuInfo("A002", 1, "phone", "2026-04-01 10:00:00", "t1", true, 1);
    bal.KW_SaveWeiGuiStuInfo("A002", 2, "it's notes", "2026-04-01 10:05:00", "t2", false, 1);
    // A single row comes back, so the second report replaced the first although its fact number
    // differs. A kept first row would show up as a second part after "|".
    EXPECT_EQ(
        Get("tGetOutOfLineStudent", "FactNo||'/'||FactDescription||'/'||IsStopExam", "PermitCardID='A002'"),
        "2/it's notes/0");
    // The unmarked module 2 holds null, which coalesce turns into the empty part after "|".
    EXPECT_EQ(Get("tStuInfoSpecialty", "coalesce(isweigui,'')", "PermitCardID='A002' order by OrderID"),
              "1|");
    EXPECT_EQ(Get("tStuInfo", "isweigui", "PermitCardID='A002'"), "1");

    bal.KW_CancelWeiGuiStuInfo("A002", "2026-04-01 10:20:00", 1);
    EXPECT_EQ(Get("tGetOutOfLineStudent", "count(*)", "PermitCardID='A002'"), "0");
    // Cancelling moves the violation to the cancel table with its own tag time of 10:05 and adds
    // the cancel time of 10:20.
    EXPECT_EQ(
        Get("tGetOutOfLineStudentCancel", "FactNo||'/'||TagTime||'/'||CancelTime", "PermitCardID='A002'"),
        "2/2026-04-01 10:05:00/2026-04-01 10:20:00");
    EXPECT_EQ(Get("tStuInfo", "isweigui", "PermitCardID='A002'"), "0");
}

TEST_F(KwRegistersTest, MakeupHandInAddTimeAndOneRowRegisters) {
    bal.KW_SaveBukaoStuInfo("A001", 1, "power", "2026-04-01 10:00:00", "t1", 12, 2);
    // The same examinee and module again: the new description replaces the old one instead of
    // adding a row. The last argument picks the module, so only OrderID 2 is flagged.
    bal.KW_SaveBukaoStuInfo("A001", 1, "power again", "2026-04-01 10:01:00", "t1", 12, 2);
    EXPECT_EQ(Get("tMakeupExamStudent", "FactDescription", "PermitCardID='A001'"), "power again");
    EXPECT_EQ(Get("tStuInfoSpecialty", "IsMakeupExam", "PermitCardID='A001' order by OrderID"), "0|1");
    EXPECT_EQ(Get("tStuInfo", "IsMakeupExam", "PermitCardID='A001'"), "1");

    bal.KW_SaveHandPaperLog("A002", 7, "2026-04-01 11:00:00", "t1", 0);
    bal.KW_SaveHandPaperLog("A002", 6, "2026-04-01 11:01:00", "t1", 1);
    // One hand-in row per examinee remains, with the values of the later call.
    EXPECT_EQ(Get("tHandPaperLog", "HandPaperType||'/'||StuExamType", "PermitCardID='A002'"), "6/1");
    EXPECT_EQ(Get("tStuInfo", "IsAbsent", "PermitCardID='A002'"), "0");

    bal.KW_SaveAddTimeInfo("A003", 13, 1, "late", "2026-04-01 14:05:00", "t1", 10, 10, 8);
    // Ten minutes were requested and eight granted. The examinee row takes the granted 8, while
    // the log keeps both figures.
    EXPECT_EQ(Get("tStuInfo", "AddTime", "PermitCardID='A003'"), "8");
    EXPECT_EQ(Get("tAddTimeLog", "ReqAddTime||'/'||AddTimeActual", "PermitCardID='A003'"), "10/8");

    bal.KW_SaveDoErrorsStuInfo("A002", 2, "frozen", "2026-04-01 10:00:00", "t1", "10.0.0.2");
    bal.KW_SaveStudentLockInfo("A002", 12, 2, "it's locked", "2026-04-01 10:00:00", "t1", "10.0.0.2");
    EXPECT_EQ(Get("tExceptionStudent", "IpAddr", "PermitCardID='A002'"), "10.0.0.2");
    EXPECT_EQ(Get("tStudentLockLog", "Reason", "PermitCardID='A002'"), "it's locked");

    EXPECT_EQ(bal.KW_SaveStuChangeKchLog(1, 13, "A002", "R1", "2026-04-01 10:00:00", "t1"), 0);
    EXPECT_EQ(Get("tStuChangeKchLog", "kcid||'/'||Oldkchid", "PermitCardID='A002'"), "13/R1");
    bal.SetDBAccess(nullptr);
    EXPECT_EQ(bal.KW_SaveStuChangeKchLog(1, 13, "A002", "R1", "", "t1"), -1);
    // The hand-in call has no result checked here; without a connection it must simply not throw.
    EXPECT_NO_THROW(bal.KW_SaveHandPaperLog("A002", 6, "", "t1", 1));
}

TEST_F(KwRegistersTest, GroupUnlockLinksItsAddedTime) {
    // With zero minutes the unlock is logged with link 0, so the one added-time row the examinee
    // has is not tied to it.
    EXPECT_TRUE(
        bal.KW_SaveGrpUnlockInfo("A001", 12, 1, 4, "group 4", 1, "", "2026-04-01 10:00:00", "t1", 0, 0, 0));
    EXPECT_EQ(Get("tQuestGrpUnlockLog", "UnlockGroup||'/'||AddTimeAutoID", "PermitCardID='A001'"), "4/0");
    EXPECT_EQ(Get("tAddTimeLog", "count(*)", "PermitCardID='A001'"), "1");

    EXPECT_TRUE(bal.KW_SaveGrpUnlockInfo("A001", 12, 1, 5, "group 5", 2, "unlock", "2026-04-01 10:10:00",
                                         "t1", 5, 5, 5));
    // The highest id is that of the added-time row the second unlock has just written. The link
    // runs one way: the unlock row holds this id, while GrpUnlockAutoID in the added-time row
    // stays 0.
    const std::string addId = Get("tAddTimeLog", "max(AddTimeAutoID)", "PermitCardID='A001'");
    EXPECT_EQ(Get("tQuestGrpUnlockLog", "AddTimeAutoID", "UnlockGroup=5"), addId);
    EXPECT_EQ(Get("tAddTimeLog", "GrpUnlockAutoID||'/'||AddTimeReason", "AddTimeAutoID=" + addId),
              "0/unlock");
    EXPECT_EQ(Get("tStuInfo", "AddTime", "PermitCardID='A001'"), "5");

    // With the added-time table gone, an unlock that grants minutes has to return false and log
    // which table failed.
    con->ExecuteSql("drop table " + T("tAddTimeLog"));
    EXPECT_FALSE(bal.KW_SaveGrpUnlockInfo("A001", 12, 1, 6, "", 2, "", "", "t1", 5, 5, 5));
    EXPECT_EQ(log->lines.back().source, "TBAL.KW_SaveGrpUnlockInfo ERROR QXDEBUG: ");
    EXPECT_EQ(log->lines.back().text, "查询tAddTimeLog失败");
}

TEST_F(KwRegistersTest, SingleExamAndSignIn) {
    // A third module is added so that the list "1, 3" can skip one in the middle. The space after
    // the comma must not keep module 3 from being matched.
    con->ExecuteSql("insert into " + T("tStuInfoSpecialty") +
                    " (PermitCardID, KcID, OrderID) values ('A001', 12, 3)");
    bal.KW_SavetSingleExamLog("A001", 12, 9, "machine", "2026-04-01 10:00:00", "t1", "1, 3", "M1,M3", 5, 1,
                              "AC", true);
    EXPECT_EQ(Get("tStuInfoSpecialty", "OrderID||':'||coalesce(SingleExam,'')",
                  "PermitCardID='A001' order by OrderID"),
              "1:1|2:|3:1");
    EXPECT_EQ(Get("tSingleExamLog", "reexam||'/'||AuthCode", "ExamModule='1, 3'"), "-1/AC");
    EXPECT_EQ(Get("tStuInfo", "SingleExam", "PermitCardID='A001'"), "1");

    bal.Kw_SaveStuSignInfoToDb("A002", 12, "1", "2026-04-01 08:50:00", 2);
    EXPECT_EQ(Get("tStuInfo", "SignIn||'/'||SignTime||'/'||SignType", "PermitCardID='A002'"),
              "1/2026-04-01 08:50:00/2");
    // A sign type of -1 updates the seat alone: the "0" and the 09:00 time passed here are
    // ignored, and the earlier sign-in stays.
    bal.Kw_SaveStuSignInfoToDb2("A002", 12, "0", "2026-04-01 09:00:00", -1, "B7");
    EXPECT_EQ(Get("tStuInfo", "Seat2||'/'||SignIn||'/'||SignTime||'/'||SignType", "PermitCardID='A002'"),
              "B7/1/2026-04-01 08:50:00/2");
    // With a real sign type the same call overwrites the sign-in too, so SignIn drops from 1 to 0.
    bal.Kw_SaveStuSignInfoToDb2("A002", 12, "0", "2026-04-01 09:00:00", 3, "B8");
    EXPECT_EQ(Get("tStuInfo", "Seat2||'/'||SignIn||'/'||SignType", "PermitCardID='A002'"), "B8/0/3");
}

}  // namespace
