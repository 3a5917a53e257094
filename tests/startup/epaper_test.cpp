/*
 * Runs checkparam, the start-up's command-line check, on a fresh TEPAPER for each case and
 * compares its return value, the text it shows and the fields it fills. The message box and the
 * file test are callbacks set by the tests, so no window opens and the paper need not be on disk.
 * The mode flags and callbacks have to be set before the call, because checkparam reads them while
 * it runs.
 */
#include "startup/epaper.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A table row: the parameters, the expected result and the expected fields. A refused row stops at
// its message; the fields after it keep their defaults and are not compared.
struct Case {
    const char* name;
    std::vector<std::string> params;
    bool ok;
    std::string message;  // shown by MSG, empty for none
    bool mode2 = false;
    int confuse = 0, preview = 0, examtype = 0;
    std::string examtype2 = {}, moduleId = {}, moduleName = {}, project = {};
};

const std::string kPaper = "/data/paper.qxp";

TEST(CheckParam, ArgumentForms) {
    const std::string defName = qx::kDefaultModuleName;
    // Parameters go by position: keyword, paper, confuse, preview, examtype, examtype2, module ID,
    // module name, project. In the row beyond nine, "1", "0", "3", "1" give 1, 0, 3 and "1", and
    // the tenth is dropped. With three parameters the rest become 0, 0, "0", empty, the default
    // name and empty.
    const Case cases[] = {
        {"launcher line",
         {"CallByExamStudent2", kPaper, "1", "1", "5", "2", "050", "会计专业知识（中级）", "2026年度考试"},
         true,
         "",
         true,
         1,
         1,
         5,
         "2",
         "050",
         "会计专业知识（中级）",
         "2026年度考试"},
        {"exactly three", {"CallByExamStudent", kPaper, "1"}, true, "", false, 1, 0, 0, "0", "", defName, ""},
        {"prefix form",
         {"CallByExamStudent=abc", kPaper, "0"},
         true,
         "",
         false,
         0,
         0,
         0,
         "0",
         "",
         defName,
         ""},
        {"keyword with blanks",
         {"  CallByExamStudent2 ", kPaper, "1"},
         true,
         "",
         true,
         1,
         0,
         0,
         "0",
         "",
         defName,
         ""},
        {"non-numeric numbers",
         {"CallByExamStudent2", kPaper, "x", "y", "z"},
         true,
         "",
         true,
         0,
         0,
         0,
         "0",
         "",
         defName,
         ""},
        {"beyond nine ignored",
         {"CallByExamStudent", kPaper, "1", "0", "3", "1", "m", "n", "p", "extra"},
         true,
         "",
         false,
         1,
         0,
         3,
         "1",
         "m",
         "n",
         "p"},
        {"too few", {"CallByExamStudent2", kPaper}, false, "调用格式不正确。"},
        {"none", {}, false, "调用格式不正确。"},
        {"lower case keyword", {"callbyexamstudent2", kPaper, "1"}, false, "调用格式不正确2。"},
        {"test keyword", {"#test#", kPaper, "1"}, false, "调用格式不正确2。"},
        {"offline keyword", {"CallByExamStudent3", kPaper, "1"}, false, "调用格式不正确2。"},
        {"prefix with a blank first", {" CallByExamStudent=abc", kPaper, "1"}, false, "调用格式不正确2。"},
        {"missing paper",
         {"CallByExamStudent2", "/data/none.qxp", "1"},
         false,
         "电子试卷文件不存在：/data/none.qxp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qx::TEPAPER e;
        e.bEpaperMode = true;
        std::vector<std::string> shown;
        e.showMessage = [&](const std::string& t, const std::string& caption) {
            EXPECT_EQ(caption, "提示信息");
            shown.push_back(t);
        };
        // Just kPaper exists here, so the row with /data/none.qxp passes the keyword check and is
        // refused for its file.
        e.fileExists = [](const std::string& f) { return f == kPaper; };
        EXPECT_EQ(e.checkparam(c.params), c.ok);
        if (c.message.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            // ASSERT rather than EXPECT, since shown[0] is read next and an empty list has no such
            // element.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], c.message);
        }
        if (!c.ok) continue;
        EXPECT_EQ(e.bEpaperMode2, c.mode2);
        EXPECT_EQ(e.strTKFileName, kPaper);
        EXPECT_EQ(e.epaper_questconfuse, c.confuse);
        EXPECT_EQ(e.epaper_previewmode, c.preview);
        EXPECT_EQ(e.epaper_examtype, c.examtype);
        EXPECT_EQ(e.epaper_examtype2, c.examtype2);
        EXPECT_EQ(e.epaper_ModuleID, c.moduleId);
        EXPECT_EQ(e.epaper_ModuleName, c.moduleName);
        EXPECT_EQ(e.epaper_ExamProject, c.project);
    }
}

TEST(CheckParam, ThePrefixFormCarriesThePaperOfARestart) {
    const std::pair<const char*, const char*> cases[] = {{"CallByExamStudent=P102", "P102"},
                                                         {"CallByExamStudent=", ""},
                                                         {"CallByExamStudent2", ""},
                                                         {"CallByExamStudent", ""}};
    for (const auto& [first, id] : cases) {
        SCOPED_TRACE(first);
        qx::TEPAPER e;
        e.bEpaperMode = true;
        // A value left from before shows that forms without an ID clear the field:
        // "CallByExamStudent2" must leave it empty, while "CallByExamStudent=P102" leaves P102.
        e.sPaperIDParam = "left over";
        e.fileExists = [](const std::string&) { return true; };
        ASSERT_TRUE(e.checkparam({first, kPaper, "1"}));
        EXPECT_EQ(e.sPaperIDParam, id);
    }
}

TEST(CheckParam, OfflinePackIgnoresTheCommandLine) {
    qx::TEPAPER e;
    // The pack flag makes the empty list valid, which is otherwise refused as too few; the fields
    // below come from fixed values.
    e.bEpaperMode = e.bEpaperMode3 = true;
    e.showMessage = [](const std::string&, const std::string&) { ADD_FAILURE(); };
    EXPECT_TRUE(e.checkparam({}));
    EXPECT_TRUE(e.bEpaperMode2);
    EXPECT_EQ(e.sCallType, "CallByExamStudent3");
    EXPECT_EQ(e.epaper_examtype, 4);
    EXPECT_EQ(e.epaper_examtype2, "2");
    EXPECT_EQ(e.epaper_questconfuse, 1);
    // Empty, not the default module name that a short command line gets.
    EXPECT_TRUE(e.epaper_ModuleName.empty());
}

TEST(CheckParam, SkippedOutsideAnEpaperRun) {
    qx::TEPAPER e;
    // bEpaperMode is not set, so the empty list passes and the unbound callbacks are not needed.
    EXPECT_TRUE(e.checkparam({}));
}

// A message with no box bound is the run's wiring fault, named, never a box of the process's.
TEST(CheckParam, AMessageWithoutItsBoxIsRefused) {
    qx::TEPAPER e;
    // The empty list forces the wrong-format message, which has no callback to go to.
    e.bEpaperMode = true;
    EXPECT_THROW(e.checkparam({}), std::logic_error);
}

}  // namespace
