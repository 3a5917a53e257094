#pragma once
// Start-up work that depends on nothing the examinee does, done on a worker beside the GUI thread
// from the moment the run is known, so that the windows find it done: the rules pages the practice
// waiting window shows from the program folder (the MIME reader's loading and the pages'
// decoding). The waiting window takes each page once; a page not read ahead, unreadable or
// changed since is read by the window itself, with its own error, as without the read-ahead.
#include "model/services/log_service.h"
#include "richtext/core/mht_reader.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx {

class TStartReadAhead {
public:
    // Starts the worker on the calling thread's behalf (the GUI thread, which owns the result).
    // The worker runs first (when given) before it reads: work that must come before the pages'
    // reading, such as another library's loading (the loader loads one library at a time). A
    // worker's failure goes to log when the pages are first asked for.
    explicit TStartReadAhead(std::vector<std::string> pages, std::function<void()> first = {},
                             ILogServicePtr log = {});
    // Waits for the worker. The worker is not joined: a process ended at once by the quit
    // sequence (with the read-ahead still held) leaves no finished thread waiting for a join.
    ~TStartReadAhead();
    TStartReadAhead(const TStartReadAhead&) = delete;
    TStartReadAhead& operator=(const TStartReadAhead&) = delete;

    // The page read ahead from fileName, once. Waits for the worker when it is still reading,
    // without running events (the asking window's timers must not run inside its own set-up).
    // nullopt when fileName was not read ahead, could not be read, was taken already, or has
    // changed on disk since it was read.
    std::optional<rtf::TMhtDocument> Take(const std::string& fileName);
    // Every page read ahead has been taken (or none was asked for).
    bool AllTaken() const;

private:
    struct TPage {
        std::string fileName;
        bool ok = false;
        rtf::TMhtDocument doc;
        std::filesystem::file_time_type modified;
        std::uintmax_t sizeBytes = 0;
    };
    std::vector<TPage> collect();

    std::vector<std::string> m_files;
    std::function<void()> m_first;
    ILogServicePtr m_log;
    std::future<std::vector<TPage>> m_worker;   // the worker's result, once it has returned
    std::optional<std::vector<TPage>> m_pages;  // once the worker has returned
    std::vector<bool> m_taken;
};

// The run's read-ahead (GUI thread): for the practice run whose waiting window shows the program
// folder's rules pages, their reading, after first (as TStartReadAhead). It replaces an earlier
// run's read-ahead not taken. Whether a worker was started (first runs only then).
bool QX_StartReadAhead(const std::string& appPath, bool readRulesPages, std::function<void()> first = {},
                       ILogServicePtr log = {});
// The rules page fileName read ahead for this run, once; nullopt as TStartReadAhead::Take.
std::optional<rtf::TMhtDocument> QX_TakeReadAheadPage(const std::string& fileName);
// The rules pages the practice waiting window shows, in the program folder appPath.
std::vector<std::string> QX_PracticeRulesPages(const std::string& appPath);

}  // namespace qx
