#pragma once
// The client's configuration, read from "config/Config_epaper.ini" (e-paper path) or
// "config/Config.ini" through the protected INI reader, so its entries may be enciphered. Every
// setting is a read-only property named as its key; a missing file leaves every setting empty,
// 0 or False and the consumers take their own fall-backs.
#include "base/datetime.h"
#include "model/contracts/encrypt_factory_intf.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class TIniReaderWriter;
class IClock;
namespace platform {
class IFileSystem;
}  // namespace platform

// Section [KWDB]: the exam-affairs database.
struct TDBInfo {
    std::string ImportPath;
    std::string CompressType;
    std::string CompressPass;
    std::string DBPath;  // folder below the program's folder
    std::string CompressFileName;
    std::string DBFileName;
    int DBType = 0;               // 0: Access database
    std::string DBConnectString;  // template with two %s places: the database file and the password
    std::string DBUser;
    std::string DBPassword;
    std::string Encrypt;
    uint8_t EncryptCode = 0;  // EncryTypeNameToCode(Encrypt)
    std::string BaseKey;
    int AllowImportMinutesAC = 0;
    int AllowExamDelayMinutes = 0;
};

// Section [TKDB]: the question bank.
struct TTKDB {
    std::string Encrypt;
    std::string BaseKey;
    int CurrSelectTK = 0;
    std::string Moduleid;
    std::string Currid;
    std::string CurrParaName;
};

// Sections [DataServiceClient] and [WebServiceClient].
struct TServiceInfo {
    std::string HostAddress;
    int HostPort = 0;
    std::string User;
    std::string Pwd;
    // A transfer that moves no byte for this long gives up (0: never).
    int StallSeconds = 30;
};

// One property as a maintainer sees it; secret values are to be masked wherever they are shown.
struct TConfigProperty {
    std::string name;
    std::string value;
    bool secret = false;
};

// True when a probe file can be written into the folder itself and deleted again; any failure
// (missing folder, no write right, full file system) gives False and leaves no probe behind.
// The clock names and stamps the probe.
bool QX_CheckDiskIsValid(const std::string& folder, platform::IFileSystem& fileSystem, IClock& clock);

class TQXConfig {
public:
    // factory: the cipher service for enciphered files (none: plain files only); appPath: the
    // program's folder (required: "" throws std::invalid_argument); fileSystem and clock (not
    // owned) check the configured data folder.
    TQXConfig(IEncryptFactory* factory, std::string appPath, platform::IFileSystem& fileSystem,
              IClock& clock);
    // Settings set in code and read from no file: Load and LoadDisplayConfig refuse.
    TQXConfig();
    ~TQXConfig();
    TQXConfig(const TQXConfig&) = delete;
    TQXConfig& operator=(const TQXConfig&) = delete;

    // False at once, changing nothing, when the file does not exist. Otherwise loads it and reads
    // every key. A key that cannot be converted or deciphered makes the result False with
    // LastError naming the file, section and key; the keys read before it keep their new values.
    // A configuration made without a program folder is refused, with LastError saying so.
    bool Load(const std::string& fileName, bool IsServer = false);
    // Reads every key again from the file in memory (values written with WriteTKDbInfo are seen).
    bool LoadAllKeyValue();
    bool ReLoad() { return LoadAllKeyValue(); }
    // Why the last Load or ReLoad failed; empty after a success and when the file was missing.
    const std::string& LastError() const { return m_LastError; }
    // LastError when the load stopped at a number out of its key's range (empty otherwise): a
    // start cannot go on from such a file.
    const std::string& RangeError() const { return m_RangeError; }
    bool Loaded() const { return m_loaded; }

    // "DES" 1, "AES" 2, "XOR" 3 in any case; anything else 0.
    static uint8_t EncryTypeNameToCode(const std::string& name);

    // The cipher code of StuAnswerEncrypt.
    uint8_t Get_AnswerEncryptV() const { return EncryTypeNameToCode(FAnswerEncrypt); }
    uint8_t StuAnswerEncryptV() const { return Get_AnswerEncryptV(); }
    // The KWDB connection template filled with the database file and its password; empty unless
    // DBType is 0.
    std::string Get_KWDB_ConnectString() const;
    std::string KWDBConnString() const { return Get_KWDB_ConnectString(); }

    // [KChManageView] StuDisplayCol of "config/view.ini" (plain) into ManageDisplayFields; False
    // when the file does not exist or there is no program folder.
    bool LoadDisplayConfig();

