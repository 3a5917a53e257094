/*
 * Deciphers exam paper and answer INI files, reads their values, computes keyed MD5 codes over
 * them and checks an examinee's folder. Most readers go through loadIni, which loads the bytes,
 * deciphers them by way of a private folder and parses the text in memory. Folder codes build on
 * that: the listing picks one file per question, the paper file gives the question order, and the
 * single codes are joined and digested again. Answer records are a second format, loaded and saved
 * by TAnswerResult with the caller's factor. The checker holds no state between calls beyond its
 * services and settings, so the factor has to be passed in wherever a code or record depends on
 * it.
 */
#include "files/results/stu_rlt_file_verify.h"

#include "base/convert.h"
#include "base/datetime.h"
#include "base/durable_file.h"
#include "base/exception_text.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/answers/answer_constants.h"
#include "files/answers/answer_records.h"
#include "files/answers/answer_result.h"
#include "files/crypto/cipher_md5.h"
#include "files/results/stu_rlt_file_verify_public.h"
#include "platform/storage/temp_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

namespace qx {
namespace fs = std::filesystem;

namespace {

// The checker's cipher service, where its private copies go and where its failures are logged.
struct TCipher {
    // References into the checker, gathered anew for each call; a TCipher must not outlive the
    // checker or the settings whose log it points to.
    IEncryptFactory& enc;
    platform::ITempFiles& temps;
    const ILogServicePtr& log;
};

// The error_code overload turns a failed lookup into false instead of an exception, which lets
// callers outside a try block use it. A folder of that name also gives false.
bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Runs the cipher service's in-place file operation on a copy of the bytes inside a private
// temporary folder, so that the cipher's own working file is private too.
bool cryptBytes(const TCipher& c, bool encipher, const std::string& in, const std::string& sKey,
                std::string& out) {
    auto workDir = c.temps.MakeTempDir("qxt");
    if (!workDir) return false;
    // Removes the folder on every way out, exceptions included. It is declared before the working
    // copy, so it is destroyed after it and the copy's handle is gone by the time the folder is
    // deleted. The error_code keeps the destructor from throwing.
    struct DirGuard {
        std::string path;
        ~DirGuard() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } guard{*workDir};
    // Joined without a separator: the folder path must already end in one for the working file to
    // land inside the folder that the guard removes.
    const std::string work = *workDir + "work";
    // A working copy that goes with its folder: written whole, without waiting for the disk.
    DurableFile copy;
    if (!copy.Open(work) || !copy.Write(in) || !copy.Commit(nullptr, nullptr, /*durable=*/false))
        return false;
    // The one place where an empty key turns into the default for deciphering; loadIni relies on
    // it by passing an empty key.
    const std::string key = sKey.empty() ? QuestFileKey() : sKey;
    int32_t err = 0;
    bool ok = encipher ? c.enc.EncryptFile(CN_Encrypt_AES, work, key, 1, err)
                       : c.enc.DecryptFile(CN_Encrypt_AES, work, key, 1, err);
    // Success needs both signals, a true return and an error code still at 0. Only then is the
    // working file, by now transformed in place, read back as the result.
    if (!ok || err != 0) return false;
    return ReadFileBytes(work, out);
}

// The file is written once the whole result is in memory, so a failure while reading or ciphering
// leaves its content alone. An exception is logged here, while a plain false from a step is passed
// on without a line of its own.
bool cryptInPlace(const TCipher& c, bool encipher, const std::string& sFile, const std::string& sKey) {
    try {
        std::string in, out;
        if (!isFile(sFile) || !ReadFileBytes(sFile, in)) return false;
        if (!cryptBytes(c, encipher, in, sKey, out)) return false;
        return WriteFileDurable(sFile, out);
    } catch (...) {
        WriteLog(c.log, lt_Error, "TStuRltFileVerifyExt", sFile + ": " + CurrentExceptionText());
        return false;
    }
}

// Reads an INI file, deciphering a private copy when asked. Result as ReadVerifyInfo2's codes.
int loadIni(const TCipher& c, const std::string& sFile, bool decipher, TMemIniFile& ini,
            std::string* keptCopy = nullptr) {
    // The result code tells how far the load got: missing, then unreadable, then not deciphered,
    // then not parsed. PaperFileIsValid maps these codes to its own, so a step must keep its code.
    if (!isFile(sFile)) return CN_VerifyInfo_Missing;
    std::string bytes;
    // An INI file, perhaps in the enciphered file form (a length and whole blocks more).
    if (!ReadFileBytes(sFile, bytes, nullptr, kMaxIniFileBytes + 64)) return CN_VerifyInfo_CopyFailed;
    if (decipher) {
        std::string plain;
        try {
            // No key is handed on, so the readers expect files enciphered under the default key,
            // not under a caller's own sKey.
            if (!cryptBytes(c, false, bytes, {}, plain)) return CN_VerifyInfo_DecryptFailed;
        } catch (...) {
            WriteLog(c.log, lt_Error, "TStuRltFileVerifyExt", sFile + ": " + CurrentExceptionText());
            return CN_VerifyInfo_DecryptFailed;
        }
        // From here on bytes holds plain text whether or not deciphering was asked for, so parsing
        // and the kept copy share one path.
        bytes = std::move(plain);
    }
    try {
        ini.SetText(bytes);
    } catch (...) {
        WriteLog(c.log, lt_Error, "TStuRltFileVerifyExt", sFile + ": " + CurrentExceptionText());
        return CN_VerifyInfo_ReadFailed;
    }
    // Comes after parsing, so a caller is not handed a copy that could not be read. The name is
    // passed out as the last step, after the write succeeded; on a failed write keptCopy stays as
    // it was.
    if (keptCopy) {
        auto tmp = TRltFileVerifyPublic::GetTempFile(c.temps, ExtractFileName(sFile));
        if (!tmp) return CN_VerifyInfo_CopyFailed;
        if (!WriteFileDurable(*tmp, bytes)) {
            TTempFileGuard drop(*tmp);
            return CN_VerifyInfo_CopyFailed;
        }
        *keptCopy = *tmp;
    }
    return CN_VerifyInfo_Ok;
}

// A deciphered copy named by the caller, or a deciphered temporary copy of the file.
bool loadDecOrFile(const TCipher& c, const std::string& sFile, const std::string& sDecFile,
                   TMemIniFile& ini) {
    // An existing deciphered copy settles the result: if it fails to load, sFile is not tried in
    // its place. A name that points to no file falls through to deciphering sFile.
    if (!sDecFile.empty() && isFile(sDecFile)) return loadIni(c, sDecFile, false, ini) == CN_VerifyInfo_Ok;
    return loadIni(c, sFile, true, ini) == CN_VerifyInfo_Ok;
}

std::string readStr(const TMemIniFile& ini, const std::string& key, const std::string& def = {}) {
    return ini.ReadString("data", key, def);
}

// An absent entry is read as empty text, which is no number, so it yields def just as malformed
// text does.
int readInt(const TMemIniFile& ini, const std::string& key, int def) {
    return StrToIntDef(readStr(ini, key), def);
}

// The order of the names is part of the code's definition, because the values are joined in this
// order: moving, adding or dropping one changes the codes computed from here on. An unknown kind
// gets the empty list, which callers test as "no such kind". The lists are static, so the returned
// reference stays valid.
const std::vector<std::string>& verifyKeys(int nType) {
    static const std::vector<std::string> paper = {
        "PermitcardId",     "PaperID",       "ParaID",         "QuestNum",  "QuestListIndex",
        "QuestListOptions", "QuestTypeList", "QuestScoreList", "PaperCode", "QuestOrder",
        "LocalIP",          "OrderID",       "ExamMode",       "LeftTime",  "DelTime"};
    static const std::vector<std::string> answer = {
        "PermitcardId", "CH",       "QuestID",   "Answer",   "RandomAnswer", "AnswerTime",
        "GroupID",      "TimeLeft", "WholeLeft", "SaveTime", "GroupLock",    "LocalIP",
        "curgrpid",     "OrderID",  "ExamMode",  "LeftTime", "DelTime"};
    static const std::vector<std::string> none;
    return nType == cst_stuverifycode ? paper : nType == cst_verifycode ? answer : none;
}

// Values are joined without separators and an absent one adds nothing: "A1", "" and "7" give
// "A17", followed by the fixed key and then the factor. The digest and the reported length both
// use this text, so they cannot drift apart.
std::string verifyText(const std::string& factor, int nType, const TMemIniFile& ini) {
    std::string text;
    for (const std::string& k : verifyKeys(nType)) text += readStr(ini, k);
    return text + AnswerDigestKey() + factor;
}

// Folds "unreadable" and "no questions" into one empty list, which both folder methods treat as a
// reason to stop.
std::vector<std::string> questList(const TStuRltFileVerifyExt& checker, const std::string& paperFile) {
    auto ids = checker.ReadQuestList(paperFile);
    return ids ? *ids : std::vector<std::string>{};
}

// The first listed file that exists and whose name holds "_<id>_".
const std::string* findAnswerFile(const std::vector<std::string>& slRlt, const std::string& id) {
    // The underscores on both sides keep ids apart: id 1 matches "x_1_0930" but not "x_11_0930".
    // The returned pointer refers into slRlt and holds while that list is unchanged.
    for (const std::string& f : slRlt)
        if (isFile(f) && ExtractFileName(f).find("_" + id + "_") != std::string::npos) return &f;
    return nullptr;
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). For "é", stored as C3
// A9, C3 masked gives C0 and counts, A9 masked gives 80 and does not, so the length is 1.
size_t utf8Length(const std::string& s) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void QX_TPaperInfo_Init(TPaperInfo& info) { info = TPaperInfo{}; }

// --- cipher ---

// Enciphering needs no private working copy: the cipher service's own in-place operation writes
// only the enciphered form beside the file and replaces it durably, once. (Through a copy in a
// temporary folder the copy was made durable as well and its removal waited on the disk.)
bool TStuRltFileVerifyExt::EncryQuestFile(const std::string& sFile, const std::string& sKey) const {
    // A missing file is answered with false and no log line; the log is kept for exceptions.
    if (!isFile(sFile)) return false;
    try {
        int32_t err = 0;
        return m_encFactory.EncryptFile(CN_Encrypt_AES, sFile, sKey.empty() ? QuestFileKey() : sKey, 1,
                                        err) &&
               err == 0;
    } catch (...) {
        // The file is left as it was.
        WriteLog(m_settings.Log, lt_Error, "TStuRltFileVerifyExt.EncryQuestFile",
                 sFile + ": " + CurrentExceptionText());
        return false;
    }
}

// Unlike enciphering, this works on a private copy and holds the plain text in memory before
// replacing the file.
bool TStuRltFileVerifyExt::DecryQuestFile(const std::string& sFile, const std::string& sKey) const {
    return cryptInPlace({m_encFactory, m_tempFiles, m_settings.Log}, false, sFile, sKey);
}

// --- readers ---

bool TStuRltFileVerifyExt::StrtoList(const std::string& str, std::vector<std::string>& list, char Delimiter) {
    // Replaces what the list held, and reports true whatever the text, so the result says nothing
    // about the number of items.
    list = SplitStrict(str, Delimiter);
    return true;
}

bool TStuRltFileVerifyExt::ReadPaperInfo(const std::string& sFile, TPaperInfo& PaperInfo,
                                         bool isEncry) const {
    // When loading fails PaperInfo keeps its earlier content. On success every field is assigned,
    // so the caller need not initialise it first.
    TMemIniFile ini;
    if (loadIni(TCipher{m_encFactory, m_tempFiles, m_settings.Log}, sFile, isEncry, ini) != CN_VerifyInfo_Ok)
        return false;
    TPaperInfo& p = PaperInfo;
    p.Permitcardid = readStr(ini, "Permitcardid");
    p.PaperID = readStr(ini, "PaperID");
    p.questnum = readInt(ini, "questnum", 0);
    p.QuestOrder = readStr(ini, "QuestOrder");
    p.QuestListIndex = readStr(ini, "QuestListIndex");
    // The entry name differs from the field name here: QuestListIndex2 is filled from "QuestMain".
    p.QuestListIndex2 = readStr(ini, "QuestMain");
    p.Questlistoptions = readStr(ini, "Questlistoptions");
    p.QuestTypeList = readStr(ini, "QuestTypeList");
    p.QuestTypeList2 = readStr(ini, "QuestTypeList2");
    p.QuestScoreList = readStr(ini, "QuestScoreList");
    p.QuestExamTimeList = readStr(ini, "QuestExamTimeList");
    p.QuestLabelList = readStr(ini, "QuestLabelList");
    p.serverstarttime = readStr(ini, "serverstarttime");
    p.LeftTime = readInt(ini, "LeftTime", 0);
    p.DelTime = readInt(ini, "DelTime", 0);
    p.ExamType = readInt(ini, "ExamType", 0);
    p.PaperType = readInt(ini, "PaperType", 0);
    // An absent mode reads as 1, although a fresh TPaperInfo holds 0. The PaperFileIsValid
    // overload that checks the mode uses the same default, and the two should stay equal.
    p.ExamMode = readInt(ini, "ExamMode", 1);
    p.OrderID = readInt(ini, "OrderID", 0);
    // Makes the list present before splitting, so after a read even an empty text leaves a list
    // and not nullopt. "3#1#2" becomes the items 3, 1 and 2.
    auto fill = [](TPaperInfo::TList& l, const std::string& text) {
        l.emplace();
        StrtoList(text, *l, '#');
    };
    fill(p.lstQuestOrder, p.QuestOrder);
    fill(p.lstQuestID, p.QuestListIndex);
    fill(p.lstQuestID2, p.QuestListIndex2);
    fill(p.lstQuestOption, p.Questlistoptions);
    fill(p.lstQuestType, p.QuestTypeList);
    fill(p.lstQuestType2, p.QuestTypeList2);
    fill(p.lstQuestScore, p.QuestScoreList);
    fill(p.lstQuestExamTime, p.QuestExamTimeList);
    fill(p.lstQuestLabel, p.QuestLabelList);
    return true;
}

std::optional<std::vector<std::string>> TStuRltFileVerifyExt::ReadQuestList(
    const std::string& sPaperFile) const {
    TMemIniFile ini;
    if (loadIni(TCipher{m_encFactory, m_tempFiles, m_settings.Log}, sPaperFile, true, ini) !=
        CN_VerifyInfo_Ok)
        return std::nullopt;
    std::string v = readStr(ini, "QuestListIndex");
    // Tested before the split so that an empty value is reported as absent and not as some list
    // made from empty text.
    if (v.empty()) return std::nullopt;
    return SplitStrict(v, '#');
}

// Returns the code stored in the file, to be set against the one ReCalcVerifyFileCode computes.
// Empty text can mean a failed load, an absent entry or an unknown kind.
std::string TStuRltFileVerifyExt::ReadVerifyCode(int nType, const std::string& sFile,
                                                 const std::string& sDecFile) const {
    TMemIniFile ini;
    if (!loadDecOrFile(TCipher{m_encFactory, m_tempFiles, m_settings.Log}, sFile, sDecFile, ini)) return {};
    if (nType == cst_stuverifycode) return readStr(ini, "StuVerify");
    if (nType == cst_verifycode) return readStr(ini, "Verify");
    return {};
}

std::string TStuRltFileVerifyExt::ReadWholeLeftTime(const std::string& sFile, bool isEncry) const {
    return ReadsIdent(sFile, "data", "WholeLeft", isEncry);
}

std::string TStuRltFileVerifyExt::ReadQuestOrder(const std::string& sFile) const {
    return ReadsIdent(sFile, "data", "QuestOrder", true);
}

// A failed load and an absent entry both come back as empty text; a caller that must tell them
// apart needs another reader.
std::string TStuRltFileVerifyExt::ReadsIdent(const std::string& sFile, const std::string& section,
                                             const std::string& ident, bool isEncry) const {
    TMemIniFile ini;
    if (loadIni(TCipher{m_encFactory, m_tempFiles, m_settings.Log}, sFile, isEncry, ini) != CN_VerifyInfo_Ok)
        return {};
    return ini.ReadString(section, ident, "");
}

nlohmann::json TStuRltFileVerifyExt::ReadVerifyInfo(const std::string& sFile) const {
    TMemIniFile ini;
    // nullptr becomes a JSON null, so callers can test for failure with is_null().
    if (loadIni(TCipher{m_encFactory, m_tempFiles, m_settings.Log}, sFile, true, ini) != CN_VerifyInfo_Ok)
        return nullptr;
    return {{"chc", readStr(ini, "ch")},
            {"serverstarttime", readStr(ini, "ServerStarttime")},
            {"permitcardid", readStr(ini, "permitcardid")}};
}

nlohmann::json TStuRltFileVerifyExt::ReadVerifyInfo2(const std::string& sFile, std::string& sDecFile,
                                                     int& iResult) const {
    // Cleared first so that a path from an earlier call cannot be taken for this call's copy and
    // deleted by the caller.
    sDecFile.clear();
    TMemIniFile ini;
    iResult = loadIni(TCipher{m_encFactory, m_tempFiles, m_settings.Log}, sFile, true, ini, &sDecFile);
    if (iResult != CN_VerifyInfo_Ok) {
        sDecFile.clear();
        return nullptr;
    }
    return {{"chc", readStr(ini, "ch")},
            {"serverstarttime", readStr(ini, "ServerStarttime")},
            {"permitcardid", readStr(ini, "permitcardid")},
            {"LocalIP", readStr(ini, "LocalIP")}};
}

nlohmann::json TStuRltFileVerifyExt::ReadVerifyInfo3(const std::string& factor, const std::string& sFile,
                                                     std::unique_ptr<TAnswerResult>& AnswerResult) const {
    // The caller can tell the failures apart by the pointer: a missing file leaves it empty, while
    // a record that was created but did not load stays with the caller along with its error text.
    AnswerResult.reset();
    if (!isFile(sFile)) return nullptr;
    try {
        AnswerResult = std::make_unique<TAnswerResult>(factor);
        TAnswerResult& r = *AnswerResult;
        if (!r.LoadFromFile(sFile, false, 0)) {
            // A record that does not load has nothing to summarise.
            WriteLog(m_settings.Log, lt_Error, "TStuRltFileVerifyExt.ReadVerifyInfo3",
                     sFile + " " + r.QX_LastErrMsg);
            return nullptr;
        }
        // Value types are mixed: chc, cmdtype, lefttime and progress are numbers written as text,
        // OrderID is a JSON number and Start a boolean. Start needs the first-record operation and
        // a log list beginning with '0'; the emptiness test has to come before the index.
        return {
            {"chc", std::to_string(r.FExamTime)},
            {"permitcardid", r.FPermitcardId},
            {"QuestionId", r.FCurQuestionId},
            {"LocalIP", r.FLocalIp},
            {"cmdtype", std::to_string(r.FCmdType)},
            {"lefttime", std::to_string(r.FWholeTimeLeft)},
            {"progress", std::to_string(r.AnswerProgress())},
            {"examtime", FormatDateTime("yyyy-mm-dd hh:nn:ss", r.FCurAnswerTime)},
            {"OrderID", static_cast<int>(r.FOrderID)},
            {"Start", r.FOperation == CN_Oper_FirstRecord && !r.FLogList.empty() && r.FLogList[0] == '0'}};
    } catch (const std::exception& e) {
        WriteLog(m_settings.Log, lt_Error, "TStuRltFileVerifyExt.ReadVerifyInfo3", sFile + " " + e.what());
        return nullptr;
    }
}

bool TStuRltFileVerifyExt::PaperFileIsValid(const std::string& sFile,
                                            const std::string& sPermitCardID) const {
    TMemIniFile ini;
    if (loadIni(TCipher{m_encFactory, m_tempFiles, m_settings.Log}, sFile, true, ini) != CN_VerifyInfo_Ok)
        return false;
    return readStr(ini, "permitcardid") == sPermitCardID;
}

int TStuRltFileVerifyExt::PaperFileIsValid(const std::string& sFile, const std::string& sPermitCardID,
                                           bool bMockExam, int& iOrderID) const {
    TMemIniFile ini;
    int r = loadIni(TCipher{m_encFactory, m_tempFiles, m_settings.Log}, sFile, true, ini);
    // Deciphering and parsing failures share -5. The remaining failures, a missing file among
    // them, give -4. iOrderID is written on the way to 1 and left alone on every other result.
    if (r == CN_VerifyInfo_DecryptFailed || r == CN_VerifyInfo_ReadFailed) return -5;
    if (r != CN_VerifyInfo_Ok) return -4;
    if (readStr(ini, "permitcardid") != sPermitCardID) return -1;
    // Without an "ExamMode" entry the mode is 1, so the paper passes when a mock exam is asked for
    // and gives -3 when a formal one is.
    int examMode = readInt(ini, "ExamMode", 1);
    if (bMockExam && examMode == 0) return -2;
    if (!bMockExam && examMode != 0) return -3;
    iOrderID = readInt(ini, "OrderID", 0);
    return 1;
}

// --- verification codes ---

std::string TStuRltFileVerifyExt::CalcVerifyCode(const std::string& factor, int nType,
                                                 const TMemIniFile& ini) {
    // Without this test an unknown kind would still get a plausible code, made from the fixed key
    // and the factor alone.
    if (verifyKeys(nType).empty()) return {};
    return MD5Print(MD5String(verifyText(factor, nType, ini)));
}

// The count covers the fixed key and the factor as well as the file's values, and is in
// characters, whereas the digest runs over the bytes.
size_t TStuRltFileVerifyExt::CalcVerifyTextLength(const std::string& factor, int nType,
                                                  const TMemIniFile& ini) {
    if (verifyKeys(nType).empty()) return 0;
    return utf8Length(verifyText(factor, nType, ini));
}

std::string TStuRltFileVerifyExt::ReCalcVerifyFileCode(const std::string& factor, int nType,
                                                       const std::string& sFile,
                                                       const std::string& sDecFile) const {
    // Checked before loading, so an unknown kind costs no deciphering.
    if (verifyKeys(nType).empty()) return {};
    TMemIniFile ini;
    if (!loadDecOrFile(TCipher{m_encFactory, m_tempFiles, m_settings.Log}, sFile, sDecFile, ini)) return {};
    return CalcVerifyCode(factor, nType, ini);
}

// Gives a path even when no such file exists, so readers must still test it. For writing, it means
// that an existing file is reused under its present spelling instead of gaining a twin that
// differs in case.
std::string TStuRltFileVerifyExt::KnownFile(const std::string& dir, const std::string& name) {
    if (auto found = FindCaseInsensitive(FormatDir(dir), name)) return *found;
    return AddDirSuffix(dir) + CanonicalName(name);
}

bool TStuRltFileVerifyExt::GetStuRltFileList(const std::string& sStuPath,
                                             std::vector<std::string>& slRlt) const {
    const std::string& e = m_settings.QuestFileExt;
    std::vector<std::string> files;
    EnumFileInQueue(FormatDir(sStuPath), e, files);
    // Per question the file with the greatest time stamp; the first one on a tie.
    std::map<std::string, std::pair<std::string, std::string>> kept;  // id -> (time stamp, file)
    std::vector<std::string> order;
    for (const std::string& f : files) {
        std::string name = ExtractFileName(f);
        // Cuts the extension by length; a name shorter than the extension becomes empty and is
        // then dropped by the test for three parts.
        name = name.substr(0, name.size() >= e.size() ? name.size() - e.size() : 0);
        std::vector<std::string> parts = SplitDelimited(name, '_');
        // Expects three parts, with the question id second and the time stamp third: "c_12_0930"
        // gives id 12 and stamp 0930. A third part starting with "answer" marks a file that is not
        // counted.
        if (parts.size() != 3 || parts[2].rfind("answer", 0) == 0) continue;
        // Stamps are compared as text, so the greater one is the later one as long as they have
        // equal width: 0931 replaces 0930. The strict comparison keeps the first file on a tie.
        auto it = kept.find(parts[1]);
        if (it == kept.end()) kept.emplace(parts[1], std::make_pair(parts[2], f));
        else if (parts[2] > it->second.first) it->second = {parts[2], f};
    }
    if (kept.empty()) {
        WriteLog(m_settings.Log, lt_Error, "TStuRltFileVerifyExt.GetStuRltFileList",
                 "试题目录无文件，校验失败 ,dir:" + sStuPath);
        return false;
    }
    std::vector<std::string> found;
    for (const auto& [id, v] : kept) found.push_back(v.second);
    // The map yields files in id order; this puts them in order of file name, ignoring the folder
    // part.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return ExtractFileName(a) < ExtractFileName(b);
    });
    // Appends to the caller's list and does not clear it, so a list used twice would hold both
    // results. On failure it is untouched.
    slRlt.insert(slRlt.end(), found.begin(), found.end());
    return true;
}

