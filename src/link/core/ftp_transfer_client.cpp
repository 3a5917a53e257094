/*
 * Runs one FTP transfer at a time through libcurl and turns its outcome into a result code and an
 * error text. The full transfer methods hold m_lock from start to end: BeginTransfer fixes the
 * limits, ConnectFtpServer makes the handles and logs in, a Locked method makes the requests, then
 * EndTransfer and CloseConnect clear up. Requests go through Perform, while libcurl calls back
 * into OnProgress, which judges cancel, deadline and stall and leaves its reason in m_abortReason
 * for Perform and the retry loops. The limits must be set before connecting, since
 * ConnectFtpServer copies the stall time into the handle.
 */
#include "link/core/ftp_transfer_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/codepage.h"
#include "model/locator/qx_publib.h"
#include "platform/platform_log.h"
#include "platform/storage/private_files.h"

namespace qx {

namespace {

constexpr long kConnectTimeoutMs = 10000;
// How far libcurl's clock may run ahead of ours when it reports our deadline as its time-out.
constexpr int64_t kClockSlackMs = 250;
// The longest wait for libcurl between two looks at the request. libcurl leaves some of its waits
// without a timer: a data connection opened on a reused control connection sat out its whole
// one-second poll before being connected, about every second transfer.
constexpr int kPollMs = 10;
constexpr const char* kSource = "TFtpTransferClient";

// call_once makes a client that connects at the same moment on another thread wait until the
// library is ready.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The header keeps both handles as void* and so needs no libcurl types; these casts give the types
// back.
CURL* H(void* p) { return static_cast<CURL*>(p); }
CURLM* M(void* p) { return static_cast<CURLM*>(p); }

// Errors of the connection itself, after which another try may succeed.
bool isConnectionError(CURLcode rc) {
    // Refusals that a new connection would not change, such as a denied log-in, fall to the
    // default. A time-out counts as worth another try, so DownloadLocked checks separately whether
    // the deadline has run out. UploadLocked does not ask this function.
    switch (rc) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_PORT_FAILED: return true;
    default: return false;
    }
}

// The host goes into the URL unescaped, so characters that would end or split the host part, such
// as '/', '@' or ':', are refused, which also rules out IPv6 literals. The loop variable is
// unsigned because std::isalnum is undefined for negative values.
bool validHost(const std::string& h) {
    if (h.empty()) return false;
    for (unsigned char c : h)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

// A server path goes into FTP commands as it is: no control characters.
bool validServerPath(const std::string& p) {
    // Read as unsigned: as negative chars, bytes from 0x80 up would fall below 0x20 and refuse
    // multi-byte names. A CR or LF would end the RNFR or RNTO line of UploadLocked too early. An
    // empty path passes.
    for (unsigned char c : p)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// A short count makes libcurl end the request with a write error, which isConnectionError does not
// list, so it is not tried again.
size_t writeToFile(char* data, size_t size, size_t n, void* user) {
    return std::fwrite(data, size, n, static_cast<FILE*>(user));
}

// Probes (log-in, SIZE) bring no file; what libcurl reports about them is not wanted.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

size_t readFromFile(char* data, size_t size, size_t n, void* user) {
    return std::fread(data, size, n, static_cast<FILE*>(user));
}

// Taken from the steady clock, so setting the system time neither cuts a transfer short nor
// prolongs it.
int64_t monoMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether the deadline has passed, or libcurl may already have seen it pass on its clock.
bool pastDeadline(int64_t deadlineMs) { return deadlineMs > 0 && monoMs() + kClockSlackMs >= deadlineMs; }

// The progress callback is handed int values, so larger ones stop at the limit: a file of
// 3,000,000,000 bytes is reported with a total of 2147483647. An unknown size of -1 passes
// unchanged.
int clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

// curl_easy_perform's work on our own multi handle (which keeps the connection between requests),
// polled at most kPollMs apart.
CURLcode performOnMulti(CURLM* m, CURL* h) {
    if (curl_multi_add_handle(m, h) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(m, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        // Reads the queue until it is empty. The result is copied at once because the message does
        // not outlive curl_multi_remove_handle.
        while (CURLMsg* msg = curl_multi_info_read(m, &queued))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                result = msg->data.result;
                done = true;
            }
        if (done) break;
        if (running == 0) {  // gone without a message: not expected, but never loop on it
            result = CURLE_FAILED_INIT;
            break;
        }
        // Returns early when a socket becomes ready, so the 10 ms bound only the idle waits.
        if (curl_multi_poll(m, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    // Reached after success and failure alike, since the handle must be out of the multi handle
    // before the next Perform can add it again.
    curl_multi_remove_handle(m, h);
    return result;
}

}  // namespace

// Reduces libcurl's two counters to one: an upload leaves dlnow at 0, so ulnow is taken, and while
// connecting both are 0. It stands outside the unnamed namespace because the class names it as a
// friend, which lets it reach the private OnProgress.
int ftpProgressThunk(void* user, int64_t dltotal, int64_t dlnow, int64_t ultotal, int64_t ulnow) {
    (void)dltotal;
    (void)ultotal;
    auto* self = static_cast<TFtpTransferClient*>(user);
    return self->OnProgress(dlnow > 0 ? dlnow : ulnow);
}

namespace {
// Has the exact signature libcurl expects. A non-zero return makes libcurl abort the request.
int xferinfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    return ftpProgressThunk(user, dltotal, dlnow, ultotal, ulnow);
}
}  // namespace

// libcurl is started by the first connection, not here: a client that never connects never loads it.
TFtpTransferClient::TFtpTransferClient() = default;

// CloseConnect takes no lock itself, because the transfer methods call it with m_lock held and one
// thread cannot lock a std::mutex twice.
TFtpTransferClient::~TFtpTransferClient() {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseConnect();
}

// Waits for a running transfer to end, so both tries of a transfer log in with the same account.
// Must not be called from the progress callback, which runs with m_lock held.
void TFtpTransferClient::SetAccount(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_User = user;
    m_Pwd = password;
}

bool TFtpTransferClient::UploadFileThread(const std::string&, int, const std::string&, const std::string&,
                                          TCallBackFunc) {
    return false;
}

// Blocks while a transfer runs, so it is not for the progress callback either. Read it after a
// failure result: a transfer whose second try succeeds still holds the text of the first.
std::string TFtpTransferClient::LastError() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastError;
}

// Makes the first connection and also the one for a second try, which passes m_ServerIp back in;
// assigning the string to itself is harmless. The caller holds m_lock and has run BeginTransfer,
// whose limits apply here. On failure no handle is left open.
bool TFtpTransferClient::ConnectFtpServer(const std::string& serverIp, int serverPort) {
    CloseConnect();
    m_ServerIp = serverIp;
    m_ServerPort = serverPort;
    m_Active = false;
    if (!validHost(serverIp) || serverPort <= 0 || serverPort > 65535) {
        m_lastError = "invalid server address or port";
        return false;
    }
    globalInit();
    CURL* h = curl_easy_init();
    // The multi handle is made only when the easy handle exists, so testing m alone covers both
    // failures. The members are not set yet, so the easy handle is freed by hand.
    CURLM* m = h ? curl_multi_init() : nullptr;
    if (!m) {
        if (h) curl_easy_cleanup(h);
        m_lastError = "libcurl could not start";
        return false;
    }
    m_FTP = h;
    m_multi = m;
    const std::string url = "ftp://" + serverIp + ":" + std::to_string(serverPort) + "/";
    // libcurl copies string options, so url may go out of scope afterwards.
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // The whole path goes into SIZE, RETR and STOR without a change of directory first, so the
    // RNFR and RNTO of UploadLocked start from the same place.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024L);  // packages run to tens of MB
    // An upload moves in reads and sends of this size: 512 KB takes an eighth of the system calls
    // and turns of the request loop that libcurl's 64 KB takes.
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
    if (!m_User.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, m_User.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, m_Pwd.c_str());
    }
    // Every request of the handle reports progress, so the watch runs while connecting too.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, xferinfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    if (m_stallMs > 0) {
        // libcurl wants whole seconds here; rounding up keeps a positive stall time from becoming
        // 0, so 30000 ms gives 30 and 1500 ms would give 2. The response limit covers waits for a
        // command's reply, the low-speed pair a data transfer below 1 byte a second.
        const long stall = static_cast<long>((m_stallMs + 999) / 1000);
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall);
    }
    // The URL names no file and no body is wanted, so this request ends after the log-in.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    m_connecting = true;
    const int rc = Perform();  // connect and log in
    m_connecting = false;
    if (rc != CURLE_OK) {
        m_lastError = std::string("connect: ") + m_lastError;
        CloseConnect();
        return false;
    }
    m_Active = true;
    return true;
}

