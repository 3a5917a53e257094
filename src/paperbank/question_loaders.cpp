// The question loaders of TBuilderPaper: one question of the bank by its id, in the model class
// of its kind, with deciphered texts, options and letters, scoring rule and display settings.
// Columns read without a presence test are required: a bank without them raises, and the build
// that called the loader fails with the reason.
#include <algorithm>
#include <set>

#include "base/convert.h"
#include "base/strings.h"
#include "model/exam/question.h"
#include "model/services/log_service.h"
#include "paperbank/bal_intf.h"
#include "paperbank/builder_paper.h"
#include "paperbank/data_set.h"

namespace qx {
namespace {

// Judge and fill-in questions get one letter per option; beyond the alphabet there is no letter.
constexpr int kMaxLetters = 26;
// LoadOptions reads the columns choice1 to choice6 by number without a presence test, so a higher
// limit here would ask the bank for a choice7 column and raise where it does not exist. The
// permutation tables used for shuffling options also stop at six.
constexpr int kMaxChoices = 6;
// The item count (a fill-in question's blanks) decides how many controls the view makes and adds
// up into positions, so a count past any real question's is cut where it is read.
constexpr int kMaxItems = 100;

// FieldIndex gives a negative index for an absent column. Testing it first is what makes a column
// optional, because FieldByName on an absent one raises.
bool HasField(TDataSet& ds, const char* name) { return ds.FieldIndex(name) >= 0; }

// Each of these columns is optional on its own: an absent one leaves the member as the question's
// constructor set it. The row must already be current. The same reader serves whole questions and
// the sub-questions of a composite.
void ReadDisplayColumns(TQuestion& q, TDataSet& ds) {
    if (HasField(ds, "ShowDirection")) q.ShowDirection = ds.FieldByName("ShowDirection").AsInteger();
    if (HasField(ds, "InputDirection")) q.InputDirection = ds.FieldByName("InputDirection").AsInteger();
    if (HasField(ds, "QLabel")) q.QLabel = ds.FieldByName("QLabel").AsString();
    if (HasField(ds, "ShowType")) q.ShowType = ds.FieldByName("ShowType").AsInteger();
}

// The scoring rule of the current row. A sub-question's row names its question and sub-question
// and holds whole-number amounts.
TPaperQuesScore ReadScoreRule(TDataSet& ds, const std::string& questionID, bool sub) {
    // With sub set, both ids come from the row and the questionID argument is ignored; otherwise
    // the argument is used and SubQuestionID stays empty. All the other columns are read in both
    // cases and are required.
    TPaperQuesScore r;
    r.questionID = sub ? ds.FieldByName("questionid").AsString() : questionID;
    r.SubQuestionID = sub ? ds.FieldByName("subquestionid").AsString() : std::string();
    r.score = ds.FieldByName("score").AsCurrency();
    // newscore starts out equal to score, so a rule nobody has adjusted carries the same amount in
    // both.
    r.newscore = r.score;
    r.AnsScoreGene = ds.FieldByName("AnsScoreGene").AsString();
    r.scoreConsult = ds.FieldByName("scoreConsult").AsInteger();
    r.scoreConsultName = ds.FieldByName("scoreConsultName").AsString();
    r.addScore = sub ? ds.FieldByName("addScore").AsInteger() : ds.FieldByName("addScore").AsCurrency();
    r.subtractScoreConsult = ds.FieldByName("subtractScoreConsult").AsInteger();
    r.scoreCalculateMethod = ds.FieldByName("scoreCalculateMethod").AsInteger();
    r.subtractScore =
        sub ? ds.FieldByName("subtractScore").AsInteger() : ds.FieldByName("subtractScore").AsCurrency();
    r.subtScoreConsultName = ds.FieldByName("subtScoreConsultName").AsString();
    r.scoreConsultSubID = ds.FieldByName("scoreConsultSubID").AsString();
    r.scoreConsultMainID = ds.FieldByName("scoreConsultMainID").AsString();
    return r;
}

}  // namespace

// Fills the letters and option texts of one question from the current row and adds the question to
// FOptionsOrders. Choiceitemcount must be set before the call, since it decides how many options
// are made. A kind other than 1 to 4 ends with both lists empty and records nothing.
void TBuilderPaper::LoadOptions(TExternalQuestion& quest, int kind, TDataSet& row, const std::string& key,
                                const std::string& recordID) {
    quest.OptionOrders.clear();
    quest.Options.clear();
    if (kind == 1 || kind == 2) {
        // Columns count from 1 and letters from A: a count of 4 reads choice1 to choice4 and gives
        // "ABCD". A count of 9 is cut to 6 here, while Choiceitemcount itself keeps the 9.
        const int n = std::clamp(quest.Choiceitemcount, 0, kMaxChoices);
        for (int i = 1; i <= n; ++i) {
            quest.OptionOrders += static_cast<char>('A' + i - 1);
            quest.Options.push_back(Decipher(row.FieldByName("choice" + std::to_string(i)).AsString(), key));
        }
    } else if (kind == 3 || kind == 4) {
        // These kinds have letters but no option texts in the row. A fill-in question with 30
        // blanks gets the 26 letters A to Z, and its Choiceitemcount stays 30.
        const int n = std::clamp(quest.Choiceitemcount, 0, kMaxLetters);
        for (int i = 0; i < n; ++i) {
            quest.OptionOrders += static_cast<char>('A' + i);
            // An empty text per letter keeps Options as long as OptionOrders, so the same index
            // works in both.
            quest.Options.emplace_back();
        }
    }
    // A question with a count of 0 leaves no entry, so FOptionsOrders never holds an id without
    // letters.
    if (quest.OptionOrders.empty()) return;
    const std::string entry = recordID + "##" + quest.OptionOrders;
    // Entries are joined by one "#", and "##" parts the id from its letters: Q1 with four options,
    // then Q2 with two, gives "Q1##ABCD#Q2##AB". The letters are recorded in bank order as the
    // question is loaded; a later shuffle of the question object does not change this text.
    FOptionsOrders = FOptionsOrders.empty() ? entry : FOptionsOrders + "#" + entry;
}

namespace {

// Skip and None both load nothing but are reported differently, as Skipped and Unknown. Composite
// and CompositeOfPaper run the same loader; only the second passes the paper's id, which narrows
// the queries to that paper.
enum class TLoader { None, Skip, External, Operation, Composite, CompositeOfPaper, Subjective, Simple };

// The whole choice of loader by road and kind is made here, with no side effects, so a new kind or
// road needs its case here before LoadQuestionByKind can serve it.
TLoader LoaderOf(TLoadRoad road, int kind) {
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4: return TLoader::External;
    // On the RuleDraw road operation questions are passed over on purpose, which the caller sees
    // as Skipped rather than as an error.
    case 5:
    case 6: return road == TLoadRoad::RuleDraw ? TLoader::Skip : TLoader::Operation;
    case 7: return road == TLoadRoad::FixedPaper ? TLoader::CompositeOfPaper : TLoader::Composite;
    case 8: return TLoader::Subjective;
    // A short answer loaded as a work question needs the work questions' columns, which the
    // short answers' table lacks; only the exam-mode variant does so.
    case 9: return road == TLoadRoad::FixedPaperByMode ? TLoader::Subjective : TLoader::Simple;
    // Kind 10 is known on two roads only: FixedPaper loads it with the paper's id and Restore
    // without one. On other roads it comes back as Unknown.
    case 10:
        if (road == TLoadRoad::FixedPaper) return TLoader::CompositeOfPaper;
        return road == TLoadRoad::Restore ? TLoader::Composite : TLoader::None;
    default: return TLoader::None;
    }
}

}  // namespace

