/*
 * Turns the client's INI file into the typed fields of TQXConfig. Load brings the file into memory
 * through TIniReaderWriter, then LoadAllKeyValue wraps a TKeyReader round it and lets readAll
 * fetch the keys section by section. A key that fails raises EConfigError, which ends the reading
 * and becomes m_LastError; fields read before it are already new, those after it keep their old
 * values. The client data folder is tried out with a probe file and may give way to the program's
 * own. WriteTKDbInfo changes only the INI in memory, and UpdateFile puts it on disk.
 */
#include "model/config/qx_config.h"

#include "base/clock.h"
#include "base/convert.h"
#include "base/disk_cause.h"
#include "base/paths.h"
#include "base/strings.h"
#include "model/config/config_numbers.h"
#include "model/config/ini_reader_writer.h"
#include "model/helpers/file_helpers.h"
#include "model/helpers/system_helpers.h"
#include "platform/storage/file_system.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

#include <atomic>
#include <filesystem>
#include <stdexcept>

namespace qx {
namespace {

// A key whose value cannot be converted or deciphered; the message names file, section and key.
class EConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A number key out of its range; the message is OutOfRangeText's.
class EConfigKeyRange : public EConfigError {
public:
    using EConfigError::EConfigError;
};

// An empty name, a folder and a failed lookup all give false. The error_code form is used so that
// an unreachable path does not throw.
bool fileExists(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// write() may take fewer bytes than asked for, so the loop goes on from where it stopped: of 30
// bytes with 12 taken, the next call offers 18 from offset 12. A negative result gives false and
// leaves the part already written in the file. Empty text succeeds without a call.
bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- key conversions

class TQXConfig::TKeyReader {
public:
    // Both arguments are held by reference and must outlive the reader. GetFileName returns its
    // text by value, so LoadAllKeyValue first keeps it in a local; passing the call's result
    // directly would leave m_file dangling.
    TKeyReader(TIniReaderWriter& ini, const std::string& file) : m_ini(ini), m_file(file) {}

    // Sets the section for all reads that follow until the next call. A key moved to another place
    // in readAll is therefore looked up in another section.
    void Section(const char* name) { m_section = name; }

    // text(def): def only when the key is absent.
    std::string text(const char* key, const std::string& def = {}) {
        // Only EIniError is turned into an EConfigError that names the key. No return is needed
        // after the handler, because fail always throws.
        try {
            return m_ini.ReadString(m_section, key, def);
        } catch (const EIniError& e) {
            fail(key, e.what());
        }
    }
    // An empty or blank value also gives def.
    std::string textNotBlank(const char* key, const std::string& def) {
        // Trim serves the test only: a value of blanks gives def, but " abc " is returned with its
        // blanks.
        std::string v = text(key, def);
        return Trim(v).empty() ? def : v;
    }
    // integer(d): d when absent or not an integer. A number outside range is an error naming
    // the file, section, key and value (as are those below).
    int integer(const char* key, int def, TIntRange range = kAnyIntRange) {
        // An absent key arrives at bounded as empty text, which holds no integer, so it ends in
        // def just like "abc". The default itself is returned as given, without a range check.
        return bounded(key, text(key), range).value_or(def);
    }
    // absent when the key is absent, bad when its text is not an integer.
    int integer(const char* key, int absent, int bad, TIntRange range) {
        // The absent value travels as digits and is range-checked like a stored number, while bad
        // is not. With TimeSyncInterv's 15 and 0, a missing key gives 15, "abc" gives 0, and a
        // number outside the range raises an error.
        return bounded(key, text(key, IntToStr(absent)), range).value_or(bad);
    }
    // absent when the key is absent; any other text than an integer is an error.
    int strictInteger(const char* key, int absent, TIntRange range) {
        // A missing key becomes the digits of absent and is parsed back like a stored value. The
        // last line is reached only for text that is not an integer, since a number out of range
        // has already thrown inside bounded.
        std::string v = text(key, IntToStr(absent));
        if (auto n = bounded(key, v, range)) return *n;
        fail(key, "'" + v + "' is not a valid integer value");
    }
    // Boolean(d): d when absent or not a Boolean.
    bool boolean(const char* key, bool def) { return StrToBoolDef(text(key), def); }
    // The default goes out through BoolToStr and comes back through tryStrToBool, so the two must
    // agree on the spelling; otherwise a missing key would end in fail.
    bool strictBoolean(const char* key, bool absent) {
        std::string v = text(key, BoolToStr(absent));
        if (auto b = tryStrToBool(v)) return *b;
        fail(key, "'" + v + "' is not a valid boolean value");
    }
    TDateTime date(const char* key, TDateTime def) { return StrToDateTimeDef(text(key), def); }

private:
    // Has three outcomes: the number when it is in range, nullopt when the text is not an integer,
    // and EConfigKeyRange when the number is out of range. The callers differ only in what they do
    // with nullopt. The range error gets its own type so that LoadAllKeyValue can fill
    // m_RangeError as well.
    std::optional<int> bounded(const char* key, const std::string& v, TIntRange range) {
        try {
            return BoundedIntOf({m_file, m_section, key}, v, range);
        } catch (const EConfigRange& e) {
            throw EConfigKeyRange(e.what());
        }
    }
    // Gives messages of the form "file: [StuDB] KeyName: reason". The noreturn mark lets text and
    // the strict readers end on this call without returning a value.
    [[noreturn]] void fail(const char* key, const std::string& why) {
        throw EConfigError(m_file + ": [" + m_section + "] " + key + ": " + why);
    }

    TIniReaderWriter& m_ini;
    const std::string& m_file;
    std::string m_section;
};

// ---------------------------------------------------------------- TQXConfig

namespace {
// Shared by the constructor, which throws it, and by Load, which reports it for an object made by
// the default constructor.
const char* const kNoProgramFolder = "client configuration: no program folder given";

// Only the first candidate folder is used. With no candidate the result is empty, and
// checkedDataPath then has nothing to switch to.
std::string ownDataPath() {
    auto candidates = DataFolderCandidates();
    return candidates.empty() ? std::string() : AddDirSuffix(JoinPath(candidates.front(), "StudentData"));
}
}  // namespace

// The file system and the clock come as references but are kept as pointers, and the factory is
// not owned either, so all three must outlive this object.
TQXConfig::TQXConfig(IEncryptFactory* factory, std::string appPath, platform::IFileSystem& fileSystem,
                     IClock& clock)
    : m_factory(factory), m_AppPath(std::move(appPath)), m_fileSystem(&fileSystem), m_clock(&clock) {
    if (m_AppPath.empty()) throw std::invalid_argument(kNoProgramFolder);
    m_AppPath = AddDirSuffix(m_AppPath);
    m_OwnDataPath = ownDataPath();
}

// Leaves the program folder empty. Load and LoadDisplayConfig then return false before they touch
// a file, so such an object serves only with the values its fields start with.
TQXConfig::TQXConfig() : m_OwnDataPath(ownDataPath()) {}

TQXConfig::~TQXConfig() = default;

// False has several causes, told apart by the error texts. A missing file leaves m_LastError empty
// and keeps the fields and any INI loaded earlier; no program folder, an unreadable file or a bad
// key fills it; a number out of range fills m_RangeError too.
bool TQXConfig::Load(const std::string& fileName, bool IsServer) {
    m_LastError.clear();
    m_RangeError.clear();
    if (m_AppPath.empty()) {
        m_LastError = kNoProgramFolder;
        return false;
    }
    if (!fileExists(fileName)) return false;
    m_IsServer = IsServer;
    // Made once and kept, because WriteTKDbInfo and UpdateFile go on working with it after Load
    // has returned. A second Load reuses the same object.
    if (!FIniReaderWriter) FIniReaderWriter = std::make_unique<TIniReaderWriter>(m_factory);
    try {
        FIniReaderWriter->LoadFile(fileName);
    } catch (const std::exception& e) {
        // Bars LoadAllKeyValue, WriteTKDbInfo and UpdateFile from using the reader after a failed
        // load, even if an earlier file had loaded well.
        m_loaded = false;
        m_LastError = fileName + ": " + e.what();
        return false;
    }
    // Set before the keys are read and left set when one of them fails: the file itself is in
    // memory by then, so its keys can be read again or the file written.
    m_loaded = true;
    return LoadAllKeyValue();
}

// Reads from the INI in memory, not from disk, so values put there by WriteTKDbInfo are seen. With
// nothing loaded it returns false and leaves both error texts empty.
bool TQXConfig::LoadAllKeyValue() {
    m_LastError.clear();
    m_RangeError.clear();
    if (!m_loaded || !FIniReaderWriter) return false;
    const std::string file = FIniReaderWriter->GetFileName();
    TKeyReader r(*FIniReaderWriter, file);
    try {
        readAll(r);
    } catch (const EConfigKeyRange& e) {
        // This handler has to stand before the one for EConfigError, its base class; in the other
        // order m_RangeError would never be filled.
        m_LastError = m_RangeError = e.what();
        return false;
    } catch (const EConfigError& e) {
        m_LastError = e.what();
        return false;
    }
    return true;
}

// The order of the lines matters where one value builds on another: the data folder is settled
// before FStuRealDir, and KSMode is read before FIsAutoSavePX. FServerIP is used here but not read
// from the file. The second argument of a read is the value for a missing key.
void TQXConfig::readAll(TKeyReader& r) {
    r.Section("SYS");
    Fapptitle = r.text("apptitle", "考试系统");

    r.Section("comm");
    FClientOffLineDelay = r.integer("ClientOffLineDelay", 3, kMinutesRange);
    FServerPort = r.integer("ServerPort", 9771, kPortRange);
    FAdminListenPort = r.integer("AdminListenPort", 9773, kPortRange);
    FClientPort = r.integer("ClientPort", 9772, kPortRange);
    FClientListenPort = r.integer("ClientListenPort", 9774, kPortRange);
    FSignClientPort = r.integer("SignClientPort", 9775, kPortRange);
    FKDFileServerPort = r.integer("KDFileServerPort", 9090, kPortRange);
    FKDServerPort = r.integer("KDServerPort", 9095, kPortRange);
    FKCHToKDLocalPort = r.integer("KCHToKDLocalPort", 9085, kPortRange);
    FEnvirTeacherPort = r.integer("EnvirTeacherPort", 30196, kPortRange);
    Flanguage = r.text("language", "zh");
    FLogLevel = r.text("LogLevel", "Normal");
    FProductClassify = r.text("ProductClassify", "network");
    FSupportFormalExam = r.boolean("SupportFormalExam", false);
    FDefaultImportType = r.text("DefaultImportType", "Compose");
    FKSStateFile = r.text("KSStateFile", "szlib.zdb");
    FVerifyClassify = r.text("VerifyClassify", "VerifyCode");
    FTimeSyncWay = r.text("TimeSyncWay", "None");
    FTimeSyncInterv = r.integer("TimeSyncInterv", 15, 0, kMinutesRange);
    FAppClassify = r.text("AppClassify");
    FProjectName = r.text("ProjectName");
    FAppName = r.text("AppName");
    FPublishedVersion = r.text("PublishedVersion");
    FPublishedTime = r.date("PublishedTime", EncodeDateTime(2013, 10, 8));
    FPromptExamTimePass = r.boolean("PromptExamTimePass", false);
    FWrongEnablePractise = r.boolean("WrongEnablePractise", false);
    FCanSeeAnswerAndAnalyze = r.boolean("CanSeeAnswerAndAnalyze", false);
    FAutoSaveTimeInterv = r.integer("AutoSaveTimeInterv", 5, kMinutesRange);
    FHeartInterval = r.integer("HeartInterval", 30, kSecondsRange);
    FAnswerFileVerifyType = r.text("AnswerFileVerifyType", "MD5");
    FStuDirectoryDisk = LowerCase(r.text("StuDirectoryDisk", "virtual"));
    FVirtualDisk = r.text("VirtualDisk", "Y");
    FServerDataPath = r.text("ServerDataPath");
    FClientDataPath = FormatPath(Trim(r.text("ClientDataPath")));
    // Cleared here as well as in checkedDataPath, which is not called for an empty ClientDataPath.
    // Without this line a reload could go on reporting the switch of the load before it.
    m_DataPathSwitch = {};
    if (!FClientDataPath.empty()) FClientDataPath = checkedDataPath(FClientDataPath);
    // Has to follow the check, so that the examinee's working folder lies under the data folder
    // really in use. No separator is put in, so the path must already end in one, as m_OwnDataPath
    // does through AddDirSuffix.
    FStuRealDir = FClientDataPath + "qxtemp/";
    FExamPointID = r.text("ExamPointID");
    FExamRoomID = r.text("ExamRoomID");
    FSuperUser = r.text("SuperUser", "admin");
    FSuperUserPass = r.text("SuperUserPass", "573");
    FStuKeyName = r.text("StuKeyName", "Permitcard");
    FStuKeyDisplay = r.textNotBlank("StuKeyDisplay", "准考证号");
    FPFClassify = r.text("PFClassify", "None");
    // Held as text for the moment, because the decision also needs KSMode, read just below. "True"
    // with the mode "Practice" switches automatic saving on; "True" with any other mode does not.
    const std::string autoSavePX = r.text("IsAutoSavePX", "False");
    FEnableFlowProcessCheck = r.boolean("EnableFlowProcessCheck", false);
    FKSMode = r.text("KSMode");
    // Only a practice load saves automatically, and only for the literal "True".
    FIsAutoSavePX = SameText(autoSavePX, "True") && SameText(FKSMode, "Practice");
    FEnableInitStu = r.boolean("EnableInitStu", false);
    FEnableDivert = r.boolean("EnableDivert", false);
    FBeLateToExam = r.integer("BeLateToExam", 15, kMinutesRange);
    FIfLateDiffTime = r.boolean("IfLateDiffTime", false);
    FCanLogonBeforeExam = r.integer("CanLogonBeforeExam", 10, kMinutesRange);
    FHandPaperMustLater = r.integer("HandPaperMustLater", 0, kMinutesRange);
    FEnableExamAgain = r.boolean("EnableExamAgain", false);
    FCanAdjustStu = r.boolean("CanAdjustStu", false);
    FAdminCanAddStudent = r.boolean("AdminCanAddStudent", false);
    FCanInitClassify = r.text("CanInitClassify");
    FCanImportMultiTk = r.boolean("CanImportMultiTk", false);
    FMonitorExamModle = r.text("MonitorExamModle", "InOrder");
    FPaperShowWay = r.text("PaperShowWay");
    FQuestionRandom = r.boolean("QuestionRandom", true);
    FOptionRandom = r.boolean("OptionRandom", true);
    FPromptPass = r.boolean("PromptPass", false);
    FHaveIEQuestion = r.boolean("HaveIEQuestion", true);
    FStuCanSelectModule = r.boolean("StuCanSelectModule", false);
    FTeacherRandomOption = r.text("TeacherRandomOption");
    FRandomMode = r.text("RandomMode");
    FIsAllConfigSucess = r.boolean("IsAllConfigSucess", true);
    FBaseCompressType = r.text("BaseCompressType", "zip");
    FExportModel = r.text("ExportModel", "Whole");
    // Read strictly, unlike the other Boolean keys here: text that is not a Boolean ends the whole
    // load with an error instead of giving the default.
    FIncludeReportTools = r.strictBoolean("IncludeReportTools", true);
    FExportFormat = r.text("ExportFormat", "Dir");
    FCompressPwd = r.text("CompressPwd", "Tx5qLm3");
    FExportEncryptType = r.text("ExportEncryptType", "AES");
    FExportEncryptPwd = r.text("ExportEncryptPwd", "@Lx4pNd9w#");
    FMachineSeatNoSortType = r.text("MachineSeatNoSortType", "stPcIP");
    // The comparison minds case, so "stpcname" also falls back to "stPcIP". After this step the
    // field holds one of exactly two spellings, and other code can compare it directly.
    if (FMachineSeatNoSortType != "stPcIP" && FMachineSeatNoSortType != "stPcName")
        FMachineSeatNoSortType = "stPcIP";
    FIpForbid = r.boolean("IpForbid", false);
    FMouseMoveForbid = r.boolean("MouseMoveForbid", false);
    FDiskForbid = r.boolean("DiskForbid", false);
    // The exam authority's web site behind the hand-in view's link; none: the link opens nothing.
    FExamWebSite = r.text("ExamWebSite", "");

    r.Section("StuDB");
    FAnswerFileType = r.integer("AnswerFileType", 1);
    FAnswerFileName = r.text("AnswerFileName");
    FStuDBCompressType = r.text("CompressType");
    FStuDBCompressPass = r.text("CompressPass");
    FStuDBCompressFileName = r.textNotBlank("CompressFileName", ".qx");
    // Kept upper-cased from the start, so that reading its code later writes nothing.
    FAnswerEncrypt = UpperCase(r.text("AnswerEncrypt", "AES"));
    FEncryptPass = r.text("EncryptPass", "@Tq7mWv3kRz#");
    FDJCompressPwd = r.text("DJCompressPwd", "Kq7vRt2mZx9");

    r.Section("KWDB");
    FKWDB.ImportPath = r.text("ImportPath");
    FKWDB.CompressType = r.text("CompressType");
    FKWDB.CompressPass = r.text("CompressPass");
    FKWDB.DBPath = r.text("DBPath");
    FKWDB.CompressFileName = r.text("CompressFileName");
    FKWDB.DBFileName = r.text("DBFileName");
    FKWDB.DBType = r.integer("DBType", 0);
    FKWDB.DBConnectString = r.text("DBConnectString");
    FKWDB.DBUser = r.text("DBUser");
    FKWDB.DBPassword = r.text("DBPassword");
    FKWDB.Encrypt = r.text("Encrypt");
    // The code is derived from the name at load time, so whoever changes Encrypt later has to set
    // EncryptCode too.
    FKWDB.EncryptCode = EncryTypeNameToCode(FKWDB.Encrypt);
    FKWDB.BaseKey = r.text("BaseKey");
    // The two limits of minutes are strict: a value such as "abc" stops the load, where a key read
    // by integer would quietly take its default.
    FKWDB.AllowImportMinutesAC = r.strictInteger("AllowImportMinutesAC", 5, kMinutesRange);
    FKWDB.AllowExamDelayMinutes = r.strictInteger("AllowExamDelayMinutes", 15, kMinutesRange);

    r.Section("TKDB");
    FIsMultiTK = r.boolean("IsMultiTK", false);
    FTKDB.Encrypt = r.text("Encrypt");
    FTKDB.BaseKey = r.text("BaseKey");
    FTKDB.CurrSelectTK = r.integer("CurrSelectTK", 1);
    FTKDB.Moduleid = r.text("Moduleid");
    FTKDB.Currid = r.text("Currid");
    FTKDB.CurrParaName = r.text("CurrParaName");

    // "$serverip" in any case stands for the invigilator address given before the load.
    auto host = [this](const std::string& address) {
        // Only a value that is the placeholder as a whole is replaced: "$serverip:80" passes
        // unchanged, and other addresses keep their case. The address is copied now, so a later
        // change of FServerIP shows only after the keys are read again.
        return LowerCase(address) == "$serverip" ? FServerIP : address;
    };
    r.Section("DataServiceClient");
    // The default passes through the same replacement, so a missing key gives FServerIP. The web
    // service address below has no such default and stays empty.
    FDataServiceClient.HostAddress = host(r.text("HostAddress", "$ServerIP"));
    FDataServiceClient.HostPort = r.integer("HostPort", 9721, 0, kPortRange);
    FDataServiceClient.User = r.text("User");
    FDataServiceClient.Pwd = r.text("Pwd");
    // Keeps the stall time from being negative whatever the range lets through: -5 would become 0.
    FDataServiceClient.StallSeconds = std::max(0, r.integer("StallSeconds", 30, kSecondsRange));

    r.Section("WebServiceClient");
    FWebService.HostAddress = host(r.text("HostAddress"));
    FWebService.HostPort = r.integer("HostPort", 0, kPortRange);
}

// The data folder must be an existing folder on a fixed (local, not removable, not network, not
// memory) file system into which a probe file can be written; otherwise the program's own data
// folder takes its place: answers must not land on a removable, network or unwritable medium.
// There is no examinee's virtual drive here, so no rule guards against one.
// The switch is kept with its cause, so the start can say it and carry an examinee's work over.
std::string TQXConfig::checkedDataPath(const std::string& configured) {
    // Starts from an empty record, so that an accepted folder leaves none behind;
    // DataPathSwitchText takes an empty configured path to mean that no switch took place.
    m_DataPathSwitch = {};
    auto volume = m_fileSystem->VolumeOf(configured);
    // The order of the tests matters: volume is checked before it is dereferenced, and the probe
    // comes last, so nothing is written to a volume that is not fixed.
    const bool usable = volume && volume->kind == platform::VolumeKind::Fixed &&
                        QX_CheckDiskIsValid(configured, *m_fileSystem, *m_clock);
    // When there is no folder of our own to turn to, the configured one is returned even if it is
    // unusable, and no switch is recorded.
    if (usable || m_OwnDataPath.empty()) return configured;
    std::string cause;
    std::error_code ec;
    // The causes are tried from the broadest down, and the test of volume also guards the
    // dereferences in the next branch. The last branch is left for an existing folder on a fixed
    // volume where the probe failed.
    if (!volume || !std::filesystem::is_directory(configured, ec)) {
        cause = "目录不存在";
    } else if (volume->kind != platform::VolumeKind::Fixed) {
        cause = volume->kind == platform::VolumeKind::Removable ? "可移动磁盘"
                : volume->kind == platform::VolumeKind::Network ? "网络磁盘"
                : volume->kind == platform::VolumeKind::Virtual ? "内存或虚拟磁盘"
                                                                : "未知类型的磁盘";
        // A network volume of type nfs mounted at /mnt gives "网络磁盘（nfs /mnt）".
        cause += "（" + volume->fsType + " " + volume->mountPoint + "）";
    } else {
        // Asks for a specific cause of the failed write; when none is found, a general text takes
        // its place, so the message never has an empty cause.
        cause = DiskCauseOfFolder(configured);
        if (cause.empty()) cause = "不能写入";
    }
    // The configured path is not empty here, since readAll calls this only for a non-empty one.
    // DataPathSwitchText relies on that to recognise a switch.
    m_DataPathSwitch = {configured, m_OwnDataPath, cause};
    return m_OwnDataPath;
}

std::string TQXConfig::DataPathSwitchText() const {
    const TDataPathSwitch& s = m_DataPathSwitch;
    if (s.configured.empty()) return {};
    return "数据目录 " + s.configured + " 不能使用（" + s.cause + "），改用 " + s.used;
}

// Ignores case, so "aes" and "AES" give the same code. An empty or unknown name gives
// CN_Encrypt_None without any error, so a misspelt name in the file is not reported.
uint8_t TQXConfig::EncryTypeNameToCode(const std::string& name) {
    const std::string n = UpperCase(name);
    if (n == "DES") return CN_Encrypt_DES;
    if (n == "AES") return CN_Encrypt_AES;
    if (n == "XOR") return CN_Encrypt_XOR;
    return CN_Encrypt_None;
}

// Builds a text only for DBType 0; other types get an empty one. The file is m_AppPath, which ends
// in a separator, then DBPath in local form, then DBFileName. Nothing is put between the last two,
// so DBPath has to bring its own ending separator. The template's first %s receives this path and
// the second the password.
std::string TQXConfig::Get_KWDB_ConnectString() const {
    if (FKWDB.DBType != 0) return {};
    return QX_FormatConnectString(FKWDB.DBConnectString,
                                  m_AppPath + FromWinPath(FKWDB.DBPath) + FKWDB.DBFileName, FKWDB.DBPassword);
}

// Works independently of Load and reads the file directly with TMemIniFile, so its entries have to
// be plain. When false is returned, FManageDisplayFields keeps its value; a readable file without
// the key empties it and still gives true.
bool TQXConfig::LoadDisplayConfig() {
    if (m_AppPath.empty()) return false;
    const std::string name = ResolveCaseInsensitive(m_AppPath, "config/view.ini");
    if (!fileExists(name)) return false;
    try {
        TMemIniFile ini(name);
        FManageDisplayFields = ini.ReadString("KChManageView", "StuDisplayCol", "");
    } catch (const EIniError&) {
        return false;
    }
    return true;
}

// Stores the current selection in the INI in memory; UpdateFile must follow to put it on disk.
// Only four keys are written, while FTKDB takes over the whole value, Encrypt and BaseKey
// included. The field is set even when writing fails or nothing is loaded, so the running program
// uses the new selection either way; a failure shows only in m_LastError, and keys written before
// it stay changed.
void TQXConfig::WriteTKDbInfo(const TTKDB& value) {
    if (m_loaded && FIniReaderWriter) {
        try {
            FIniReaderWriter->WriteString("TKDB", "CurrSelectTK", IntToStr(value.CurrSelectTK));
            FIniReaderWriter->WriteString("TKDB", "Moduleid", value.Moduleid);
            FIniReaderWriter->WriteString("TKDB", "Currid", value.Currid);
            FIniReaderWriter->WriteString("TKDB", "CurrParaName", value.CurrParaName);
        } catch (const std::exception& e) {
            m_LastError = FIniReaderWriter->GetFileName() + ": [TKDB]: " + e.what();
        }
    }
    FTKDB = value;
}

// A failure leaves m_loaded set, so the call can be repeated. With nothing loaded it returns false
// without setting m_LastError, which may then still hold an older text.
bool TQXConfig::UpdateFile() {
    if (!m_loaded || !FIniReaderWriter) return false;
    try {
        FIniReaderWriter->UpdateFile();
    } catch (const std::exception& e) {
        m_LastError = FIniReaderWriter->GetFileName() + ": " + e.what();
        return false;
    }
    return true;
}

// Overrides the paper settings in the fields only. Reading the keys again brings back the file's
// values for three of them, but not for FQuestypeConfuse, which readAll does not read. Text that
// is not a Boolean gives true, true and false for question, option and question type, not the
// values held before.
void TQXConfig::UpdateTKConfigParam(const std::string& PaperShowWay, const std::string& /*AnzControlWay*/,
                                    const std::string& QuestionConfuse, const std::string& QuestypeConfuse,
                                    const std::string& ChoiseConfuse,
                                    const std::string& /*QuestionTimeWay*/) {
    FPaperShowWay = PaperShowWay;
    FQuestionRandom = StrToBoolDef(QuestionConfuse, true);
    FOptionRandom = StrToBoolDef(ChoiseConfuse, true);
    FQuestypeConfuse = StrToBoolDef(QuestypeConfuse, false);
}

// Gives a snapshot of the settings as names and texts. The third member, true, stands on
// passwords, base keys and the filled connect string; a new entry of that kind needs it as well.
// Some names differ from the INI keys: "OffLineDelay" shows the key ClientOffLineDelay. A
// PublishedTime of 0 is shown as empty text instead of a date.
std::vector<TConfigProperty> TQXConfig::Properties() const {
    auto i = [](int v) { return IntToStr(v); };
    auto b = [](bool v) { return BoolToStr(v); };
    return {
        {"AppTitle", Fapptitle},
        {"OffLineDelay", i(FClientOffLineDelay)},
        {"ServerPort", i(FServerPort)},
        {"AdminListenPort", i(FAdminListenPort)},
        {"ClientPort", i(FClientPort)},
        {"ClientListenPort", i(FClientListenPort)},
        {"SignClientPort", i(FSignClientPort)},
        {"KDFileServerPort", i(FKDFileServerPort)},
        {"KDServerPort", i(FKDServerPort)},
        {"KCHToKDLocalPort", i(FKCHToKDLocalPort)},
        {"EnvirTeacherPort", i(FEnvirTeacherPort)},
        {"language", Flanguage},
        {"LogLevel", FLogLevel},
        {"ProductClassify", FProductClassify},
        {"SupportFormalExam", b(FSupportFormalExam)},
        {"DefaultImportType", FDefaultImportType},
        {"KSStateFile", FKSStateFile},
        {"VerifyClassify", FVerifyClassify},
        {"TimeSyncWay", FTimeSyncWay},
        {"TimeSyncInterv", i(FTimeSyncInterv)},
        {"AppClassify", FAppClassify},
        {"ProjectName", FProjectName},
        {"AppName", FAppName},
        {"PublishedVersion", FPublishedVersion},
        {"PublishedTime", FPublishedTime == 0 ? std::string() : DateTimeToStdText(FPublishedTime)},
        {"PromptExamTimePass", b(FPromptExamTimePass)},
        {"WrongEnablePractise", b(FWrongEnablePractise)},
        {"CanSeeAnswerAndAnalyze", b(FCanSeeAnswerAndAnalyze)},
        {"AutoSaveTimeInterv", i(FAutoSaveTimeInterv)},
        {"HeartInterval", i(FHeartInterval)},
        {"AnswerFileVerifyType", FAnswerFileVerifyType},
        {"StuDirectoryDisk", FStuDirectoryDisk},
        {"VirtualDisk", FVirtualDisk},
        {"ServerDataPath", FServerDataPath},
        {"ClientDataPath", FClientDataPath},
        {"StuRealDir", FStuRealDir},
        {"ExamPointID", FExamPointID},
        {"ExamRoomID", FExamRoomID},
        {"SuperUser", FSuperUser},
        {"SuperUserPass", FSuperUserPass, true},
        {"StuKeyName", FStuKeyName},
        {"StuKeyDisplay", FStuKeyDisplay},
        {"PFClassify", FPFClassify},
        {"IsAutoSavePX", b(FIsAutoSavePX)},
        {"EnableFlowProcessCheck", b(FEnableFlowProcessCheck)},
        {"KSMode", FKSMode},
        {"EnableInitStu", b(FEnableInitStu)},
        {"EnableDivert", b(FEnableDivert)},
        {"BeLateToExam", i(FBeLateToExam)},
        {"IfLateDiffTime", b(FIfLateDiffTime)},
        {"CanLogonBeforeExam", i(FCanLogonBeforeExam)},
        {"HandPaperMustLater", i(FHandPaperMustLater)},
        {"EnableExamAgain", b(FEnableExamAgain)},
        {"CanAdjustStu", b(FCanAdjustStu)},
        {"AdminCanAddStudent", b(FAdminCanAddStudent)},
        {"CanInitClassify", FCanInitClassify},
        {"CanImportMultiTk", b(FCanImportMultiTk)},
        {"MonitorExamModle", FMonitorExamModle},
        {"PaperShowWay", FPaperShowWay},
        {"QuestionRandom", b(FQuestionRandom)},
        {"OptionRandom", b(FOptionRandom)},
        {"QuestypeConfuse", b(FQuestypeConfuse)},
        {"PromptPass", b(FPromptPass)},
        {"HaveIEQuestion", b(FHaveIEQuestion)},
        {"StuCanSelectModule", b(FStuCanSelectModule)},
        {"TeacherRandomOption", FTeacherRandomOption},
        {"RandomMode", FRandomMode},
        {"IsAllConfigSucess", b(FIsAllConfigSucess)},
        {"BaseCompressType", FBaseCompressType},
        {"ExportModel", FExportModel},
        {"IncludeReportTools", b(FIncludeReportTools)},
        {"ExportFormat", FExportFormat},
        {"CompressPwd", FCompressPwd, true},
        {"ExportEncryptType", FExportEncryptType},
        {"ExportEncryptPwd", FExportEncryptPwd, true},
        {"MachineSeatNoSortType", FMachineSeatNoSortType},
        {"IpForbid", b(FIpForbid)},
        {"MouseMoveForbid", b(FMouseMoveForbid)},
        {"DiskForbid", b(FDiskForbid)},
        {"ExamWebSite", FExamWebSite},
        {"StuDB_AnswerFileType", i(FAnswerFileType)},
        {"StuDB_AnswerFileName", FAnswerFileName},
        {"StuDB_CompressType", FStuDBCompressType},
        {"StuDB_CompressPass", FStuDBCompressPass, true},
        {"StuDB_CompressFileName", FStuDBCompressFileName},
        {"StuAnswerEncrypt", FAnswerEncrypt},
        {"StuAnswerEncryptV", i(Get_AnswerEncryptV())},
        {"StuEncryptPass", FEncryptPass, true},
        {"DJCompressPwd", FDJCompressPwd, true},
        {"KWDBInfo.ImportPath", FKWDB.ImportPath},
        {"KWDBInfo.CompressType", FKWDB.CompressType},
        {"KWDBInfo.CompressPass", FKWDB.CompressPass, true},
        {"KWDBInfo.DBPath", FKWDB.DBPath},
        {"KWDBInfo.CompressFileName", FKWDB.CompressFileName},
        {"KWDBInfo.DBFileName", FKWDB.DBFileName},
        {"KWDBInfo.DBType", i(FKWDB.DBType)},
        {"KWDBInfo.DBConnectString", FKWDB.DBConnectString},
        {"KWDBInfo.DBUser", FKWDB.DBUser},
        {"KWDBInfo.DBPassword", FKWDB.DBPassword, true},
        {"KWDBInfo.Encrypt", FKWDB.Encrypt},
        {"KWDBInfo.EncryptCode", i(FKWDB.EncryptCode)},
        {"KWDBInfo.BaseKey", FKWDB.BaseKey, true},
        {"KWDBInfo.AllowImportMinutesAC", i(FKWDB.AllowImportMinutesAC)},
        {"KWDBInfo.AllowExamDelayMinutes", i(FKWDB.AllowExamDelayMinutes)},
        // Filled with the database password.
        {"KWDBConnString", Get_KWDB_ConnectString(), true},
        {"IsMultiTK", b(FIsMultiTK)},
        {"TKDBInfo.Encrypt", FTKDB.Encrypt},
        {"TKDBInfo.BaseKey", FTKDB.BaseKey, true},
        {"TKDBInfo.CurrSelectTK", i(FTKDB.CurrSelectTK)},
        {"TKDBInfo.Moduleid", FTKDB.Moduleid},
        {"TKDBInfo.Currid", FTKDB.Currid},
        {"TKDBInfo.CurrParaName", FTKDB.CurrParaName},
        {"DataServiceClient.HostAddress", FDataServiceClient.HostAddress},
        {"DataServiceClient.HostPort", i(FDataServiceClient.HostPort)},
        {"DataServiceClient.User", FDataServiceClient.User},
        {"DataServiceClient.Pwd", FDataServiceClient.Pwd, true},
        {"DataServiceClient.StallSeconds", i(FDataServiceClient.StallSeconds)},
        {"WebService.HostAddress", FWebService.HostAddress},
        {"WebService.HostPort", i(FWebService.HostPort)},
        {"ManageDisplayFields", FManageDisplayFields},
    };
}

// ---------------------------------------------------------------- folder probe

bool QX_CheckDiskIsValid(const std::string& folder, platform::IFileSystem& fs, IClock& clock) {
    // The simple tests come first, then a real trial: a file is created, written, closed and
    // removed, and only if every step succeeds is the folder valid. Some failures, such as a full
    // disk, may show only once bytes are written.
    if (folder.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) || !fs.IsWritable(folder)) return false;

    // Shared by all calls in the process and atomic, so two threads probing in the same second
    // still get different numbers.
    static std::atomic<unsigned> sequence{0};
    // The probe's name only has to be new (the pid and sequence make it so), and its line readable.
    const TDateTime now = clock.Now();
    // Process 41 gets names ending in "_41_0.QXTMP", then "_41_1.QXTMP", after the time. The pid
    // separates processes on one machine that probe the same folder.
    const std::string probe = AddDirSuffix(folder) + FormatDateTime("yyyymmddhhnnss", now) + "_" +
                              std::to_string(::getpid()) + "_" + std::to_string(sequence++) + ".QXTMP";
    // A name of our own, never an existing file: O_EXCL and no link followed.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, "[test]\r\ntime=" + DateTimeToStdText(now) + "\r\n");
    // close stands first in the expression so that it runs even after a failed write; the other
    // way round the descriptor would leak. Its result counts because some file systems report a
    // write error only on closing.
    ok = (::close(fd) == 0) && ok;
    // Runs whether or not the write succeeded, so that no probe is left behind on purpose. A
    // result that tests true counts as failure: a folder where files can be created but not
    // removed is refused.
    if (fs.RemoveFile(probe)) return false;
    return ok;
}

// Replaces the first %s with file and the second with password, and turns %% into one percent
// sign. "DB=%s;P=%s;100%%" with "a.db" and "x" gives "DB=a.db;P=x;100%". A third %s, other % pairs
// and a % at the end are copied as they stand. Inserted text is not scanned again, so a %s within
// the file name does not use up the password.
std::string QX_FormatConnectString(const std::string& tmpl, const std::string& file,
                                   const std::string& password) {
    std::string out;
    int used = 0;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        // The length test keeps the look at the next character inside the text when % is the last
        // one.
        if (tmpl[i] == '%' && i + 1 < tmpl.size()) {
            // Tested before %s, and both characters are consumed, so "%%s" comes out as "%s" and
            // uses up neither argument.
            if (tmpl[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (tmpl[i + 1] == 's' && used < 2) {
                // The count goes up as it is tested: 0 picks the file, 1 the password. From 2 on,
                // the condition above sends the % to the plain copy below.
                out += used++ == 0 ? file : password;
                ++i;
                continue;
            }
        }
        out += tmpl[i];
    }
    return out;
}

}  // namespace qx