// Needs m_lock held and no request running. A second call does nothing, thanks to the null checks
// and resets. It leaves m_lastError and m_abortReason alone, since the upload loop reads
// m_abortReason after closing.
void TFtpTransferClient::CloseConnect() {
    if (m_FTP) curl_easy_cleanup(H(m_FTP));
    if (m_multi) curl_multi_cleanup(M(m_multi));  // closes the kept connection, with QUIT when live
    m_FTP = nullptr;
    m_multi = nullptr;
    m_Active = false;
}

void TFtpTransferClient::SetStallSeconds(int seconds) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stallSeconds = seconds > 0 ? seconds : 0;
}

// Both values are held at 1 or more; the rate is a divisor in MsAtMinimumRate.
void TFtpTransferClient::SetDefaultDeadline(int floorSeconds, int64_t minBytesPerSecond) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_defaultDeadlineFloorSeconds = std::max(1, floorSeconds);
    m_defaultDeadlineMinBytesPerSecond = std::max<int64_t>(1, minBytesPerSecond);
}

void TFtpTransferClient::BeginTransfer(const TProgressFunc& progressFunc, const TTransferLimits& limits) {
    m_lastError.clear();
    m_ProgressFunc = progressFunc;
    // A negative stallSeconds asks for the client's own value, while 0 switches the check off for
    // this transfer.
    const int stall = limits.stallSeconds >= 0 ? limits.stallSeconds : m_stallSeconds;
    m_stallMs = static_cast<int64_t>(stall) * 1000;
    // With deadlineSeconds at 600 the deadline is fixed at 600 s; at 0 or less it starts from the
    // client's floor and may grow.
    m_deadlineGrowsWithSize = limits.deadlineSeconds <= 0;
    m_deadlineSpanMs = static_cast<int64_t>(m_deadlineGrowsWithSize ? m_defaultDeadlineFloorSeconds
                                                                    : limits.deadlineSeconds) *
                       1000;
    // The clock starts before the connection is made, so connecting, SIZE and a second try all
    // draw on the same time.
    m_deadlineStartMs = monoMs();
    m_deadlineMs = m_deadlineStartMs + m_deadlineSpanMs;
    m_deadlineCeilingMs = m_deadlineMs;
    m_deadlineSizeBytes = 0;
    m_lastReportMs = 0;
}

