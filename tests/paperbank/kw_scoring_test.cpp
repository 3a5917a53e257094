// Scoring results and verification sums on the sample exam-affairs database (physical table
// names differ from the logical ones).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"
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

// Checks how scoring results are summed up, reset, copied between two databases and saved after
// verification. The tests prepare examinee rows with direct SQL, call one Kw_ method of bal and
// read back the flags in tStuInfo and the dependent tables. Failures are checked three ways: the
// returned false, the text in err or the log, and rows that must be unchanged. The copy tests add
// a second TBAL on its own sample database as the source, sharing the fixture's table map so that
// logical names resolve alike on both sides.
class KwScoringTest : public qxtest::KwDatabaseTest {};

TEST_F(KwScoringTest, VerifySumDerivesFlagsAndCountsSessionAndSubjects) {
    const std::string stu = T("tStuInfo");
    // PfIsOk is not set for A001 and A003, so the values checked for them below do not come from
    // these updates.
    con->ExecuteSql("update " + stu + " set packstructisok=1 where PermitCardID='A001'");
    con->ExecuteSql("update " + stu + " set PfIsOk=2, packstructisok=2 where PermitCardID='A002'");
    con->ExecuteSql("update " + stu + " set packstructisok=2 where PermitCardID='A003'");
    // VerifyState 7 is a marker value: it survives only if no rule writes to this row.
    con->ExecuteSql("update " + stu +
                    " set PfIsOk=0, packstructisok=1, VerifyState=7 where PermitCardID='O''Neil'");
    // A successful call must leave err untouched, which an empty string could not show.
    std::string err = "kept";
    EXPECT_TRUE(bal.Kw_VerifySum(json{{"kcid", 12}}, err));
    EXPECT_EQ(err, "kept");
    // A001 passed with a complete package; A002 abnormal scoring wins over its abnormal package;
    // A003 failed scoring (isok 0) with an abnormal package; O'Neil matches no rule.
    EXPECT_EQ(Get("tStuInfo", "PermitCardID||':'||PfIsOk||'/'||VerifyState", "1=1 order by PermitCardID"),
              "A001:1/1|A002:2/3|A003:0/2|O'Neil:0/7");
    // Two examinees hold packstructisok 1 and two hold 2, yet both package counts are 1, because
    // the row counts only the examinees of session 12. The flags checked above are not limited in
    // that way.
    EXPECT_EQ(Get("tExamTime",
                  "ExamCount||'/'||NotStart||'/'||GetOutOfLine||'/'||AbsentCount||'/'||PackStructOk||'/'||"
                  "PackStructErr||'/'||PfOk||'/'||PfErr",
                  "KcID=12"),
              "30/0/1/1/1/1/1/1");
    // Subject 2: A001 answering, A002 not started; the violation was in subject 1.
    EXPECT_EQ(Get("tExamTimeSpecialty", "StuCount||'/'||ExamCount||'/'||NotStart||'/'||GetOutOfLine",
                  "KcID=12 and OrderID=2"),
              "30/29/1/0");
    EXPECT_EQ(Get("tExamTimeSpecialty", "GetOutOfLine||'/'||AbsentCount", "KcID=12 and OrderID=1"), "1/1");
    bool traced = false;
    // The trace line has an empty source and may stand anywhere in the log, so the whole log is
    // searched. Its count of 1 is the PfOk figure checked above.
    for (const auto& l : log->lines) traced |= l.source.empty() && l.text == "评分通过数：1";
    EXPECT_TRUE(traced);
}

