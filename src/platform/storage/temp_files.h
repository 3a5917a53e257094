#pragma once
// Temporary files and folders: always private and uniquely named (mkstemp / mkdtemp), never a
// predictable name in the shared temporary folder.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace qx::platform {

class ITempFiles {
public:
    virtual ~ITempFiles() = default;
    // The temporary folder with a final "/" ($TMPDIR when it names a folder, else /tmp).
    virtual std::string TempRoot() = 0;
    // A new empty file, readable and writable by us only; nullopt when none can be made.
    [[nodiscard]] virtual std::optional<std::string> MakeTempFile(const std::string& prefix,
                                                                  const std::string& suffix) = 0;
    // A new folder (mode 0700) with a final "/"; nullopt when none can be made.
    [[nodiscard]] virtual std::optional<std::string> MakeTempDir(const std::string& prefix) = 0;
};

class LinuxTempFiles : public ITempFiles {
public:
    std::string TempRoot() override;
    [[nodiscard]] std::optional<std::string> MakeTempFile(const std::string& prefix,
                                                          const std::string& suffix) override;
    [[nodiscard]] std::optional<std::string> MakeTempDir(const std::string& prefix) override;
};

// Makes real entries under a root the test chooses, with numbered names, and records each call.
class FakeTempFiles : public ITempFiles {
public:
    explicit FakeTempFiles(std::string root) : root(std::move(root)) {}
    std::string TempRoot() override { return root; }
    [[nodiscard]] std::optional<std::string> MakeTempFile(const std::string& prefix,
                                                          const std::string& suffix) override;
    [[nodiscard]] std::optional<std::string> MakeTempDir(const std::string& prefix) override;

    std::string root;  // with a final "/"
    bool fails = false;
    std::vector<std::string> calls;
    int counter = 0;
};

// The process-wide temporary-file service (LinuxTempFiles unless a test installs another; not owned).
ITempFiles& TempFiles();
void SetTempFiles(ITempFiles* tempFiles);

}  // namespace qx::platform