// Result and pointer agree: quest is filled only with Loaded. Failed means a loader returned null
// and left its reason in FLastErrMsg. A missing required column is not turned into Failed; its
// exception passes through to the caller.
TLoadResult TBuilderPaper::LoadQuestionByKind(TLoadRoad road, int kind, const std::string& questID,
                                              double score, const std::string& paperID,
                                              std::unique_ptr<TQuestion>& quest) {
    // Cleared before anything can fail, so the caller cannot take a question of an earlier call
    // for this one, even when a loader raises.
    quest.reset();
    switch (LoaderOf(road, kind)) {
    // This case and the next return before any loader runs, so FLastErrMsg is not reset and may
    // still hold the text of an earlier load.
    case TLoader::None: return TLoadResult::Unknown;
    case TLoader::Skip: return TLoadResult::Skipped;
    case TLoader::External: quest = GetExternalQuestion(kind, questID, score); break;
    case TLoader::Operation: quest = GetOperationQuestion(kind, questID, score); break;
    case TLoader::Composite: quest = GetCompagesQuestion(kind, questID, score, ""); break;
    case TLoader::CompositeOfPaper: quest = GetCompagesQuestion(kind, questID, score, paperID); break;
    case TLoader::Subjective: quest = GetSubjectiveQuestion(kind, questID, score); break;
    case TLoader::Simple: quest = GetSimpleQuestion(kind, questID, score); break;
    }
    return quest ? TLoadResult::Loaded : TLoadResult::Failed;
}

