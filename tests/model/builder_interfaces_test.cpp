/*
 * Checks that the default bases of the paper builder and the starter raise EAbstractError from
 * their operations, and that a subclass can replace a few of them while the rest still raise.
 * Tables pair an operation's name with a lambda that calls it through the interface, and one
 * template runs a table against a base object. A small double then serves papers through the
 * interface pointer, including the failure path and its error text. An operation added to an
 * interface needs its own table row, or its base default goes unchecked here.
 */
#include "model/contracts/builder_interfaces.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/config/config_svr_info.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/stu_exam_info.h"

namespace qx {

namespace {

template <class I>
using Calls = std::vector<std::pair<const char*, std::function<void(I&)>>>;

// The arguments taken by reference are static because the lambdas run after this function has
// returned. Static storage also lets them be named without a capture.
Calls<IBuilderPaper> EveryBuilderOperation() {
    static TStuExamInfo info;
    static std::unique_ptr<TPaperAnswer> answers;
    static TPaper paper;
    return {
        {"GetPaperInfo", [](IBuilderPaper& b) { b.GetPaperInfo(1, "m", {}, 2); }},
        {"GetPaperByPaperID", [](IBuilderPaper& b) { b.GetPaperByPaperID("p", {}); }},
        {"GetPaperByAnswerFile",
         [](IBuilderPaper& b) { b.GetPaperByAnswerFile("a", "v", info, answers, {}); }},
        {"GetPaperByParamID", [](IBuilderPaper& b) { b.GetPaperByParamID(3, {}); }},
        {"GetPaperByModuleID", [](IBuilderPaper& b) { b.GetPaperByModuleID("m", {}, 0); }},
        {"GetLastErrorString", [](IBuilderPaper& b) { b.GetLastErrorString(); }},
        {"Get_Bal", [](IBuilderPaper& b) { b.Get_Bal(); }},
        {"Set_Bal", [](IBuilderPaper& b) { b.Set_Bal(nullptr); }},
        {"Get_Encrypt", [](IBuilderPaper& b) { b.Get_Encrypt(); }},
        {"Set_Encrypt", [](IBuilderPaper& b) { b.Set_Encrypt(nullptr); }},
        {"Get_QXConfig", [](IBuilderPaper& b) { b.Get_QXConfig(); }},
        {"Set_QXConfig", [](IBuilderPaper& b) { b.Set_QXConfig(nullptr); }},
        {"Get_LogService", [](IBuilderPaper& b) { b.Get_LogService(); }},
        {"Set_LogService", [](IBuilderPaper& b) { b.Set_LogService(nullptr); }},
        {"Get_DB_TableInfo", [](IBuilderPaper& b) { b.Get_DB_TableInfo(); }},
        {"Set_DB_TableInfo", [](IBuilderPaper& b) { b.Set_DB_TableInfo(nullptr); }},
        {"Set_TK_DATA_Info", [](IBuilderPaper& b) { b.Set_TK_DATA_Info(TTKData{}); }},
        {"pdClassifyGroupInfo", [](IBuilderPaper& b) { b.pdClassifyGroupInfo(paper); }},
        {"fnGetOptionsOrders", [](IBuilderPaper& b) { b.fnGetOptionsOrders(); }},
        {"pdInitOptionsOrders", [](IBuilderPaper& b) { b.pdInitOptionsOrders(); }},
        {"GetPaperByAnswerFileNew", [](IBuilderPaper& b) { b.GetPaperByAnswerFileNew(info, answers, {}); }},
        {"GetPaperByPaperIDNew", [](IBuilderPaper& b) { b.GetPaperByPaperIDNew("p", {}); }},
        {"Get_KS_MODE", [](IBuilderPaper& b) { b.Get_KS_MODE(); }},
        {"Set_KS_MODE", [](IBuilderPaper& b) { b.Set_KS_MODE(1); }},
        {"SetExamLength", [](IBuilderPaper& b) { b.SetExamLength(90); }},
    };
}

Calls<IStartApp> EveryStarterOperation() {
    return {
        {"SetWorkDir", [](IStartApp& s) { s.SetWorkDir("/a", "/b/", "/c"); }},
        {"StartApp", [](IStartApp& s) { s.StartApp(nullptr, nullptr); }},
        {"Set_Log", [](IStartApp& s) { s.Set_Log(nullptr); }},
        {"Get_Bal", [](IStartApp& s) { s.Get_Bal(); }},
        {"Set_Bal", [](IStartApp& s) { s.Set_Bal(nullptr); }},
        {"Get_QXConfig", [](IStartApp& s) { s.Get_QXConfig(); }},
        {"Set_QXConfig", [](IStartApp& s) { s.Set_QXConfig(nullptr); }},
        {"Get_DB_TableInfo", [](IStartApp& s) { s.Get_DB_TableInfo(); }},
        {"Set_DB_TableInfo", [](IStartApp& s) { s.Set_DB_TableInfo(nullptr); }},
        {"Set_TK_DATA_Info", [](IStartApp& s) { s.Set_TK_DATA_Info(TTKData{}); }},
        {"Set_Encrypt", [](IStartApp& s) { s.Set_Encrypt(nullptr); }},
        {"ExitApp", [](IStartApp& s) { s.ExitApp(); }},
    };
}

// Calls each entry in turn and expects EAbstractError with the operation's name in its text, so a
// base method that reports another operation's name fails too. An exception of another type is not
// caught here and ends the calling test.
template <class I>
void ExpectAllAbstract(I& service, const Calls<I>& calls) {
    for (const auto& [name, call] : calls) {
        try {
            call(service);
            // Non-fatal, so the remaining entries are still checked after one that returned
            // normally.
            ADD_FAILURE() << name << " did not raise";
        } catch (const EAbstractError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST(BuilderInterfaces, EveryOperationOfTheBasesIsAbstract) {
    TBuilderPaperBase builder;
    ExpectAllAbstract<IBuilderPaper>(builder, EveryBuilderOperation());
    TStartAppBase starter;
    ExpectAllAbstract<IStartApp>(starter, EveryStarterOperation());
}

// A builder double that hands out a paper it was given, as the waiting controller expects.
class BuilderDouble : public TBuilderPaperBase {
public:
    std::unique_ptr<TPaper> GetPaperByPaperID(const std::string& paperID,
                                              const TProgressFunc& ProgressFunc) override {
        // An empty std::function throws std::bad_function_call when called, and callers may pass
        // {} for no progress reports.
        if (ProgressFunc) {
            // The callback takes the flag by reference, so a variable is needed even though the
            // double does not read it back.
            bool cancel = false;
            ProgressFunc("building", 100, 100, cancel);
        }
        // Doubles as the "nothing prepared" and the "already handed out" case. The text is kept
        // for GetLastErrorString, so a caller asks for it after receiving null.
        if (!next) {
            m_error = "no paper " + paperID;
            return nullptr;
        }
        // Ownership passes to the caller and next becomes null, so one prepared paper serves
        // exactly one call.
        return std::move(next);
    }
    std::string GetLastErrorString() override { return m_error; }
    int Get_KS_MODE() override { return m_mode; }
    void Set_KS_MODE(int value) override { m_mode = value; }

    std::unique_ptr<TPaper> next;

private:
    std::string m_error;
    int m_mode = 0;
};

TEST(BuilderInterfaces, DoubleServesThroughTheInterface) {
    // The test keeps the concrete pointer to load next and read the mode, while the calls under
    // test go through service. Both share one object.
    auto builder = std::make_shared<BuilderDouble>();
    IBuilderPaperPtr service = builder;
    builder->next = std::make_unique<TPaper>();
    builder->next->PaperID = "P1";
    int progress = 0;
    auto paper = service->GetPaperByPaperID(
        "P1", [&](const std::string&, int current, int, bool&) { progress = current; });
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->PaperID, "P1");
    EXPECT_EQ(progress, 100);
    // The first call emptied next, so this one fails and leaves the text "no paper P2". It also
    // covers an empty progress function.
    EXPECT_FALSE(service->GetPaperByPaperID("P2", {}));
    EXPECT_EQ(service->GetLastErrorString(), "no paper P2");
    service->Set_KS_MODE(2);
    EXPECT_EQ(builder->Get_KS_MODE(), 2);
    // What the double leaves alone stays abstract, through the properties too.
    EXPECT_THROW(builder->Log(), EAbstractError);
    TStuExamInfo info;
    std::unique_ptr<TPaperAnswer> answers;
    EXPECT_THROW(service->GetPaperByAnswerFileNew(info, answers, {}), EAbstractError);
}

}  // namespace
}  // namespace qx
