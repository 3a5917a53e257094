#include "startup/waitexam/start_read_ahead.h"

#include "base/paths.h"
#include "model/locator/qx_publib.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

namespace qx {

namespace fs = std::filesystem;

namespace {

struct TFileStamp {
    fs::file_time_type modified;
    std::uintmax_t sizeBytes = 0;
};

std::optional<TFileStamp> stampOf(const std::string& fileName) {
    std::error_code ec;
    TFileStamp s;
    s.modified = fs::last_write_time(fileName, ec);
    if (ec) return std::nullopt;
    s.sizeBytes = fs::file_size(fileName, ec);
    if (ec) return std::nullopt;
    return s;
}

}  // namespace

TStartReadAhead::TStartReadAhead(std::vector<std::string> pages, std::function<void()> first,
                                 ILogServicePtr log)
    : m_files(std::move(pages)), m_first(std::move(first)), m_log(std::move(log)) {
    m_taken.assign(m_files.size(), false);
    auto result = std::make_shared<std::promise<std::vector<TPage>>>();
    m_worker = result->get_future();
    // The worker touches this object only before it hands its result over.
    auto work = [this, result] {
        try {
            result->set_value(collect());
        } catch (...) {
            result->set_exception(std::current_exception());
        }
    };
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();  // no thread to be had: read here, as without the read-ahead
    }
}

TStartReadAhead::~TStartReadAhead() {
    if (m_worker.valid()) m_worker.wait();
}

// On the worker: reads only m_files (fixed before the start) and the files themselves.
std::vector<TStartReadAhead::TPage> TStartReadAhead::collect() {
    if (m_first) m_first();
    std::vector<TPage> pages;
    pages.reserve(m_files.size());
    for (const std::string& f : m_files) {
        TPage p;
        p.fileName = f;
        // The stamp is taken before the read: a change while reading shows as a change at Take.
        if (const auto stamp = stampOf(f)) {
            p.modified = stamp->modified;
            p.sizeBytes = stamp->sizeBytes;
            std::string error;  // the window reads an unreadable page again and reports it itself
            p.ok = rtf::ReadMhtFile(f, p.doc, error);
        }
        pages.push_back(std::move(p));
    }
    return pages;
}

std::optional<rtf::TMhtDocument> TStartReadAhead::Take(const std::string& fileName) {
    const auto it = std::find(m_files.begin(), m_files.end(), fileName);
    if (it == m_files.end()) return std::nullopt;
    const size_t k = static_cast<size_t>(it - m_files.begin());
    if (m_taken[k]) return std::nullopt;
    m_taken[k] = true;
    if (!m_pages) {
        try {
            m_pages = m_worker.get();
        } catch (const std::exception& e) {
            WriteLog(m_log, lt_Error, "TStartReadAhead",
                     std::string("rules pages not read ahead: ") + e.what());
            m_pages.emplace();  // every page is read by the window
        }
    }
    if (k >= m_pages->size()) return std::nullopt;
    TPage& p = (*m_pages)[k];
    if (!p.ok) return std::nullopt;
    const auto now = stampOf(fileName);
    if (!now || now->modified != p.modified || now->sizeBytes != p.sizeBytes) return std::nullopt;
    return std::move(p.doc);
}

bool TStartReadAhead::AllTaken() const {
    return std::all_of(m_taken.begin(), m_taken.end(), [](bool t) { return t; });
}

namespace {

std::unique_ptr<TStartReadAhead>& slot() {
    static std::unique_ptr<TStartReadAhead> s;
    return s;
}
}  // namespace

std::vector<std::string> QX_PracticeRulesPages(const std::string& appPath) {
    const std::string app = AddDirSuffix(appPath);
    return {app + "kcgz.mht", app + "czzn.mht"};
}

bool QX_StartReadAhead(const std::string& appPath, bool readRulesPages, std::function<void()> first,
                       ILogServicePtr log) {
    slot().reset();                     // an earlier run's, not taken: its worker ends first
    if (!readRulesPages) return false;  // nothing to read: no worker
    slot() =
        std::make_unique<TStartReadAhead>(QX_PracticeRulesPages(appPath), std::move(first), std::move(log));
    // A run that ends before its pages are taken ends the worker while the application still exists.
    static bool cleanupAdded = false;
    if (!cleanupAdded && QCoreApplication::instance()) {
        cleanupAdded = true;
        qAddPostRoutine([] { slot().reset(); });
    }
    return true;
}

std::optional<rtf::TMhtDocument> QX_TakeReadAheadPage(const std::string& fileName) {
    auto& s = slot();
    if (!s) return std::nullopt;
    std::optional<rtf::TMhtDocument> doc = s->Take(fileName);
    if (s->AllTaken()) s.reset();
    return doc;
}

}  // namespace qx
