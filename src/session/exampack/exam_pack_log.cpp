/*
 * Appends time-stamped entries to an examinee's INI log and reads single values back. The
 * add-time, rollback and start-answer calls encipher their texts and hand a finished value to
 * Write, which finds the file, picks an unused key and saves. The start of answering also goes
 * into the pack's own examinee file, under the key that Write reports back. Exceptions raised
 * while writing or reading end as an error line in the log and a false result.
 */
#include "session/exampack/exam_pack_log.h"
#include "base/strings.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/datetime.h"
#include "base/paths.h"
#include "model/config/ini_reader_writer.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/helpers/examinee_folders.h"
#include "session/folders/folder_utils.h"

namespace fs = std::filesystem;

namespace qx {

namespace {

// The first free key of the section: the stamp, then stamp_1, stamp_2, ...
std::string UniqueKey(const TMemIniFile& ini, const std::string& section, const std::string& stamp) {
    // If 20240101120000 and 20240101120000_1 are both taken, the loop stops at 20240101120000_2.
    std::string key = stamp;
    for (int n = 1; ini.ValueExists(section, key); ++n) key = stamp + "_" + std::to_string(n);
    return key;
}

}  // namespace

std::string TExamPackLog::LogFileName(const std::string& number) const {
    const std::string folder =
        TExamineeFolders{.dataFolder = m_settings.ClientDataPath, .admissionNo = number}.Path(
            TExamineeFolder::Examinee);
    // The number is appended directly, so the folder text has to end with a separator. An empty
    // folder is passed on as an empty name, which Write and QX_ExamPack_Read treat as a failure.
    return folder.empty() ? std::string() : folder + number + "_exampack.ini";
}

std::string TExamPackLog::Encipher(const std::string& text) {
    int32_t err = 0;
    return m_encrypt.Encrypt(2, text, m_settings.Key, err, false);
}

bool TExamPackLog::Write(const char* routine, const std::string& number, const std::string& section,
                         TDateTime stamp, const std::string& value, std::string* keyUsed) {
    try {
        const std::string file = LogFileName(number);
        // Thrown inside the try so that a rejected number takes the same route as a failed write:
        // logged under the routine's name, then false.
        if (file.empty()) throw std::runtime_error("考生号不正确：" + number);
        std::error_code ec;
        fs::create_directories(ExtractFilePath(file), ec);
        TMemIniFile ini(file);
        // The key is looked up in the file as just loaded, so earlier entries of the same second
        // are seen.
        const std::string key = UniqueKey(ini, section, FormatDateTime("yyyymmddhhnnss", stamp));
        ini.WriteString(section, key, value);
        // WriteString changes only the copy in memory; without UpdateFile the entry would be lost.
        ini.UpdateFile();
        // Set only after the save, so a caller never receives the key of an entry that was not
        // stored.
        if (keyUsed) *keyUsed = key;
        return true;
    } catch (const std::exception& e) {
        WriteLog(m_log, lt_Error, "Tfrmmain", std::string("Tfrmmain.") + routine + " " + e.what());
        return false;
    }
}

bool TExamPackLog::QX_ExamPack_AddTimeLog(const std::string& sPermitCardID, const std::string& sAuthCode,
                                          const std::string& sReason, int iAddTime, int iLeftTime,
                                          int iLeftTime2, int iAddTime2) {
    // The fields are told apart by position alone: code, reason, then the four numbers, which stay
    // in clear. The enciphered temporaries live until the whole statement ends, so their c_str()
    // pointers are valid during Format.
    const std::string value = Format("%s,%s,%d,%d,%d,%d", Encipher(sAuthCode).c_str(),
                                     Encipher(sReason).c_str(), iAddTime, iLeftTime, iLeftTime2, iAddTime2);
    return Write("QX_ExamPack_AddTimeLog", sPermitCardID, "addtime", m_clock.Now(), value);
}

bool TExamPackLog::QX_ExamPack_RollBackLog(const std::string& sPermitCardID, const std::string& sAuthCode,
                                           const std::string& sReason, const std::string& sQLabel,
                                           int iAddTime, int iAddTime2, int iRollbackType) {
    // The order differs from the parameters: the label is the fifth field, after both times, and
    // the local address is the sixth. Anything that reads these records depends on that order.
    const std::string value =
        Format("%s,%s,%d,%d,%s,%s,%d", Encipher(sAuthCode).c_str(), Encipher(sReason).c_str(), iAddTime,
               iAddTime2, Encipher(sQLabel).c_str(), Encipher(m_settings.LocalIp).c_str(), iRollbackType);
    return Write("QX_ExamPack_RollBackLog", sPermitCardID, "rollback", m_clock.Now(), value);
}

bool TExamPackLog::QX_ExamPack_StartAnswerLog(const std::string& sStuNo, const std::string& sAuthCode,
                                              TDateTime dtStartAnswer, TExamPackRecord& pack) {
    // Enciphered once and reused, so both files hold the identical text.
    const std::string code = Encipher(sAuthCode);
    std::string key;
    // This must come first: it yields the key for the pack's file, and it stops a number without a
    // valid log folder before that number becomes part of the pack's path.
    if (!Write("QX_ExamPack_StartAnswerLog", sStuNo, "answer", dtStartAnswer, code, &key)) return false;
    try {
        TMemIniFile ini(LogFileName(sStuNo));
        ini.WriteString("ExamPack", "BeiKaoFactor", Encipher(pack.BeiKaoFactor));
        ini.UpdateFile();
        TMemIniFile packFile(JoinPath(m_settings.ExamPackPath, sStuNo + ".ini"));
        // The pack's own file records the same authorisation code as the examinee's log.
        packFile.WriteString("answer", key, code);
        packFile.WriteString("data", "ExamPack", "1");
        packFile.UpdateFile();
        // Set last, so a failure in either file leaves the record unchanged. The "answer" entry
        // written above stays in that case, and a repeat with the same start time is stored under
        // a numbered key.
        pack.ExamPack = 1;
        return true;
    } catch (const std::exception& e) {
        WriteLog(m_log, lt_Error, "Tfrmmain", std::string("Tfrmmain.QX_ExamPack_StartAnswerLog ") + e.what());
        return false;
    }
}

bool TExamPackLog::QX_ExamPack_Save(const std::string& number, const std::string& section,
                                    const std::string& /*item*/, const std::string& value) {
    // The value is stored as passed; unlike the other log calls, this one does not encipher it.
    return Write("QX_ExamPack_Save", number, section, m_clock.Now(), value);
}

bool TExamPackLog::QX_ExamPack_Read(const std::string& number, const std::string& section,
                                    const std::string& item, const std::string& def, std::string& value) {
    // Assigned before any check, so the caller has the default on every false return as well.
    value = def;
    const std::string file = LogFileName(number);
    std::error_code ec;
    if (file.empty() || !fs::exists(file, ec)) {
        WriteLog(m_log, lt_Error, "Tfrmmain", "Tfrmmain.QX_ExamPack_Read 文件不存在：" + file);
        return false;
    }
    try {
        TMemIniFile ini(file);
        value = ini.ReadString(section, item, def);
        return true;
    } catch (const std::exception& e) {
        WriteLog(m_log, lt_Error, "Tfrmmain", std::string("Tfrmmain.QX_ExamPack_Read ") + e.what());
        return false;
    }
}

}  // namespace qx
