/*
 * Gives the run a server configuration holding an entry for its package number, making whichever
 * of the two is absent, and looks entries up by number. An entry already there is left untouched.
 */
#include "startup/steps/default_package.h"

#include "model/config/config_svr_info.h"
#include "model/services/local_param.h"
#include "model/services/run_way.h"

namespace qx {

void QX_EnsureDefaultPackage(TLocalParam& param, const TRunRules& way) {
    auto svr = param.ConfigSvrInfo();
    if (!svr) {
        // Filled here, never loaded from a file: it needs no cipher service.
        svr = std::make_shared<TConfigSvrInfo>(way.EpaperConfig());
        param.SetConfigSvrInfo(svr);
    }
    // A number of 0 or less becomes 1 and is written back with the other values unchanged, so that
    // later readers of SvrTKNum find the entry made here.
    const int n = param.SvrTKNum() > 0 ? param.SvrTKNum() : 1;
    if (param.SvrTKNum() <= 0)
        param.SetSvrKsInfo(param.SvrKDID(), param.SvrKCHID(), n, param.SvrChCType(), param.SvrState(),
                           param.SvrChCID());
    if (svr->m_TkList.count(n)) return;
    TTKData d;
    d.TKName = CN_TkDataDefaultName;
    d.CompressType = CN_TkDataDefaultCompressType;
    d.CompressPass = CN_TkDataDefaultCompressPass;
    d.DBConnectString = CN_TkDataDefaultConnect;
    d.BaseKey = CN_TkDataDefaultBaseKey;
    d.Encrypt = CN_TkDataDefaultEncrypt;
    svr->m_TkList[n] = d;
    if (svr->TKCount < 1) svr->TKCount = 1;
}

// The pointer leads into the configuration's own list, so it must not outlive that entry.
const TTKData* QX_FindPackage(const TLocalParam& param, int n) {
    const auto& svr = param.ConfigSvrInfo();
    if (!svr) return nullptr;
    auto it = svr->m_TkList.find(n);
    return it == svr->m_TkList.end() ? nullptr : &it->second;
}

}  // namespace qx
