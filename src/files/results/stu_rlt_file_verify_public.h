#pragma once
// Helpers of the result-file checks: the settings they read, temporary copies, folder listing
// and text splitting.
#include "files/answers/answer_file_settings.h"
#include "model/helpers/file_helpers.h"
#include "model/services/log_service.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

namespace platform {
class ITempFiles;
}  // namespace platform

// FormatDir (the path without one trailing separator) is the shared one of model/file_helpers.h.
// Appends the full names of all files under curDir and its sub-folders whose extension equals
// fileExt ignoring case (name order within each folder).
void EnumFileInQueue(const std::string& curDir, const std::string& fileExt,
                     std::vector<std::string>& fileList);
// The pieces of source between occurrences of the (possibly multi-character) delimiter; the rest
// after the last one is always added, so an empty source gives one empty item.
std::vector<std::string> SpliteString(const std::string& source, const std::string& Delimiter);

class TRltFileVerifyPublic {
public:
    // A new private, empty temporary file whose name ends with the given name (made safe);
    // nullopt when none can be made. The caller deletes it.
    static std::optional<std::string> GetTempFile(platform::ITempFiles& tempFiles,
                                                  const std::string& sFileName);
};

// Deletes a temporary file when it goes out of scope (unless released).
class TTempFileGuard {
public:
    explicit TTempFileGuard(std::string path = {}) : m_path(std::move(path)) {}
    ~TTempFileGuard();
    TTempFileGuard(const TTempFileGuard&) = delete;
    TTempFileGuard& operator=(const TTempFileGuard&) = delete;
    const std::string& path() const { return m_path; }
    std::string release() { return std::exchange(m_path, {}); }

private:
    std::string m_path;
};

}  // namespace qx
