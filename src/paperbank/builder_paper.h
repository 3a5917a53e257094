#pragma once
// TBuilderPaper: the paper builder. It turns the question-bank database of an unpacked paper
// package into a TPaper with its parts, questions, options and scores: by a fixed paper id, by the
// session's mode row (a paper list or a rule list), or module-wide over every mode row.
//
// The caller hands in its services first (business layer, cipher service, configuration, log,
// table map, the package record with the cipher name and base key), then runs one build or a
// restore of an examinee's earlier paper from the paper file. The
// e-paper flags, the command line's question-confusion flag and the package's paper type are
// read from the session state it is given; the draws come from the random source it is given.
//
// Every build returns a new paper owned by the caller, or none with the reason in
// GetLastErrorString. A build never raises: a failing query, a missing column or an error of a
// loader ends it with no paper and a last error. One caller at a time.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/config/config_svr_info.h"
#include "model/contracts/builder_interfaces.h"

namespace qx {

class IRandomSource;
class TListHelper;
class TRunRules;
class TSessionState;
class TClassify;
class TQuestion;
class TExternalQuestion;
class TOperationQuestion;
class TCompagesQuestion;
class TSubjectiveQuestion;
class TDataSet;
class TStuPaper;

// getpapertype of a mode row.
inline constexpr int CN_ModeOfExam_SelectPaper = 0;    // a paper from the paper list
inline constexpr int CN_ModeOfExam_SelectParam = 1;    // a draw by a rule from the rule list
inline constexpr int CN_ModeOfExam_PaperAndParam = 2;  // both lists

// The mode row of a session; the lists are "|"-separated ids.
struct TPaperParaToExamOfModeInfo {
    int getpapertype = 0;
    std::string paperparameter;
    std::string paper;
    std::string PWD;  // stored, not used
};

// Worked-example data of a part.
struct TClassifyInfo {
    std::string QuestionGroupSampleDesc;
    int QuestionGroupSampleTime = 0;
    int QuestionGroupIndex = 0;
    int QuestionGroupShowType = 0;
};

// The builds that load questions from the bank. They load most kinds alike and differ in a few:
// the exam-mode variant of the fixed paper loads short answers (9) as work questions and skips
// kind 10, only the fixed paper passes its id to composites, and a draw by rules takes no
// operation questions.
enum class TLoadRoad { FixedPaper, FixedPaperByMode, Restore, RuleDraw };
enum class TLoadResult {
    Loaded,
    Failed,   // the loader found no question; the reason is the last error
    Skipped,  // the road takes no question of this kind
    Unknown,  // no loader for this kind on this road
};

class TBuilderPaper : public TBuilderPaperBase {
public:
    // session: where the e-paper flags and the package's paper type are read; way: the way the
    // run settled (read at each build); random: every draw and shuffle. None is owned.
    TBuilderPaper(TSessionState& session, const TRunRules& way, IRandomSource& random);
    ~TBuilderPaper() override;
    TBuilderPaper(const TBuilderPaper&) = delete;
    TBuilderPaper& operator=(const TBuilderPaper&) = delete;

    // Chooses and builds a paper for session examTime of module moduleID from the mode row.
    std::unique_ptr<TPaper> GetPaperInfo(int examTime, const std::string& moduleID,
                                         const TProgressFunc& ProgressFunc,
                                         uint8_t whenMultiModeCanSelect) override;
    // The fixed paper of the bank, grouped, ordered and (as the package asks) shuffled.
    std::unique_ptr<TPaper> GetPaperByPaperID(const std::string& paperID,
                                              const TProgressFunc& ProgressFunc) override;
    // Restores through GetPaperByPaperQtx with AnswerFile; verifyFile is not used.
    std::unique_ptr<TPaper> GetPaperByAnswerFile(const std::string& AnswerFile, const std::string& verifyFile,
                                                 TStuExamInfo& stuInfo,
                                                 std::unique_ptr<TPaperAnswer>& PaperAnswer,
                                                 const TProgressFunc& ProgressFunc) override;
    // Draws a paper by the rules of one parameter set; none with the last error on failure.
    std::unique_ptr<TPaper> GetPaperByParamID(int ParamID, const TProgressFunc& ProgressFunc) override;
    // Tries the mode rows of every session in random order until one gives a paper.
    std::unique_ptr<TPaper> GetPaperByModuleID(const std::string& moduleID, const TProgressFunc& ProgressFunc,
                                               uint8_t whenMultiModeCanSelect) override;
    std::string GetLastErrorString() override;

