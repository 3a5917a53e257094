#pragma once
// The question-bank configuration "TKConfig.ini" inside an unpacked question bank: the database
// and material sub-packages and the display rules of the paper.
#include "model/contracts/encrypt_factory_intf.h"

#include <string>

namespace qx {

class TTkConfigInfo {
public:
    // The cipher service for enciphered files; none: plain files only.
    explicit TTkConfigInfo(IEncryptFactory* factory = nullptr) : m_factory(factory) {}

    // Reads [data] and [config]; a missing file reads as empty, so every default applies. An
    // entry that does not decipher raises EIniError (fields read so far keep their new values).
    // Always False: callers ignore the result.
    bool load(const std::string& aFileName);

    int nDBType = 0;
    std::string strDBPassword;
    int nFieldEncrypt = 0;
    std::string strDBFileName;
    int nDBCompressType = 0;
    std::string strDBCompressPass;
    std::string strDBCompressFile;
    int nVerifyClassify = 0;
    std::string strVerifyValue;
    std::string strMaterial;
    int nMaterialCompressType = 0;
    std::string strMeterialCompressPass;
    std::string strMaterialCompressFile;
    int nMaterialVerifyClassify = 0;     // no key
    std::string strMaterialVerifyValue;  // no key
    std::string strOtherMaterial;
    int nOtherMaterialCompressType = 0;
    std::string strOtherMeterialCompressPass;
    std::string strOtherMaterialCompressFile;
    int nOtherMaterialVerifyClassify = 0;     // no key
    std::string strOtherMaterialVerifyValue;  // no key
    std::string sPaperCode;
    std::string KSMode;
    std::string QuestionEncrypt;
    std::string QuestionBaseKey;
    std::string ProjectName;
    std::string strPublishDate;
    std::string PaperShowWay;
    std::string AnzControlWay;
    std::string QuestionConfuse;
    std::string QuestypeConfuse;
    std::string ChoiseConfuse;
    std::string QuestionTimeWay;
    std::string CalculatorType;
    int ShowQuestScore = 0;
    int FillQustChoiceColumns = 0;
    int SAQInWay = 0;
    int PaperType = 0;
    std::string ExamLanguage;
    std::string ExamLevel;
    std::string PaperMP3FileName;
    int DirectionFlag = 0;
    int JudgeQuestDescType = 0;

private:
    IEncryptFactory* m_factory;
};

}  // namespace qx
