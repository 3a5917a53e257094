#include "model/services/local_param.h"

#include "base/paths.h"
#include "platform/process/processes.h"

namespace qx {

TLocalParam::TLocalParam() : m_StuPaperTactic(std::make_unique<TStuPaperTactic>()) {}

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

const std::string& TLocalParam::GetAppPath() {
    if (m_AppPath.empty()) m_AppPath = ExtractFilePath(platform::Processes().CurrentExePath());
    return m_AppPath;
}

}  // namespace qx
