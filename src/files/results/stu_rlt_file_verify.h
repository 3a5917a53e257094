#pragma once
// TStuRltFileVerifyExt: the paper structure file "Paper.qtx" (an INI file enciphered in place),
// the answer INI file of one question, their verification codes (keyed with the session's
// integrity factor, which the caller hands in) and the checks of an examinee's result folder.
// Readers never read an enciphered file in place: they decipher a private temporary copy, read it
// and delete it.
#include "files/answers/answer_file_settings.h"
#include "model/config/ini_reader_writer.h"
#include "model/contracts/encrypt_factory_intf.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qx {

class TAnswerResult;
namespace platform {
class ITempFiles;
}  // namespace platform

// Contents of a paper structure file. A list is absent (nullopt) until a read fills it.
struct TPaperInfo {
    std::string Permitcardid;
    std::string PaperID;
    int questnum = 0;
    std::string QuestOrder, QuestListIndex, QuestListIndex2, Questlistoptions, QuestTypeList, QuestTypeList2,
        QuestScoreList, QuestExamTimeList, QuestLabelList, serverstarttime;
    int LeftTime = 0, DelTime = 0, ExamType = 0, PaperType = 0, ExamMode = 0, OrderID = 0;
    using TList = std::optional<std::vector<std::string>>;
    TList lstQuestOrder, lstQuestID, lstQuestID2, lstQuestOption, lstQuestType, lstQuestType2, lstQuestScore,
        lstQuestExamTime, lstQuestLabel;
};

// Texts cleared, integers 0, lists absent.
void QX_TPaperInfo_Init(TPaperInfo& info);

// The three parts of an answer file name.
struct TQuestPathInfo {
    std::string chc, questID, timeStamp;
};

// Result codes of ReadVerifyInfo2.
inline constexpr int CN_VerifyInfo_Ok = 0, CN_VerifyInfo_Missing = -1, CN_VerifyInfo_CopyFailed = 1,
                     CN_VerifyInfo_DecryptFailed = 2, CN_VerifyInfo_ReadFailed = 3;

// One checker per run (or per tool command): it is made over the cipher service, the temporary
// files its private copies go to and the answer files' settings (the extensions it lists and the
// log its failures go to), and handed to whoever reads or enciphers these files. What needs none
// of them stays static.
class TStuRltFileVerifyExt {
public:
    // Neither service is owned; both outlive the checker.
    TStuRltFileVerifyExt(IEncryptFactory& encFactory, platform::ITempFiles& tempFiles,
                         TAnswerFileSettings settings)
        : m_encFactory(encFactory), m_tempFiles(tempFiles), m_settings(std::move(settings)) {}
    // Handed by reference: a copy would be a second checker nobody wired.
    TStuRltFileVerifyExt(const TStuRltFileVerifyExt&) = delete;
    TStuRltFileVerifyExt& operator=(const TStuRltFileVerifyExt&) = delete;

    // Encipher or decipher a file in place (AES, key sKey or the paper-file key when empty). The
    // file is replaced durably and keeps its old content on any failure. False on any error.
    [[nodiscard]] bool EncryQuestFile(const std::string& sFile, const std::string& sKey = {}) const;
    [[nodiscard]] bool DecryQuestFile(const std::string& sFile, const std::string& sKey = {}) const;

