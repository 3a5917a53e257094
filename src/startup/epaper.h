#pragma once
// The run's start flags and the settings the command line gives (paper package, question
// confusion, preview mode, exam types, module and project), and the check that reads them.
#include <functional>
#include <string>
#include <vector>

namespace qx {

inline constexpr const char* kDefaultModuleName = "XX专业知识与实务（初级）";
inline constexpr const char* kOfflinePackProject = "专业技术人员职业资格考试";

class TEPAPER {
public:
    bool bEpaperMode = false;   // e-paper run; the program body sets it before the check
    bool bEpaperMode2 = false;  // started by the launcher's keyword CallByExamStudent2
    bool bEpaperMode3 = false;  // offline exam pack

    std::string sCallType;
    // The paper id of "CallByExamStudent=<id>": the restart on a paper chosen in the main window.
    std::string sPaperIDParam;
    std::string strTKFileName;
    int epaper_questconfuse = 0;
    int epaper_previewmode = 0;
    int epaper_examtype = 0;
    std::string epaper_examtype2 = "0";
    std::string epaper_ModuleID;
    std::string epaper_ModuleName = kDefaultModuleName;
    std::string epaper_ExamProject;
    bool qx_bSaveEpaperAnswerFile = false;  // recorded answers of an e-paper run are kept

    // Reads the parameters after the program name (already split: no quote handling here).
    // True when the run may go on; otherwise MSG has shown why.
    bool checkparam(const std::vector<std::string>& params);
    // A plain box owned by the application, caption "提示信息", one OK button, no icon.
    void MSG(const std::string& sMsg);

    // How MSG shows its text (caption given); required once MSG is called (the run binds it).
    std::function<void(const std::string& text, const std::string& caption)> showMessage;
    // Whether the paper package exists; default: a file of that name exists.
    std::function<bool(const std::string& file)> fileExists;
};

// One line per command-line setting, "name=value".
std::string QX_DescribeSettings(const TEPAPER& epaper);

}  // namespace qx