// Whole seconds and the remainder are computed apart, so a huge size is not multiplied by 1000
// before the division. At 65536 bytes a second, 100000 bytes give 1000 + 34464 * 1000 / 65536 =
// 1525 ms.
int64_t TFtpTransferClient::MsAtMinimumRate(int64_t bytes) const {
    const int64_t rate = m_defaultDeadlineMinBytesPerSecond;
    return bytes / rate * 1000 + bytes % rate * 1000 / rate;
}

// With the default settings 65,536,000 bytes take 1000 s, so the ceiling lies 1120 s after the
// start, while the deadline itself still stands at 120 s.
void TFtpTransferClient::SizeKnown(int64_t bytes) {
    if (!m_deadlineGrowsWithSize || bytes <= 0) return;
    // The declared size only bounds how far the deadline may grow; the bytes that move grow it.
    m_deadlineSizeBytes = bytes;
    m_deadlineCeilingMs = m_deadlineStartMs + static_cast<int64_t>(m_defaultDeadlineFloorSeconds) * 1000 +
                          MsAtMinimumRate(bytes);
}

// Moves the deadline only forwards: with the default settings 6,553,600 bytes earn 100 s and put
// it 220 s after the start. A second try counts from 0 and gains nothing until it gets further
// than the first. Before SizeKnown there is no growth, so connecting and SIZE have the floor
// alone.
void TFtpTransferClient::ProgressMade(int64_t bytes) {
    if (!m_deadlineGrowsWithSize || m_deadlineSizeBytes <= 0 || bytes <= 0) return;
    const int64_t earned = m_deadlineStartMs + static_cast<int64_t>(m_defaultDeadlineFloorSeconds) * 1000 +
                           MsAtMinimumRate(std::min(bytes, m_deadlineSizeBytes));
    if (earned <= m_deadlineMs) return;
    m_deadlineMs = earned;
    m_deadlineSpanMs = earned - m_deadlineStartMs;
}