// Brings the declared count into 0 to kMaxItems and logs when that changes it: 150 becomes 100, -1
// becomes 0, and 4 passes silently. A count out of range therefore does not stop the load.
int TBuilderPaper::ItemCount(int declared, const std::string& questID) {
    const int n = std::clamp(declared, 0, kMaxItems);
    if (n != declared)
        WriteLog(FLog, lt_Error, "TBuilderPaper.ItemCount",
                 "试题ID: " + questID + " 的选项数 " + std::to_string(declared) + " 超出范围，按 " +
                     std::to_string(n) + " 处理");
    return n;
}

// Returning nullptr_t lets every loader write "return LoaderFail(...)" whatever question class its
// unique_ptr holds. The text goes both to FLastErrMsg, for the caller, and to the log.
std::nullptr_t TBuilderPaper::LoaderFail(const char* source, const std::string& text) {
    FLastErrMsg = text;
    WriteLog(FLog, lt_Error, source, text);
    return nullptr;
}

// ---- kinds 1 to 4 ---------------------------------------------------------------------------

std::unique_ptr<TExternalQuestion> TBuilderPaper::GetExternalQuestion(int iQType, const std::string& iQuestID,
                                                                      double score) {
    static const char* kSource = "TBuilderPaper.GetExternalQuestion";
    FLastErrMsg.clear();
    auto ds = Bank().TK_GetQuestionByID(iQType, iQuestID, "");
    // A null data set means the query itself failed, while an empty one means the bank has no such
    // question. The two tests must stay in this order, as the second uses the pointer.
    if (!ds) return LoaderFail(kSource, "查询客观题:" + iQuestID + "失败！");
    if (ds->IsEmpty()) return LoaderFail(kSource, "客观题:" + iQuestID + "不存在！");
    ds->First();
    // The key is derived from the question's id, so each question has its own and it must be
    // passed along to LoadOptions for the choice texts.
    const std::string key = QuestionKey(iQuestID);

    auto q = std::make_unique<TExternalQuestion>();
    q->QuestionID = iQuestID;
    q->QuestionType = iQType;
    q->IsMustLearn = ds->FieldByName("isMustLean").AsString();
    q->questiondescription = Decipher(ds->FieldByName("questiondescription").AsString(), key);
    q->Score = score;
    q->ClassifyID = ds->FieldByName("ClassifyID").AsString();
    q->ExamTimeMax = ds->FieldByName("ExamTime").AsInteger();
    if (HasField(*ds, "ChoiceCanConfuse"))
        q->ChoiceCanConfuse = ds->FieldByName("ChoiceCanConfuse").AsBoolean();
    ReadDisplayColumns(*q, *ds);
    // Must come before LoadOptions, which takes the number of options from this member.
    q->Choiceitemcount = ItemCount(ds->FieldByName("choiceitemcount").AsInteger(), iQuestID);
    q->StandardAnswer = Decipher(ds->FieldByName("answer").AsString(), key);
    q->PaperQuesScore = ReadScoreRule(*ds, iQuestID, false);
    LoadOptions(*q, iQType, *ds, key, iQuestID);
    WriteLog(FLog, lt_Debug, kSource,
             "客观题(Type:" + std::to_string(iQType) + ")，试题ID: " + iQuestID + " ");
    return q;
}

// ---- kinds 5 and 6 --------------------------------------------------------------------------

