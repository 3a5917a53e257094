#pragma once
// The file-transfer service of the exam-room path (packages down, the answer package up).
#include <memory>
#include <string>

#include "model/contracts/progress.h"
#include "model/exam/objective_scoring.h"  // TCallBackFunc

namespace qx {

// Result codes of the transfers.
inline constexpr int CN_Ftp_OK = 0;
inline constexpr int CN_Ftp_TransferFailed = 102;  // failed on both attempts, or failed for good
inline constexpr int CN_Ftp_ConnectFailed = 104;   // first connection or reconnection
inline constexpr int CN_Ftp_NothingToTransfer = 105;  // no/zero/unreadable server size; missing local file
inline constexpr int CN_Ftp_LocalFileError = 106;     // the local file cannot be opened or sized (upload)

inline constexpr const char* IID_IFileTransferClient = "{E1A7C3B5-2D9F-4A61-8B0E-5F3C7D2A9E48}";

// Texts are UTF-8; server paths go out in the ANSI code page. Transfers block the caller, one
// at a time; every transfer connects anew and closes its connection at the end.
class IFileTransferClient {
public:
    virtual ~IFileTransferClient() = default;
    virtual void SetAccount(const std::string& user, const std::string& password) = 0;
    // Does nothing; False.
    virtual bool UploadFileThread(const std::string& serverIp, int serverPort, const std::string& localFile,
                                  const std::string& serverFile, TCallBackFunc callBack) = 0;
    // With bTempMode the file is stored as serverFile + ".tmp" and then renamed to serverFile.
    virtual int UploadFile(const std::string& serverIp, int serverPort, const std::string& localFile,
                           const std::string& serverFile, const TProgressFunc& progressFunc, bool bTempMode) = 0;
    virtual int DownloadFile(const std::string& serverIp, int serverPort, const std::string& serverFile,
                             const std::string& localFile, const TProgressFunc& progressFunc) = 0;
};

using IFileTransferClientPtr = std::shared_ptr<IFileTransferClient>;

}  // namespace qx
