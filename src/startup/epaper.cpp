/*
 * Turns the launcher's parameters into the settings of an e-paper run and can list them as text.
 * The check works in stages, offline pack, parameter count, keyword, paper file, then options, and
 * the first failure shows a message and stops it. Fields are written along the way, so a refused
 * run keeps those already set.
 */
#include "startup/epaper.h"

#include "base/convert.h"
#include "base/strings.h"

#include <filesystem>
#include <stdexcept>

namespace qx {

void TEPAPER::MSG(const std::string& sMsg) {
    // An unbound box throws, so a refused parameter list then ends in an exception instead of
    // false.
    if (!showMessage) throw std::logic_error("TEPAPER's message box is not bound");
    showMessage(sMsg, "提示信息");
}

bool TEPAPER::checkparam(const std::vector<std::string>& params) {
    if (!bEpaperMode) return true;
    // The offline pack ignores the parameters, even an empty list, and uses fixed settings.
    if (bEpaperMode3) {
        sCallType = "CallByExamStudent3";
        bEpaperMode2 = true;
        strTKFileName.clear();
        epaper_questconfuse = 1;
        epaper_previewmode = 0;
        epaper_examtype = 4;
        epaper_examtype2 = "2";
        epaper_ModuleID.clear();
        epaper_ModuleName.clear();
        epaper_ExamProject = kOfflinePackProject;
        return true;
    }
    if (params.size() < 3) {
        MSG("调用格式不正确。");
        return false;
    }
    const std::string& p1 = params[0];
    sCallType = Trim(p1);
    // Tested on the untrimmed text, so a leading space before "CallByExamStudent=" is refused,
    // though the bare keywords may have one. "CallByExamStudent= 12" gives the id "12".
    const bool prefix = p1.compare(0, 18, "CallByExamStudent=") == 0 && p1.size() >= 18;
    if (!prefix && sCallType != "CallByExamStudent" && sCallType != "CallByExamStudent2") {
        MSG("调用格式不正确2。");
        return false;
    }
    bEpaperMode2 = sCallType == "CallByExamStudent2";
    sPaperIDParam = prefix ? Trim(p1.substr(18)) : std::string();
    strTKFileName = params[1];
    // The error code keeps the default check from throwing; a folder does not count.
    const auto exists = fileExists ? fileExists : [](const std::string& f) {
        std::error_code ec;
        return !f.empty() && std::filesystem::is_regular_file(f, ec);
    };
    if (!exists(strTKFileName)) {
        MSG("电子试卷文件不存在：" + strTKFileName);
        return false;
    }
    epaper_questconfuse = StrToIntDef(params[2], 0);
    // Absent trailing parameters leave their fields unchanged: five parameters set
    // epaper_examtype, while epaper_examtype2 stays "0" by default.
    if (params.size() > 3) epaper_previewmode = StrToIntDef(params[3], 0);
    if (params.size() > 4) epaper_examtype = StrToIntDef(params[4], 0);
    if (params.size() > 5) epaper_examtype2 = params[5];
    if (params.size() > 6) epaper_ModuleID = params[6];
    if (params.size() > 7) epaper_ModuleName = params[7];
    if (params.size() > 8) epaper_ExamProject = params[8];
    return true;
}

std::string QX_DescribeSettings(const TEPAPER& e) {
    std::string o;
    auto line = [&o](const std::string& k, const std::string& v) { o += k + "=" + v + "\n"; };
    line("CallType", e.sCallType);
    // Flags print as 1 or 0.
    line("bEpaperMode", std::to_string(e.bEpaperMode));
    line("bEpaperMode2", std::to_string(e.bEpaperMode2));
    line("bEpaperMode3", std::to_string(e.bEpaperMode3));
    line("strTKFileName", e.strTKFileName);
    line("epaper_questconfuse", std::to_string(e.epaper_questconfuse));
    line("epaper_previewmode", std::to_string(e.epaper_previewmode));
    line("epaper_examtype", std::to_string(e.epaper_examtype));
    line("epaper_examtype2", e.epaper_examtype2);
    line("epaper_ModuleID", e.epaper_ModuleID);
    line("epaper_ModuleName", e.epaper_ModuleName);
    line("epaper_ExamProject", e.epaper_ExamProject);
    return o;
}

}  // namespace qx