    std::shared_ptr<IBAL> Get_Bal() override;
    void Set_Bal(std::shared_ptr<IBAL> value) override;
    std::shared_ptr<IEncryptFactory> Get_Encrypt() override;
    void Set_Encrypt(std::shared_ptr<IEncryptFactory> value) override;
    TQXConfig* Get_QXConfig() override;
    void Set_QXConfig(TQXConfig* value) override;  // not owned
    ILogServicePtr Get_LogService() override;
    void Set_LogService(ILogServicePtr value) override;
    TDB_TableInfo* Get_DB_TableInfo() override;
    void Set_DB_TableInfo(TDB_TableInfo* value) override;  // not owned; only kept
    void Set_TK_DATA_Info(const TTKData& value) override;

    // Groups a paper the caller holds, as the builds do.
    void pdClassifyGroupInfo(TPaper& paper) override;
    // Every objective question loaded so far: "<id>##<letters>", joined with "#".
    std::string fnGetOptionsOrders() override;
    void pdInitOptionsOrders() override;
    // The variant of the paper-list mode with the exam mode 1 or 2: checks the question count
    // against the paper's rule, neither shuffles nor analyses.
    std::unique_ptr<TPaper> GetPaperByPaperIDNew(const std::string& paperID,
                                                 const TProgressFunc& ProgressFunc) override;
    int Get_KS_MODE() override;
    void Set_KS_MODE(int value) override;
    void SetExamLength(int Value) override;
    int ExamLength() const { return FExamLength; }

    // Rebuilds the examinee's paper from a deciphered paper file: the file's questions and their
    // question and option orders, with every text reloaded from the bank. stuInfo (whose
    // admission number the file must carry) takes the file's times and session fields;
    // PaperAnswer receives one empty answer per question (none on failure). The file is deleted
    // on every way out.
    std::unique_ptr<TPaper> GetPaperByPaperQtx(const std::string& APaperQtxTmp, TStuExamInfo& stuInfo,
                                               std::unique_ptr<TPaperAnswer>& PaperAnswer,
                                               const TProgressFunc& ProgressFunc);
    // Checks of a verify file beside "verify.ini" ([COMM] PaperInfo, Answer MD5 digests) and of
    // two examinee bundles against each other; false with the last error set.
    bool VerifyAnswerfile(const std::string& AnswerFile, const std::string& verifyFile);
    bool VerifyStuPaper(const TStuPaper& stuPaper1, const TStuPaper& stuPaper2);

    TSessionState& SessionState() const { return *m_session; }
    void SetSessionState(TSessionState& session);

protected:
    // ---- frame ----
    // The business layer; raises std::runtime_error when none is set.
    IBAL& Bank() const;
    uint8_t CipherCode() const;
    // BaseKey followed by the trimmed id.
    std::string QuestionKey(const std::string& id) const;
    // The text unchanged without a cipher service.
    std::string DoDecrypt(uint8_t algo, const std::string& source, const std::string& key, int& ErrCode);
    // Deciphered with the package's cipher under key; errors leave what the service returns.
    std::string Decipher(const std::string& source, const std::string& key);
    // Sets the last error, logs it as an error under source, and gives none for a loader to return.
    std::nullptr_t LoaderFail(const char* source, const std::string& text);
    // The bank's item count, cut to what a question can have (logged when cut).
    int ItemCount(int declared, const std::string& questID);
    std::string GetModuleNameByModuleID(const std::string& aModuleID);
    int GetQuestCountByPaperID(const std::string& iPaperid);
    int GetQuestCountByParamID(int iPpParam);
    // The package's paper type (0 when no package configuration is held).
    int PackagePaperType() const;

    // ---- choice of paper ----
    bool GetPaperMode(TPaperParaToExamOfModeInfo& PaperParaInfo, int chID);
    // Paper ids of the module among the "|"-separated list; false when the query failed.
    bool GetPaperLst(const std::string& paperList, const std::string& moduleID,
                     std::vector<std::string>& result);
    bool GetParamLst(const std::string& paramList, const std::string& moduleID, std::vector<int>& result);
    // A uniformly drawn index into a list of count entries, the generator reseeded first.
    int GetRndIndex(int count);
    std::unique_ptr<TPaper> doGetPaperWithSelectPaperMode(const TPaperParaToExamOfModeInfo& mode,
                                                          const std::string& moduleID,
                                                          const TProgressFunc& ProgressFunc);
    std::unique_ptr<TPaper> doGetPaperWithSelectParamMode(const TPaperParaToExamOfModeInfo& mode,
                                                          const std::string& moduleID,
                                                          const TProgressFunc& ProgressFunc);

