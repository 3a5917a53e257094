#pragma once
// TDB_TableInfo: the map from the logical table names of the SQL texts to the physical names of
// the database at hand. Defaults are the logical names; "config/tablename.ini" beside the program
// ([DBTableName], logical name = physical name, possibly enciphered) renames them.
#include "model/contracts/encrypt_factory_intf.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qx {

#define QX_DB_TABLE_NAMES(X)                                                                                 \
    X(tTableSet)                                                                                             \
    X(tDifficultyCoefficient) X(tKnowledge) X(tStoreRoomFlag) X(tPaperTactic) X(tPaperTacticDetail)          \
        X(tQuestionType) X(tShowClassify) X(tQuestionTypeClassify) X(tPaperParaToExamOfMode) X(tModule)      \
            X(tQuestionExplain) X(tExternalStoreRoom) X(tSubjectiveStoreRoom) X(tOperationStoreroom)         \
                X(tOperationStep) X(tOperationStepParam) X(tCompagesStoreroom) X(tCompagessmallroom)         \
                    X(tPaperParaMeter) X(tPaperParameterDetail) X(tPaper) X(tPaperDetail) X(tPaperQuesScore) \
                        X(tStoreRoom) X(tSubStoreRoom) X(tPaperQuestionGroup) X(tPaperQuestionType)          \
                            X(tSysSet) X(tExamSchedule) X(tExamScheduleDetail) X(tExamPoint) X(tExamRoom)    \
                                X(tExamTime) X(tExamTimeSpecialty) X(tExamTimeLog) X(tStuInfo)               \
                                    X(tStuInfoSpecialty) X(tReExamStudent) X(tStuPhoto) X(tTeacher)          \
                                        X(tAbsentStudent) X(tExceptionStudent) X(tGetOutOfLineStudent)       \
                                            X(tGetOutOfLineStudentCancel) X(tMakeupExamStudent) X(tBagInfo)  \
                                                X(tHandPaperLog) X(tOperateLog) X(tCodeDesign)               \
                                                    X(tStuExamBase) X(tResult) X(tBase) X(tStudentQuestions) \
                                                        X(tBase2) X(tStudentQuestions2) X(tAddTimeLog)       \
                                                            X(tStudentLockLog)

// Rows of sourceName/AliasName pairs for UpdateTableNameFromDataSet.
struct TTableNameDataSet {
    std::vector<std::string> fields;                // field names
    std::vector<std::vector<std::string>> records;  // one value per field
};

class TDB_TableInfo {
public:
    // Registers the logical names and reads "config/tablename.ini" under appPath (the name and
    // folder found ignoring case). Raises EIniError when a stored entry is not a valid enciphered form.
    explicit TDB_TableInfo(std::string appPath, IEncryptFactory* factory = nullptr);
    // The built-in names only, read from no file (sample data made without a program folder).
    TDB_TableInfo();

    // The map of the program folder appPath, read with the cipher service factory (none: a plain
    // map only). Raises EIniError saying why the map cannot be read, std::invalid_argument for an
    // empty appPath.
    static std::shared_ptr<TDB_TableInfo> Load(const std::string& appPath, IEncryptFactory* factory);

    void InitProperty();
    // Physical name of a logical name (any case); empty for an unregistered name.
    std::string ReadProperty(const std::string& name) const;
    // Sets a registered name's physical name (any text; statements quote it as an identifier).
    // False when the name is not registered.
    bool SetProperty(const std::string& name, const std::string& physicalName);
    // The cipher service is the caller's: the map outlives whoever made it.
    void ReadConfigFile(const std::string& fileName, IEncryptFactory* factory);
    bool UpdateTableNameFromDataSet(const TTableNameDataSet* dataSet);

    const std::string& AppPath() const { return m_AppPath; }

#define QX_TABLE_GETTER(n) \
    std::string n() const { return ReadProperty(#n); }
    QX_DB_TABLE_NAMES(QX_TABLE_GETTER)
#undef QX_TABLE_GETTER

private:
    std::string m_AppPath;
    std::unordered_map<std::string, std::string> m_TableNameList;
};

}  // namespace qx
