#pragma once
// Registration of the client's service classes under the names of the interfaces they implement,
// for a container (a resolver) outside the program. The client offers twelve registration
// routines, numbered like the exports they stand for (ordinal 4 is the test hook, not a
// registration); RegisterPackage(ordinal, resolver) runs one of them. Nothing in the program
// calls them and no resolver is implemented: the services are reached through the service locator.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/contracts/save_interfaces.h"

namespace qx {

// Makes an object of a class, seen through the interface it is registered under.
using TClassCreator = std::function<std::shared_ptr<void>()>;

// A class reference: the class's name and, once the library that holds the class has said how,
// a way to make one (empty until then).
struct TClassRef {
    std::string ClassName;
    TClassCreator Create;
};

// Tells the registration routines how to make a class of a higher library.
void SetClassCreator(const std::string& className, TClassCreator create);

class IConfigReaderWriter {
public:
    virtual ~IConfigReaderWriter() = default;
};

class TConfigReaderWriterBase : public IConfigReaderWriter {};

// Declared for an outside container; only RegisterType is used here. Slot order is binding.
class IResolver {
public:
    virtual ~IResolver() = default;
    virtual void SetConfigReaderWriter(std::shared_ptr<IConfigReaderWriter> configReaderWriter) = 0;
    virtual bool LoadPackageFrom(const std::string& packageFile) = 0;
    // AAlias is empty for the default implementation of the interface.
    virtual void RegisterType(const TClassRef& AClass, const std::string& AIntfName,
                              const std::string& AAlias) = 0;
    virtual TClassRef ResolverType(const std::string& AIntfName, const std::string& AAlias) = 0;
    virtual void RegisterIntf(const std::string& AIntfName, std::shared_ptr<void> AInstance,
                              const std::string& AAlias) = 0;
    virtual void RegisterObject(const std::string& AName, std::shared_ptr<void> AObject) = 0;
    virtual std::shared_ptr<void> ResolverObject(const std::string& AName) = 0;
    virtual int Get_RegIntfCount() = 0;
    virtual std::string Get_LogFileName() = 0;
    virtual void Set_LogFileName(const std::string& value) = 0;
    virtual bool LoadBplExt(const std::string& fileName) = 0;
};

using IResolverPtr = std::shared_ptr<IResolver>;

// Abstract base of a resolver: every operation raises EAbstractError until a subclass overrides it.
class TResolverBase : public IResolver {
public:
    void SetConfigReaderWriter(std::shared_ptr<IConfigReaderWriter> configReaderWriter) override;
    bool LoadPackageFrom(const std::string& packageFile) override;
    void RegisterType(const TClassRef& AClass, const std::string& AIntfName,
                      const std::string& AAlias) override;
    TClassRef ResolverType(const std::string& AIntfName, const std::string& AAlias) override;
    void RegisterIntf(const std::string& AIntfName, std::shared_ptr<void> AInstance,
                      const std::string& AAlias) override;
    void RegisterObject(const std::string& AName, std::shared_ptr<void> AObject) override;
    std::shared_ptr<void> ResolverObject(const std::string& AName) override;
    int Get_RegIntfCount() override;
    std::string Get_LogFileName() override;
    void Set_LogFileName(const std::string& value) override;
    bool LoadBplExt(const std::string& fileName) override;
};

class IContainerBuilder {
public:
    virtual ~IContainerBuilder() = default;
    virtual IResolverPtr GetResolver() = 0;
    virtual void SetResolver(IResolverPtr resolver) = 0;
};

class TContainerBuilderBase : public IContainerBuilder {
public:
    IResolverPtr GetResolver() override;
    void SetResolver(IResolverPtr resolver) override;
};

// One registration: the routine (by its export ordinal), the class, the interface name, the alias.
struct TRegistrationRow {
    int Ordinal;
    const char* ClassName;
    const char* IntfName;
    const char* Alias;
};

// Every registration, in routine order and, within a routine, in call order.
const std::vector<TRegistrationRow>& RegistrationRows();

// The export ordinal of the test hook; every other ordinal from 1 to 13 is a registration routine.
inline constexpr int Cst_GetClientTestObj_Ordinal = 4;

// Runs the registration routine of the ordinal: one RegisterType per row, in order, holding the
// resolver for the duration. An error raised by the resolver reaches the caller, and the
// registrations made before it stay made. False, with nothing called, for an ordinal that is not
// a registration routine or when there is no resolver.
bool RegisterPackage(int ordinal, IResolverPtr Ioc);

}  // namespace qx
