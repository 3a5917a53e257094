#pragma once
// Unpacking a paper package: the outer zip (with the paper key), its descriptor "Describe.ini",
// the inner package and its check code, "TKConfig.ini", the question-bank database and its check
// code, the interpretation audio, and the archivers of the material packages. Each failure ends
// the chain with its message to the examinee and its log line; files already unpacked stay.
//
// The chain runs on a worker thread. It touches no window and never ends the program: messages
// go to the message presenter and the requests to end the exam-room client or to quit go to the
// host, both of which the GUI serves with queued calls.
#include "model/contracts/compress_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/contracts/progress.h"
#include "model/material/material_compressors.h"
#include "model/services/log_service.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qx {

class IClock;
namespace platform {
class ITempFiles;
}  // namespace platform

class TSessionState;
class IMessagePresenter;

// The paper key that opens a practice package when none is given (a setting; this is its default).
inline constexpr char CN_EPaperDefaultKey[] = "Kq7vRt2mZx9";
// The exam-room client, ended when a package's descriptor cannot be taken out with the key.
inline constexpr char CN_ExamRoomClient[] = "Pravik.exe";
// Extractions of the outer package, the database and the sub-packages are tried this often.
inline constexpr int CN_UnpackAttempts = 5;

// What the chain asks of the program around it.
class IUnpackHost {
public:
    virtual ~IUnpackHost() = default;
    // End every running copy of a program of ours.
    virtual void KillProcess(const std::string& exeName) = 0;
    // The paper's audio is missing: the exam cannot go on and the program is to quit.
    virtual void QuitStuExam() = 0;
};

// For tests and tools: records the requests ("kill Pravik.exe", "quit"); safe from any thread.
class TRecordingUnpackHost : public IUnpackHost {
public:
    void KillProcess(const std::string& exeName) override;
    void QuitStuExam() override;
    std::vector<std::string> Calls() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

struct TUnpackEnv {
    TSessionState* session = nullptr;  // required
    IEncryptFactory* encrypt = nullptr;        // required: check codes and enciphered descriptors
    IFileCompressFactory* compress = nullptr;  // none: the factory of this library
    IMessagePresenter* presenter = nullptr;    // required
    platform::ITempFiles* tempFiles = nullptr;  // required: the material folder the chain unpacks into
    IClock* clock = nullptr;                    // required: dates the material folder
    IUnpackHost* host = nullptr;               // none: requests are logged and ignored
    // Required: where the chain reports the archivers it chose for the packages it opened (the
    // run's; the material operations read them).
    TMaterialCompressors* compressors = nullptr;
    ILogServicePtr log;                        // none: no log lines (the e-paper path)
    std::string appPath;                       // program folder ("TestCtrlPara/use.ini"); "": the session's
    bool clientTestActive = false;             // the automatic test driver runs: no test override
    std::string defaultPaperKey = CN_EPaperDefaultKey;
    // The package named on the command line (the practice and offline-pack runs) rather than the
    // room's package list.
    bool commandLinePackage = false;
};

class TPackUnCompress {
public:
    // Throws std::invalid_argument without a session, a presenter, a cipher service, the temporary
    // files, the clock or the archivers' record.
    explicit TPackUnCompress(TUnpackEnv env);

    // True when the package is unpacked and verified. In e-paper mode the package named on the
    // command line is used; otherwise strExtPackFileName or the package list's file.
    [[nodiscard]] bool UnRarTkdata(int32_t nTkId, const TProgressFunc& Callback, const std::string& EPaperKey,
                                   const std::string& strExtPackFileName);
    [[nodiscard]] bool UnRarTkdata_epaper(int32_t nTkId, const TProgressFunc& Callback,
                                          const std::string& EPaperKey);
    // The database and the sub-packages of inner package strTkFileName into strPath (with a final "/").
    [[nodiscard]] bool UnRarTKSubPack(const std::string& strTkFileName, const std::string& strPath,
                                      const TProgressFunc& Callback);
    [[nodiscard]] bool UnRarTKSubPack_KYExam_JT(const std::string& strTkFileName, const std::string& strPath,
                                                const TProgressFunc& Callback);
    [[nodiscard]] bool UnRarTKSubPack_KYExam_TS(const std::string& strTkFileName, const std::string& strPath,
                                                const TProgressFunc& Callback);
    [[nodiscard]] bool UnRarTKSubPack_KYExam_ZH(const std::string& strTkFileName, const std::string& strPath,
                                                const TProgressFunc& Callback);
    // The test override: with "TestCtrlPara/use.ini" [test] debug=1 beside the program, the file
    // "TestCtrlPara/" + path + "TKConfig.ini" (type 1) or "QX_STORE" (type 2) replaces sDst.
    void debug_getfile(int nType, const std::string& sDst);

    // Why the last chain failed, for tools and logs ("" after a success).
    const std::string& LastError() const { return m_LastError; }
    // The package folder of a package number: G_TkTmpDir + "tk/TkData" + NN + "/".
    std::string PackageFolder(int32_t nTkId) const;

private:
    bool chain(int32_t nTkId, const TProgressFunc& Callback, const std::string& EPaperKey,
               const std::string& outerPackage, bool killClientOnKeyFailure);
    bool unpackChecked(IFileCompress& a, const std::string& inner, const std::string& password,
                       const std::string& path, const std::string& name, int kind,
                       const std::string& expected, const TProgressFunc& Callback, bool& extracted);
    std::string checkCode(int kind, const std::string& file);
    std::shared_ptr<IFileCompress> archiverFor(int compressType);
    bool audioFolder(const std::string& strTkFileName, const std::string& strPath,
                     const TProgressFunc& Callback);
    void fail(const std::string& message, const std::string& logText, bool warning);
    void debug(const std::string& text, const std::string& source = "UnRarTkdata");
    void error(const std::string& source, const std::string& text);
    void message(const std::string& text, bool warning);

    TSessionState& session() const;
    std::string tkName(int32_t nTkId) const;  // the package list's file name, "" without an entry

    TUnpackEnv m_env;
    std::string m_LastError;
};

}  // namespace qx