    void SetClientDataPath(const std::string& value) { FClientDataPath = value; }
    void SetServerDataPath(const std::string& value) { FServerDataPath = value; }
    // The invigilator address that replaces "$serverip" in the service sections; set it before Load.
    void SetServerIP(const std::string& value) { FServerIP = value; }
    // Writes [TKDB] CurrSelectTK, Moduleid, Currid and CurrParaName into the file in memory and
    // copies the record into TKDBInfo.
    void WriteTKDbInfo(const TTKDB& value);
    // Writes the file in memory to disk; False when nothing is loaded or the write fails.
    bool UpdateFile();
    // The display rules of the question-bank package override the file's.
    void UpdateTKConfigParam(const std::string& PaperShowWay, const std::string& AnzControlWay,
                             const std::string& QuestionConfuse, const std::string& QuestypeConfuse,
                             const std::string& ChoiseConfuse, const std::string& QuestionTimeWay);

    // The folder the data folder moves to when the configured one cannot serve (see
    // LoadAllKeyValue); by default the per-user data folder's "StudentData/".
    void SetOwnDataPath(const std::string& value) { m_OwnDataPath = value; }
    const std::string& OwnDataPath() const { return m_OwnDataPath; }

    // Every property with its value as text (Booleans "True"/"False", dates "yyyy-mm-dd hh:nn:ss").
    std::vector<TConfigProperty> Properties() const;

