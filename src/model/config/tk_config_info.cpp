/*
 * Fills the configuration record from the ini file, one keyed field after another, through two
 * small readers that share one open ini object. Deciphering is left to that object, which gets the
 * factory handed to the constructor. A completed load assigns each keyed field, so loading a
 * second file leaves no old value in them, while the four verify fields without a key keep what
 * they had.
 */
#include "model/config/tk_config_info.h"

#include "model/config/config_numbers.h"
#include "model/config/ini_reader_writer.h"

namespace qx {

bool TTkConfigInfo::load(const std::string& aFileName) {
    TIniReaderWriter ini(m_factory);
    ini.LoadFile(aFileName);
    auto text = [&ini](const char* section, const char* key, const char* def = "") {
        return ini.ReadString(section, key, def);
    };
    // Integer keys give their default also for a text that is not a number; a number out of
    // range is refused by name.
    auto integer = [&ini](const char* section, const char* key, int def) {
        return ReadBoundedInt(ini, section, key, def, kAnyIntRange);
    };

    nDBType = integer("data", "DBType", 0);
    strDBPassword = text("data", "DBPassword");
    nFieldEncrypt = integer("data", "FieldEncrypt", 0);
    strDBFileName = text("data", "DBFileName");
    nDBCompressType = integer("data", "DBCompressType", 0);
    strDBCompressPass = text("data", "DBCompressPass");
    strDBCompressFile = text("data", "DBCompressFile");
    nVerifyClassify = integer("data", "VerifyClassify", 0);
    strVerifyValue = text("data", "VerifyValue");
    strMaterial = text("data", "Material");
    nMaterialCompressType = integer("data", "MaterialCompressType", 0);
    // The key must be spelled as the file spells it: with "Meterial" here, or "Choise" further
    // down, respelled, the entry would not be found and the default would silently apply.
    strMeterialCompressPass = text("data", "MeterialCompressPass");
    strMaterialCompressFile = text("data", "MaterialCompressFile");
    strOtherMaterial = text("data", "OtherMaterial");
    nOtherMaterialCompressType = integer("data", "OtherMaterialCompressType", 0);
    strOtherMeterialCompressPass = text("data", "OtherMeterialCompressPass");
    strOtherMaterialCompressFile = text("data", "OtherMaterialCompressFile");
    sPaperCode = text("data", "PaperCode");
    // This key and the next three stand in [config]; looked up in [data] they would read as empty.
    KSMode = text("config", "ksmode");
    QuestionEncrypt = text("config", "QuestionEncrypt");
    QuestionBaseKey = text("config", "QuestionBaseKey");
    ProjectName = text("config", "ProjectName");
    strPublishDate = text("data", "PublishDate");
    PaperShowWay = text("data", "PaperShowWay", "Single");
    AnzControlWay = text("data", "AnzControlWay");
    QuestionConfuse = text("data", "QuestionConfuse");
    QuestypeConfuse = text("data", "QuestypeConfuse", "1");
    ChoiseConfuse = text("data", "ChoiseConfuse");
    QuestionTimeWay = text("data", "QuestionTimeWay");
    CalculatorType = text("data", "CalculatorType", "1");
    ShowQuestScore = integer("data", "ShowQuestScore", 0);
    // A missing key gives 2, whereas the field holds 0 until load has run. The texts with a
    // default behave alike: PaperShowWay is empty before load and "Single" after it.
    FillQustChoiceColumns = integer("data", "FillQustChoiceColumns", 2);
    SAQInWay = integer("data", "SAQInWay", 0);
    PaperType = integer("data", "PaperType", 0);
    ExamLanguage = text("data", "ExamLanguage", "汉语");
    ExamLevel = text("data", "ExamLevel", "一级");
    PaperMP3FileName = text("data", "PaperMP3FileName", "PAPER.MP3");
    DirectionFlag = integer("data", "DirectionFlag", 0);
    JudgeQuestDescType = integer("data", "JudgeQuestDescType", 0);
    return false;
}

}  // namespace qx