// Rounds up, so 100500 ms reads 101 s. Must be called before EndTransfer, which sets the span to
// 0.
std::string TFtpTransferClient::DeadlineText() const {
    return "the transfer's time limit of " + std::to_string((m_deadlineSpanMs + 999) / 1000) +
           " s has passed";
}

// Releases the callback and what it holds, and switches the checks off, as 0 means no limit.
// m_lastError stays for the log line and LastError.
void TFtpTransferClient::EndTransfer() {
    m_ProgressFunc = nullptr;
    m_deadlineMs = 0;
    m_deadlineSpanMs = 0;
    m_deadlineStartMs = 0;
    m_deadlineCeilingMs = 0;
    m_deadlineSizeBytes = 0;
    m_deadlineGrowsWithSize = false;
    m_stallMs = 0;
}

// Runs the request the handle is set up for at the moment and returns the CURLcode as an int; on
// failure m_lastError has the reason. The stall watch starts afresh with each request, but the
// deadline runs on.
int TFtpTransferClient::Perform() {
    CURL* h = H(m_FTP);
    if (m_deadlineMs > 0) {
        const int64_t now = monoMs();
        // A limit already used up cannot be passed to libcurl, where 0 means no limit, so the
        // request is not started.
        if (m_deadlineMs - now <= 0) {
            m_lastError = DeadlineText();
            return CURLE_OPERATION_TIMEDOUT;
        }
        // libcurl's own limit is the furthest the deadline can grow to; the progress watch ends
        // the request at the deadline the bytes moved so far have earned.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::max(m_deadlineMs, m_deadlineCeilingMs) - now));
    } else {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
    }
    m_abortReason.clear();
    // Differs from any count libcurl reports, so the first progress call counts as movement.
    m_lastBytes = -1;
    m_lastMoveMs = monoMs();
    const CURLcode rc = performOnMulti(M(m_multi), h);
    if (rc == CURLE_OK) return rc;
    // Comes first, because after a stop by OnProgress libcurl knows only that a callback aborted.
    if (!m_abortReason.empty()) {
        m_lastError = m_abortReason;
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        // libcurl's own limits: the overall time (our deadline, which libcurl's clock may reach a
        // moment before ours), the connect time, the response time or the low-speed time.
        const int64_t t = monoMs();
        const bool stalled = m_stallMs > 0 && t - m_lastMoveMs >= m_stallMs;
        // The order settles overlapping cases: a time-out 100 ms before our deadline lies within
        // the 250 ms slack and is named as the deadline, even while connecting.
        if (pastDeadline(m_deadlineMs)) m_lastError = DeadlineText();
        else if (m_connecting && !stalled)
            m_lastError = "no connection to the server within " + std::to_string(kConnectTimeoutMs / 1000) +
                          " s (connecting and logging in)";
        else m_lastError = "no data from the server for " + std::to_string(m_stallMs / 1000) + " s";
    } else {
        m_lastError = curl_easy_strerror(rc);
    }
    return rc;
}