    // [SYS]
    const std::string& AppTitle() const { return Fapptitle; }
    // [comm]
    int OffLineDelay() const { return FClientOffLineDelay; }
    int ServerPort() const { return FServerPort; }
    int AdminListenPort() const { return FAdminListenPort; }
    int ClientPort() const { return FClientPort; }
    int ClientListenPort() const { return FClientListenPort; }
    int SignClientPort() const { return FSignClientPort; }
    void SetSignClientPort(int value) { FSignClientPort = value; }
    int KDFileServerPort() const { return FKDFileServerPort; }
    int KDServerPort() const { return FKDServerPort; }
    int KCHToKDLocalPort() const { return FKCHToKDLocalPort; }
    int EnvirTeacherPort() const { return FEnvirTeacherPort; }
    const std::string& language() const { return Flanguage; }
    const std::string& LogLevel() const { return FLogLevel; }
    const std::string& ProductClassify() const { return FProductClassify; }
    bool SupportFormalExam() const { return FSupportFormalExam; }
    const std::string& DefaultImportType() const { return FDefaultImportType; }
    const std::string& KSStateFile() const { return FKSStateFile; }
    const std::string& VerifyClassify() const { return FVerifyClassify; }
    const std::string& TimeSyncWay() const { return FTimeSyncWay; }
    int TimeSyncInterv() const { return FTimeSyncInterv; }
    const std::string& AppClassify() const { return FAppClassify; }
    const std::string& ProjectName() const { return FProjectName; }
    const std::string& AppName() const { return FAppName; }
    const std::string& PublishedVersion() const { return FPublishedVersion; }
    TDateTime PublishedTime() const { return FPublishedTime; }
    bool PromptExamTimePass() const { return FPromptExamTimePass; }
    bool WrongEnablePractise() const { return FWrongEnablePractise; }
    bool CanSeeAnswerAndAnalyze() const { return FCanSeeAnswerAndAnalyze; }
    int AutoSaveTimeInterv() const { return FAutoSaveTimeInterv; }
    int HeartInterval() const { return FHeartInterval; }
    void SetHeartInterval(int value) { FHeartInterval = value; }
    const std::string& AnswerFileVerifyType() const { return FAnswerFileVerifyType; }
    const std::string& StuDirectoryDisk() const { return FStuDirectoryDisk; }
    void SetStuDirectoryDisk(const std::string& value) { FStuDirectoryDisk = value; }
    const std::string& VirtualDisk() const { return FVirtualDisk; }
    const std::string& ServerDataPath() const { return FServerDataPath; }
    const std::string& ClientDataPath() const { return FClientDataPath; }
    const std::string& ExamPointID() const { return FExamPointID; }
    const std::string& ExamRoomID() const { return FExamRoomID; }
    const std::string& SuperUser() const { return FSuperUser; }
    const std::string& SuperUserPass() const { return FSuperUserPass; }
    const std::string& StuKeyName() const { return FStuKeyName; }
    const std::string& StuKeyDisplay() const { return FStuKeyDisplay; }
    const std::string& PFClassify() const { return FPFClassify; }
    bool IsAutoSavePX() const { return FIsAutoSavePX; }
    bool EnableFlowProcessCheck() const { return FEnableFlowProcessCheck; }
    const std::string& KSMode() const { return FKSMode; }
    bool EnableInitStu() const { return FEnableInitStu; }
    bool EnableDivert() const { return FEnableDivert; }
    int BeLateToExam() const { return FBeLateToExam; }
    bool IfLateDiffTime() const { return FIfLateDiffTime; }
    int CanLogonBeforeExam() const { return FCanLogonBeforeExam; }
    int HandPaperMustLater() const { return FHandPaperMustLater; }
    bool EnableExamAgain() const { return FEnableExamAgain; }
    bool CanAdjustStu() const { return FCanAdjustStu; }
    bool AdminCanAddStudent() const { return FAdminCanAddStudent; }
    const std::string& CanInitClassify() const { return FCanInitClassify; }
    bool CanImportMultiTk() const { return FCanImportMultiTk; }
    const std::string& MonitorExamModle() const { return FMonitorExamModle; }
    const std::string& PaperShowWay() const { return FPaperShowWay; }
    bool QuestionRandom() const { return FQuestionRandom; }
    bool OptionRandom() const { return FOptionRandom; }
    bool QuestypeConfuse() const { return FQuestypeConfuse; }
    bool PromptPass() const { return FPromptPass; }
    bool HaveIEQuestion() const { return FHaveIEQuestion; }
    bool StuCanSelectModule() const { return FStuCanSelectModule; }
    const std::string& TeacherRandomOption() const { return FTeacherRandomOption; }
    const std::string& RandomMode() const { return FRandomMode; }
    bool IsAllConfigSucess() const { return FIsAllConfigSucess; }
    const std::string& BaseCompressType() const { return FBaseCompressType; }
    const std::string& ExportModel() const { return FExportModel; }
    bool IncludeReportTools() const { return FIncludeReportTools; }
    const std::string& ExportFormat() const { return FExportFormat; }
    const std::string& CompressPwd() const { return FCompressPwd; }
    const std::string& ExportEncryptType() const { return FExportEncryptType; }
    const std::string& ExportEncryptPwd() const { return FExportEncryptPwd; }
    const std::string& MachineSeatNoSortType() const { return FMachineSeatNoSortType; }
    bool IpForbid() const { return FIpForbid; }
    bool MouseMoveForbid() const { return FMouseMoveForbid; }
    const std::string& ExamWebSite() const { return FExamWebSite; }
    bool DiskForbid() const { return FDiskForbid; }
    // Not read from the file: ClientDataPath (as loaded) followed by "qxtemp/".
    const std::string& StuRealDir() const { return FStuRealDir; }
    // [StuDB]
    int StuDB_AnswerFileType() const { return FAnswerFileType; }
    const std::string& StuDB_AnswerFileName() const { return FAnswerFileName; }
    const std::string& StuDB_CompressType() const { return FStuDBCompressType; }
    const std::string& StuDB_CompressPass() const { return FStuDBCompressPass; }
    const std::string& StuDB_CompressFileName() const { return FStuDBCompressFileName; }
    const std::string& StuAnswerEncrypt() const { return FAnswerEncrypt; }
    const std::string& StuEncryptPass() const { return FEncryptPass; }
    const std::string& DJCompressPwd() const { return FDJCompressPwd; }
    // [KWDB], [TKDB], services
    const TDBInfo& KWDBInfo() const { return FKWDB; }
    bool IsMultiTK() const { return FIsMultiTK; }
    const TTKDB& TKDBInfo() const { return FTKDB; }
    void SetTKDBInfo(const TTKDB& value) { WriteTKDbInfo(value); }
    const TServiceInfo& DataServiceClient() const { return FDataServiceClient; }
    const TServiceInfo& WebService() const { return FWebService; }
    const std::string& ManageDisplayFields() const { return FManageDisplayFields; }
    // Set when the last load put the program's own data folder in place of the configured one:
    // which folder was configured, which is used, and why the configured one could not be
    // ("磁盘已满", "目录不可写", ...). configured is "" when the configured folder is used.
    struct TDataPathSwitch {
        std::string configured;
        std::string used;
        std::string cause;
    };
    const TDataPathSwitch& DataPathSwitch() const { return m_DataPathSwitch; }
    // "数据目录 <configured> 不能使用（<cause>），改用 <used>" for a switch, "" without one.
    std::string DataPathSwitchText() const;

private:
    class TKeyReader;
    void readAll(TKeyReader& r);
    std::string checkedDataPath(const std::string& configured);

