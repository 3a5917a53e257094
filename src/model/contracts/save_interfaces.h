#pragma once
// The answer-saving and hand-in service, the callback types shared by the long operations, and
// the error and status codes of saving and handing in. Services are held through shared
// pointers; objects of the model and the configuration are passed as plain pointers (not owned).
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "model/services/log_service.h"

#include "model/contracts/progress.h"

namespace qx {

class TStuPaper;
class TQXConfig;
class IEncryptFactory;
class IFileCompress;
class IFileTransferClient;
class IProtocolResolveClient;
class IBAL;
class IDoScore;
struct TTKData;

// Run status of saving and handing in: a status code (below) and a text.
using TRunStatusCallback = std::function<void(int status, const std::string& text)>;

// Error codes of Save and HandPaper.
inline constexpr int Cst_SaveOrHandOK = 0;
inline constexpr int Cst_SaveToLocal_Fail = 1;
inline constexpr int Cst_Compress_Fail = 10;
inline constexpr int Cst_UploadQx_Fail = 20;
inline constexpr int Cst_VerifyQX_Fail = 30;
inline constexpr int Cst_VerifyQX_Fail_Timetout = 31;
inline constexpr int Cst_PF_Fail = 40;
inline constexpr int Cst_UploadQxa_Fail = 50;
inline constexpr int Cst_HandPaperConfirm_Fail = 70;
// Status codes of the run-status callback.
inline constexpr int Cst_On_DoBeginPF = 500;
inline constexpr int Cst_On_DoEndPF = 600;

// Raised by every operation that a service class leaves abstract.
class EAbstractError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

inline constexpr const char* IID_ISaveAnswerOrHandPaper = "{84A5E955-82BC-4C89-A2F8-0455B5C6583F}";

// Slot order is binding.
class ISaveAnswerOrHandPaper {
public:
    virtual ~ISaveAnswerOrHandPaper() = default;
    // Saves the bundle (local files, upload when isNeedUpload, no scoring); waits unless
    // IsASync. False at once while a save or hand-in runs, ErrCode then untouched.
    [[nodiscard]] virtual bool Save(TStuPaper* stuPaper, const TProgressFunc& onProgress,
                                    const TRunStatusCallback& RunStatus, bool isNeedUpload, bool IsASync,
                                    int& ErrCode) = 0;
    // Hands the current bundle in (scoring by the client when the scoring place is "Client").
    [[nodiscard]] virtual bool HandPaper(const TProgressFunc& onProgress, const TRunStatusCallback& RunStatus,
                                         int& ErrCode) = 0;
    virtual void Set_EncryptFactory(std::shared_ptr<IEncryptFactory> value) = 0;
    virtual void Set_Config(TQXConfig* value) = 0;
    virtual void Set_TransClient(std::shared_ptr<IFileTransferClient> value) = 0;
    virtual void Set_Compress(std::shared_ptr<IFileCompress> value) = 0;
    virtual void Set_DBBal(std::shared_ptr<IBAL> value) = 0;
    virtual void Set_ProtocolClient(std::shared_ptr<IProtocolResolveClient> value) = 0;
    virtual void Set_Log(ILogServicePtr value) = 0;
    virtual bool Get_DoOk() = 0;
    virtual int Get_ErrorCode() = 0;
    virtual std::string Get_ErrorMessage() = 0;
    virtual void Set_MainAppPath(const std::string& value) = 0;
    virtual void Set_DoScore(std::shared_ptr<IDoScore> value) = 0;
    virtual void Set_TK_DataInfo(const TTKData& value) = 0;  // copied
};

using ISaveAnswerOrHandPaperPtr = std::shared_ptr<ISaveAnswerOrHandPaper>;

// Abstract base: every operation raises EAbstractError until a subclass overrides it.
class TBaseSaveAnswer : public ISaveAnswerOrHandPaper {
public:
    void Set_EncryptFactory(std::shared_ptr<IEncryptFactory> value) override;
    void Set_Config(TQXConfig* value) override;
    void Set_TransClient(std::shared_ptr<IFileTransferClient> value) override;
    void Set_Compress(std::shared_ptr<IFileCompress> value) override;
    void Set_DBBal(std::shared_ptr<IBAL> value) override;
    void Set_ProtocolClient(std::shared_ptr<IProtocolResolveClient> value) override;
    void Set_Log(ILogServicePtr value) override;
    void Set_DoScore(std::shared_ptr<IDoScore> value) override;
    bool Get_DoOk() override;
    int Get_ErrorCode() override;
    std::string Get_ErrorMessage() override;
    void Set_MainAppPath(const std::string& value) override;
    void Set_TK_DataInfo(const TTKData& value) override;
    [[nodiscard]] bool Save(TStuPaper* stuPaper, const TProgressFunc& onProgress,
                            const TRunStatusCallback& RunStatus, bool isNeedUpload, bool IsASync,
                            int& ErrCode) override;
    [[nodiscard]] bool HandPaper(const TProgressFunc& onProgress, const TRunStatusCallback& RunStatus,
                                 int& ErrCode) override;
};

}  // namespace qx
