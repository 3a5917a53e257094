#pragma once
// The offline exam pack's logs: every added time, rollback and the start of answering is written,
// enciphered, into "<number>_exampack.ini" in the examinee's upload folder, so the pack's
// administration can check them later. Entries are keyed by the internal clock's time stamp;
// a second entry within the same second gets a numbered key instead of replacing the first.
#include <functional>
#include <string>

#include "base/clock.h"
#include "files/answers/answer_constants.h"
#include "model/services/exam_pack_record.h"
#include "model/services/log_service.h"
#include "session/clock/exam_clocks.h"

namespace qx {

class IEncryptFactory;

struct TExamPackLogSettings {
    std::string ClientDataPath;
    // Key of the enciphered values; a setting whose default is the question-file key.
    std::string Key = CN_QuestFileKeyDefault;
    // Folder of the unpacked offline exam pack (its per-examinee files).
    std::string ExamPackPath;
    std::string LocalIp;  // G_LocalIP
};

class TExamPackLog {
public:
    TExamPackLog(IClock& clock, IEncryptFactory& encrypt, TExamPackLogSettings settings,
                 ILogServicePtr log = {})
        : m_clock(clock), m_encrypt(encrypt), m_settings(std::move(settings)), m_log(std::move(log)) {}

    bool QX_ExamPack_AddTimeLog(const std::string& sPermitCardID, const std::string& sAuthCode,
                                const std::string& sReason, int iAddTime, int iLeftTime, int iLeftTime2,
                                int iAddTime2);
    bool QX_ExamPack_RollBackLog(const std::string& sPermitCardID, const std::string& sAuthCode,
                                 const std::string& sReason, const std::string& sQLabel, int iAddTime,
                                 int iAddTime2, int iRollbackType);
    // Writes the "answer" entry (the enciphered authorisation code) and the pack's factor into the
    // examinee's log, the same "answer" entry and [data] ExamPack=1 into the pack's examinee file,
    // and sets pack.ExamPack to 1.
    bool QX_ExamPack_StartAnswerLog(const std::string& sStuNo, const std::string& sAuthCode,
                                    TDateTime dtStartAnswer, TExamPackRecord& pack);
    // An entry of section keyed by the current time stamp (item is not used as the key), and the
    // read of a key (false, with def, when the file is missing).
    bool QX_ExamPack_Save(const std::string& number, const std::string& section, const std::string& item,
                          const std::string& value);
    bool QX_ExamPack_Read(const std::string& number, const std::string& section, const std::string& item,
                          const std::string& def, std::string& value);

    // The examinee's log file; empty when the number would leave its folder.
    std::string LogFileName(const std::string& number) const;
    std::string Encipher(const std::string& text);

private:
    bool Write(const char* routine, const std::string& number, const std::string& section, TDateTime stamp,
               const std::string& value, std::string* keyUsed = nullptr);

    IClock& m_clock;
    IEncryptFactory& m_encrypt;
    TExamPackLogSettings m_settings;
    ILogServicePtr m_log;
};

}  // namespace qx