    // ---- fixed paper and grouping ----
    std::unique_ptr<TPaper> OpenFixedPaper(const std::string& paperID, std::unique_ptr<TDataSet>& detail);
    std::unique_ptr<TPaper> BuildByPaperID(const std::string& paperID, const TProgressFunc& ProgressFunc);
    std::unique_ptr<TPaper> BuildByPaperIDNew(const std::string& paperID);
    // Takes the first question-type row into the question (see the fixed-paper build); all
    // selects the full set of fields, otherwise description, confusion and order only.
    void ApplyQuestionType(TQuestion& quest, const std::string& questionTypeID, bool all);
    // Shuffles a fixed paper as the package, the command line and the configuration ask.
    void DoShuffle(TPaper& paper);
    void GetClassifyList();
    void DoClassifyQuestion(TPaper& paper);
    // Completes the unnamed parts of a restored paper from the bank's part data; raises
    // std::out_of_range for an unnamed part the bank does not list.
    void DoGetClassifyInfo(TPaper& Paper);
    // Fills a part from the bank's part data of its ID (which must be known).
    void FillClassify(TClassify& classify) const;

    // ---- restore ----
    // Puts the bank's data into every question of a restored paper; false with the last error.
    bool GetQuestionDetailInfo(TStuPaper& stupaper, const TProgressFunc& ProgressFunc);

    // ---- rule-based draw ----
    // stage: 1 once the parameter row is read, 2 once the paper exists.
    std::unique_ptr<TPaper> BuildByParamID(int ParamID, const TProgressFunc& ProgressFunc, int& stage);
    // The draw of one rule into QuestListSub: Testcont ids, one from each stratum of the rule's
    // candidates, none of them among taken. False when the candidate query failed or fewer
    // candidates remain than the rule asks for.
    bool GetPaperDetailsByParamInfo(const std::string& strcontent, int Testcont, const std::string& strDiff,
                                    const std::string& storeroomflag, const std::string& Liminate,
                                    int QuestionType, const std::vector<std::string>& taken,
                                    std::vector<std::string>& QuestListSub);

    // ---- question loaders ----
    // The question of kind `kind` loaded as `road` loads it, into quest (none unless Loaded).
    TLoadResult LoadQuestionByKind(TLoadRoad road, int kind, const std::string& questID, double score,
                                   const std::string& paperID, std::unique_ptr<TQuestion>& quest);
    std::unique_ptr<TExternalQuestion> GetExternalQuestion(int iQType, const std::string& iQuestID,
                                                           double score);
    std::unique_ptr<TOperationQuestion> GetOperationQuestion(int iQType, const std::string& iQuestID,
                                                             double score);
    std::unique_ptr<TOperationQuestion> GetRelationOpQuestion(int iQType, const std::string& iQuestID,
                                                              const std::string& groupName, double score);
    std::unique_ptr<TCompagesQuestion> GetCompagesQuestion(int iQType, const std::string& iQuestID,
                                                           double score, const std::string& paperID);
    std::unique_ptr<TSubjectiveQuestion> GetSubjectiveQuestion(int iQType, const std::string& iQuestID,
                                                               double score);
    std::unique_ptr<TExternalQuestion> GetSimpleQuestion(int iQType, const std::string& iQuestID,
                                                         double score);
    // Step 1 of an interpretation item into the question; false with the last error set.
    bool KYExam_GetRelationOpQuestion(TOperationQuestion& quest);
    // Option letters and texts of an objective question or sub-question, and its entry in the
    // option-order record.
    void LoadOptions(TExternalQuestion& quest, int kind, TDataSet& row, const std::string& key,
                     const std::string& recordID);

    // Services.
    std::shared_ptr<IBAL> FBiz;
    std::shared_ptr<IEncryptFactory> FEncrypt;
    TQXConfig* FQXConfig = nullptr;
    ILogServicePtr FLog;
    TDB_TableInfo* FDB_TableInfo = nullptr;
    TTKData FTK_DataInfo;
    std::string FLastErrMsg;

    // Part data of the bank by part ID, refreshed by GetClassifyList.
    std::map<std::string, std::string> FClassifyKeyNameList;
    std::map<std::string, std::string> FClassifyKeyDescInfoList;
    std::map<std::string, std::string> FClassifyKeyExamTimeMinList;
    std::map<std::string, std::string> FClassifyKeyExamTimeMaxList;
    std::map<std::string, int> FClassifyKeyExamTimeFlagList;
    std::map<std::string, bool> FClassifyKeyTypeConfuseList;
    std::map<std::string, bool> FClassifyKeyIsVisibleList;
    std::map<std::string, TClassifyInfo> FClassifyInfo;
    // Part IDs in the bank's order.
    std::vector<std::string> FClassifyKeyOrderList;

    std::string FOptionsOrders;
    int FKSMODE = 0;
    int FExamLength = 0;

    // The shuffles of a build: the builder's random source over the process's permutation tables.
    TListHelper ListHelper() const;

private:
    TSessionState* m_session;
    const TRunRules* m_way;
    IRandomSource* m_random;
};

// The answerable units of a paper in the order shown: parts in ClassifyList order, each part's
// questions in its OrderList order, a kind-7 composite by its sub-questions. One entry per row of
// the paper file and per answer of an answer record.
std::vector<TQuestion*> PaperFlowQuestions(const TPaper& paper);

}  // namespace qx