TEST_F(KwScoringTest, VerifySumFailures) {
    std::string err;
    // Session 0 is refused before any flag is derived, so A001's PfIsOk is still empty afterwards.
    EXPECT_FALSE(bal.Kw_VerifySum(json{{"kcid", 0}}, err));
    EXPECT_EQ(err, "无效场次（0）");
    EXPECT_EQ(Get("tStuInfo", "coalesce(PfIsOk,'')", "PermitCardID='A001'"), "");

    // A session without subjects is done once its own row is updated.
    con->ExecuteSql("delete from " + T("tExamTimeSpecialty") + " where KcID=13");
    EXPECT_TRUE(bal.Kw_VerifySum(json{{"kcid", 13}}, err));
    EXPECT_EQ(Get("tExamTime", "ExamCount||'/'||NotStart", "KcID=13"), "39/1");

    // Session 99 has no row to update, which counts as a failure. The caller gets the short text,
    // while the log line adds the error code.
    EXPECT_FALSE(bal.Kw_VerifySum(json{{"kcid", 99}}, err));
    EXPECT_EQ(err, "更新统计数据失败");
    EXPECT_THAT(log->lines.back().text, HasSubstr("更新统计数据失败 , errcode:"));

    // Losing the violation table breaks one counting step, and err names that step.
    con->ExecuteSql("drop table " + T("tGetOutOfLineStudent"));
    EXPECT_FALSE(bal.Kw_VerifySum(json{{"kcid", 12}}, err));
    EXPECT_EQ(err, "计算违规人数 失败！");
    err = "kept";
    // Unlike Kw_VerifySum, this call refuses session 0 without writing to err. The string is reset
    // first because the failure before it left its own text there.
    EXPECT_FALSE(bal.Kw_VerifySum2(0, 1, err));
    EXPECT_EQ(err, "kept");
}

TEST_F(KwScoringTest, ResetPfState) {
    // Every examinee gets the flags, so A002 still reading 111 proves that only the named one is
    // reset.
    con->ExecuteSql("update " + T("tStuInfo") + " set PfIsOk=1, packstructisok=1, VerifyState=1");
    EXPECT_TRUE(bal.Kw_ResetPfState("A001"));
    EXPECT_EQ(Get("tStuInfo", "PfIsOk||VerifyState||packstructisok", "PermitCardID in ('A001','A002')"),
              "000|111");
    // An id that matches no examinee returns false.
    EXPECT_FALSE(bal.Kw_ResetPfState("NOPE"));
    // Resetting clears the flags but leaves the scoring results themselves in place.
    EXPECT_EQ(Get("tResult", "count(*)", "1=1"), "2");
    EXPECT_NE(bal.Kw_GetPfResult(), nullptr);
}