// Runs inside the libcurl request with m_lock held; returning 1 ends the request. Bytes are
// counted before the limits are judged, so data seen in this call can still extend the deadline.
// The Locked methods also call it directly with force set, to report the full size at the end.
// They ignore the result there, so a cancel at that point no longer changes the outcome.
int TFtpTransferClient::OnProgress(int64_t now, bool force) {
    const int64_t t = monoMs();
    const bool moved = now != m_lastBytes;
    if (moved) {
        m_lastBytes = now;
        m_lastMoveMs = t;
        ProgressMade(now);
    }
    // The caller hears of every step and, while nothing moves, once a second, so that its stop
    // flag is looked at.
    if (m_ProgressFunc && (force || (moved && now != m_position) || t - m_lastReportMs >= 1000)) {
        // m_position is what the caller was last told, m_lastBytes what libcurl last reported. At
        // the start of a RETR or STOR a count of 0 is movement against -1, yet no news to the
        // caller, as m_position is 0 too.
        m_position = now;
        m_lastReportMs = t;
        bool cancel = false;
        m_ProgressFunc("", clamp32(m_position), clamp32(m_fSize), cancel);
        if (cancel) {
            m_abortReason = "cancelled";
            return 1;
        }
    }
    if (m_deadlineMs > 0 && t >= m_deadlineMs) {
        m_abortReason = DeadlineText();
        return 1;
    }
    // The count stays at 0 during log-in and SIZE, so such a request has the stall time for all of
    // its work.
    if (m_stallMs > 0 && t - m_lastMoveMs >= m_stallMs) {
        m_abortReason = "no data from the server for " + std::to_string(m_stallMs / 1000) + " s";
        return 1;
    }
    return 0;
}

int TFtpTransferClient::DownloadFile(const std::string& serverIp, int serverPort,
                                     const std::string& serverFile, const std::string& localFile,
                                     const TProgressFunc& progressFunc) {
    return DownloadFile(serverIp, serverPort, serverFile, localFile, progressFunc, TTransferLimits{});
}

int TFtpTransferClient::DownloadFile(const std::string& serverIp, int serverPort,
                                     const std::string& serverFile, const std::string& localFile,
                                     const TProgressFunc& progressFunc, const TTransferLimits& limits) {
    std::lock_guard<std::mutex> guard(m_lock);
    BeginTransfer(progressFunc, limits);
    if (!ConnectFtpServer(serverIp, serverPort)) {
        EndTransfer();
        platform::log(lt_Warn, std::string(kSource) + ".DownloadFile",
                      serverFile + " -> " + std::to_string(CN_Ftp_ConnectFailed) + " " + m_lastError);
        return CN_Ftp_ConnectFailed;
    }
    int result = CN_Ftp_TransferFailed;
    try {
        // DownloadLocked may return or throw at any point, since the clean-up below follows in
        // either case.
        result = DownloadLocked(serverFile, localFile);
    } catch (const std::exception& e) {
        m_lastError = e.what();
        result = CN_Ftp_TransferFailed;
    }
    EndTransfer();
    CloseConnect();
    if (result != CN_Ftp_OK)
        platform::log(lt_Warn, std::string(kSource) + ".DownloadFile",
                      serverFile + " -> " + std::to_string(result) + " " + m_lastError);
    return result;
}

