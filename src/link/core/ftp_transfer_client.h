#pragma once
// The FTP client of the exam-room path (libcurl, passive mode, 10-s connect time-out). Each
// transfer connects, does its work (download: SIZE then RETR, two tries, retried only after a
// connection-level failure; upload: STOR, optionally to "name.tmp" then renamed, two tries) and
// closes the connection. Every failure is a result code, never an exception. A download goes to
// a temporary file beside the local file and replaces it only when complete, so a failed
// transfer leaves the previous file as it was.
// No transfer waits for ever: one that moves no byte for the stall time (30 s unless set) ends,
// as does one past its overall deadline (the caller's, else the client's own: a floor, grown by
// the time the bytes moved so far take at a minimum rate, never past the file's declared size, so
// a server that trickles a byte now and then is cut off at the floor whatever size it declares)
// or one whose progress callback sets its cancel flag; the callback is called at least once a
// second while the transfer waits.
#include <cstdint>
#include <mutex>
#include <string>

#include "model/contracts/file_transfer_intf.h"

namespace qx {

class TFtpTransferClient : public IFileTransferClient {
public:
    TFtpTransferClient();
    ~TFtpTransferClient() override;
    TFtpTransferClient(const TFtpTransferClient&) = delete;
    TFtpTransferClient& operator=(const TFtpTransferClient&) = delete;

    // Empty user: anonymous login.
    void SetAccount(const std::string& user, const std::string& password) override;
    [[nodiscard]] bool UploadFileThread(const std::string& serverIp, int serverPort,
                                        const std::string& localFile, const std::string& serverFile,
                                        TCallBackFunc callBack) override;
    // Transfers from several threads run one after another. The progress callback is called on
    // the transferring thread and must not start another transfer.
    [[nodiscard]] int UploadFile(const std::string& serverIp, int serverPort, const std::string& localFile,
                                 const std::string& serverFile, const TProgressFunc& progressFunc,
                                 bool bTempMode) override;
    [[nodiscard]] int DownloadFile(const std::string& serverIp, int serverPort, const std::string& serverFile,
                                   const std::string& localFile, const TProgressFunc& progressFunc) override;
    [[nodiscard]] int UploadFile(const std::string& serverIp, int serverPort, const std::string& localFile,
                                 const std::string& serverFile, const TProgressFunc& progressFunc,
                                 bool bTempMode, const TTransferLimits& limits) override;
    [[nodiscard]] int DownloadFile(const std::string& serverIp, int serverPort, const std::string& serverFile,
                                   const std::string& localFile, const TProgressFunc& progressFunc,
                                   const TTransferLimits& limits) override;

    // Seconds without a byte moving after which a transfer gives up (0: never; the default 30).
    void SetStallSeconds(int seconds);
    static constexpr int kDefaultStallSeconds = 30;
    // The overall deadline of a transfer whose caller sets none: floorSeconds, plus the time the
    // bytes moved so far (at most the file's size) take at minBytesPerSecond.
    void SetDefaultDeadline(int floorSeconds, int64_t minBytesPerSecond);
    static constexpr int kDefaultDeadlineFloorSeconds = 120;
    static constexpr int64_t kDefaultDeadlineMinBytesPerSecond = 64 * 1024;

    // The text of the last failure (no secrets), for logs and tools.
    std::string LastError() const;

private:
    struct Transfer;

    [[nodiscard]] bool ConnectFtpServer(const std::string& serverIp, int serverPort);
    void CloseConnect();
    // Called by libcurl during every request: progress, cancel, deadline and stall; non-zero aborts.
    int OnProgress(int64_t now, bool force = false);
    void BeginTransfer(const TProgressFunc& progressFunc, const TTransferLimits& limits);
    void EndTransfer();
    // The file's size is known: a deadline of the client's own may grow up to the time it takes.
    void SizeKnown(int64_t bytes);
    // Bytes moved in the current request: a deadline of the client's own grows by their time.
    void ProgressMade(int64_t bytes);
    int64_t MsAtMinimumRate(int64_t bytes) const;
    std::string DeadlineText() const;
    // One request on the connection, with the watch reset; a time-out or abort gets its reason.
    int Perform();
    int DownloadLocked(const std::string& serverFile, const std::string& localFile);
    int UploadLocked(const std::string& localFile, const std::string& serverFile, bool bTempMode);

    mutable std::mutex m_lock;
    bool m_Active = false;
    void* m_FTP = nullptr;    // the libcurl handle of the current connection
    void* m_multi = nullptr;  // the libcurl multi handle that runs it and keeps its connection
    std::string m_ServerIp;
    int m_ServerPort = 0;
    std::string m_User, m_Pwd;
    TProgressFunc m_ProgressFunc;
    int64_t m_position = 0;
    int64_t m_fSize = -1;
    std::string m_lastError;
    int m_stallSeconds = kDefaultStallSeconds;
    // The running transfer's watch (monotonic milliseconds).
    int64_t m_deadlineMs = 0;      // 0: none
    int64_t m_deadlineSpanMs = 0;  // the whole of it, for messages
    int64_t m_deadlineStartMs = 0;
    int64_t m_deadlineCeilingMs = 0;  // the furthest a growing deadline can reach
    int64_t m_deadlineSizeBytes = 0;  // the declared size that bounds the growth
    bool m_deadlineGrowsWithSize = false;
    int m_defaultDeadlineFloorSeconds = kDefaultDeadlineFloorSeconds;
    int64_t m_defaultDeadlineMinBytesPerSecond = kDefaultDeadlineMinBytesPerSecond;
    bool m_connecting = false;  // connecting and logging in, under the connect limit
    int64_t m_stallMs = 0;      // 0: none
    int64_t m_lastMoveMs = 0, m_lastReportMs = 0;
    int64_t m_lastBytes = -1;
    std::string m_abortReason;

    friend int ftpProgressThunk(void*, int64_t, int64_t, int64_t, int64_t);
};

}  // namespace qx
