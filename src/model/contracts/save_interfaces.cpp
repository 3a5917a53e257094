/*
 * Makes each operation of the saving base class throw EAbstractError with the operation's name. A
 * subclass that lacks an override still compiles and fails only when that operation is called; the
 * setters here store nothing.
 */
#include "model/contracts/save_interfaces.h"

namespace qx {

namespace {
// Never returning is what lets the bool, int and string methods below end without a return
// statement. The argument has to be the method's own name: "Save" gives "Abstract error:
// TBaseSaveAnswer.Save".
[[noreturn]] void abstractError(const char* op) {
    throw EAbstractError(std::string("Abstract error: TBaseSaveAnswer.") + op);
}
}  // namespace

void TBaseSaveAnswer::Set_EncryptFactory(std::shared_ptr<IEncryptFactory>) {
    abstractError("Set_EncryptFactory");
}
void TBaseSaveAnswer::Set_Config(TQXConfig*) { abstractError("Set_Config"); }
void TBaseSaveAnswer::Set_TransClient(std::shared_ptr<IFileTransferClient>) {
    abstractError("Set_TransClient");
}
void TBaseSaveAnswer::Set_Compress(std::shared_ptr<IFileCompress>) { abstractError("Set_Compress"); }
void TBaseSaveAnswer::Set_DBBal(std::shared_ptr<IBAL>) { abstractError("Set_DBBal"); }
void TBaseSaveAnswer::Set_ProtocolClient(std::shared_ptr<IProtocolResolveClient>) {
    abstractError("Set_ProtocolClient");
}
void TBaseSaveAnswer::Set_Log(ILogServicePtr) { abstractError("Set_Log"); }
void TBaseSaveAnswer::Set_DoScore(std::shared_ptr<IDoScore>) { abstractError("Set_DoScore"); }
bool TBaseSaveAnswer::Get_DoOk() { abstractError("Get_DoOk"); }
int TBaseSaveAnswer::Get_ErrorCode() { abstractError("Get_ErrorCode"); }
std::string TBaseSaveAnswer::Get_ErrorMessage() { abstractError("Get_ErrorMessage"); }
void TBaseSaveAnswer::Set_MainAppPath(const std::string&) { abstractError("Set_MainAppPath"); }
void TBaseSaveAnswer::Set_TK_DataInfo(const TTKData&) { abstractError("Set_TK_DataInfo"); }
// Throws before the error code is written, so the caller's variable keeps its old value.
bool TBaseSaveAnswer::Save(TStuPaper*, const TProgressFunc&, const TRunStatusCallback&, bool, bool, int&) {
    abstractError("Save");
}
bool TBaseSaveAnswer::HandPaper(const TProgressFunc&, const TRunStatusCallback&, int&) {
    abstractError("HandPaper");
}

}  // namespace qx
