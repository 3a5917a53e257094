#pragma once
// A practice package unpacked outside the client, the way the client's e-paper path unpacks it:
// for the maintainer's tool, the tests and the benchmarks. The unpacking chain runs with a
// recording message presenter and host, so that nothing is shown and nothing is ended; what it
// asked for is handed back.
#include "model/services/log_service.h"
#include "model/services/message_presenter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

class IEncryptFactory;
class IFileCompressFactory;
class TMaterialCompressors;
class TQXConfig;
class TSessionState;
class IClock;
namespace platform {
class IFileSystem;
class IProcesses;
class ITempFiles;
}  // namespace platform

struct TPracticeUnpackOptions {
    std::string key;                           // paper key; "": the default practice key
    int32_t tk = 1;                            // package number (folder tk/TkDataNN/)
    IEncryptFactory* encrypt = nullptr;        // none: the cipher factory of this library
    IFileCompressFactory* compress = nullptr;  // none: the archiver factory of this library
    TQXConfig* config = nullptr;               // for the material copies while unpacking
    ILogServicePtr log;                        // the chain's log lines; none: not written
    std::string appPath;                       // program folder of the test override; "": the work folder
    // Required (not owned): the material's temporary folder and its date, and the programs it starts.
    platform::ITempFiles* tempFiles = nullptr;
    IClock* clock = nullptr;
    platform::IProcesses* processes = nullptr;
    platform::IFileSystem* fileSystem = nullptr;  // required: the material's copies and deletions
    // Required (not owned): where the chain reports the archivers it chose; the caller hands the
    // same record to the material operations that follow.
    TMaterialCompressors* compressors = nullptr;
};

struct TPracticeUnpackResult {
    bool ok = false;
    std::string error;   // the chain's reason for a failure (the examinee's messages are in messages)
    std::string folder;  // the package folder, with a final "/"
    std::vector<TRecordingMessagePresenter::Call> messages;
    std::vector<std::string> requests;  // to end a program or to quit
};

// Unpacks package into workDir (made when missing) with session in e-paper mode; the session then
// holds the package's descriptors. A failed unpacking removes what it wrote into the work folder.
// The common-math environment is restored and its temporary folder cleared before returning.
// Throws std::invalid_argument naming a missing required option.
TPracticeUnpackResult UnpackPracticePackage(const std::string& package, const std::string& workDir,
                                            TSessionState& session, const TPracticeUnpackOptions& options);

}  // namespace qx
