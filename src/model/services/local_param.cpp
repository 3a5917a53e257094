/*
 * Stores what one run needs to know: mostly plain values that other code sets and reads. Choosing
 * a tactic also writes through to the examinee's record, and the program folder has to be set
 * before it is read.
 */
#include "model/services/local_param.h"

#include "base/paths.h"

#include <stdexcept>

namespace qx {

TLocalParam::TLocalParam() : m_StuPaperTactic(std::make_unique<TStuPaperTactic>()) {}

// TDateTime counts days, so 1000 ms over the 86,400,000 ms of a day adds one second.
void TLocalParam::IncTime() { m_NowTime += 1000.0 / 86400000.0; }

void TLocalParam::SetSvrKsInfo(const std::string& strSvrKDID, const std::string& nSvrKCHID, int nTKNum,
                               int nChCType, int nSvrState, int nSvrCHCID) {
    m_SvrKDID = strSvrKDID;
    m_SvrKCHID = nSvrKCHID;
    m_SvrTKNum = nTKNum;
    m_SvrChCType = nChCType;
    m_SvrState = nSvrState;
    m_SvrCHCID = nSvrCHCID;
}

void TLocalParam::SetSvrStartTime(TDateTime value) {
    if (value != m_ServerStartTime) m_ServerStartTime = value;
}

// stuExamInfo is passed by value, but its members are references, so these assignments reach the
// examinee's own record. Tactic 1 leaves the module ID there untouched.
void TLocalParam::SetBuildPaperTactic(int nTactic, const std::string& nParaValue,
                                      const std::string& sModuleName, TExamineeModuleRef stuExamInfo) {
    m_StuPaperTactic->Tactic = nTactic;
    switch (nTactic) {
    case 0: stuExamInfo.ModuleID = nParaValue; break;
    case 1: m_StuPaperTactic->PaperID = nParaValue; break;
    case 2:
        m_StuPaperTactic->ModuleID = nParaValue;
        stuExamInfo.ModuleID = nParaValue;
        break;
    default: break;
    }
    stuExamInfo.ModuleName = sModuleName;
}

void TLocalParam::SetAppPath(const std::string& appPath) {
    // Refusing an empty folder lets an empty m_AppPath mean "not set yet" in GetAppPath.
    if (appPath.empty()) throw std::invalid_argument("local parameters: no program folder given");
    m_AppPath = AddDirSuffix(appPath);
}

const std::string& TLocalParam::GetAppPath() const {
    if (m_AppPath.empty()) throw std::logic_error("local parameters: no program folder given");
    return m_AppPath;
}

}  // namespace qx