std::unique_ptr<TOperationQuestion> TBuilderPaper::GetOperationQuestion(int iQType,
                                                                        const std::string& iQuestID,
                                                                        double score) {
    // An empty group name selects the plain lookup by id. On a null result the reason is already
    // in FLastErrMsg, so only a success is logged here.
    auto q = GetRelationOpQuestion(iQType, iQuestID, "", score);
    if (q)
        WriteLog(FLog, lt_Debug, "TBuilderPaper.GetOperationQuestion",
                 "操作题(Type:" + std::to_string(iQType) + ")，试题ID: " + iQuestID + " ");
    return q;
}

std::unique_ptr<TOperationQuestion> TBuilderPaper::GetRelationOpQuestion(int iQType,
                                                                         const std::string& iQuestID,
                                                                         const std::string& groupName,
                                                                         double score) {
    static const char* kSource = "TBuilderPaper.GetOperationQuestion";
    FLastErrMsg.clear();
    // The group name picks the query: empty reads the question by its id, otherwise the related
    // question of that group is asked for. In both cases the result carries iQuestID as its id,
    // and the texts are deciphered with the key of that id.
    auto ds = groupName.empty() ? Bank().TK_GetQuestionByID(iQType, iQuestID, "")
                                : Bank().TK_GetRelationQuestionByID(iQType, iQuestID, groupName);
    if (!ds)
        return LoaderFail(kSource, groupName.empty() ? "查询操作题:" + iQuestID + "失败！"
                                                     : "查询操作题:" + iQuestID + "的关联题失败！");
    if (ds->IsEmpty()) return LoaderFail(kSource, "操作题:" + iQuestID + "不存在！");
    ds->First();
    const std::string key = QuestionKey(iQuestID);

    auto q = std::make_unique<TOperationQuestion>();
    q->QuestionID = iQuestID;
    q->QuestionType = iQType;
    q->ClassifyID = ds->FieldByName("ClassifyID").AsString();
    q->IsMustLearn = Trim(ds->FieldByName("isMustLean").AsString());
    q->questiondescription = Decipher(ds->FieldByName("questiondescription").AsString(), key);
    q->Score = score;
    q->OpType = ds->FieldByName("operationtype").AsInteger();
    if (q->OpType == 11) {  // typing: minutes allowed in varMore1
        const std::string minutes = Trim(ds->FieldByName("varMore1").AsString());
        // OpTime is in seconds: "15" gives 900. A blank value gives 3600, and text that is not a
        // number falls back to 60 minutes, which is 3600 as well.
        q->OpTime = minutes.empty() ? 3600 : StrToIntDef(minutes, 60) * 60;
    }
    q->GroupNo = "0";
    const int paperType = PackagePaperType();
    // Only for these paper types is the ExamTime column read, so it is required just here. The
    // step table is needed too: without its row the whole question is refused, with the reason
    // already set in FLastErrMsg.
    if (paperType == 1 || paperType == 2) {
        q->QExamTime = ds->FieldByName("ExamTime").AsInteger();
        q->QTypeKY = ds->FieldByName("operationtype").AsInteger();
        if (!KYExam_GetRelationOpQuestion(*q)) return nullptr;
    }
    ReadDisplayColumns(*q, *ds);
    return q;
}

// Completes an oral question from the first row of its step 1. It reports failure by returning
// false with the reason in FLastErrMsg. A standard exception, such as the one for a missing
// column, is caught and becomes false too, so the members may be partly filled by then.
bool TBuilderPaper::KYExam_GetRelationOpQuestion(TOperationQuestion& quest) {
    const std::string& id = quest.QuestionID;
    try {
        auto ds = Bank().TK_GetOperationStep(id, 1);
        if (!ds) {
            FLastErrMsg = "获取口译试题:" + id + "失败：不能访问步骤表";
            return false;
        }
        if (ds->IsEmpty()) {
            FLastErrMsg = "获取口译试题:" + id + "失败：步骤表没有该试题的记录";
            return false;
        }
        ds->First();
        // The fallback of -1 keeps a blank or unreadable time apart from a real 0; the two other
        // times below fall back to 0.
        quest.QDescTime = StrToIntDef(ds->FieldByName("para4").AsString(), -1);
        quest.QSoundPlayTime = StrToIntDef(ds->FieldByName("para1").AsString(), 0);
        quest.QSoundFileName = ds->FieldByName("para2").AsString();
        // The stored name only tells whether there is a sound. Any name is replaced by one built
        // from the id, so Q7 gets "Q7.mp3", and an empty name stays empty.
        if (!quest.QSoundFileName.empty()) quest.QSoundFileName = id + ".mp3";
        quest.QDuSoundHintTime = StrToIntDef(ds->FieldByName("para3").AsString(), 0);
        return true;
    } catch (const std::exception& e) {
        FLastErrMsg = "获取口译试题:" + id + "出错：" + e.what();
        return false;
    }
}

