/*
 * Declares two services, each as a pure interface plus a base that implements the whole of it by
 * raising. Callers hold the interface through a shared pointer, hand in the business layer, cipher
 * service, configuration, table information and log through the setters, and then ask for papers
 * or start a program. Papers come back as unique pointers, so ownership passes to the caller,
 * while the services are shared and the configuration and table objects travel as plain pointers.
 * A concrete class derives from the base and replaces the operations it supports.
 */
#pragma once
// The paper-building service and the starter of outside programs for operation questions.
// Both are declared with abstract bases whose operations raise EAbstractError until a subclass
// overrides them; test doubles derive from the bases and override what a test needs.
#include <cstdint>
#include <memory>
#include <string>

#include "model/contracts/save_interfaces.h"
#include "model/services/log_service.h"

namespace qx {

// Forward declarations are enough to name these types in signatures. Code that lets a returned
// paper or answer be destroyed needs the full class, because unique_ptr deletes it there; it must
// include the model headers itself.
class TPaper;
class TPaperAnswer;
class TStuExamInfo;
class TOperationQuestion;
class TDB_TableInfo;

// Being inline, the constant is one object for the whole program although many sources may include
// this header. Compare it by content, not by pointer, against text from elsewhere.
inline constexpr const char* IID_IBuilderPaper = "{3475D2A6-8547-4D29-B933-FA8E026265E0}";

// Every paper returned is new and owned by the caller; none on failure, with the reason in
// GetLastErrorString. Slot order is binding.
class IBuilderPaper {
public:
    // Virtual so that deleting an implementation through this interface runs the destructor of the
    // derived class.
    virtual ~IBuilderPaper() = default;
    // The progress callback is passed by const reference; an implementation that wants it after
    // the call has returned must keep its own copy.
    virtual std::unique_ptr<TPaper> GetPaperInfo(int examTime, const std::string& moduleID,
                                                 const TProgressFunc& ProgressFunc,
                                                 uint8_t whenMultiModeCanSelect) = 0;
    virtual std::unique_ptr<TPaper> GetPaperByPaperID(const std::string& paperID,
                                                      const TProgressFunc& ProgressFunc) = 0;
    // stuInfo: the caller's record, updated from the file; PaperAnswer receives the restored
    // answers (none on failure).
    virtual std::unique_ptr<TPaper> GetPaperByAnswerFile(const std::string& AnswerFile,
                                                         const std::string& verifyFile, TStuExamInfo& stuInfo,
                                                         std::unique_ptr<TPaperAnswer>& PaperAnswer,
                                                         const TProgressFunc& ProgressFunc) = 0;
    virtual std::unique_ptr<TPaper> GetPaperByParamID(int ParamID, const TProgressFunc& ProgressFunc) = 0;
    virtual std::unique_ptr<TPaper> GetPaperByModuleID(const std::string& moduleID,
                                                       const TProgressFunc& ProgressFunc,
                                                       uint8_t whenMultiModeCanSelect) = 0;
    // The text belongs to the builder as a whole and not to one call, so read it right after the
    // failed build, before another call can replace it.
    virtual std::string GetLastErrorString() = 0;
    virtual std::shared_ptr<IBAL> Get_Bal() = 0;
    // Taken by value: the builder can hold its own share, and the caller's pointer stays valid.
    virtual void Set_Bal(std::shared_ptr<IBAL> value) = 0;
    virtual std::shared_ptr<IEncryptFactory> Get_Encrypt() = 0;
    virtual void Set_Encrypt(std::shared_ptr<IEncryptFactory> value) = 0;
    // A plain pointer carries no share in the object, unlike the two services above. Whoever sets
    // it must see to it that the configuration outlives its use by the builder.
    virtual TQXConfig* Get_QXConfig() = 0;
    virtual void Set_QXConfig(TQXConfig* value) = 0;
    virtual ILogServicePtr Get_LogService() = 0;
    virtual void Set_LogService(ILogServicePtr value) = 0;
    virtual TDB_TableInfo* Get_DB_TableInfo() = 0;
    virtual void Set_DB_TableInfo(TDB_TableInfo* value) = 0;
    virtual void Set_TK_DATA_Info(const TTKData& value) = 0;  // copied
    virtual void pdClassifyGroupInfo(TPaper& paper) = 0;
    virtual std::string fnGetOptionsOrders() = 0;
    virtual void pdInitOptionsOrders() = 0;
    // Takes no file names, unlike GetPaperByAnswerFile, but has the same two in-out arguments: the
    // examinee record and the pointer that receives the answers.
    virtual std::unique_ptr<TPaper> GetPaperByAnswerFileNew(TStuExamInfo& stuInfo,
                                                            std::unique_ptr<TPaperAnswer>& PaperAnswer,
                                                            const TProgressFunc& ProgressFunc) = 0;
    virtual std::unique_ptr<TPaper> GetPaperByPaperIDNew(const std::string& paperID,
                                                         const TProgressFunc& ProgressFunc) = 0;
    virtual int Get_KS_MODE() = 0;
    virtual void Set_KS_MODE(int value) = 0;
    virtual void SetExamLength(int Value) = 0;
};

using IBuilderPaperPtr = std::shared_ptr<IBuilderPaper>;

// Overrides each pure operation, so the class itself can be created. The price is that a forgotten
// override in a subclass compiles and shows up when it is called, as EAbstractError.
class TBuilderPaperBase : public IBuilderPaper {
public:
    std::unique_ptr<TPaper> GetPaperInfo(int examTime, const std::string& moduleID,
                                         const TProgressFunc& ProgressFunc,
                                         uint8_t whenMultiModeCanSelect) override;
    std::unique_ptr<TPaper> GetPaperByPaperID(const std::string& paperID,
                                              const TProgressFunc& ProgressFunc) override;
    // PaperAnswer is a reference to the caller's own pointer: assigning to it destroys the answers
    // it held before, so an override should do that when the old ones are no longer needed.
    std::unique_ptr<TPaper> GetPaperByAnswerFile(const std::string& AnswerFile, const std::string& verifyFile,
                                                 TStuExamInfo& stuInfo,
                                                 std::unique_ptr<TPaperAnswer>& PaperAnswer,
                                                 const TProgressFunc& ProgressFunc) override;
    std::unique_ptr<TPaper> GetPaperByParamID(int ParamID, const TProgressFunc& ProgressFunc) override;
    std::unique_ptr<TPaper> GetPaperByModuleID(const std::string& moduleID, const TProgressFunc& ProgressFunc,
                                               uint8_t whenMultiModeCanSelect) override;
    std::string GetLastErrorString() override;
    std::shared_ptr<IBAL> Get_Bal() override;
    void Set_Bal(std::shared_ptr<IBAL> value) override;
    std::shared_ptr<IEncryptFactory> Get_Encrypt() override;
    void Set_Encrypt(std::shared_ptr<IEncryptFactory> value) override;
    TQXConfig* Get_QXConfig() override;
    void Set_QXConfig(TQXConfig* value) override;
    ILogServicePtr Get_LogService() override;
    void Set_LogService(ILogServicePtr value) override;
    TDB_TableInfo* Get_DB_TableInfo() override;
    void Set_DB_TableInfo(TDB_TableInfo* value) override;
    void Set_TK_DATA_Info(const TTKData& value) override;
    void pdClassifyGroupInfo(TPaper& paper) override;
    std::string fnGetOptionsOrders() override;
    void pdInitOptionsOrders() override;
    std::unique_ptr<TPaper> GetPaperByAnswerFileNew(TStuExamInfo& stuInfo,
                                                    std::unique_ptr<TPaperAnswer>& PaperAnswer,
                                                    const TProgressFunc& ProgressFunc) override;
    std::unique_ptr<TPaper> GetPaperByPaperIDNew(const std::string& paperID,
                                                 const TProgressFunc& ProgressFunc) override;
    int Get_KS_MODE() override;
    void Set_KS_MODE(int value) override;
    void SetExamLength(int Value) override;

