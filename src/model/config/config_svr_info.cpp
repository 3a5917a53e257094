#include "model/config/config_svr_info.h"

#include "base/convert.h"
#include "base/paths.h"
#include "model/config/ini_reader_writer.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace qx {
namespace {

bool fileExists(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// The section of package n: at least two digits ("TkData01", "TkData10", "TkData123").
std::string tkDataSection(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "TkData%02d", n);
    return buf;
}

std::string textOrDefault(TIniReaderWriter& ini, const std::string& section, const char* key,
                          const char* def) {
    std::string v = ini.ReadString(section, key, "");
    return v.empty() ? std::string(def) : v;
}

const char* const kNoProgramFolder = "server settings: no program folder given";

}  // namespace

TConfigSvrInfo::TConfigSvrInfo(std::string appPath, IEncryptFactory* factory, bool commandLinePackage)
    : m_appPath(std::move(appPath)), m_factory(factory), m_commandLinePackage(commandLinePackage) {
    if (m_appPath.empty()) throw std::invalid_argument(kNoProgramFolder);
    m_appPath = AddDirSuffix(m_appPath);
}

TConfigSvrInfo::TConfigSvrInfo(bool commandLinePackage)
    : m_factory(nullptr), m_commandLinePackage(commandLinePackage) {}

const std::string& TConfigSvrInfo::programFolder() const {
    if (m_appPath.empty()) throw std::logic_error(kNoProgramFolder);
    return m_appPath;
}

std::string TConfigSvrInfo::GetServerIp(const std::string& aAddrFileName) {
    std::string name = aAddrFileName;
    if (!fileExists(name)) name = ResolveCaseInsensitive(programFolder(), "config/LocalSetup.ini");
    TIniReaderWriter ini(m_factory);
    ini.LoadFile(name);
    return ini.ReadString("sys", "ServerIP", "");
}

bool TConfigSvrInfo::load(const std::string& aFileName, const std::string& aAddrFileName) {
    TIniReaderWriter ini(m_factory);
    ini.LoadFile(aFileName);
    // One record is built per declared package: a count past the bound is refused before
    // anything of the file is taken.
    const int fileCount = StrToIntDef(ini.ReadString("TKDB", "TKCount", ""), 0);
    const int declared = m_commandLinePackage ? 1 : fileCount;
    if (declared > kMaxTkCount)
        throw EIniError("[TKDB] TKCount is " + std::to_string(declared) + ", more than the " +
                        std::to_string(kMaxTkCount) +
                        " question-bank packages a server configuration may declare");
    ServerIP = GetServerIp(aAddrFileName);
    KdId = ini.ReadString("sys", "kdid", "");
    Kchid = ini.ReadString("sys", "kchid", "");
    KwVerifyClassify = StrToIntDef(ini.ReadString("kwdb", "VerifyClassify", ""), 0);
    KwVerifyValue = ini.ReadString("kwdb", "VerifyValue", "");
    KwPublishDate = ini.ReadString("kwdb", "PublishDate", "");
    TKCount = declared;
    TkId = StrToIntDef(ini.ReadString("TKDB", "CurrSelect", ""), 0);

    m_TkList.clear();
    for (int n = 1; n <= TKCount; ++n) {
        const std::string section = tkDataSection(n);
        TTKData d;
        d.TKName = ini.ReadString(section, "TKName", CN_TkDataDefaultName);
        d.VerifyClassify = StrToIntDef(ini.ReadString(section, "VerifyClassify", ""), 0);
        d.VerifyValue = ini.ReadString(section, "VerifyValue", "");
        d.CompressType = ini.ReadString(section, "CompressType", CN_TkDataDefaultCompressType);
        d.CompressPass = ini.ReadString(section, "CompressPass", CN_TkDataDefaultCompressPass);
        d.PublishDate = ini.ReadString(section, "PublishDate", "");
        d.DBConnectString = ini.ReadString(section, "DBConnectString", CN_TkDataDefaultConnect);
        d.BaseKey = textOrDefault(ini, section, "BaseKey", CN_TkDataDefaultBaseKey);
        d.Encrypt = textOrDefault(ini, section, "Encrypt", CN_TkDataDefaultEncrypt);
        m_TkList[n] = std::move(d);
    }
    return true;
}

TTKData TConfigSvrInfo::loadTTKData(const std::string& aTkId) {
    TIniReaderWriter ini(m_factory);
    ini.LoadFile(ResolveCaseInsensitive(programFolder(), "config/configsrv.ini"));
    const std::string section = KdId + Kchid + aTkId;
    TTKData d;
    d.TKName = ini.ReadString(section, "TKName", "");
    d.VerifyClassify = StrToIntDef(ini.ReadString(section, "VerifyClassify", ""), 0);
    d.VerifyValue = ini.ReadString(section, "VerifyValue", "");
    d.CompressType = ini.ReadString(section, "CompressType", "");
    d.CompressPass = ini.ReadString(section, "CompressPass", "");
    d.PublishDate = ini.ReadString(section, "PublishDate", "");
    d.DBConnectString = ini.ReadString(section, "DBConnectString", "");
    d.BaseKey = textOrDefault(ini, section, "BaseKey", CN_TkDataDefaultBaseKey);
    d.Encrypt = textOrDefault(ini, section, "Encrypt", CN_TkDataDefaultEncrypt);
    return d;
}

}  // namespace qx