    // --- readers ---
    [[nodiscard]] bool ReadPaperInfo(const std::string& sFile, TPaperInfo& PaperInfo, bool isEncry) const;
    // "QuestListIndex" items; nullopt when the value is empty or the file unreadable.
    std::optional<std::vector<std::string>> ReadQuestList(const std::string& sPaperFile) const;
    // nType 1: "StuVerify", 2: "Verify". sDecFile, when it names an existing deciphered copy, is
    // read instead (and kept).
    std::string ReadVerifyCode(int nType, const std::string& sFile, const std::string& sDecFile = {}) const;
    std::string ReadWholeLeftTime(const std::string& sFile, bool isEncry) const;
    std::string ReadQuestOrder(const std::string& sFile) const;
    std::string ReadsIdent(const std::string& sFile, const std::string& section, const std::string& ident,
                           bool isEncry) const;
    // {"chc","serverstarttime","permitcardid"}; null on failure.
    nlohmann::json ReadVerifyInfo(const std::string& sFile) const;
    // As ReadVerifyInfo plus "LocalIP". On success the deciphered copy is kept, private, and
    // named in sDecFile: the caller deletes it. iResult: see CN_VerifyInfo_*.
    nlohmann::json ReadVerifyInfo2(const std::string& sFile, std::string& sDecFile, int& iResult) const;
    // Loads an answer record with the factor into a new record handed to the caller and returns
    // its summary; null when the file is missing or does not load (the record then holds the
    // reason in QX_LastErrMsg, and the log a line).
    nlohmann::json ReadVerifyInfo3(const std::string& factor, const std::string& sFile,
                                   std::unique_ptr<TAnswerResult>& AnswerResult) const;
    [[nodiscard]] bool PaperFileIsValid(const std::string& sFile, const std::string& sPermitCardID) const;
    // 1 valid (order number in iOrderID); -1 other examinee; -2 mock exam asked but "ExamMode"
    // is 0; -3 formal exam asked but it is not 0; -4 copy failed; -5 decipher failed.
    [[nodiscard]] int PaperFileIsValid(const std::string& sFile, const std::string& sPermitCardID,
                                       bool bMockExam, int& iOrderID) const;

    // --- verification codes and result folders ---
    // The verification code of kind 1 (paper structure file) or 2 (answer INI file) over the
    // values of section "data", the fixed key and the integrity factor.
    static std::string CalcVerifyCode(const std::string& factor, int nType, const TMemIniFile& ini);
    // The length in characters of the text the code is computed over ("datasize").
    static size_t CalcVerifyTextLength(const std::string& factor, int nType, const TMemIniFile& ini);
    std::string ReCalcVerifyFileCode(const std::string& factor, int nType, const std::string& sFile,
                                     const std::string& sDecFile = {}) const;
    [[nodiscard]] bool GetStuRltFileList(const std::string& sStuPath, std::vector<std::string>& slRlt) const;
    std::string GetStuRltFileAllVerifyCode(const std::string& factor, const std::string& sStuPath,
                                           const std::vector<std::string>& slRlt,
                                           std::vector<std::string>* codeList) const;
    std::string GetAllVerifyCode(const std::string& factor, const std::string& sStuPath,
                                 std::vector<std::string>* codeList) const;
    [[nodiscard]] bool SaveStuRltFileAnswer(const std::string& factor, const std::string& sStuPath,
                                            const std::vector<std::string>& slRlt,
                                            std::vector<std::string>* codeList) const;
    [[nodiscard]] bool SaveAllAnswer(const std::string& factor, const std::string& sStuPath,
                                     std::vector<std::string>* codeList) const;
    [[nodiscard]] bool StuPathIsValid(const std::string& factor, const std::string& sStuPath,
                                      const std::string& sPermitCardID, std::string& sErr,
                                      int OrderID = 0) const;
    [[nodiscard]] bool WriteTestData(const std::string& factor, const std::string& sStuPath,
                                     const std::string& sTestFile) const;
    // False when sType is no number.
    [[nodiscard]] bool WriteTestDataSingle(const std::string& factor, const std::string& sType,
                                           const std::string& sTestFile) const;

    static bool StrtoList(const std::string& str, std::vector<std::string>& list, char Delimiter);
    static void freeQuestPathInfoList(std::vector<TQuestPathInfo>& sl) { sl.clear(); }

    // The file of a known name in a folder, found ignoring case; the canonical spelling when
    // there is none.
    static std::string KnownFile(const std::string& dir, const std::string& name);

    // The extensions this checker lists and the log it writes to.
    const TAnswerFileSettings& Settings() const { return m_settings; }

private:
    IEncryptFactory& m_encFactory;
    platform::ITempFiles& m_tempFiles;
    const TAnswerFileSettings m_settings;
};

}  // namespace qx