    // Properties over the accessors.
    std::shared_ptr<IBAL> Biz() { return Get_Bal(); }
    // These shortcuts call the virtual getters, so they give what the subclass returns and raise
    // while the getter is not overridden. They belong to this base and cannot be reached through
    // an IBuilderPaper pointer.
    std::shared_ptr<IEncryptFactory> Encrypt() { return Get_Encrypt(); }
    TQXConfig* QXConfig() { return Get_QXConfig(); }
    ILogServicePtr Log() { return Get_LogService(); }
    TDB_TableInfo* DB_TableInfo() { return Get_DB_TableInfo(); }
};

// Identifies the starter interface, apart from the builder's identifier above; the two must stay
// different.
inline constexpr const char* IID_IStartApp = "{64633F7B-0F5B-4AA5-B322-BBA9D92A5C16}";

// Slot order is binding.
class IStartApp {
public:
    virtual ~IStartApp() = default;
    // Program folder, the examinee's material folder (kept without a trailing separator) and
    // the examinee's root folder.
    virtual void SetWorkDir(const std::string& AppDir, const std::string& StuDir,
                            const std::string& stuRootPath) = 0;
    // Prepares the question's material folder and starts the outside program of its OpType.
    virtual bool StartApp(TOperationQuestion* quest, TStuExamInfo* stuinfo) = 0;
    // The log and, below, the cipher service and the question-bank data can be set but not read
    // back here, so a subclass has to keep what it will need later.
    virtual void Set_Log(ILogServicePtr value) = 0;
    virtual std::shared_ptr<IBAL> Get_Bal() = 0;
    virtual void Set_Bal(std::shared_ptr<IBAL> value) = 0;
    virtual TQXConfig* Get_QXConfig() = 0;
    virtual void Set_QXConfig(TQXConfig* value) = 0;
    virtual TDB_TableInfo* Get_DB_TableInfo() = 0;
    // Passed as a plain pointer, so the caller remains responsible for keeping the table
    // information alive while the starter uses it.
    virtual void Set_DB_TableInfo(TDB_TableInfo* value) = 0;
    virtual void Set_TK_DATA_Info(const TTKData& value) = 0;  // copied
    virtual void Set_Encrypt(std::shared_ptr<IEncryptFactory> value) = 0;
    // Undoes the system settings the starter changed.
    virtual void ExitApp() = 0;
};

using IStartAppPtr = std::shared_ptr<IStartApp>;

// Works like the builder's base: it can be created as it stands, and each operation raises until
// it is overridden. It adds no shortcuts over the getters.
class TStartAppBase : public IStartApp {
public:
    void SetWorkDir(const std::string& AppDir, const std::string& StuDir,
                    const std::string& stuRootPath) override;
    // Both arguments are plain pointers, so the signature does not rule out null; an override has
    // to decide what it does then.
    bool StartApp(TOperationQuestion* quest, TStuExamInfo* stuinfo) override;
    void Set_Log(ILogServicePtr value) override;
    std::shared_ptr<IBAL> Get_Bal() override;
    void Set_Bal(std::shared_ptr<IBAL> value) override;
    TQXConfig* Get_QXConfig() override;
    void Set_QXConfig(TQXConfig* value) override;
    TDB_TableInfo* Get_DB_TableInfo() override;
    void Set_DB_TableInfo(TDB_TableInfo* value) override;
    // Stands before Set_TK_DATA_Info here but after it in the interface. That is harmless, since
    // an override takes the slot that IStartApp gave it; the binding order is the one declared
    // there.
    void Set_Encrypt(std::shared_ptr<IEncryptFactory> value) override;
    void Set_TK_DATA_Info(const TTKData& value) override;
    // An override has to undo what its own StartApp changed, so the two should be altered
    // together.
    void ExitApp() override;
};

}  // namespace qx