std::string TStuRltFileVerifyExt::GetStuRltFileAllVerifyCode(const std::string& factor,
                                                             const std::string& sStuPath,
                                                             const std::vector<std::string>& slRlt,
                                                             std::vector<std::string>* codeList) const {
    const std::string paperFile = KnownFile(sStuPath, "paper" + m_settings.QuestFileExt);
    std::vector<std::string> ids = questList(*this, paperFile);
    // codeList is cleared after this point, so when the paper yields no questions it keeps
    // whatever it held.
    if (ids.empty()) return {};
    if (codeList) {
        codeList->clear();
        codeList->push_back("[files]");
    }
    std::string text;
    // The paper's question order, not the order of slRlt, decides how codes are joined; changing
    // it would change the final code. A question without a file is skipped and adds nothing.
    for (const std::string& id : ids) {
        const std::string* f = findAnswerFile(slRlt, id);
        if (!f) continue;
        std::string code = ReCalcVerifyFileCode(factor, cst_verifycode, *f);
        text += code;
        if (codeList) codeList->push_back(ExtractFileName(*f) + "=" + code);
    }
    // The paper's own code goes last. With codes a and b for two questions and p for the paper,
    // the result is the MD5 of the text "abp".
    if (isFile(paperFile)) {
        std::string code = ReCalcVerifyFileCode(factor, cst_stuverifycode, paperFile);
        text += code;
        if (codeList) {
            codeList->push_back("[paper]");
            codeList->push_back(ExtractFileName(paperFile) + "=" + code);
        }
    }
    if (text.empty()) return {};
    std::string result = MD5Print(MD5String(text));
    if (codeList) codeList->push_back("StuVerify=" + result);
    return result;
}