TEST_F(KwScoringTest, CopyPfResultReplacesTheExamineesRowsInOneStep) {
    const std::string srcFile = dir.file("src.db");
    // Both databases start from the same sample, so each difference the copy has to carry over is
    // made by the statements that follow.
    qx::MakeKwSampleDatabase(srcFile, *map);
    qx::FillKwSampleRows(srcFile, *map);
    auto srcCon = qxtest::OpenDatabase(srcFile);
    auto src = std::make_shared<TBAL>(qx::Clock());
    src->SetDBAccess(srcCon);
    // The source gets the fixture's map as a plain pointer, so the map has to outlive src.
    src->SetDB_TableInfo(map.get());
    srcCon->ExecuteSql("update " + T("tStuInfo") + " set PfIsOk=1 where PermitCardID='A001'");
    // Five source questions with ids 1 to 5 cannot be confused with the old target rows 91 to 93.
    for (int q = 1; q <= 5; ++q)
        srcCon->ExecuteSql("insert into " + T("tStudentQuestions") +
                               " (PermitCardID, questionTypeID, QuestionID, Score, Coefficient) values "
                               "('A001', 1, ?, '2', 1)",
                           json::array({q}));
    srcCon->ExecuteSql("update " + T("tResult") + " set PfDate=?, PfTimes=2 where PermitCardID='A001'",
                       json::array({qx::EncodeDateTime(2026, 4, 1, 10, 0, 0)}));
    con->ExecuteSql("insert into " + T("tStudentQuestions") +
                    " (PermitCardID, QuestionID) values ('A001', 91), ('A001', 92), ('A002', 93)");
    // The target score is set to 0 so that the 88.5 read later can only have come from the source.
    con->ExecuteSql("update " + T("tResult") + " set TotalAllScore='0' where PermitCardID='A001'");

    EXPECT_TRUE(bal.Kw_CopyPfResult("A001", src));
    // The old rows 91 and 92 are gone and not merged with the new ones. Row 93 belongs to A002 and
    // must survive the copy for A001.
    EXPECT_EQ(Get("tStudentQuestions", "QuestionID", "PermitCardID='A001' order by QuestionID"), "1|2|3|4|5");
    EXPECT_EQ(Get("tStudentQuestions", "QuestionID", "PermitCardID='A002'"), "93");
    EXPECT_EQ(Get("tResult", "TotalAllScore||'/'||PfDate||'/'||PfTimes", "PermitCardID='A001'"),
              "88.5/2026-04-01 10:00:00/2");
    EXPECT_EQ(Get("tStuInfo", "PfIsOk", "PermitCardID='A001'"), "1");

    // No examinee row in the source: the flag becomes -1.
    srcCon->ExecuteSql("delete from " + T("tStuInfo") + " where PermitCardID='A002'");
    EXPECT_TRUE(bal.Kw_CopyPfResult("A002", src));
    EXPECT_EQ(Get("tStuInfo", "PfIsOk", "PermitCardID='A002'"), "-1");
    // The source has no questions for A002, so replacing its rows means that 93 is removed and
    // nothing takes its place.
    EXPECT_EQ(Get("tStudentQuestions", "count(*)", "PermitCardID='A002'"), "0");

    // A failing step leaves this database as it was.
    con->ExecuteSql("insert into " + T("tStudentQuestions") +
                    " (PermitCardID, QuestionID) values ('A003', 94)");
    // The source loses a table the copy has to read. Row 94 in the target shows that no clearing
    // of old rows is left behind when a later read fails.
    srcCon->ExecuteSql("drop table " + T("tStuExamBase"));
    EXPECT_FALSE(bal.Kw_CopyPfResult("A003", src));
    EXPECT_EQ(Get("tStudentQuestions", "QuestionID", "PermitCardID='A003'"), "94");
    EXPECT_EQ(log->lines.back().source, "TBAL.Kw_CopyPfResult");
    EXPECT_THAT(log->lines.back().text, HasSubstr("src 查询 tStuExamBase 表失败！select"));
    // A missing source is refused with false as well.
    EXPECT_FALSE(bal.Kw_CopyPfResult("A003", nullptr));
}

TEST_F(KwScoringTest, CopyPfResultThatCannotClearTheOldRowsCopiesNothing) {
    const std::string srcFile = dir.file("src.db");
    qx::MakeKwSampleDatabase(srcFile, *map);
    qx::FillKwSampleRows(srcFile, *map);
    auto srcCon = qxtest::OpenDatabase(srcFile);
    auto src = std::make_shared<TBAL>(qx::Clock());
    src->SetDBAccess(srcCon);
    src->SetDB_TableInfo(map.get());
    srcCon->ExecuteSql("insert into " + T("tStudentQuestions") +
                       " (PermitCardID, QuestionID) values ('A001', 1), ('A001', 2)");
    con->ExecuteSql("insert into " + T("tStudentQuestions") +
                    " (PermitCardID, QuestionID) values ('A001', 91)");
    // The trigger aborts each delete on the target's question table but lets inserts through. A
    // copy that went on after the failed delete would therefore leave 1, 2 and 91 side by side.
    con->ExecuteSql("create trigger keep before delete on " + T("tStudentQuestions") +
                    " begin select raise(abort, 'kept'); end");

    // Copying on top of rows that stay would mix two scorings of one examinee.
    EXPECT_FALSE(bal.Kw_CopyPfResult("A001", src));
    EXPECT_EQ(Get("tStudentQuestions", "QuestionID", "PermitCardID='A001'"), "91");
    EXPECT_EQ(log->lines.back().source, "TBAL.Kw_CopyPfResult");
    EXPECT_THAT(log->lines.back().text, HasSubstr("delete from"));
}

