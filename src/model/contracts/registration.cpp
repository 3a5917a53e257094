/*
 * Feeds a container from a fixed table that ties routine numbers to class names, interface names
 * and aliases. Creators are stored by class name in a mutex-guarded map; running a routine walks
 * its rows, pairs each class name with the creator known at that moment and passes the result to
 * the resolver. Creators should therefore be set before the routine runs, since a class reference
 * already handed over is not updated. The abstract bases only throw.
 */
#include "model/contracts/registration.h"

#include <map>
#include <mutex>

namespace qx {

namespace {
// Function-local statics are built on first use, so a creator can be set even during static
// initialization of another source file.
std::mutex& creatorMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, TClassCreator>& creators() {
    static std::map<std::string, TClassCreator> c;
    return c;
}
// Returns a copy, so the lock is released before the resolver is called and a resolver may set
// creators itself without deadlock. An unknown name gives an empty creator, not an error.
TClassRef classRef(const std::string& name) {
    std::lock_guard<std::mutex> lock(creatorMutex());
    auto it = creators().find(name);
    return {name, it == creators().end() ? TClassCreator{} : it->second};
}

// Being noreturn lets the value-returning overrides below end without a return statement.
[[noreturn]] void resolverAbstract(const char* op) {
    throw EAbstractError(std::string("Abstract error: TResolverBase.") + op);
}
[[noreturn]] void builderAbstract(const char* op) {
    throw EAbstractError(std::string("Abstract error: TContainerBuilderBase.") + op);
}
}  // namespace

void SetClassCreator(const std::string& className, TClassCreator create) {
    std::lock_guard<std::mutex> lock(creatorMutex());
    // A second call for the same class name replaces the earlier creator.
    creators()[className] = std::move(create);
}

// ---- TResolverBase ----

void TResolverBase::SetConfigReaderWriter(std::shared_ptr<IConfigReaderWriter>) {
    resolverAbstract("SetConfigReaderWriter");
}
bool TResolverBase::LoadPackageFrom(const std::string&) { resolverAbstract("LoadPackageFrom"); }
void TResolverBase::RegisterType(const TClassRef&, const std::string&, const std::string&) {
    resolverAbstract("RegisterType");
}
TClassRef TResolverBase::ResolverType(const std::string&, const std::string&) {
    resolverAbstract("ResolverType");
}
void TResolverBase::RegisterIntf(const std::string&, std::shared_ptr<void>, const std::string&) {
    resolverAbstract("RegisterIntf");
}
void TResolverBase::RegisterObject(const std::string&, std::shared_ptr<void>) {
    resolverAbstract("RegisterObject");
}
std::shared_ptr<void> TResolverBase::ResolverObject(const std::string&) {
    resolverAbstract("ResolverObject");
}
int TResolverBase::Get_RegIntfCount() { resolverAbstract("Get_RegIntfCount"); }
std::string TResolverBase::Get_LogFileName() { resolverAbstract("Get_LogFileName"); }
void TResolverBase::Set_LogFileName(const std::string&) { resolverAbstract("Set_LogFileName"); }
bool TResolverBase::LoadBplExt(const std::string&) { resolverAbstract("LoadBplExt"); }

// ---- TContainerBuilderBase ----

IResolverPtr TContainerBuilderBase::GetResolver() { builderAbstract("GetResolver"); }
void TContainerBuilderBase::SetResolver(IResolverPtr) { builderAbstract("SetResolver"); }

// ---- the table ----

const std::vector<TRegistrationRow>& RegistrationRows() {
    // The two IFileCompress rows differ by alias, and neither is a default with an empty alias.
    static const std::vector<TRegistrationRow> rows = {
        {1, "TCommunicateClient", "ICommunicateClient", ""},
        {1, "TCommunicateServer", "ICommunicateServer", ""},
        {2, "TADODBAccess", "IDBAccess", ""},
        {2, "TDBAccessFactory", "IDBAccessFactory", ""},
        {3, "TBAL", "IBAL", ""},
        {5, "TPaperShow", "IPaperShow", ""},
        {6, "TBuilderPaper", "IBuilderPaper", ""},
        {7, "TSaveAnswer", "ISaveAnswerOrHandPaper", ""},
        {8, "TLogService", "ILogService", ""},
        {9, "TProtocolResolveServer", "IProtocolResolveServer", ""},
        {9, "TProtocolResolveClient", "IProtocolResolveClient", ""},
        {10, "TFtpTransferClient", "IFileTransferClient", ""},
        {11, "TEncryptFactory", "IEncryptFactory", ""},
        {12, "TFileCompressFactory", "IFileCompressFactory", ""},
        {12, "TzipforgeCompress", "IFileCompress", "zipforge"},
        {12, "TzipxlxCompress", "IFileCompress", "zipxlx"},
        {13, "TStartApp", "IStartApp", ""},
    };
    return rows;
}

bool RegisterPackage(int ordinal, IResolverPtr Ioc) {
    if (!Ioc || ordinal < 1 || ordinal > 13 || ordinal == Cst_GetClientTestObj_Ordinal) return false;
    // Ordinal 12 matches three rows and so makes three RegisterType calls, the factory first.
    for (const TRegistrationRow& row : RegistrationRows())
        if (row.Ordinal == ordinal) Ioc->RegisterType(classRef(row.ClassName), row.IntfName, row.Alias);
    return true;
}

}  // namespace qx