// ---- kinds 7 and 10 -------------------------------------------------------------------------

std::unique_ptr<TCompagesQuestion> TBuilderPaper::GetCompagesQuestion(int iQType, const std::string& iQuestID,
                                                                      double score,
                                                                      const std::string& paperID) {
    // The composite is built in three queries: its own row, the sum of its sub-questions' weights,
    // and the sub-question rows. Any of them failing drops the whole composite, so a partly filled
    // one is never returned.
    static const char* kSource = "TBuilderPaper.GetCompagesQuestion";
    FLastErrMsg.clear();
    auto ds = Bank().TK_GetQuestionByID(iQType, iQuestID, paperID);
    if (!ds) return LoaderFail(kSource, "查询综合题:" + iQuestID + "失败！");
    if (ds->IsEmpty()) return LoaderFail(kSource, "综合题:" + iQuestID + "不存在！");
    ds->First();

    auto q = std::make_unique<TCompagesQuestion>();
    q->QuestionID = iQuestID;
    q->QuestionType = iQType;
    q->IsMustLearn = Trim(ds->FieldByName("isMustLean").AsString());
    q->questiondescription =
        Decipher(ds->FieldByName("questiondescription").AsString(), QuestionKey(iQuestID));
    q->Score = score;
    q->ExamTimeMax = ds->FieldByName("ExamTime").AsInteger();
    ReadDisplayColumns(*q, *ds);
    q->HaveMaterial = ds->FieldByName("HaveMaterial").AsBoolean();
    // The composite's own row is released before the next queries run, so everything needed from
    // it has to be read above this line.
    ds.reset();

    const int allWeight = Bank().TK_GetCompagesQuestionWeight(iQuestID);
    // The sum is the divisor of each sub-question's score below, so zero has to be refused here.
    if (allWeight == 0) return LoaderFail(kSource, "统计综合题小题权重:" + iQuestID + "失败！");

    auto detail = Bank().TK_GetCompagesQuestionDetail(iQuestID, paperID);
    // A composite without sub-questions counts as a failed load, the same as a failed query.
    if (!detail || detail->IsEmpty()) return LoaderFail(kSource, "查询综合题小题:" + iQuestID + "失败！");
    // Without a paper the sub-questions come joined with the scoring rows of every paper that
    // holds the composite: each sub-question is taken once, from its first row.
    std::set<std::string> seen;
    for (detail->First(); !detail->Eof(); detail->Next()) {
        const std::string subID = detail->FieldByName("subquestionid").AsString();
        // insert tells whether the id was new. The continue still runs the loop's Next, so a
        // repeated row is passed over without ending the walk.
        if (!seen.insert(subID).second) continue;
        // Sub-question texts are ciphered under the sub-question's own id, not the composite's, so
        // the key has to be derived again for each row.
        const std::string key = QuestionKey(subID);
        auto sub = std::make_unique<TExternalQuestion>();
        sub->QuestionID = detail->FieldByName("questionid").AsString();
        sub->QuestionType = detail->FieldByName("questiontype").AsInteger();
        sub->SmallID = subID;
        sub->subquestionid = subID;
        sub->ExamTimeMax = detail->FieldByName("examtime").AsInteger();
        sub->QuestIndex = detail->FieldByName("OrderID").AsInteger();
        if (HasField(*detail, "ChoiceCanConfuse"))
            sub->ChoiceCanConfuse = detail->FieldByName("ChoiceCanConfuse").AsBoolean();
        ReadDisplayColumns(*sub, *detail);
        sub->questiondescription = Decipher(detail->FieldByName("questiondescription").AsString(), key);
        sub->Choiceitemcount = ItemCount(detail->FieldByName("choiceitemcount").AsInteger(), subID);
        sub->StandardAnswer = Decipher(detail->FieldByName("answer").AsString(), key);
        // The composite's score is shared out by weight: weight 2 of a total of 8 in a composite
        // worth 20 gives 2 * 20 / 8 = 5. AsFloat keeps the division from being cut to a whole
        // number.
        sub->Score = detail->FieldByName("weight").AsFloat() * q->Score / allWeight;
        sub->PaperQuesScore = ReadScoreRule(*detail, iQuestID, true);
        // Only choice sub-questions have letters.
        if (sub->QuestionType == 1 || sub->QuestionType == 2)
            LoadOptions(*sub, sub->QuestionType, *detail, key, sub->SmallID);
        sub->QuestionTypeDescIsVisible = true;
        // Ownership passes to the composite and sub is empty afterwards, so all its members must
        // be set before this call.
        q->AddSubQuestion(std::move(sub));
    }
    WriteLog(FLog, lt_Debug, kSource,
             "综合题(Type:" + std::to_string(iQType) + ")，试题ID: " + iQuestID + "，小题数：" +
                 std::to_string(q->SubQuestionList.size()) + " ");
    return q;
}

