/*
 * Gives each operation of the two abstract bases a body that raises EAbstractError, so a subclass
 * can override just the operations it needs and still be created. Each body passes its own name to
 * one of two helpers, which build the message and throw. Nothing is stored and no argument is
 * read, so a call that reaches a base has no effect besides the exception.
 */
#include "model/contracts/builder_interfaces.h"

#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"

namespace qx {

namespace {
// [[noreturn]] lets the bodies that have a result type end without a return statement; a helper
// that could come back would leave them with undefined behaviour. The name is appended to the
// class prefix: "Get_Bal" gives "Abstract error: TBuilderPaperBase.Get_Bal". It is typed by hand,
// so a renamed method needs its text changed too.
[[noreturn]] void builderAbstract(const char* op) {
    throw EAbstractError(std::string("Abstract error: TBuilderPaperBase.") + op);
}
// The counterpart for the starter, with its own prefix, so that Get_Bal, which both bases have,
// can be told apart in the message.
[[noreturn]] void starterAbstract(const char* op) {
    throw EAbstractError(std::string("Abstract error: TStartAppBase.") + op);
}
}  // namespace

// ---- TBuilderPaperBase ----

std::unique_ptr<TPaper> TBuilderPaperBase::GetPaperInfo(int, const std::string&, const TProgressFunc&,
                                                        uint8_t) {
    // The empty unique_ptr that reports a failed build is not used here: a caller that checks just
    // for an empty result will meet an exception instead.
    builderAbstract("GetPaperInfo");
}
std::unique_ptr<TPaper> TBuilderPaperBase::GetPaperByPaperID(const std::string&, const TProgressFunc&) {
    builderAbstract("GetPaperByPaperID");
}
std::unique_ptr<TPaper> TBuilderPaperBase::GetPaperByAnswerFile(const std::string&, const std::string&,
                                                                TStuExamInfo&, std::unique_ptr<TPaperAnswer>&,
                                                                const TProgressFunc&) {
    // Raised before stuInfo or the answer pointer is touched, so both keep what the caller had in
    // them.
    builderAbstract("GetPaperByAnswerFile");
}
std::unique_ptr<TPaper> TBuilderPaperBase::GetPaperByParamID(int, const TProgressFunc&) {
    builderAbstract("GetPaperByParamID");
}
std::unique_ptr<TPaper> TBuilderPaperBase::GetPaperByModuleID(const std::string&, const TProgressFunc&,
                                                              uint8_t) {
    builderAbstract("GetPaperByModuleID");
}
// Asking for the reason of a failure raises as well, so a subclass whose builds can fail needs
// this override too.
std::string TBuilderPaperBase::GetLastErrorString() { builderAbstract("GetLastErrorString"); }
std::shared_ptr<IBAL> TBuilderPaperBase::Get_Bal() { builderAbstract("Get_Bal"); }
void TBuilderPaperBase::Set_Bal(std::shared_ptr<IBAL>) { builderAbstract("Set_Bal"); }
std::shared_ptr<IEncryptFactory> TBuilderPaperBase::Get_Encrypt() { builderAbstract("Get_Encrypt"); }
void TBuilderPaperBase::Set_Encrypt(std::shared_ptr<IEncryptFactory>) { builderAbstract("Set_Encrypt"); }
TQXConfig* TBuilderPaperBase::Get_QXConfig() { builderAbstract("Get_QXConfig"); }
void TBuilderPaperBase::Set_QXConfig(TQXConfig*) { builderAbstract("Set_QXConfig"); }
ILogServicePtr TBuilderPaperBase::Get_LogService() { builderAbstract("Get_LogService"); }
void TBuilderPaperBase::Set_LogService(ILogServicePtr) { builderAbstract("Set_LogService"); }
TDB_TableInfo* TBuilderPaperBase::Get_DB_TableInfo() { builderAbstract("Get_DB_TableInfo"); }
void TBuilderPaperBase::Set_DB_TableInfo(TDB_TableInfo*) { builderAbstract("Set_DB_TableInfo"); }
void TBuilderPaperBase::Set_TK_DATA_Info(const TTKData&) { builderAbstract("Set_TK_DATA_Info"); }
void TBuilderPaperBase::pdClassifyGroupInfo(TPaper&) { builderAbstract("pdClassifyGroupInfo"); }
std::string TBuilderPaperBase::fnGetOptionsOrders() { builderAbstract("fnGetOptionsOrders"); }
void TBuilderPaperBase::pdInitOptionsOrders() { builderAbstract("pdInitOptionsOrders"); }
std::unique_ptr<TPaper> TBuilderPaperBase::GetPaperByAnswerFileNew(TStuExamInfo&,
                                                                   std::unique_ptr<TPaperAnswer>&,
                                                                   const TProgressFunc&) {
    builderAbstract("GetPaperByAnswerFileNew");
}
std::unique_ptr<TPaper> TBuilderPaperBase::GetPaperByPaperIDNew(const std::string&, const TProgressFunc&) {
    builderAbstract("GetPaperByPaperIDNew");
}
int TBuilderPaperBase::Get_KS_MODE() { builderAbstract("Get_KS_MODE"); }
void TBuilderPaperBase::Set_KS_MODE(int) { builderAbstract("Set_KS_MODE"); }
void TBuilderPaperBase::SetExamLength(int) { builderAbstract("SetExamLength"); }

// ---- TStartAppBase ----

void TStartAppBase::SetWorkDir(const std::string&, const std::string&, const std::string&) {
    starterAbstract("SetWorkDir");
}
// Raises rather than returning false, so an operation that is not overridden cannot be mistaken
// for a program that failed to start.
bool TStartAppBase::StartApp(TOperationQuestion*, TStuExamInfo*) { starterAbstract("StartApp"); }
void TStartAppBase::Set_Log(ILogServicePtr) { starterAbstract("Set_Log"); }
std::shared_ptr<IBAL> TStartAppBase::Get_Bal() { starterAbstract("Get_Bal"); }
void TStartAppBase::Set_Bal(std::shared_ptr<IBAL>) { starterAbstract("Set_Bal"); }
TQXConfig* TStartAppBase::Get_QXConfig() { starterAbstract("Get_QXConfig"); }
void TStartAppBase::Set_QXConfig(TQXConfig*) { starterAbstract("Set_QXConfig"); }
TDB_TableInfo* TStartAppBase::Get_DB_TableInfo() { starterAbstract("Get_DB_TableInfo"); }
void TStartAppBase::Set_DB_TableInfo(TDB_TableInfo*) { starterAbstract("Set_DB_TableInfo"); }
void TStartAppBase::Set_Encrypt(std::shared_ptr<IEncryptFactory>) { starterAbstract("Set_Encrypt"); }
void TStartAppBase::Set_TK_DATA_Info(const TTKData&) { starterAbstract("Set_TK_DATA_Info"); }
// Clean-up raises too. A subclass that is shut down through ExitApp must override it, and a call
// from a destructor would end the process unless the exception is caught there.
void TStartAppBase::ExitApp() { starterAbstract("ExitApp"); }

}  // namespace qx
