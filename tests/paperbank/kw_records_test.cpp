// Examinee and session state written into the sample exam-affairs database (physical table
// names differ from the logical ones).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/datetime.h"
#include "base/strings.h"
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
using ::testing::HasSubstr;

// Adds a clock that stands still until a test moves it, so that times written by the code under
// test can be compared to the second.
class KwRecordsTest : public qxtest::KwDatabaseTest {
protected:
    void SetUp() override {
        KwDatabaseTest::SetUp();
        // The clock is installed by address and is a member of this fixture, so the pointer holds
        // only as long as the fixture does.
        qx::SetClock(&clock);
    }
    // Takes the pointer back before the fixture is destroyed; otherwise later code would read a
    // clock that no longer exists.
    void TearDown() override { qx::SetClock(nullptr); }

    // Half past nine is the value to look for wherever a test passes no time of its own.
    qx::FakeClock clock{qx::EncodeDateTime(2026, 4, 1, 9, 30, 0)};
};

TEST_F(KwRecordsTest, ChangeKsStateStartsTheSessionWithItsPaperAndVerifies) {
    // State 2 needs the start time and the paper members next to it; a bare ksstate of 2 fails, as
    // the attempts test shows. The time travels as a number and is stored as text, 2026-04-01
    // 09:05:00.
    const json start = {{"ksstate", 2},   {"startexamtime", qx::EncodeDateTime(2026, 4, 1, 9, 5, 0)},
                        {"tkid", 7},      {"tactic", 3},
                        {"paperid", 101}, {"moduleid", "01"}};
    // ET1 is the code of session 12 and ET2 that of session 13; the row of session 13 is read
    // below to show that it stays at 0.
    EXPECT_TRUE(bal.KW_ChangeKsState(start.dump(), "ET1"));
    EXPECT_EQ(Get("tExamTime", "KsState", "KcID=12"), "2");
    EXPECT_EQ(Get("tExamTime", "StartExamTime", "KcID=12"), "2026-04-01 09:05:00");
    EXPECT_EQ(Get("tExamTime", "moduleid", "KcID=12"), "01");
    EXPECT_EQ(Get("tExamTime", "KsState", "KcID=13"), "0");
    // The logged line holds the attempt number, the session code and the new state, so 1: ET1 = 2
    // says that the first attempt succeeded.
    EXPECT_EQ(log->Count("Debug", "更改考试状态OK QXDEBUG: 1: ET1 = 2"), 1);
    EXPECT_EQ(log->Count("Error", ""), 0);
}

// For state 3 the input carries no time; the end time comes from the clock, and a second call
// overwrites the first value.
TEST_F(KwRecordsTest, ChangeKsStateToEndWritesTheCurrentTimeEachCall) {
    EXPECT_TRUE(bal.KW_ChangeKsState(R"({"ksstate":3})", "ET1"));
    EXPECT_EQ(Get("tExamTime", "EndExamTime", "KcID=12"), "2026-04-01 09:30:00");
    // The step is in milliseconds: 60000 is one minute, which moves the expected end time from
    // 09:30 to 09:31.
    clock.Advance(60000);
    EXPECT_TRUE(bal.KW_ChangeKsState(R"({"ksstate":3})", "ET1"));
    EXPECT_EQ(Get("tExamTime", "EndExamTime", "KcID=12"), "2026-04-01 09:31:00");
}

TEST_F(KwRecordsTest, ChangeKsStateAttempts) {
    // No session code: nothing to check, one attempt.
    EXPECT_TRUE(bal.KW_ChangeKsState(R"({"ksstate":1})", ""));
    EXPECT_EQ(log->Count("Debug", "更改考试状态 QXDEBUG: "), 1);
    // Unknown session: the check fails three times.
    log->lines.clear();
    // No row has the code ET9, so the check after the update cannot find the new state. Each of
    // the three attempts writes a Debug line, and the Error line of the last one carries the
    // number 3.
    EXPECT_FALSE(bal.KW_ChangeKsState(R"({"ksstate":1})", "ET9"));
    EXPECT_EQ(log->Count("Error", "检查考试状态失败 QXDEBUG: 3: ET9 = 1"), 1);
    EXPECT_EQ(log->Count("Debug", "更改考试状态 QXDEBUG: "), 3);
    // Not an object, or a member missing for the start: every attempt fails, nothing written.
    for (const char* text : {"[1]", R"({"ksstate":2})"}) {
        // Cleared for each text so that the count of 3 belongs to one call.
        log->lines.clear();
        EXPECT_FALSE(bal.KW_ChangeKsState(text, "ET1")) << text;
        EXPECT_EQ(log->Count("Error", "更新考试状态失败 QXDEBUG: "), 3) << text;
    }
    // Session 12 still has its first state, so none of the calls above touched it, including the
    // one with an empty code that returned true.
    EXPECT_EQ(Get("tExamTime", "KsState", "KcID=12"), "0");
    bal.SetDBAccess(nullptr);
    EXPECT_FALSE(bal.KW_ChangeKsState(R"({"ksstate":1})", "ET1"));
}

