/*
 * Pins down the rules of the examinee record: its defaults, how its time setters treat limits and
 * negative input, what a copy carries over, and how a room-change text is split into fields. The
 * time tests work through setters and getters because setting the left time also settles the
 * second left time. The copy tests start from a record filled by one helper and look at the target
 * before and after identity fields are asked for.
 */
#include <gtest/gtest.h>

#include <climits>

#include "model/exam/stu_exam_info.h"

namespace qx {
namespace {

TEST(StuExamInfoDefaults, AfterConstruction) {
    TStuExamInfo info;
    EXPECT_EQ(info.PaperID, "0");
    EXPECT_EQ(info.ModuleID, "0");
    EXPECT_EQ(info.HPModuleID, "0");
    EXPECT_EQ(info.StuName, "");
    EXPECT_EQ(info.LeftTime(), 0);
    EXPECT_EQ(info.LeftTime2(), 0);
    EXPECT_EQ(info.dtServerStartTime, 0.0);
    EXPECT_FALSE(info.bStopLeftTime);
    EXPECT_TRUE(info.jsExt.is_null());
}

// The expected second left time fits ExamLength2 * 60 - left1 + del, held between 0 and the left
// time. "raw value" gives 3600 - 3000 + 1000 = 1600; with left1 5000 and del 500 the sum is -900
// and becomes 0; with left1 100 and del 200 it is 3700 and is cut to the left time, 3000. The
// INT_MAX row needs arithmetic wider than int, as the product with 60 does not fit.
TEST(StuExamInfoTimes, LeftTimeBoundsTheSecondLeftTime) {
    struct Case {
        const char* name;
        int examLength2, left1, del, value;
        int left, left2;
    };
    const Case cases[] = {
        {"no total time", 0, 0, 0, 1800, 1800, 0},
        {"bounded by the left time", 60, 100, 200, 3000, 3000, 3000},
        {"bounded by the total time", 60, 0, 0, 5000, 5000, 3600},
        {"raw value", 60, 3000, 1000, 2000, 2000, 1600},
        {"raw value below zero", 60, 5000, 500, 1000, 1000, 0},
        {"negative value", 60, 0, 0, -10, 0, 0},
        {"no overflow", INT_MAX, 0, 0, INT_MAX, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        TStuExamInfo info;
        // The inputs go in before Set_LeftTime, so that the second left time can be worked out
        // from them.
        info.ExamLength2 = c.examLength2;
        info.Set_LeftTime1(c.left1);
        info.Set_DelTime(c.del);
        info.Set_LeftTime(c.value);
        EXPECT_EQ(info.LeftTime(), c.left) << c.name;
        EXPECT_EQ(info.LeftTime0(), c.left) << c.name;
        EXPECT_EQ(info.LeftTime2(), c.left2) << c.name;
    }
}

TEST(StuExamInfoTimes, StoppedLeftTimeIgnoresOnlyThePlainSetter) {
    TStuExamInfo info;
    info.ExamLength2 = 60;
    info.Set_LeftTime(1000);
    info.bStopLeftTime = true;
    info.Set_LeftTime(500);
    EXPECT_EQ(info.LeftTime(), 1000);
    EXPECT_EQ(info.LeftTime2(), 1000);
    // Set_LeftTime0 writes in spite of bStopLeftTime, and the second left time follows it down to
    // 500.
    info.Set_LeftTime0(500);
    EXPECT_EQ(info.LeftTime(), 500);
    EXPECT_EQ(info.LeftTime2(), 500);
}

TEST(StuExamInfoTimes, NegativeValuesAreIgnoredOrStoredAsZero) {
    TStuExamInfo info;
    info.Set_DelTime(30);
    info.Set_AddTime(40);
    info.Set_AgreeDelTime(50);
    info.Set_LeftTime1(60);
    info.Set_LeftTime2(70);
    // Two rules for values below zero: these three setters drop the call and keep the old value,
    // while Set_LeftTime1 and Set_LeftTime2 store 0.
    info.Set_DelTime(-5);
    info.Set_AddTime(-5);
    info.Set_AgreeDelTime(-5);
    EXPECT_EQ(info.DelTime(), 30);
    EXPECT_EQ(info.AddTime(), 40);
    EXPECT_EQ(info.AgreeDelTime(), 50);
    info.Set_LeftTime1(-5);
    info.Set_LeftTime2(-5);
    EXPECT_EQ(info.LeftTime1(), 0);
    EXPECT_EQ(info.LeftTime2(), 0);
    // Zero is a valid value, not an ignored one, so a deduction can be taken back.
    info.Set_DelTime(0);
    EXPECT_EQ(info.DelTime(), 0);
}

// ExamLength2 is set before the left time: 60 allows up to 3600, so both left times come out as
// 1200.
TStuExamInfo* Filled(TStuExamInfo& info) {
    info.PaperID = "p";
    info.ParamID = 4;
    info.AnswerProgress = 5;
    info.TKValidCode = "v";
    info.TKHashCode = "h";
    info.ExamSchedule = "sch";
    info.ExamSpareValue = "spare";
    info.StuName = "name";
    info.ModuleID = "m";
    info.Sex = "F";
    info.Seat = "12";
    info.KcID = 7;
    info.TKNo = 3;
    info.PermitCardID = "card";
    info.StundentNo = "no";
    info.ExamLength2 = 60;
    info.Set_LeftTime(1200);
    return &info;
}

TEST(StuExamInfoCopy, SessionValuesAlwaysIdentityOnRequest) {
    TStuExamInfo src;
    Filled(src);
    TStuExamInfo target;
    // With a total of 0 the second left time would be held at 0, so the target needs its own 60
    // for 1200 to show up there.
    target.ExamLength2 = 60;
    EXPECT_TRUE(src.CopyToOther(&target, false));
    EXPECT_EQ(target.PaperID, "p");
    EXPECT_EQ(target.ParamID, 4);
    EXPECT_EQ(target.AnswerProgress, 5);
    EXPECT_EQ(target.LeftTime(), 1200);
    EXPECT_EQ(target.LeftTime2(), 1200);
    EXPECT_EQ(target.ExamSpareValue, "spare");
    // Name and module come across even without the identity flag, unlike Sex, Seat and the card
    // number.
    EXPECT_EQ(target.StuName, "name");
    EXPECT_EQ(target.ModuleID, "m");
    EXPECT_EQ(target.Sex, "");
    EXPECT_EQ(target.PermitCardID, "");

    EXPECT_TRUE(src.CopyToOther(&target, true));
    EXPECT_EQ(target.Sex, "F");
    EXPECT_EQ(target.Seat, "12");
    EXPECT_EQ(target.KcID, 7);
    EXPECT_EQ(target.TKNo, 3);
    EXPECT_EQ(target.PermitCardID, "card");
    EXPECT_EQ(target.StundentNo, "no");
}

TEST(StuExamInfoCopy, KeepsTargetNameStoppedTimeAndRefusesNoTarget) {
    TStuExamInfo src;
    Filled(src);
    // Empty source values must not wipe what the target already has.
    src.StuName.clear();
    src.ModuleID.clear();
    TStuExamInfo target;
    target.StuName = "kept";
    target.ModuleID = "kept";
    // The value has to be set before the stop flag, which would make this setter do nothing.
    target.Set_LeftTime(99);
    target.bStopLeftTime = true;
    EXPECT_TRUE(src.CopyToOther(&target, false));
    EXPECT_EQ(target.StuName, "kept");
    EXPECT_EQ(target.ModuleID, "kept");
    EXPECT_EQ(target.LeftTime(), 99);
    EXPECT_FALSE(src.CopyToOther(nullptr, true));
}

// The items are seat, certificate, module, OrderID0 and ModuleCount, in that order. An item that
// is absent leaves its field alone, while one that is present but empty overwrites it: "only"
// changes just the seat, but "@@@@" holds five empty items and clears everything. An empty text
// has no items at all, so even the seat stays. Numbers that cannot be read become 0, and spaces
// and quotes are ordinary characters.
TEST(StuExamInfoRoomChange, ItemsSplitStrictlyAtAt) {
    struct Case {
        const char* text;
        std::string seat, certificate, module;
        int order0, moduleCount;
    };
    const Case cases[] = {
        {"12@Cert@Module@3", "12", "Cert", "Module", 3, 9},
        {"12@Cert@Module@x", "12", "Cert", "Module", 0, 9},
        {"1@c@m@2@5", "1", "c", "m", 2, 5},
        {"1@c@m@2@five", "1", "c", "m", 2, 0},
        {"a b@\"q r\"", "a b", "\"q r\"", "old module", 8, 9},
        {"only", "only", "old cert", "old module", 8, 9},
        {"@@@@", "", "", "", 0, 0},
        {"", "old seat", "old cert", "old module", 8, 9},
    };
    for (const auto& c : cases) {
        TStuExamInfo info;
        info.Seat = "old seat";
        info.CertificateName = "old cert";
        info.ModuleName = "old module";
        info.OrderID0 = 8;
        info.ModuleCount = 9;
        info.ChangeKCHInfo = c.text;
        info.ExtractChangeKCHInfo();
        EXPECT_EQ(info.Seat, c.seat) << c.text;
        EXPECT_EQ(info.CertificateName, c.certificate) << c.text;
        EXPECT_EQ(info.ModuleName, c.module) << c.text;
        EXPECT_EQ(info.OrderID0, c.order0) << c.text;
        EXPECT_EQ(info.ModuleCount, c.moduleCount) << c.text;
    }
}

}  // namespace
}  // namespace qx