std::string TStuRltFileVerifyExt::GetAllVerifyCode(const std::string& factor, const std::string& sStuPath,
                                                   std::vector<std::string>* codeList) const {
    std::vector<std::string> slRlt;
    // Here a folder without result files ends in empty text, while SaveAllAnswer goes on in the
    // same situation.
    if (!GetStuRltFileList(sStuPath, slRlt)) return {};
    return GetStuRltFileAllVerifyCode(factor, sStuPath, slRlt, codeList);
}

bool TStuRltFileVerifyExt::SaveStuRltFileAnswer(const std::string& factor, const std::string& sStuPath,
                                                const std::vector<std::string>& slRlt,
                                                std::vector<std::string>* codeList) const {
    const std::string paperFile = KnownFile(sStuPath, "paper" + m_settings.QuestFileExt);
    std::vector<std::string> ids = questList(*this, paperFile);
    if (ids.empty()) return false;
    if (codeList) {
        codeList->clear();
        codeList->push_back("[files]");
    }
    TAnswerResult rec(factor);
    // Every question gets an entry, so an answer's position matches its place in the paper. If the
    // paper lists 5, 6 and 7 and there is no file for 6, the record holds the answers of 5 and 7
    // with an empty one between them.
    for (const std::string& id : ids) {
        const std::string* f = findAnswerFile(slRlt, id);
        rec.AddAnswer(f ? ReadsIdent(*f, "data", "Answer", true) : std::string());
    }
    return rec.SaveToFile(KnownFile(sStuPath, "answer" + m_settings.QuestFileExt), false);
}