// ---- kind 8 ---------------------------------------------------------------------------------

std::unique_ptr<TSubjectiveQuestion> TBuilderPaper::GetSubjectiveQuestion(int iQType,
                                                                          const std::string& iQuestID,
                                                                          double score) {
    static const char* kSource = "TBuilderPaper.GetSubjectiveQuestion";
    FLastErrMsg.clear();
    auto ds = Bank().TK_GetQuestionByID(iQType, iQuestID, "");
    if (!ds) return LoaderFail(kSource, "查询主观题:" + iQuestID + "失败！");
    if (ds->IsEmpty()) return LoaderFail(kSource, "主观题:" + iQuestID + "不存在！");
    ds->First();
    const std::string key = QuestionKey(iQuestID);

    auto q = std::make_unique<TSubjectiveQuestion>();
    q->QuestionID = iQuestID;
    // The kind is stored as passed, so a kind 9 question that LoaderOf sends here keeps type 9
    // although its class is TSubjectiveQuestion.
    q->QuestionType = iQType;
    q->ClassifyID = ds->FieldByName("ClassifyID").AsString();
    q->IsMustLearn = Trim(ds->FieldByName("isMustLean").AsString());
    q->questiondescription = Decipher(ds->FieldByName("questiondescription").AsString(), key);
    q->Score = score;
    ReadDisplayColumns(*q, *ds);
    q->HaveMaterial = ds->FieldByName("HaveMaterial").AsBoolean();
    q->StuAnswerName = ds->FieldByName("StuAnswerName").AsString();
    q->StdAnswer = Decipher(ds->FieldByName("Answer").AsString(), key);
    WriteLog(FLog, lt_Debug, kSource,
             "主观题(Type:" + std::to_string(iQType) + ")，试题ID: " + iQuestID + " ");
    return q;
}

// ---- kind 9 ---------------------------------------------------------------------------------

std::unique_ptr<TExternalQuestion> TBuilderPaper::GetSimpleQuestion(int iQType, const std::string& iQuestID,
                                                                    double score) {
    static const char* kSource = "TBuilderPaper.GetSimpleQuestion";
    FLastErrMsg.clear();
    auto ds = Bank().TK_GetQuestionByID(iQType, iQuestID, "");
    if (!ds) return LoaderFail(kSource, "查询简答题:" + iQuestID + "失败！");
    if (ds->IsEmpty()) return LoaderFail(kSource, "简答题:" + iQuestID + "不存在！");
    ds->First();

    // A short answer uses the external question's class but gets no item count, options, standard
    // answer or scoring rule; those members stay as constructed.
    auto q = std::make_unique<TExternalQuestion>();
    q->QuestionID = iQuestID;
    q->QuestionType = iQType;
    q->ClassifyID = ds->FieldByName("ClassifyID").AsString();
    q->IsMustLearn = Trim(ds->FieldByName("isMustLean").AsString());
    q->questiondescription =
        Decipher(ds->FieldByName("questiondescription").AsString(), QuestionKey(iQuestID));
    q->Score = score;
    ReadDisplayColumns(*q, *ds);
    WriteLog(FLog, lt_Debug, kSource,
             "简答题(Type:" + std::to_string(iQType) + ")，试题ID: " + iQuestID + " ");
    return q;
}

}  // namespace qx