TEST_F(KwScoringTest, SaveVerifyStateSessionAndSubjectForms) {
    std::string err;
    // Session form without a paper result: only the three flags of the examinee row are written.
    EXPECT_TRUE(bal.Kw_SaveVerifyState(
        json{{"permitcardid", "A001"}, {"newkcid", 12}, {"verifystate", 1}, {"structisok", 1}, {"pfisok", 1}},
        err));
    EXPECT_EQ(Get("tStuInfo", "VerifyState||packstructisok||PfIsOk", "PermitCardID='A001'"), "111");

    // With a paper result, one call also fills tBase2, tStudentQuestions2 and tResult. The
    // apostrophe in the answer list has to reach the table intact.
    json js = {{"permitcardid", "A002"},
               {"newkcid", 12},
               {"verifystate", 3},
               {"structisok", 1},
               {"pfisok", 2},
               {"paperresult",
                {{"kmname", "Module 01"},
                 {"paperid", "101"},
                 {"lefttime", 15},
                 {"answerlist", "it's A"},
                 {"questiontypeid", "1"},
                 {"randomsubjectidlist", "5,6"},
                 {"Score", "4"},
                 {"TotalAllScore", "71"},
                 {"PfTimes", 1},
                 {"IsOK", 1},
                 {"ParamId", 3}}}};
    // The first round inserts the rows and the second has to update them: the total goes from 71
    // to 72 while tResult keeps one row for the examinee.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(bal.Kw_SaveVerifyState(js, err)) << err;
        EXPECT_EQ(Get("tBase2", "AnswerList||'/'||LeftTime||'/'||PaperID", "PermitCardID='A002'"),
                  "it's A/15/101");
        // The id list "5,6" is stored as it stands in one question row, not split into two.
        EXPECT_EQ(Get("tStudentQuestions2", "QuestionID||'/'||Score", "PermitCardID='A002'"), "5,6/4");
        EXPECT_EQ(Get("tResult", "TotalAllScore||'/'||IsOK||'/'||ParamId", "PermitCardID='A002'"),
                  round ? "72/1/3" : "71/1/3");
        EXPECT_EQ(Get("tResult", "count(*)", "PermitCardID='A002'"), "1");
        // Changed after the checks, so the new total takes effect in the second round.
        js["paperresult"]["TotalAllScore"] = "72";
    }

    // Subject form: the module row of the paper result's examinee and subject.
    json sub = {{"OrderID", 2},
                {"permitcardid", "A001"},
                {"newkcid", 12},
                {"verifystate", 1},
                {"structisok", 1},
                {"pfisok", 1},
                {"verifystate2", 2},
                {"structisok2", 2},
                {"pfisok2", 1},
                {"paperresult", {{"permitcardid", "A001"}, {"OrderID", 2}, {"QuestionOrder", "Q"}}}};
    // The fields ending in 2 belong to the module row: verifystate2 lands on OrderID 2, and module
    // 1 stays empty.
    EXPECT_TRUE(bal.Kw_SaveVerifyState(sub, err)) << err;
    EXPECT_EQ(Get("tStuInfoSpecialty", "OrderID||':'||coalesce(VerifyState,'')",
                  "PermitCardID='A001' order by OrderID"),
              "1:|2:2");
    // Only the OrderID inside paperresult changes, the outer one remains 2. The failure shows that
    // the inner value selects the module row, and A001 has no module 3.
    sub["paperresult"]["OrderID"] = 3;
    EXPECT_FALSE(bal.Kw_SaveVerifyState(sub, err));
    EXPECT_EQ(err, "更新考生明细信息失败，学籍号2：A001");

    // An examinee who is not found is reported with the id in err.
    EXPECT_FALSE(bal.Kw_SaveVerifyState(json{{"permitcardid", "NOPE"}, {"newkcid", 12}}, err));
    EXPECT_EQ(err, "更新考生信息失败，学籍号：NOPE");
    // A session number of the wrong JSON type raises an exception inside the call. It must come
    // back as false with a text in err and not reach the caller.
    EXPECT_FALSE(bal.Kw_SaveVerifyState(json{{"permitcardid", "A001"}, {"newkcid", "x"}}, err));
    EXPECT_THAT(err, HasSubstr("执行出现异常:"));
}

}  // namespace