    IEncryptFactory* m_factory = nullptr;
    std::string m_AppPath;
    platform::IFileSystem* m_fileSystem = nullptr;
    IClock* m_clock = nullptr;
    std::string m_OwnDataPath;
    TDataPathSwitch m_DataPathSwitch;
    std::unique_ptr<TIniReaderWriter> FIniReaderWriter;
    bool m_loaded = false;
    bool m_IsServer = false;
    std::string m_LastError;
    std::string m_RangeError;

    std::string Fapptitle;
    int FClientOffLineDelay = 0;
    int FServerPort = 0;
    int FAdminListenPort = 0;
    int FClientPort = 0;
    int FClientListenPort = 0;
    int FSignClientPort = 0;
    int FKDFileServerPort = 0;
    int FKDServerPort = 0;
    int FKCHToKDLocalPort = 0;
    int FEnvirTeacherPort = 0;
    std::string Flanguage;
    std::string FLogLevel;
    std::string FProductClassify;
    bool FSupportFormalExam = false;
    std::string FDefaultImportType;
    std::string FKSStateFile;
    std::string FVerifyClassify;
    std::string FTimeSyncWay;
    int FTimeSyncInterv = 0;
    std::string FAppClassify;
    std::string FProjectName;
    std::string FAppName;
    std::string FPublishedVersion;
    TDateTime FPublishedTime = 0;
    bool FPromptExamTimePass = false;
    bool FWrongEnablePractise = false;
    bool FCanSeeAnswerAndAnalyze = false;
    int FAutoSaveTimeInterv = 0;
    int FHeartInterval = 0;
    std::string FAnswerFileVerifyType;
    std::string FStuDirectoryDisk;
    std::string FVirtualDisk;
    std::string FServerDataPath;
    std::string FClientDataPath;
    std::string FExamPointID;
    std::string FExamRoomID;
    std::string FSuperUser;
    std::string FSuperUserPass;
    std::string FStuKeyName;
    std::string FStuKeyDisplay;
    std::string FPFClassify;
    bool FIsAutoSavePX = false;
    bool FEnableFlowProcessCheck = false;
    std::string FKSMode;
    bool FEnableInitStu = false;
    bool FEnableDivert = false;
    int FBeLateToExam = 0;
    bool FIfLateDiffTime = false;
    int FCanLogonBeforeExam = 0;
    int FHandPaperMustLater = 0;
    bool FEnableExamAgain = false;
    bool FCanAdjustStu = false;
    bool FAdminCanAddStudent = false;
    std::string FCanInitClassify;
    bool FCanImportMultiTk = false;
    std::string FMonitorExamModle;
    std::string FPaperShowWay;
    bool FQuestionRandom = false;
    bool FOptionRandom = false;
    bool FQuestypeConfuse = false;
    bool FPromptPass = false;
    bool FHaveIEQuestion = false;
    bool FStuCanSelectModule = false;
    std::string FTeacherRandomOption;
    std::string FRandomMode;
    bool FIsAllConfigSucess = false;
    std::string FBaseCompressType;
    std::string FExportModel;
    bool FIncludeReportTools = false;
    std::string FExportFormat;
    std::string FCompressPwd;
    std::string FExportEncryptType;
    std::string FExportEncryptPwd;
    std::string FMachineSeatNoSortType;
    bool FIpForbid = false;
    bool FMouseMoveForbid = false;
    std::string FExamWebSite;
    bool FDiskForbid = false;
    std::string FStuRealDir;

    int FAnswerFileType = 0;
    std::string FAnswerFileName;
    std::string FStuDBCompressType;
    std::string FStuDBCompressPass;
    std::string FStuDBCompressFileName;
    std::string FAnswerEncrypt;
    std::string FEncryptPass;
    std::string FDJCompressPwd;

    TDBInfo FKWDB;
    bool FIsMultiTK = false;
    TTKDB FTKDB;
    TServiceInfo FDataServiceClient;
    TServiceInfo FWebService;
    std::string FServerIP;
    std::string FManageDisplayFields;
};

// Text of a Jet-style connection template with its two "%s" places filled in order with the
// database file and the password ("%%" gives "%"; places beyond the two stay as they are).
std::string QX_FormatConnectString(const std::string& tmpl, const std::string& file,
                                   const std::string& password);

}  // namespace qx