int TFtpTransferClient::DownloadLocked(const std::string& serverFile, const std::string& localFile) {
    const std::string path = toAnsi(serverFile);
    if (!validServerPath(path)) {
        m_lastError = "server path holds control characters";
        return CN_Ftp_TransferFailed;
    }
    // Reads m_FTP when called, because a second try has a new handle whose URL is the server root
    // again. Slashes are escaped too: "/a b/c" becomes "%2Fa%20b%2Fc", which libcurl decodes to
    // the full path before sending it.
    auto setUrl = [&] {
        char* esc = curl_easy_escape(H(m_FTP), path.data(), static_cast<int>(path.size()));
        const std::string url =
            "ftp://" + m_ServerIp + ":" + std::to_string(m_ServerPort) + "/" + (esc ? esc : "");
        curl_free(esc);
        curl_easy_setopt(H(m_FTP), CURLOPT_URL, url.c_str());
    };

    // SIZE: a failure means the size is not known.
    setUrl();
    curl_easy_setopt(H(m_FTP), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(H(m_FTP), CURLOPT_WRITEFUNCTION, discard);
    m_fSize = -1;
    const int sizeRc = Perform();
    if (sizeRc != CURLE_OK && (!m_abortReason.empty() || sizeRc == CURLE_OPERATION_TIMEDOUT))
        return CN_Ftp_TransferFailed;  // stopped, or the server went silent: not a missing size
    if (sizeRc == CURLE_OK) {
        curl_off_t len = -1;
        if (curl_easy_getinfo(H(m_FTP), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK) m_fSize = len;
    }
    // Takes in a failed SIZE, a size libcurl does not know (-1) and an empty file (0); the local
    // file stays untouched in all three cases.
    if (m_fSize <= 0) {
        m_lastError = "the server file has no size";
        return CN_Ftp_NothingToTransfer;
    }
    SizeKnown(m_fSize);

    namespace fs = std::filesystem;
    int result = CN_Ftp_TransferFailed;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The second try keeps the size already found and does not ask for it again.
        if (attempt == 2 && !ConnectFtpServer(m_ServerIp, m_ServerPort)) return CN_Ftp_ConnectFailed;
        // Into a private temporary file beside the target; it replaces the target only when complete.
        std::string tmpl = localFile + ".XXXXXX";
        // mkstemp writes the chosen name over the XXXXXX, hence the writable buffer. Staying in
        // the target's directory lets the later rename replace it in one step.
        const int fd = mkstemp(tmpl.data());
        if (fd < 0) {
            m_lastError = "cannot create the local file " + localFile;
            return CN_Ftp_TransferFailed;
        }
        FILE* f = fdopen(fd, "wb");
        // Once fdopen succeeds, fclose also closes the descriptor; only here must it be closed
        // directly.
        if (!f) {
            ::close(fd);
            ::unlink(tmpl.c_str());
            m_lastError = "cannot create the local file " + localFile;
            return CN_Ftp_TransferFailed;
        }
        // Has to come before the first write to the stream.
        std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
        setUrl();
        CURL* h = H(m_FTP);
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
        m_position = 0;
        const CURLcode rc = static_cast<CURLcode>(Perform());
        const std::string why = m_lastError;
        // The handle must not keep f once it is closed, so the file is taken off it first.
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
        // Data may still sit in the buffer after a successful RETR, so a full disk can show up
        // only now; without this check a cut file would replace the target.
        const bool written = std::fflush(f) == 0;
        std::fclose(f);
        if (rc == CURLE_OK && written) {
            // The mode is set before the rename, so the target does not appear with 0600. A
            // creation mask of 022 gives 0644.
            std::error_code ec;
            // mkstemp made it 0600; the file gets the mode a plain create would have given it.
            ::chmod(tmpl.c_str(), 0666 & ~platform::CurrentFileCreationMask());
            fs::rename(tmpl, localFile, ec);
            if (ec) {
                ::unlink(tmpl.c_str());
                m_lastError = "cannot replace " + localFile + ": " + ec.message();
                return CN_Ftp_TransferFailed;
            }
            OnProgress(m_fSize, true);
            return CN_Ftp_OK;
        }
        ::unlink(tmpl.c_str());
        m_lastError = rc != CURLE_OK ? "RETR: " + why : "cannot write " + localFile;
        result = CN_Ftp_TransferFailed;
        // rc is CURLE_OK here only when the flush failed, which a new connection would not mend.
        if (rc == CURLE_OK || !isConnectionError(rc)) break;  // only a connection failure is tried again
        // Stopped, out of time or stalled: a second try would only wait as long again.
        if (!m_abortReason.empty() || pastDeadline(m_deadlineMs)) break;
    }
    return result;
}

int TFtpTransferClient::UploadFile(const std::string& serverIp, int serverPort, const std::string& localFile,
                                   const std::string& serverFile, const TProgressFunc& progressFunc,
                                   bool bTempMode) {
    return UploadFile(serverIp, serverPort, localFile, serverFile, progressFunc, bTempMode,
                      TTransferLimits{});
}

int TFtpTransferClient::UploadFile(const std::string& serverIp, int serverPort, const std::string& localFile,
                                   const std::string& serverFile, const TProgressFunc& progressFunc,
                                   bool bTempMode, const TTransferLimits& limits) {
    std::lock_guard<std::mutex> guard(m_lock);
    BeginTransfer(progressFunc, limits);
    if (!ConnectFtpServer(serverIp, serverPort)) {
        EndTransfer();
        platform::log(lt_Warn, std::string(kSource) + ".UploadFile",
                      serverFile + " -> " + std::to_string(CN_Ftp_ConnectFailed) + " " + m_lastError);
        return CN_Ftp_ConnectFailed;
    }
    int result = CN_Ftp_TransferFailed;
    try {
        result = UploadLocked(localFile, serverFile, bTempMode);
    } catch (const std::exception& e) {
        m_lastError = e.what();
        result = CN_Ftp_TransferFailed;
    }
    EndTransfer();
    CloseConnect();
    if (result != CN_Ftp_OK)
        platform::log(lt_Warn, std::string(kSource) + ".UploadFile",
                      serverFile + " -> " + std::to_string(result) + " " + m_lastError);
    return result;
}

// Sends the file with up to two tries. Unlike a download, it tries again after any kind of failed
// request, such as a refused rename, unless OnProgress stopped it or the deadline has passed. The
// file is opened anew for each try, so reading starts at the first byte.
int TFtpTransferClient::UploadLocked(const std::string& localFile, const std::string& serverFile,
                                     bool bTempMode) {
    std::error_code ec;
    if (!std::filesystem::exists(localFile, ec)) {
        m_lastError = "no local file " + localFile;
        return CN_Ftp_NothingToTransfer;
    }
    FILE* probe = std::fopen(localFile.c_str(), "rb");
    if (!probe) {
        m_lastError = "cannot open " + localFile;
        return CN_Ftp_LocalFileError;
    }
    struct stat st {};
    // Only a regular file has a size to declare; on Linux a directory can be opened for reading as
    // well.
    const bool sized = ::fstat(fileno(probe), &st) == 0 && S_ISREG(st.st_mode);
    std::fclose(probe);
    if (!sized) {
        m_lastError = "cannot read the size of " + localFile;
        return CN_Ftp_LocalFileError;
    }
    m_fSize = st.st_size;
    // An empty file is uploaded too; SizeKnown ignores the 0 and the deadline stays as it was.
    SizeKnown(m_fSize);

    const std::string target = toAnsi(serverFile);
    const std::string stored = bTempMode ? target + ".tmp" : target;
    if (!validServerPath(target)) {
        m_lastError = "server path holds control characters";
        return CN_Ftp_TransferFailed;
    }
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (attempt == 2 && !ConnectFtpServer(m_ServerIp, m_ServerPort)) return CN_Ftp_ConnectFailed;
        FILE* f = std::fopen(localFile.c_str(), "rb");
        if (!f) {
            m_lastError = "cannot open " + localFile;
            return CN_Ftp_LocalFileError;
        }
        CURL* h = H(m_FTP);
        char* esc = curl_easy_escape(h, stored.data(), static_cast<int>(stored.size()));
        const std::string url =
            "ftp://" + m_ServerIp + ":" + std::to_string(m_ServerPort) + "/" + (esc ? esc : "");
        curl_free(esc);
        curl_slist* post = nullptr;
        // libcurl sends these after a successful STOR and in list order, which FTP requires: RNFR
        // names the old file, RNTO the new one. If the server refuses either, the whole request
        // fails.
        if (bTempMode) {
            post = curl_slist_append(post, ("RNFR " + stored).c_str());
            post = curl_slist_append(post, ("RNTO " + target).c_str());
        }
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, readFromFile);
        curl_easy_setopt(h, CURLOPT_READDATA, f);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m_fSize));
        curl_easy_setopt(h, CURLOPT_POSTQUOTE, post);
        m_position = 0;
        const CURLcode rc = static_cast<CURLcode>(Perform());
        // The handle holds plain pointers to the list and the file, so both are taken off before
        // they are freed and closed.
        curl_easy_setopt(h, CURLOPT_POSTQUOTE, nullptr);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
        curl_slist_free_all(post);
        std::fclose(f);
        if (rc == CURLE_OK) {
            OnProgress(m_fSize, true);
            return CN_Ftp_OK;
        }
        m_lastError = "STOR: " + m_lastError;
        CloseConnect();
        if (!m_abortReason.empty() || pastDeadline(m_deadlineMs)) break;  // stopped: no second try
    }
    return CN_Ftp_TransferFailed;
}

}  // namespace qx
