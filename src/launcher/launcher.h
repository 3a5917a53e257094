#pragma once
// The launcher: ends a client left running, writes the files it carries into its private
// working folder and starts the client there on the practice paper, then ends. It shows no
// window of its own; errors go to a message box.
#include "platform/process/processes.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::launcher {

// One file the launcher carries, written under fileName into the working folder.
struct TEmbeddedFile {
    std::string resource;
    std::string fileName;
    std::string_view data;
};

inline constexpr const char* kClientName = "QVTMPractice";
inline constexpr const char* kPaperFile = "data.tmp";
inline constexpr const char* kWorkFolder = "qxtempp/";
inline constexpr const char* kModuleName = "计算机应用基础";
inline constexpr const char* kExamProject = "计算机应用基础练习";
inline constexpr const char* kMsgCaption = "提示信息";
// Tries before a client that will not end is left alone.
inline constexpr int kKillRounds = 5;

class ILauncherUi {
public:
    virtual ~ILauncherUi() = default;
    // A message box with caption "提示信息" and an OK button.
    virtual void MSG(const std::string& text) = 0;
};

// The client's parameters in one line: CallByExamStudent2 "<folder>data.tmp"  1 1 5 "2" "050" "…" "…".
std::string QX_PracticeParams(const std::string& workFolder, int examType, const std::string& examType2,
                              const std::string& moduleId, const std::string& moduleName,
                              const std::string& examProject);
// The same parameters as an argument vector (without the program).
std::vector<std::string> QX_PracticeArgs(const std::string& workFolder, int examType,
                                         const std::string& examType2, const std::string& moduleId,
                                         const std::string& moduleName, const std::string& examProject);

// Ends our own user's processes with that executable name (any case, ".exe" ignored), at most
// rounds passes; with this program's own name its children go first and it stays. True when none
// is left.
bool QX_KillProcess(platform::IProcesses& processes, const std::string& exeName, int rounds = kKillRounds);

// Makes folder (with a final "/") and any missing parents with mode 0700 and checks that it is a
// real folder of ours that nobody else may enter; false with the reason otherwise.
bool QX_PrivateFolder(const std::string& folder, std::string* error = nullptr);
// The launcher's per-user folder: $XDG_RUNTIME_DIR/qvtm/, else $XDG_CACHE_HOME/qvtm/, else
// ~/.cache/qvtm/ (with a final "/").
std::string QX_LauncherRoot();

// The launcher's form, never shown. Not the exam window's main form qx::Tfrmmain, whose name
// differs only in case.
class TfrmMain {
public:
    // root: the launcher's private per-user folder (final "/"); the files land in root + "qxtempp/".
    TfrmMain(std::vector<TEmbeddedFile> files, std::string root, platform::IProcesses& processes,
             ILauncherUi& ui, std::string clientName = kClientName);

    // Ends a running client, then Init and Practice; a failure is shown with MSG. True when the
    // client was started.
    bool Run();
    bool Init();
    bool Practice();
    void LOG(const std::string& text);
    void MSG(const std::string& text);

    std::string app_path;   // the launcher's folder
    std::string tmp_path;   // the per-user folder
    std::string tmp_path2;  // the working folder
    std::string slasterrmsg;
    std::vector<std::string> mmoLog;

    int epaper_examtype = 5;
    std::string epaper_examtype2 = "2";
    std::string epaper_ModuleID = "050";
    std::string epaper_ModuleName = kModuleName;
    std::string epaper_ExamProject = kExamProject;

    // Called between files, so that a second launcher's request is answered while this one works.
    std::function<void()> processEvents;
    int clientPid = 0;

private:
    std::vector<TEmbeddedFile> m_files;
    std::string m_root;
    platform::IProcesses& m_processes;
    ILauncherUi& m_ui;
    std::string m_clientName;
};

}  // namespace qx::launcher
