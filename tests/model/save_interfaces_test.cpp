/*
 * Exercises the save and hand-in interface through its base class, whose operations raise
 * EAbstractError at run time instead of being pure virtual. One test walks a table of calls and
 * requires each to throw an error that names its operation. The other calls a double through the
 * interface pointer and checks that the paper, the status callback and the error code pass
 * through, while an operation it does not override still throws.
 */
#include "model/contracts/save_interfaces.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/config/config_svr_info.h"
#include "model/exam/stu_paper.h"

namespace qx {

namespace {

using Call = std::pair<const char*, std::function<void(ISaveAnswerOrHandPaper&)>>;

// Pairs each operation with a lambda that calls it with empty or dummy arguments. The name is
// searched for in the exception text, so it has to be spelled as the operation is. An operation
// added to the interface is tested only if it gets a row here.
std::vector<Call> EverySaveOperation() {
    return {
        {"Save",
         [](ISaveAnswerOrHandPaper& s) {
             int e = 0;
             s.Save(nullptr, {}, {}, false, false, e);
         }},
        {"HandPaper",
         [](ISaveAnswerOrHandPaper& s) {
             int e = 0;
             s.HandPaper({}, {}, e);
         }},
        {"Set_EncryptFactory", [](ISaveAnswerOrHandPaper& s) { s.Set_EncryptFactory(nullptr); }},
        {"Set_Config", [](ISaveAnswerOrHandPaper& s) { s.Set_Config(nullptr); }},
        {"Set_TransClient", [](ISaveAnswerOrHandPaper& s) { s.Set_TransClient(nullptr); }},
        {"Set_Compress", [](ISaveAnswerOrHandPaper& s) { s.Set_Compress(nullptr); }},
        {"Set_DBBal", [](ISaveAnswerOrHandPaper& s) { s.Set_DBBal(nullptr); }},
        {"Set_ProtocolClient", [](ISaveAnswerOrHandPaper& s) { s.Set_ProtocolClient(nullptr); }},
        {"Set_Log", [](ISaveAnswerOrHandPaper& s) { s.Set_Log(nullptr); }},
        {"Get_DoOk", [](ISaveAnswerOrHandPaper& s) { s.Get_DoOk(); }},
        {"Get_ErrorCode", [](ISaveAnswerOrHandPaper& s) { s.Get_ErrorCode(); }},
        {"Get_ErrorMessage", [](ISaveAnswerOrHandPaper& s) { s.Get_ErrorMessage(); }},
        {"Set_MainAppPath", [](ISaveAnswerOrHandPaper& s) { s.Set_MainAppPath("/opt"); }},
        {"Set_DoScore", [](ISaveAnswerOrHandPaper& s) { s.Set_DoScore(nullptr); }},
        {"Set_TK_DataInfo", [](ISaveAnswerOrHandPaper& s) { s.Set_TK_DataInfo(TTKData{}); }},
    };
}

TEST(SaveInterfaces, EveryOperationOfTheBaseIsAbstract) {
    TBaseSaveAnswer base;
    for (const auto& [name, call] : EverySaveOperation()) {
        try {
            call(base);
            // Reached only when the call returned normally; the failure is recorded and the loop
            // goes on to the next row.
            ADD_FAILURE() << name << " did not raise";
        } catch (const EAbstractError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

// A double overrides what a test needs; the rest stays abstract.
class SaverDouble : public TBaseSaveAnswer {
public:
    bool Save(TStuPaper* stuPaper, const TProgressFunc& onProgress, const TRunStatusCallback& RunStatus,
              bool isNeedUpload, bool IsASync, int& ErrCode) override {
        // A busy double returns before touching saved, the callback or ErrCode.
        if (busy) return false;
        saved = stuPaper;
        // An empty callback is allowed, so it is tested before the call.
        if (RunStatus) RunStatus(Cst_On_DoBeginPF, "begin");
        ErrCode = Cst_UploadQx_Fail;
        return false;
    }
    bool busy = false;
    TStuPaper* saved = nullptr;
};

TEST(SaveInterfaces, DoubleServesThroughTheInterface) {
    auto saver = std::make_shared<SaverDouble>();
    ISaveAnswerOrHandPaperPtr service = saver;
    TStuPaper bundle;
    int status = -1;
    int err = 0;
    EXPECT_FALSE(service->Save(
        &bundle, {}, [&](int code, const std::string&) { status = code; }, true, false, err));
    EXPECT_EQ(saver->saved, &bundle);
    EXPECT_EQ(status, Cst_On_DoBeginPF);
    EXPECT_EQ(err, Cst_UploadQx_Fail);

    saver->busy = true;
    // A value the double never writes, which shows that a busy return leaves ErrCode alone.
    err = 99;
    EXPECT_FALSE(service->Save(&bundle, {}, {}, true, true, err));
    EXPECT_EQ(err, 99);
    EXPECT_THROW(service->Get_DoOk(), EAbstractError);
}

}  // namespace
}  // namespace qx
