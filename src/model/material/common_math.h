#pragma once
// Material of operation and composite questions: the names of the operation kinds, the run's
// material folder, and providing a question's material to the examinee by extracting it from the
// question-bank or material package and copying it into the answer folder.
//
// The material folder is private to the run (made once, mode 0700) and keeps what was extracted
// until the run ends or a new question-bank package is unpacked, so material of one question is
// never lost because another caller asked for the folder.
#include "model/contracts/compress_intf.h"
#include "model/material/material_compressors.h"
#include "model/services/log_service.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class TQXConfig;
class TSessionState;
class IMessagePresenter;
class IEncryptFactory;
class IClock;
namespace platform {
class IFileSystem;
class ILockDown;
class IProcesses;
class ITempFiles;
}  // namespace platform

// The OpType of an operation question; its name is also the name of its folder in the packages.
using TOperationKind = int;

// The kind's name by the kind table; ForShow matters only for kind 22. Unknown kinds give "None".
std::string GetOperationName(int iId, bool ForShow);

// The mail-server program that mail material (kind 12) carries.
inline constexpr char CN_MailServerProgram[] = "QXMailServer.exe";

// What TQXCommonMath reads and whom it tells. Unset members fall back as noted.
struct TCommonMathEnv {
    TQXConfig* config = nullptr;             // StuDirectoryDisk, ClientDataPath, StuRealDir; none: all empty
    TSessionState* session = nullptr;        // required: examinee, package number, descriptors
    ILogServicePtr log;                      // Debug lines; none: nothing is written (e-paper path)
    IMessagePresenter* presenter = nullptr;  // required: the examinee's messages
    platform::ITempFiles* tempFiles = nullptr;  // required: where the material folder is made when
    IClock* clock = nullptr;                    // required: the material needs it (and dates it)
    platform::IProcesses* processes = nullptr;  // required: starts the mail-server program
    IEncryptFactory* encrypt = nullptr;      // MD5 of the mail-server program; none: never started
    // Upper-case MD5 digests of mail-server programs that may be started. A program from a package
    // is code from outside: one whose digest is not listed is put in place but never started.
    std::vector<std::string> trustedMailServerMD5;
    // The examinee's folder A, the one the operation hint and the outside programs name (without a
    // final "/"); none or "": A by StuDirectoryDisk as above.
    std::function<std::string()> workFolder;
    platform::IFileSystem* fileSystem = nullptr;  // required: copies and deletes the material
    platform::ILockDown* lockDown = nullptr;      // required where mail material ends a running mail server
    // Required: the archivers of the package the run unpacked last (the run's; the unpacking
    // chain writes them).
    const TMaterialCompressors* compressors = nullptr;
};

class TQXCommonMath {
public:
    TQXCommonMath() = delete;

    // Throws std::invalid_argument naming a missing required member. Until an environment is set
    // (and after ClearEnvironment) the material operations do nothing and report failure.
    static void SetEnvironment(TCommonMathEnv env);
    static void ClearEnvironment();
    static TCommonMathEnv Environment();

    // A new question-bank package was opened: material extracted from the previous one is
    // dropped, so it never stands in for this package's (the folder itself stays).
    static void DropPackageMaterial();

    // Makes the run's material folder in tempFiles, dated by clock, when there is none yet (with
    // its "operation" folder). False when it cannot be made.
    static bool GetTempDirectory(platform::ITempFiles& tempFiles, IClock& clock);
    // The material folder, made when needed, without a final "/"; "" when it cannot be made.
    static std::string GetTempPath(platform::ITempFiles& tempFiles, IClock& clock);
    // Deletes the material folder; the next GetTempPath makes a new one.
    static void ClearResourceFiles();
    // The material folder as it stands ("" until made).
    static std::string ResTempFile();

    // Provides the material of operation question iOpId of kind iOpType in the answer folder.
    // error is only emptied. Ids that are not one plain name are refused.
    static bool CopyOpResourceFile(const std::string& iOpId, TOperationKind iOpType, std::string& error,
                                   bool ShowWarn);
    // Provides the material of composite question iQnum in the answer folder's "Colligate".
    static bool CopyCollFiles(const std::string& iQnum);
    // Empties the operation question's folder (the kind is not used).
    static bool DeleteOpFiles(const std::string& iOpId, TOperationKind iOpType);
    // Deletes the composite question's material folder.
    static bool DeleteCollFiles(const std::string& iOpId);

    // The material of one question of a paper just drawn or restored, while its package is still
    // there: extracted into the material folder, so a redo finds it after the package is removed,
    // and copied into the examinee's folder unless the question's folder there already holds files
    // (a resumed examinee's work is never overwritten). Operation questions (kinds 5 and 6) by
    // their kind, composite and work questions (7, 8) that carry material into "Colligate"; other
    // questions need nothing. False when material the question names cannot be had.
    static bool PrepareMaterial(const std::string& id, int questionType, TOperationKind opType,
                                bool hasMaterial);
};

}  // namespace qx
