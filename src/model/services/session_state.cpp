/*
 * Prepares and empties the state shared by a run, and adds helpers around it: edition title,
 * random digits and the on-screen keyboard. StartUp creates the folder that G_TkTmpDir names,
 * while ShutDown only clears values in memory.
 */
#include "model/services/session_state.h"

#include "base/clock.h"
#include "platform/process/processes.h"
#include "platform/storage/temp_files.h"
#include "platform/system/desktop.h"

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <random>

namespace qx {

// On failure G_TkTmpDir keeps its old value, but the debug steps are already on.
bool TSessionState::StartUp(IClock& clock, platform::ITempFiles& tempFiles) {
    qx_bStepDebug = true;
    auto dir = tempFiles.MakeTempDir("qxtk" + FormatDateTime("hhmmsszzz", clock.Now()) + "_");
    if (!dir) return false;
    G_TkTmpDir = *dir;
    return true;
}

void TSessionState::ShutDown() {
    for (std::string* s :
         {&strLocalTKFileName, &FSysTempPath2, &G_TkTmpDir, &G_LastGroupIdOnBreak, &G_LocalIP, &qx_version,
          &qx_examname, &qx_LastQueId, &qx_sRollbackQuestLabel, &G_EPfType, &qx_sRestartParam,
          &qx_sPaperIDParam, &sPaperMP3File, &sPaperOperationPath, &qx_mock_stuno, &qx_mock_certno})
        s->clear();
    // Drops only this list's share of each stream; one held elsewhere stays alive.
    qx_lstKYMS.clear();
}

bool qx_ansfile_flags(const TSessionState& s) { return s.G_EPfType == "1"; }

// Type 0 has no title, and a number outside 0 to 4, negative ones included, gets the general one.
void qx_examname_init(TSessionState& s, int iExamType) {
    s.qx_examtype = iExamType;
    switch (iExamType) {
    case 0: s.qx_examname.clear(); break;
    case 1: s.qx_examname = "专业资格考试"; break;
    case 2: s.qx_examname = "专业水平考试"; break;
    case 3: s.qx_examname = "院校版考试"; break;
    case 4: s.qx_examname = "口译考试"; break;
    default: s.qx_examname = "通用版考试"; break;
    }
}

TRandomBelow ClockSeededRandom() {
    auto seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Held by shared pointer so that copies of the returned function advance one sequence instead
    // of each replaying it.
    auto gen = std::make_shared<std::mt19937_64>(seed);
    return
        [gen](uint32_t n) { return n == 0 ? 0u : std::uniform_int_distribution<uint32_t>(0, n - 1)(*gen); };
}

std::string QX_RandomString(uint8_t iLen, const TRandomBelow& random) {
    static const char digits[] = "0123456789";
    std::string r;
    // The remainder keeps the index inside the table even if the supplied function returns too
    // much: 12 gives "2".
    for (int i = 0; i < iLen; ++i) r += digits[random(10) % 10];
    return r;
}

namespace {
bool isProgramFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The full name the program would be started from, or empty when there is none.
std::string findProgram(const std::string& name, const std::string& workDir) {
    // A name with a slash is a path, resolved against workDir when relative: "bin/kb" in "/opt"
    // becomes "/opt/bin/kb". A bare name is searched for on the path instead.
    if (name.find('/') != std::string::npos) {
        std::string full = name[0] == '/' || workDir.empty() ? name : workDir + "/" + name;
        return isProgramFile(full) ? full : std::string();
    }
    return platform::FindOnPath(name);
}
}  // namespace

std::vector<std::string> QX_TouchKeyboardCommand() { return {"onboard"}; }

std::string QX_ShowTouchKeyboard(const TSessionState& s, const std::vector<std::string>& command,
                                 const std::string& workDir, platform::IProcesses& processes) {
    if (!s.qx_bTouchMode) return {};
    const std::string prefix = "启动触摸键盘出错：";
    try {
        std::string program = command.empty() ? std::string() : command[0];
        // Checked before starting, so that the error can name the missing file.
        if (program.empty() || findProgram(program, workDir).empty())
            return prefix + "文件不存在：" +
                   (program.find('/') != std::string::npos && program[0] != '/' && !workDir.empty()
                        ? workDir + "/" + program
                        : program);
        std::string error;
        auto pid = processes.Start(command, workDir, &error);
        if (!pid) return prefix + error;
        processes.Detach(*pid);
        return {};
    } catch (const std::exception& e) {
        // A standard exception becomes error text too, so a failed keyboard does not interrupt the
        // caller.
        return prefix + e.what();
    }
}

}  // namespace qx
