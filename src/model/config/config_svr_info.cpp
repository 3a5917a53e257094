/*
 * Turns the server's INI files into the exam room's identity, its check values and a numbered map
 * of package records. load reads the main file through a TIniReaderWriter and gets the invigilator
 * address from GetServerIp, which opens a second file with a reader of its own. loadTTKData builds
 * one further record from a section whose name starts with KdId and Kchid, so those two must be
 * filled first, as load does. Number keys go through ReadBoundedInt, whose exception leaves load
 * before a member is changed.
 */
#include "model/config/config_svr_info.h"

#include "base/convert.h"
#include "base/paths.h"
#include "model/config/config_numbers.h"
#include "model/config/ini_reader_writer.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace qx {
namespace {

// The error_code overload turns a failed lookup into false instead of an exception; a folder of
// that name gives false as well.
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

// ReadString gives its default only for an absent key; here a key that is present but blank, such
// as "BaseKey=", gets def too.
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
    // programFolder is reached only when the named file is not there, so an object made without a
    // folder can still read an address file that exists.
    if (!fileExists(name)) name = ResolveCaseInsensitive(programFolder(), "config/LocalSetup.ini");
    TIniReaderWriter ini(m_factory);
    ini.LoadFile(name);
    return ini.ReadString("sys", "ServerIP", "");
}

bool TConfigSvrInfo::load(const std::string& aFileName, const std::string& aAddrFileName) {
    TIniReaderWriter ini(m_factory);
    ini.LoadFile(aFileName);
    // Everything is read before anything is taken: a refused key leaves the last load in force.
    // The count comes first, so that no record is built for a count past its bound.
    const int count = m_commandLinePackage ? 1 : ReadBoundedInt(ini, "TKDB", "TKCount", 0, {0, kMaxTkCount});
    // This can throw as well, for an unreadable file or a program folder that was not given, so it
    // runs before the first assignment to a member.
    const std::string serverIp = GetServerIp(aAddrFileName);
    const std::string kdId = ini.ReadString("sys", "kdid", "");
    const std::string kchid = ini.ReadString("sys", "kchid", "");
    // Even with kAnyIntRange a number past int is refused: 3000000000 raises EConfigRange, while
    // "abc" gives 0.
    const int kwVerifyClassify = ReadBoundedInt(ini, "kwdb", "VerifyClassify", 0, kAnyIntRange);
    const std::string kwVerifyValue = ini.ReadString("kwdb", "VerifyValue", "");
    const std::string kwPublishDate = ini.ReadString("kwdb", "PublishDate", "");
    const int tkId = ReadBoundedInt(ini, "TKDB", "CurrSelect", 0, kAnyIntRange);

    std::map<int, TTKData> list;
    // The section need not exist: with a count of 2 and no [TkData02], package 2 still gets a
    // record made of the defaults.
    for (int n = 1; n <= count; ++n) {
        const std::string section = tkDataSection(n);
        TTKData d;
        d.TKName = ini.ReadString(section, "TKName", CN_TkDataDefaultName);
        d.VerifyClassify = ReadBoundedInt(ini, section, "VerifyClassify", 0, kAnyIntRange);
        d.VerifyValue = ini.ReadString(section, "VerifyValue", "");
        d.CompressType = ini.ReadString(section, "CompressType", CN_TkDataDefaultCompressType);
        d.CompressPass = ini.ReadString(section, "CompressPass", CN_TkDataDefaultCompressPass);
        d.PublishDate = ini.ReadString(section, "PublishDate", "");
        d.DBConnectString = ini.ReadString(section, "DBConnectString", CN_TkDataDefaultConnect);
        d.BaseKey = textOrDefault(ini, section, "BaseKey", CN_TkDataDefaultBaseKey);
        d.Encrypt = textOrDefault(ini, section, "Encrypt", CN_TkDataDefaultEncrypt);
        list[n] = std::move(d);
    }
    ServerIP = serverIp;
    KdId = kdId;
    Kchid = kchid;
    KwVerifyClassify = kwVerifyClassify;
    KwVerifyValue = kwVerifyValue;
    KwPublishDate = kwPublishDate;
    TKCount = count;
    TkId = tkId;
    m_TkList = std::move(list);
    return true;
}

TTKData TConfigSvrInfo::loadTTKData(const std::string& aTkId) {
    TIniReaderWriter ini(m_factory);
    ini.LoadFile(ResolveCaseInsensitive(programFolder(), "config/configsrv.ini"));
    // The three ids are joined without a separator: "01", "02" and "3" name section [01023]. If it
    // is absent, only BaseKey and Encrypt get non-blank defaults.
    const std::string section = KdId + Kchid + aTkId;
    TTKData d;
    d.TKName = ini.ReadString(section, "TKName", "");
    d.VerifyClassify = ReadBoundedInt(ini, section, "VerifyClassify", 0, kAnyIntRange);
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
