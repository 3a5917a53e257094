#pragma once
// The server configuration ("config/ConfigSrv.ini", "config/ConfigSrv_epaper.ini" in the e-paper
// path): exam-room identity, the exam-affairs check values and one record per question-bank package.
#include "model/contracts/encrypt_factory_intf.h"

#include <map>
#include <string>

namespace qx {

// One question-bank package. The server configuration fills TKName, VerifyClassify, VerifyValue,
// CompressType, CompressPass, PublishDate, DBConnectString, BaseKey and Encrypt; nothing fills
// the rest.
struct TTKData {
    int TKID = 0;
    std::string TKName;  // file name of the package
    int VerifyClassify = 0;
    std::string VerifyValue;
    std::string CompressType;
    std::string CompressPass;
    std::string PublishDate;
    std::string ImportPath;
    bool IsMultiTK = false;
    std::string DBPath;
    std::string CompressFileName;
    int DBType = 0;
    std::string DBFileName;
    std::string DBPassword;
    std::string DBConnectString;  // template with two %s places: the database file and its password
    std::string DBUser;
    std::string Encrypt;  // cipher name of the package's protected paper lists
    std::string BaseKey;  // their key
    std::string TkVersion;
    int TkType = 0;
    std::string TkAppVersion;
    int TkAbType = 0;
    bool TkPfType = false;
    int TkAuthType = 0;
    int TkEncType = 0;
    int TkEncKeyLength = 0;
    bool TkCanUseCalculator = false;
};

// Defaults of a package record that the server configuration leaves out. The password and the
// key are settings with these values (the file's value wins).
inline constexpr char CN_TkDataDefaultName[] = "TKData_EXP.PTQ";
inline constexpr char CN_TkDataDefaultCompressType[] = "2";
inline constexpr char CN_TkDataDefaultCompressPass[] = "Kq7vRt2mZx9";
inline constexpr char CN_TkDataDefaultConnect[] =
    "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s;Persist Security Info=False;Jet OLEDB:Database "
    "Password=%s";
inline constexpr char CN_TkDataDefaultBaseKey[] = "PK@&RW";
inline constexpr char CN_TkDataDefaultEncrypt[] = "AES";

// The most question-bank packages a server configuration may declare ([TKDB] TKCount): a room
// serves a handful; a larger count is refused before a record is built for it.
inline constexpr int kMaxTkCount = 1000;

class TConfigSvrInfo {
public:
    // appPath: the program's folder (required); factory: the cipher service for enciphered
    // files (none: plain files only, see TIniReaderWriter); commandLinePackage: the run uses the
    // package named on its command line (not the exam room's list), so the list holds exactly that one.
    TConfigSvrInfo(std::string appPath, IEncryptFactory* factory, bool commandLinePackage);
    // A list filled in code: no program folder and no cipher service. What would read a file
    // beside the program throws std::logic_error.
    explicit TConfigSvrInfo(bool commandLinePackage);

    // Reads the server configuration (a missing file reads as empty) and the invigilator address,
    // and rebuilds the package list from scratch. With the command line's package there is exactly one
    // package. An entry that does not decipher raises EIniError, and a number key out of its
    // range (a TKCount below 0 or above kMaxTkCount, one past an integer) EConfigRange naming the
    // file, section, key and value; nothing is changed then. True.
    bool load(const std::string& aFileName, const std::string& aAddrFileName);
    // [sys] ServerIP of the address file, or of "config/LocalSetup.ini" beside the program when
    // that file does not exist (or none is named); empty when neither exists.
    std::string GetServerIp(const std::string& aAddrFileName);
    // The record of section KdId + Kchid + aTkId of "config/configsrv.ini" beside the program.
    TTKData loadTTKData(const std::string& aTkId);

    const std::map<int, TTKData>& TkList() const { return m_TkList; }

    std::map<int, TTKData> m_TkList;  // package number (1 upward) -> package
    std::string ServerIP;             // invigilator address
    std::string KdId, Kchid;          // exam site and exam room
    int KwVerifyClassify = 0;         // check values of the exam-affairs package
    std::string KwVerifyValue, KwPublishDate;
    int TKCount = 0;  // number of question-bank packages
    int TkId = 0;     // the package currently selected

private:
    const std::string& programFolder() const;

    std::string m_appPath;
    IEncryptFactory* m_factory;
    bool m_commandLinePackage;
};

}  // namespace qx
