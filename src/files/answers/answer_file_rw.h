#pragma once
// TAnswerFileReadWrite: an examinee's paper with its answers as a JSON answer file and back, and
// a paper skeleton rebuilt from a deciphered paper structure file. Both readers make a new
// TStuPaper (record, paper with groups and questions, answers).
#include "model/contracts/encrypt_factory_intf.h"
#include "model/exam/stu_paper.h"
#include "model/services/log_service.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qx {

// What the reader takes from the configuration: the answer-file cipher code and its key.
struct TAnswerFileCipher {
    uint8_t StuAnswerEncryptV = 0;
    std::string StuEncryptPass;
};

class TAnswerFileReadWrite {
public:
    // log: where a file that cannot be written or read back is reported (none: nowhere).
    explicit TAnswerFileReadWrite(ILogServicePtr log) : m_Log(std::move(log)) {}

    IEncryptFactory* GetEncrypt() const { return m_Encrypt; }
    void SetEncrypt(IEncryptFactory* value) { m_Encrypt = value; }  // not owned
    const std::optional<TAnswerFileCipher>& QXConfig() const { return m_QxConfig; }
    void SetQXConfig(std::optional<TAnswerFileCipher> value) { m_QxConfig = std::move(value); }

    // Writes the JSON answer file durably (compact, non-ASCII as \u escapes); False on any error.
    [[nodiscard]] bool Write(const std::string& strFileName, const TStuPaper& stuPaper);
    // Reads a JSON answer file. False (no paper) when the file cannot be read or a question
    // cannot be built; a malformed file or a missing member raises (std::exception).
    [[nodiscard]] bool Read(const std::string& strFileName, std::unique_ptr<TStuPaper>& stuPaper);
    // Reads a deciphered paper structure file; the answers it makes are empty. False (no paper)
    // when the file cannot be read or a row cannot be built; a kind that is no number or a row
    // missing from a list raises.
    [[nodiscard]] bool ReadPaperQtx(const std::string& strFileName, std::unique_ptr<TStuPaper>& stuPaper);

    // One question object; flag: a sub-question (its "questionid" is the sub-question ID).
    nlohmann::json QuestDetailToJson(const TPaper& Paper, const TPaperAnswer& PaperAnswer, bool flag,
                                     const TQuestion& question);
    // The shown answer in the paper's own option letters: each letter is a position in the shown
    // order (A = 1); letters past the order and characters before "A" are dropped; an empty order
    // leaves the answer as it is. AC with the order CABD gives CB.
    static std::string RandomAnswerToAnswer(const std::string& strRandomAnswer, const std::string& strOrder);

    bool ReadQuest(const nlohmann::json& object, std::unique_ptr<TQuestion>& Quest,
                   const std::string& CompQuestQuestionID, bool isSubQuestion, int& orderID,
                   std::unique_ptr<TQuestionAnswer>& QuestAnswer);
    bool ReadQuestQtx(const std::vector<std::string>& AQuestMain,
                      const std::vector<std::string>& AQuestionList,
                      const std::vector<std::string>& AQuestTypeList,
                      const std::vector<std::string>& AOptionsList,
                      const std::vector<std::string>& AQuestOrderIdList, std::unique_ptr<TQuestion>& Quest,
                      std::unique_ptr<TQuestionAnswer>& QuestAnswer, int AIndex, bool isSubQuestion,
                      const std::string& CompQuestQuestionID);

    // The pieces of S between "#" characters; an empty text gives one empty item.
    static void ConvrtStrToList(const std::string& S, std::vector<std::string>& AList);

private:
    nlohmann::json QuestionToJson(const TPaper& Paper, const TPaperAnswer& PaperAnswer, const TQuestion& q);

    ILogServicePtr m_Log;
    IEncryptFactory* m_Encrypt = nullptr;
    std::optional<TAnswerFileCipher> m_QxConfig;
    int m_SerialID = 0;
    int m_SubSerialID = 0;
};

}  // namespace qx
