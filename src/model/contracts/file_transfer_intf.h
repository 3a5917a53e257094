#pragma once
// The file-transfer service of the exam-room path (packages down, the answer package up).
#include <memory>
#include <string>

#include "model/contracts/progress.h"
#include "model/exam/objective_scoring.h"  // TCallBackFunc

namespace qx {

// Result codes of the transfers.
inline constexpr int CN_Ftp_OK = 0;
inline constexpr int CN_Ftp_TransferFailed = 102;     // failed on both attempts, or failed for good
inline constexpr int CN_Ftp_ConnectFailed = 104;      // first connection or reconnection
inline constexpr int CN_Ftp_NothingToTransfer = 105;  // no/zero/unreadable server size; missing local file
inline constexpr int CN_Ftp_LocalFileError = 106;     // the local file cannot be opened or sized (upload)

// Bounds of one transfer. deadlineSeconds: the whole transfer (connecting, probes, data, the
// retry) ends after this long; 0 leaves it to the client, which still sets one (a transfer never
// runs without an overall deadline). stallSeconds: the transfer ends when no byte has
// moved for this long; below 0 the client's own setting (30 s unless configured). Either way
// the transfer fails with CN_Ftp_TransferFailed and says why. A progress callback that sets
// its cancel flag ends the transfer the same way; the client calls it at least once a second
// while a transfer waits, so a caller's stop flag is seen within about a second.
struct TTransferLimits {
    int deadlineSeconds = 0;
    int stallSeconds = -1;
};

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
    [[nodiscard]] virtual int UploadFile(const std::string& serverIp, int serverPort,
                                         const std::string& localFile, const std::string& serverFile,
                                         const TProgressFunc& progressFunc, bool bTempMode) = 0;
    [[nodiscard]] virtual int DownloadFile(const std::string& serverIp, int serverPort,
                                           const std::string& serverFile, const std::string& localFile,
                                           const TProgressFunc& progressFunc) = 0;
    // The same within limits; a client that has none of its own ignores them.
    [[nodiscard]] virtual int UploadFile(const std::string& serverIp, int serverPort,
                                         const std::string& localFile, const std::string& serverFile,
                                         const TProgressFunc& progressFunc, bool bTempMode,
                                         const TTransferLimits&) {
        return UploadFile(serverIp, serverPort, localFile, serverFile, progressFunc, bTempMode);
    }
    [[nodiscard]] virtual int DownloadFile(const std::string& serverIp, int serverPort,
                                           const std::string& serverFile, const std::string& localFile,
                                           const TProgressFunc& progressFunc, const TTransferLimits&) {
        return DownloadFile(serverIp, serverPort, serverFile, localFile, progressFunc);
    }
};

using IFileTransferClientPtr = std::shared_ptr<IFileTransferClient>;

}  // namespace qx