// Command 510 takes its state from ksstate2 and command 511 from kysystate2, and the state then
// decides which columns are written. The cases check the module row of the student.
TEST_F(KwRecordsTest, SaveStuInfo2FollowsCommandAndState) {
    const double t = qx::EncodeDateTime(2026, 4, 1, 9, 45, 0);
    struct TCase {
        const char* name;
        json input;
        // Has to pick out a single row, as the values are compared one by one and several rows
        // would come back joined.
        const char* where;   // the module row checked
        const char* fields;  // "KsState,..." compared as "|"-joined per field
        std::vector<std::string> expected;
    };
    // The order matters. State 6 must leave A001's second module at 2, and the hand-in case then
    // moves that same row to 4. In the same way a report with kysystate2 of 0 lifts A002 from 0 to
    // 2 but leaves A001's first module at 4, though it still updates the progress.
    const std::vector<TCase> cases = {
        {"login",
         {{"cmdtype", 510}, {"ksstate2", 1}, {"logintime", t}, {"permitcardid", "O'Neil"}, {"OrderID", 1}},
         "PermitCardID='O''Neil'",
         "KsState,LoginTime",
         {"1", "2026-04-01 09:45:00"}},
        {"report lifts 0 to 2",
         {{"cmdtype", 511},
          {"kysystate2", 0},
          {"examtime2", "12"},
          {"examprogress", "3/10"},
          {"hearttime", t},
          {"permitcardid", "A002"},
          {"OrderID", 2}},
         "PermitCardID='A002' and OrderID=2",
         "KsState,ExamTime,ExamProgress,hearttime",
         {"2", "12", "3/10", "2026-04-01 09:45:00"}},
        {"report never lowers 4",
         {{"cmdtype", 511},
          {"kysystate2", 0},
          {"examtime2", ""},
          {"examprogress", "10/10"},
          {"hearttime", t},
          {"permitcardid", "A001"},
          {"OrderID", 1}},
         "PermitCardID='A001' and OrderID=1",
         "KsState,ExamProgress",
         {"4", "10/10"}},
        {"state 6 writes nothing",
         {{"cmdtype", 510}, {"ksstate2", 6}, {"permitcardid", "A001"}, {"OrderID", 2}},
         "PermitCardID='A001' and OrderID=2",
         "KsState",
         {"2"}},
        {"hand-in",
         {{"cmdtype", 510},
          {"ksstate2", 4},
          {"handpapertime", t},
          {"handpapertype", 1},
          {"permitcardid", "A001"},
          {"OrderID", 2}},
         "PermitCardID='A001' and OrderID=2",
         "KsState,HandPaperTime,HandPaperType",
         {"4", "2026-04-01 09:45:00", "1"}},
        {"audio state",
         {{"cmdtype", 511}, {"kysystate2", 3}, {"kysystate3", 5}, {"permitcardid", "A003"}, {"OrderID", 1}},
         "PermitCardID='A003'",
         "KYLYState",
         {"5"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        // The result is true for state 6 as well: having nothing to write is not an error.
        EXPECT_TRUE(bal.KW_SaveStuInfo2(c.input, err)) << err;
        // fields and expected run in parallel, so a new case needs one expected value for each
        // comma-separated field, or the index below runs past the end.
        const auto fields = qx::SplitStrict(c.fields, ',');
        for (size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ(Get("tStuInfoSpecialty", fields[i], c.where), c.expected[i]) << fields[i];
    }
    std::string err;
    // OrderID is left out, so the row cannot be identified; the error text names the absent
    // member.
    EXPECT_FALSE(bal.KW_SaveStuInfo2(json{{"cmdtype", 510}, {"ksstate2", 1}, {"permitcardid", "A001"}}, err));
    EXPECT_THAT(err, HasSubstr("OrderID"));
}

TEST_F(KwRecordsTest, BatchStateReportIsAllOrNothing) {
    std::string err;
    // The unknown student stands in the middle, so one update comes before the failure and one
    // would follow it.
    const json bad = {{"detail",
                       {{{"permitcardid", "A002"}, {"ksstate", 5}, {"handpapertype", 6}},
                        {{"permitcardid", "NOPE"}, {"ksstate", 5}, {"handpapertype", 6}},
                        {{"permitcardid", "A003"}, {"ksstate", 5}, {"handpapertype", 6}}}}};
    EXPECT_FALSE(bal.KW_SaveKsStateToDB(bad, err));
    EXPECT_EQ(err, "更新考生状态失败，学籍号：NOPE");
    // A002 was to become 5 and is still 1: the update made before the failure was undone with the
    // rest.
    EXPECT_EQ(Get("tStuInfo", "KsState", "PermitCardID='A002'"), "1");

    const json good = {{"detail",
                        {{{"permitcardid", "A002"}, {"ksstate", 6}, {"handpapertype", 0}},
                         {{"permitcardid", "O'Neil"}, {"ksstate", 5}, {"handpapertype", 7}}}}};
    EXPECT_TRUE(bal.KW_SaveKsStateToDB(good, err));
    // err still held the message about NOPE; success empties it.
    EXPECT_EQ(err, "");
    EXPECT_EQ(Get("tStuInfo", "KsState", "PermitCardID in ('A002','O''Neil')"), "6|5");
    EXPECT_FALSE(bal.KW_SaveKsStateToDB(json::object(), err));
    EXPECT_THAT(err, HasSubstr("detail"));
}

// A time given as an empty string or as blanks is stored as null, while a numeric time becomes
// text in the date form.
TEST_F(KwRecordsTest, BatchInfoReportWritesNullsForEmptyTimes) {
    const double t = qx::EncodeDateTime(2026, 4, 1, 10, 0, 0);
    json item = {{"permitcardid", "A002"}, {"moduleid", "01"},   {"verifycode", "VC"}, {"examtime", ""},
                 {"ksstate", 4},           {"handpapertype", 1}, {"lefttime", 0},      {"examprogress", 10},
                 {"paperid", 101},         {"paramid", 0},       {"ResetDelTime", 0},  {"IsMakeupExam", 0},
                 {"kysystate", 0},         {"kylystate", 0},     {"handpapertime", t}, {"lastsavetime", ""},
                 {"logintime", " "},       {"hearttime", t}};
    std::string err;
    // The braces around item make an array of one element, since detail is a list of students.
    EXPECT_TRUE(bal.Kw_SaveKsInfoToDb(json{{"detail", {item}}}, err)) << err;
    EXPECT_EQ(Get("tStuInfo", "HandPaperTime", "PermitCardID='A002'"), "2026-04-01 10:00:00");
    // coalesce replaces a null by the word null, which tells it apart from an empty string in the
    // column.
    EXPECT_EQ(Get("tStuInfo", "coalesce(logintime,'null')", "PermitCardID='A002'"), "null");
    EXPECT_EQ(Get("tStuInfo", "verifycode", "PermitCardID='A002'"), "VC");
    // The rest of the item is the one just accepted, so the failure can only come from the unknown
    // student.
    item["permitcardid"] = "NOPE";
    EXPECT_FALSE(bal.Kw_SaveKsInfoToDb(json{{"detail", {item}}}, err));
    EXPECT_EQ(err, "更新考生信息失败，学籍号：NOPE");
}

TEST_F(KwRecordsTest, InitKcResetsOneSession) {
    // Puts both sessions into the same used state, so that the one not reset serves as the
    // comparison.
    con->ExecuteSql("update " + T("tExamTime") + " set KsState=4, PfOk=3, StartExamTime='x'");
    con->ExecuteSql("insert into " + T("tBase") + " (PermitCardID) values ('A001'), ('A003')");
    EXPECT_TRUE(bal.Kw_InitKc("ET1"));
    // Session 12 reads 0/0/ with its start time cleared and session 13 keeps 4/3/x. The coalesce
    // is needed because a null part would make the whole joined value null.
    EXPECT_EQ(Get("tExamTime", "KsState||'/'||PfOk||'/'||coalesce(StartExamTime,'')", "1=1"), "0/0/|4/3/x");
    EXPECT_EQ(Get("tStuInfo", "KsState", "ExamTimeBH='ET1'"), "0|0");
    EXPECT_EQ(Get("tResult", "PermitCardID", "1=1"), "A003");
    EXPECT_EQ(Get("tBase", "PermitCardID", "1=1"), "A003");

    // A failing step undoes everything.
    con->ExecuteSql("drop table " + T("tStudentQuestions2"));
    EXPECT_FALSE(bal.Kw_InitKc("ET2"));
    EXPECT_EQ(Get("tExamTime", "KsState", "KcID=13"), "4");
    EXPECT_EQ(Get("tResult", "PermitCardID", "1=1"), "A003");
    ASSERT_FALSE(log->lines.empty());
    // The session code is part of the logged source, and the level is Debug even though the reset
    // failed.
    EXPECT_EQ(log->lines.back().source, "TBAL.Kw_InitKc(ET2)");
    EXPECT_EQ(log->lines.back().level, "Debug");
}

TEST_F(KwRecordsTest, SetStuNewKcIDMovesAndResets) {
    EXPECT_TRUE(bal.KW_SetStuNewKcID("A001", 13, "ET2"));
    // The move gives session 13 and code ET2, and the two states return to 0. The text ends in a
    // slash because verifycode is now an empty string; a null would have blanked the whole value.
    EXPECT_EQ(Get("tStuInfo", "NewKcID||'/'||ExamTimeBH||'/'||KsState||'/'||VerifyState||'/'||verifycode",
                  "PermitCardID='A001'"),
              "13/ET2/0/0/");
    // The result is logged as a number, -1 for true and 0 for false.
    EXPECT_EQ(log->lines.back().text, "permitcardid:A001,result:-1");
    EXPECT_FALSE(bal.KW_SetStuNewKcID("NOPE", 13, "ET2"));
    EXPECT_EQ(log->lines.back().text, "permitcardid:NOPE,result:0");
    EXPECT_EQ(log->lines.back().source, "TBAL.KW_SetStuNewKcID");
    bal.SetDBAccess(nullptr);
    EXPECT_FALSE(bal.KW_SetStuNewKcID("A001", 12, "ET1"));
    EXPECT_EQ(log->lines.back().level, "Error");
}

TEST_F(KwRecordsTest, SessionMarks) {
    bal.KW_SetExamTimeLeft(R"({"ExamTimeLeft":55})", "ET1");
    bal.KW_SetExamPaperStatus(R"({"paper_status":1,"paper_time":"2026-04-01 08:00:00"})", "ET1");
    bal.KW_SetExamPaper_auth_Status(R"({"auth_status":2,"auth_time":"2026-04-01 08:10:00"})", "ET2");
    // Selects its row by session number, unlike the three calls above, which take the session
    // code.
    bal.KW_SetExamTime_upload_status(R"({"upload_status":3,"upload_time":"2026-04-01 12:00:00"})", "12");
    EXPECT_EQ(
        Get("tExamTime", "ExamTimeLeft||'/'||paper_status||'/'||paper_time||'/'||upload_status", "KcID=12"),
        "55/1/2026-04-01 08:00:00/3");
    EXPECT_EQ(Get("tExamTime", "auth_status||'/'||auth_time", "KcID=13"), "2/2026-04-01 08:10:00");
    // Text that is no JSON, or no object, throws here; these setters have no result to report a
    // failure with.
    EXPECT_THROW(bal.KW_SetExamTimeLeft("not json", "ET1"), qx::EDatabaseError);
    EXPECT_THROW(bal.KW_SetExamPaperStatus("[]", "ET1"), qx::EDatabaseError);
    EXPECT_EQ(Get("tExamTime", "ExamTimeLeft||'/'||paper_status", "KcID=12"), "55/1");
    // The session argument is not a plain number, so nothing is written, and this time without an
    // exception: the row of session 12 keeps 3 and the other stays empty.
    bal.KW_SetExamTime_upload_status(R"({"upload_status":9,"upload_time":""})", "12 or 1=1");
    EXPECT_EQ(Get("tExamTime", "upload_status", "1=1"), "3|");
    bal.SetDBAccess(nullptr);
    // The same bad text that threw above passes quietly, so the connection is checked before the
    // text is parsed.
    EXPECT_NO_THROW(bal.KW_SetExamTimeLeft("not json", "ET1"));
}

}  // namespace
