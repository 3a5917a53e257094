/*
 * Runs the unpacking chain on one package for callers that have no client around them, and hands
 * back its messages, requests and error text as data. UnpackPracticePackage checks its options,
 * points the session at the package and the work folder, sets a common-math environment for the
 * run and calls UnRarTkdata. Afterwards the earlier environment is put back, whether the chain
 * succeeded, failed or threw a standard exception. A folder guard, filled before the chain starts,
 * lets a failed run delete what it added below "tk".
 */
#include "files/packages/practice_unpack.h"

#include "base/paths.h"
#include "base/required.h"
#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"
#include "files/packages/unpack_tkdata.h"
#include "model/config/config_svr_info.h"
#include "model/material/common_math.h"
#include "model/services/session_state.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

namespace qx {
namespace {

namespace fs = std::filesystem;

// What a folder holds (every path below it), so that a failed unpacking can take back exactly
// what it added; files it replaced cannot be brought back.
class TFolderGuard {
public:
    // Records the paths present at construction, so the guard must be built before anything is
    // written below the root. A root that does not exist yet leaves the record empty and m_existed
    // false.
    explicit TFolderGuard(fs::path root) : m_root(std::move(root)) {
        std::error_code ec;
        m_existed = fs::exists(m_root, ec);
        if (!m_existed) return;
        for (auto it = fs::recursive_directory_iterator(m_root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            m_before.insert(it->path());
    }

    // A root that was missing at construction is deleted outright; otherwise only paths absent
    // from m_before go. File system errors are not reported, so the chain's own error stays the
    // result.
    void RemoveAdded() const {
        std::error_code ec;
        if (!m_existed) {
            fs::remove_all(m_root, ec);
            return;
        }
        // Paths are gathered first and deleted after the walk, since deleting entries under a
        // running directory iterator would leave its further course unspecified.
        std::vector<fs::path> added;
        for (auto it = fs::recursive_directory_iterator(m_root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (m_before.count(it->path())) continue;
            added.push_back(it->path());
            // A new folder goes whole.
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
        }
        for (const fs::path& p : added) fs::remove_all(p, ec);
    }

private:
    fs::path m_root;
    bool m_existed = false;
    std::set<fs::path> m_before;
};

}  // namespace

TPracticeUnpackResult UnpackPracticePackage(const std::string& package, const std::string& workDir,
                                            TSessionState& session, const TPracticeUnpackOptions& options) {
    if (!options.tempFiles || !options.clock || !options.processes || !options.compressors)
        throw std::invalid_argument(
            "practice unpacking: the temporary files, clock, processes and archivers' record must be given");
    platform::IFileSystem& fileSystem = Required(options.fileSystem, "the practice unpacking's file system");
    TPracticeUnpackResult result;
    std::error_code ec;
    // Read before the folder is made: a failure at the end deletes the work folder only if it was
    // not there before.
    const bool workDirExisted = fs::exists(workDir, ec);
    fs::create_directories(workDir, ec);
    if (!fs::is_directory(workDir, ec)) {
        result.error = "cannot make the work folder " + workDir;
        return result;
    }
    TEncryptFactory ownEncrypt;
    TFileCompressFactory ownCompress;
    IEncryptFactory* encrypt = options.encrypt ? options.encrypt : &ownEncrypt;
    TRecordingMessagePresenter presenter;
    TRecordingUnpackHost host;

    // The e-paper branch of the chain takes its outer package from this session field, not from an
    // argument.
    session.strLocalTKFileName = fs::absolute(package, ec).string();
    session.G_TkTmpDir = AddDirSuffix(fs::absolute(workDir, ec).string());

    TUnpackEnv env;
    env.session = &session;
    env.compressors = options.compressors;
    env.commandLinePackage = true;
    env.encrypt = encrypt;
    env.compress = options.compress ? options.compress : &ownCompress;
    env.presenter = &presenter;
    env.tempFiles = options.tempFiles;
    env.clock = options.clock;
    env.host = &host;
    env.log = options.log;
    env.appPath = options.appPath.empty() ? session.G_TkTmpDir : options.appPath;
    TPackUnCompress unpacker(env);
    result.folder = unpacker.PackageFolder(options.tk);
    // The chain writes only below the package folder (and the private temporary folder).
    const fs::path tkRoot = fs::path(session.G_TkTmpDir) / "tk";
    const TFolderGuard tkGuard(tkRoot);

    const TCommonMathEnv savedEnv = TQXCommonMath::Environment();
    try {
        // The e-paper path's package list: one package with the default name, for the messages.
        auto svr = std::make_shared<TConfigSvrInfo>(session.G_TkTmpDir, encrypt, true);
        svr->load(session.G_TkTmpDir + "config/ConfigSrv_epaper.ini",
                  session.G_TkTmpDir + "config/LocalSetup.ini");
        session.g_LocalParam.SetConfigSvrInfo(svr);

        TCommonMathEnv mathEnv;
        mathEnv.config = options.config;
        mathEnv.session = &session;
        mathEnv.presenter = &presenter;
        mathEnv.encrypt = encrypt;
        mathEnv.log = options.log;
        mathEnv.tempFiles = options.tempFiles;
        mathEnv.clock = options.clock;
        mathEnv.processes = options.processes;
        mathEnv.fileSystem = &fileSystem;
        mathEnv.compressors = options.compressors;
        TQXCommonMath::SetEnvironment(mathEnv);
        // The empty last argument is ignored in command-line mode, and an empty key makes the
        // chain take its default.
        result.ok = unpacker.UnRarTkdata(options.tk, nullptr, options.key, "");
        if (!result.ok) result.error = unpacker.LastError();
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = e.what();
    }
    TQXCommonMath::ClearResourceFiles();
    // A saved environment without a session counts as none having been set, so the environment is
    // cleared instead of restored.
    if (savedEnv.session) TQXCommonMath::SetEnvironment(savedEnv);
    else TQXCommonMath::ClearEnvironment();

    result.messages = presenter.calls;
    result.requests = host.Calls();
    if (!result.ok) {
        tkGuard.RemoveAdded();
        if (!workDirExisted) fs::remove_all(workDir, ec);
    }
    return result;
}

}  // namespace qx