bool TStuRltFileVerifyExt::SaveAllAnswer(const std::string& factor, const std::string& sStuPath,
                                         std::vector<std::string>* codeList) const {
    std::vector<std::string> slRlt;
    // A folder without result files (logged by the listing) still gives a record, every answer empty.
    (void)GetStuRltFileList(sStuPath, slRlt);
    return SaveStuRltFileAnswer(factor, sStuPath, slRlt, codeList);
}

bool TStuRltFileVerifyExt::StuPathIsValid(const std::string& factor, const std::string& sStuPath,
                                          const std::string& sPermitCardID, std::string& sErr,
                                          int OrderID) const {
    const std::string& e = m_settings.QuestFileExt;
    std::string paperName = "paper" + e;
    if (OrderID > 0) {
        // At least two digits: 3 gives "paper03" and 12 gives "paper12", while 0 or less keeps
        // plain "paper". The buffer fits the largest 32-bit number exactly: 5 letters, 10 digits
        // and the terminator make 16.
        char buf[16];
        std::snprintf(buf, sizeof buf, "paper%.2d", OrderID);
        paperName = buf + e;
    }
    if (!PaperFileIsValid(KnownFile(sStuPath, paperName), sPermitCardID)) {
        sErr = "试卷结构文件无效！";
        return false;
    }
    struct Step {
        std::string name;
        const char* missing;
        const char* invalid;
    };
    // The order decides which message the caller sees, as the first missing or invalid file ends
    // the check. sErr is set on failure and left as it was on success.
    const Step steps[] = {{LatestRecordName(e), "试题作答文件不存在！", "试题作答文件无效！"},
                          {"Answer" + e, "交卷答案文件不存在！", "交卷答案文件无效！"},
                          {StateRecordName(e), "状态文件不存在！", "状态文件无效！"}};
    for (const Step& s : steps) {
        const std::string f = KnownFile(sStuPath, s.name);
        if (!isFile(f)) {
            sErr = s.missing;
            return false;
        }
        // A new record for each file, so nothing loaded from one can carry over into the check of
        // the next. The factor must be the one the records were saved with.
        TAnswerResult rec(factor);
        if (!rec.LoadFromFile(f, false, 0)) {
            sErr = s.invalid;
            return false;
        }
    }
    return true;
}

bool TStuRltFileVerifyExt::WriteTestData(const std::string& factor, const std::string& sStuPath,
                                         const std::string& sTestFile) const {
    try {
        TMemIniFile ini(sTestFile);
        // An empty code is written like any other, so true means that the file was updated, not
        // that the folder yielded a code.
        ini.WriteString("data", "stuverify", GetAllVerifyCode(factor, sStuPath, nullptr));
        ini.UpdateFile();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TStuRltFileVerifyExt::WriteTestDataSingle(const std::string& factor, const std::string& sType,
                                               const std::string& sTestFile) const {
    // The text must be a number, but its range is not checked here: a number that names no kind
    // yields an empty code further on.
    auto kind = tryStrToInt(sType);
    if (!kind) return false;
    std::string code = ReCalcVerifyFileCode(factor, *kind, sTestFile);
    try {
        TMemIniFile ini(sTestFile);
        ini.WriteString("data", "verify", code);
        ini.UpdateFile();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qx
